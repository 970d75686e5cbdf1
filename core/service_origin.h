#pragma once

// The addresses of the online services are built in; one environment
// variable per service may replace the built-in address (tests, and users
// behind a proxy or a compatible gateway). A replacement must be secure (wss,
// https) unless it points at this machine: plain ws and http are accepted
// only for a loopback host, so chat texts and API keys never cross a network
// in the clear. Each variable is read once, at its first use; an unusable
// value is ignored with a line on standard error that leaves the value out.

#include <QString>
#include <QUrl>

#include <optional>

namespace kavo {

enum class Transport { WebSocket, Http };

struct OverrideRule {
    Transport transport = Transport::WebSocket;
    // True when the value is a whole URL (path and query kept); false when it
    // is an origin only (scheme, host, port; at most a bare "/" as path).
    bool wholeUrl = false;
};

// The replacement text checked against the rule. Nothing, with the reason in
// *why, when it can't be used.
std::optional<QUrl> checkOverride(const QString& value, OverrideRule rule, QString* why);

// True for localhost, ::1 and 127.0.0.0/8.
bool isLoopbackHost(const QString& host);

// builtIn, or the value of the variable when it is set and passes the rule.
QUrl originFromEnvironment(const char* variable, const QUrl& builtIn, OverrideRule rule);

QUrl twitchChatUrl();      // KAVO_TWITCH_CHAT_URL: the whole chat WebSocket URL
QUrl youtubeApiOrigin();   // KAVO_YOUTUBE_API_URL: scheme, host and port only
QUrl tiktokRelayOrigin();  // KAVO_TIKTOK_RELAY_URL: scheme, host and port only
QUrl anthropicApiOrigin(); // KAVO_ANTHROPIC_URL: scheme, host and port only
// KAVO_OPENAI_URL: scheme, host and port only; the ChatGPT assistant and the
// transcription both use it.
QUrl openaiApiOrigin();

}  // namespace kavo
