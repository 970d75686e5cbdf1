// The Higgsfield browser sign-in and its tokens against the MCP SDK's own
// authorization server and MCP server (tests/assistant/mcp_test_server.cjs),
// with a fake browser (curl following the authorize page's redirect back to
// the loopback listener).

#include "assistant/higgsfield.h"

#include "api_fake.h"
#include "assistant/assistant_chat.h"

#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "core/secret_store.h"
#include "core/settings.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

using kavo::Higgsfield;
using kavo::OAuthTokens;
using namespace kavo::test;

namespace {

const QString kTokensSecret = QStringLiteral("higgsfield/tokens");

// Opens what the client asks for the way a browser would: optionally a
// stray request to the callback first, then the page and its redirects.
class FakeBrowser : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    QString strayPath;            // fetched on the callback port first, when set
    QString splitAnswerFile;      // set: come back in pieces, keep the answer here
    double delaySeconds = 0;      // the user takes this long in the browser
    std::function<void()> whileOpening;

public slots:
    void open(const QUrl& url)
    {
        opened << url;
        if (whileOpening)
            whileOpening();
        QString script;
        if (delaySeconds > 0)
            script += QStringLiteral("sleep %1; ").arg(delaySeconds);
        if (!strayPath.isEmpty())
            script += QStringLiteral("curl -s -o /dev/null '%1%2'; ")
                          .arg(QUrl(Higgsfield::redirectUri()).adjusted(QUrl::RemovePath).toString(), strayPath);
        if (splitAnswerFile.isEmpty())
            script += QStringLiteral("curl -s -L --max-redirs 5 -o /dev/null '%1'").arg(url.toString(QUrl::FullyEncoded));
        else
            script += QStringLiteral("python3 '%1' '%2' '%3'")
                          .arg(QStringLiteral(KAVO_SOURCE_DIR "/tests/assistant/split_redirect.py"),
                               url.toString(QUrl::FullyEncoded), splitAnswerFile);
        auto* curl = new QProcess(this);
        connect(curl, &QProcess::finished, curl, &QObject::deleteLater);
        curl->start(QStringLiteral("sh"), {QStringLiteral("-c"), script});
    }
};

// The browser's answer comes through the event loop: the sign-in has ended
// when the client no longer waits for it.
bool signInAndWait(Higgsfield& client)
{
    client.signIn();
    return QTest::qWaitFor([&] { return !client.isSigningIn(); }, 30000);
}

} // namespace

class TestHiggsfieldSignIn : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void firstSignInRegistersAndStoresTokensInTheKeyringOnly();
    void browserAnswersThatEndTheSignIn_data();
    void browserAnswersThatEndTheSignIn();
    void strayRequestsDoNotEndTheWait();
    void failingStepsSayWhatWentWrong_data();
    void failingStepsSayWhatWentWrong();
    void serverNamedEndpointsMustBeHttps_data();
    void serverNamedEndpointsMustBeHttps();
    void signInsNeverOverlap();
    void answerInPiecesIsReadWithoutBlocking_data();
    void answerInPiecesIsReadWithoutBlocking();
    void tokenNearExpiryIsRefreshedFirst_data();
    void tokenNearExpiryIsRefreshedFirst();
    void forgottenRegistrationIsDiscarded();
    void refusedTokenAsksForANewSignIn();
    void signOutDuringAWaitIsFinal_data();
    void signOutDuringAWaitIsFinal();
    void overlappingCallersShareOneRefresh();
    void oversizedAnswersEndTheSignIn_data();
    void oversizedAnswersEndTheSignIn();
    void codeIsExchangedWhileAChatTurnWaits();

private:
    void delay(const QString& key, int ms) const;
    QJsonObject counters() const;
    void behave(const QJsonObject& behaviour) const;

    ServerProcess m_server;
    quint16 m_port = 0;
    FakeBrowser m_browser;
    std::unique_ptr<FixedSecrets> m_secrets;
    ApiFake m_chatApi;
};

void TestHiggsfieldSignIn::initTestCase()
{
    const QString node = findProgram(QStringLiteral("node"));
    if (node.isEmpty() || findProgram(QStringLiteral("curl")).isEmpty())
        QSKIP("Needs node and curl.");
    m_port = freePort();
    // Read once by the client: set before its first use.
    qputenv("KAVO_HIGGSFIELD_MCP_URL", QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port).toUtf8());
    Higgsfield::setSignInTimingForTests(freePort(), 4000);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), qEnvironmentVariable("KAVO_TEST_NODE_MODULES",
                                                                 QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules")));
    QString error;
    QVERIFY2(m_server.start(node,
                            {QStringLiteral(KAVO_SOURCE_DIR "/tests/assistant/mcp_test_server.cjs"),
                             QString::number(m_port), QStringLiteral("sse"), QStringLiteral("unused-token")},
                            {m_port}, &error, 20000, {}, env),
             qPrintable(error));
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
    m_secrets = std::make_unique<FixedSecrets>(QStringList{kTokensSecret, QStringLiteral("assistant/claudeKey")});
    QVERIFY(m_chatApi.listen());
    qputenv("KAVO_ANTHROPIC_URL", m_chatApi.origin().toUtf8());
    kavo::AssistantChat::setApiKey(kavo::AssistantChat::Claude, QStringLiteral("sk-ant-test-key"));
}

void TestHiggsfieldSignIn::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    m_secrets.reset();
}

void TestHiggsfieldSignIn::init()
{
    behave({{"redirect", "code"}, {"expiresIn", 3600}, {"metadata", QJsonValue::Null}, {"exchange", QJsonValue::Null}});
    kavo::writeSecret(kTokensSecret, QString());
    kavo::settings().remove(QStringLiteral("higgsfield"));
    m_browser.opened.clear();
    m_browser.strayPath.clear();
    m_browser.splitAnswerFile.clear();
    m_browser.delaySeconds = 0;
    m_browser.whileOpening = nullptr;
    for (const QString& key : {QStringLiteral("mcp:initialize"), QStringLiteral("mcp:tools/list"),
                               QStringLiteral("token")})
        delay(key, 0);
}

void TestHiggsfieldSignIn::delay(const QString& key, int ms) const
{
    kavo::HttpClient client;
    client.postJson(QUrl(QStringLiteral("http://127.0.0.1:%1/test/delay").arg(m_port)), {},
                    {{"key", key}, {"ms", ms}}, 10);
}

QJsonObject TestHiggsfieldSignIn::counters() const
{
    kavo::HttpClient client;
    return client.request("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/test/counters").arg(m_port)), {}, {}, 10)
        .json();
}

void TestHiggsfieldSignIn::behave(const QJsonObject& behaviour) const
{
    kavo::HttpClient client;
    client.postJson(QUrl(QStringLiteral("http://127.0.0.1:%1/test/behaviour").arg(m_port)), {}, behaviour, 10);
}

void TestHiggsfieldSignIn::firstSignInRegistersAndStoresTokensInTheKeyringOnly()
{
    const int registrationsBefore = counters().value("registrations").toInt();
    Higgsfield client;
    QVERIFY(!client.isSignedIn());
    QStringList statuses;
    connect(&client, &Higgsfield::changed, this, [&] { statuses << client.statusText; });
    QVERIFY(signInAndWait(client));
    QCOMPARE(client.statusText, QString());
    QCOMPARE(client.state, int(Higgsfield::Connected));
    QCOMPARE(statuses.mid(0, 2), (QStringList{QStringLiteral("Opening Higgsfield in your browser…"),
                                              QStringLiteral("Finish signing in in your browser…")}));
    QCOMPARE(client.toolNames, (QStringList{"alpha", "beta", "delta", "epsilon", "gamma"}));
    QCOMPARE(counters().value("registrations").toInt(), registrationsBefore + 1);
    // The server's token handler checked the PKCE verifier against the
    // challenge in the authorize URL; the resource is the MCP endpoint.
    QCOMPARE(counters().value("resource").toString(), Higgsfield::mcpEndpoint().toString());
    QCOMPARE(m_browser.opened.size(), 1);
    const QUrlQuery query(m_browser.opened.first());
    QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
    QVERIFY(query.queryItemValue("state") != query.queryItemValue("code_challenge"));

    // The tokens are in the keyring, and nowhere in the settings file.
    const auto tokens = client.loadTokens();
    QVERIFY(tokens);
    QVERIFY(client.isSignedIn());
    kavo::settings().sync();
    QFile file(kavo::settings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    QVERIFY(stored.contains("clientID"));
    QVERIFY(!stored.contains(tokens->accessToken.toUtf8()));
    QVERIFY(!stored.contains(tokens->refreshToken.toUtf8()));
    for (const QString& status : statuses)
        QVERIFY(!status.contains(tokens->accessToken));

    // Signed in again: the registration is used again.
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    QCOMPARE(counters().value("registrations").toInt(), registrationsBefore + 1);

    // Signing out forgets tokens and registration: the next sign-in registers.
    client.signOut();
    QCOMPARE(client.state, int(Higgsfield::SignedOut));
    QVERIFY(!client.isSignedIn());
    QVERIFY(kavo::readSecret(kTokensSecret).isEmpty());
    QVERIFY(!kavo::settings().contains(QStringLiteral("higgsfield/clientID")));
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    QCOMPARE(counters().value("registrations").toInt(), registrationsBefore + 2);
}

void TestHiggsfieldSignIn::browserAnswersThatEndTheSignIn_data()
{
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<QString>("status");
    QTest::newRow("error without description") << "error" << "access_denied";
    QTest::newRow("error with description") << "error-description" << "The user said no.";
    QTest::newRow("neither code nor error") << "nothing" << "Sign-in timed out.";
    // A wrong state is answered 400 and waited past, until the time-out.
    QTest::newRow("wrong state") << "wrong-state" << "The sign-in answer didn't match — try again.";
}

void TestHiggsfieldSignIn::browserAnswersThatEndTheSignIn()
{
    QFETCH(QString, redirect);
    QFETCH(QString, status);
    behave({{"redirect", redirect}});
    const int exchangesBefore = counters().value("exchanges").toInt();
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    QCOMPARE(client.state, int(Higgsfield::Failed));
    QCOMPARE(client.statusText, status);
    QVERIFY(!client.isSignedIn());
    QCOMPARE(counters().value("exchanges").toInt(), exchangesBefore);
}

void TestHiggsfieldSignIn::serverNamedEndpointsMustBeHttps_data()
{
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("registration");
    QTest::addColumn<QString>("status");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    QTest::newRow("file authorize page") << "file:///etc/passwd" << base + "/token" << base + "/register"
                                         << "The sign-in server named an address that isn't https: file:///etc/passwd";
    QTest::newRow("custom scheme") << "kavo-evil://open" << base + "/token" << base + "/register"
                                   << "The sign-in server named an address that isn't https: kavo-evil://open";
    QTest::newRow("plain http to another machine") << base + "/authorize" << "http://tokens.example/token"
                                                   << base + "/register"
                                                   << "The sign-in server named an address that isn't https: "
                                                      "http://tokens.example/token";
    QTest::newRow("registration over plain http elsewhere") << base + "/authorize" << base + "/token"
                                                            << "http://register.example/register"
                                                            << "The sign-in server named an address that isn't "
                                                               "https: http://register.example/register";
}

void TestHiggsfieldSignIn::serverNamedEndpointsMustBeHttps()
{
    QFETCH(QString, authorization);
    QFETCH(QString, token);
    QFETCH(QString, registration);
    QFETCH(QString, status);
    behave({{"metadata", QJsonObject{{"issuer", "http://127.0.0.1/"},
                                     {"authorization_endpoint", authorization},
                                     {"token_endpoint", token},
                                     {"registration_endpoint", registration}}}});
    const int registrations = counters().value("registrations").toInt();
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    behave({{"metadata", QJsonValue::Null}});
    QCOMPARE(client.state, int(Higgsfield::Failed));
    QCOMPARE(client.statusText, status);
    QVERIFY(m_browser.opened.isEmpty());
    QCOMPARE(counters().value("registrations").toInt(), registrations);
}

void TestHiggsfieldSignIn::failingStepsSayWhatWentWrong_data()
{
    QTest::addColumn<QJsonObject>("behaviour");
    QTest::addColumn<bool>("registered");  // a usable registration is stored first
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("status");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    const QJsonObject noRegistration{{"authorization_endpoint", base + "/authorize"}, {"token_endpoint", base + "/token"}};
    QTest::newRow("metadata without a token endpoint")
        << QJsonObject{{"metadata", QJsonObject{{"authorization_endpoint", base + "/authorize"}}}} << false << false
        << "Couldn't reach Higgsfield's sign-in.";
    QTest::newRow("registration needed, none offered") << QJsonObject{{"metadata", noRegistration}} << false << false
                                                       << "Higgsfield doesn't allow new apps to sign in.";
    QTest::newRow("no registration needed, none offered") << QJsonObject{{"metadata", noRegistration}} << true << false
                                                          << "";
    QJsonObject noClientId = noRegistration;
    noClientId.insert("registration_endpoint", base + "/test/accepted");
    QTest::newRow("registration answer without a client id") << QJsonObject{{"metadata", noClientId}} << false << false
                                                             << "Higgsfield didn't register Kavo Studio.";
    QTest::newRow("callback port taken") << QJsonObject() << false << true
                                         << "Couldn't open the sign-in callback on this PC (port in use).";
    QTest::newRow("code refused at the token endpoint") << QJsonObject{{"exchange", "invalid_grant"}} << false << false
                                                        << "Higgsfield didn't finish the sign-in.";
}

void TestHiggsfieldSignIn::failingStepsSayWhatWentWrong()
{
    QFETCH(QJsonObject, behaviour);
    QFETCH(bool, registered);
    QFETCH(bool, portTaken);
    QFETCH(QString, status);
    if (registered) {
        Higgsfield first;
        QVERIFY(signInAndWait(first));
        QCOMPARE(first.state, int(Higgsfield::Connected));
    }
    behave(behaviour);
    QTcpServer squatter;
    if (portTaken)
        QVERIFY(squatter.listen(QHostAddress::LocalHost, QUrl(Higgsfield::redirectUri()).port()));
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    behave({{"metadata", QJsonValue::Null}, {"exchange", QJsonValue::Null}});
    QCOMPARE(client.statusText, status);
    QCOMPARE(client.state, int(status.isEmpty() ? Higgsfield::Connected : Higgsfield::Failed));
}

void TestHiggsfieldSignIn::strayRequestsDoNotEndTheWait()
{
    m_browser.strayPath = QStringLiteral("/favicon.ico");
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
}

void TestHiggsfieldSignIn::answerInPiecesIsReadWithoutBlocking_data()
{
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("with a code") << "code" << true;
    QTest::newRow("with an error") << "error" << false;
}

void TestHiggsfieldSignIn::answerInPiecesIsReadWithoutBlocking()
{
    QFETCH(QString, redirect);
    QFETCH(bool, signedIn);
    behave({{"redirect", redirect}});
    QTemporaryDir dir = makeTempDir();
    m_browser.splitAnswerFile = dir.filePath(QStringLiteral("answer.http"));
    Higgsfield client;
    // The GUI thread keeps turning while the pieces trickle in.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(50);
    QVERIFY(signInAndWait(client));
    QCOMPARE(client.state, int(signedIn ? Higgsfield::Connected : Higgsfield::Failed));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));

    QTRY_VERIFY(QFileInfo(m_browser.splitAnswerFile).size() > 0);
    QFile file(m_browser.splitAnswerFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray answer = file.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    QVERIFY(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    const QByteArray body = answer.mid(split + 4);
    QVERIFY(answer.left(split).contains("Content-Length: " + QByteArray::number(body.size())));
    QCOMPARE(body.contains("Signed in to Higgsfield \xe2\x80\x94 you can go back to Kavo Studio."), signedIn);
}

void TestHiggsfieldSignIn::signInsNeverOverlap()
{
    Higgsfield client;
    int nestedStates = -1;
    m_browser.whileOpening = [&] {
        QVERIFY(client.isSigningIn());
        client.signIn(); // returns at once
        nestedStates = client.state;
    };
    QVERIFY(signInAndWait(client));
    QCOMPARE(nestedStates, int(Higgsfield::SigningIn));
    QCOMPARE(m_browser.opened.size(), 1);
    QCOMPARE(client.state, int(Higgsfield::Connected));
    QVERIFY(!client.isSigningIn());
}

void TestHiggsfieldSignIn::tokenNearExpiryIsRefreshedFirst_data()
{
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<bool>("refreshed");
    // The minute's edge itself is the decision's own table; a stored record
    // keeps whole seconds and the keyring takes its time under load, so the
    // fresh row here stays clear of the edge.
    QTest::newRow("90 s left") << 90 << false;
    QTest::newRow("59 s left") << 59 << true;
    QTest::newRow("expired") << -10 << true;
}

void TestHiggsfieldSignIn::tokenNearExpiryIsRefreshedFirst()
{
    QFETCH(int, secondsLeft);
    QFETCH(bool, refreshed);
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    OAuthTokens tokens = *client.loadTokens();
    tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(secondsLeft);
    client.saveTokens(tokens);

    const int before = counters().value("refreshes").toInt();
    const QString current = client.currentAccessToken();
    QCOMPARE(counters().value("refreshes").toInt(), before + (refreshed ? 1 : 0));
    QCOMPARE(current == tokens.accessToken, !refreshed);
    QCOMPARE(client.loadTokens()->accessToken, current);
    // The refreshed token works at the MCP server.
    QCOMPARE(client.callTool(QStringLiteral("alpha"), {}).code, 0);
}

void TestHiggsfieldSignIn::forgottenRegistrationIsDiscarded()
{
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    kavo::HttpClient web;
    web.request("POST", QUrl(QStringLiteral("http://127.0.0.1:%1/test/forget-clients").arg(m_port)), {}, {}, 10);
    OAuthTokens tokens = *client.loadTokens();
    tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(10);
    client.saveTokens(tokens);

    // The refresh is refused for the unknown client: the old token is kept
    // and the registration is dropped, so the next sign-in registers.
    QCOMPARE(client.currentAccessToken(), tokens.accessToken);
    QVERIFY(!kavo::settings().contains(QStringLiteral("higgsfield/clientID")));
    const int registrations = counters().value("registrations").toInt();
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    QCOMPARE(counters().value("registrations").toInt(), registrations + 1);
}

void TestHiggsfieldSignIn::refusedTokenAsksForANewSignIn()
{
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    OAuthTokens tokens = *client.loadTokens();
    tokens.accessToken = QStringLiteral("revoked-token");
    client.saveTokens(tokens);
    Higgsfield again; // as at the next start, with the stored sign-in
    QCOMPARE(again.state, int(Higgsfield::Connecting));
    again.connectServer();
    QCOMPARE(again.state, int(Higgsfield::Failed));
    QCOMPARE(again.statusText, QStringLiteral("Higgsfield needs you to sign in again."));
    QVERIFY(!again.isSignedIn());
    QVERIFY(again.toolNames.isEmpty());
}

// The user signs out while the connection (or the refresh before it) waits
// for the server: when the wait returns nothing signs them back in, no token
// is written and the client doesn't reach "Connected".
void TestHiggsfieldSignIn::signOutDuringAWaitIsFinal_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("expired");
    QTest::newRow("during initialize") << "mcp:initialize" << false;
    QTest::newRow("during the tool list") << "mcp:tools/list" << false;
    QTest::newRow("during the token refresh") << "token" << true;
}

void TestHiggsfieldSignIn::signOutDuringAWaitIsFinal()
{
    QFETCH(QString, held);
    QFETCH(bool, expired);
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    if (expired) {
        OAuthTokens tokens = *client.loadTokens();
        tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
        client.saveTokens(tokens);
    }
    const int refreshes = counters().value("refreshes").toInt();
    delay(held, 1500);
    QTimer::singleShot(300, &client, [&client] { client.signOut(); });
    client.connectServer();
    delay(held, 0);
    QTest::qWait(100); // anything still on its way lands
    QCOMPARE(client.state, int(Higgsfield::SignedOut));
    QVERIFY(!client.isSignedIn());
    QVERIFY(kavo::readSecret(kTokensSecret).isEmpty());
    QVERIFY(client.toolNames.isEmpty());
    if (expired) // the refresh itself went through at the server
        QCOMPARE(counters().value("refreshes").toInt(), refreshes + 1);
}

// The server takes each refresh token once. Two calls that both need a fresh
// token while the first one's refresh is on its way: one refresh is sent, and
// both calls use its token.
void TestHiggsfieldSignIn::overlappingCallersShareOneRefresh()
{
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    QVERIFY2(client.state == Higgsfield::Connected, qPrintable(client.statusText));
    // A token the server lets go after a second, and that is due for renewal.
    behave({{"expiresIn", 1}});
    OAuthTokens tokens = *client.loadTokens();
    tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-10);
    client.saveTokens(tokens);
    QVERIFY(!client.currentAccessToken().isEmpty());
    behave({{"expiresIn", 3600}});
    QTest::qWait(1500);

    const int refreshes = counters().value("refreshes").toInt();
    delay(QStringLiteral("token"), 500);
    kavo::McpResult second;
    bool secondRan = false;
    QTimer::singleShot(100, &client, [&] {
        second = client.callTool(QStringLiteral("beta"), {});
        secondRan = true;
    });
    const kavo::McpResult first = client.callTool(QStringLiteral("alpha"), {});
    QVERIFY(QTest::qWaitFor([&] { return secondRan; }, 30000));
    QVERIFY2(first.code == 0, qPrintable(first.message));
    QVERIFY2(second.code == 0, qPrintable(second.message));
    QCOMPARE(counters().value("refreshes").toInt(), refreshes + 1);
    QVERIFY(client.isSignedIn());
}

// Metadata, registration and token answers are each read up to 64 MiB.
void TestHiggsfieldSignIn::oversizedAnswersEndTheSignIn_data()
{
    QTest::addColumn<QJsonValue>("metadata");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    const auto named = [&](const QString& registration, const QString& token) {
        return QJsonObject{{"issuer", base + "/"},
                           {"authorization_endpoint", base + "/authorize"},
                           {"token_endpoint", base + token},
                           {"registration_endpoint", base + registration}};
    };
    QTest::newRow("metadata") << QJsonValue(QStringLiteral("huge"));
    QTest::newRow("registration") << QJsonValue(named("/test/huge", "/token"));
    QTest::newRow("token") << QJsonValue(named("/register", "/test/huge"));
}

void TestHiggsfieldSignIn::oversizedAnswersEndTheSignIn()
{
    QFETCH(QJsonValue, metadata);
    behave({{"metadata", metadata}});
    Higgsfield client;
    QVERIFY(signInAndWait(client));
    behave({{"metadata", QJsonValue::Null}});
    QCOMPARE(client.state, int(Higgsfield::Failed));
    QCOMPARE(client.statusText, QStringLiteral("Higgsfield's sign-in sent an answer larger than 64 MiB."));
    QVERIFY(!client.isSignedIn());
}

// The browser answers while a chat turn waits for its reply (held here): the
// code is exchanged and the client connects while the turn is still waiting
// at the service, not once it has ended; the turn then takes its reply.
void TestHiggsfieldSignIn::codeIsExchangedWhileAChatTurnWaits()
{
    m_chatApi.reset();
    m_chatApi.enqueue("/v1/messages", kavo::test::FakeAnswer{200, {}, "application/json", true});
    kavo::AssistantChat chat(kavo::AssistantChat::Claude, nullptr);
    Higgsfield client;
    // A turn held for good would hold a sign-in that waits behind it for good.
    const auto release = [this] {
        m_chatApi.releaseHeld(kavo::test::FakeAnswer{
            200, QJsonDocument(ApiFake::claudeText(QStringLiteral("Hi."))).toJson(), "application/json", false});
    };
    bool recorded = false;
    bool chatWaitingAtSignIn = false;
    int heldAtSignIn = -1;
    connect(&client, &Higgsfield::changed, this, [&] {
        if (!recorded && client.state == Higgsfield::Connected) {
            recorded = true;
            chatWaitingAtSignIn = chat.busy();
            heldAtSignIn = m_chatApi.heldCount();
            QTimer::singleShot(0, &chat, release);
        }
    });
    m_browser.delaySeconds = 0.5;
    m_browser.whileOpening = [&] { QTimer::singleShot(0, &chat, [&chat] { chat.send(QStringLiteral("hello")); }); };
    QTimer::singleShot(8000, &chat, release);
    QVERIFY(signInAndWait(client));
    QVERIFY(QTest::qWaitFor([&] { return recorded; }, 30000));
    release();
    QVERIFY(QTest::qWaitFor([&] { return !chat.busy(); }, 30000));
    QVERIFY(chatWaitingAtSignIn);
    QCOMPARE(heldAtSignIn, 1);
    QCOMPARE(client.state, int(Higgsfield::Connected));
    QCOMPARE(m_chatApi.requests.size(), 1);
    QVERIFY(!chat.lines().isEmpty());
    QCOMPARE(chat.lines().last().role, int(kavo::AssistantChat::AnswerLine));
    QCOMPARE(chat.lines().last().text, QStringLiteral("Hi."));
}

KAVO_GUI_TEST_MAIN(TestHiggsfieldSignIn)
#include "tst_higgsfield_sign_in.moc"
