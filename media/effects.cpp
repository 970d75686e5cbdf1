/*
 * Reads animated values out of a draft's JSON at a given time and gathers a clip's look into one
 * Grade. Number and pair lookups share one walk over sorted keyframes; the functions above it
 * differ in what they give when there are no keys: nothing, a given value, or the value's own
 * "base". transformAt and gradeAt are built on these lookups, and gradeAt also adds a filter
 * preset, scaled by intensity, to the clip's own colour numbers. Keys are parsed and sorted again
 * on every call, and only two constant tables outlive it.
 */
#include "media/effects.h"

#include <QJsonArray>

#include <algorithm>

namespace kavo::effects {

namespace {

const QStringList& maskShapeNames()
{
    // The position in this list is the number stored in Grade::maskShape, so the order must match
    // the one listed there: "heart" is 5.
    static const QStringList names{
        QStringLiteral("none"),      QStringLiteral("linear"), QStringLiteral("mirror"),
        QStringLiteral("circle"),    QStringLiteral("rectangle"), QStringLiteral("heart"),
        QStringLiteral("star")};
    return names;
}

// The shared walk of number and pair evaluation: which keys bracket the time
// and how far along the eased segment it lies.
template <typename Value, typename Read, typename Mix>
std::optional<Value> evaluate(const QJsonValue& animated, double t, Read read, Mix mix)
{
    const std::vector<Keyframe> keys = sortedKeyframes(animated);
    if (keys.empty())
        return std::nullopt;
    // Before the first key and after the last the value is held, not extrapolated. A single key
    // therefore gives its value at any time.
    if (t <= keys.front().time)
        return read(keys.front().value);
    if (t >= keys.back().time)
        return read(keys.back().value);
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const Keyframe& a = keys[i];
        const Keyframe& b = keys[i + 1];
        // Both ends count and the first match wins. With linear keys at 0, 1, 1 and 2, time 1
        // falls in the first segment and gives the earlier of the two keys at 1.
        if (a.time <= t && t <= b.time) {
            const double span = b.time - a.time;
            if (span <= 0)
                return read(b.value);
            // The curve is the one stored on the segment's starting key. With keys at 1 and 3 s
            // and t = 1.5, linear progress is 0.25, which easeIn turns into 0.0625.
            const double e = ease(a.easing, (t - a.time) / span);
            return mix(read(a.value), read(b.value), e);
        }
    }
    return read(keys.back().value);
}

// A key whose value has the wrong type reads as zero instead of dropping out of the animation.
double readNumber(const QJsonValue& v) { return v.toDouble(0); }
QPointF readPair(const QJsonValue& v) { return pairValue(v, QPointF(0, 0)); }

} // namespace

std::vector<Keyframe> sortedKeyframes(const QJsonValue& animated)
{
    std::vector<Keyframe> keys;
    // A plain number, a bare array or a missing value turns into an empty list here, which is how
    // callers learn that nothing is animated.
    const QJsonArray array = animated.toObject().value(QLatin1String("keyframes")).toArray();
    keys.reserve(size_t(array.size()));
    for (const QJsonValue& element : array) {
        const QJsonObject key = element.toObject();
        Keyframe k;
        k.time = key.value(QLatin1String("time")).toDouble(0);
        k.value = key.value(QLatin1String("value"));
        k.easing = key.value(QLatin1String("easing")).toString(QStringLiteral("linear"));
        keys.push_back(k);
    }
    // The keys may be stored in any order, but evaluate relies on the front being the earliest and
    // the back the latest.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    return keys;
}

double ease(const QString& easing, double x)
{
    if (easing == QLatin1String("easeIn"))
        return x * x;
    if (easing == QLatin1String("easeOut"))
        return 1 - (1 - x) * (1 - x);
    // Two parabolas that meet at 0.5: x = 0.25 gives 0.125 and x = 0.75 gives 0.875.
    if (easing == QLatin1String("easeInOut"))
        return x < 0.5 ? 2 * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) / 2;
    // No progress at all, so the mix stays at the starting key's value through the segment.
    if (easing == QLatin1String("hold"))
        return 0;
    // "linear" and names not listed above both end here.
    return x;
}

std::optional<double> numberAt(const QJsonValue& animated, double time)
{
    return evaluate<double>(animated, time, readNumber,
                            [](double a, double b, double e) { return a + (b - a) * e; });
}

std::optional<QPointF> pairAt(const QJsonValue& animated, double time)
{
    return evaluate<QPointF>(animated, time, readPair, [](QPointF a, QPointF b, double e) {
        return QPointF(a.x() + (b.x() - a.x()) * e, a.y() + (b.y() - a.y()) * e);
    });
}

QPointF pairValue(const QJsonValue& value, QPointF fallback)
{
    if (!value.isArray())
        return fallback;
    const QJsonArray array = value.toArray();
    // Only the count is checked strictly; an element that isn't a number becomes 0.
    if (array.size() != 2)
        return fallback;
    return QPointF(array.at(0).toDouble(0), array.at(1).toDouble(0));
}

double numberOr(const QJsonValue& animated, double time, double fallback)
{
    return numberAt(animated, time).value_or(fallback);
}

double baseNumberAt(const QJsonValue& value, double time, double fallback)
{
    // This has to come first: numberAt finds no keys in a plain number, so the value would be lost
    // to the fallback.
    if (value.isDouble())
        return value.toDouble();
    const QJsonValue base = value.toObject().value(QLatin1String("base"));
    // The base only replaces the fallback, so keys still win over it when both are present.
    if (base.isDouble())
        fallback = base.toDouble();
    return numberAt(value, time).value_or(fallback);
}

QPointF basePairAt(const QJsonValue& value, double time, QPointF fallback)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // A base that isn't a two-element array leaves the caller's fallback in place.
        if (object.contains(QLatin1String("base")))
            fallback = pairValue(object.value(QLatin1String("base")), fallback);
    }
    return pairAt(value, time).value_or(fallback);
}

Transform transformAt(const QJsonObject& item, const Transform& base, double localTime)
{
    Transform result = base;
    const QJsonObject transform = item.value(QLatin1String("transform")).toObject();
    // The optional separates "no keys" from a keyed zero, so an opacity keyed to 0 is applied
    // rather than taken as missing.
    if (const auto position = pairAt(transform.value(QLatin1String("position")), localTime))
        result.position = *position;
    if (const auto scale = numberAt(transform.value(QLatin1String("scale")), localTime))
        result.scale = *scale;
    if (const auto rotation = numberAt(transform.value(QLatin1String("rotation")), localTime))
        result.rotation = *rotation;
    if (const auto opacity = numberAt(transform.value(QLatin1String("opacity")), localTime))
        result.opacity = *opacity;
    return result;
}

Grade gradeAt(const QJsonObject& clip, double localTime)
{
    Grade g;
    const double t = localTime;
    const QJsonObject color = clip.value(QLatin1String("color")).toObject();
    const QJsonObject filter = clip.value(QLatin1String("filter")).toObject();

    // Stays all zeros when the id is missing or matches no preset, so the filter then adds nothing
    // whatever its intensity.
    FilterPreset preset;
    const QJsonValue presetID = filter.value(QLatin1String("presetID"));
    if (presetID.isString()) {
        const QString id = presetID.toString();
        for (const FilterPreset& p : presets()) {
            if (p.id == id) {
                preset = p;
                break;
            }
        }
    }
    // No filter means 0, but a filter without an intensity counts as full strength.
    const double k = filter.isEmpty()
        ? 0.0
        : baseNumberAt(filter.value(QLatin1String("intensity")), t, 1);
    // The preset's share and the clip's own number add up: "warm" at intensity 0.5 with a
    // temperature of 0.1 gives 0.4 * 0.5 + 0.1 = 0.3.
    const auto mixed = [&](double presetValue, const char* key) {
        return presetValue * k + baseNumberAt(color.value(QLatin1String(key)), t, 0);
    };
    g.brightness = mixed(preset.brightness, "brightness");
    g.contrast = mixed(preset.contrast, "contrast");
    // -1 is the floor because the sums can overshoot: "mono" at full strength with the clip's own
    // -0.5 would reach -1.5.
    g.saturation = std::max(-1.0, mixed(preset.saturation, "saturation"));
    g.temperature = mixed(preset.temperature, "temperature");
    g.vignette = mixed(preset.vignette, "vignette");
    g.fade = std::min(1.0, mixed(preset.fade, "fade"));
    // Presets carry no sharpness, so it comes from the clip alone.
    g.sharpness = std::max(0.0, baseNumberAt(color.value(QLatin1String("sharpness")), t, 0));

    const QJsonObject key = clip.value(QLatin1String("chromaKey")).toObject();
    if (key.value(QLatin1String("isEnabled")).toBool(false)) {
        g.chromaKey = true;
        const QColor parsed(key.value(QLatin1String("colorHex")).toString(QStringLiteral("#00C020")));
        // A colour text Qt can't parse leaves the Grade's default key colour, the same green as
        // the default text.
        if (parsed.isValid())
            g.keyColor = parsed;
        g.tolerance = key.value(QLatin1String("tolerance")).toDouble(0.18);
        g.softness = key.value(QLatin1String("softness")).toDouble(0.08);
        g.spill = key.value(QLatin1String("spill")).toDouble(0.5);
    }

    const QJsonObject mask = clip.value(QLatin1String("mask")).toObject();
    const QString shape = mask.value(QLatin1String("shape")).toString(QStringLiteral("none"));
    // indexOf gives -1 for an unknown shape, which becomes 0, no mask.
    g.maskShape = std::max<int>(0, int(maskShapeNames().indexOf(shape)));
    if (g.maskShape != 0) {
        const QJsonValue center = mask.value(QLatin1String("center"));
        // Keys win over the base, and the base over the middle of the frame. A bare array isn't an
        // object, so it too ends in the middle.
        QPointF c = pairValue(center.toObject().value(QLatin1String("base")), QPointF(0.5, 0.5));
        if (const auto animatedCenter = pairAt(center, t))
            c = *animatedCenter;
        const QPointF size = basePairAt(mask.value(QLatin1String("size")), t, QPointF(0.5, 0.5));
        g.maskCenterX = c.x();
        g.maskCenterY = c.y();
        g.maskWidth = size.x();
        g.maskHeight = size.y();
        g.maskRotation = baseNumberAt(mask.value(QLatin1String("rotation")), t, 0);
        g.feather = baseNumberAt(mask.value(QLatin1String("feather")), t, 0.05);
        g.inverted = mask.value(QLatin1String("inverted")).toBool(false);
    }
    return g;
}

const std::vector<FilterPreset>& presets()
{
    // The numbers follow FilterPreset's field order: brightness, contrast, saturation,
    // temperature, vignette, fade. "film" thus has contrast 0.2, saturation -0.15, vignette 0.3
    // and fade 0.06.
    static const std::vector<FilterPreset> table{
        {QStringLiteral("none"), 0, 0, 0, 0, 0, 0},
        {QStringLiteral("vivid"), 0, 0.15, 0.35, 0, 0, 0},
        {QStringLiteral("clean"), 0.05, 0.08, 0.05, 0, 0, 0},
        {QStringLiteral("warm"), 0.03, 0, 0, 0.4, 0, 0},
        {QStringLiteral("cool"), 0, 0, 0, -0.4, 0, 0},
        {QStringLiteral("film"), 0, 0.2, -0.15, 0, 0.3, 0.06},
        {QStringLiteral("fade"), 0, -0.2, -0.1, 0, 0, 0.12},
        {QStringLiteral("punch"), 0, 0.35, 0.25, 0, 0.2, 0},
        {QStringLiteral("mono"), 0, 0.1, -1.0, 0, 0, 0},
        {QStringLiteral("noir"), 0, 0.45, -1.0, 0, 0.5, 0},
        {QStringLiteral("sunset"), 0, 0, 0.2, 0.55, 0, 0.05},
        {QStringLiteral("moody"), 0, 0.25, -0.2, -0.25, 0.35, 0},
    };
    return table;
}

// The comparison is case-sensitive, so "Screen" draws as source-over.
QPainter::CompositionMode compositionMode(const QString& blendMode)
{
    if (blendMode == QLatin1String("screen"))
        return QPainter::CompositionMode_Screen;
    if (blendMode == QLatin1String("multiply"))
        return QPainter::CompositionMode_Multiply;
    if (blendMode == QLatin1String("overlay"))
        return QPainter::CompositionMode_Overlay;
    if (blendMode == QLatin1String("add"))
        return QPainter::CompositionMode_Plus;
    if (blendMode == QLatin1String("difference"))
        return QPainter::CompositionMode_Difference;
    return QPainter::CompositionMode_SourceOver;
}

} // namespace kavo::effects
