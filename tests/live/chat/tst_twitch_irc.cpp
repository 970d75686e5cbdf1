// The Twitch chat client against a real IRC server (InspIRCd with its
// WebSocket module): login and join, another IRC user's chat, the server's
// keep-alive pings, and the server going away and coming back.

#include "chat_peers.h"

#include "live/chat/twitch_chat.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

// The slots share one server and one shim and run in declaration order. TwitchChat talks to
// shimPort, the shim is handed wsPort, and the plain IRC user connects to plainPort. A slot that
// takes the server down has to bring it back for whatever follows.
class TestTwitchIrc : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir = makeTempDir();
    ServerProcess ircd;
    ServerProcess shim;
    quint16 plainPort = 0;
    quint16 wsPort = 0;
    quint16 shimPort = 0;

    // Also used to restart the server in the middle of a test. The ports and the configuration
    // file are set once in initTestCase, so a restarted server returns at the address the shim
    // already knows.
    bool startIrcd(QString* error)
    {
        const QString program = findProgram(QStringLiteral("inspircd"));
        if (program.isEmpty()) {
            *error = QStringLiteral("inspircd isn't installed.");
            return false;
        }
        // With --nofork the server stays the direct child, so killing the process object ends the
        // server itself. InspIRCd refuses to run as root, as in many containers, unless
        // --runasroot is given.
        return ircd.start(program,
                          {QStringLiteral("--config"), dir.filePath(QStringLiteral("inspircd.conf")), QStringLiteral("--nofork"),
                           QStringLiteral("--nopid"), QStringLiteral("--runasroot")},
                          {plainPort, wsPort}, error, 20000, dir.path());
    }

    // Another IRC user in the channel, who answers the server's pings.
    struct Viewer {
        QTcpSocket socket;
        QStringList lines;
        Viewer()
        {
            QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
                // One readyRead can bring several lines or only part of one. The loop takes the
                // complete ones and leaves the rest buffered for the next signal.
                while (socket.canReadLine()) {
                    const QString line = QString::fromUtf8(socket.readLine()).trimmed();
                    // The token goes back as it came: "PING :irc.kavo.test" is answered with "PONG
                    // :irc.kavo.test". Without this the viewer would be dropped during the long
                    // wait in joinChatAndPings.
                    if (line.startsWith(QLatin1String("PING ")))
                        socket.write("PONG " + line.mid(5).toUtf8() + "\r\n");
                    lines << line;
                }
            });
        }
        // Searches from the first line received, so an answer that came before the call counts
        // too. The part has to be something no earlier line holds.
        bool waitForLine(const QString& part, int timeoutMs = 10000)
        {
            QDeadlineTimer deadline(timeoutMs);
            while (!deadline.hasExpired()) {
                for (const QString& line : lines) {
                    if (line.contains(part))
                        return true;
                }
                // qWait runs the event loop, and that is what delivers readyRead; a plain sleep
                // here would leave the list unchanged until the deadline.
                QTest::qWait(20);
            }
            return false;
        }
    };

private slots:
    // The order matters: ports first, then the files that name them, then the server, then the
    // shim that needs wsPort, and the environment variable before any slot creates a client.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        plainPort = freePort();
        wsPort = freePort();
        shimPort = freePort();
        QFile conf(dir.filePath(QStringLiteral("inspircd.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // pingfreq 2: the server asks for a PONG every few seconds and drops a
        // client that doesn't answer.
        conf.write(QStringLiteral(R"(<config format="xml">
<server name="irc.kavo.test" description="Kavo test" network="KavoTest">
<admin name="test" nick="test" email="test@kavo.test">
<bind address="127.0.0.1" port="%1" type="clients">
<bind address="127.0.0.1" port="%2" type="clients" hook="websocket">
<module name="websocket">
<module name="sha1">
<websocket sendastext="yes">
<wsorigin allow="*">
<connect allow="*" timeout="30" pingfreq="2" sendq="262144" recvq="8192" localmax="1000" globalmax="1000" useident="no" threshold="1000" commandrate="100000">
<files motd="%3/motd.txt">
<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="%3/ircd.log">
)").arg(plainPort).arg(wsPort).arg(dir.path()).toUtf8());
        // Closing flushes the text to disk before the server reads it.
        conf.close();
        QFile motd(dir.filePath(QStringLiteral("motd.txt")));
        QVERIFY(motd.open(QIODevice::WriteOnly));
        motd.write("Kavo test server\n");
        motd.close();
        QString error;
        QVERIFY2(startIrcd(&error), qPrintable(error));
        QVERIFY2(startChatPeer(shim, QStringLiteral("irc_ws_shim.cjs"), shimPort, {QString::number(wsPort)}, &error),
                 qPrintable(error));
        qputenv("KAVO_TWITCH_CHAT_URL", QStringLiteral("ws://127.0.0.1:%1").arg(shimPort).toUtf8());
    }

    void cleanupTestCase()
    {
        shim.stop();
        ircd.stop();
    }

    void joinChatAndPings()
    {
        // Typed with a hash and capitals on purpose; the statuses below show the channel as
        // #kavo_room.
        TwitchChat chat(QStringLiteral("#Kavo_Room"));
        ClientLog log(chat);
        chat.start();
        // Status 0 is the connecting one, so joining must be the very next. The client has to be
        // in the channel before the viewer speaks, as IRC doesn't replay earlier chat.
        QVERIFY2(log.waitForStatus(QStringLiteral("Connected to #kavo_room")) == 1, qPrintable(ircd.output()));

        Viewer viewer;
        viewer.socket.connectToHost(QStringLiteral("127.0.0.1"), plainPort);
        QVERIFY(viewer.socket.waitForConnected(5000));
        viewer.socket.write("NICK viewer1\r\nUSER viewer1 0 * :A viewer\r\n");
        // 001 is the welcome that ends registration; a JOIN sent before it would be refused.
        QVERIFY(viewer.waitForLine(QStringLiteral(" 001 ")));
        viewer.socket.write("JOIN #kavo_room\r\n");
        // 366 ends the channel's name list, so from here the viewer is a member and may speak.
        QVERIFY(viewer.waitForLine(QStringLiteral(" 366 ")));
        // The second and fourth texts hold words that mean something as server commands. The
        // literal is split after \x01 because A and C are hex digits and would be read as part of
        // the escape.
        viewer.socket.write("PRIVMSG #kavo_room :hello from irc\r\n"
                     "PRIVMSG #kavo_room : RECONNECT\r\n"
                     "PRIVMSG #kavo_room :\x01" "ACTION waves\x01\r\n"
                     "PRIVMSG #kavo_room :the 366 and ROOMSTATE #kavo_room words\r\n");
        QVERIFY(log.waitForMessages(4));
        const QStringList texts = {QStringLiteral("hello from irc"), QStringLiteral(" RECONNECT"), QStringLiteral("waves"),
                                   QStringLiteral("the 366 and ROOMSTATE #kavo_room words")};
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(log.messages[i].author, QStringLiteral("viewer1"));
            QCOMPARE(log.messages[i].text, texts[i]);
            QCOMPARE(log.messages[i].kind, int(ChatMessage::Chat));
        }

        // Several of the server's ping rounds: each answered, so the client stays.
        QTest::qWait(7000);
        // Comparing the whole list shows that no loss or reconnect was reported during the wait.
        QCOMPARE(log.statusTexts(), (QStringList{QStringLiteral("Connecting to #kavo_room…"),
                                                 QStringLiteral("Connected to #kavo_room")}));
        viewer.socket.write("PRIVMSG #kavo_room :still here\r\n");
        QVERIFY(log.waitForMessages(5));
        chat.stop();
    }

    // The server dies: 2 s, then 4 s while it is away; once back, the join
    // resets the schedule to 2 s.
    void serverGoesAwayAndComesBack()
    {
        TwitchChat chat(QStringLiteral("kavo_room"));
        ClientLog log(chat);
        // The client's own pause timer: its interval shows the chosen delay, and fireNow spares
        // the test the real wait.
        QTimer* pause = clientTimer(chat, "reconnectTimer");
        chat.start();
        QVERIFY(log.waitForStatus(QStringLiteral("Connected to #kavo_room")) == 1);

        // Waiting for the exit makes sure the old process has let go of its ports before startIrcd
        // uses them again. The shim keeps running throughout.
        ircd.process().kill();
        ircd.process().waitForFinished(5000);
        // The statuses by index: 0 connecting, 1 connected, 2 lost, 3 connecting, 4 lost again, 5
        // connecting, 6 connected, 7 lost.
        int at = log.waitForStatus(QStringLiteral("#kavo_room"), 2);
        QVERIFY(at == 2);
        QCOMPARE(pause->interval(), 2000);
        fireNow(pause);
        at = log.waitForStatus(QStringLiteral("#kavo_room"), 3);
        QVERIFY(at == 4);
        QCOMPARE(log.statuses[3].text, QStringLiteral("Connecting to #kavo_room…"));
        QCOMPARE(pause->interval(), 4000);

        QString error;
        // The server has to be up before the timer fires, or this attempt would fail too and
        // lengthen the pause again.
        QVERIFY2(startIrcd(&error), qPrintable(error));
        fireNow(pause);
        QVERIFY(log.waitForStatus(QStringLiteral("Connected to #kavo_room"), 5) == 6);

        ircd.process().kill();
        ircd.process().waitForFinished(5000);
        QVERIFY(log.waitForStatus(QStringLiteral("#kavo_room"), 7) == 7);
        // Without the reset at the join, this third loss would wait 8000 ms.
        QCOMPARE(pause->interval(), 2000);
        chat.stop();
        // The client is stopped first, so it doesn't reconnect to the server left running here.
        QVERIFY2(startIrcd(&error), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestTwitchIrc)
#include "tst_twitch_irc.moc"
