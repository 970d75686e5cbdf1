/*
 * Decides which address each external service is reached at: the built-in one, or a replacement
 * from an environment variable. originFromEnvironment passes a set variable to checkOverride,
 * which returns a normalised URL or a reason for refusing it; a refusal is printed to stderr and
 * the built-in address is used. The getters at the end keep their result in a function-local
 * static, so each variable is read at the getter's first call and later changes to it have no
 * effect.
 */
#include "core/service_origin.h"

#include <QHostAddress>

#include <cstdio>

namespace kavo {

// Works on the text alone: setAddress parses literal addresses and looks nothing up, so a host
// name other than localhost gives false even if it resolves to this machine. Brackets are removed
// first, so "[::1]" is compared as "::1".
bool isLoopbackHost(const QString& host)
{
    QString h = host;
    if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')))
        h = h.mid(1, h.size() - 2);
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(h))
        return false;
    // IPv6 has the single loopback address ::1, while for IPv4 the whole 127 block counts, for
    // example 127.0.0.53.
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        return address == QHostAddress(QHostAddress::LocalHostIPv6);
    return address.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8);
}

std::optional<QUrl> checkOverride(const QString& value, OverrideRule rule, QString* why)
{
    auto fail = [why](const QString& text) -> std::optional<QUrl> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    // StrictMode makes malformed input invalid, where the default mode would try to repair it.
    const QUrl url(value.trimmed(), QUrl::StrictMode);
    if (value.trimmed().isEmpty() || !url.isValid())
        return fail(QStringLiteral("it isn't a valid address."));
    const QString scheme = url.scheme().toLower();
    const QString secure = rule.transport == Transport::WebSocket ? QStringLiteral("wss") : QStringLiteral("https");
    const QString plain = rule.transport == Transport::WebSocket ? QStringLiteral("ws") : QStringLiteral("http");
    if (scheme != secure && scheme != plain)
        return fail(QStringLiteral("the address must start with %1:// (or %2:// for this machine).").arg(secure, plain));
    if (url.host().isEmpty())
        return fail(QStringLiteral("the address has no host."));
    if (scheme == plain && !isLoopbackHost(url.host()))
        return fail(QStringLiteral("%1:// is accepted only for this machine (localhost, 127.0.0.0/8, ::1); use %2://.")
                        .arg(plain, secure));
    if (!url.userInfo().isEmpty())
        return fail(QStringLiteral("the address must not carry a user name or password."));
    if (!rule.wholeUrl) {
        if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() || url.hasFragment())
            return fail(QStringLiteral("give only the scheme, host and port."));
        // Rebuilt from its three parts, so a lone trailing slash is dropped. Without a port in the
        // value, port() is -1, which leaves the port unset here too.
        QUrl origin;
        origin.setScheme(scheme);
        origin.setHost(url.host());
        origin.setPort(url.port());
        return origin;
    }
    if (url.hasFragment())
        return fail(QStringLiteral("the address must not have a fragment."));
    QUrl whole = url;
    whole.setScheme(scheme);
    return whole;
}

QUrl originFromEnvironment(const char* variable, const QUrl& builtIn, OverrideRule rule)
{
    // A variable set to an empty string still counts as set: checkOverride refuses it, and the
    // message is printed before falling back.
    if (!qEnvironmentVariableIsSet(variable))
        return builtIn;
    QString why;
    const auto url = checkOverride(qEnvironmentVariable(variable), rule, &why);
    if (!url) {
        // The value itself stays out of the log: it might carry a user name or token.
        std::fprintf(stderr, "Kavo Studio: %s is ignored: %s\n", variable, qPrintable(why));
        return builtIn;
    }
    return *url;
}

QUrl twitchChatUrl()
{
    // The true is wholeUrl: an override may carry its own path and query here, whereas the getters
    // below accept only scheme, host and port.
    static const QUrl url = originFromEnvironment("KAVO_TWITCH_CHAT_URL", QUrl(QStringLiteral("wss://irc-ws.chat.twitch.tv:443")),
                                            {Transport::WebSocket, true});
    return url;
}

QUrl youtubeApiOrigin()
{
    static const QUrl url = originFromEnvironment("KAVO_YOUTUBE_API_URL", QUrl(QStringLiteral("https://www.googleapis.com")),
                                            {Transport::Http, false});
    return url;
}

QUrl tiktokRelayOrigin()
{
    static const QUrl url = originFromEnvironment("KAVO_TIKTOK_RELAY_URL", QUrl(QStringLiteral("wss://ws.eulerstream.com")),
                                            {Transport::WebSocket, false});
    return url;
}

QUrl anthropicApiOrigin()
{
    static const QUrl url = originFromEnvironment("KAVO_ANTHROPIC_URL", QUrl(QStringLiteral("https://api.anthropic.com")),
                                                  {Transport::Http, false});
    return url;
}

QUrl openaiApiOrigin()
{
    static const QUrl url = originFromEnvironment("KAVO_OPENAI_URL", QUrl(QStringLiteral("https://api.openai.com")),
                                                  {Transport::Http, false});
    return url;
}

}  // namespace kavo
