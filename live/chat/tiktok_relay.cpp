/*
 * Turns what the user typed into a relay connection URL, and a close code into a status text and a
 * pause. After a close, the caller advances its own counter, takes the reaction from closeReaction
 * and hands both to retrySeconds, which has the last word on the delay. No state is kept here, so
 * resetting the counters is up to the caller.
 */
#include "live/chat/tiktok_relay.h"

#include "core/service_origin.h"

#include <algorithm>

namespace kavo::tiktok {

namespace {

const QString kDomain = QStringLiteral("tiktok.com");
constexpr int kOfflineEscalation = 8;

// Encodes everything but ASCII letters, digits, "-", ".", "_" and "~", so a "&" or "+" in the key
// can't change how the query splits.
QByteArray percentEncoded(const QString& text)
{
    return text.toUtf8().toPercentEncoding(QByteArray(), QByteArray());
}

}  // namespace

QString normalizeUser(const QString& input)
{
    QString text = input.trimmed();
    const qsizetype at = text.indexOf(kDomain + QLatin1Char('/'), 0, Qt::CaseInsensitive);
    if (at >= 0)
        text = text.mid(at + kDomain.size() + 1);
    qsizetype end = text.size();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('/') || text[i] == QLatin1Char('?')) {
            end = i;
            break;
        }
    }
    text.truncate(end);
    qsizetype lead = 0;
    while (lead < text.size() && text[lead] == QLatin1Char('@'))
        ++lead;
    QString out;
    // Other characters are dropped, not refused: "some user" gives "someuser". Letters of any
    // script pass, which is why the name is still percent-encoded for the URL.
    for (const QChar c : QStringView(text).mid(lead)) {
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.'))
            out += c;
    }
    return out.toLower();
}

std::optional<QUrl> socketUrl(const QString& user, const QString& apiKey)
{
    const QString name = normalizeUser(user);
    const QString key = apiKey.trimmed();
    if (name.isEmpty() || key.isEmpty())
        return std::nullopt;
    // The origin is followed by "/" before the query: an empty path means "/"
    // in HTTP, but Qt 6.4's WebSocket handshake would send a request line
    // that starts with the "?" and that servers refuse.
    QByteArray bytes = tiktokRelayOrigin().toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toUtf8();
    bytes += "/?uniqueId=" + percentEncoded(name) + "&apiKey=" + percentEncoded(key);
    // The name and key are already encoded, so the bytes are read as an encoded URL and "%26"
    // doesn't turn back into a separator.
    return QUrl::fromEncoded(bytes, QUrl::TolerantMode);
}

bool isOfflineCode(int closeCode)
{
    return closeCode == 4005 || closeCode == 4404;
}

bool isListedCode(int closeCode)
{
    // Keep this list in step with the cases of closeReaction: a code added only there would get
    // the growing pause for drops instead of its own.
    switch (closeCode) {
    case 4005: case 4400: case 4401: case 4403: case 4404: case 4429: case 4555:
        return true;
    default:
        return false;
    }
}

CloseReaction closeReaction(int closeCode, const QString& user)
{
    const QString at = QLatin1Char('@') + normalizeUser(user);
    switch (closeCode) {
    case 4005:
        return {QStringLiteral("TikTok says the LIVE ended — checking again…"), 15, true};
    case 4400:
        return {QStringLiteral("Euler Stream couldn't find %1. Check the TikTok username.").arg(at), 0, false};
    case 4401:
        return {QStringLiteral("Euler Stream didn't accept the API key. Check it in the TikTok destination's chat settings."),
                0, false};
    case 4403:
        return {QStringLiteral("Your Euler Stream plan doesn't allow this connection."), 0, false};
    case 4404:
        return {QStringLiteral("Waiting for TikTok to show %1 as live…").arg(at), 15, true};
    case 4429:
        return {QStringLiteral("Too many TikTok chat connections on this Euler Stream key — trying again in a minute."), 60,
                true};
    case 4555:
        return {QStringLiteral("Reconnecting to TikTok chat…"), 1, true};
    default:
        return {QStringLiteral("TikTok chat dropped — reconnecting…"), 2, true};
    }
}

double retrySeconds(int closeCode, const CloseReaction& reaction, int offlineCount, int dropCount)
{
    // This 0 means no further attempt, not an immediate one.
    if (!reaction.retry)
        return 0;
    // Has to come before the isListedCode test, which is also true for 4005 and 4404 and would
    // hold them at 15 s however often they repeat.
    if (isOfflineCode(closeCode))
        return offlineCount > kOfflineEscalation ? 60 : reaction.retrySeconds;
    if (isListedCode(closeCode))
        return reaction.retrySeconds;
    // 2^dropCount overflows after 30 drops; the cap is reached at 5.
    return dropCount >= 5 ? 30 : double(1 << std::max(dropCount, 1));
}

}  // namespace kavo::tiktok
