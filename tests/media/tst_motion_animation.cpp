/*
 * Pins down the numbers of the text motion code: easing curves, the order and timing of units,
 * entrance and exit moves, loops, highlights, the background box and the card. The tests work
 * upwards, from the plain functions (applyFeel, unitOrder, entranceStart, exitStart) through the
 * single transforms to evaluateUnit(), which combines them for one unit at a time t. Expected
 * values are mostly written as the formula with its constants, so a changed constant fails in the
 * row that names it. The functions are called with explicit times and indices, and the tests share
 * no state.
 */
#include "media/motion_animation.h"

#include <QSet>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace kavo;

namespace {

// The bound is inclusive, and a NaN on either side compares as not near, so a broken calculation
// fails the check.
bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

// Entry i is the rank of unit i, not the unit that comes i-th. For three units in random order {1,
// 2, 0} means that unit 2 starts first, then unit 0, then unit 1.
QList<int> ranks(int count, const QString& order)
{
    QList<int> r;
    for (int i = 0; i < count; ++i)
        r.append(motion::unitOrder(i, count, order));
    return r;
}

// A default motion plus an exit of 0.3 s with 0.03 s between units. The name is passed through
// unchecked, so tests also use it for names that are no exit preset.
TextMotion withExit(const QString& exitID)
{
    TextMotion m;
    m.exitID = exitID;
    m.exitDuration = 0.3;
    m.exitStagger = 0.03;
    return m;
}

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name ending in _data has added;
// slots without such a partner run once.
class TestMotionAnimation : public QObject {
    Q_OBJECT
private slots:
    void feels_data();
    void feels();
    void bouncyOvershootGrowsWithIntensity();
    void startOrder_data();
    void startOrder();
    void randomOrderIsAPermutation();
    void staggerShrinksToFit_data();
    void staggerShrinksToFit();
    void boxLeadTime_data();
    void boxLeadTime();
    void exitStarts();
    void lastUnitInOrderLeavesAtTheEnd_data();
    void lastUnitInOrderLeavesAtTheEnd();
    void entranceMoves_data();
    void entranceMoves();
    void glitchJitterIsDeterministicAndSettles();
    void revealHidesOnlyBeforeEntrance();
    void loopMoves();
    void loopPhaseFollowsTheUnitIndex_data();
    void loopPhaseFollowsTheUnitIndex();
    void unitOverItsLife();
    void exitAlwaysEasesSmoothly();
    void loopStartsWithoutAJump();
    void highlightLevels_data();
    void highlightLevels();
    void currentHighlightBumpIsCapped();
    void exitNameThatIsNoPresetStillShortensHighlight();
    void backgroundBox_data();
    void backgroundBox();
    void card_data();
    void card();
};

void TestMotionAnimation::feels_data()
{
    QTest::addColumn<QString>("feel");
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<double>("expected");
    // Linear is not clamped: 1.4 comes back as 1.4 in the next row.
    QTest::newRow("linear") << "linear" << 0.3 << 1.0 << 0.3;
    QTest::newRow("linear past the end") << "linear" << 1.4 << 1.0 << 1.4;
    // Snappy is 1 - 2^(-10p), here 1 - 1/32 = 0.96875. At p = 1 the formula alone would give about
    // 0.99902, so the exact 1 asked for in the next row needs its own case; later values stay at 1
    // too.
    QTest::newRow("snappy middle") << "snappy" << 0.5 << 1.0 << 1 - std::pow(2.0, -5);
    QTest::newRow("snappy at 1") << "snappy" << 1.0 << 1.0 << 1.0;
    QTest::newRow("snappy past 1") << "snappy" << 3.0 << 1.0 << 1.0;
    // With q = p - 1 and s = 1.70158 times the intensity, bouncy is 1 + (s + 1)q^3 + s q^2. At p =
    // 0.5 that is 1 - 0.3377 + 0.4254 = 1.0877, already past the target.
    QTest::newRow("bouncy middle") << "bouncy" << 0.5 << 1.0 << 1 + 2.70158 * -0.125 + 1.70158 * 0.25;
    // Intensity 0 is raised to 0.2, so s is 1.70158 * 0.2 = 0.340316 and the result about 0.9175.
    QTest::newRow("bouncy floor of intensity") << "bouncy" << 0.5 << 0.0
                                               << 1 + 1.340316 * -0.125 + 0.340316 * 0.25;
    QTest::newRow("bouncy at 1") << "bouncy" << 1.0 << 1.3 << 1.0;
    QTest::newRow("elastic at 0") << "elastic" << 0.0 << 1.0 << 0.0;
    QTest::newRow("elastic before 0") << "elastic" << -0.5 << 1.0 << 0.0;
    QTest::newRow("elastic at 1") << "elastic" << 1.0 << 1.0 << 1.0;
    // The sine runs over (10p - 0.75) thirds of a turn. At p = 0.3 that is 2.25 * 120 = 270
    // degrees, where the sine is -1, so the value is 1 - 1/8 = 0.875.
    QTest::newRow("elastic middle") << "elastic" << 0.3 << 1.0
                                    << 1 + std::sin((3 - 0.75) * 2.0943951023931953) * std::pow(2.0, -3);
    // The first arc is the parabola 7.5625 p^2, here 0.3025. The second has its lowest point at
    // 6/11 and height 0.75, which gives 0.765625 at p = 0.5.
    QTest::newRow("bounce first arc") << "bounce" << 0.2 << 1.0 << 7.5625 * 0.04;
    QTest::newRow("bounce second arc") << "bounce" << 0.5 << 1.0 << 7.5625 * std::pow(0.5 - 0.5454545454545454, 2) + 0.75;
    QTest::newRow("bounce at 1") << "bounce" << 1.0 << 1.0 << 1.0;
    // Smooth is 1 - (1 - p)^3, so half way in it stands at 0.875. The three rows after it expect
    // the same value, because an empty, unknown or wrongly capitalised name falls back to this
    // curve.
    QTest::newRow("smooth") << "smooth" << 0.5 << 1.0 << 0.875;
    QTest::newRow("empty eases smooth") << "" << 0.5 << 1.0 << 0.875;
    QTest::newRow("unknown eases smooth") << "wobbly" << 0.5 << 1.0 << 0.875;
    QTest::newRow("case matters") << "Linear" << 0.5 << 1.0 << 0.875;
}

void TestMotionAnimation::feels()
{
    QFETCH(QString, feel);
    QFETCH(double, p);
    QFETCH(double, intensity);
    QFETCH(double, expected);
    const double got = motion::applyFeel(p, feel, intensity);
    // The tolerance is tighter than the default of near(), since these are single formulas with no
    // timing sums in them.
    QVERIFY2(near(got, expected, 1e-12), qPrintable(QString::number(got, 'g', 17)));
}

void TestMotionAnimation::bouncyOvershootGrowsWithIntensity()
{
    // Samples the curve at 1001 points and keeps the largest value. Anything above 1 is overshoot.
    const auto peak = [](double k) {
        double best = 0;
        for (int i = 0; i <= 1000; ++i)
            best = std::max(best, motion::applyFeel(i / 1000.0, QStringLiteral("bouncy"), k));
        return best;
    };
    QVERIFY(peak(1.0) > 1.05);
    QVERIFY(peak(2.0) > peak(1.0));
    // The floor: no intensity overshoots less than 0.2 does.
    QCOMPARE(peak(0.0), peak(0.2));
    QVERIFY(peak(0.0) > 1.0);
}

void TestMotionAnimation::startOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QList<int>>("expected");
    // The random ranks are fixed by the count alone. These rows pin the exact sequences, so a
    // change to the generator shows up as a changed look of existing texts.
    QTest::newRow("random 2") << 2 << "random" << QList<int>{0, 1};
    QTest::newRow("random 3") << 3 << "random" << QList<int>{1, 2, 0};
    QTest::newRow("random 4") << 4 << "random" << QList<int>{1, 3, 0, 2};
    QTest::newRow("random 5") << 5 << "random" << QList<int>{1, 4, 0, 2, 3};
    QTest::newRow("random 6") << 6 << "random" << QList<int>{5, 0, 4, 2, 3, 1};
    // Center ranks by distance from the middle, so units on both sides share a rank and start
    // together. With an even count the two middle units both have rank 0.
    QTest::newRow("center 5") << 5 << "center" << QList<int>{2, 1, 0, 1, 2};
    QTest::newRow("center 4") << 4 << "center" << QList<int>{1, 0, 0, 1};
    QTest::newRow("backward 4") << 4 << "backward" << QList<int>{3, 2, 1, 0};
    QTest::newRow("forward 3") << 3 << "forward" << QList<int>{0, 1, 2};
    QTest::newRow("unknown is forward") << 3 << "Random" << QList<int>{0, 1, 2};
}

void TestMotionAnimation::startOrder()
{
    QFETCH(int, count);
    QFETCH(QString, order);
    QFETCH(QList<int>, expected);
    QCOMPARE(ranks(count, order), expected);
}

void TestMotionAnimation::randomOrderIsAPermutation()
{
    for (int n = 1; n <= 64; ++n) {
        const QList<int> r = ranks(n, QStringLiteral("random"));
        // n distinct values with minimum 0 and maximum n - 1 can only be the numbers 0 to n - 1,
        // each used once.
        const QSet<int> seen(r.cbegin(), r.cend());
        QCOMPARE(seen.size(), n);
        QCOMPARE(*std::min_element(r.cbegin(), r.cend()), 0);
        QCOMPARE(*std::max_element(r.cbegin(), r.cend()), n - 1);
        QCOMPARE(ranks(n, QStringLiteral("random")), r); // same every time
    }
    // A count below 1 counts as one unit everywhere.
    for (const char* order : {"forward", "backward", "center", "random"}) {
        QCOMPARE(motion::unitOrder(0, 0, QString::fromLatin1(order)), 0);
        QCOMPARE(motion::unitOrder(0, -3, QString::fromLatin1(order)), 0);
    }
    TextMotion m;
    QCOMPARE(motion::entranceStart(m, 0, 0, 2, false), 0.0);
    // With a box, even a count of -1 gives the ordinary lead time of the first unit, not a
    // negative or undefined start.
    QVERIFY(near(motion::entranceStart(m, 0, -1, 2, true), 0.1575));
}

// Default motion (stagger 0.07, duration 0.45) in forward order: the gap
// between consecutive unit starts.
void TestMotionAnimation::staggerShrinksToFit_data()
{
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("stagger");
    QTest::newRow("room to spare") << 2.0 << 10 << 0.07;
    // The entrances may take up 60 % of the duration. Thirty units at 0.07 s would need 29 * 0.07
    // + 0.45 = 2.48 s, but only 1.2 s are there, so the gap shrinks to 0.75 / 29, about 0.0259 s.
    // Ten units need 1.08 s and keep the full gap.
    QTest::newRow("many units") << 2.0 << 30 << (1.2 - 0.45) / 29;
    QTest::newRow("short text") << 0.8 << 20 << (0.48 - 0.45) / 19;
    // 60 % of 0.5 s is 0.3 s, less than a single entrance of 0.45 s. The gap stops at 0 instead of
    // turning negative, which would reverse the order.
    QTest::newRow("too short: all together") << 0.5 << 20 << 0.0;
    QTest::newRow("one unit") << 0.5 << 1 << 0.0;
}

void TestMotionAnimation::staggerShrinksToFit()
{
    QFETCH(double, duration);
    QFETCH(int, count);
    QFETCH(double, stagger);
    TextMotion m;
    for (int i = 0; i < count; ++i) {
        const double start = motion::entranceStart(m, i, count, duration, false);
        // In forward order the rank equals the index, so the start is simply the index times the
        // gap.
        QVERIFY2(near(start, stagger * i, 1e-9), qPrintable(QStringLiteral("unit %1: %2").arg(i).arg(start)));
    }
}

void TestMotionAnimation::boxLeadTime_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("hasBox");
    QTest::addColumn<double>("firstStart");
    // The lead is 0.45 of the time the box itself takes. Grow and pop take 0.35 s, which gives
    // 0.1575; wipe takes 0.45 s, which gives 0.2025. A still box has nothing to wait for.
    QTest::newRow("grow") << "grow" << true << 0.1575;
    QTest::newRow("wipe") << "wipe" << true << 0.2025;
    QTest::newRow("pop") << "pop" << true << 0.1575;
    QTest::newRow("still") << "still" << true << 0.0;
    QTest::newRow("no box") << "wipe" << false << 0.0;
}

void TestMotionAnimation::boxLeadTime()
{
    QFETCH(QString, box);
    QFETCH(bool, hasBox);
    QFETCH(double, firstStart);
    TextMotion m;
    m.box = box;
    QVERIFY(near(motion::entranceStart(m, 0, 4, 3, hasBox), firstStart));
    // unitTiming() must report the same start as entranceStart(), with the lead included.
    QVERIFY(near(motion::unitTiming(m, 0, 4, 3, hasBox).entranceStart, firstStart));
    // Later units keep their stagger after the lead.
    QVERIFY(near(motion::entranceStart(m, 1, 4, 3, hasBox), firstStart + 0.07));
}

void TestMotionAnimation::exitStarts()
{
    const TextMotion m = withExit(QStringLiteral("fade"));
    // Counted back from the end: the last unit starts at 3 - 0.3 = 2.70 and each earlier one 0.03
    // s sooner, so the first of four starts at 2.70 - 0.09 = 2.61.
    const double expected[] = {2.61, 2.64, 2.67, 2.70};
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> start = motion::exitStart(m, i, 4, 3, false);
        QVERIFY(start.has_value());
        QVERIFY2(near(*start, expected[i]), qPrintable(QString::number(*start, 'g', 17)));
        QVERIFY(motion::unitTiming(m, i, 4, 3, false).hasExit);
    }
    // No exit at all, an unknown name, the wrong case and the name of a loop: none of them is an
    // exit preset, so the result is empty, not a start at the end.
    for (const char* name : {"", "nonsense", "Fade", "wave"}) {
        const TextMotion none = withExit(QString::fromLatin1(name));
        QVERIFY2(!motion::exitStart(none, 0, 4, 3, false).has_value(), name);
        QVERIFY(!motion::unitTiming(none, 0, 4, 3, false).hasExit);
    }
}

void TestMotionAnimation::lastUnitInOrderLeavesAtTheEnd_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("duration");
    QTest::newRow("forward") << "forward" << 5 << 3.0;
    QTest::newRow("backward") << "backward" << 5 << 3.0;
    QTest::newRow("random") << "random" << 6 << 2.0;
    // Unsqueezed, 39 gaps of 0.03 s take 1.17 s, and the first exit would have to start at 1 - 0.3
    // - 1.17 = -0.47 s. The gaps have to shrink while the last exit still ends at 1 s.
    QTest::newRow("exit stagger squeezed") << "forward" << 40 << 1.0;
}

void TestMotionAnimation::lastUnitInOrderLeavesAtTheEnd()
{
    QFETCH(QString, order);
    QFETCH(int, count);
    QFETCH(double, duration);
    TextMotion m = withExit(QStringLiteral("pop"));
    m.order = order;
    double latestEnd = -1;
    for (int i = 0; i < count; ++i) {
        // The optional may be read without a check because pop is a known exit preset.
        const double start = *motion::exitStart(m, i, count, duration, false);
        latestEnd = std::max(latestEnd, start + m.exitDuration);
        // Exits follow the entrance order.
        if (i > 0) {
            const bool laterRank = motion::unitOrder(i, count, order) > motion::unitOrder(i - 1, count, order);
            const double before = *motion::exitStart(m, i - 1, count, duration, false);
            // Equal starts are accepted in both directions, so the check holds even if the gaps
            // shrink to nothing.
            QVERIFY(laterRank ? start >= before : start <= before);
        }
    }
    QVERIFY2(near(latestEnd, duration), qPrintable(QString::number(latestEnd, 'g', 17)));
}

// Unit index 0, font size 100, intensity 1; fields of the result.
void TestMotionAnimation::entranceMoves_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<double>("p");
    QTest::addColumn<QString>("feel");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<QList<double>>("expected"); // dx, dy, scaleX, scaleY, rotation, opacity
    QTest::newRow("pop at start") << "pop" << 0.0 << "bouncy" << 1.0 << QList<double>{0, 0, 0, 0, 0, 0};
    // Pop's opacity runs at 2.5 times the progress and is full at 0.4. Scale follows the eased
    // progress, and opacity does not wait for it.
    QTest::newRow("pop opacity saturates early") << "pop" << 0.4 << "linear" << 1.0
                                                 << QList<double>{0, 0, 0.4, 0.4, 0, 1};
    // Distances scale with the font size: 0.9 of it for rise, which is 90 at size 100.
    QTest::newRow("rise at start") << "rise" << 0.0 << "smooth" << 1.0 << QList<double>{0, 90, 1, 1, 0, 0};
    QTest::newRow("drop at start") << "drop" << 0.0 << "bounce" << 1.0 << QList<double>{0, -140, 1, 1, 0, 0};
    QTest::newRow("slide half way") << "slide" << 0.5 << "linear" << 1.0 << QList<double>{110, 0, 1, 1, 0, 1};
    QTest::newRow("typewriter at 0 is hidden") << "typewriter" << 0.0 << "linear" << 1.0
                                               << QList<double>{0, 0, 1, 1, 0, 0};
    // Typewriter has no ramp; the unit is fully visible as soon as the progress is above 0.
    QTest::newRow("typewriter just after 0 shows") << "typewriter" << 1e-9 << "linear" << 1.0
                                                   << QList<double>{0, 0, 1, 1, 0, 1};
    QTest::newRow("fade half way") << "fade" << 0.5 << "linear" << 1.0 << QList<double>{0, 6, 1, 1, 0, 0.5};
    QTest::newRow("focus at start") << "focus" << 0.0 << "snappy" << 1.0 << QList<double>{0, 0, 2.4, 2.4, 0, 0};
    QTest::newRow("flip at start") << "flip" << 0.0 << "linear" << 1.0 << QList<double>{0, -25, 1, 0, 0, 0};
    QTest::newRow("spin at start") << "spin" << 0.0 << "linear" << 1.0
                                   << QList<double>{0, 0, 0.2, 0.2, -2.356194490192345, 0};
    // Elastic starts flat and twice as high. The two scales add up to 2 all the way, which gives
    // 0.5 and 1.5 half way in.
    QTest::newRow("elastic at start") << "elastic" << 0.0 << "linear" << 1.0 << QList<double>{0, 0, 0, 2, 0, 0};
    QTest::newRow("elastic half way") << "elastic" << 0.5 << "linear" << 1.0 << QList<double>{0, 0, 0.5, 1.5, 0, 1};
    // The height has a floor of 0.05. Once the progress is larger it follows the progress, which
    // is why the early row below expects 0.1.
    QTest::newRow("stretch at start") << "stretch" << 0.0 << "linear" << 1.0 << QList<double>{0, 0, 2.6, 0.05, 0, 0};
    QTest::newRow("tilt at start") << "tilt" << 0.0 << "linear" << 1.0 << QList<double>{0, 70, 1, 1, 0.45, 0};
    QTest::newRow("zoomOut at start") << "zoomOut" << 0.0 << "snappy" << 1.0 << QList<double>{0, 0, 3.2, 3.2, 0, 0};
    // Before their entrance the reveals hide the unit, whatever the clip.
    QTest::newRow("reveal at start") << "reveal" << 0.0 << "linear" << 1.0 << QList<double>{0, 135, 1, 1, 0, 0};
    QTest::newRow("revealDown at start") << "revealDown" << 0.0 << "linear" << 1.0
                                         << QList<double>{0, -135, 1, 1, 0, 0};
    QTest::newRow("unknown fades") << "sparkle" << 0.5 << "linear" << 1.0 << QList<double>{0, 0, 1, 1, 0, 0.5};
    // A tenth of the way in at intensity 1.5: each move's distance, scale and
    // opacity ramp as its own formula has them.
    const auto early = [](const char* preset, QList<double> expected) {
        QTest::newRow(qPrintable(QStringLiteral("%1 early, strong").arg(QLatin1String(preset))))
            << QString::fromLatin1(preset) << 0.1 << "linear" << 1.5 << expected;
    };
    early("pop", {0, 0, 0.1, 0.1, 0, 0.25});
    early("rise", {0, 121.5, 1, 1, 0, 0.25});
    early("drop", {0, -189, 1, 1, 0, 0.4});
    early("slide", {297, 0, 1, 1, 0, 0.25});
    early("typewriter", {0, 0, 1, 1, 0, 1});
    early("fade", {0, 16.2, 1, 1, 0, 0.1});
    early("focus", {0, 0, 2.89, 2.89, 0, 0.18});
    early("flip", {0, -33.75, 1, 0.1, 0, 0.3});
    early("spin", {0, 0, 0.28, 0.28, -1.5 * 0.9 * 3 * std::numbers::pi / 4, 0.25});
    // The same as at intensity 1 would be: elastic's scales depend on the progress alone.
    early("elastic", {0, 0, 0.1, 1.9, 0, 0.4});
    early("stretch", {0, 0, 3.16, 0.1, 0, 0.3});
    early("tilt", {0, 94.5, 1, 1, 0.6075, 0.25});
    early("zoomOut", {0, 0, 3.97, 3.97, 0, 0.5});
    early("reveal", {0, 182.25, 1, 1, 0, 1});
    early("revealDown", {0, -182.25, 1, 1, 0, 1});
    early("sparkle", {0, 0, 1, 1, 0, 0.1});
    // Taking the names from the code gives a newly added preset its row here without further work.
    // It must end at the identity, or the unit would jump when its entrance is over. Glitch
    // depends on the clock and is checked in a test of its own.
    for (const QString& name : motion::entrancePresetNames()) {
        if (name != QLatin1String("glitch"))
            QTest::newRow(qPrintable(name + QStringLiteral(" settled"))) << name << 1.0 << "smooth" << 1.0
                                                                        << QList<double>{0, 0, 1, 1, 0, 1};
    }
}

void TestMotionAnimation::entranceMoves()
{
    QFETCH(QString, preset);
    QFETCH(double, p);
    QFETCH(QString, feel);
    QFETCH(double, intensity);
    QFETCH(QList<double>, expected);
    UnitTransform u;
    // Unit 0, font size 100 and clock time 0.5; the rows are written for these values.
    motion::entranceTransform(preset, p, feel, intensity, 0, 100, 0.5, u);
    const QList<double> got{u.dx, u.dy, u.scaleX, u.scaleY, u.rotation, u.opacity};
    for (int f = 0; f < 6; ++f)
        QVERIFY2(near(got[f], expected[f], 1e-9), qPrintable(QStringLiteral("field %1 is %2").arg(f).arg(got[f])));
    // The highlight level is not part of an entrance and must stay untouched.
    QCOMPARE(u.level, 0.0);
}

void TestMotionAnimation::glitchJitterIsDeterministicAndSettles()
{
    // Progress and clock time are passed separately: the first sets how strong the jitter is, the
    // second picks the random step.
    const auto at = [](double p, int index, double t) {
        UnitTransform u;
        motion::entranceTransform(QStringLiteral("glitch"), p, QStringLiteral("linear"), 1.0, index, 100, t, u);
        return u;
    };
    QVERIFY(at(0.3, 2, 0.51) == at(0.3, 2, 0.51));
    // Within one 1/24 s step the jitter holds; units differ from each other.
    QCOMPARE(at(0.3, 2, 0.505).dx, at(0.3, 2, 0.52).dx);
    QVERIFY(at(0.3, 2, 0.51).dx != at(0.3, 3, 0.51).dx);
    // Before its entrance a unit never flickers on.
    for (int step = 0; step < 240; ++step)
        QCOMPARE(at(0.0, step % 7, step / 24.0 + 0.01).opacity, 0.0);
    const UnitTransform done = at(1.0, 2, 0.51);
    QCOMPARE(done.opacity, 1.0);
    QCOMPARE(done.dx, 0.0);
    QCOMPARE(done.dy, 0.0);
    QCOMPARE(done.scaleX, 1.0);
    // It flickers: some early steps hide the unit, some show it.
    int hidden = 0;
    // The added 0.01 s puts each sample about a quarter into its step, away from the boundary
    // where rounding could pick the neighbouring step.
    for (int step = 0; step < 48; ++step)
        hidden += at(0.05, 0, step / 24.0 + 0.01).opacity == 0.0 ? 1 : 0;
    QVERIFY(hidden > 0 && hidden < 48);

    // Over many steps the jitter fills its range (font size 100: 35 px
    // across, 20 px up and down, 15 % wider or narrower) and shrinks with the
    // raw progress; the unit shows on about 0.35 + 0.65p of the steps.
    for (double p : {0.001, 0.5}) {
        double dx = 0, dy = 0, sx = 0;
        int shown = 0;
        const int steps = 2400;
        for (int step = 0; step < steps; ++step) {
            const UnitTransform u = at(p, 1, step / 24.0 + 0.01);
            dx = std::max(dx, std::abs(u.dx));
            dy = std::max(dy, std::abs(u.dy));
            sx = std::max(sx, std::abs(u.scaleX - 1));
            shown += u.opacity == 1.0 ? 1 : 0;
        }
        const double b = 1 - p;
        // The upper bound is strict for each sample, and the lower one asks that 2400 samples come
        // within 5 % of it. At p = 0.5 the largest dx must lie above 16.625 and at most at 17.5.
        QVERIFY2(dx <= 35 * b && dx > 0.95 * 35 * b, qPrintable(QString::number(dx)));
        QVERIFY2(dy <= 20 * b && dy > 0.95 * 20 * b, qPrintable(QString::number(dy)));
        QVERIFY2(sx <= 0.15 * b && sx > 0.95 * 0.15 * b, qPrintable(QString::number(sx)));
        const double visible = double(shown) / steps;
        // At p = 0.5 the expected share is 0.35 + 0.325 = 0.675. The margin of 0.05 allows for the
        // spread of a random share.
        QVERIFY2(std::abs(visible - (0.35 + 0.65 * p)) < 0.05, qPrintable(QString::number(visible)));
    }
}

void TestMotionAnimation::revealHidesOnlyBeforeEntrance()
{
    // At every intensity: hidden before the entrance, the opacity left alone
    // once it has begun (the painter's clip does the revealing).
    for (const char* preset : {"reveal", "revealDown"}) {
        for (double k : {0.0, 0.1, 0.3, 1.0, 2.0}) {
            for (double p : {-0.5, 0.0, 0.001, 0.3, 0.7, 1.0}) {
                UnitTransform u;
                // An odd starting value shows whether the opacity is really left alone; starting
                // from 1 could not tell that from being set to 1.
                u.opacity = 0.25;
                motion::entranceTransform(QString::fromLatin1(preset), p, QStringLiteral("snappy"), k, 0, 80, 0, u);
                QCOMPARE(u.opacity, p > 0 ? 0.25 : 0.0);
            }
        }
    }
    // Intensity has a floor of 0.3 for the reveal distance.
    UnitTransform low;
    motion::entranceTransform(QStringLiteral("reveal"), 0, QStringLiteral("linear"), 0.0, 0, 100, 0, low);
    // At full intensity the distance is 135 for size 100, so the floor leaves 40.5.
    QVERIFY(near(low.dy, 0.3 * 135));
}

void TestMotionAnimation::loopMoves()
{
    // tau is the loop's own time, and the font size is fixed at 100. The transform starts as the
    // identity, so what comes back is the loop's share alone.
    const auto loop = [](const char* name, double tau, int index, double amount) {
        UnitTransform u;
        motion::loopTransform(QString::fromLatin1(name), tau, index, amount, 100, u);
        return u;
    };
    // Spin is an entrance and not a loop, and names are case sensitive; both calls must leave the
    // transform as it was.
    QVERIFY(loop("spin", 0.3, 1, 1) == UnitTransform());
    QVERIFY(loop("Wave", 0.3, 1, 1) == UnitTransform());
    QVERIFY(near(loop("wave", 0, 0, 1).dy, 0));
    // Wave runs at 1.1 cycles a second, so 0.25 / 1.1 is a quarter cycle, where the sine peaks. Up
    // is negative, hence -12.
    QVERIFY(near(loop("wave", 0.25 / 1.1, 0, 1).dy, -12));
    // Neighbouring units are out of phase.
    QVERIFY(!near(loop("wave", 0.1, 0, 1).dy, loop("wave", 0.1, 1, 1).dy));
    // Pulse swings between 1 and 1.06 and does not go below its normal size: the top comes after a
    // quarter cycle, the bottom after three quarters.
    QVERIFY(near(loop("pulse", 0.25 / 1.6, 0, 1).scaleX, 1.06));
    QVERIFY(near(loop("pulse", 0.75 / 1.6, 0, 1).scaleX, 1.0));
    const UnitTransform jelly = loop("jelly", 0.25 / 1.8, 0, 2);
    // The amount multiplies the swing, 2 * 0.07 = 0.14. Width and height move in opposite
    // directions.
    QVERIFY(near(jelly.scaleX, 1.14));
    QVERIFY(near(jelly.scaleY, 0.86));
    QVERIFY(near(loop("swing", 0.25 / 0.9, 0, 1).rotation, 0.09));
    const UnitTransform fl = loop("float", 0.25 / 0.45, 0, 1);
    QVERIFY(near(fl.dy, -8));
    // The tilt runs at 0.35 cycles a second against 0.45 for the height, so the two drift apart
    // and the motion does not look mechanical.
    QVERIFY(near(fl.rotation, std::sin(0.35 * 2 * std::numbers::pi * 0.25 / 0.45) * 0.03));
    // Shake jumps 20 times a second and stays within its amplitude.
    QVERIFY(loop("shake", 0.101, 0, 1) == loop("shake", 0.149, 0, 1));
    for (int step = 0; step < 40; ++step) {
        const UnitTransform s = loop("shake", step / 20.0, 1, 1);
        QVERIFY(std::abs(s.dx) <= 5 && std::abs(s.dy) <= 5);
    }
    // An amount of 0 switches off even the random jumps.
    QVERIFY(loop("shake", 0.0, 0, 0) == UnitTransform());
}

// At loop time 0 only each loop's index term is left: unit 2, amount 1,
// font size 100.
void TestMotionAnimation::loopPhaseFollowsTheUnitIndex_data()
{
    QTest::addColumn<QString>("loop");
    QTest::addColumn<QList<double>>("expected"); // dx, dy, scaleX, scaleY, rotation
    // Each unit lags 0.55 behind its neighbour, 1.1 for unit 2. The lag turns the sine negative at
    // time 0, and with up as negative the offset comes out positive.
    QTest::newRow("wave") << "wave" << QList<double>{0, 12 * std::sin(1.1), 1, 1, 0};
    // Height and tilt carry different index terms, 0.3 and 1.0 per unit.
    QTest::newRow("float") << "float" << QList<double>{0, -8 * std::sin(0.6), 1, 1, 0.03 * std::sin(2.0)};
    // Without an index term the units pulse together. At time 0 the sine is 0, which is the middle
    // between 1 and 1.06.
    QTest::newRow("pulse has no index term") << "pulse" << QList<double>{0, 0, 1.03, 1.03, 0};
    QTest::newRow("jelly") << "jelly"
                           << QList<double>{0, 0, 1 + 0.07 * std::sin(0.8), 1 - 0.07 * std::sin(0.8), 0};
    QTest::newRow("swing") << "swing" << QList<double>{0, 0, 1, 1, 0.09 * std::sin(1.2)};
}

void TestMotionAnimation::loopPhaseFollowsTheUnitIndex()
{
    QFETCH(QString, loop);
    QFETCH(QList<double>, expected);
    UnitTransform u;
    motion::loopTransform(loop, 0, 2, 1, 100, u);
    const QList<double> got{u.dx, u.dy, u.scaleX, u.scaleY, u.rotation};
    for (int f = 0; f < 5; ++f)
        QVERIFY2(near(got[f], expected[f], 1e-12), qPrintable(QStringLiteral("field %1 is %2").arg(f).arg(got[f])));
    QCOMPARE(u.opacity, 1.0);
}

void TestMotionAnimation::unitOverItsLife()
{
    TextMotion m = withExit(QStringLiteral("fade"));
    const int n = 4;
    const double D = 3;
    // Unit 2 starts at 2 * 0.07 = 0.14 s, so the sample 0.1 s earlier is still at a time above 0.
    const double start = motion::entranceStart(m, 2, n, D, false);
    // Before its entrance the unit is invisible and shrunk to nothing (pop).
    const UnitTransform before = motion::evaluateUnit(m, 2, n, start - 0.1, D, 60, false);
    QVERIFY(near(before.opacity, 0));
    QVERIFY(near(before.scaleX, 0));
    // Standing: the identity.
    const UnitTransform standing = motion::evaluateUnit(m, 2, n, 1.5, D, 60, false);
    QVERIFY(near(standing.scaleX, 1) && near(standing.opacity, 1) && near(standing.dy, 0));
    // Gone after its exit; the last unit leaves exactly at D.
    QVERIFY(near(motion::evaluateUnit(m, 3, n, D, D, 60, false).opacity, 0));
    QVERIFY(motion::evaluateUnit(m, 3, n, D - 0.15, D, 60, false).opacity > 0.1);
    // An unknown preset animates as "pop" with its bouncy feel.
    TextMotion unknown = m;
    unknown.presetID = QStringLiteral("sparkle");
    TextMotion pop = m;
    pop.presetID = QStringLiteral("pop");
    // The three times lie inside the first unit's entrance of 0.45 s, where a different preset or
    // feel would show.
    for (double t : {0.05, 0.2, 0.4})
        QVERIFY(motion::evaluateUnit(unknown, 0, n, t, D, 60, false) == motion::evaluateUnit(pop, 0, n, t, D, 60, false));
    // The motion's own feel replaces the preset's.
    TextMotion linear = pop;
    linear.feel = QStringLiteral("linear");
    // Half way through, linear gives exactly 0.5, while pop's own bouncy curve would already be
    // past 1.
    QVERIFY(near(motion::evaluateUnit(linear, 0, n, 0.45 / 2, D, 60, false).scaleX, 0.5));
}

void TestMotionAnimation::exitAlwaysEasesSmoothly()
{
    TextMotion m = withExit(QStringLiteral("rise"));
    // Typewriter does not move the unit, so the whole dy comes from the exit. The linear feel is
    // set to show that the exit ignores it.
    m.presetID = QStringLiteral("typewriter");
    m.feel = QStringLiteral("linear");
    const double D = 3;
    const double exit = *motion::exitStart(m, 0, 1, D, false);
    const double x = 0.5;
    const UnitTransform u = motion::evaluateUnit(m, 0, 1, exit + x * m.exitDuration, D, 100, false);
    const double e = 1 - std::pow(x, 3); // smooth of 1 - x
    // An exit is the entrance played backwards. Half way out the eased value is 0.875, leaving 90
    // * 0.125 = 11.25; with the linear feel it would be 45.
    QVERIFY2(near(u.dy, 100 * 0.9 * (1 - e)), qPrintable(QString::number(u.dy)));
}

void TestMotionAnimation::loopStartsWithoutAJump()
{
    TextMotion looping;
    looping.loopID = QStringLiteral("wave");
    looping.loopAmount = 2;
    // The same motion without the loop serves as the reference, so that only the loop's share can
    // differ.
    TextMotion still = looping;
    still.loopID.clear();
    const double start = motion::entranceStart(looping, 1, 3, 3, false);
    // At the first instant of the entrance the loop adds nothing.
    QVERIFY(motion::evaluateUnit(looping, 1, 3, start, 3, 80, false)
            == motion::evaluateUnit(still, 1, 3, start, 3, 80, false));
    // Half way in, the loop plays at the smoothstep of the progress (0.5 of 2).
    const double half = start + looping.duration / 2;
    UnitTransform halfLoop;
    // The loop clock is zero at the end of the entrance and therefore negative during it, here
    // -0.225 s. That lets it run on without a break when the entrance is over.
    motion::loopTransform(QStringLiteral("wave"), half - start - looping.duration, 1, 1.0, 80, halfLoop);
    // The default entrance changes scale and opacity but not dy, so dy shows the loop on its own.
    QVERIFY(near(motion::evaluateUnit(looping, 1, 3, half, 3, 80, false).dy, halfLoop.dy));
    // After the entrance the loop runs on its own clock from the entrance end.
    const double t = start + looping.duration + 0.2;
    UnitTransform expected;
    motion::loopTransform(QStringLiteral("wave"), 0.2, 1, 2, 80, expected);
    QVERIFY(near(motion::evaluateUnit(looping, 1, 3, t, 3, 80, false).dy, expected.dy));
}

// Two units, D = 2, no box: slots of 1 s. Level of unit 1 at time t.
void TestMotionAnimation::highlightLevels_data()
{
    QTest::addColumn<QString>("highlight");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("level");
    QTest::newRow("none") << "none" << 1.5 << 0.0;
    // Unit 1's slot runs from 1 s to 2 s, and nothing may light up before it begins.
    QTest::newRow("current before its slot") << "current" << 0.99 << 0.0;
    // Lighting up takes 0.08 s, so 0.04 s into the slot the level is 0.5.
    QTest::newRow("current ramping up") << "current" << 1.04 << 0.5;
    QTest::newRow("current lit") << "current" << 1.5 << 1.0;
    QTest::newRow("current dark again") << "current" << 2.1 << 0.0;
    QTest::newRow("fill lit") << "fill" << 1.5 << 1.0;
    // At 2.5 s the slot and the text's 2 s are both over. Fill keeps its level here, whereas
    // current has dropped back to 0 by 2.1 s.
    QTest::newRow("fill stays lit") << "fill" << 2.5 << 1.0;
    QTest::newRow("unknown behaves as fill") << "karaoke" << 2.5 << 1.0;
}

void TestMotionAnimation::highlightLevels()
{
    QFETCH(QString, highlight);
    QFETCH(double, t);
    QFETCH(double, level);
    TextMotion m;
    m.highlight = highlight;
    const double got = motion::evaluateUnit(m, 1, 2, t, 2, 50, false).level;
    QVERIFY2(near(got, level, 1e-9), qPrintable(QString::number(got)));
}

void TestMotionAnimation::currentHighlightBumpIsCapped()
{
    TextMotion m;
    m.presetID = QStringLiteral("fade"); // an entrance that never scales
    m.highlight = QStringLiteral("current");
    m.intensity = 2;
    double largest = 0;
    // Steps of 0.01 s cover the whole 3 s. Since fade leaves the scale at 1, whatever lies above 1
    // is the highlight's bump, and at intensity 2 it must stop at 1.09.
    for (int step = 0; step <= 300; ++step)
        largest = std::max(largest, motion::evaluateUnit(m, 0, 1, step / 100.0, 3, 50, false).scaleX);
    QVERIFY2(near(largest, 1.09, 1e-9), qPrintable(QString::number(largest, 'g', 17)));
    m.highlight = QStringLiteral("fill");
    // At 2 s the unit is fully lit, yet fill only colours it and adds no bump.
    QVERIFY(near(motion::evaluateUnit(m, 0, 1, 2, 3, 50, false).scaleX, 1.0));
}

void TestMotionAnimation::exitNameThatIsNoPresetStillShortensHighlight()
{
    // The two checks on the name differ on purpose: the slots shrink as soon as the exit name is
    // not empty, while an exit is played only for a known preset. Making both use the same check
    // would shift the highlights of such texts.
    TextMotion m;
    m.highlight = QStringLiteral("fill");
    m.exitDuration = 1;
    // No exit: slots of 1.5 s, so unit 1 is still dark at 1.08 s.
    QVERIFY(near(motion::evaluateUnit(m, 1, 2, 1.08, 3, 50, false).level, 0));
    m.exitID = QStringLiteral("nonsense");
    QVERIFY(!motion::exitStart(m, 1, 2, 3, false).has_value());
    // (3 - 1) / 2 = 1 s slots: unit 1 lights at 1 s and is fully lit by 1.08 s.
    QVERIFY(near(motion::evaluateUnit(m, 1, 2, 1.08, 3, 50, false).level, 1));
    // Yet the unit itself never leaves.
    QVERIFY(near(motion::evaluateUnit(m, 1, 2, 3, 3, 50, false).opacity, 1));
    // With a box lead the slots shift by the lead time.
    m.exitID.clear();
    // A single unit's slot starts with the lead of 0.1575 s, and 0.04 s later the ramp of 0.08 s
    // is half done.
    QVERIFY(near(motion::evaluateUnit(m, 0, 1, 0.1575 + 0.04, 3, 50, true).level, 0.5));
}

void TestMotionAnimation::backgroundBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("exitID");
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");
    QTest::addColumn<double>("opacity");
    QTest::newRow("grow at start") << "grow" << "" << 0.0 << 0.0 << 1.0 << 0.0;
    QTest::newRow("grow done") << "grow" << "" << 0.35 << 1.0 << 1.0 << 1.0;
    // Wipe takes 0.45 s, so 0.225 s is half way and the smooth curve stands at 0.875. Fade below
    // takes 0.35 s and reaches the same value at 0.175 s.
    QTest::newRow("wipe half way") << "wipe" << "" << 0.225 << 0.875 << 1.0 << 1.0;
    QTest::newRow("fade half way") << "fade" << "" << 0.175 << 1.0 << 1.0 << 0.875;
    // The same shape as the bouncy feel, but with s = 1.9. At 0.7 of the way q is -0.3, so the
    // scale is 1 - 0.0783 + 0.171 = 1.0927 in both directions.
    QTest::newRow("pop overshoots") << "pop" << "" << 0.7 * 0.35 << 1 + 2.9 * -0.027 + 1.9 * 0.09 << 1 + 2.9 * -0.027 + 1.9 * 0.09 << 1.0;
    QTest::newRow("still") << "still" << "" << 0.0 << 1.0 << 1.0 << 1.0;
    QTest::newRow("unknown") << "slide" << "" << 0.0 << 1.0 << 1.0 << 1.0;
    QTest::newRow("exit at the end") << "grow" << "fade" << 3.0 << 0.85 << 1.0 << 0.0;
    // Half way out the width has lost half of its 0.15, so it shrinks evenly, while the opacity
    // has lost only 0.5^3 = 0.125 and drops faster towards the end.
    QTest::newRow("exit half way") << "grow" << "fade" << 2.85 << 1 - 0.075 << 1.0 << 1 - 0.125;
    // As with the units, an unknown exit name leaves the box standing to the end.
    QTest::newRow("exit that is no preset") << "grow" << "nonsense" << 3.0 << 1.0 << 1.0 << 1.0;
}

void TestMotionAnimation::backgroundBox()
{
    QFETCH(QString, box);
    QFETCH(QString, exitID);
    QFETCH(double, t);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);
    QFETCH(double, opacity);
    TextMotion m = withExit(exitID);
    m.box = box;
    // The text's duration is 3 s, so the exit of 0.3 s set by withExit() begins at 2.7 s.
    const UnitTransform u = motion::boxTransform(m, t, 3);
    QVERIFY2(near(u.scaleX, scaleX, 1e-9), qPrintable(QString::number(u.scaleX)));
    QVERIFY2(near(u.scaleY, scaleY, 1e-9), qPrintable(QString::number(u.scaleY)));
    QVERIFY2(near(u.opacity, opacity, 1e-9), qPrintable(QString::number(u.opacity)));
}

void TestMotionAnimation::card_data()
{
    QTest::addColumn<QString>("entrance");
    QTest::addColumn<QString>("exit");
    QTest::addColumn<double>("t");
    QTest::addColumn<QList<double>>("expected"); // opacity, shade, reveal, offsetY
    QTest::newRow("shade entrance start") << "shade" << "slideUp" << 0.0 << QList<double>{1, 1, 0, 0};
    // The card's entrance takes 0.3 s. Half way in, the shade follows the eased value, 1 - 0.875 =
    // 0.125, but the reveal follows the plain progress of 0.5.
    QTest::newRow("shade entrance half") << "shade" << "slideUp" << 0.15 << QList<double>{1, 0.125, 0.5, 0};
    QTest::newRow("fade entrance half") << "fade" << "fade" << 0.15 << QList<double>{0.875, 0, 0, 0};
    // The entrance begins at -1 and the exit below ends at 1.02, so both move the card in the same
    // direction.
    QTest::newRow("slide from below") << "slide" << "fade" << 0.0 << QList<double>{1, 0, 0, -1};
    QTest::newRow("slideUp at the end") << "fade" << "slideUp" << 3.0 << QList<double>{1, 0, 0, 1.02};
    // A card's exit takes 0.35 s, and 0.175 s before the end is half way. The offset grows with
    // the cube of the progress: 0.5^3 = 0.125 of the full 1.02.
    QTest::newRow("slideUp half way") << "fade" << "slideUp" << 3 - 0.175 << QList<double>{1, 0, 0, 1.02 * 0.125};
    QTest::newRow("shade exit") << "fade" << "shade" << 3 - 0.175 << QList<double>{1, 0.125, 0.5, 0};
    QTest::newRow("fade exit at the end") << "fade" << "fade" << 3.0 << QList<double>{0, 0, 0, 0};
    // Names that are not known leave the card fully visible and in place, even at the last moment.
    QTest::newRow("unknown names") << "cut" << "cut" << 3.0 << QList<double>{1, 0, 0, 0};
}

void TestMotionAnimation::card()
{
    QFETCH(QString, entrance);
    QFETCH(QString, exit);
    QFETCH(double, t);
    QFETCH(QList<double>, expected);
    CardStyle c;
    c.entrance = entrance;
    c.exit = exit;
    const motion::CardState s = motion::cardTransform(c, t, 3);
    const QList<double> got{s.opacity, s.shade, s.reveal, s.offsetY};
    for (int f = 0; f < 4; ++f)
        QVERIFY2(near(got[f], expected[f], 1e-9), qPrintable(QStringLiteral("field %1 is %2").arg(f).arg(got[f])));
}

// The guiless main sets up a QCoreApplication, so no display is needed. The moc include after it
// is required because the class with Q_OBJECT is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestMotionAnimation)
#include "tst_motion_animation.moc"
