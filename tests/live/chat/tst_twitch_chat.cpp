// The Twitch chat client against a WebSocket peer that plays Twitch's own
// lines (tags, ROOMSTATE, RECONNECT, ACTION, batched lines) by channel.

#include "chat_peers.h"

#include "live/chat/twitch_chat.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

using namespace kavo;
using namespace kavo::test;

// Runs the client against one local peer process shared by the tests. Each test uses its own
// channel name, which picks the peer's script and keeps its recorded connections apart from the
// others'.
class TestTwitchChat : public QObject {
    Q_OBJECT
private:
    ServerProcess peer;
    quint16 port = 0;

    // Asks the peer what it has received: one inner array per connection, holding that
    // connection's lines in order. An unknown channel gives an empty array, so the result can be
    // polled before the client has connected.
    QJsonArray connectionsOf(const QString& channel)
    {
        return fetchJson(port, QStringLiteral("/record")).object().value(channel).toArray();
    }
    // Has the peer send a raw line on the channel. The query is fully encoded because a bare # in
    // the line would start a URL fragment and cut the rest off.
    void push(const QString& channel, const QString& line)
    {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("channel"), channel);
        q.addQueryItem(QStringLiteral("line"), line);
        fetchJson(port, QStringLiteral("/push?") + q.toString(QUrl::FullyEncoded));
    }

private slots:
    void initTestCase()
    {
        port = freePort();
        QString error;
        QVERIFY2(startChatPeer(peer, QStringLiteral("twitch_fake.cjs"), port, {}, &error), qPrintable(error));
        // Set before the first client is created, so that the clients connect to the local peer
        // and not to Twitch.
        qputenv("KAVO_TWITCH_CHAT_URL", QStringLiteral("ws://127.0.0.1:%1").arg(port).toUtf8());
    }

    void emptyChannelNeedsTheUser()
    {
        // Spaces, @ and # are stripped from the name, which leaves nothing to join.
        TwitchChat chat(QStringLiteral(" @# "));
        ClientLog log(chat);
        chat.start();
        QCOMPARE(log.statusTexts(), QStringList{QStringLiteral("Add your Twitch username to show chat")});
        QCOMPARE(log.statuses[0].state, ChatClient::Error);
        // Gives a wrongly started connection time to announce itself; the count must still be one
        // afterwards.
        QTest::qWait(300);
        QCOMPARE(log.statuses.size(), 1);
    }

    // Every chat line becomes one message; a viewer's " RECONNECT", " 366 "
    // or " ROOMSTATE #" is chat, and only the server's lines steer.
    void twitchLines()
    {
        // The name is trimmed, loses its @ and is lower-cased, so the statuses and the JOIN line
        // say "#tagged".
        TwitchChat chat(QStringLiteral("  @Tagged "));
        ClientLog log(chat);
        chat.start();
        QVERIFY(log.waitForMessages(7));
        QTest::qWait(500);  // a reconnect, had one been triggered, would show by now

        // One row per message in order of arrival. The cheer is the one row of kind Gift, with its
        // 100 bits as the amount; markup in a message stays plain text.
        struct Expected { const char* author; const char* text; int kind; int amount; };
        const QList<Expected> expected = {
            {"Ann_B", "hello there", ChatMessage::Chat, 0},
            {"bob", " RECONNECT", ChatMessage::Chat, 0},
            {"Cheerer", "Cheer100 great stream", ChatMessage::Gift, 100},
            {"dan", "waves", ChatMessage::Chat, 0},
            {"eve", "a 366 b", ChatMessage::Chat, 0},
            {"fay", "look ROOMSTATE #tagged here", ChatMessage::Chat, 0},
            {"hal", "<b>bold</b> & done", ChatMessage::Chat, 0},
        };
        // Checked before the loop, which indexes the messages by the expected rows.
        QCOMPARE(log.messages.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(log.messages[i].platform, QStringLiteral("twitch"));
            QCOMPARE(log.messages[i].author, QString::fromUtf8(expected[i].author));
            QCOMPARE(log.messages[i].text, QString::fromUtf8(expected[i].text));
            QCOMPARE(log.messages[i].kind, expected[i].kind);
            QCOMPARE(log.messages[i].amount, expected[i].amount);
        }
        // Exactly two statuses: had a viewer's text been taken for a server line, a drop or a
        // second "Connected" would follow.
        QCOMPARE(log.statusTexts(), (QStringList{QStringLiteral("Connecting to #tagged…"),
                                                 QStringLiteral("Connected to #tagged")}));
        QCOMPARE(log.statuses[1].state, ChatClient::Connected);

        const QJsonArray connections = connectionsOf(QStringLiteral("tagged"));
        QCOMPARE(connections.size(), 1);
        const QJsonArray lines = connections[0].toArray();
        // Guards the fixed indexes below, since a short list would otherwise yield empty strings
        // and a less clear failure.
        QVERIFY(lines.size() >= 5);
        QCOMPARE(lines[0].toString(), QStringLiteral("CAP REQ :twitch.tv/tags twitch.tv/commands"));
        QCOMPARE(lines[1].toString(), QStringLiteral("PASS QUARTZVILE"));
        const QString nick = lines[2].toString();
        QVERIFY2(nick.startsWith(QLatin1String("NICK justinfan")), qPrintable(nick));
        bool ok = false;
        // "NICK justinfan" is 14 characters long, so what follows must be the number alone; any
        // other character makes toInt fail.
        const int number = nick.mid(14).toInt(&ok);
        QVERIFY(ok && number >= 10000 && number <= 99998);
        QCOMPARE(lines[3].toString(), QStringLiteral("JOIN #tagged"));
        // The answer to the server's PING, which has to repeat the server's own text.
        QCOMPARE(lines[4].toString(), QStringLiteral("PONG :tmi.twitch.tv"));
        QCOMPARE(lines.size(), 5);
    }

    // The server's RECONNECT: the client goes and comes back after 2 s.
    void serverReconnect()
    {
        TwitchChat chat(QStringLiteral("reconnect"));
        ClientLog log(chat);
        chat.start();
        // The status with the bare channel name announces the drop. Index 0 holds "Connecting
        // to…", so a real match lies above 0.
        QVERIFY(log.waitForStatus(QStringLiteral("#reconnect")) > 0);
        QTimer* pause = clientTimer(chat, "reconnectTimer");
        QVERIFY(pause && pause->isActive());
        // The length of the pause is read from the timer, which is then fired by hand, so the test
        // doesn't sit the pause out.
        QCOMPARE(pause->interval(), 2000);
        fireNow(pause);
        // The search starts at index 3 because the first "Connected" is at 1 and the drop at 2;
        // from 0 it would find the old one.
        const int again = log.waitForStatus(QStringLiteral("Connected to #reconnect"), 3);
        QVERIFY(again > 0);
        // Leaves time for a stray third connection to show up in the list of statuses.
        QTest::qWait(600);
        QCOMPARE(log.statusTexts(), (QStringList{QStringLiteral("Connecting to #reconnect…"),
                                                 QStringLiteral("Connected to #reconnect"),
                                                 QStringLiteral("#reconnect"),
                                                 QStringLiteral("Connecting to #reconnect…"),
                                                 QStringLiteral("Connected to #reconnect")}));
        QCOMPARE(connectionsOf(QStringLiteral("reconnect")).size(), 2);
        // Both connections carried bob's " RECONNECT" as chat.
        QCOMPARE(log.messages.size(), 2);
        QCOMPARE(log.messages[1].text, QStringLiteral(" RECONNECT"));
        chat.stop();
    }

    void channelThatIsNotThere()
    {
        TwitchChat chat(QStringLiteral("#NoJoin"));
        ClientLog log(chat);
        chat.start();
        // The peer has to have seen the connection before the join timer is looked at, since the
        // client connects asynchronously.
        QTRY_COMPARE(connectionsOf(QStringLiteral("nojoin")).size(), 1);
        QTimer* join = clientTimer(chat, "joinTimer");
        QVERIFY(join && join->isActive());
        // The client allows 10 s for the server to confirm the join; firing the timer stands for
        // that time running out.
        QCOMPARE(join->interval(), 10000);
        fireNow(join);
        const int error = log.waitForStatus(QStringLiteral("Twitch didn't find #nojoin — check the username"));
        QVERIFY(error > 0);
        QCOMPARE(log.statuses[error].state, ChatClient::Error);
        // The connection stays open; a late confirmation still counts.
        push(QStringLiteral("nojoin"), QStringLiteral(":tmi.twitch.tv ROOMSTATE #nojoin"));
        // Searching from the error's index proves that "Connected" came after it, so the error
        // didn't end the session.
        QVERIFY(log.waitForStatus(QStringLiteral("Connected to #nojoin"), error) > error);
        chat.stop();
    }

    // Drops without a join: 2, 4, 8, 16, 30, 30 s, each announced.
    void dropsBackOff()
    {
        TwitchChat chat(QStringLiteral("drops"));
        ClientLog log(chat);
        chat.start();
        QTimer* pause = clientTimer(chat, "reconnectTimer");
        QVERIFY(pause);
        int from = 0;
        // The pause doubles with each drop and would be 32 s at the fifth, where it is held at 30.
        // With no join in between, nothing resets the count.
        for (const int seconds : {2, 4, 8, 16, 30, 30}) {
            from = log.waitForStatus(QStringLiteral("#drops"), from);
            QVERIFY(from >= 0);
            QVERIFY(pause->isActive());
            QCOMPARE(pause->interval(), seconds * 1000);
            QCOMPARE(log.statuses[from].state, ChatClient::Connecting);
            fireNow(pause);
            // The index moves on with each status found: the first drop is at 1, the next
            // "Connecting" at 2, the second drop at 3. That way an earlier round's status can't
            // satisfy a later one.
            from = log.waitForStatus(QStringLiteral("Connecting to #drops…"), from + 1);
            QVERIFY(from > 0);
        }
        // The sixth retry fails as well, which leaves a pause running for the stop below.
        from = log.waitForStatus(QStringLiteral("#drops"), from);
        QVERIFY(from > 0);
        // Stopping while waiting cancels the pause: no further connection.
        const int connections = connectionsOf(QStringLiteral("drops")).size();
        chat.stop();
        // A timer still active here would open a new connection after the stop. Stopping also adds
        // no status, so the last one remains the drop.
        QVERIFY(!pause->isActive());
        QTest::qWait(300);
        QCOMPARE(connectionsOf(QStringLiteral("drops")).size(), connections);
        QCOMPARE(log.statuses.last().text, QStringLiteral("#drops"));
    }

    // A connection that goes quiet gets a ping; one that stays quiet past the
    // pong's time counts as dropped and comes back after the usual pause.
    // Traffic keeps pings away.
    void silentConnection_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("pinged");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("silenceMs");
        // The ping column isn't checked for this row, because the dropped branch returns before
        // the pings are counted.
        QTest::newRow("half open") << QStringLiteral("deaf") << false << true << 800;
        QTest::newRow("quiet but there") << QStringLiteral("quiet") << true << false << 800;
        // A line every 100 ms, far inside the quiet time even on a busy machine.
        QTest::newRow("busy") << QStringLiteral("chatty") << false << false << 2000;
    }
    void silentConnection()
    {
        QFETCH(QString, channel);
        QFETCH(bool, pinged);
        QFETCH(bool, dropped);
        QFETCH(int, silenceMs);
        TwitchChat chat(channel);
        // Set before the start: first the quiet time before a ping, then the time allowed for the
        // pong. Short values let the test see both within seconds.
        chat.setSilenceIntervals(std::chrono::milliseconds(silenceMs), std::chrono::milliseconds(800));
        ClientLog log(chat);
        chat.start();
        const int joined = log.waitForStatus(QStringLiteral("Connected to #") + channel);
        QVERIFY(joined > 0);
        if (dropped) {
            // Searched from the join onward with a wait of 10 s, ample for 800 ms of silence plus
            // 800 ms without a pong.
            const int drop = log.waitForStatus(QStringLiteral("#") + channel, joined, 10000);
            QVERIFY2(drop > joined, qPrintable(log.statusTexts().join(" | ")));
            QCOMPARE(log.statuses[drop].state, ChatClient::Connecting);
            QTimer* pause = clientTimer(chat, "reconnectTimer");
            QVERIFY(pause && pause->isActive());
            // The pause is the first step, 2 s, as after a drop by the server.
            QCOMPARE(pause->interval(), 2000);
            fireNow(pause);
            QVERIFY(log.waitForStatus(QStringLiteral("Connected to #") + channel, drop) > drop);
            QCOMPARE(connectionsOf(channel).size(), 2);
            chat.stop();
            return;
        }
        // Long enough for several quiet times of 800 ms, and for the busy row twice its 2000 ms,
        // so a client that ignored traffic would have pinged.
        QTest::qWait(4000);
        // The join is the last status, and an index of n means n + 1 entries; one more would be a
        // drop or a reconnect.
        QCOMPARE(log.statuses.size(), joined + 1); // still connected, nothing else said
        const QJsonArray connections = connectionsOf(channel);
        QCOMPARE(connections.size(), 1);
        int pings = 0;
        // The peer notes a ping frame as "(ping)" among the connection's lines, and each match
        // adds 1.
        for (const QJsonValue& line : connections[0].toArray())
            pings += line.toString() == QLatin1String("(ping)");
        // Silence has to bring repeated pings, not one. Asking for two leaves room for a slow
        // machine, where 4 s would otherwise fit more.
        if (pinged)
            QVERIFY2(pings >= 2, qPrintable(QString::number(pings)));
        else
            QCOMPARE(pings, 0);
        chat.stop();
    }
};

// The tests need an event loop for sockets and timers but no windows, so they also run without a
// display.
QTEST_GUILESS_MAIN(TestTwitchChat)
#include "tst_twitch_chat.moc"
