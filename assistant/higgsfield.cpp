#include "assistant/higgsfield.h"

#include "assistant/higgsfield_tools.h"

#include "core/secret_store.h"
#include "core/settings.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QScopeGuard>
#include <QUrlQuery>

#include <cstdio>

namespace kavo {

namespace {

const QString kTokensSecret = QStringLiteral("higgsfield/tokens");
const QString kClientIdKey = QStringLiteral("higgsfield/clientID");
const QString kClientRedirectKey = QStringLiteral("higgsfield/clientRedirect");
const QString kTokenEndpointKey = QStringLiteral("higgsfield/tokenEndpoint");
const QString kScope = QStringLiteral("openid email offline_access");
const QString kClientName = QStringLiteral("Kavo Studio");
const QString kRedirectPath = QStringLiteral("/oauth/higgsfield");

constexpr int kMetadataTimeoutSeconds = 30;
constexpr int kRegistrationTimeoutSeconds = 30;
constexpr int kTokenTimeoutSeconds = 60;
constexpr int kRequestDataWaitMs = 5000;
// A request line longer than this is no browser coming back.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;

quint16 callbackPort = 47863;
int browserWaitMs = 300000;

QByteArray page(const QString& sentence)
{
    return QStringLiteral("<!doctype html><meta charset=utf-8><title>Kavo Studio</title><body style=\""
                          "font-family:sans-serif;background:#0a0a0c;color:#f2f2f5;display:grid;"
                          "place-items:center;height:90vh\"><p>%1</p>")
        .arg(sentence)
        .toUtf8();
}

QByteArray pageReply(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

bool registrationRefused(const HttpResponse& response)
{
    const QString error = response.json().value(QStringLiteral("error")).toString();
    return error == QLatin1String("invalid_client") || error == QLatin1String("unauthorized_client");
}

} // namespace

struct Higgsfield::Redirect {
    QTcpServer server;
    QString expectedState;
    QString code;
    QString error;
    QEventLoop* loop = nullptr;
};

Higgsfield::Higgsfield(QObject* parent)
    : QObject(parent)
    , session(mcpEndpoint())
{
    model = settings().value(QStringLiteral("higgsfield/model")).toString();
    if (loadTokens())
        state = Connecting;
}

Higgsfield::~Higgsfield() = default;

QUrl Higgsfield::mcpEndpoint()
{
    static const QUrl endpoint = [] {
        const QUrl builtIn(QStringLiteral("https://mcp.higgsfield.ai/mcp"));
        if (!qEnvironmentVariableIsSet("KAVO_HIGGSFIELD_MCP_URL"))
            return builtIn;
        const QUrl given(qEnvironmentVariable("KAVO_HIGGSFIELD_MCP_URL"), QUrl::StrictMode);
        QString why;
        if (wire::isUsableEndpoint(given, &why))
            return given;
        std::fprintf(stderr, "KAVO_HIGGSFIELD_MCP_URL is ignored: it must be an https address, or http on this "
                             "computer.\n");
        return builtIn;
    }();
    return endpoint;
}

QUrl Higgsfield::metadataUrl()
{
    QUrl url = mcpEndpoint().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    url.setPath(QStringLiteral("/.well-known/oauth-authorization-server"));
    return url;
}

QString Higgsfield::redirectUri()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(callbackPort) + kRedirectPath;
}

void Higgsfield::setSignInTimingForTests(quint16 port, int waitMs)
{
    callbackPort = port;
    browserWaitMs = waitMs;
}

bool Higgsfield::isSignedIn() const
{
    return loadTokens().has_value();
}

void Higgsfield::setState(int newState, const QString& status)
{
    state = newState;
    statusText = status;
    emit changed();
}

void Higgsfield::forgetRegistration()
{
    settings().remove(kClientIdKey);
    settings().remove(kClientRedirectKey);
}

void Higgsfield::signIn()
{
    if (m_signingIn)
        return;
    m_signingIn = true;
    // The panel's owner may delete this client while a wait below runs (the
    // window closed); nothing of it is touched once the wait returns.
    const QPointer<Higgsfield> alive(this);
    const auto done = qScopeGuard([alive] {
        if (alive)
            alive->m_signingIn = false;
    });
    setState(SigningIn, QStringLiteral("Opening Higgsfield in your browser…"));

    const HttpResponse metadata = web.request("GET", metadataUrl(), {}, {}, kMetadataTimeoutSeconds);
    if (!alive)
        return;
    const std::optional<OAuthEndpoints> endpoints = wire::oauthMetadata(metadata.json());
    if (!endpoints)
        return fail(QStringLiteral("Couldn't reach Higgsfield's sign-in."));
    // What the server names is used only when it is https (or this computer).
    QString why;
    if (!wire::isUsableEndpoint(endpoints->authorization, &why) || !wire::isUsableEndpoint(endpoints->token, &why))
        return fail(why);

    QString clientId = settings().value(kClientIdKey).toString();
    const QString redirect = redirectUri();
    if (clientId.isEmpty() || settings().value(kClientRedirectKey).toString() != redirect) {
        if (endpoints->registration.isEmpty() || !endpoints->registration.isValid())
            return fail(QStringLiteral("Higgsfield doesn't allow new apps to sign in."));
        if (!wire::isUsableEndpoint(endpoints->registration, &why))
            return fail(why);
        const HttpResponse registered = web.postJson(endpoints->registration, {},
                                                     wire::registrationBody(kClientName, redirect, kScope),
                                                     kRegistrationTimeoutSeconds);
        if (!alive)
            return;
        clientId = registered.json().value(QStringLiteral("client_id")).toString();
        if (clientId.isEmpty())
            return fail(QStringLiteral("Higgsfield didn't register Kavo Studio."));
        settings().setValue(kClientIdKey, clientId);
        settings().setValue(kClientRedirectKey, redirect);
    }

    Redirect answer;
    if (!answer.server.listen(QHostAddress::LocalHost, callbackPort))
        return fail(QStringLiteral("Couldn't open the sign-in callback on this PC (port in use)."));
    const QString verifier = wire::randomVerifier();
    answer.expectedState = wire::randomVerifier();
    const QString resource = mcpEndpoint().toString();
    const QUrl authorize = wire::authorizeURL(endpoints->authorization, clientId, redirect, kScope,
                                              answer.expectedState, wire::pkceChallenge(verifier), resource);
    QDesktopServices::openUrl(authorize);
    setState(SigningIn, QStringLiteral("Finish signing in in your browser…"));

    QEventLoop loop;
    answer.loop = &loop;
    QTimer::singleShot(browserWaitMs, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    connect(&answer.server, &QTcpServer::newConnection, &loop, [this, &answer] {
        while (QTcpSocket* socket = answer.server.nextPendingConnection())
            handleRedirect(socket, answer);
    });
    loop.exec();
    answer.loop = nullptr;
    if (!alive)
        return;
    answer.server.close();
    // Connections still open may not change the answer during the exchange.
    qDeleteAll(answer.server.findChildren<QTcpSocket*>());

    if (answer.code.isEmpty())
        return fail(answer.error.isEmpty() ? QStringLiteral("Sign-in timed out.") : answer.error);

    const HttpResponse exchanged = web.postForm(endpoints->token,
                                                {
                                                    {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                    {QStringLiteral("code"), answer.code},
                                                    {QStringLiteral("redirect_uri"), redirect},
                                                    {QStringLiteral("client_id"), clientId},
                                                    {QStringLiteral("code_verifier"), verifier},
                                                    {QStringLiteral("resource"), resource},
                                                },
                                                kTokenTimeoutSeconds);
    if (!alive)
        return;
    const std::optional<OAuthTokens> tokens = wire::tokensFromReply(exchanged.json(), QString());
    if (!tokens) {
        // A registration the server has forgotten is made afresh next time.
        if (registrationRefused(exchanged))
            forgetRegistration();
        return fail(QStringLiteral("Higgsfield didn't finish the sign-in."));
    }
    saveTokens(tokens);
    settings().setValue(kTokenEndpointKey, endpoints->token.toString());
    connectServer();
}

void Higgsfield::handleRedirect(QTcpSocket* socket, Redirect& redirect)
{
    // Read as data arrives, never waiting on the socket: a request may come
    // in pieces, and only its first line matters.
    auto* buffer = new QByteArray;
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); socket->deleteLater(); });
    connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const auto answer = [socket](const QByteArray& reply) {
        socket->write(reply);
        socket->flush();
        socket->disconnectFromHost();
    };
    const auto read = [this, socket, buffer, timer, answer, &redirect] {
        buffer->append(socket->readAll());
        const qsizetype lineEnd = buffer->indexOf('\n');
        if (lineEnd < 0) {
            if (buffer->size() > kMaxRequestBytes) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        timer->stop();
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        const QStringList parts = QString::fromLatin1(buffer->left(lineEnd)).trimmed().split(QLatin1Char(' '),
                                                                                             Qt::SkipEmptyParts);
        const QUrl url(QStringLiteral("http://127.0.0.1") + parts.value(1), QUrl::TolerantMode);
        // Redirects are form-encoded: a "+" stands for a blank (a real plus
        // comes as %2B).
        const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%20")));
        if (url.path(QUrl::FullyDecoded) != kRedirectPath)
            return answer(kBadRequest);
        if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != redirect.expectedState
            || redirect.expectedState.isEmpty()) {
            // Someone else's answer (or a stale tab): the real one may follow.
            redirect.error = QStringLiteral("The sign-in answer didn't match — try again.");
            return answer(kBadRequest);
        }
        if (query.hasQueryItem(QStringLiteral("error"))) {
            const QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
            redirect.error = description.isEmpty() ? query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)
                                                   : description;
        } else {
            redirect.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        }
        answer(pageReply(redirect.code.isEmpty()
                             ? page(QStringLiteral("The sign-in to Higgsfield didn't finish — Kavo Studio says why."))
                             : page(QStringLiteral("Signed in to Higgsfield — you can go back to Kavo Studio."))));
        if (redirect.loop)
            redirect.loop->quit();
    };
    connect(socket, &QTcpSocket::readyRead, socket, read);
    timer->start(kRequestDataWaitMs);
    if (socket->bytesAvailable() > 0)
        read();
}

void Higgsfield::signOut()
{
    saveTokens(std::nullopt);
    // A registration is tied to this sign-in; the next one starts clean.
    forgetRegistration();
    tools = QJsonArray();
    roles.clear();
    toolNames.clear();
    accountText.clear();
    modelChoices.clear();
    setState(SignedOut, QString());
}

void Higgsfield::connectServer()
{
    if (!loadTokens())
        return setState(SignedOut, QString());
    setState(Connecting, QStringLiteral("Connecting to Higgsfield…"));
    session.bearer = currentAccessToken();
    McpResult r = session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0"));
    QJsonArray listed;
    if (r.code == McpResult::Success)
        r = session.listTools(listed);
    if (r.code == McpResult::NotSignedIn) {
        signOut();
        return fail(QStringLiteral("Higgsfield needs you to sign in again."));
    }
    if (r.code != McpResult::Success)
        return fail(r.message);
    tools = listed;
    roles = wire::higgsfield::toolRoles(tools);
    toolNames.clear();
    for (const QJsonValue& tool : tools)
        toolNames << tool.toObject().value(QStringLiteral("name")).toString();
    toolNames.sort(Qt::CaseSensitive);
    setState(Connected, QString());
    refreshAccount();
    refreshModels();
}

std::optional<OAuthTokens> Higgsfield::loadTokens() const
{
    return wire::tokensFromJson(QJsonDocument::fromJson(readSecret(kTokensSecret).toUtf8()).object());
}

void Higgsfield::saveTokens(const std::optional<OAuthTokens>& tokens)
{
    writeSecret(kTokensSecret, tokens ? QString::fromUtf8(QJsonDocument(wire::tokensToJson(*tokens))
                                                              .toJson(QJsonDocument::Compact))
                                      : QString());
}

QUrl Higgsfield::refreshEndpoint()
{
    const QUrl stored(settings().value(kTokenEndpointKey).toString());
    if (wire::isUsableEndpoint(stored))
        return stored;
    const auto endpoints = wire::oauthMetadata(web.request("GET", metadataUrl(), {}, {}, kMetadataTimeoutSeconds).json());
    return endpoints && wire::isUsableEndpoint(endpoints->token) ? endpoints->token : QUrl();
}

QString Higgsfield::currentAccessToken()
{
    const std::optional<OAuthTokens> tokens = loadTokens();
    if (!tokens)
        return {};
    const bool fresh = !wire::tokensNeedRefresh(*tokens, QDateTime::currentDateTimeUtc());
    if (fresh || tokens->refreshToken.isEmpty())
        return tokens->accessToken;
    // The refresh token goes only to a token endpoint that passed the check.
    const QUrl endpoint = refreshEndpoint();
    if (endpoint.isEmpty())
        return tokens->accessToken;
    const HttpResponse reply = web.postForm(endpoint,
                                            {
                                                {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                {QStringLiteral("refresh_token"), tokens->refreshToken},
                                                {QStringLiteral("client_id"), settings().value(kClientIdKey).toString()},
                                                {QStringLiteral("resource"), mcpEndpoint().toString()},
                                            },
                                            kTokenTimeoutSeconds);
    const std::optional<OAuthTokens> renewed = wire::tokensFromReply(reply.json(), tokens->refreshToken);
    if (!renewed) {
        if (registrationRefused(reply))
            forgetRegistration();
        return tokens->accessToken;
    }
    saveTokens(renewed);
    return renewed->accessToken;
}

McpResult Higgsfield::callTool(const QString& name, const QJsonObject& arguments)
{
    session.bearer = currentAccessToken();
    const McpResult first = session.callTool(name, arguments);
    if (first.code != McpResult::SessionGone)
        return first;
    session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0"));
    return session.callTool(name, arguments);
}

} // namespace kavo
