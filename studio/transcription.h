#pragma once

// Speech transcription of a draft: its mixed sound becomes 16 kHz mono WAV
// parts of at most ten minutes, every part with sound is uploaded to OpenAI's
// speech-to-text, and the replies become one list of timed words on the
// draft's timeline. The last result is remembered under a key of the draft's
// media and the language, so asking again for the same draft answers at once.

#include "studio/caption_lines.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>

class QIODevice;
class QJsonObject;

namespace kavo {

class HttpClient;
struct HttpResponse;
struct Project;

namespace captions {

using Progress = std::function<void(const QString&)>;
using KeepGoing = std::function<bool()>;

struct AudioPart {
    QString path;
    double offset = 0;   // the part's start on the timeline (0, 600, 1200, ...)
    bool silent = false; // peak below 0.002: never uploaded
};

inline constexpr double kPartSeconds = 600;
inline constexpr int kSampleRate = 16000;

// SHA-1 (40 lower-case hex digits) of the draft's video clips, overlays and
// audio clips: texts don't count, so captions and titles keep a transcript.
QString fingerprint(const Project& project);
// fingerprint + "|" + language code.
QString transcriptKey(const Project& project, const QString& language);

// Writes the parts "captions-<n>.wav" of the draft's mix into folder (made
// when missing) and lists them in timeline order. Fails when the draft has no
// length or no part has sound.
bool prepareAudio(const Project& project, const QString& folder, QList<AudioPart>* parts, QString* error);
// Seeks to 0 and writes the 44-byte header of a 16 kHz mono 16-bit WAV file.
bool writeWavHeader(QIODevice* device, int samples);

// Uploads the parts with sound and collects their words, sorted by start.
// keepGoing is asked before each upload; a false answer, like a cancel of
// http, ends the run with "Stopped.". On failure *words is left empty.
bool transcribe(const QList<AudioPart>& parts, const QString& language, const QString& apiKey, HttpClient* http,
                QList<Word>* words, QString* error, const Progress& progress, const KeepGoing& keepGoing);

using FormFields = QList<QPair<QString, QString>>;
// The multipart/form-data body: the text fields in order, then the WAV file.
QByteArray multipartBody(const QByteArray& boundary, const FormFields& fields, const QString& fileName,
                         const QByteArray& data);
// "----kavo" and 32 hex digits of a fresh random UUID.
QByteArray newBoundary();
// The words of one reply, shifted by the part's offset, with the capitals and
// punctuation of the reply's running text where a word matches it.
QList<Word> parseWords(const QJsonObject& reply, double offset);
// The user's sentence for a failed request.
QString openAIErrorText(const HttpResponse& response);
// The speech-to-text endpoint on the OpenAI origin (openaiApiOrigin(), which
// KAVO_OPENAI_URL may replace).
QUrl transcriptionUrl();

// Renders the sound of a copy of the draft on a pool thread (while the caller
// waits in a local event loop, so the window stays live) into a temporary
// folder, then transcribes it. No cache.
bool transcribeDraft(const Project& draft, const QString& language, const QString& apiKey, HttpClient* http,
                     QList<Word>* words, QString* error, const Progress& progress, const KeepGoing& keepGoing);

// The cache entry of the last successful transcription.
struct TranscriptCache {
    QString key;
    QList<Word> words;
};

// The whole transcript command of the Studio: the cached words when the open
// draft and language are unchanged; else the OpenAI key is looked up, the
// caller's beforePreparing runs (the page stops playback) and the draft is
// transcribed. openDraft gives the open draft (null for none); it is asked
// again when the answer arrives, and when another draft is open by then, or
// the draft's media changed, nothing is returned or cached.
bool transcript(const std::function<const Project*()>& openDraft, const QString& language, HttpClient* http,
                TranscriptCache* cache, const std::function<void()>& beforePreparing, QList<Word>* words,
                QString* error, const Progress& progress, const KeepGoing& keepGoing);

} // namespace captions
} // namespace kavo
