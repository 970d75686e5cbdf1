// The chat record and the client interface every chat client implements.

#include "live/chat/chat_message.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>


using namespace kavo;

namespace {

// A client with nothing behind it, to drive the interface's signals.
class ScriptedClient : public ChatClient {
    Q_OBJECT
public:
    using ChatClient::ChatClient;
    // Reports from inside start, so a directly connected spy has the status as soon as the call
    // returns.
    void start() override { emit status(Connected, QStringLiteral("ready")); }
    void stop() override {}
    // Emits in the caller's thread; the kind of connection decides where the receiver runs.
    void say(const ChatMessage& m) { emit message(m); }
};

}  // namespace

class TestChatMessage : public QObject {
    Q_OBJECT
private slots:
    void emptyMessage()
    {
        // The default time is taken at construction, so it has to lie between these two readings,
        // the ends included.
        const QDateTime before = QDateTime::currentDateTime();
        const ChatMessage m;
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(m.platform.isEmpty());
        QVERIFY(m.author.isEmpty());
        QVERIFY(m.text.isEmpty());
        // The kind is held as an int, hence the cast of the enum value.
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
        // A queued connection copies the message into an event for the receiver's thread, which
        // works only if the meta-type system knows ChatMessage. The receiver is the context
        // object, so the lambda runs in the thread it was moved to.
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
        // The thread has to be finished before its QThread is destroyed at the end of the test.
        // Waiting for it also makes sure the lambda is done with got before the fields are
        // compared.
        thread.quit();
        thread.wait();
        QCOMPARE(got.platform, sent.platform);
        QCOMPARE(got.author, sent.author);
        QCOMPARE(got.text, sent.text);
        QCOMPARE(got.kind, sent.kind);
        QCOMPARE(got.amount, sent.amount);
        QCOMPARE(got.time, sent.time);
        // Lookup by name finds a type only once it is registered, and the name has to include the
        // namespace.
        QCOMPARE(QMetaType::fromName("kavo::ChatMessage"), QMetaType::fromType<ChatMessage>());
    }

    void statusThroughASpy()
    {
        ScriptedClient client;
        QSignalSpy spy(&client, &ChatClient::status);
        client.start();
        QCOMPARE(spy.count(), 1);
        // The state comes out of the spy as a QVariant, so this also shows that the enum survives
        // as a typed value.
        QCOMPARE(spy.at(0).at(0).value<ChatClient::State>(), ChatClient::State::Connected);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("ready"));
    }
};

// The waits in these tests need an application object with an event loop, but no GUI.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestChatMessage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_chat_message.moc"
