// The TikTok client's pure parts: user names, the relay URL, close codes and
// their pauses, repeated events and gift streaks.

#include "live/chat/tiktok_gifts.h"
#include "live/chat/tiktok_relay.h"

#include <QLocale>
#include <QTest>

#include <limits>

using namespace kavo;
using namespace kavo::tiktok;

namespace {

// Builds one event of a streak. Calls that keep the default group and id belong to the same
// streak, and at one diamond per gift the coin total equals the repeat count.
Gift streakGift(int repeat, bool end, const QString& group = QStringLiteral("g1"), int id = 5655)
{
    Gift g;
    g.giftId = id;
    g.giftName = QStringLiteral("Rose");
    g.diamondCount = 1;
    g.repeatCount = repeat;
    g.streakable = true;
    g.repeatEnd = end;
    g.groupId = group;
    return g;
}

// A fixed instant that the streak tests pass in with offsets, so twelve seconds or a minute of
// idling are tested without waiting.
const QDateTime t0 = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);

}  // namespace

class TestTikTokGifts : public QObject {
    Q_OBJECT
private slots:
    // The expected texts group thousands with commas, as in "3,000 coins", so the default locale
    // is fixed before the tests run instead of being taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void normalizeUser_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "streamer" << "streamer";
        QTest::newRow("at and capitals") << "  @@The.Streamer_1 " << "the.streamer_1";
        // From a full address the name after the @ is kept: scheme, host, "/live" and the query
        // go, and "Some.One" becomes lower case.
        QTest::newRow("profile address") << "https://www.TikTok.com/@Some.One/live?lang=en" << "some.one";
        QTest::newRow("address without scheme") << "tiktok.com/@abc?x=1" << "abc";
        // Characters that can't be in a name are taken out and the rest is joined; the name isn't
        // cut at the first of them.
        QTest::newRow("hyphen and spaces dropped") << "a-b c" << "abc";
        QTest::newRow("other scripts") << "@Ünïcode" << "ünïcode";
        // Nothing is left once the spaces and the @ are gone, and the result is an empty string,
        // not a lone sign.
        QTest::newRow("empty") << " @ " << "";
    }
    void normalizeUser()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The namespace is spelled out because this slot has the same name and would hide the free
        // function.
        QCOMPARE(tiktok::normalizeUser(input), expected);
    }

    void socketUrl()
    {
        // A user that normalizes to nothing gives no URL, and neither does a key made of spaces.
        QVERIFY(!tiktok::socketUrl(QStringLiteral("@"), QStringLiteral("key")));
        QVERIFY(!tiktok::socketUrl(QStringLiteral("ann"), QStringLiteral("   ")));
        // The key is trimmed and then percent-encoded: + becomes %2B, & becomes %26 and ü its two
        // UTF-8 bytes %C3%BC, while ~ stays. A bare & would end the apiKey value early.
        const auto url = tiktok::socketUrl(QStringLiteral("@Ann.B"), QStringLiteral(" k+y/=&ü~ "));
        QVERIFY(url);
        // Compared fully encoded, since a prettier form of the URL could show decoded characters
        // and hide a missing escape.
        QCOMPARE(url->toString(QUrl::FullyEncoded),
                 QStringLiteral("wss://ws.eulerstream.com/?uniqueId=ann.b&apiKey=k%2By%2F%3D%26%C3%BC~"));
    }

    void closeReactions_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("retry");
        // The first pause for a code, before repeated closes lengthen it; the rows without a retry
        // carry 0.
        QTest::addColumn<double>("seconds");
        QTest::newRow("4005") << 4005 << "TikTok says the LIVE ended — checking again…" << true << 15.0;
        QTest::newRow("4400") << 4400 << "Euler Stream couldn't find @ann. Check the TikTok username." << false << 0.0;
        QTest::newRow("4401") << 4401
                              << "Euler Stream didn't accept the API key. Check it in the TikTok destination's chat settings."
                              << false << 0.0;
        QTest::newRow("4403") << 4403 << "Your Euler Stream plan doesn't allow this connection." << false << 0.0;
        QTest::newRow("4404") << 4404 << "Waiting for TikTok to show @ann as live…" << true << 15.0;
        QTest::newRow("4429") << 4429 << "Too many TikTok chat connections on this Euler Stream key — trying again in a minute."
                              << true << 60.0;
        QTest::newRow("4555") << 4555 << "Reconnecting to TikTok chat…" << true << 1.0;
        QTest::newRow("1006") << 1006 << "TikTok chat dropped — reconnecting…" << true << 2.0;
        // A normal close is treated like a drop: the client didn't ask for it, so it gets the same
        // text and the same 2 s.
        QTest::newRow("1000") << 1000 << "TikTok chat dropped — reconnecting…" << true << 2.0;
    }
    void closeReactions()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(bool, retry);
        QFETCH(double, seconds);
        // The user goes in as "@Ann" and the texts say "@ann", so the name is normalized first and
        // the @ isn't doubled.
        const CloseReaction r = closeReaction(code, QStringLiteral("@Ann"));
        QCOMPARE(r.text, text);
        QCOMPARE(r.retry, retry);
        QCOMPARE(r.retrySeconds, seconds);
    }

    // The long steps: nine "not live yet" closes in a row, and drops that
    // never end.
    void retrySchedules()
    {
        const CloseReaction offline = closeReaction(4404, QStringLiteral("ann"));
        QList<double> waits;
        // The third argument counts "not live" closes in a row and the fourth counts drops; each
        // loop in this test raises one and leaves the other at 0.
        for (int count = 1; count <= 10; ++count)
            waits << retrySeconds(4404, offline, count, 0);
        // Counts 1 to 8 keep the reaction's own 15 s; from the ninth on the pause is 60 s.
        QCOMPARE(waits, (QList<double>{15, 15, 15, 15, 15, 15, 15, 15, 60, 60}));
        // An ended LIVE follows the same long step as a user who isn't live yet.
        QCOMPARE(retrySeconds(4005, closeReaction(4005, {}), 9, 0), 60.0);

        const CloseReaction drop = closeReaction(1006, QStringLiteral("ann"));
        waits.clear();
        for (int count = 1; count <= 7; ++count)
            waits << retrySeconds(1006, drop, 0, count);
        // The pause doubles from 2 s per drop. The fifth would be 32 s and is held at 30.
        QCOMPARE(waits, (QList<double>{2, 4, 8, 16, 30, 30, 30}));
        QCOMPARE(retrySeconds(1006, drop, 0, 40), 30.0);
        // With a count this large, plain doubling would overflow long before the cap was applied,
        // so the limit has to hold for the whole range of int.
        QCOMPARE(retrySeconds(1006, drop, 0, std::numeric_limits<int>::max()), 30.0);

        // The counters don't change the listed codes' own pauses.
        QCOMPARE(retrySeconds(4429, closeReaction(4429, {}), 20, 20), 60.0);
        QCOMPARE(retrySeconds(4555, closeReaction(4555, {}), 20, 20), 1.0);
        QCOMPARE(retrySeconds(4401, closeReaction(4401, {}), 0, 0), 0.0);
    }

    void recentIds()
    {
        RecentIds ids;
        QVERIFY(ids.insert(QStringLiteral("a")));
        QVERIFY(!ids.insert(QStringLiteral("a")));
        // Events without an id, or with id "0", can't be told apart, so they are accepted each
        // time and not stored. The set therefore still holds just "a" below.
        QVERIFY(ids.insert(QString()));
        QVERIFY(ids.insert(QString()));
        QVERIFY(ids.insert(QStringLiteral("0")));
        QVERIFY(ids.insert(QStringLiteral("0")));
        QCOMPARE(ids.seen.size(), 1);
        // With "a" these 499 ids fill the memory to exactly 500 without pushing anything out.
        for (int i = 0; i < 499; ++i)
            QVERIFY(ids.insert(QString::number(1000 + i)));
        // A refused repeat doesn't renew an id's place. If it did, "b" would push out "1000"
        // instead and "a" would still be refused further down.
        QVERIFY(!ids.insert(QStringLiteral("a")));  // still among the last 500
        QVERIFY(ids.insert(QStringLiteral("b")));   // pushes "a" out
        // The queue gives the order of removal and the set the fast lookup; both must shrink
        // together, or ids would be remembered for too long or forgotten too early.
        QCOMPARE(int(ids.order.size()), 500);
        QCOMPARE(ids.seen.size(), 500);
        QVERIFY(ids.insert(QStringLiteral("a")));
        QVERIFY(!ids.insert(QStringLiteral("b")));
    }

    void giftTexts_data()
    {
        QTest::addColumn<int>("repeat");
        QTest::addColumn<int>("diamonds");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("amount");
        QTest::newRow("free") << 1 << 0 << "sent Rose" << 0;
        // A single gift shows no "×1", and one coin takes the singular.
        QTest::newRow("one coin") << 1 << 1 << "sent Rose · 1 coin" << 1;
        QTest::newRow("streak of five") << 5 << 1 << "sent Rose ×5 · 5 coins" << 5;
        QTest::newRow("thousands") << 3 << 1000 << "sent Rose ×3 · 3,000 coins" << 3000;
        // 100000 × 100000 is 10,000,000,000, more than an int holds, so the amount stops at the
        // int maximum. The coins are grouped with commas, the repeat count isn't.
        QTest::newRow("clamped") << 100000 << 100000 << "sent Rose ×100000 · 2,147,483,647 coins"
                                 << std::numeric_limits<int>::max();
        // 2 × -5 would be -10; the amount becomes 0 and the coin part is left out, as for a free
        // gift.
        QTest::newRow("negative coins") << 2 << -5 << "sent Rose ×2" << 0;
    }
    void giftTexts()
    {
        QFETCH(int, repeat);
        QFETCH(int, diamonds);
        QFETCH(QString, text);
        QFETCH(int, amount);
        Gift g;
        g.giftName = QStringLiteral("Rose");
        g.repeatCount = repeat;
        g.diamondCount = diamonds;
        QCOMPARE(giftText(g), text);
        QCOMPARE(giftAmount(g), amount);
    }

    void nameWithPlaceholders()
    {
        Gift g;
        // Chained QString::arg calls would take the markers in the name for their own and put the
        // count or the coins there. The name has to come through unchanged.
        g.giftName = QStringLiteral("%2 %1");
        g.repeatCount = 2;
        QCOMPARE(giftText(g), QStringLiteral("sent %2 %1 ×2"));
    }

    void streakShownOnceAtItsEnd()
    {
        GiftCombos combos;
        // Events of a running streak are held back, so each update returns nothing.
        for (int i = 1; i <= 4; ++i)
            QVERIFY(combos.update(streakGift(i, false), QStringLiteral("ann"), QStringLiteral("Ann"), t0.addMSecs(i * 300)).isEmpty());
        const QList<SentGift> shown = combos.update(streakGift(5, true), QStringLiteral("ann"), QStringLiteral("Ann"), t0.addSecs(2));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].author, QStringLiteral("Ann"));
        // Repeat counts are running totals: the shown gift has the last event's 5, not the sum
        // 1+2+3+4+5.
        QCOMPARE(shown[0].gift.repeatCount, 5);
        QCOMPARE(giftText(shown[0].gift), QStringLiteral("sent Rose ×5 · 5 coins"));
        QVERIFY(combos.pending.isEmpty());
        // The end has already removed the streak, so a later sweep can't show it a second time.
        QVERIFY(combos.sweep(t0.addSecs(60)).isEmpty());
    }

    void notStreakableShownAtOnce()
    {
        GiftCombos combos;
        Gift g = streakGift(1, false);
        g.streakable = false;
        // The event has no end mark, yet it is returned at once because a gift that can't streak
        // has no later event to wait for.
        QCOMPARE(combos.update(g, QStringLiteral("ann"), QStringLiteral("Ann"), t0).size(), 1);
        QVERIFY(combos.pending.isEmpty());
    }

    // An idle streak shows 12 s after its last event; its late end then shows
    // nothing, and a resumed streak shows again with the new count.
    void idleStreaks()
    {
        GiftCombos combos;
        const QString ann = QStringLiteral("ann");
        combos.update(streakGift(3, false), ann, QStringLiteral("Ann"), t0);
        // One millisecond short of 12 s nothing shows; at exactly 12 s the streak does.
        QVERIFY(combos.sweep(t0.addMSecs(11999)).isEmpty());
        const QList<SentGift> idle = combos.sweep(t0.addMSecs(12000));
        QCOMPARE(idle.size(), 1);
        QCOMPARE(idle[0].gift.repeatCount, 3);
        // The late end stays silent even though its count rose from 3 to 4, and it also clears the
        // record of the swept streak.
        QVERIFY(combos.update(streakGift(4, true), ann, QStringLiteral("Ann"), t0.addSecs(13)).isEmpty());
        QVERIFY(combos.flushed.isEmpty());

        // Swept, then resumed and ended: shown again with the new total.
        combos.update(streakGift(2, false, QStringLiteral("g2")), ann, QStringLiteral("Ann"), t0.addSecs(20));
        QCOMPARE(combos.sweep(t0.addSecs(32)).size(), 1);
        // A further event that isn't the end puts the swept streak back among the pending ones, so
        // its end is shown, with 8.
        combos.update(streakGift(6, false, QStringLiteral("g2")), ann, QStringLiteral("Ann"), t0.addSecs(33));
        const QList<SentGift> resumed = combos.update(streakGift(8, true, QStringLiteral("g2")), ann, QStringLiteral("Ann"), t0.addSecs(34));
        QCOMPARE(resumed.size(), 1);
        QCOMPARE(resumed[0].gift.repeatCount, 8);

        // A swept streak is forgotten after a minute: its very late end shows.
        combos.update(streakGift(2, false, QStringLiteral("g3")), ann, QStringLiteral("Ann"), t0.addSecs(100));
        QCOMPARE(combos.sweep(t0.addSecs(112)).size(), 1);
        // Exactly 60 s after the sweep at 112 s the record is dropped; the end at 173 s then
        // counts as a new gift.
        QVERIFY(combos.sweep(t0.addSecs(172)).isEmpty());
        QVERIFY(combos.flushed.isEmpty());
        QCOMPARE(combos.update(streakGift(3, true, QStringLiteral("g3")), ann, QStringLiteral("Ann"), t0.addSecs(173)).size(), 1);
    }

    void sweepSortsByAuthor()
    {
        GiftCombos combos;
        // Added out of order, so the sorted result can't come from insertion. Sorting by the user
        // key would give amy, bob, zed; the display name decides.
        combos.update(streakGift(2, false), QStringLiteral("zed"), QStringLiteral("zed"), t0);
        combos.update(streakGift(2, false), QStringLiteral("bob"), QStringLiteral("Bob"), t0);
        combos.update(streakGift(2, false), QStringLiteral("amy"), QStringLiteral("amy"), t0);
        combos.update(streakGift(2, false), QStringLiteral("new"), QStringLiteral("Newer"), t0.addSecs(5));
        const QList<SentGift> shown = combos.sweep(t0.addSecs(13));
        QStringList authors;
        for (const SentGift& s : shown)
            authors << s.author;
        QCOMPARE(authors, (QStringList{"Bob", "amy", "zed"}));  // code-unit order: capitals first
        // The fourth streak had been idle for just 8 s at the sweep and stays pending.
        QCOMPARE(combos.pending.size(), 1);
    }

    // Streaks are told apart by user, gift and group.
    void streakKeys()
    {
        GiftCombos combos;
        combos.update(streakGift(2, false, QStringLiteral("g"), 1), QStringLiteral("ann"), QStringLiteral("Ann"), t0);
        combos.update(streakGift(2, false, QStringLiteral("g"), 2), QStringLiteral("ann"), QStringLiteral("Ann"), t0);
        combos.update(streakGift(2, false, QStringLiteral("h"), 1), QStringLiteral("ann"), QStringLiteral("Ann"), t0);
        combos.update(streakGift(2, false, QStringLiteral("g"), 1), QStringLiteral("bob"), QStringLiteral("Bob"), t0);
        // The last three events each differ from the first in one part: gift, group or user.
        // Leaving a part out of the key would merge two streaks.
        QCOMPARE(combos.pending.size(), 4);
        QVERIFY(combos.pending.contains(QStringLiteral("ann|1|g")));
    }
};

QTEST_GUILESS_MAIN(TestTikTokGifts)
#include "tst_tiktok_gifts.moc"
