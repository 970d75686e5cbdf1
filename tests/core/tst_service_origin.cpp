// The replacement addresses of the online services: the rule every
// replacement passes, and the variables as a started program reads them.

#include "core/service_origin.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>

using namespace kavo;

namespace {

// When this is set, main() prints the addresses and ends without running a test.
const char* const kChildSwitch = "KAVO_CHILD_PRINT_ORIGINS";
// The order matters: printOrigins() prints in it, and the lists in environment_data() are matched
// to it by index. A new service needs an entry at the same position in all of them.
const QStringList kVariables = {"KAVO_TWITCH_CHAT_URL", "KAVO_YOUTUBE_API_URL", "KAVO_TIKTOK_RELAY_URL",
                                "KAVO_ANTHROPIC_URL", "KAVO_OPENAI_URL"};

// The child's whole job: say which addresses the program would use.
int printOrigins()
{
    // One address per line and nothing else on standard output, as the parent compares the whole
    // list. Warnings are expected on standard error.
    for (const QUrl& url : {twitchChatUrl(), youtubeApiOrigin(), tiktokRelayOrigin(), anthropicApiOrigin(), openaiApiOrigin()})
        std::printf("%s\n", qPrintable(url.toString()));
    return 0;
}

}  // namespace

// Tests the rule at two levels. overrides() calls checkOverride() directly with one value at a
// time, while environment() starts this binary again, so that the variables are read by a fresh
// process.
class TestServiceOrigin : public QObject {
    Q_OBJECT
private slots:
    // The replacement addresses of the services: secure anywhere, plain only
    // on this machine.
    void overrides_data()
    {
        QTest::addColumn<QString>("value");
        // Carried as an int and turned back into a Transport in overrides().
        QTest::addColumn<int>("transport");
        // True accepts a path and keeps it. False asks for a bare origin, where a path or a query
        // leads to refusal.
        QTest::addColumn<bool>("wholeUrl");
        QTest::addColumn<QString>("expected");  // empty: refused
        const int ws = int(Transport::WebSocket);
        const int http = int(Transport::Http);
        QTest::newRow("wss anywhere") << "wss://chat.example.net:8443/irc" << ws << true << "wss://chat.example.net:8443/irc";
        QTest::newRow("ws on 127.0.0.1") << "ws://127.0.0.1:4000" << ws << true << "ws://127.0.0.1:4000";
        QTest::newRow("ws on 127.8.9.10") << "ws://127.8.9.10:4000/x" << ws << true << "ws://127.8.9.10:4000/x";
        // Scheme and host come back in lower case, so the comparison must not depend on how they
        // were typed.
        QTest::newRow("ws on localhost") << "WS://LocalHost:4000" << ws << true << "ws://localhost:4000";
        QTest::newRow("ws on ::1") << "ws://[::1]:4000" << ws << true << "ws://[::1]:4000";
        QTest::newRow("ws elsewhere") << "ws://10.0.0.5:4000" << ws << true << "";
        QTest::newRow("ws on 128.0.0.1") << "ws://128.0.0.1:4000" << ws << true << "";
        // The host merely begins with "localhost"; a check by prefix would let it through.
        QTest::newRow("ws on localhost.evil") << "ws://localhost.evil.net" << ws << true << "";
        QTest::newRow("ws on ::2") << "ws://[::2]:4000" << ws << true << "";
        QTest::newRow("https for a socket") << "https://example.net" << ws << true << "";
        QTest::newRow("not a URL") << "::::" << ws << true << "";
        QTest::newRow("empty") << "" << ws << true << "";
        QTest::newRow("no host") << "wss:///path" << ws << true << "";
        // A name and password in the address are refused even over a secure transport.
        QTest::newRow("user info") << "wss://me:pw@example.net" << ws << true << "";
        QTest::newRow("https origin") << "https://api.example.net" << http << false << "https://api.example.net";
        // A single slash counts as no path and is dropped, so request paths can be appended to the
        // result.
        QTest::newRow("http loopback origin") << "http://127.0.0.1:9000/" << http << false << "http://127.0.0.1:9000";
        QTest::newRow("http elsewhere") << "http://api.example.net" << http << false << "";
        QTest::newRow("origin with a path") << "https://api.example.net/v3" << http << false << "";
        // Pairs the socket transport with the origin rule, which shows that the two settings work
        // independently.
        QTest::newRow("origin with a query") << "wss://relay.example.net?x=1" << ws << false << "";
        QTest::newRow("wss for http") << "wss://api.example.net" << http << false << "";
    }

    void overrides()
    {
        QFETCH(QString, value);
        QFETCH(int, transport);
        QFETCH(bool, wholeUrl);
        QFETCH(QString, expected);
        QString why;
        const auto url = checkOverride(value, {Transport(transport), wholeUrl}, &why);
        if (expected.isEmpty()) {
            QVERIFY(!url);
            // A refusal must come with a reason, and the reason must be a sentence ending in a
            // full stop.
            QVERIFY(!why.isEmpty());
            QVERIFY2(why.endsWith(QLatin1Char('.')), qPrintable(why));
        } else {
            // If an address is refused by mistake, the failure message shows the reason given.
            QVERIFY2(url, qPrintable(why));
            QCOMPARE(url->toString(), expected);
        }
    }

    // The variables as a started program reads them: a usable value replaces
    // the built-in address, any other is ignored with a line on standard error.
    void environment_data()
    {
        QTest::addColumn<QStringList>("values"); // a null text leaves the variable unset
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QStringList>("ignored");
        const QStringList builtIn = {"wss://irc-ws.chat.twitch.tv:443", "https://www.googleapis.com", "wss://ws.eulerstream.com",
                                     "https://api.anthropic.com", "https://api.openai.com"};
        // A null string, which environment() tells apart from an empty one with isNull().
        const QString unset;
        QTest::newRow("none set") << QStringList{unset, unset, unset, unset, unset} << builtIn << QStringList();
        // Plain transports are accepted here because each host is loopback. The chat address keeps
        // its path "/chat", being a whole URL, while the fourth value loses its final slash as an
        // origin.
        QTest::newRow("loopback peers")
            << QStringList{"ws://127.0.0.1:4001/chat", "http://localhost:4002", "ws://[::1]:4003", "http://127.0.0.1:4004/",
                           "http://127.0.0.1:4005"}
            << QStringList{"ws://127.0.0.1:4001/chat", "http://localhost:4002", "ws://[::1]:4003", "http://127.0.0.1:4004",
                           "http://127.0.0.1:4005"}
            << QStringList();
        // Each variable is judged on its own: the third and fifth are secure and take effect,
        // while the other three are plain, fall back to the built-in address and are reported.
        QTest::newRow("plain to another host")
            << QStringList{"ws://chat.example.net", "http://10.1.2.3:80", "wss://relay.example.net", "http://api.example.net",
                           "https://gateway.example.net:8443"}
            << QStringList{builtIn[0], builtIn[1], "wss://relay.example.net", builtIn[3], "https://gateway.example.net:8443"}
            << QStringList{"KAVO_TWITCH_CHAT_URL", "KAVO_YOUTUBE_API_URL", "KAVO_ANTHROPIC_URL"};
        // The reasons for refusal differ: no scheme, a path on an origin, a foreign scheme, user
        // info, and again a path. All five variables must be reported.
        QTest::newRow("not addresses")
            << QStringList{"irc-ws", "https://x.example/youtube/v3", "ftp://127.0.0.1", "https://me:pw@api.example.net",
                           "https://api.example.net/v1"}
            << builtIn << kVariables;
    }
    void environment()
    {
        QFETCH(QStringList, values);
        QFETCH(QStringList, used);
        QFETCH(QStringList, ignored);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
        for (int i = 0; i < kVariables.size(); ++i) {
            // Removed first, so that a value set in the tester's own environment cannot reach the
            // child when the row leaves the variable unset.
            env.remove(kVariables.at(i));
            if (!values.at(i).isNull())
                env.insert(kVariables.at(i), values.at(i));
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        // Compares the full list, so a missing, extra or misplaced address fails as well as a
        // wrong one.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), used);
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        for (int i = 0; i < kVariables.size(); ++i) {
            const bool warned = errors.contains(kVariables.at(i) + QStringLiteral(" is ignored"));
            // Works in both directions: a refused value without a warning fails, and so does a
            // warning about a usable or unset variable.
            QCOMPARE(warned, ignored.contains(kVariables.at(i)));
            // The rejected value itself is never echoed.
            if (warned)
                QVERIFY(!errors.contains(values.at(i)));
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildSwitch))
        return printOrigins();
    TestServiceOrigin test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_service_origin.moc"
