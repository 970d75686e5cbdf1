/*
 * Turns a text's motion settings and a moment t into the numbers a painter needs for one unit, the
 * background box or the card. evaluateUnit drives the unit side: unitOrder gives a rank,
 * unitTiming turns the rank into start times, entranceTransform plays the entrance at progress p,
 * and the exit and loop are merged in through compose before the highlight is added. Exits have no
 * formulas of their own; they are entrance moves run with progress falling from 1 to 0. No state
 * is kept between calls, so even the jitter and the shuffle are computed from the arguments.
 */
#include "media/motion_animation.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace kavo {
namespace motion {

namespace {

double clamp01(double x)
{
    return std::min(std::max(x, 0.0), 1.0);
}

// Stays in 0..1 for negative input too, since floor rounds down: fract(-0.25) is 0.75. hash needs
// this because its sine is negative half the time.
double fract(double y)
{
    return y - std::floor(y);
}

// A cheap stateless jitter source: the same x always gives the same value.
double hash(double x)
{
    return fract(std::sin(x) * 43758.5453);
}

double cube(double x)
{
    return x * x * x;
}

// A background box appears first; units wait for part of its animation.
double leadTime(const TextMotion& m, bool boxLead)
{
    // Units start after 45 % of the box's animation, so a box of 0.4 s delays them by 0.18 s. A
    // "still" box has nothing to wait for.
    return boxLead && m.box != QLatin1String("still") ? 0.45 * m.boxDuration() : 0.0;
}

// Four parabolas with equal curvature, the first rising to 1 and the others dipping to 0.75,
// 0.9375 and 0.984375. They meet at exactly 1 at p = 4/11, 8/11 and 10/11, so changing one
// constant alone would make the motion jump.
double bounceOut(double p)
{
    constexpr double n = 7.5625;
    if (p < 0.36363636363636365)
        return n * p * p;
    if (p < 0.7272727272727273) {
        const double q = p - 0.5454545454545454;
        return n * q * q + 0.75;
    }
    if (p < 0.9090909090909091) {
        const double q = p - 0.8181818181818182;
        return n * q * q + 0.9375;
    }
    const double q = p - 0.9545454545454546;
    return n * q * q + 0.984375;
}

} // namespace

// A default UnitTransform is neutral here (zeros for the sums, ones for the products), so fields a
// move leaves alone don't disturb the other side.
UnitTransform compose(const UnitTransform& a, const UnitTransform& b)
{
    UnitTransform r;
    r.dx = a.dx + b.dx;
    r.dy = a.dy + b.dy;
    r.rotation = a.rotation + b.rotation;
    r.scaleX = a.scaleX * b.scaleX;
    r.scaleY = a.scaleY * b.scaleY;
    r.opacity = a.opacity * b.opacity;
    r.level = std::max(a.level, b.level);
    return r;
}

double easeOutBack(double p, double overshoot)
{
    // At p = 0, q is -1 and the terms cancel to 0; at p = 1 both vanish and leave 1. In between
    // the result passes 1, by about a tenth for an overshoot of 1.70158, so callers must expect
    // values above 1.
    const double q = p - 1;
    return 1 + (overshoot + 1) * cube(q) + overshoot * q * q;
}

double easeOutExpo(double p)
{
    // The power alone would stop at 1 - 1/1024 when p is 1, leaving the unit slightly off its
    // resting place, so the end is set to exactly 1.
    return p >= 1 ? 1.0 : 1 - std::pow(2.0, -10 * p);
}

double applyFeel(double p, const QString& feel, double intensity)
{
    if (feel == QLatin1String("linear"))
        return p;
    if (feel == QLatin1String("snappy"))
        return easeOutExpo(p);
    // The floor of 0.2 keeps a small overshoot even at zero intensity; otherwise "bouncy" would
    // lose its bounce.
    if (feel == QLatin1String("bouncy"))
        return easeOutBack(p, std::max(intensity, 0.2) * 1.70158);
    if (feel == QLatin1String("elastic")) {
        if (p <= 0)
            return 0;
        if (p >= 1)
            return 1;
        // A sine with a period of 0.3 in p, damped by the falling power. The early returns pin
        // both ends, because at p = 1 a trace of the sine would remain.
        return 1 + std::sin((10 * p - 0.75) * 2.0943951023931953) * std::pow(2.0, -10 * p);
    }
    if (feel == QLatin1String("bounce"))
        return bounceOut(p);
    return 1 - cube(1 - p);
}

int unitOrder(int index, int count, const QString& order)
{
    const int n = std::max(count, 1);
    if (order == QLatin1String("backward"))
        return n - index - 1;
    // Rank is the distance from the middle, rounded down, so units share ranks and start together:
    // five units get 2, 1, 0, 1, 2 and four get 1, 0, 0, 1.
    if (order == QLatin1String("center"))
        return int(std::floor(std::abs(index - (n - 1) * 0.5)));
    // Shuffles the numbers 0..n-1 and reads the rank at index. An index outside the range is
    // returned unchanged, which also keeps the list access in bounds.
    if (order == QLatin1String("random")) {
        if (index < 0 || index >= n)
            return index;
        QList<int> a(n);
        for (int j = 0; j < n; ++j)
            a[j] = j;
        if (n >= 2) {
            // A fixed generator keeps the shuffle the same on every frame and
            // machine; only the count seeds it.
            std::uint64_t seed = std::uint64_t(n + 7) * 0x9E3779B97F4A7C15ull;
            for (int k = n - 1; k >= 1; --k) {
                // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere.
                // The shift leaves 31 bits, drawn from the better-mixed upper half, and the
                // remainder picks a slot in 0..k for the swap.
                seed = seed * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
                const int j = int((seed >> 33) % std::uint64_t(k + 1));
                std::swap(a[k], a[j]);
            }
        }
        return a[index];
    }
    return index;
}

UnitTiming unitTiming(const TextMotion& m, int index, int count, double duration, bool boxLead)
{
    const int n = std::max(count, 1);
    const int k = unitOrder(index, n, m.order);
    const double lead = leadTime(m, boxLead);

    // Entrances finish by 60 % of the text where the stagger allows.
    double stagger = 0;
    // The stagger shrinks when the units wouldn't fit. With five units, a 2 s text, no lead, 0.4 s
    // entrances and a stagger of 0.3, the limit is (1.2 - 0.4) / 4 = 0.2, so the last entrance
    // runs from 0.8 to 1.2. When one entrance is longer than the window, the outer max gives 0 and
    // all units start together. A single unit skips this, as n - 1 would divide by zero.
    if (n >= 2)
        stagger = std::max(0.0, std::min(m.stagger, (std::max(0.6 * duration - lead, 0.05) - m.duration) / (n - 1)));

    UnitTiming timing;
    timing.entranceStart = stagger * k + lead;
    // An exit is timed only when its name is an entrance preset. Its stagger must fit into the
    // last 35 % of the text: five units in 2 s with 0.3 s exits and a stagger of 0.1 start leaving
    // at 1.3, and rank 4 leaves from 1.7 to 2.0.
    if (isEntrancePreset(m.exitID)) {
        double exitStagger = 0;
        if (n >= 2)
            exitStagger = std::max(
                0.0, std::min(m.exitStagger, (std::max(0.35 * duration, 0.05) - m.exitDuration) / (n - 1)));
        // Exits keep the entrance order; the last unit leaves exactly at the end.
        timing.exitStart = duration - ((n - 1) * exitStagger + m.exitDuration) + exitStagger * k;
        timing.hasExit = true;
    }
    return timing;
}

double entranceStart(const TextMotion& m, int index, int count, double duration, bool boxLead)
{
    return unitTiming(m, index, count, duration, boxLead).entranceStart;
}

std::optional<double> exitStart(const TextMotion& m, int index, int count, double duration, bool boxLead)
{
    const UnitTiming timing = unitTiming(m, index, count, duration, boxLead);
    if (!timing.hasExit)
        return std::nullopt;
    return timing.exitStart;
}

void entranceTransform(const QString& preset, double p, const QString& feel, double intensity,
                       int index, double fontSize, double t, UnitTransform& out)
{
    // e may go above 1 with an overshooting feel, which makes the (1 - e) terms change sign and
    // carries the unit past its resting place. Opacity mostly follows raw p instead, so it doesn't
    // overshoot; o is full from p = 0.4 on.
    const double e = applyFeel(p, feel, intensity);
    const double o = clamp01(2.5 * p);
    const double k = intensity;
    const double S = fontSize;

    if (preset == QLatin1String("pop")) {
        out.scaleX = out.scaleY = e;
        out.opacity = o;
    } else if (preset == QLatin1String("rise")) {
        out.dy = S * 0.9 * k * (1 - e);
        out.opacity = o;
    } else if (preset == QLatin1String("drop")) {
        out.dy = -S * 1.4 * k * (1 - e);
        out.opacity = clamp01(4 * p);
    } else if (preset == QLatin1String("slide")) {
        out.dx = S * 2.2 * k * (1 - e);
        out.opacity = o;
    } else if (preset == QLatin1String("typewriter")) {
        // A hard switch without easing; the stagger between units makes the typing.
        out.opacity = p > 0 ? 1.0 : 0.0;
    } else if (preset == QLatin1String("fade")) {
        out.opacity = clamp01(e);
        out.dy = S * 0.12 * k * (1 - e);
    } else if (preset == QLatin1String("focus")) {
        out.scaleX = out.scaleY = 1 + (1 - e) * k * 1.4;
        out.opacity = clamp01(1.8 * p);
    } else if (preset == QLatin1String("flip")) {
        out.dy = -S * 0.25 * k * (1 - e);
        out.scaleY = e;
        out.opacity = clamp01(3 * p);
    } else if (preset == QLatin1String("spin")) {
        out.rotation = k * (-3 * std::numbers::pi / 4) * (1 - e);
        out.scaleX = out.scaleY = 0.8 * e + 0.2;
        out.opacity = o;
    } else if (preset == QLatin1String("elastic")) {
        out.scaleX = e;
        // Height moves against width, from 2 at the start towards 1. Capping e at 1.6 keeps the
        // height at 0.4 or more, however strong the overshoot.
        out.scaleY = 2 - std::min(e, 1.6);
        out.opacity = clamp01(4 * p);
    } else if (preset == QLatin1String("stretch")) {
        out.scaleX = 1 + (1 - e) * k * 1.6;
        out.scaleY = std::max(e, 0.05);
        out.opacity = clamp01(3 * p);
    } else if (preset == QLatin1String("tilt")) {
        out.rotation = k * 0.45 * (1 - e);
        out.dy = S * 0.7 * k * (1 - e);
        out.opacity = o;
    } else if (preset == QLatin1String("glitch")) {
        // Raw progress, so the jitter dies away exactly when the entrance ends.
        const double b = (1 - p) * k;
        // The floor holds each jitter value for 1/24 s, and the index term gives units different
        // values in the same step. The small amounts added to a below draw separate values for x,
        // y, flicker and width.
        const double a = std::floor(24 * t) * 78.233 + index * 12.9898;
        out.dx = (hash(a) - 0.5) * S * 0.35 * b * 2;
        out.dy = (hash(a + 4.1) - 0.5) * S * 0.2 * b * 2;
        // A unit flickers only once its entrance has begun.
        if (p >= 1)
            out.opacity = 1;
        else if (p <= 0)
            out.opacity = 0;
        else
            out.opacity = hash(a + 9.7) < 0.65 * p + 0.35 ? 1.0 : 0.0;
        out.scaleX = 1 + (hash(a + 2.3) - 0.5) * b * 0.3;
    } else if (preset == QLatin1String("reveal")) {
        // At a low intensity the slide starts inside the line's band, where
        // the painter's clip would show most of the unit before it entered.
        out.dy = std::max(k, 0.3) * S * 1.35 * (1 - e);
        if (p <= 0)
            out.opacity = 0;
    } else if (preset == QLatin1String("revealDown")) {
        out.dy = -S * 1.35 * std::max(k, 0.3) * (1 - e);
        if (p <= 0)
            out.opacity = 0;
    } else if (preset == QLatin1String("zoomOut")) {
        out.scaleX = out.scaleY = 1 + (1 - e) * k * 2.2;
        out.opacity = clamp01(5 * p);
    } else {
        // An unknown name still enters, by opacity alone.
        out.opacity = e;
    }
}

// Unknown loops leave out untouched. loopTime is negative while the entrance still runs, which the
// sines and floor accept. The index shifts the phase in most moves, so neighbouring units don't
// move in step.
void loopTransform(const QString& loop, double loopTime, int index, double amount, double fontSize,
                   UnitTransform& out)
{
    const double w = 2 * std::numbers::pi * loopTime;
    const double A = amount;
    const double S = fontSize;
    const int i = index;

    if (loop == QLatin1String("wave")) {
        out.dy = std::sin(1.1 * w - 0.55 * i) * (-S * 0.12 * A);
    } else if (loop == QLatin1String("float")) {
        out.dy = std::sin(0.45 * w + 0.3 * i) * (-S * 0.08 * A);
        out.rotation = std::sin(0.35 * w + i) * A * 0.03;
    } else if (loop == QLatin1String("pulse")) {
        // The sine is mapped to 0..1, so a positive amount only enlarges, by at most 6 % at amount
        // 1.
        out.scaleX = out.scaleY = 1 + (0.5 * std::sin(1.6 * w) + 0.5) * A * 0.06;
    } else if (loop == QLatin1String("shake")) {
        const double a = std::floor(20 * loopTime) * 17.3 + 3.7 * i;
        const double q = S * 0.05 * A;
        out.dx = (hash(a) - 0.5) * q * 2;
        out.dy = (hash(a + 1.9) - 0.5) * q * 2;
    } else if (loop == QLatin1String("jelly")) {
        const double j = std::sin(1.8 * w + 0.4 * i) * A * 0.07;
        out.scaleX = 1 + j;
        out.scaleY = 1 - j;
    } else if (loop == QLatin1String("swing")) {
        out.rotation = std::sin(0.9 * w + 0.6 * i) * A * 0.09;
    }
}

UnitTransform boxTransform(const TextMotion& m, double t, double duration)
{
    UnitTransform r;
    const double c = clamp01(t / m.boxDuration());
    if (m.box == QLatin1String("grow")) {
        r.scaleX = c >= 1 ? 1.0 : 1 - std::pow(2.0, -10 * c);
        r.opacity = clamp01(4 * c);
    } else if (m.box == QLatin1String("wipe")) {
        r.scaleX = 1 - cube(1 - c);
    } else if (m.box == QLatin1String("fade")) {
        r.opacity = 1 - cube(1 - c);
    } else if (m.box == QLatin1String("pop")) {
        // The same curve as easeOutBack with an overshoot of 1.9, running from 0 to 1.
        r.scaleX = r.scaleY = 1 + 2.9 * cube(c - 1) + 1.9 * (c - 1) * (c - 1);
        r.opacity = clamp01(3 * c);
    }
    // Whatever exit the units use, the box fades and narrows to 85 % of its width over the last
    // exitDuration seconds. Multiplying lets this continue from an entrance that is still running.
    if (isEntrancePreset(m.exitID)) {
        const double x = clamp01((t - (duration - m.exitDuration)) / std::max(m.exitDuration, 0.001));
        r.opacity *= 1 - cube(x);
        r.scaleX *= 1 - 0.15 * x;
    }
    return r;
}

CardState cardTransform(const CardStyle& card, double t, double duration)
{
    CardState s;
    const double a = clamp01(t / std::max(card.inDuration, 0.001));
    if (card.entrance == QLatin1String("shade")) {
        s.shade = cube(1 - a);
        s.reveal = a;
    } else if (card.entrance == QLatin1String("fade")) {
        s.opacity = 1 - cube(1 - a);
    } else if (card.entrance == QLatin1String("slide")) {
        // Starts one frame height below its place, since offsetY is positive upward, and ends at
        // 0.
        s.offsetY = -(1 - easeOutExpo(a));
    }

    const double x = clamp01((t - (duration - card.outDuration)) / std::max(card.outDuration, 0.001));
    // Before the exit begins nothing is touched, so the entrance's shade and reveal stay as set.
    // Taking the larger shade stops it from dropping when a short card's entrance and exit
    // overlap.
    if (x > 0) {
        if (card.exit == QLatin1String("slideUp")) {
            s.offsetY += 1.02 * cube(x);
        } else if (card.exit == QLatin1String("shade")) {
            s.shade = std::max(cube(x), s.shade);
            s.reveal = 1 - x;
        } else if (card.exit == QLatin1String("fade")) {
            s.opacity *= 1 - cube(x);
        }
    }
    return s;
}

UnitTransform evaluateUnit(const TextMotion& m, int index, int count, double t, double duration,
                           double fontSize, bool boxLead)
{
    const int n = std::max(count, 1);
    const int k = unitOrder(index, n, m.order);
    const UnitTiming timing = unitTiming(m, index, n, duration, boxLead);
    // Progress of this unit's entrance: 0 before its start, 1 once it has finished. The 0.001
    // floor turns a zero duration into a near-instant entrance instead of a division by zero.
    const double p = clamp01((t - timing.entranceStart) / std::max(m.duration, 0.001));

    UnitTransform r;
    const EntrancePreset* row = findEntrancePreset(m.presetID);
    // An unknown preset plays as "pop", which the preset table must therefore contain, as row is
    // read next.
    if (!row)
        row = findEntrancePreset(QStringLiteral("pop"));
    const QString feel = m.feel.isEmpty() ? QString::fromLatin1(row->feel) : m.feel;
    entranceTransform(QString::fromLatin1(row->name), p, feel, m.intensity, index, fontSize, t, r);

    if (timing.hasExit) {
        const double x = clamp01((t - timing.exitStart) / std::max(m.exitDuration, 0.001));
        if (x > 0) {
            // Exits always ease smoothly, whatever the entrance feel.
            UnitTransform exit;
            // Progress runs backwards, so at x = 0.25 the unit stands where an entrance would be
            // at 0.75.
            entranceTransform(m.exitID, 1 - x, QStringLiteral("smooth"), m.intensity, index, fontSize, t, exit);
            r = compose(r, exit);
        }
    }

    if (!m.loopID.isEmpty() && p > 0) {
        // The loop clock starts when the entrance ends and its strength grows
        // with the entrance, so the loop never starts with a jump.
        UnitTransform loop;
        // The strength follows a smoothstep of p: half of loopAmount at p = 0.5, all of it at p =
        // 1.
        loopTransform(m.loopID, (t - timing.entranceStart) - m.duration, index,
                      (3 - 2 * p) * p * p * m.loopAmount, fontSize, loop);
        r = compose(r, loop);
    }

    if (m.highlight != QLatin1String("none")) {
        const bool current = m.highlight == QLatin1String("current");
        const double exitTime = m.exitID.isEmpty() ? 0.0 : m.exitDuration;
        const double lead = leadTime(m, boxLead);
        // The time left after the lead and one exit is shared equally by rank, so the highlight
        // follows the start order. Four units in 4 s with no lead or exit get 1 s each; rank 1
        // begins at t = 1 and, with a ramp of 0.08, is half lit at 1.04.
        const double slot = std::max(0.1, duration - lead - exitTime) / n;
        const double u = t - (slot * k + lead);
        const double ramp = std::max(0.001, std::min(slot * 0.3, 0.08));
        const double on = clamp01(u / ramp);
        // Only "current" goes dark again when its slot ends; other modes keep passed units lit.
        // The next unit's rise overlaps this fall, so the highlight crosses over smoothly.
        const double off = current ? clamp01((u - slot) / ramp) : 0.0;
        r.level = (1 - off) * on;
        if (current) {
            const double bump = 1 + std::min(m.intensity, 1.5) * 0.06 * r.level;
            r.scaleX *= bump;
            r.scaleY *= bump;
        }
    }
    return r;
}

} // namespace motion
} // namespace kavo
