// The YouTube chat client against a loopback peer speaking the Data API's
// documented form: the chat id that appears late, pages at the API's pace, a
// refused page retried, and the key kept out of every URL.

#include "chat_peers.h"

#include "live/chat/youtube_chat.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

// The letters, digits, hyphens and underscore here aren't percent-encoded in a URL, so a plain
// text search finds the key if it ends up in one.
const QString kKey = QStringLiteral("AIza-test-key_0123456789");

}  // namespace

// One peer serves all slots and its record keeps growing. pollsAtTheApisPace compares the complete
// list of page requests, so a slot that fetches pages must come after it, as stopWhileInFlight
// does.
class TestYouTubeChat : public QObject {
    Q_OBJECT
private:
    ServerProcess peer;
    quint16 port = 0;

    QJsonObject record() { return fetchJson(port, QStringLiteral("/__record")).object(); }
    // Comparing two counts works only because reading the record isn't itself counted as a
    // request.
    int requestCount() { return record().value(QLatin1String("requests")).toArray().size(); }

private slots:
    void initTestCase()
    {
        port = freePort();
        QString error;
        QVERIFY2(startChatPeer(peer, QStringLiteral("youtube_fake.py"), port, {kKey}, &error), qPrintable(error));
        // Set before any slot creates a client, so that the requests go to the peer.
        qputenv("KAVO_YOUTUBE_API_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    }

    void missingSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("video");
        QTest::newRow("no key") << "" << "vid-main";
        QTest::newRow("key of spaces") << "   " << "vid-main";
        QTest::newRow("no video") << kKey << "";
        QTest::newRow("video of spaces") << kKey << "    ";
    }
    void missingSettings()
    {
        QFETCH(QString, key);
        QFETCH(QString, video);
        const int before = requestCount();
        YouTubeChat chat(key, video);
        ClientLog log(chat);
        chat.start();
        // Checked with no event loop in between, so the status has to come from within start().
        QCOMPARE(log.statusTexts(), QStringList{QStringLiteral("Add a YouTube API key and the live video's ID to show chat")});
        QCOMPARE(log.statuses[0].state, ChatClient::Error);
        // Gives a wrongly sent request time to reach the peer before the count is compared.
        QTest::qWait(200);
        QCOMPARE(requestCount(), before);
    }

    void pollsAtTheApisPace()
    {
        // The spaces must be trimmed before use; the key comparison on the recorded requests below
        // would fail otherwise.
        YouTubeChat chat(QStringLiteral("  ") + kKey + QStringLiteral(" "), QStringLiteral(" vid-main "));
        ClientLog log(chat);
        QTimer* poll = clientTimer(chat, "pollTimer");
        QVERIFY(poll);
        chat.start();
        QCOMPARE(log.statusTexts(), QStringList{QStringLiteral("Connecting to YouTube chat…")});

        // First lookup: the video has no live chat yet.
        QVERIFY(log.waitForStatus(QStringLiteral("Waiting for YouTube to start the live chat…")) == 1);
        QCOMPARE(log.statuses[1].state, ChatClient::Connecting);
        // The timer may be armed a little after the status is reported, so this waits for it
        // before reading the interval.
        QTRY_VERIFY(poll->isActive());
        QCOMPARE(poll->interval(), 15000);
        // Runs the pending poll at once, so the test needn't sit through 15 s.
        fireNow(poll);
        QVERIFY(log.waitForStatus(QStringLiteral("Connected to YouTube chat")) == 2);
        QCOMPARE(log.statuses[2].state, ChatClient::Connected);

        // Page 1: two of four items are whole; 1500 ms is raised to 2000.
        QVERIFY(log.waitForMessages(2));
        QTRY_VERIFY(poll->isActive());
        QCOMPARE(poll->interval(), 2000);
        QCOMPARE(log.messages[0].author, QStringLiteral("Ann"));
        QCOMPARE(log.messages[0].text, QStringLiteral("first"));
        QCOMPARE(log.messages[1].author, QStringLiteral("Cy"));
        // The markup and the ampersand arrive exactly as written; whoever displays the text has to
        // treat it as plain text.
        QCOMPARE(log.messages[1].text, QStringLiteral("<i>second</i> & more"));
        for (const ChatMessage& m : log.messages) {
            QCOMPARE(m.platform, QStringLiteral("youtube"));
            QCOMPARE(m.kind, int(ChatMessage::Chat));
            QCOMPARE(m.amount, 0);
        }
        fireNow(poll);

        // Page 2 is refused once: the same token again after 10 s, silently.
        QTRY_VERIFY(poll->isActive() && poll->interval() == 10000);
        QCOMPARE(log.messages.size(), 2);
        fireNow(poll);

        QVERIFY(log.waitForMessages(3));
        QCOMPARE(log.messages[2].text, QStringLiteral("third"));
        QTRY_VERIFY(poll->isActive());
        // 5000 is above the 2000 ms minimum, so the peer's value is used unchanged.
        QCOMPARE(poll->interval(), 5000);
        fireNow(poll);

        // No pollingIntervalMillis: 8 s; no nextPageToken: the next request has none.
        QVERIFY(log.waitForMessages(4));
        QCOMPARE(log.messages[3].text, QStringLiteral("fourth"));
        QTRY_VERIFY(poll->isActive());
        QCOMPARE(poll->interval(), 8000);
        fireNow(poll);
        // Waits until the fifth page has been answered; stopping earlier could leave its request
        // out of the record checked below.
        QTRY_VERIFY(poll->isActive() && poll->interval() == 2000);
        chat.stop();
        QVERIFY(!poll->isActive());

        // Connecting, waiting and connected: neither the refused page nor the stop added a status.
        QCOMPARE(log.statuses.size(), 3);
        const QJsonObject seen = record();
        QCOMPARE(seen.value(QLatin1String("problems")).toArray(), QJsonArray());
        QStringList tokens;
        for (const QJsonValue& r : seen.value(QLatin1String("requests")).toArray()) {
            const QJsonObject request = r.toObject();
            // Applies to the chat id lookups as well as the pages: the key reaches the peer, but
            // not in the request target.
            QCOMPARE(request.value(QLatin1String("key")).toString(), kKey);
            QVERIFY(!request.value(QLatin1String("target")).toString().contains(kKey));
            if (request.value(QLatin1String("path")).toString() != QLatin1String("/youtube/v3/liveChat/messages"))
                continue;
            // A dash marks a request without a pageToken, which keeps it apart from one sent with
            // an empty value.
            QString token = QStringLiteral("-");
            for (const QJsonValue& pair : request.value(QLatin1String("query")).toArray()) {
                if (pair.toArray().at(0).toString() == QLatin1String("pageToken"))
                    token = pair.toArray().at(1).toString();
            }
            tokens << token;
        }
        // In order: the first page without a token, p2 refused, p2 again, p3, and a request
        // without a token because the page before it named no next one.
        QCOMPARE(tokens, (QStringList{"-", "p2", "p2", "p3", "-"}));
        for (const QString& text : log.statusTexts())
            QVERIFY(!text.contains(kKey));
    }

    // A stop while a page is on its way: the late reply shows nothing and
    // schedules nothing.
    void stopWhileInFlight()
    {
        YouTubeChat chat(kKey, QStringLiteral("vid-slow"));
        ClientLog log(chat);
        QTimer* poll = clientTimer(chat, "pollTimer");
        chat.start();
        // This video's chat is found at the first lookup, so the slow page request follows
        // straight away.
        QVERIFY(log.waitForStatus(QStringLiteral("Connected to YouTube chat")) > 0);
        chat.stop();
        // Long enough for the late reply to arrive; a shorter wait would pass without testing
        // anything.
        QTest::qWait(2500);  // the peer answers after 1.5 s
        QVERIFY(log.messages.isEmpty());
        QVERIFY(!poll->isActive());
        // Connecting and connected only: stop() reports no status of its own.
        QCOMPARE(log.statuses.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestYouTubeChat)
#include "tst_youtube_chat.moc"
