#pragma once

// Animated values of a draft evaluated at a time, and the look keys of a clip
// turned into one record. Everything here is pure: it reads the JSON it is
// given, keeps nothing between calls and runs on any thread (preview worker,
// export thread, audio device thread) at the same time.

#include "model/project.h"

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace kavo::effects {

// One key of an animated value; times are seconds on the element's own clock.
struct Keyframe {
    double time = 0;
    QJsonValue value;                        // a number, or an [x, y] array
    QString easing = QStringLiteral("linear"); // curve from this key to the next
};

struct FilterPreset {
    QString id;
    double brightness = 0;
    double contrast = 0;
    double saturation = 0;
    double temperature = 0;
    double vignette = 0;
    double fade = 0;
};

// The look of one clip at one time. Default-constructed it is neutral: the
// colour numbers are offsets from the unchanged picture.
struct Grade {
    double brightness = 0;
    double contrast = 0;
    double saturation = 0;
    double temperature = 0;
    double vignette = 0;
    double fade = 0;
    double sharpness = 0;
    bool chromaKey = false;
    QColor keyColor{0, 192, 32, 255};
    double tolerance = 0.18;
    double softness = 0.08;
    double spill = 0.5;
    // 0 none, 1 linear, 2 mirror, 3 circle, 4 rectangle, 5 heart, 6 star.
    int maskShape = 0;
    double maskCenterX = 0.5; // fraction of the width from the left edge
    double maskCenterY = 0.5; // fraction of the height from the top edge
    double maskWidth = 0.5;
    double maskHeight = 0.5;
    double maskRotation = 0; // radians
    double feather = 0.05;   // soft edge width in frame fractions
    bool inverted = false;
};

// The keys of an animated value in time order (stable for equal times).
std::vector<Keyframe> sortedKeyframes(const QJsonValue& animated);
// Eased progress for linear progress x in [0, 1]; names are case-sensitive.
double ease(const QString& easing, double x);
// The keyframed value at time; empty without keyframes (plain numbers too).
std::optional<double> numberAt(const QJsonValue& animated, double time);
std::optional<QPointF> pairAt(const QJsonValue& animated, double time);
// An array of exactly two elements as (first, second), else fallback.
QPointF pairValue(const QJsonValue& value, QPointF fallback);
double numberOr(const QJsonValue& animated, double time, double fallback);
// Plain number, keyframes, or "base", in that order of precedence.
double baseNumberAt(const QJsonValue& value, double time, double fallback);
// Object form only: a bare [x, y] array gives fallback.
QPointF basePairAt(const QJsonValue& value, double time, QPointF fallback);

// The element's transform at its local time: keyframed fields replace the
// base transform's, the others keep it.
Transform transformAt(const QJsonObject& item, const Transform& base, double localTime);
Grade gradeAt(const QJsonObject& clip, double localTime);

// The twelve filter presets, in the order the editor offers them.
const std::vector<FilterPreset>& presets();
// "screen", "multiply", "overlay", "add", "difference"; anything else draws normally.
QPainter::CompositionMode compositionMode(const QString& blendMode);

} // namespace kavo::effects
