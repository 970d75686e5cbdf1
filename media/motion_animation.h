#pragma once

// Kinetic text as numbers at a moment: easing curves, the start order and
// times of the units, the entrance, exit and loop moves of each unit, the
// karaoke highlight, the background box and the card. Everything is
// closed-form and stateless, so any frame renders the same in any order
// (scrubbing, export, live) and from any thread.
//
// t is seconds since the text's start (may be negative), D the text's
// duration, S its font size in pixels; distances are pixels of the text
// block, y growing downward. Units are numbered in reading order; a unit
// count below 1 counts as 1.

#include "media/text_motion.h"

#include <optional>

namespace kavo {

struct UnitTransform {
    double dx = 0;
    double dy = 0; // positive downward
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0; // radians about the unit's centre, clockwise on screen
    double opacity = 1;  // may leave 0..1; the painter clamps
    double level = 0;    // highlight level 0..1

    bool operator==(const UnitTransform&) const = default;
};

namespace motion {

struct UnitTiming {
    double entranceStart = 0;
    double exitStart = 0;
    bool hasExit = false; // exitStart means something only when set
};

struct CardState {
    double opacity = 1;
    double shade = 0;   // strength of the shade gradient over the card
    double reveal = 0;  // how far the shade has moved down, 0..1
    double offsetY = 0; // card and text offset in frame heights, positive upward
};

// b laid over a: offsets and rotation add, scales and opacity multiply, the
// higher highlight level wins.
UnitTransform compose(const UnitTransform& a, const UnitTransform& b);

double easeOutBack(double p, double overshoot);
double easeOutExpo(double p);
// Eased progress; an empty or unknown feel eases as "smooth".
double applyFeel(double p, const QString& feel, double intensity);

// The unit's rank in the start order, 0..count-1. "random" is a fixed
// permutation that depends only on the count.
int unitOrder(int index, int count, const QString& order);

// boxLead: the text has a background box, which units wait for.
UnitTiming unitTiming(const TextMotion& m, int index, int count, double duration, bool boxLead);
double entranceStart(const TextMotion& m, int index, int count, double duration, bool boxLead);
std::optional<double> exitStart(const TextMotion& m, int index, int count, double duration, bool boxLead);

// Write only the fields the named move sets; callers pass an identity.
void entranceTransform(const QString& preset, double p, const QString& feel, double intensity,
                       int index, double fontSize, double t, UnitTransform& out);
void loopTransform(const QString& loop, double loopTime, int index, double amount, double fontSize,
                   UnitTransform& out);

UnitTransform boxTransform(const TextMotion& m, double t, double duration);
CardState cardTransform(const CardStyle& card, double t, double duration);

// The complete state of one unit at t: entrance, exit, loop and highlight.
UnitTransform evaluateUnit(const TextMotion& m, int index, int count, double t, double duration,
                           double fontSize, bool boxLead);

} // namespace motion
} // namespace kavo
