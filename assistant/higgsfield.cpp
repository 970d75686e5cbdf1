/*
 * Signs in to Higgsfield through the system browser, keeps the OAuth tokens in the secret store
 * and calls the tools of its MCP server. signIn() finds the endpoints, registers the app if needed
 * and opens the browser; handleRedirect() takes the answer on a local port, finishSignIn()
 * exchanges it for tokens and connectServer() fetches the tool list. currentAccessToken() supplies
 * the bearer, renewing it through one refresh shared by its callers. Other events can run during
 * these waits, so the flows note m_epoch beforehand and compare it afterwards; signOut() raises it
 * to end them.
 */
#include "assistant/higgsfield.h"

#include "assistant/higgsfield_tools.h"

#include "core/secret_store.h"
#include "core/service_origin.h"
#include "core/settings.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>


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
// No sign-in answer comes near this; a server that sends more is stopped
// before it fills the memory.
constexpr qint64 kMaxAnswerBytes = qint64(64) << 20;
const QString kTooLarge = QStringLiteral("Higgsfield's sign-in sent an answer larger than 64 MiB.");

// The limit is 64 << 20 = 67,108,864 bytes. signIn() and finishSignIn() turn an answer marked
// tooLarge into the kTooLarge message.
HttpReading capped()
{
    HttpReading reading;
    reading.maxBytes = kMaxAnswerBytes;
    return reading;
}
// A request line longer than this is no browser coming back.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;

// Variables rather than constants so that tests can replace them. The port is part of
// redirectUri(), so a changed port also makes a stored registration unusable.
quint16 callbackPort = 47863;
int browserWaitMs = 300000;

// The sentence goes into the HTML unescaped, so pass fixed text only; what the server gives as an
// error is shown in the app, not on this page.
QByteArray page(const QString& sentence)
{
    return QStringLiteral("<!doctype html><meta charset=utf-8><title>Kavo Studio</title><body style=\""
                          "font-family:sans-serif;background:#0a0a0c;color:#f2f2f5;display:grid;"
                          "place-items:center;height:90vh\"><p>%1</p>")
        .arg(sentence)
        .toUtf8();
}

// Takes the encoded bytes because Content-Length counts bytes, not characters: the dash in the
// page's sentences is three bytes in UTF-8.
QByteArray pageReply(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// These two OAuth errors reject the client id itself. Others, such as invalid_grant for an expired
// code, say nothing against the registration, which is then kept.
bool registrationRefused(const HttpResponse& response)
{
    const QString error = response.json().value(QStringLiteral("error")).toString();
    return error == QLatin1String("invalid_client") || error == QLatin1String("unauthorized_client");
}

} // namespace

// The sign-in between opening the browser and its answer.
struct Higgsfield::BrowserWait {
    QTcpServer server;
    QTimer timeout;
    quint64 epoch = 0;
    OAuthEndpoints endpoints;
    QString clientId;
    // Stays in the program until the code is exchanged; the browser is given only the challenge
    // derived from it.
    QString verifier;
    // The value the redirect must bring back as its state before its code or error is accepted.
    QString expectedState;
    QString code;
    QString error;
    // Set by the first redirect with the right state; later requests get a 400 and can't replace
    // its code or error.
    bool answered = false;
};

// The one token refresh on its way, and the callers waiting for it.
struct Higgsfield::Refresh {
    quint64 epoch = 0;
    bool ended = false;
    // Filled in before the waiting loops are told to quit. It stays empty if the user signed out
    // or the client was destroyed.
    QString accessToken;
    // The loops live on their callers' stacks; a QPointer turns null if one is gone before the
    // answer arrives.
    QList<QPointer<QEventLoop>> waiting;
};

// Makes no request. Stored tokens only set the state to Connecting; connectServer() does the
// actual work.
Higgsfield::Higgsfield(QObject* parent)
    : QObject(parent)
    , session(mcpEndpoint())
{
    model = settings().value(QStringLiteral("higgsfield/model")).toString();
    if (loadTokens())
        state = Connecting;
}

// Defined here because the unique_ptr to BrowserWait needs the complete type, which exists only in
// this source file.
Higgsfield::~Higgsfield() = default;

QUrl Higgsfield::mcpEndpoint()
{
    // The environment is read on the first call only; a later change to the variable has no effect
    // during this run.
    static const QUrl endpoint = originFromEnvironment(
        "KAVO_HIGGSFIELD_MCP_URL", QUrl(QStringLiteral("https://mcp.higgsfield.ai/mcp")), {Transport::Http, true});
    return endpoint;
}

QUrl Higgsfield::metadataUrl()
{
    // Scheme, host and port are kept and the whole path is replaced, so /mcp becomes
    // /.well-known/oauth-authorization-server on the same server.
    QUrl url = mcpEndpoint().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    url.setPath(QStringLiteral("/.well-known/oauth-authorization-server"));
    return url;
}

// Registration, the authorize request and the token exchange must all name the same redirect, so
// each takes it from here.
QString Higgsfield::redirectUri()
{
    return QStringLiteral("http://127.0.0.1:%1").arg(callbackPort) + kRedirectPath;
}

// Affects every client in the process, and has to be called before signIn() reads the port.
void Higgsfield::setSignInTimingForTests(quint16 port, int waitMs)
{
    callbackPort = port;
    browserWaitMs = waitMs;
}

// Reads the secret store on each call and says only that tokens are stored, not that the server
// still accepts them.
bool Higgsfield::isSignedIn() const
{
    return loadTokens().has_value();
}

void Higgsfield::setState(int newState, const QString& status)
{
    // Both fields are set before the signal goes out, so a listener sees a state and status that
    // belong together.
    state = newState;
    statusText = status;
    emit changed();
}

void Higgsfield::forgetRegistration()
{
    settings().remove(kClientIdKey);
    settings().remove(kClientRedirectKey);
}

// Endpoints named by the server or read back from the settings pass through here before they are
// used; why receives the reason for a refusal.
bool Higgsfield::usableFromServer(const QUrl& url, QString* why)
{
    return wire::isUsableServerEndpoint(url, mcpEndpoint(), why);
}

// The failure exit of a sign-in. Flows ended by a sign-out must not come here: signOut() has
// cleared the flag already, and a newer sign-in may have set it again.
void Higgsfield::endSignIn(const QString& status)
{
    m_signingIn = false;
    fail(status);
}

void Higgsfield::signIn()
{
    // The flag stays set after this method returns, while the browser is open, so a second click
    // doesn't start a second sign-in.
    if (m_signingIn)
        return;
    m_signingIn = true;
    const quint64 epoch = m_epoch;
    // The panel's owner may delete this client while a request below waits
    // (the window closed), and the user may sign out meanwhile; nothing of it
    // is touched then.
    const QPointer<Higgsfield> alive(this);
    // alive comes first: signedOutSince() is a call on this object and must not be made once it is
    // deleted.
    const auto gone = [&] { return !alive || signedOutSince(epoch); };
    setState(SigningIn, QStringLiteral("Opening Higgsfield in your browser…"));

    const HttpResponse metadata = web.request("GET", metadataUrl(), {}, {}, kMetadataTimeoutSeconds, capped());
    if (gone())
        return;
    if (metadata.tooLarge)
        return endSignIn(kTooLarge);
    const std::optional<OAuthEndpoints> endpoints = wire::oauthMetadata(metadata.json());
    if (!endpoints)
        return endSignIn(QStringLiteral("Couldn't reach Higgsfield's sign-in."));
    QString why;
    if (!usableFromServer(endpoints->authorization, &why) || !usableFromServer(endpoints->token, &why))
        return endSignIn(why);

    QString clientId = settings().value(kClientIdKey).toString();
    const QString redirect = redirectUri();
    // A client id is valid only for the redirect it was registered with. If the id was stored for
    // port 47863 and the port is now another, the app registers again.
    if (clientId.isEmpty() || settings().value(kClientRedirectKey).toString() != redirect) {
        if (endpoints->registration.isEmpty() || !endpoints->registration.isValid())
            return endSignIn(QStringLiteral("Higgsfield doesn't allow new apps to sign in."));
        if (!usableFromServer(endpoints->registration, &why))
            return endSignIn(why);
        const HttpResponse registered = web.postJson(endpoints->registration, {},
                                                     wire::registrationBody(kClientName, redirect, kScope),
                                                     kRegistrationTimeoutSeconds, capped());
        if (gone())
            return;
        if (registered.tooLarge)
            return endSignIn(kTooLarge);
        clientId = registered.json().value(QStringLiteral("client_id")).toString();
        if (clientId.isEmpty())
            return endSignIn(QStringLiteral("Higgsfield didn't register Kavo Studio."));
        // Stored before the browser opens, so a sign-in the user abandons doesn't cost another
        // registration next time.
        settings().setValue(kClientIdKey, clientId);
        settings().setValue(kClientRedirectKey, redirect);
    }

    auto wait = std::make_unique<BrowserWait>();
    // Listens on the loopback address only, and before the browser is opened, so that even an
    // immediate answer finds the port open. If listening fails, the local pointer cleans up.
    if (!wait->server.listen(QHostAddress::LocalHost, callbackPort))
        return endSignIn(QStringLiteral("Couldn't open the sign-in callback on this PC (port in use)."));
    wait->epoch = epoch;
    wait->endpoints = *endpoints;
    wait->clientId = clientId;
    // Two independent random values: the state travels through the browser and ties the answer to
    // this attempt, while the verifier proves to the token endpoint that the same program asks.
    wait->verifier = wire::randomVerifier();
    wait->expectedState = wire::randomVerifier();
    const QUrl authorize = wire::authorizeURL(endpoints->authorization, clientId, redirect, kScope,
                                              wait->expectedState, wire::pkceChallenge(wait->verifier),
                                              mcpEndpoint().toString());
    // One signal may stand for several pending connections, so all are taken. m_browser is looked
    // up each time instead of captured, because the wait may have ended meanwhile.
    connect(&wait->server, &QTcpServer::newConnection, this, [this] {
        while (m_browser) {
            QTcpSocket* socket = m_browser->server.nextPendingConnection();
            if (!socket)
                break;
            handleRedirect(socket);
        }
    });
    wait->timeout.setSingleShot(true);
    // Posted, so the wait (and this timer) is never deleted under its own signal.
    connect(&wait->timeout, &QTimer::timeout, this, [this] { QTimer::singleShot(0, this, &Higgsfield::finishSignIn); });
    wait->timeout.start(browserWaitMs);
    // From here on handleRedirect() can find the wait, and signOut() can end it by resetting this
    // pointer.
    m_browser = std::move(wait);
    // The browser's answer comes through the event loop from here on; this
    // call returns as soon as the browser is asked to open.
    setState(SigningIn, QStringLiteral("Finish signing in in your browser…"));
    QDesktopServices::openUrl(authorize);
}

// Both an accepted redirect and the timeout post a call to this. Whichever runs first takes
// m_browser; the other finds it null and returns.
void Higgsfield::finishSignIn()
{
    if (!m_browser)
        return;
    // Held locally so that the verifier and endpoints survive the exchange even if the client is
    // deleted or signed out during it.
    std::unique_ptr<BrowserWait> wait = std::move(m_browser);
    wait->timeout.stop();
    wait->server.close();
    // Connections still open may not change the answer during the exchange.
    qDeleteAll(wait->server.findChildren<QTcpSocket*>());
    if (signedOutSince(wait->epoch))
        return;
    // A redirect with the wrong state leaves its message in error without ending the wait. If no
    // right one follows, that message is shown when the time runs out, instead of the plain
    // timeout text.
    if (wait->code.isEmpty())
        return endSignIn(wait->error.isEmpty() ? QStringLiteral("Sign-in timed out.") : wait->error);

    const QPointer<Higgsfield> alive(this);
    const QString redirect = redirectUri();
    const QString resource = mcpEndpoint().toString();
    const HttpResponse exchanged = web.postForm(wait->endpoints.token,
                                                {
                                                    {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                    {QStringLiteral("code"), wait->code},
                                                    {QStringLiteral("redirect_uri"), redirect},
                                                    {QStringLiteral("client_id"), wait->clientId},
                                                    {QStringLiteral("code_verifier"), wait->verifier},
                                                    {QStringLiteral("resource"), resource},
                                                },
                                                kTokenTimeoutSeconds, capped());
    if (!alive || signedOutSince(wait->epoch))
        return;
    if (exchanged.tooLarge)
        return endSignIn(kTooLarge);
    const std::optional<OAuthTokens> tokens = wire::tokensFromReply(exchanged.json(), QString());
    if (!tokens) {
        // A registration the server has forgotten is made afresh next time.
        if (registrationRefused(exchanged))
            forgetRegistration();
        return endSignIn(QStringLiteral("Higgsfield didn't finish the sign-in."));
    }
    // Must come before connectServer(), which reads the tokens back from the store.
    saveTokens(tokens);
    // Remembered so that a later refresh can go straight to this endpoint without fetching the
    // metadata again.
    settings().setValue(kTokenEndpointKey, wait->endpoints.token.toString());
    m_signingIn = false;
    connectServer();
}

// Handles one connection up to its reply. A request for another path, such as a browser asking for
// an icon, gets a 400 and leaves the sign-in waiting.
void Higgsfield::handleRedirect(QTcpSocket* socket)
{
    // Read as data arrives, never waiting on the socket: a request may come
    // in pieces, and only its first line matters.
    auto* buffer = new QByteArray;
    // Drops a connection that sends no complete first line within 5 seconds. As a child of the
    // socket, the timer goes with it.
    auto* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); socket->deleteLater(); });
    // The read handler may run several times and holds a plain pointer to the buffer, so the
    // buffer is tied to the socket's lifetime.
    connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    const auto answer = [socket](const QByteArray& reply) {
        socket->write(reply);
        socket->flush();
        // Closes only after pending bytes are written; the disconnected signal then deletes the
        // socket.
        socket->disconnectFromHost();
    };
    const auto read = [this, socket, buffer, timer, answer] {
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
        // The headers after the first line are ignored. Without this, their arrival would run the
        // handler again and send a second reply.
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        // "GET /oauth/higgsfield?code=a&state=b HTTP/1.1" gives three parts, of which the second
        // holds path and query. If it is missing, value(1) is empty, the path doesn't match and
        // the reply is a 400.
        const QStringList parts = QString::fromLatin1(buffer->left(lineEnd)).trimmed().split(QLatin1Char(' '),
                                                                                             Qt::SkipEmptyParts);
        const QUrl url(QStringLiteral("http://127.0.0.1") + parts.value(1), QUrl::TolerantMode);
        // Redirects are form-encoded: a "+" stands for a blank (a real plus
        // comes as %2B).
        const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(QLatin1Char('+'), QLatin1String("%20")));
        if (!m_browser || m_browser->answered || url.path(QUrl::FullyDecoded) != kRedirectPath)
            return answer(kBadRequest);
        BrowserWait& redirect = *m_browser;
        // A query without a state yields an empty string, so the second test keeps it from
        // matching an expected state that is empty too.
        if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != redirect.expectedState
            || redirect.expectedState.isEmpty()) {
            // Someone else's answer (or a stale tab): the real one may follow.
            redirect.error = QStringLiteral("The sign-in answer didn't match — try again.");
            return answer(kBadRequest);
        }
        if (query.hasQueryItem(QStringLiteral("error"))) {
            // The description is written for people, so it is preferred; the bare error code
            // serves when there is none.
            const QString description = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
            redirect.error = description.isEmpty() ? query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded)
                                                   : description;
        } else {
            redirect.code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        }
        answer(pageReply(redirect.code.isEmpty()
                             ? page(QStringLiteral("The sign-in to Higgsfield didn't finish — Kavo Studio says why."))
                             : page(QStringLiteral("Signed in to Higgsfield — you can go back to Kavo Studio."))));
        // Exchanged from the event loop, once this socket's handler is done.
        redirect.answered = true;
        QTimer::singleShot(0, this, &Higgsfield::finishSignIn);
    };
    connect(socket, &QTcpSocket::readyRead, socket, read);
    timer->start(kRequestDataWaitMs);
    // Data that arrived before readyRead was connected raises no new signal, so it is read here.
    if (socket->bytesAvailable() > 0)
        read();
}

// Clears only what is held locally and sends nothing to the service. It may run while another
// method of this client is waiting.
void Higgsfield::signOut()
{
    // Every flow under way began in the previous generation and stops at its
    // next look; a sign-in waiting for the browser ends here.
    ++m_epoch;
    m_browser.reset();
    m_signingIn = false;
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
    // finishSignIn() calls this with fresh tokens; without stored tokens it settles on SignedOut
    // before any request.
    if (!loadTokens())
        return setState(SignedOut, QString());
    setState(Connecting, QStringLiteral("Connecting to Higgsfield…"));
    const quint64 epoch = m_epoch;
    const QPointer<Higgsfield> alive(this);
    const auto gone = [&] { return !alive || signedOutSince(epoch); };
    session.bearer = currentAccessToken();
    if (gone())
        return;
    McpResult r = session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0"));
    if (gone())
        return;
    QJsonArray listed;
    // r keeps the code of the first step that failed, so the checks below cover both the handshake
    // and the listing.
    if (r.code == McpResult::Success)
        r = session.listTools(listed);
    if (gone())
        return;
    if (r.code == McpResult::NotSignedIn) {
        // signOut() ends with an empty status, so the reason has to be reported after it.
        signOut();
        return fail(QStringLiteral("Higgsfield needs you to sign in again."));
    }
    if (r.code != McpResult::Success)
        return fail(r.message);
    // The tools, their roles and names are all in place before Connected is announced, since
    // listeners may read them as soon as changed is emitted.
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

// Without tokens an empty string overwrites the stored JSON, which is how signOut() erases them.
void Higgsfield::saveTokens(const std::optional<OAuthTokens>& tokens)
{
    writeSecret(kTokensSecret, tokens ? QString::fromUtf8(QJsonDocument(wire::tokensToJson(*tokens))
                                                              .toJson(QJsonDocument::Compact))
                                      : QString());
}

// May wait in a nested event loop, so a caller has to check afterwards that the client still
// exists and that nobody signed out. The result is empty when signed out.
QString Higgsfield::currentAccessToken()
{
    const std::optional<OAuthTokens> tokens = loadTokens();
    if (!tokens)
        return {};
    const bool fresh = !wire::tokensNeedRefresh(*tokens, QDateTime::currentDateTimeUtc());
    // With no refresh token there is nothing to renew, so even an outdated access token is
    // returned and the server decides.
    if (fresh || tokens->refreshToken.isEmpty())
        return tokens->accessToken;
    // If two callers find the token stale, the first starts the request and the second only joins
    // the wait. Separate requests could fail where a server accepts each refresh token just once.
    if (!m_refresh)
        startRefresh(*tokens);
    // The refresh runs from the event loop, so every caller waiting here,
    // the first one included, is let go by its answer, in whatever order
    // their waits nest.
    const std::shared_ptr<Refresh> refresh = m_refresh;
    if (refresh && !refresh->ended) {
        QEventLoop loop;
        refresh->waiting << &loop;
        // If the client is destroyed no answer will come, and this is what lets the waiting caller
        // go.
        connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Uses locals only, because the client may have been deleted while the loop ran. The refresh
    // pointer is null if the refresh ended inside startRefresh(); the old token is returned then.
    return refresh ? refresh->accessToken : tokens->accessToken;
}

void Higgsfield::startRefresh(const OAuthTokens& tokens)
{
    m_refresh = std::make_shared<Refresh>();
    m_refresh->epoch = m_epoch;
    // The refresh token goes only to a token endpoint that passed the check.
    const QUrl stored(settings().value(kTokenEndpointKey).toString());
    // A stored endpoint that is missing or refused leads to the metadata request below, whose
    // token endpoint has to pass the same check.
    if (usableFromServer(stored))
        return sendRefresh(tokens, stored);
    web.start("GET", metadataUrl(), {}, {}, kMetadataTimeoutSeconds, capped(),
              [this, tokens](const HttpResponse& reply) {
                  const auto endpoints = wire::oauthMetadata(reply.json());
                  // If no endpoint can be used, the waiting callers get the old access token
                  // rather than none.
                  if (endpoints && usableFromServer(endpoints->token))
                      sendRefresh(tokens, endpoints->token);
                  else
                      endRefresh(tokens.accessToken);
              });
}

void Higgsfield::sendRefresh(const OAuthTokens& tokens, const QUrl& endpoint)
{
    web.startForm(endpoint,
                  {
                      {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                      {QStringLiteral("refresh_token"), tokens.refreshToken},
                      {QStringLiteral("client_id"), settings().value(kClientIdKey).toString()},
                      {QStringLiteral("resource"), mcpEndpoint().toString()},
                  },
                  kTokenTimeoutSeconds, capped(), [this, tokens](const HttpResponse& reply) {
                      // Signed out meanwhile: the answer signs nobody back in.
                      if (!m_refresh || signedOutSince(m_refresh->epoch))
                          return endRefresh(QString());
                      // The old refresh token is passed along because OAuth lets a refresh reply
                      // leave it out when it remains in use.
                      const std::optional<OAuthTokens> renewed =
                          wire::tokensFromReply(reply.json(), tokens.refreshToken);
                      if (!renewed) {
                          if (registrationRefused(reply))
                              forgetRegistration();
                          return endRefresh(tokens.accessToken);
                      }
                      // Saved before the callers are let go, so that a later loadTokens() finds
                      // the renewed tokens.
                      saveTokens(renewed);
                      endRefresh(renewed->accessToken);
                  });
}

void Higgsfield::endRefresh(const QString& accessToken)
{
    // Moved out first, which leaves m_refresh null: a caller arriving from now on starts a new
    // refresh instead of joining a finished one.
    const std::shared_ptr<Refresh> refresh = std::move(m_refresh);
    if (!refresh)
        return;
    refresh->ended = true;
    refresh->accessToken = signedOutSince(refresh->epoch) ? QString() : accessToken;
    // quit() only marks a loop as done. Nested loops return innermost first, and each caller then
    // reads the token from the shared record.
    for (const QPointer<QEventLoop>& loop : refresh->waiting)
        if (loop)
            loop->quit();
}

McpResult Higgsfield::callTool(const QString& name, const QJsonObject& arguments)
{
    const quint64 epoch = m_epoch;
    const QPointer<Higgsfield> alive(this);
    session.bearer = currentAccessToken();
    if (!alive || signedOutSince(epoch)) {
        McpResult r;
        r.code = McpResult::NotSignedIn;
        r.message = QStringLiteral("Signed out of Higgsfield.");
        return r;
    }
    const McpResult first = session.callTool(name, arguments);
    // Only a lost session is worth a second try; any other result, good or bad, goes to the caller
    // as it is.
    if (!alive || first.code != McpResult::SessionGone || signedOutSince(epoch))
        return first;
    // Opens a new session and repeats the call once. The second result is returned whatever it is,
    // so a server that keeps dropping sessions can't cause an endless loop.
    session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0"));
    return session.callTool(name, arguments);
}

} // namespace kavo
