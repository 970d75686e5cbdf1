// The TikTok chat client against a loopback relay: batched frames with
// repeats, a gift streak, an idle streak, follows, subscriptions and viewer
// counts, then every kind of close the relay uses, a TCP drop among them.

#include "chat_peers.h"

#include "live/chat/tiktok_chat.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

// Holds characters with a meaning of their own in a URL, such as + / = and &, and one outside
// ASCII. The relay sees this exact text only if the client encodes the key properly for the
// address.
const QString kKey = QStringLiteral("eu+key/=&ü~1");

}  // namespace

// One relay serves all tests. Its list of connections is only ever compared with a count taken
// earlier in the same test, and each test that connects sets its own plan first.
class TestTikTokChat : public QObject {
    Q_OBJECT
private:
    ServerProcess peer;
    quint16 port = 0;

    QJsonArray connections() { return fetchJson(port, QStringLiteral("/record")).object().value(QLatin1String("connections")).toArray(); }
    // Steps are separated by commas and used up one per connection. The request blocks until it is
    // answered, so the plan is in place when the call returns.
    void plan(const QString& steps) { fetchJson(port, QStringLiteral("/plan?steps=") + steps); }

private slots:
    void initTestCase()
    {
        // Pins the default locale, so that numbers formatted through it look the same on every
        // machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        port = freePort();
        QString error;
        QVERIFY2(startChatPeer(peer, QStringLiteral("tiktok_relay_fake.cjs"), port, {kKey}, &error), qPrintable(error));
        qputenv("KAVO_TIKTOK_RELAY_URL", QStringLiteral("ws://127.0.0.1:%1").arg(port).toUtf8());
    }

    void missingSettings_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // Once the spaces and the @ are taken off, nothing is left, so this counts as no username.
        // The row below shows that the missing name is reported before the missing key.
        QTest::newRow("no user") << " @ " << kKey << "Add your TikTok username to show TikTok chat";
        QTest::newRow("no user, no key") << "" << "" << "Add your TikTok username to show TikTok chat";
        // A key of spaces alone is as good as none.
        QTest::newRow("no key") << "someone" << "  " << "Add your Euler Stream API key to show TikTok chat and gifts";
    }
    void missingSettings()
    {
        QFETCH(QString, user);
        QFETCH(QString, key);
        QFETCH(QString, text);
        const int before = connections().size();
        TikTokChat chat(user, key);
        ClientLog log(chat);
        chat.start();
        QCOMPARE(log.statusTexts(), QStringList{text});
        QCOMPARE(log.statuses[0].state, ChatClient::Error);
        // Leaves time for a connection that shouldn't be made; the relay's count then has to be
        // unchanged.
        QTest::qWait(200);
        QCOMPARE(connections().size(), before);
    }

    void relayScenario()
    {
        // The first connection plays the events and stays open until the test closes it; the next
        // four are closed with 4404, closed with 4429, dropped, and closed with 4555. The plan for
        // a sixth follows further down.
        plan(QStringLiteral("events,4404,4429,drop,4555"));
        const int first = connections().size();
        // The user is given as a whole live page address with spaces and capitals, and the key has
        // a space in front. The client has to reduce them to "streamer.one" and the bare key.
        TikTokChat chat(QStringLiteral(" https://www.tiktok.com/@Streamer.One/live?lang=en "), QStringLiteral(" ") + kKey);
        ClientLog log(chat);
        QTimer* pause = clientTimer(chat, "reconnectTimer");
        QVERIFY(pause);
        chat.start();

        // The first connection: events, shown once each, streaks once each.
        QVERIFY2(log.waitForMessages(8), qPrintable(log.statusTexts().join(QLatin1String(" | "))));
        // Waits on after the eighth message, so that a repeat shown by mistake would make the
        // count below wrong.
        QTest::qWait(300);
        struct Expected { const char* author; const char* text; int kind; int amount; };
        // The two equal rows by "zero" show that the same author and text don't make a repeat.
        // Markup arrives as plain text, unescaped. A finished streak is one row with its total,
        // Rose ×5 at 1 coin being 5, and a single gift has no × and a singular "coin".
        const QList<Expected> expected = {
            {"Ann", "hello <b>all</b>", ChatMessage::Chat, 0},
            {"zero", "zero id", ChatMessage::Chat, 0},
            {"zero", "zero id", ChatMessage::Chat, 0},
            {"No Id", "no id", ChatMessage::Chat, 0},
            {"Bob", "sent Rose ×5 · 5 coins", ChatMessage::Gift, 5},
            {"Fay", "sent Lion · 1 coin", ChatMessage::Gift, 1},
            {"Dan", "followed", ChatMessage::Follow, 0},
            {"Eve", "subscribed", ChatMessage::Subscribe, 0},
        };
        QCOMPARE(log.messages.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(log.messages[i].platform, QStringLiteral("tiktok"));
            QCOMPARE(log.messages[i].author, QString::fromUtf8(expected[i].author));
            QCOMPARE(log.messages[i].text, QString::fromUtf8(expected[i].text));
            QCOMPARE(log.messages[i].kind, expected[i].kind);
            QCOMPARE(log.messages[i].amount, expected[i].amount);
        }
        // Viewer counts come as further statuses in the Connected state. These four take the
        // indexes 0 to 3, so the search for close texts below begins at 4.
        QCOMPARE(log.statusTexts(), (QStringList{QStringLiteral("Connecting to TikTok @streamer.one…"),
                                                 QStringLiteral("Connected to TikTok @streamer.one"),
                                                 QStringLiteral("TikTok @streamer.one · 120 watching"),
                                                 QStringLiteral("TikTok @streamer.one · 130 watching")}));
        QCOMPARE(log.statuses[1].state, ChatClient::Connected);
        QCOMPARE(log.statuses[3].state, ChatClient::Connected);

        // The streak whose end never came shows once it has been idle 12 s.
        QVERIFY(log.waitForMessages(9, 16000));
        QCOMPARE(log.messages[8].author, QStringLiteral("Cara"));
        QCOMPARE(log.messages[8].text, QStringLiteral("sent Heart ×3 · 3 coins"));
        QCOMPARE(log.messages[8].amount, 3);

        // Then the relay's closes, each with its text and its pause.
        fetchJson(port, QStringLiteral("/close?code=4404"));
        struct Close { QString text; int ms; };
        const QString waiting = QStringLiteral("Waiting for TikTok to show @streamer.one as live…");
        // Waiting comes twice, once for the close just asked for and once for the plan's own 4404.
        // 4555 has no text of its own and gets the general reconnect text with a pause of 1 s.
        const QList<Close> closes = {
            {waiting, 15000},
            {waiting, 15000},
            {QStringLiteral("Too many TikTok chat connections on this Euler Stream key — trying again in a minute."), 60000},
            // A drop after a 4429: the old close code must not come back.
            {QStringLiteral("TikTok chat dropped — reconnecting…"), 2000},
            {QStringLiteral("Reconnecting to TikTok chat…"), 1000},
        };
        int from = 4;
        // The search starts behind the last status found, so the two equal waiting texts are
        // matched to two separate closes.
        for (const Close& close : closes) {
            from = log.waitForStatus(close.text, from);
            QVERIFY2(from >= 0, qPrintable(close.text + QStringLiteral(" after ") + log.statusTexts().join(QLatin1String(" | "))));
            QCOMPARE(log.statuses[from].state, ChatClient::Connecting);
            QVERIFY(pause->isActive());
            // Has to be read before fireNow, which sets the interval to 0.
            QCOMPARE(pause->interval(), close.ms);
            // In the last round the refusal is planned before the pause is ended, so that the
            // sixth connection meets it. Comparing addresses works because the loop variable is a
            // reference into the list.
            if (&close == &closes.last())
                plan(QStringLiteral("4401"));
            fireNow(pause);
            ++from;
        }
        const int refused = log.waitForStatus(
            QStringLiteral("Euler Stream didn't accept the API key. Check it in the TikTok destination's chat settings."), from);
        QVERIFY(refused >= 0);
        QCOMPARE(log.statuses[refused].state, ChatClient::Error);
        // After a refused key the client gives up: no later status, and no pause that would lead
        // to another try.
        QCOMPARE(refused, log.statuses.size() - 1);
        QTest::qWait(300);
        QVERIFY(!pause->isActive());
        QCOMPARE(log.statuses.size(), refused + 1);

        const QJsonArray seen = connections();
        // One connection with events, four from the rest of the plan (4404, 4429, drop, 4555) and
        // one refused with 4401 make 6.
        QCOMPARE(seen.size() - first, 6);
        for (int i = first; i < seen.size(); ++i) {
            const QJsonObject c = seen[i].toObject();
            // Reconnects have to carry the same cleaned name and the same key as the first
            // connection.
            QCOMPARE(c.value(QLatin1String("uniqueId")).toString(), QStringLiteral("streamer.one"));
            QCOMPARE(c.value(QLatin1String("apiKey")).toString(), kKey);
        }
        // Statuses are shown to the user, so neither the key nor the address parameter that
        // carries it may turn up in them.
        for (const QString& text : log.statusTexts())
            QVERIFY(!text.contains(QLatin1String("apiKey")) && !text.contains(kKey));
        // Still the eight events and the idle streak: reconnecting hasn't shown anything a second
        // time.
        QCOMPARE(log.messages.size(), 9);
    }

    // Nine "not live yet" closes in a row: the ninth pause is a minute. A
    // frame on a connection starts the count again.
    void offlineEscalates()
    {
        plan(QStringLiteral("4404,4404,4404,4404,4404,4404,4404,4404,4404"));
        TikTokChat chat(QStringLiteral("@offline"), kKey);
        ClientLog log(chat);
        QTimer* pause = clientTimer(chat, "reconnectTimer");
        chat.start();
        const QString waiting = QStringLiteral("Waiting for TikTok to show @offline as live…");
        QList<int> pauses;
        int from = 0;
        for (int i = 0; i < 9; ++i) {
            from = log.waitForStatus(waiting, from);
            QVERIFY(from >= 0);
            QVERIFY(pause->isActive());
            pauses << pause->interval();
            // The ninth pause is left running, so that stop below has something to cancel.
            if (i < 8)
                fireNow(pause);
            ++from;
        }
        // Eight closes in a row keep the pause at 15 s, and the ninth raises it to 60 s. No
        // connection here delivers a frame, so the count isn't reset in between.
        QCOMPARE(pauses, (QList<int>{15000, 15000, 15000, 15000, 15000, 15000, 15000, 15000, 60000}));
        // Stopping while waiting: nothing more happens.
        const int count = connections().size();
        chat.stop();
        // The minute's pause has to end with stop, or the timer would later open a connection for
        // a client nobody wants any more.
        QVERIFY(!pause->isActive());
        QTest::qWait(300);
        QCOMPARE(connections().size(), count);
    }

    // A relay connection that goes quiet gets pings; one that doesn't answer
    // them in time counts as dropped, with the usual pause before the next.
    void silentConnection_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("dropped");
        // This peer keeps the connection open but leaves pings unanswered; the one in the next row
        // sends nothing by itself but does answer.
        QTest::newRow("half open") << QStringLiteral("deaf") << true;
        QTest::newRow("quiet but there") << QStringLiteral("hold") << false;
    }
    void silentConnection()
    {
        QFETCH(QString, step);
        QFETCH(bool, dropped);
        // The second step is for the connection that follows a drop; it stays open, so no further
        // close disturbs the check.
        plan(step + QStringLiteral(",hold"));
        const int first = connections().size();
        TikTokChat chat(QStringLiteral("@quiet"), kKey);
        // Both intervals are shortened before start, so that the silence is noticed within
        // seconds.
        chat.setSilenceIntervals(std::chrono::milliseconds(800), std::chrono::milliseconds(800));
        ClientLog log(chat);
        QTimer* pause = clientTimer(chat, "reconnectTimer");
        chat.start();
        QTRY_COMPARE_WITH_TIMEOUT(connections().size(), first + 1, 10000);
        if (dropped) {
            const int drop = log.waitForStatus(QStringLiteral("TikTok chat dropped — reconnecting…"), 0, 10000);
            // Index 0 is the connecting status, so a real drop comes later; the -1 of a timeout
            // fails here as well.
            QVERIFY2(drop > 0, qPrintable(log.statusTexts().join(QLatin1String(" | "))));
            QCOMPARE(log.statuses[drop].state, ChatClient::Connecting);
            QVERIFY(pause->isActive());
            QCOMPARE(pause->interval(), 2000);
            fireNow(pause);
            QTRY_COMPARE_WITH_TIMEOUT(connections().size(), first + 2, 10000);
        } else {
            // Long enough for several rounds: even at 800 + 800 ms each, 4 s hold the two pings
            // asked for below, and the connection has to outlast them.
            QTest::qWait(4000);
            QVERIFY(!pause->isActive());
            QCOMPARE(connections().size(), first + 1);
            QVERIFY(connections().last().toObject().value(QLatin1String("pings")).toInt() >= 2);
        }
        chat.stop();
    }

    void refusedName()
    {
        plan(QStringLiteral("4400"));
        TikTokChat chat(QStringLiteral("nobody"), kKey);
        ClientLog log(chat);
        chat.start();
        // More than 0 because the connecting status comes first; it also rules out the -1 of a
        // timeout.
        QVERIFY(log.waitForStatus(QStringLiteral("Euler Stream couldn't find @nobody. Check the TikTok username.")) > 0);
        QCOMPARE(log.statuses.last().state, ChatClient::Error);
        // A name the relay refuses won't get better by trying again, so no reconnect may be
        // waiting.
        QVERIFY(!clientTimer(chat, "reconnectTimer")->isActive());
    }
};

QTEST_GUILESS_MAIN(TestTikTokChat)
#include "tst_tiktok_chat.moc"
