/*
 * Reads text animation and card settings from JSON, writes the animation settings back, and holds
 * the constant tables of recipes, entrance presets and loop names. Reading starts from a default
 * object, replaces what the JSON gives and limits the numbers to fixed ranges, while names are
 * taken over unchecked. Recipes fill the same TextMotion object from code instead of JSON. Table
 * lookups compare exact names, and the name lists come out in table order.
 */
#include "media/text_motion.h"

#include "model/json_fields.h"

#include <algorithm>
#include <iterator>

namespace kavo {

namespace {

double clamped(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

// The fallback goes through the same limits as a stored value, so a default outside low to high
// would be changed as well.
double numberIn(const QJsonObject& o, const char* key, double fallback, double low, double high)
{
    return clamped(json::doubleOr(o, key, fallback), low, high);
}

// A plain function pointer is enough because the lambdas in the table capture nothing. A lambda
// with a capture would not convert to it.
struct Recipe {
    const char* name;
    void (*apply)(TextMotion&);
};

// Each recipe starts from the defaults and sets only what makes its look.
const Recipe kRecipes[] = {
    {"hype",
     [](TextMotion& m) {
         // In all recipes presetID and exitID are names from kEntrancePresets and loopID is one
         // from kLoopPresets. The compiler can't check this, so a renamed preset has to be changed
         // here too.
         m.presetID = QStringLiteral("pop");
         m.unit = QStringLiteral("word");
         m.duration = 0.35;
         m.stagger = 0.06;
         m.feel = QStringLiteral("bouncy");
         m.intensity = 1.2;
         m.exitID = QStringLiteral("pop");
         m.loopID = QStringLiteral("pulse");
         m.loopAmount = 0.35;
         m.highlight = QStringLiteral("current");
         m.box = QStringLiteral("pop");
     }},
    {"cinematic",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("rise");
         m.unit = QStringLiteral("line");
         m.duration = 0.8;
         m.stagger = 0.18;
         m.feel = QStringLiteral("smooth");
         m.intensity = 0.7;
         m.exitID = QStringLiteral("fade");
         m.exitDuration = 0.5;
         m.box = QStringLiteral("fade");
     }},
    {"typewriter",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("typewriter");
         m.unit = QStringLiteral("character");
         // This is the lowest duration fromJson lets through. A smaller value would work until the
         // draft was saved and read back, then return as 0.05.
         m.duration = 0.05;
         m.stagger = 0.035;
         m.feel = QStringLiteral("linear");
         m.box = QStringLiteral("wipe");
     }},
    {"karaoke",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("fade");
         m.unit = QStringLiteral("word");
         m.duration = 0.25;
         m.stagger = 0.04;
         m.highlight = QStringLiteral("fill");
         m.box = QStringLiteral("grow");
     }},
    {"glitch",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("glitch");
         m.unit = QStringLiteral("character");
         m.duration = 0.35;
         m.stagger = 0.015;
         m.exitID = QStringLiteral("glitch");
         m.loopID = QStringLiteral("shake");
         m.loopAmount = 0.35;
         m.box = QStringLiteral("wipe");
     }},
    {"bouncy",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("drop");
         m.unit = QStringLiteral("character");
         m.duration = 0.55;
         m.stagger = 0.03;
         m.feel = QStringLiteral("bounce");
         m.loopID = QStringLiteral("wave");
         m.loopAmount = 0.5;
     }},
    {"slam",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("zoomOut");
         m.unit = QStringLiteral("word");
         m.duration = 0.3;
         m.stagger = 0.12;
         m.feel = QStringLiteral("snappy");
         m.intensity = 1.4;
         m.loopID = QStringLiteral("jelly");
         m.loopAmount = 0.4;
         m.box = QStringLiteral("pop");
     }},
    {"story",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("reveal");
         m.unit = QStringLiteral("word");
         m.duration = 0.45;
         m.stagger = 0.1;
         m.feel = QStringLiteral("snappy");
         m.exitID = QStringLiteral("revealDown");
         m.exitDuration = 0.3;
         m.exitStagger = 0.02;
     }},
    {"flipper",
     [](TextMotion& m) {
         m.presetID = QStringLiteral("flip");
         m.unit = QStringLiteral("character");
         m.duration = 0.5;
         m.stagger = 0.04;
         m.order = QStringLiteral("center");
         m.exitID = QStringLiteral("flip");
         m.box = QStringLiteral("grow");
     }},
};

// The first word is the name lookups match, and it must be unique because the search stops at the
// first hit. The second is a word of the kind recipes put in feel, such as "bouncy" for "pop".
const motion::EntrancePreset kEntrancePresets[] = {
    {"pop", "bouncy"},      {"rise", "smooth"},    {"drop", "bounce"},      {"slide", "snappy"},
    {"typewriter", "linear"}, {"fade", "smooth"},  {"focus", "snappy"},     {"flip", "bouncy"},
    {"spin", "bouncy"},     {"elastic", "elastic"}, {"stretch", "bouncy"},  {"tilt", "smooth"},
    {"glitch", "linear"},   {"zoomOut", "snappy"}, {"reveal", "snappy"},    {"revealDown", "snappy"},
};

const char* const kLoopPresets[] = {"wave", "float", "pulse", "shake", "jelly", "swing"};

} // namespace

// Only a value that is no object gives nullopt; an empty object gives a TextMotion with the
// defaults. An unknown preset name is kept as it is, and isEntrancePreset can tell it apart.
std::optional<TextMotion> TextMotion::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    TextMotion m;
    m.presetID = json::stringOr(o, "presetID", m.presetID);
    m.unit = json::stringOr(o, "unit", m.unit);
    // Out-of-range numbers are pulled to the nearest limit instead of being rejected: 10 becomes 3
    // and 0 becomes 0.05. The duration therefore never reaches zero, while a stagger of 0 is
    // allowed.
    m.duration = numberIn(o, "duration", m.duration, 0.05, 3);
    m.stagger = numberIn(o, "stagger", m.stagger, 0, 1);
    m.order = json::stringOr(o, "order", m.order);
    // feel, exitID and loopID fall back to empty, not to a member's default, because toJson leaves
    // these keys out when they are empty. A missing key thus reads back as what was saved.
    m.feel = json::stringOr(o, "feel", QString());
    m.intensity = numberIn(o, "intensity", m.intensity, 0, 2);
    m.exitID = json::stringOr(o, "exitID", QString());
    m.exitDuration = numberIn(o, "exitDuration", m.exitDuration, 0.05, 3);
    m.exitStagger = numberIn(o, "exitStagger", m.exitStagger, 0, 1);
    m.loopID = json::stringOr(o, "loopID", QString());
    m.loopAmount = numberIn(o, "loopAmount", m.loopAmount, 0, 2);
    m.highlight = json::stringOr(o, "highlight", m.highlight);
    m.highlightHex = json::stringOr(o, "highlightHex", m.highlightHex);
    m.box = json::stringOr(o, "box", m.box);
    return m;
}

// Numbers are written as they stand, since the limits apply only on reading: an intensity of 5 set
// in code is saved as 5 and comes back as 2.
QJsonObject TextMotion::toJson() const
{
    QJsonObject o{
        {QLatin1String("presetID"), presetID},
        {QLatin1String("unit"), unit},
        {QLatin1String("duration"), duration},
        {QLatin1String("stagger"), stagger},
        {QLatin1String("order"), order},
        {QLatin1String("intensity"), intensity},
        {QLatin1String("exitDuration"), exitDuration},
        {QLatin1String("exitStagger"), exitStagger},
        {QLatin1String("loopAmount"), loopAmount},
        {QLatin1String("highlight"), highlight},
        {QLatin1String("highlightHex"), highlightHex},
        {QLatin1String("box"), box},
    };
    if (!feel.isEmpty())
        o.insert(QLatin1String("feel"), feel);
    if (!exitID.isEmpty())
        o.insert(QLatin1String("exitID"), exitID);
    if (!loopID.isEmpty())
        o.insert(QLatin1String("loopID"), loopID);
    return o;
}

// The match is case-sensitive, and an unknown name gives nullopt. Each call fills a fresh default
// object, so nothing carries over from one recipe to another.
std::optional<TextMotion> TextMotion::fromRecipe(const QString& name)
{
    for (const Recipe& r : kRecipes) {
        if (name == QLatin1String(r.name)) {
            TextMotion m;
            r.apply(m);
            return m;
        }
    }
    return std::nullopt;
}

QStringList TextMotion::recipeNames()
{
    QStringList names;
    for (const Recipe& r : kRecipes)
        names.append(QLatin1String(r.name));
    return names;
}

// Derived from box and not stored in the JSON. Any value but "wipe", an unknown one included, gets
// 0.35.
double TextMotion::boxDuration() const
{
    return box == QLatin1String("wipe") ? 0.45 : 0.35;
}

std::optional<CardStyle> CardStyle::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    CardStyle c;
    c.fillHex = json::stringOr(o, "fillHex", c.fillHex);
    c.shadeHex = json::stringOr(o, "shadeHex", c.shadeHex);
    c.entrance = json::stringOr(o, "entrance", c.entrance);
    c.exit = json::stringOr(o, "exit", c.exit);
    c.inDuration = numberIn(o, "inDuration", c.inDuration, 0.05, 2);
    c.outDuration = numberIn(o, "outDuration", c.outDuration, 0.05, 2);
    return c;
}

namespace motion {

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. Null means the name is not listed.
const EntrancePreset* findEntrancePreset(const QString& name)
{
    const auto it = std::find_if(std::begin(kEntrancePresets), std::end(kEntrancePresets),
                                 [&](const EntrancePreset& p) { return name == QLatin1String(p.name); });
    return it == std::end(kEntrancePresets) ? nullptr : it;
}

bool isEntrancePreset(const QString& name)
{
    return findEntrancePreset(name) != nullptr;
}

// Both names are in kEntrancePresets too, so they also pass isEntrancePreset. A further reveal
// preset would have to be added in both places.
bool isRevealPreset(const QString& name)
{
    return name == QLatin1String("reveal") || name == QLatin1String("revealDown");
}

QStringList entrancePresetNames()
{
    QStringList names;
    for (const EntrancePreset& p : kEntrancePresets)
        names.append(QLatin1String(p.name));
    return names;
}

QStringList loopPresetNames()
{
    QStringList names;
    for (const char* name : kLoopPresets)
        names.append(QLatin1String(name));
    return names;
}

} // namespace motion
} // namespace kavo
