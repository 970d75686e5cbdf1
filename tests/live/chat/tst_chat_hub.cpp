// The chat hub over the real clients and the loopback peers of the three
// services: one client per platform, the label rule of the status line, the
// newest 200 messages, and moments marked from the chat it brings.

#include "chat_peers.h"

#include "core/secret_store.h"
#include "live/chat/chat_hub.h"
#include "live/moment_list.h"

#include "support/fixed_secrets.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

const QString kYouTubeKey = QStringLiteral("AIza-hub-key");
const QString kEulerKey = QStringLiteral("euler-hub-key");

// Builds a destination whose chat field sits in the member that belongs to its platform. Both
// spellings of Twitch fill twitchChannel, so a test can tell whether the hub goes by the platform
// string or by the field.
Destination destination(const QString& platform, const QString& chatField = QString())
{
    Destination d = DestinationStore::makeDestination(platform);
    if (platform == QLatin1String("twitch") || platform == QLatin1String("Twitch"))
        d.twitchChannel = chatField;
    else if (platform == QLatin1String("youtube"))
        d.youtubeVideoID = chatField;
    else if (platform == QLatin1String("tiktok"))
        d.tiktokUsername = chatField;
    else
        d.twitchChannel = chatField;  // never read for other platforms
    return d;
}

}  // namespace

// The three peers are started once and serve every test here, while each test builds its own hub.
// What a peer has recorded can therefore come from an earlier test.
class TestChatHub : public QObject {
    Q_OBJECT
private:
    ServerProcess twitchPeer, youtubePeer, relayPeer;
    quint16 twitchPort = 0, youtubePort = 0, relayPort = 0;
    std::unique_ptr<FixedSecrets> fixed;

    // The peer's record is an object keyed by channel name, so its keys are the channels that were
    // joined.
    QStringList twitchChannelsJoined()
    {
        return fetchJson(twitchPort, QStringLiteral("/record")).object().keys();
    }
    int relayConnections()
    {
        return fetchJson(relayPort, QStringLiteral("/record")).object().value(QLatin1String("connections")).toArray().size();
    }
    // Searches all lines the spy has caught, from the first on, so a line that came before the
    // call counts as well. It proves that a line appeared, not that it is the newest one.
    static bool waitForLine(const QSignalSpy& spy, const QString& text, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            for (const QList<QVariant>& args : spy) {
                if (args.at(0).toString() == text)
                    return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        fixed = std::make_unique<FixedSecrets>(QStringList{DestinationStore::eulerStreamKeySecret()});
        writeSecret(DestinationStore::eulerStreamKeySecret(), kEulerKey);
        twitchPort = freePort();
        youtubePort = freePort();
        relayPort = freePort();
        QString error;
        QVERIFY2(startChatPeer(twitchPeer, QStringLiteral("twitch_fake.cjs"), twitchPort, {}, &error), qPrintable(error));
        // The YouTube and TikTok peers get the key they are to expect as an extra argument; the
        // same constants are stored as secrets for the clients.
        QVERIFY2(startChatPeer(youtubePeer, QStringLiteral("youtube_fake.py"), youtubePort, {kYouTubeKey}, &error),
                 qPrintable(error));
        QVERIFY2(startChatPeer(relayPeer, QStringLiteral("tiktok_relay_fake.cjs"), relayPort, {kEulerKey}, &error),
                 qPrintable(error));
        // The ports are known only now, and no hub exists yet, so the clients that the tests
        // create find the loopback addresses already set.
        qputenv("KAVO_TWITCH_CHAT_URL", QStringLiteral("ws://127.0.0.1:%1").arg(twitchPort).toUtf8());
        qputenv("KAVO_YOUTUBE_API_URL", QStringLiteral("http://127.0.0.1:%1").arg(youtubePort).toUtf8());
        qputenv("KAVO_TIKTOK_RELAY_URL", QStringLiteral("ws://localhost:%1").arg(relayPort).toUtf8());
    }

    void cleanupTestCase() { fixed.reset(); }

    void onePerPlatformAndTheLabelRule()
    {
        // Kept in a variable because its id names the secret that holds the API key; the key has
        // to be stored before the hub starts.
        Destination youtube = destination(QStringLiteral("youtube"), QStringLiteral("vid-main"));
        writeSecret(DestinationStore::youtubeKeySecret(youtube.id), kYouTubeKey);
        // Three entries look like Twitch, but "Twitch" with a capital doesn't match, and "tagged"
        // comes before "second", so only "tagged" may be joined. Facebook, Kick and custom carry a
        // channel name too, which must not be enough to get them a client.
        const QList<Destination> list = {
            destination(QStringLiteral("Twitch"), QStringLiteral("capital")),
            destination(QStringLiteral("facebook"), QStringLiteral("facebookchan")),
            destination(QStringLiteral("kick"), QStringLiteral("kickchan")),
            destination(QStringLiteral("custom"), QStringLiteral("customchan")),
            destination(QStringLiteral("twitch"), QStringLiteral("tagged")),
            destination(QStringLiteral("twitch"), QStringLiteral("second")),
            youtube,
            destination(QStringLiteral("tiktok"), QStringLiteral("@Hub.User")),
        };
        // Sets what the relay does with the next connection. It has to be in place before the hub
        // starts its TikTok client.
        fetchJson(relayPort, QStringLiteral("/plan?steps=hold"));
        ChatHub hub;
        QSignalSpy lines(&hub, &ChatHub::statusChanged);
        QSignalSpy messages(&hub, &ChatHub::message);
        // The clients report their first status inside start, which is why the three lines are
        // compared below without waiting.
        hub.start(list);

        // Each client's first words, as the hub shows them.
        QCOMPARE(lines.size(), 3);
        // The label is added only where the text doesn't name its platform: "Connecting to
        // #tagged…" gets "Twitch: " in front, while "Connecting to YouTube chat…" already says it
        // and stays as it is.
        QCOMPARE(lines[0].at(0).toString(), QStringLiteral("Twitch: Connecting to #tagged…"));
        QCOMPARE(lines[1].at(0).toString(), QStringLiteral("Connecting to YouTube chat…"));
        QCOMPARE(lines[2].at(0).toString(), QStringLiteral("Connecting to TikTok @hub.user…"));
        // The hub has one status line for all its clients, and the latest report wins.
        QCOMPARE(hub.status(), lines[2].at(0).toString());

        QVERIFY(waitForLine(lines, QStringLiteral("Twitch: Connected to #tagged")));
        QVERIFY(waitForLine(lines, QStringLiteral("Waiting for YouTube to start the live chat…")));
        QTRY_VERIFY(relayConnections() > 0);
        QTRY_COMPARE(messages.size(), 7);
        // Each message goes out as a signal and into the recent list, so both counts have to
        // agree.
        QCOMPARE(hub.recent().size(), 7);
        QCOMPARE(hub.recent().first().author, QStringLiteral("Ann_B"));
        QCOMPARE(messages.first().at(0).value<ChatMessage>().text, QStringLiteral("hello there"));
        // Gives a wrongly started second Twitch client time to join and show up in the peer's
        // record.
        QTest::qWait(300);
        // Compares the whole record, so any other channel in it fails the test. Qt Test runs the
        // slots in the order they are declared, and this one comes before the tests that join
        // other channels.
        QCOMPARE(twitchChannelsJoined(), QStringList{QStringLiteral("tagged")});

        // Stop: one empty line; a second stop says nothing.
        const int before = lines.size();
        hub.stop();
        QCOMPARE(lines.size(), before + 1);
        QCOMPARE(lines.last().at(0).toString(), QString());
        QVERIFY(hub.status().isEmpty());
        hub.stop();
        QCOMPARE(lines.size(), before + 1);
        // Messages stay after stop, for the page to show.
        QCOMPARE(hub.recent().size(), 7);
        // The secret is named after this destination's id, so no other test would use it or remove
        // it.
        removeSecret(DestinationStore::youtubeKeySecret(youtube.id));
    }

    void aChannelNamedForTheLabel()
    {
        ChatHub hub;
        QSignalSpy lines(&hub, &ChatHub::statusChanged);
        hub.start({destination(QStringLiteral("twitch"), QStringLiteral("MyTwitchRoom"))});
        QCOMPARE(lines.size(), 1);
        // The client lowercases the channel, and "#mytwitchroom" contains "twitch", so the label
        // rule finds the platform named and adds nothing. A channel name can thus switch the label
        // off.
        QCOMPARE(lines[0].at(0).toString(), QStringLiteral("Connecting to #mytwitchroom…"));
        // A missing setting reaches the line like any other report.
        hub.start({destination(QStringLiteral("twitch"), QString()), destination(QStringLiteral("youtube"), QStringLiteral("v"))});
        QCOMPARE(lines.size(), 4);  // the empty line of the implied stop, then one per client
        QCOMPARE(lines[1].at(0).toString(), QString());
        QCOMPARE(lines[2].at(0).toString(), QStringLiteral("Add your Twitch username to show chat"));
        // The video ID "v" is given, but no key was stored for this new destination, and that
        // alone brings up the text asking for both.
        QCOMPARE(lines[3].at(0).toString(), QStringLiteral("Add a YouTube API key and the live video's ID to show chat"));
    }

    void keepsTheNewest200()
    {
        ChatHub hub;
        hub.start({destination(QStringLiteral("twitch"), QStringLiteral("flood"))});
        QTRY_VERIFY_WITH_TIMEOUT(!hub.recent().isEmpty() && hub.recent().last().text == QLatin1String("line 201"), 15000);
        QCOMPARE(hub.recent().size(), 200);
        QCOMPARE(hub.recent().first().text, QStringLiteral("line 2"));

        // A start without chat platforms: no clients, no line, no messages.
        QSignalSpy lines(&hub, &ChatHub::statusChanged);
        hub.start({destination(QStringLiteral("kick")), destination(QStringLiteral("facebook"))});
        // A new start empties the list, unlike stop, which leaves the messages in place. This
        // holds even when the new list brings no client.
        QVERIFY(hub.recent().isEmpty());
        QVERIFY(hub.status().isEmpty());
        QCOMPARE(lines.size(), 1);  // the running client's line cleared
        // Leaves time for a late report from the client that was just stopped; none may reach the
        // line.
        QTest::qWait(200);
        QCOMPARE(lines.size(), 1);
    }

    // Texts are cut to 500 units with "…" as they arrive, for the list and the
    // overlay alike, without splitting a character.
    void longTextsAreCut()
    {
        ChatHub hub;
        QSignalSpy messages(&hub, &ChatHub::message);
        hub.start({destination(QStringLiteral("twitch"), QStringLiteral("long"))});
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 4, 15000);
        const QString ellipsis(QChar(0x2026));
        // The length counts UTF-16 units. Exactly 500 stay untouched, without an ellipsis. In the
        // third text a character of two units would straddle the limit, so the cut moves back to
        // 499 and no half of it is left; the ellipsis comes on top of the kept units.
        const QStringList expected = {
            QString(500, QLatin1Char('a')),
            QString(500, QLatin1Char('b')) + ellipsis,
            QString(499, QLatin1Char('c')) + ellipsis,
            QString(500, QLatin1Char('d')) + ellipsis,
        };
        // The signal and the stored list are checked in pairs, since both have to carry the cut
        // text.
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(messages[i].at(0).value<ChatMessage>().text, expected[i]);
            QCOMPARE(hub.recent().at(i).text, expected[i]);
        }
        hub.stop();
    }

    // Moments from real chat: a gift of 100 coins, then a burst of chat.
    void momentsFromChat()
    {
        // The relay takes its plan for the next connection from this request, so it has to come
        // before the hub starts.
        fetchJson(relayPort, QStringLiteral("/plan?steps=burst"));
        ChatHub hub;
        MomentList moments;
        int index = 0;
        // Everything lives in one thread, so the lambda runs directly inside the hub's signal and
        // may use the local variables by reference.
        connect(&hub, &ChatHub::message, &moments, [&](const ChatMessage& m) {
            const double time = 3.0 * ++index;  // a stream clock that moves 3 s per message
            if (m.kind == ChatMessage::Gift)
                moments.onGift(time, m.amount);
            // A gift gets here too and so counts as a chat message. The second argument is wall
            // clock time, which moves by far less than 3 s between the messages of a burst.
            moments.onChatMessage(time, QDateTime::currentDateTimeUtc());
        });
        hub.start({destination(QStringLiteral("tiktok"), QStringLiteral("burst.user"))});
        QTRY_COMPARE_WITH_TIMEOUT(index, 8, 15000);
        QCOMPARE(hub.recent().first().text, QStringLiteral("sent Castle · 100 coins"));
        QCOMPARE(hub.recent().first().amount, 100);
        // Eight messages make just two moments: the seventh and eighth still belong to the burst
        // and must not add another spike.
        QCOMPARE(moments.moments().size(), 2);
        QCOMPARE(moments.moments()[0].kind, int(Moment::Gift));
        QCOMPARE(moments.moments()[0].time, 3.0);
        // The sixth message within 8 s, the gift among them, makes the spike.
        QCOMPARE(moments.moments()[1].kind, int(Moment::ChatSpike));
        // The sixth message has stream time 6 × 3 = 18. The first six span 15 s on that clock, so
        // the 8 s window can only be measured on the wall clock; the stream time just marks the
        // place.
        QCOMPARE(moments.moments()[1].time, 18.0);
        hub.stop();
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestChatHub)
#include "tst_chat_hub.moc"
