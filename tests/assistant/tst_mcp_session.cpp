// The Model Context Protocol session against a server built from the MCP
// SDK (tests/assistant/mcp_test_server.cjs), in its plain-JSON and its
// event-stream answer modes.

#include "assistant/mcp_session.h"

#include "support/process_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using kavo::McpResult;
using kavo::McpSession;
using namespace kavo::test;

namespace {

// The server gets this token on its command line. A session that is to be let in has to carry the
// same one.
const QString kToken = QStringLiteral("test-access-token-5150");

// One SDK server in one answer mode.
struct McpServer {
    ServerProcess process;
    quint16 port = 0;
    // Says why start() returned false, whether node was missing or the process didn't come up.
    QString error;

    // Takes a new port on each call, so servers of successive tests don't meet on the same one. On
    // failure it returns false and leaves the reason in error.
    bool start(const QString& mode)
    {
        const QString node = findProgram(QStringLiteral("node"));
        if (node.isEmpty()) {
            error = QStringLiteral("node is not installed");
            return false;
        }
        port = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString modules = qEnvironmentVariable("KAVO_TEST_NODE_MODULES",
                                                     QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules"));
        // The script is CommonJS, and Node searches NODE_PATH for what such a script requires.
        // That lets the SDK live outside the script's own folder.
        env.insert(QStringLiteral("NODE_PATH"), modules);
        return process.start(node,
                             {QStringLiteral(KAVO_SOURCE_DIR "/tests/assistant/mcp_test_server.cjs"),
                              QString::number(port), mode, kToken},
                             {port}, &error, 20000, {}, env);
    }
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)); }
    // The requests the server has seen so far, in order. An answer that isn't a JSON array comes
    // back as an empty list, so a failed fetch looks like an empty log.
    QJsonArray log() const
    {
        kavo::HttpClient client;
        return QJsonDocument::fromJson(client.request("GET", url(QStringLiteral("/test/log")), {}, {}, 10).body).array();
    }
    // Flips one of the server's test switches. The answer is ignored, so a wrong path shows only
    // in the checks that follow.
    void post(const QString& path) const
    {
        kavo::HttpClient client;
        client.request("POST", url(path), {}, {}, 10);
    }
};

QStringList toolNames(const QJsonArray& tools)
{
    QStringList names;
    for (const QJsonValue& tool : tools)
        names << tool.toObject().value(QStringLiteral("name")).toString();
    return names;
}

// "method id session? version? bearer? status" for each logged request.
QStringList describe(const QJsonArray& log)
{
    // Session ids differ from run to run, so only their presence is noted; that makes the lines
    // comparable as fixed text. The dash stands for an id logged as null: a missing one would be
    // printed as 0. The status needs its own arg() because the call with several arguments takes
    // strings only.
    QStringList lines;
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        lines << QStringLiteral("%1 %2 session:%3 version:%4 bearer:%5 %6")
                     .arg(e.value("method").toString(),
                          e.value("id").isNull() ? QStringLiteral("-") : QString::number(e.value("id").toInt()),
                          e.value("session").toString().isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"),
                          e.value("version").toString().isEmpty() ? QStringLiteral("-") : e.value("version").toString(),
                          e.value("bearer").toBool() ? QStringLiteral("yes") : QStringLiteral("no"))
                     .arg(e.value("status").toInt());
    }
    return lines;
}

} // namespace

// Each test runs twice, once per answer mode, and gets a server of its own each time. The
// expectations don't mention the mode: the session has to behave the same in both.
class TestMcpSession : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The new server starts with an empty log and with
    // its switches unset, which the exact log comparisons and the switch in failuresAreSentences()
    // rely on.
    void init()
    {
        QFETCH_GLOBAL(QString, mode);
        server = std::make_unique<McpServer>();
        QVERIFY2(server->start(mode), qPrintable(server->error));
    }
    // Also runs after a failed test, so a server doesn't outlive the test it belongs to.
    void cleanup() { server.reset(); }
    // This is the global table: Qt repeats the tests for each of its rows, and init() reads the
    // mode from it.
    void initTestCase_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("JSON answers") << QStringLiteral("json");
        QTest::newRow("event-stream answers") << QStringLiteral("sse");
    }

    // Goes through a whole session and then holds the server's log against it, because the
    // numbering and the headers can only be seen from the other side.
    void handshakePagesAndCallsUnderTheIdAndHeaderRules()
    {
        McpSession session(server->url(QStringLiteral("/mcp")));
        session.bearer = kToken;
        const McpResult hello = session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0"));
        QCOMPARE(hello.code, int(McpResult::Success));
        QCOMPARE(hello.result.value("serverInfo").toObject().value("name").toString(), QStringLiteral("kavo-test-mcp"));
        // Both are set by the handshake and decide what later requests carry: the session id and
        // the agreed protocol version.
        QVERIFY(!session.sessionId.isEmpty());
        QVERIFY(session.versionAgreed);

        QJsonArray tools;
        QCOMPARE(session.listTools(tools).code, int(McpResult::Success));
        // Five tools from one call, though the log below shows two tools/list requests:
        // listTools() asks for the next page by itself and appends.
        QCOMPARE(toolNames(tools), (QStringList{"alpha", "beta", "gamma", "delta", "epsilon"}));

        const McpResult called = session.callTool(QStringLiteral("alpha"), {});
        QCOMPARE(called.code, int(McpResult::Success));
        const QString text = called.result.value("content").toArray().at(0).toObject().value("text").toString();
        // The tool echoes its name and arguments as JSON text. It is parsed before comparing so
        // that key order doesn't matter, and it shows that empty arguments arrive as an object.
        QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object(),
                 QJsonObject({{"name", "alpha"}, {"args", QJsonObject()}}));

        // A second handshake starts a new session but not a new numbering.
        const QString first = session.sessionId;
        QCOMPARE(session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0")).code, int(McpResult::Success));
        QVERIFY(session.sessionId != first);

        // The second initialize goes out without a session or version header, although the session
        // held both from the first handshake. The notifications show a dash because they use up no
        // number.
        QCOMPARE(describe(server->log()), (QStringList{
            "initialize 1 session:no version:- bearer:yes 200",
            "notifications/initialized - session:yes version:2025-06-18 bearer:yes 202",
            "tools/list 2 session:yes version:2025-06-18 bearer:yes 200",
            "tools/list 3 session:yes version:2025-06-18 bearer:yes 200",
            "tools/call 4 session:yes version:2025-06-18 bearer:yes 200",
            "initialize 5 session:no version:- bearer:yes 200",
            "notifications/initialized - session:yes version:2025-06-18 bearer:yes 202",
        }));
        // Five requests took the ids 1 to 5, and the second handshake didn't start over, so 6 is
        // next.
        QCOMPARE(session.nextId, 6);
    }

    // "sent" tells whether the server should have seen a bearer token at all; without a token the
    // header has to be absent, not empty.
    void refusedTokensMeanSignInAgain_data()
    {
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no token: no Authorization header, 401") << QString() << false;
        QTest::newRow("unknown token: 401") << QStringLiteral("stale-token") << true;
        QTest::newRow("token without the scope: 403") << QStringLiteral("no-scope") << true;
    }
    void refusedTokensMeanSignInAgain()
    {
        QFETCH(QString, bearer);
        QFETCH(bool, sent);
        McpSession session(server->url(QStringLiteral("/mcp")));
        session.bearer = bearer;
        const McpResult r = session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0"));
        // 401 and 403 end in the same code and sentence, since signing in again is the way out of
        // both.
        QCOMPARE(r.code, int(McpResult::NotSignedIn));
        QCOMPARE(r.message, QStringLiteral("Not signed in, or the sign-in expired."));
        QVERIFY(!session.versionAgreed);
        const QJsonArray log = server->log();
        QCOMPARE(log.size(), 1); // no initialized notification after a failure
        QCOMPARE(log.at(0).toObject().value("bearer").toBool(), sent);
        // The message must not give the token away. Any text contains the empty string, so the row
        // without a token looks for a character the sentence can't hold.
        QVERIFY(!r.message.contains(bearer.isEmpty() ? QStringLiteral("\x01") : bearer));
    }

    // The session reports the loss and leaves the new handshake to its caller; it doesn't
    // reconnect on its own.
    void lostSessionIsReportedOnceAndAHandshakeMendsIt()
    {
        McpSession session(server->url(QStringLiteral("/mcp")));
        session.bearer = kToken;
        QCOMPARE(session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0")).code, int(McpResult::Success));
        // The server drops its sessions while the client still holds its id, as after a server
        // restart.
        server->post(QStringLiteral("/test/forget"));

        const McpResult gone = session.callTool(QStringLiteral("alpha"), {});
        QCOMPARE(gone.code, int(McpResult::SessionGone));
        QCOMPARE(gone.message, QStringLiteral("The server ended the session."));
        // The dead id and the agreed version are cleared together, so the next initialize() starts
        // from nothing.
        QVERIFY(session.sessionId.isEmpty());
        QVERIFY(!session.versionAgreed);

        QCOMPARE(session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0")).code, int(McpResult::Success));
        QCOMPARE(session.callTool(QStringLiteral("alpha"), {}).code, int(McpResult::Success));
        const QStringList log = describe(server->log());
        // The blank in the filter matters: without it the "notifications/initialized" lines would
        // be counted too.
        QCOMPARE(log.filter(QStringLiteral("initialize ")).size(), 2);
        // The handshake took id 1, so the lost call is number 2. It was sent with the old session
        // id and got a 404, which the session reads as a lost session because it held one.
        QVERIFY2(log.contains(QStringLiteral("tools/call 2 session:yes version:2025-06-18 bearer:yes 404")),
                 qPrintable(log.join('\n')));
    }

    // Each failure has its own code and a sentence fit to be shown. The later blocks use sessions
    // of their own, so an id held from the first doesn't change how a status is read.
    void failuresAreSentences()
    {
        McpSession session(server->url(QStringLiteral("/mcp")));
        session.bearer = kToken;
        QCOMPARE(session.initialize(QStringLiteral("Kavo Studio"), QStringLiteral("1.0")).code, int(McpResult::Success));

        const McpResult toolError = session.callTool(QStringLiteral("fails"), {});
        QCOMPARE(toolError.code, int(McpResult::RpcError));
        // The SDK puts the code before the text it was given.
        QCOMPARE(toolError.message, QStringLiteral("MCP error -32001: The tool failed on purpose."));
        // The failed call hands over no partial result beside its message.
        QVERIFY(toolError.result.isEmpty());

        // A failing second page keeps the first page's tools.
        server->post(QStringLiteral("/test/fail-second-page"));
        QJsonArray tools;
        // The list is filled through the reference as pages arrive, so the caller has to look at
        // the code to learn that it is incomplete.
        const McpResult paged = session.listTools(tools);
        QCOMPARE(paged.code, int(McpResult::RpcError));
        QCOMPARE(paged.message, QStringLiteral("MCP error -32000: The second page is gone."));
        QCOMPARE(toolNames(tools), (QStringList{"alpha", "beta"}));

        // A 404 with no session held is a plain HTTP failure.
        McpSession nowhere(server->url(QStringLiteral("/no-such-endpoint")));
        // The same status meant SessionGone in the test above. Here no handshake was made and no
        // id is held, so nothing could have been lost.
        const McpResult missing = nowhere.call(QStringLiteral("tools/list"), {});
        QCOMPARE(missing.code, int(McpResult::HttpFailure));
        QCOMPARE(missing.message, QStringLiteral("The server answered with HTTP 404."));

        // A 202 answers nothing, but its session id is taken.
        McpSession accepted(server->url(QStringLiteral("/test/accepted")));
        const McpResult none = accepted.call(QStringLiteral("tools/list"), {});
        QCOMPARE(none.code, int(McpResult::NoAnswer));
        QCOMPARE(none.message, QStringLiteral("The server sent no answer."));
        // The id is read from the answer's headers, before it is known that no message follows.
        QCOMPARE(accepted.sessionId, QStringLiteral("from-202"));
    }

    // The answer event ends the call even when the server keeps its stream
    // open.
    void answerEventEndsAStreamKeptOpen()
    {
        McpSession open(server->url(QStringLiteral("/test/open-stream")));
        QJsonArray tools;
        const McpResult listed = open.listTools(tools);
        // Prints the session's own sentence on failure, which says more than two unequal codes
        // would.
        QVERIFY2(listed.code == McpResult::Success, qPrintable(listed.message));
        QCOMPARE(toolNames(tools), QStringList{QStringLiteral("kept-open")});
        QCOMPARE(open.sessionId, QStringLiteral("open-stream"));
        // The client let go of the stream; it didn't wait for the server to end it.
        kavo::HttpClient probe;
        QString closedBy;
        // The server may notice the closed connection a little later, so its state is asked for
        // again and again until it names who closed the stream, for at most 20 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                closedBy = probe.request("GET", server->url(QStringLiteral("/test/open-stream-state")), {}, {}, 10)
                               .json()
                               .value("closedBy")
                               .toString();
                return !closedBy.isEmpty();
            },
            20000));
        QCOMPARE(closedBy, QStringLiteral("client"));
    }

    // A stream or body beyond 64 MiB ends the call with a sentence instead of
    // filling the memory (both end in a well-formed answer).
    void oversizedAnswersAreCut()
    {
        // The limit has to hold on both ways of reading an answer, the event stream and the plain
        // body. Because both bodies end in a valid answer, reading them to the end would give
        // Success, and the test would notice.
        for (const QString path : {QStringLiteral("/test/huge-stream"), QStringLiteral("/test/huge")}) {
            McpSession huge(server->url(path));
            const McpResult r = huge.call(QStringLiteral("tools/list"), {});
            QCOMPARE(r.code, int(McpResult::HttpFailure));
            QCOMPARE(r.message, QStringLiteral("The server's answer was larger than 64 MiB."));
        }
    }

    // Nothing was started on this port, so the connection itself fails and there is no HTTP
    // status.
    void noServerIsTheClientsSentence()
    {
        const quint16 port = freePort();
        McpSession session(QUrl(QStringLiteral("http://127.0.0.1:%1/mcp").arg(port)));
        const McpResult r = session.call(QStringLiteral("initialize"), {});
        QCOMPARE(r.code, int(McpResult::HttpFailure));
        QVERIFY(!r.message.isEmpty());
        // Without an answer the status would be 0, and a sentence built from it would tell the
        // user nothing. The exact wording isn't compared, only that there is some.
        QVERIFY(!r.message.contains(QLatin1String("HTTP 0")));
    }

private:
    // Made by init() and dropped by cleanup(), so within a test it is there and belongs to that
    // test alone.
    std::unique_ptr<McpServer> server;
};

QTEST_GUILESS_MAIN(TestMcpSession)
#include "tst_mcp_session.moc"
