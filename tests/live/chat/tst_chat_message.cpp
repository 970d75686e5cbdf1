// The chat record and the client interface every chat client implements.

#include "live/chat/chat_message.h"
#include "live/chat/service_origin.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstdio>

using namespace kavo;

namespace {

const char* const kChildSwitch = "KAVO_CHILD_PRINT_ORIGINS";

// The child's whole job: say which addresses the clients would use.
int printOrigins()
{
    std::printf("%s\n%s\n%s\n", qPrintable(chat::twitchChatUrl().toString()), qPrintable(chat::youtubeApiOrigin().toString()),
                qPrintable(chat::tiktokRelayOrigin().toString()));
    return 0;
}

// A client with nothing behind it, to drive the interface's signals.
class ScriptedClient : public ChatClient {
    Q_OBJECT
public:
    using ChatClient::ChatClient;
    void start() override { emit status(Connected, QStringLiteral("ready")); }
    void stop() override {}
    void say(const ChatMessage& m) { emit message(m); }
};

}  // namespace

class TestChatMessage : public QObject {
    Q_OBJECT
private slots:
    void emptyMessage()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const ChatMessage m;
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(m.platform.isEmpty());
        QVERIFY(m.author.isEmpty());
        QVERIFY(m.text.isEmpty());
        QCOMPARE(m.kind, int(ChatMessage::Kind::Chat));
        QCOMPARE(m.amount, 0);
        QCOMPARE(m.time.timeSpec(), Qt::LocalTime);
        QVERIFY(m.time >= before && m.time <= after);
    }

    // A message handed to another thread's object arrives whole.
    void queuedSignalCarriesTheMessage()
    {
        ScriptedClient client;
        QThread thread;
        QObject receiver;
        receiver.moveToThread(&thread);
        ChatMessage got;
        bool arrived = false;
        connect(&client, &ChatClient::message, &receiver, [&](const ChatMessage& m) {
            got = m;
            arrived = true;
        }, Qt::QueuedConnection);
        thread.start();
        ChatMessage sent;
        sent.platform = QStringLiteral("tiktok");
        sent.author = QStringLiteral("Ann <b>");
        sent.text = QStringLiteral("sent Rose ×5 · 5 coins");
        sent.kind = ChatMessage::Kind::Gift;
        sent.amount = 5;
        client.say(sent);
        QTRY_VERIFY(arrived);
        thread.quit();
        thread.wait();
        QCOMPARE(got.platform, sent.platform);
        QCOMPARE(got.author, sent.author);
        QCOMPARE(got.text, sent.text);
        QCOMPARE(got.kind, sent.kind);
        QCOMPARE(got.amount, sent.amount);
        QCOMPARE(got.time, sent.time);
        QCOMPARE(QMetaType::fromName("kavo::ChatMessage"), QMetaType::fromType<ChatMessage>());
    }

    void statusThroughASpy()
    {
        ScriptedClient client;
        QSignalSpy spy(&client, &ChatClient::status);
        client.start();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<ChatClient::State>(), ChatClient::State::Connected);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("ready"));
    }

    // The replacement addresses of the services: secure anywhere, plain only
    // on this machine.
    void overrides_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("transport");
        QTest::addColumn<bool>("wholeUrl");
        QTest::addColumn<QString>("expected");  // empty: refused
        const int ws = int(chat::Transport::WebSocket);
        const int http = int(chat::Transport::Http);
        QTest::newRow("wss anywhere") << "wss://chat.example.net:8443/irc" << ws << true << "wss://chat.example.net:8443/irc";
        QTest::newRow("ws on 127.0.0.1") << "ws://127.0.0.1:4000" << ws << true << "ws://127.0.0.1:4000";
        QTest::newRow("ws on 127.8.9.10") << "ws://127.8.9.10:4000/x" << ws << true << "ws://127.8.9.10:4000/x";
        QTest::newRow("ws on localhost") << "WS://LocalHost:4000" << ws << true << "ws://localhost:4000";
        QTest::newRow("ws on ::1") << "ws://[::1]:4000" << ws << true << "ws://[::1]:4000";
        QTest::newRow("ws elsewhere") << "ws://10.0.0.5:4000" << ws << true << "";
        QTest::newRow("ws on 128.0.0.1") << "ws://128.0.0.1:4000" << ws << true << "";
        QTest::newRow("ws on localhost.evil") << "ws://localhost.evil.net" << ws << true << "";
        QTest::newRow("ws on ::2") << "ws://[::2]:4000" << ws << true << "";
        QTest::newRow("https for a socket") << "https://example.net" << ws << true << "";
        QTest::newRow("not a URL") << "::::" << ws << true << "";
        QTest::newRow("empty") << "" << ws << true << "";
        QTest::newRow("no host") << "wss:///path" << ws << true << "";
        QTest::newRow("user info") << "wss://me:pw@example.net" << ws << true << "";
        QTest::newRow("https origin") << "https://api.example.net" << http << false << "https://api.example.net";
        QTest::newRow("http loopback origin") << "http://127.0.0.1:9000/" << http << false << "http://127.0.0.1:9000";
        QTest::newRow("http elsewhere") << "http://api.example.net" << http << false << "";
        QTest::newRow("origin with a path") << "https://api.example.net/v3" << http << false << "";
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
        const auto url = chat::checkOverride(value, {chat::Transport(transport), wholeUrl}, &why);
        if (expected.isEmpty()) {
            QVERIFY(!url);
            QVERIFY(!why.isEmpty());
            QVERIFY2(why.endsWith(QLatin1Char('.')), qPrintable(why));
        } else {
            QVERIFY2(url, qPrintable(why));
            QCOMPARE(url->toString(), expected);
        }
    }

    // The variables as a started program reads them: a usable value replaces
    // the built-in address, any other is ignored with a line on standard error.
    void environment_data()
    {
        QTest::addColumn<QString>("twitch");
        QTest::addColumn<QString>("youtube");
        QTest::addColumn<QString>("tiktok");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QStringList>("ignored");
        const QStringList builtIn = {"wss://irc-ws.chat.twitch.tv:443", "https://www.googleapis.com", "wss://ws.eulerstream.com"};
        QTest::newRow("none set") << QString() << QString() << QString() << builtIn << QStringList();
        QTest::newRow("loopback peers") << "ws://127.0.0.1:4001/chat" << "http://localhost:4002" << "ws://[::1]:4003"
                                        << QStringList{"ws://127.0.0.1:4001/chat", "http://localhost:4002", "ws://[::1]:4003"}
                                        << QStringList();
        QTest::newRow("plain to another host") << "ws://chat.example.net" << "http://10.1.2.3:80" << "wss://relay.example.net"
                                               << QStringList{builtIn[0], builtIn[1], "wss://relay.example.net"}
                                               << QStringList{"KAVO_TWITCH_CHAT_URL", "KAVO_YOUTUBE_API_URL"};
        QTest::newRow("not addresses") << "irc-ws" << "https://x.example/youtube/v3" << "ftp://127.0.0.1" << builtIn
                                       << QStringList{"KAVO_TWITCH_CHAT_URL", "KAVO_YOUTUBE_API_URL", "KAVO_TIKTOK_RELAY_URL"};
    }
    void environment()
    {
        QFETCH(QString, twitch);
        QFETCH(QString, youtube);
        QFETCH(QString, tiktok);
        QFETCH(QStringList, used);
        QFETCH(QStringList, ignored);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildSwitch), QStringLiteral("1"));
        const QList<QPair<QString, QString>> vars = {
            {QStringLiteral("KAVO_TWITCH_CHAT_URL"), twitch},
            {QStringLiteral("KAVO_YOUTUBE_API_URL"), youtube},
            {QStringLiteral("KAVO_TIKTOK_RELAY_URL"), tiktok}};
        for (const auto& [name, value] : vars) {
            env.remove(name);
            if (!value.isNull())
                env.insert(name, value);
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), used);
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        for (const auto& [name, value] : vars) {
            const bool warned = errors.contains(name + QStringLiteral(" is ignored"));
            QCOMPARE(warned, ignored.contains(name));
            // The rejected value itself is never echoed.
            if (warned)
                QVERIFY(!errors.contains(value));
        }
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildSwitch))
        return printOrigins();
    TestChatMessage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_chat_message.moc"
