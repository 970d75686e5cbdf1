#pragma once

// The Euler Stream relay's side of TikTok chat: the user name, the connection
// URL, and what each of its close codes means for the user and for the next
// attempt. Pure functions.

#include <QString>
#include <QUrl>

#include <optional>

namespace kavo::tiktok {

struct CloseReaction {
    QString text;
    double retrySeconds = 0;  // 0 when retry is false
    bool retry = false;
};

// The LIVE's user name from what a user typed: a name, "@name" or the
// profile's web address. Lower case; letters, digits, "_" and ".".
QString normalizeUser(const QString& input);

// Nothing when the user or the key is empty. The URL carries the key (the
// relay takes it only there): never show or log it.
std::optional<QUrl> socketUrl(const QString& user, const QString& apiKey);

// The status and base delay for a close code; the counters are the caller's.
CloseReaction closeReaction(int closeCode, const QString& user);

// The pause before the next attempt, given the reaction to the close and the
// counters already advanced for it: offlineCount for 4005 and 4404 (60 s once
// above 8), dropCount for codes the relay doesn't list (2, 4, 8, 16, then 30 s).
double retrySeconds(int closeCode, const CloseReaction& reaction, int offlineCount, int dropCount);

// True for the codes that count as "not live yet".
bool isOfflineCode(int closeCode);
// True for the codes closeReaction lists.
bool isListedCode(int closeCode);

}  // namespace kavo::tiktok
