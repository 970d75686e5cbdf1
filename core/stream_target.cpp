/*
 * Turns a pasted server address and stream key into the parts an RTMP output needs, or into
 * nothing when the pair is unusable. The key is cleaned and the address parsed strictly, then the
 * server URL is put together again from scheme, host, port and path, so a user name or fragment in
 * the address is dropped.
 */
#include "core/stream_target.h"

#include <QUrl>

#include <algorithm>
#include <iterator>

namespace kavo {

QString stripInvisible(const QString& text)
{
    static constexpr char16_t invisible[] = {0x00A0, 0x200B, 0x200C, 0x200D, 0x2060, 0xFEFF};
    QString cleaned;
    cleaned.reserve(text.size());
    for (QChar c : text) {
        if (std::find(std::begin(invisible), std::end(invisible), c.unicode()) == std::end(invisible))
            cleaned.append(c);
    }
    // Trimming comes last, so a space that stood before a trailing zero-width character goes too.
    return cleaned.trimmed();
}

std::optional<StreamTarget> parseStreamTarget(const QString& serverUrl, const QString& key)
{
    const QString address = serverUrl.trimmed();
    const QString cleanKey = stripInvisible(key);
    if (address.isEmpty() || cleanKey.isEmpty())
        return std::nullopt;

    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("rtmp") && scheme != QLatin1String("rtmps")) ||
        url.host().isEmpty())
        return std::nullopt;

    // Outer slashes go and inner ones stay: "//live/app/" becomes "live/app", and "/" becomes
    // empty.
    QString path = url.path(QUrl::FullyEncoded);
    qsizetype first = 0;
    while (first < path.size() && path.at(first) == QLatin1Char('/'))
        ++first;
    qsizetype last = path.size();
    while (last > first && path.at(last - 1) == QLatin1Char('/'))
        --last;
    path = path.mid(first, last - first);

    StreamTarget target;
    target.tls = scheme == QLatin1String("rtmps");
    target.key = cleanKey;

    // An IPv6 literal needs its brackets back, or the port and path that follow
    // would read as part of the address.
    QString host = url.host(QUrl::FullyDecoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    target.serverUrl = scheme + QLatin1String("://") + host;
    // port() is -1 when the address names none; no default is written in.
    if (url.port() > 0)
        target.serverUrl += QLatin1Char(':') + QString::number(url.port());
    if (!path.isEmpty())
        target.serverUrl += QLatin1Char('/') + path;

    target.path = path;
    if (url.hasQuery())
        target.path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    return target;
}

}  // namespace kavo
