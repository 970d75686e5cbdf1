// Moments of a stream: the 2 s rule, time order, the chat-spike arithmetic,
// gifts, stepping to the next unqueued moment and the time labels.

#include "live/moment_list.h"

#include <QSignalSpy>
#include <QTest>

using namespace kavo;

namespace {

// A fixed start for the message times handed to the detector. Tests add offsets to it, so 45 s of
// quiet passes without any waiting.
const QDateTime t0 = QDateTime(QDate(2026, 5, 1), QTime(20, 0), Qt::UTC);

// Keeps the list's own order, so comparing the result checks sorting as well as content.
QList<double> times(const MomentList& list)
{
    QList<double> out;
    for (const Moment& m : list.moments())
        out << m.time;
    return out;
}

}  // namespace

class TestMomentList : public QObject {
    Q_OBJECT
private slots:
    void marks()
    {
        MomentList list;
        QSignalSpy changed(&list, &MomentList::changed);
        const auto first = list.mark(10.0, Moment::Marked);
        QVERIFY(first);
        QCOMPARE(first->id.size(), 36);
        QCOMPARE(first->before, 30.0);
        QCOMPARE(first->after, 15.0);
        QVERIFY(!first->queued);
        // Both tries are 1.9 s from the moment at 10.0, one after and one before. The rule works
        // in both directions and across kinds, and a refused mark emits no change.
        QVERIFY(!list.mark(11.9, Moment::Marked));
        QVERIFY(!list.mark(8.1, Moment::Gift));
        QCOMPARE(changed.count(), 1);
        // Exactly 2 s apart is far enough.
        QVERIFY(list.mark(12.0, Moment::Marked));
        QVERIFY(list.mark(20.0, Moment::Gift));
        // Added last but earliest in time, so it must land at index 0.
        QVERIFY(list.mark(5.0, Moment::ChatSpike));
        QCOMPARE(times(list), (QList<double>{5.0, 10.0, 12.0, 20.0}));
        QCOMPARE(list.moments()[0].kind, int(Moment::ChatSpike));
        QCOMPARE(changed.count(), 4);
        list.clear();
        QVERIFY(list.moments().isEmpty());
        QCOMPARE(changed.count(), 5);
    }

    void kindNames()
    {
        Moment m;
        QCOMPARE(m.kindName(), QStringLiteral("marked"));
        m.kind = Moment::ChatSpike;
        QCOMPARE(m.kindName(), QStringLiteral("chat spike"));
        m.kind = Moment::Gift;
        QCOMPARE(m.kindName(), QStringLiteral("gift"));
        // The kind is a plain int, so a value outside the enum is possible and yields an empty
        // name.
        m.kind = 7;
        QCOMPARE(m.kindName(), QString());
    }

    void timeLabels_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero") << 0.0 << "00:00:00";
        QTest::newRow("hour, minutes, seconds") << 3725.4 << "01:02:05";
        // Rounding comes before the split into fields: 59.5 becomes 60 s, which carries into the
        // minutes instead of showing as 60 seconds.
        QTest::newRow("half rounds up") << 59.5 << "00:01:00";
        QTest::newRow("just below half") << 59.49 << "00:00:59";
        // Hours neither wrap at 24 nor stop at two digits: 360000 / 3600 = 100.
        QTest::newRow("hundred hours") << 360000.0 << "100:00:00";
    }
    void timeLabels()
    {
        QFETCH(double, time);
        QFETCH(QString, label);
        Moment m;
        m.time = time;
        QCOMPARE(m.timeLabel(), label);
    }

    // The detector alone: rest counts at least 1, the quiet time, and the
    // background rate that hides a burst.
    void spikeArithmetic()
    {
        ChatSpikeDetector start;
        for (int i = 0; i < 5; ++i)
            QVERIFY(!start.add(t0.addMSecs(i * 1000)));
        QVERIFY(start.add(t0.addMSecs(5000)));   // sixth within 8 s: 1 / 82 × 3.5 < 0.75
        QVERIFY(!start.add(t0.addMSecs(6000)));  // quiet
        for (int i = 0; i < 20; ++i)
            QVERIFY(!start.add(t0.addMSecs(7000 + i * 100)));  // still quiet, however busy
        // 45 s after the spike the detector may speak again.
        ChatSpikeDetector quiet;
        for (int i = 0; i < 5; ++i)
            quiet.add(t0.addMSecs(i * 100));
        QVERIFY(quiet.add(t0.addMSecs(500)));
        // Messages in the quiet time raise nothing but are still recorded. These five, with the
        // two below, put seven within 8 s at 45.5 s; without them the last call would see too few
        // to report a spike.
        for (int i = 0; i < 5; ++i)
            QVERIFY(!quiet.add(t0.addMSecs(44000 + i * 100)));
        QVERIFY(!quiet.add(t0.addMSecs(45499)));  // 44.999 s after the spike
        QVERIFY(quiet.add(t0.addMSecs(45500)));

        // 30 messages between 8 and 90 s ago, then 6 within 8 s: no spike.
        ChatSpikeDetector busy;
        // At 2.5 s spacing no 8 s span holds more than four of these, so the background itself
        // never sets off a spike or its quiet time.
        for (int i = 0; i < 30; ++i)
            busy.add(t0.addMSecs(i * 2500));            // 0 .. 72.5 s
        const QDateTime now = t0.addSecs(82);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!busy.add(now.addMSecs(-5000 + i * 1000)));
        QVERIFY(!busy.add(now));                        // 30 / 82 × 3.5 ≈ 1.28 ≥ 0.75

        // Messages older than 90 s drop out of the background.
        ChatSpikeDetector old;
        // The sixth of these is itself a spike, at 0.5 s. Starting again at 200 s leaves both its
        // quiet time and the 90 s window far behind.
        for (int i = 0; i < 30; ++i)
            old.add(t0.addMSecs(i * 100));
        const QDateTime later = t0.addSecs(200);
        for (int i = 0; i < 5; ++i)
            QVERIFY(!old.add(later.addMSecs(i * 500)));
        QVERIFY(old.add(later.addMSecs(2500)));
    }

    void chatAndGifts()
    {
        MomentList list;
        // The gift threshold is inclusive: 98 adds nothing, 99 adds a moment.
        list.onGift(10.0, 98);
        QVERIFY(list.moments().isEmpty());
        list.onGift(10.0, 99);
        QCOMPARE(list.moments().size(), 1);
        QCOMPARE(list.moments()[0].kind, int(Moment::Gift));

        // Six chat messages within 8 s mark a spike at the stream time of the sixth.
        for (int i = 0; i < 5; ++i)
            list.onChatMessage(100.0 + i, t0.addMSecs(i * 500));
        QCOMPARE(list.moments().size(), 1);
        list.onChatMessage(105.0, t0.addMSecs(2500));
        QCOMPARE(list.moments().size(), 2);
        QCOMPARE(list.moments()[1].kind, int(Moment::ChatSpike));
        QCOMPARE(list.moments()[1].time, 105.0);

        // The quiet time starts even when the spike's moment is refused.
        MomentList crowded;
        // The spike at 50.5 falls within 2 s of this mark and is refused.
        crowded.mark(50.0, Moment::Marked);
        for (int i = 0; i < 6; ++i)
            crowded.onChatMessage(50.5, t0.addMSecs(i * 100));
        QCOMPARE(crowded.moments().size(), 1);
        // Stream times from 60 on are clear of the mark at 50, so only the quiet time can keep
        // these messages from adding a moment.
        for (int i = 0; i < 10; ++i)
            crowded.onChatMessage(60.0 + i * 3, t0.addMSecs(1000 + i * 100));
        QCOMPARE(crowded.moments().size(), 1);

        // clear forgets the detector's history too.
        list.clear();
        // The last spike was at 2.5 s on the message clock. Five messages without a moment show
        // the old count is gone; the sixth adding one shows the quiet time is gone too.
        for (int i = 0; i < 5; ++i)
            list.onChatMessage(200.0, t0.addMSecs(3000 + i * 100));
        QVERIFY(list.moments().isEmpty());
        list.onChatMessage(200.0, t0.addMSecs(3600));
        QCOMPARE(list.moments().size(), 1);
    }

    void nextAfter()
    {
        MomentList list;
        // Gaps of 10 s satisfy the 2 s rule, so each mark returns a moment and can be dereferenced
        // unchecked.
        const QString a = list.mark(10, Moment::Marked)->id;
        const QString b = list.mark(20, Moment::Marked)->id;
        const QString c = list.mark(30, Moment::Marked)->id;
        QSignalSpy changed(&list, &MomentList::changed);
        list.setQueued(c, true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(list.nextAfter(a)->id, b);
        // The search skips c, which is queued, and wraps round to the start.
        QCOMPARE(list.nextAfter(b)->id, a);
        QCOMPARE(list.nextAfter(c)->id, a);
        // An unknown id gives the first unqueued moment.
        QCOMPARE(list.nextAfter(QStringLiteral("not there"))->id, a);
        QCOMPARE(list.queuedMoments().size(), 1);
        QCOMPARE(list.queuedMoments()[0].id, c);
        list.setQueued(a, true);
        list.setQueued(b, true);
        QVERIFY(!list.nextAfter(a));
        QCOMPARE(list.queuedMoments().size(), 3);
        list.setQueued(QStringLiteral("nothing"), true);
        // The expected four include the call with the unknown id, besides those for c, a and b.
        QCOMPARE(changed.count(), 4);
        list.setQueued(b, false);
        QCOMPARE(list.nextAfter(b), std::nullopt);  // the only unqueued one is itself
        QCOMPARE(list.nextAfter(a)->id, b);

        MomentList empty;
        QVERIFY(!empty.nextAfter(a));
    }
};

// No GUI application is needed here. The moc include below is, because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMomentList)
#include "tst_moment_list.moc"
