#pragma once

// Tool arguments to kinetic-text settings, shared by "add_text" (its
// "motion" object) and "set_text_motion".

#include "media/text_motion.h"

#include <QJsonObject>
#include <QString>

namespace kavo {

// Applies the motion arguments present in args to motion, in this order:
// recipe (replaces the whole record), preset, unit, duration, stagger,
// order, feel, intensity, exit, exit_duration, exit_stagger, loop,
// loop_amount, highlight, highlight_color, box. Absent ones leave their
// fields alone; numbers are clamped to the record's ranges. Throws Failure
// for a recipe or preset that is not listed.
void applyMotionArgs(TextMotion& motion, const QJsonObject& args);

// Empty for exactly "none", else the value.
QString noneToEmpty(const QString& value);

} // namespace kavo
