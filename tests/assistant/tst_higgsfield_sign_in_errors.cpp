// The sign-in's failure table against oauth2-mock-server: the browser comes
// back with an error (with and without a description) or a foreign state,
// and the token endpoint refuses the code. The registration is stored
// beforehand (the mock offers none); the browser is curl.

#include "assistant/higgsfield.h"

#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "core/settings.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using kavo::Higgsfield;
using namespace kavo::test;

namespace {

// Stands in for the desktop browser. Qt hands it the sign-in page's address, and curl follows the
// mock's redirects from there, so the answer reaches the client the way a real browser would bring
// it.
class CurlBrowser : public QObject {
    Q_OBJECT
public:
    // Counts across the whole run, not per sign-in, so a test has to compare it with the value it
    // noted before.
    int opened = 0;
public slots:
    // QDesktopServices calls this by name, so it has to stay a slot called "open" that takes a
    // QUrl. It starts curl and returns at once: the client needs the event loop back to receive
    // the answer, and waiting for curl here would hold it up.
    void open(const QUrl& url)
    {
        ++opened;
        auto* curl = new QProcess(this);
        // Each finished curl frees itself. One still running when the test object goes is freed
        // through its parent.
        connect(curl, &QProcess::finished, curl, &QObject::deleteLater);
        // The full encoding keeps percent escapes in the query, such as those of a nested redirect
        // address, as the client wrote them. The redirect limit stops a loop from running on.
        curl->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-L"), QStringLiteral("--max-redirs"),
                                             QStringLiteral("5"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                             url.toString(QUrl::FullyEncoded)});
    }
};

} // namespace

class TestHiggsfieldSignInErrors : public QObject {
    Q_OBJECT

private slots:
    // A skip or failure here keeps the test functions from running, but cleanupTestCase() still
    // runs.
    void initTestCase()
    {
        const QString node = findProgram(QStringLiteral("node"));
        if (node.isEmpty() || findProgram(QStringLiteral("curl")).isEmpty())
            QSKIP("Needs node and curl.");
        // Two ports are needed because the script gets one for the server the client talks to,
        // which also serves /test/behaviour, and a second one of its own.
        m_port = freePort();
        const quint16 mockPort = freePort();
        // Set before a client exists, so that no sign-in of this test is aimed at the real
        // service.
        qputenv("KAVO_HIGGSFIELD_MCP_URL", QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port).toUtf8());
        // The port has to be in place before the tests store redirectUri() as the registered
        // address.
        Higgsfield::setSignInTimingForTests(freePort(), 4000);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fallback path applies only when the variable is unset, so a build can point the
        // script at modules kept elsewhere.
        env.insert(QStringLiteral("KAVO_TEST_NODE_MODULES"),
                   qEnvironmentVariable("KAVO_TEST_NODE_MODULES", QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules")));
        QString error;
        QVERIFY2(m_server.start(node,
                                {QStringLiteral(KAVO_SOURCE_DIR "/tests/assistant/oauth_mock_server.mjs"),
                                 QString::number(m_port), QString::number(mockPort)},
                                {m_port, mockPort}, &error, 20000, {}, env),
                 qPrintable(error));
        // Reroutes http addresses only. Qt keeps a plain pointer to m_browser, which is why
        // cleanupTestCase() takes the handler out again.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        m_secrets = std::make_unique<FixedSecrets>(QStringList{QStringLiteral("higgsfield/tokens")});
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        m_secrets.reset();
    }

    // The first three rows fail in the redirect, the last two come back with a code and fail
    // later. With a description the status shows that text, without one the bare error code:
    // "access_denied" against "Denied by the mock."
    void failureTable_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("exchange");
        QTest::addColumn<QString>("status");
        QTest::newRow("error in the redirect") << "error" << "" << "access_denied";
        QTest::newRow("error and description in the redirect") << "error-description" << "" << "Denied by the mock.";
        QTest::newRow("wrong state") << "wrong-state" << "" << "The sign-in answer didn't match — try again.";
        QTest::newRow("invalid_grant at the token endpoint") << "code" << "invalid_grant"
                                                             << "Higgsfield didn't finish the sign-in.";
        // Tokens issued, but the server refuses them when connecting.
        QTest::newRow("tokens refused by the server") << "code" << ""
                                                      << "Higgsfield needs you to sign in again.";
    }
    void failureTable()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, exchange);
        QFETCH(QString, status);
        kavo::HttpClient web;
        // The server is shared by all rows, so each row sets both answers anew before signing in;
        // otherwise the previous row's behaviour would still be in force.
        web.postJson(QUrl(QStringLiteral("http://127.0.0.1:%1/test/behaviour").arg(m_port)), {},
                     {{"redirect", redirect}, {"exchange", exchange}}, 10);
        kavo::settings().setValue(QStringLiteral("higgsfield/clientID"), QStringLiteral("kavo-mock-client"));
        kavo::settings().setValue(QStringLiteral("higgsfield/clientRedirect"), Higgsfield::redirectUri());
        const int opened = m_browser.opened;

        Higgsfield client;
        client.signIn();
        // The browser's answer comes through the event loop.
        QVERIFY(QTest::qWaitFor([&] { return !client.isSigningIn(); }, 30000));
        // Exactly one page per sign-in: a failure must not open the browser a second time.
        QCOMPARE(m_browser.opened, opened + 1);
        QCOMPARE(client.state, int(Higgsfield::Failed));
        QCOMPARE(client.statusText, status);
        // Matters most for the last row, where tokens were issued before the server refused them.
        QVERIFY(!client.isSignedIn());
    }

    // The window may close (deleting the client) while the sign-in waits for
    // the browser: the wait ends and the sign-in touches nothing of it.
    void deletedWhileWaitingForTheBrowser()
    {
        kavo::settings().setValue(QStringLiteral("higgsfield/clientID"), QStringLiteral("kavo-mock-client"));
        kavo::settings().setValue(QStringLiteral("higgsfield/clientRedirect"), Higgsfield::redirectUri());
        // The QPointer turns null when the client is deleted, which is what the wait below looks
        // for.
        QPointer<Higgsfield> client = new Higgsfield;
        connect(client, &Higgsfield::changed, client, [&client] {
            // The status text is the cue that the browser wait has begun. The delete goes through
            // a zero timer so that it doesn't happen inside the client's own signal. Should the
            // text be announced twice, the second delete meets a null pointer and does nothing.
            if (client->statusText == QStringLiteral("Finish signing in in your browser…"))
                QTimer::singleShot(0, [&client] { delete client.data(); });
        });
        QElapsedTimer waited;
        waited.start();
        client->signIn();
        QTRY_VERIFY(client.isNull());
        // Stricter than QTRY_VERIFY, which by default would be content with five seconds.
        QVERIFY(waited.elapsed() < 3000);
    }

private:
    ServerProcess m_server;
    quint16 m_port = 0;
    CurlBrowser m_browser;
    // Stays null when initTestCase() skips; the reset in cleanupTestCase() is then a no-op.
    std::unique_ptr<FixedSecrets> m_secrets;
};

KAVO_GUI_TEST_MAIN(TestHiggsfieldSignInErrors)
#include "tst_higgsfield_sign_in_errors.moc"
