#pragma once

// The OAuth pieces of the generative-media sign-in that need no browser: the
// authorization server's endpoints, a token set and its stored record, and
// the pure builders and readers (PKCE, metadata, client registration, the
// authorize URL, token answers).

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace kavo {

struct OAuthEndpoints {
    QUrl authorization;
    QUrl token;
    QUrl registration;   // empty or invalid: the server offers no registration
};

struct OAuthTokens {
    QString accessToken; // never empty in a valid record
    QString refreshToken; // may be empty
    QDateTime expiresAt;  // UTC
};

namespace wire {

// 32 bytes from the system's secure random source, as base64Url: 43
// characters. Used as the PKCE code verifier and as the OAuth state.
QString randomVerifier();
// Base64 with the URL-safe alphabet and no padding (RFC 4648, section 5).
QString base64Url(const QByteArray& data);
// The S256 code challenge of RFC 7636.
QString pkceChallenge(const QString& verifier);
// The authorization and token endpoints (both must be valid URLs) and the
// registration endpoint (unchecked) of authorization-server metadata.
std::optional<OAuthEndpoints> oauthMetadata(const QJsonObject& metadata);
// Where a server-supplied endpoint may be used: https with a host, or plain
// http on a loopback host. *why (when given) says what is wrong otherwise.
bool isUsableEndpoint(const QUrl& url, QString* why = nullptr);
// Where an address that a server named (in its metadata, or as a media link)
// may be used, the server having been reached at mcpEndpoint: https with a
// host; plain http on a loopback host only when mcpEndpoint is itself on
// loopback, since a server elsewhere must not have the sign-in code, the
// verifier or a refresh token sent to a port of this computer.
bool isUsableServerEndpoint(const QUrl& url, const QUrl& mcpEndpoint, QString* why = nullptr);
// Dynamic registration of a public client (no client secret).
QJsonObject registrationBody(const QString& clientName, const QString& redirectUri, const QString& scope);
// The authorize URL: the endpoint's own query, then response_type,
// client_id, redirect_uri, scope, state, code_challenge,
// code_challenge_method=S256 and resource, each value percent-encoded from
// UTF-8 leaving only A–Z a–z 0–9 - . _ ~.
QUrl authorizeURL(const QUrl& authorizationEndpoint, const QString& clientId, const QString& redirectUri,
                  const QString& scope, const QString& state, const QString& codeChallenge, const QString& resource);
// A token answer; nothing without an access token. A missing expires_in
// counts as an hour, a missing refresh token keeps previousRefreshToken.
std::optional<OAuthTokens> tokensFromReply(const QJsonObject& reply, const QString& previousRefreshToken);
// The stored record: {"accessToken", "refreshToken", "expiresAt" (ISO 8601, UTC)}.
QJsonObject tokensToJson(const OAuthTokens& tokens);
std::optional<OAuthTokens> tokensFromJson(const QJsonObject& record);
// True when the access token must be refreshed before use at `now`: less than
// a minute left, or no expiry known.
bool tokensNeedRefresh(const OAuthTokens& tokens, const QDateTime& now);

} // namespace wire

} // namespace kavo
