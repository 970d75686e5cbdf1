/*
 * Builds and reads the messages of an OAuth code sign-in with PKCE; sending them is left to the
 * caller. Metadata becomes OAuthEndpoints, whose addresses need a separate check by
 * isUsableServerEndpoint or isUsableEndpoint, because reading them does not judge where they lead.
 * The verifier has to outlive the authorize URL, which carries only its challenge. Token answers
 * become OAuthTokens, which pass through a JSON record and back, and tokensNeedRefresh decides
 * from the expiry alone. No state is kept between calls.
 */
#include "assistant/oauth_messages.h"

#include "core/service_origin.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kavo::wire {

namespace {

// A missing key, a null and a value of another type all come back as an empty string, so one
// isEmpty test in a caller covers all three.
QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

QByteArray encoded(const QString& value)
{
    // toPercentEncoding leaves exactly the unreserved characters.
    return QUrl::toPercentEncoding(value);
}

} // namespace

QString randomVerifier()
{
    // The buffer may start uninitialized because the loop below writes all 32 bytes before any is
    // read.
    QByteArray bytes(32, Qt::Uninitialized);
    // QRandomGenerator::system() draws from the operating system's secure
    // source, one draw per byte.
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->generate() & 0xFF);
    return base64Url(bytes);
}

QString base64Url(const QByteArray& data)
{
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString pkceChallenge(const QString& verifier)
{
    // The hash covers the verifier's characters as they are sent, not the 32 random bytes behind
    // them. toLatin1 loses nothing, since a base64Url verifier is plain ASCII.
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

std::optional<OAuthEndpoints> oauthMetadata(const QJsonObject& metadata)
{
    OAuthEndpoints endpoints;
    endpoints.authorization = QUrl(text(metadata, "authorization_endpoint"));
    endpoints.token = QUrl(text(metadata, "token_endpoint"));
    // Valid means only that the text parses as a URL: a relative or plain http address passes here
    // and is caught by isUsableEndpoint.
    if (endpoints.authorization.isEmpty() || !endpoints.authorization.isValid() || endpoints.token.isEmpty()
        || !endpoints.token.isValid())
        return std::nullopt;
    endpoints.registration = QUrl(text(metadata, "registration_endpoint"));
    return endpoints;
}

bool isUsableEndpoint(const QUrl& url, QString* why)
{
    const auto fail = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!url.isValid() || url.isEmpty())
        return fail(QStringLiteral("The sign-in server named an address that isn't a web address."));
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("https") || scheme == QLatin1String("http");
    // The host test comes before the scheme is accepted, so an https address without a host can't
    // pass on its scheme alone. The messages leave out query and user info, which might hold
    // secrets.
    if (web && url.host().isEmpty())
        return fail(QStringLiteral("The sign-in server named an address without a host: %1")
                        .arg(url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return true;
    return fail(QStringLiteral("The sign-in server named an address that isn't https: %1")
                    .arg(url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)));
}

bool isUsableServerEndpoint(const QUrl& url, const QUrl& mcpEndpoint, QString* why)
{
    if (!isUsableEndpoint(url, why))
        return false;
    // Past the first check, an address that isn't https must be http on loopback, so only the host
    // of mcpEndpoint is left to decide.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 || isLoopbackHost(mcpEndpoint.host()))
        return true;
    if (why)
        *why = QStringLiteral("The server named an address on this computer, which only a server on this computer "
                              "may do: %1")
                   .arg(url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    return false;
}

QJsonObject registrationBody(const QString& clientName, const QString& redirectUri, const QString& scope)
{
    return {
        {QStringLiteral("client_name"), clientName},
        {QStringLiteral("redirect_uris"), QJsonArray{redirectUri}},
        {QStringLiteral("grant_types"), QJsonArray{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}},
        {QStringLiteral("response_types"), QJsonArray{QStringLiteral("code")}},
        {QStringLiteral("token_endpoint_auth_method"), QStringLiteral("none")},
        {QStringLiteral("scope"), scope},
    };
}

QUrl authorizeURL(const QUrl& authorizationEndpoint, const QString& clientId, const QString& redirectUri,
                  const QString& scope, const QString& state, const QString& codeChallenge, const QString& resource)
{
    // The query is put together from encoded pieces because QUrlQuery would leave a plus sign in a
    // value as it is, which many servers read as a space. Here a plus becomes %2B and a space %20.
    const QByteArrayList parts{
        "response_type=code",
        "client_id=" + encoded(clientId),
        "redirect_uri=" + encoded(redirectUri),
        "scope=" + encoded(scope),
        "state=" + encoded(state),
        "code_challenge=" + encoded(codeChallenge),
        "code_challenge_method=S256",
        "resource=" + encoded(resource),
    };
    QByteArray query = parts.join('&');
    // Parameters the endpoint already has stay in front: a query of tenant=x gives
    // tenant=x&response_type=code and so on.
    if (authorizationEndpoint.hasQuery())
        query = authorizationEndpoint.query(QUrl::FullyEncoded).toLatin1() + '&' + query;
    QUrl url = authorizationEndpoint;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

std::optional<OAuthTokens> tokensFromReply(const QJsonObject& reply, const QString& previousRefreshToken)
{
    OAuthTokens tokens;
    tokens.accessToken = text(reply, "access_token");
    if (tokens.accessToken.isEmpty())
        return std::nullopt;
    const QJsonValue expiresIn = reply.value(QStringLiteral("expires_in"));
    // Only a JSON number counts: 3599.9 becomes 3599, while the text "3600" is ignored and the
    // default hour applies.
    double seconds = expiresIn.isDouble() ? std::trunc(expiresIn.toDouble()) : 3600.0;
    // A lifetime beyond any calendar would overflow the date arithmetic.
    if (!std::isfinite(seconds))
        seconds = 3600.0;
    // The bound of 1e10 seconds is about 317 years. A negative lifetime is kept, which puts the
    // expiry in the past and makes tokensNeedRefresh true at once.
    seconds = std::clamp(seconds, -1e10, 1e10);
    tokens.refreshToken = text(reply, "refresh_token");
    if (tokens.refreshToken.isEmpty())
        tokens.refreshToken = previousRefreshToken;
    tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(qint64(seconds));
    return tokens;
}

QJsonObject tokensToJson(const OAuthTokens& tokens)
{
    // ISODate writes whole seconds, so a reloaded expiry can be up to a second earlier than the
    // one saved, never later.
    return {
        {QStringLiteral("accessToken"), tokens.accessToken},
        {QStringLiteral("refreshToken"), tokens.refreshToken},
        {QStringLiteral("expiresAt"), tokens.expiresAt.toUTC().toString(Qt::ISODate)},
    };
}

std::optional<OAuthTokens> tokensFromJson(const QJsonObject& record)
{
    OAuthTokens tokens;
    tokens.accessToken = text(record, "accessToken");
    if (tokens.accessToken.isEmpty())
        return std::nullopt;
    tokens.refreshToken = text(record, "refreshToken");
    // A missing or unreadable time doesn't reject the record: it gives an invalid QDateTime, which
    // tokensNeedRefresh answers with a refresh.
    tokens.expiresAt = QDateTime::fromString(text(record, "expiresAt"), Qt::ISODate);
    return tokens;
}

bool tokensNeedRefresh(const OAuthTokens& tokens, const QDateTime& now)
{
    constexpr qint64 kRefreshMarginMs = 60 * 1000;
    // With exactly 60000 ms left the token is still used, with 59999 it is refreshed; a past
    // expiry gives a negative number and is refreshed too.
    return !tokens.expiresAt.isValid() || now.msecsTo(tokens.expiresAt) < kRefreshMarginMs;
}

} // namespace kavo::wire
