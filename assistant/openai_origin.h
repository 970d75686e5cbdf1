#pragma once

// Where OpenAI's API is reached: the speech-to-text of the captions and the
// ChatGPT assistant both ask here. The origin is built in; the environment
// variable KAVO_OPENAI_URL may replace it (tests, and users behind a
// compatible gateway), read once at first use. https is accepted for any host,
// plain http only for this machine, so the bearer key never crosses a network
// in the clear; any other value is ignored with a line on standard error.

#include <QString>
#include <QUrl>

namespace kavo {

// Scheme, host and port only, for example https://api.openai.com.
QUrl openAIOrigin();

// The origin with that absolute path ("/v1/audio/transcriptions").
QUrl openAIUrl(const QString& path);

} // namespace kavo
