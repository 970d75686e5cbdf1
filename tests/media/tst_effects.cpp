/*
 * Pins down how animated values, transforms, colour grades, chroma keys, masks, filter presets and
 * blend modes are read from project JSON. Most cases go from a JSON string through parse() or
 * object() into one reading function, and the result is compared with a figure worked out by hand.
 * The keyframe rules come first, because the transform and grade cases build on them. Many rows
 * feed wrong types, missing keys or misspelt names, and so fix which fallback applies. The cases
 * share constant JSON texts and a table of grade readers, but no changing state.
 */
#include "media/effects.h"

#include <QJsonDocument>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace kavo;
using namespace kavo::effects;

namespace {

QJsonValue parse(const QString& json)
{
    // Wrapped so plain numbers and arrays parse too.
    const QJsonDocument doc = QJsonDocument::fromJson(("[" + json + "]").toUtf8());
    // Broken JSON gives an empty document, and at(0) then returns an undefined value. A typo in a
    // test string therefore behaves like a missing value instead of reporting a parse error.
    return doc.array().at(0);
}

// Anything that is not a JSON object becomes an empty object here.
QJsonObject object(const QString& json) { return parse(json).toObject(); }

// Deliberately out of order, with two keys at time 1. Sorted by time the values run 0, 5, 9, 10,
// and the base of 3 must not show up while keys exist.
const char* const kSteps = R"({"base": 3, "keyframes": [
    {"time": 2, "value": 10},
    {"time": 0, "value": 0},
    {"time": 1, "value": 5},
    {"time": 1, "value": 9}]})";

// The held key is followed by two more, so the key at time 2 lies inside the list. In kHoldLast
// below, the key that ends the hold is the last one, which gives a different result at exactly
// time 2.
const char* const kHold = R"({"keyframes": [
    {"time": 0, "value": 0},
    {"time": 1, "value": 4, "easing": "hold"},
    {"time": 2, "value": 8},
    {"time": 3, "value": 12}]})";

const char* const kHoldLast = R"({"keyframes": [
    {"time": 0, "value": 0},
    {"time": 1, "value": 4, "easing": "hold"},
    {"time": 2, "value": 8}]})";

} // namespace

// A slot with a _data partner runs once for each row of that partner; the others run once.
class EffectsTest : public QObject {
    Q_OBJECT
private slots:
    void easing_data();
    void easing();
    void numbers_data();
    void numbers();
    void pairs_data();
    void pairs();
    void fullReadings_data();
    void fullReadings();
    void keyOrderIsStable();
    void transformAtTime_data();
    void transformAtTime();
    void grade_data();
    void grade();
    void neutralDefaults();
    void chromaKeyReading();
    void maskReading();
    void presetTable();
    void presetNumbers_data();
    void presetNumbers();
    void blendModes_data();
    void blendModes();
};

void EffectsTest::easing_data()
{
    // The expected figures fit x * x for easeIn, 1 - (1 - x)^2 for easeOut, and for easeInOut 2 *
    // x * x up to the middle and 1 - 2 * (1 - x)^2 after it. For example, 0.75 gives 1 - 2 *
    // 0.0625 = 0.875.
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("expected");
    QTest::newRow("linear") << "linear" << 0.3 << 0.3;
    QTest::newRow("easeIn") << "easeIn" << 0.5 << 0.25;
    QTest::newRow("easeOut") << "easeOut" << 0.5 << 0.75;
    QTest::newRow("easeInOut first half") << "easeInOut" << 0.25 << 0.125;
    QTest::newRow("easeInOut middle") << "easeInOut" << 0.5 << 0.5;
    QTest::newRow("easeInOut second half") << "easeInOut" << 0.75 << 0.875;
    // A held segment makes no progress at all, even at 0.9 of its length.
    QTest::newRow("hold") << "hold" << 0.9 << 0.0;
    // Names are matched by exact case, and an unmatched name falls back to linear instead of
    // failing.
    QTest::newRow("capitalised name is linear") << "EaseIn" << 0.5 << 0.5;
    QTest::newRow("unknown is linear") << "bounce" << 0.4 << 0.4;
    QTest::newRow("ends meet") << "easeOut" << 1.0 << 1.0;
}

void EffectsTest::easing()
{
    QFETCH(QString, name);
    QFETCH(double, x);
    QFETCH(double, expected);
    // QCOMPARE on doubles uses a relative tolerance, so an expected 0 matches nothing but an exact
    // 0.
    QCOMPARE(ease(name, x), expected);
}

void EffectsTest::numbers_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("has");
    QTest::addColumn<double>("expected");
    // numberAt answers for keyframes alone. A plain number, a base without usable keys and a bare
    // array all give no value, which leaves the choice of a fallback to the caller.
    QTest::newRow("plain number") << "4" << 0.0 << false << 0.0;
    QTest::newRow("empty keys") << R"({"base": 2, "keyframes": []})" << 0.0 << false << 0.0;
    QTest::newRow("keys not an array") << R"({"keyframes": {"time": 1}})" << 0.0 << false << 0.0;
    QTest::newRow("bare array") << "[1, 2]" << 0.0 << false << 0.0;
    // One key covers all of time: there is no segment to interpolate, so its value applies before
    // and after it.
    QTest::newRow("single key before") << R"({"keyframes": [{"time": 5, "value": 7}]})" << -3.0
                                       << true << 7.0;
    QTest::newRow("single key after") << R"({"keyframes": [{"time": 5, "value": 7}]})" << 99.0
                                      << true << 7.0;
    QTest::newRow("before first") << kSteps << -1.0 << true << 0.0;
    QTest::newRow("out of order, mid segment") << kSteps << 0.5 << true << 2.5;
    // A moment that falls exactly on an inner key belongs to the segment ending there, so time 1
    // reads 5 from the first of the twin keys. Just after it the second twin takes over: halfway
    // from 9 to 10 is 9.5.
    QTest::newRow("equal times, exactly at") << kSteps << 1.0 << true << 5.0;
    QTest::newRow("equal times, just after") << kSteps << 1.5 << true << 9.5;
    QTest::newRow("at the last key") << kSteps << 2.0 << true << 10.0;
    QTest::newRow("after the last key") << kSteps << 7.0 << true << 10.0;
    QTest::newRow("hold starts") << kHold << 1.0 << true << 4.0;
    QTest::newRow("hold inside") << kHold << 1.7 << true << 4.0;
    // The end of the held segment still belongs to it, so time 2 gives 4 and not the 8 stored at
    // that key. Only later does the next segment apply: at 2.5, halfway from 8 to 12 is 10.
    QTest::newRow("hold up to the next key") << kHold << 2.0 << true << 4.0;
    QTest::newRow("after the held segment") << kHold << 2.5 << true << 10.0;
    // Reaching the last key takes precedence over the held segment, so the same moment gives 8
    // here.
    QTest::newRow("hold into the last key") << kHoldLast << 2.0 << true << 8.0;
    QTest::newRow("hold before the last key") << kHoldLast << 1.999 << true << 4.0;
    // Halfway through, easeIn has progressed 0.25, and a quarter of 8 is 2. The easing named on a
    // key shapes the segment that starts at it.
    QTest::newRow("eased segment") << R"({"keyframes": [{"time": 0, "value": 0, "easing": "easeIn"},
                                         {"time": 2, "value": 8}]})"
                                   << 1.0 << true << 2.0;
    // A key with an unusable value still counts as a key with value 0, so halfway to 10 is 5. It
    // is not skipped.
    QTest::newRow("text value reads as 0") << R"({"keyframes": [{"time": 0, "value": "x"},
                                                 {"time": 1, "value": 10}]})"
                                           << 0.5 << true << 5.0;
    QTest::newRow("missing time reads as 0") << R"({"keyframes": [{"value": 2},
                                                   {"time": 1, "value": 4}]})"
                                             << 0.5 << true << 3.0;
    // Ordered comparisons with NaN are false, and the expected outcome is the value of the last
    // key.
    QTest::newRow("not a number time") << kSteps << qQNaN() << true << 10.0;
}

void EffectsTest::numbers()
{
    QFETCH(QString, json);
    QFETCH(double, time);
    QFETCH(bool, has);
    QFETCH(double, expected);
    const auto value = numberAt(parse(json), time);
    QCOMPARE(value.has_value(), has);
    // The optional may be dereferenced only when it holds a value; for the other rows the expected
    // number is just filler.
    if (has)
        QCOMPARE(*value, expected);
    // -42 occurs in none of the rows, so seeing it proves that the fallback was used.
    QCOMPARE(numberOr(parse(json), time, -42), has ? expected : -42.0);
}

void EffectsTest::pairs_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<double>("time");
    QTest::addColumn<bool>("has");
    QTest::addColumn<QPointF>("expected");
    // Both coordinates share one eased progress. easeOut at 0.5 gives 0.75, so x runs from 0 to 3
    // of 4 and y from 10 down to 2.5.
    const char* moving = R"({"base": [9, 9], "keyframes": [
        {"time": 0, "value": [0, 10], "easing": "easeOut"},
        {"time": 1, "value": [4, 0]}]})";
    QTest::newRow("no keys") << R"({"base": [1, 2]})" << 0.0 << false << QPointF();
    QTest::newRow("both coordinates eased") << moving << 0.5 << true << QPointF(3, 2.5);
    QTest::newRow("after the end") << moving << 3.0 << true << QPointF(4, 0);
    // Text in place of a pair reads as (0, 0) and still takes part, so halfway to (2, 2) is (1,
    // 1).
    QTest::newRow("text value reads as origin")
        << R"({"keyframes": [{"time": 0, "value": "left"}, {"time": 1, "value": [2, 2]}]})"
        << 0.5 << true << QPointF(1, 1);
    // A wrong element count discards the whole pair, while in the next row a bad element of a
    // proper pair loses just that one coordinate.
    QTest::newRow("three elements read as origin")
        << R"({"keyframes": [{"time": 0, "value": [1, 2, 3]}]})" << 0.0 << true << QPointF(0, 0);
    QTest::newRow("non-number element reads as 0")
        << R"({"keyframes": [{"time": 0, "value": ["a", 2]}]})" << 0.0 << true << QPointF(0, 2);
}

void EffectsTest::pairs()
{
    QFETCH(QString, json);
    QFETCH(double, time);
    QFETCH(bool, has);
    QFETCH(QPointF, expected);
    const auto value = pairAt(parse(json), time);
    QCOMPARE(value.has_value(), has);
    if (has)
        QCOMPARE(*value, expected);
}

void EffectsTest::fullReadings_data()
{
    // Each row is read both as a number and as a pair. Keyframes come first, then a base of the
    // right type, then the fallback; the number reading also takes a plain JSON number.
    QTest::addColumn<QString>("json");
    QTest::addColumn<double>("number");
    QTest::addColumn<QPointF>("pair");
    // Fallbacks: number 7, pair (0.5, 0.5); read at t = 0.5.
    QTest::newRow("plain number wins over nothing") << "3" << 3.0 << QPointF(0.5, 0.5);
    QTest::newRow("base only") << R"({"base": 2})" << 2.0 << QPointF(0.5, 0.5);
    // Text is not converted, so "2" counts as no base at all.
    QTest::newRow("base text is ignored") << R"({"base": "2"})" << 7.0 << QPointF(0.5, 0.5);
    // Having keys is enough to shut out the fallback, whatever their type: read as a pair, these
    // number keys give (0, 0) and not (0.5, 0.5).
    QTest::newRow("keys win over base")
        << R"({"base": 2, "keyframes": [{"time": 0, "value": 0}, {"time": 1, "value": 1}]})"
        << 0.5 << QPointF(0, 0);
    QTest::newRow("pair base") << R"({"base": [0.1, 0.2]})" << 7.0 << QPointF(0.1, 0.2);
    // A base of the wrong length leads to the fallback, unlike a keyframe value of the wrong
    // length, which reads as the origin.
    QTest::newRow("pair base of wrong length") << R"({"base": [0.1]})" << 7.0
                                               << QPointF(0.5, 0.5);
    QTest::newRow("bare array is never a pair") << "[0.1, 0.2]" << 7.0 << QPointF(0.5, 0.5);
    QTest::newRow("missing") << "null" << 7.0 << QPointF(0.5, 0.5);
}

void EffectsTest::fullReadings()
{
    QFETCH(QString, json);
    QFETCH(double, number);
    QFETCH(QPointF, pair);
    QCOMPARE(baseNumberAt(parse(json), 0.5, 7), number);
    QCOMPARE(basePairAt(parse(json), 0.5, QPointF(0.5, 0.5)), pair);
}

void EffectsTest::keyOrderIsStable()
{
    const auto keys = sortedKeyframes(parse(kSteps));
    QCOMPARE(keys.size(), size_t(4));
    // The keys with equal times have to keep their order from the text, 5 before 9. With an
    // unstable sort the result at time 1 could change.
    QCOMPARE(keys[1].value.toDouble(), 5.0);
    QCOMPARE(keys[2].value.toDouble(), 9.0);
    // A key that names no easing gets "linear", so callers need not handle an empty name.
    QCOMPARE(keys[0].easing, QStringLiteral("linear"));
    QVERIFY(sortedKeyframes(parse("5")).empty());
}

void EffectsTest::transformAtTime_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<double>("time");
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("opacity");
    // Base: position (0.1, 0.2), scale 2, rotation 0.5, opacity 0.8.
    QTest::newRow("no transform") << "{}" << 1.0 << QPointF(0.1, 0.2) << 2.0 << 0.5 << 0.8;
    // Just fields with actual keyframes override the base passed in. A plain scale of 5 and an
    // opacity with an empty key list both leave the base values of 2 and 0.8 in place.
    QTest::newRow("plain values are not re-read")
        << R"({"transform": {"scale": 5, "opacity": {"base": 0.1, "keyframes": []}}})" << 1.0
        << QPointF(0.1, 0.2) << 2.0 << 0.5 << 0.8;
    // At time 1 the position is halfway through its two seconds, giving (0.5, -0.5), and the
    // opacity has reached its last key. Scale and rotation have no keys and stay at the base.
    QTest::newRow("keyed fields replace the base")
        << R"({"transform": {
              "position": {"base": [0, 0], "keyframes": [{"time": 0, "value": [0, 0]},
                                                         {"time": 2, "value": [1, -1]}]},
              "opacity": {"keyframes": [{"time": 0, "value": 0}, {"time": 1, "value": 1}]}}})"
        << 1.0 << QPointF(0.5, -0.5) << 2.0 << 0.5 << 1.0;
    // The held rotation stays at 0 until time 1. Without the hold, time 0.5 would give 0.5, the
    // same as the base.
    QTest::newRow("scale and rotation keyed")
        << R"({"transform": {
              "scale": {"keyframes": [{"time": 0, "value": 1}, {"time": 1, "value": 3}]},
              "rotation": {"keyframes": [{"time": 0, "value": 0, "easing": "hold"},
                                         {"time": 1, "value": 1}, {"time": 2, "value": 2}]}}})"
        << 0.5 << QPointF(0.1, 0.2) << 2.0 << 0.0 << 0.8;
}

void EffectsTest::transformAtTime()
{
    QFETCH(QString, item);
    QFETCH(double, time);
    QFETCH(QPointF, position);
    QFETCH(double, scale);
    QFETCH(double, rotation);
    QFETCH(double, opacity);
    // The base values all differ from one another, so a result taken from the wrong field is
    // noticed.
    Transform base;
    base.position = QPointF(0.1, 0.2);
    base.scale = 2;
    base.rotation = 0.5;
    base.opacity = 0.8;
    const Transform t = transformAt(object(item), base, time);
    QCOMPARE(t.position, position);
    QCOMPARE(t.scale, scale);
    QCOMPARE(t.rotation, rotation);
    QCOMPARE(t.opacity, opacity);
}

namespace {

// Maps a field name to a reader, so a data row can select the number it checks. neutralDefaults
// walks the same map, so a new number in Grade needs an entry here to be covered by either test.
const std::map<QString, std::function<double(const Grade&)>>& gradeFields()
{
    static const std::map<QString, std::function<double(const Grade&)>> fields{
        {"brightness", [](const Grade& g) { return g.brightness; }},
        {"contrast", [](const Grade& g) { return g.contrast; }},
        {"saturation", [](const Grade& g) { return g.saturation; }},
        {"temperature", [](const Grade& g) { return g.temperature; }},
        {"vignette", [](const Grade& g) { return g.vignette; }},
        {"fade", [](const Grade& g) { return g.fade; }},
        {"sharpness", [](const Grade& g) { return g.sharpness; }},
    };
    return fields;
}

} // namespace

void EffectsTest::grade_data()
{
    // Rows are read at time 1. Colour numbers may be plain, based or keyed, and the filter's
    // preset numbers, scaled by intensity, are added on top.
    QTest::addColumn<QString>("clip");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("expected");
    QTest::newRow("neutral") << "{}" << "contrast" << 0.0;
    QTest::newRow("plain colour number") << R"({"color": {"brightness": 0.2}})" << "brightness"
                                         << 0.2;
    QTest::newRow("animated colour number")
        << R"({"color": {"contrast": {"base": 0.1, "keyframes": [{"time": 0, "value": 0},
                                                                 {"time": 2, "value": 1}]}}})"
        << "contrast" << 0.5;
    QTest::newRow("colour base only") << R"({"color": {"contrast": {"base": 0.3}}})" << "contrast"
                                      << 0.3;
    // Saturation stops at -1, fade at 1 and sharpness at 0, while vignette passes through even at
    // -4.
    QTest::newRow("saturation floor") << R"({"color": {"saturation": -3}})" << "saturation"
                                      << -1.0;
    QTest::newRow("fade ceiling") << R"({"color": {"fade": 2}})" << "fade" << 1.0;
    QTest::newRow("sharpness floor") << R"({"color": {"sharpness": -1}})" << "sharpness" << 0.0;
    QTest::newRow("others unclamped") << R"({"color": {"vignette": -4}})" << "vignette" << -4.0;
    // Without an intensity the preset applies at full strength.
    QTest::newRow("preset at full strength") << R"({"filter": {"presetID": "noir"}})"
                                             << "vignette" << 0.5;
    // The limit applies to the sum: -1.0 from the preset and -0.5 from the colour make -1.5, which
    // becomes -1. Limiting each part separately would not be enough.
    QTest::newRow("preset saturation clamps after adding")
        << R"({"filter": {"presetID": "noir"}, "color": {"saturation": -0.5}})" << "saturation"
        << -1.0;
    QTest::newRow("preset at half") << R"({"filter": {"presetID": "noir", "intensity": 0.5}})"
                                    << "contrast" << 0.225;
    // The intensity can be keyed as well. It runs from 0 to 2 over two seconds, so at time 1 it is
    // 1 and the full 0.4 of "warm" arrives.
    QTest::newRow("preset animated intensity")
        << R"({"filter": {"presetID": "warm", "intensity": {"keyframes": [
              {"time": 0, "value": 0}, {"time": 2, "value": 2}]}}})"
        << "temperature" << 0.4;
    // Preset and colour add up: 0.35 + 0.05 = 0.4.
    QTest::newRow("preset plus colour") << R"({"filter": {"presetID": "vivid"},
                                              "color": {"saturation": 0.05}})"
                                        << "saturation" << 0.4;
    QTest::newRow("unknown preset adds nothing") << R"({"filter": {"presetID": "Noir"}})"
                                                 << "contrast" << 0.0;
    // The filter belongs next to "color" in the clip, and one nested inside it has no effect.
    QTest::newRow("filter inside colour is ignored")
        << R"({"color": {"filter": {"presetID": "noir"}}})" << "contrast" << 0.0;
    QTest::newRow("preset never adds sharpness")
        << R"({"filter": {"presetID": "punch"}, "color": {"sharpness": 0.3}})" << "sharpness"
        << 0.3;
    QTest::newRow("intensity without preset") << R"({"filter": {"intensity": 3}})" << "fade"
                                              << 0.0;
}

void EffectsTest::grade()
{
    QFETCH(QString, clip);
    QFETCH(QString, field);
    QFETCH(double, expected);
    const Grade g = gradeAt(object(clip), 1.0);
    // An absolute tolerance works for expected zeros too, and absorbs the rounding of sums and
    // products such as 0.45 * 0.5. at() throws if a row names a field that the map lacks.
    QVERIFY(std::abs(gradeFields().at(field)(g) - expected) < 1e-12);
}

void EffectsTest::neutralDefaults()
{
    // A clip that says nothing about its look, or has every look key off.
    for (const char* json : {"{}", R"({"color": {}, "filter": {}, "chromaKey": {"isEnabled": false},
                                       "mask": {"shape": "none"}})"}) {
        const Grade g = gradeAt(object(json), 0.5);
        for (const auto& [name, read] : gradeFields())
            QVERIFY2(read(g) == 0, qPrintable(name));
        QVERIFY(!g.chromaKey);
        // The remaining numbers have defaults even while the key and the mask are off. Partly
        // filled settings fall back to the same figures, as the softness check in chromaKeyReading
        // shows.
        QCOMPARE(g.keyColor, QColor(0, 192, 32, 255));
        QCOMPARE(g.tolerance, 0.18);
        QCOMPARE(g.softness, 0.08);
        QCOMPARE(g.spill, 0.5);
        QCOMPARE(g.maskShape, 0);
        QCOMPARE(QPointF(g.maskCenterX, g.maskCenterY), QPointF(0.5, 0.5));
        QCOMPARE(QPointF(g.maskWidth, g.maskHeight), QPointF(0.5, 0.5));
        QCOMPARE(g.maskRotation, 0.0);
        QCOMPARE(g.feather, 0.05);
        QVERIFY(!g.inverted);
    }
}

void EffectsTest::chromaKeyReading()
{
    // Without isEnabled the other chroma keys are not read: the tolerance stays at 0.18 despite
    // the 0.9 given.
    const Grade off = gradeAt(object(R"({"chromaKey": {"colorHex": "#FF0000", "tolerance": 0.9}})"), 0);
    QVERIFY(!off.chromaKey);
    QCOMPARE(off.keyColor, QColor(0, 192, 32));
    QCOMPARE(off.tolerance, 0.18);

    // Each setting falls back on its own. The text softness returns to 0.08 and the absent spill
    // to 0.5, while colour and tolerance are taken from the JSON.
    const Grade on = gradeAt(object(R"({"chromaKey": {"isEnabled": true, "colorHex": "#0000FF",
                                        "tolerance": 0.3, "softness": "x"}})"), 0);
    QVERIFY(on.chromaKey);
    QCOMPARE(on.keyColor, QColor(0, 0, 255));
    QCOMPARE(on.tolerance, 0.3);
    QCOMPARE(on.softness, 0.08);
    QCOMPARE(on.spill, 0.5);

    // An unreadable colour does not switch the effect off; it just leaves the default green in
    // place.
    const Grade badColour = gradeAt(object(R"({"chromaKey": {"isEnabled": true,
                                               "colorHex": "not a colour"}})"), 0);
    QVERIFY(badColour.chromaKey);
    QCOMPARE(badColour.keyColor, QColor(0, 192, 32));

    // The switch must be a JSON boolean, so the number 1 does not count as true.
    const Grade numberSwitch = gradeAt(object(R"({"chromaKey": {"isEnabled": 1}})"), 0);
    QVERIFY(!numberSwitch.chromaKey);
}

void EffectsTest::maskReading()
{
    // A centre or size given as a bare array is not read, following the same rule as in
    // fullReadings, so the defaults of 0.5 remain. The shape itself is still applied.
    const Grade plainCentre = gradeAt(object(R"({"mask": {"shape": "circle",
        "center": [0.2, 0.3], "size": [0.1, 0.1]}})"), 0);
    QCOMPARE(plainCentre.maskShape, 3);
    QCOMPARE(plainCentre.maskCenterX, 0.5);
    QCOMPARE(plainCentre.maskCenterY, 0.5);
    QCOMPARE(plainCentre.maskWidth, 0.5);

    // The four settings use different forms: keys for the centre, which win over its base and
    // reach the midpoint at time 1, a base for size and feather, and a plain number for rotation.
    const Grade animated = gradeAt(object(R"({"mask": {"shape": "star",
        "center": {"base": [0.2, 0.3], "keyframes": [{"time": 0, "value": [0, 0]},
                                                     {"time": 2, "value": [1, 1]}]},
        "size": {"base": [0.4, 0.6]}, "rotation": 1.5, "feather": {"base": 0.2},
        "inverted": true}})"), 1.0);
    QCOMPARE(animated.maskShape, 6);
    QCOMPARE(animated.maskCenterX, 0.5);
    QCOMPARE(animated.maskCenterY, 0.5);
    QCOMPARE(animated.maskWidth, 0.4);
    QCOMPARE(animated.maskHeight, 0.6);
    QCOMPARE(animated.maskRotation, 1.5);
    QCOMPARE(animated.feather, 0.2);
    QVERIFY(animated.inverted);

    const Grade baseCentre = gradeAt(object(R"({"mask": {"shape": "heart",
        "center": {"base": [0.2, 0.3]}}})"), 0);
    QCOMPARE(baseCentre.maskShape, 5);
    QCOMPARE(baseCentre.maskCenterX, 0.2);
    QCOMPARE(baseCentre.maskCenterY, 0.3);

    // Shape names are case-sensitive, and "none" or an unknown name leaves
    // the mask keys unread.
    for (const char* json : {R"({"mask": {"shape": "Circle", "inverted": true}})",
                             R"({"mask": {"shape": "none", "inverted": true}})",
                             R"({"mask": {"shape": 3, "inverted": true}})"}) {
        const Grade g = gradeAt(object(json), 0);
        QCOMPARE(g.maskShape, 0);
        QVERIFY(!g.inverted);
    }
    // A shape's number is its position in this list, so inserting a name anywhere but at the end
    // would renumber the shapes after it.
    const QStringList names{"none", "linear", "mirror", "circle", "rectangle", "heart", "star"};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(gradeAt(QJsonObject{{"mask", QJsonObject{{"shape", names[i]}}}}, 0).maskShape, i);
}

void EffectsTest::presetTable()
{
    QStringList ids;
    for (const FilterPreset& p : presets())
        ids << p.id;
    // Fixes the spelling and the order of the ids.
    QCOMPARE(ids, (QStringList{"none", "vivid", "clean", "warm", "cool", "film", "fade", "punch",
                               "mono", "noir", "sunset", "moody"}));
    // Both calls must return the same object, so the table is not rebuilt or copied per call.
    QCOMPARE(&presets(), &presets());
    // Every preset goes through gradeAt unchanged at intensity 1.
    for (const FilterPreset& p : presets()) {
        const Grade g = gradeAt(QJsonObject{{"filter", QJsonObject{{"presetID", p.id}}}}, 0);
        QCOMPARE(g.brightness, p.brightness);
        QCOMPARE(g.contrast, p.contrast);
        QCOMPARE(g.saturation, p.saturation);
        QCOMPARE(g.temperature, p.temperature);
        QCOMPARE(g.vignette, p.vignette);
        QCOMPARE(g.fade, p.fade);
    }
}

// The rows of the look table as the editor offers them, read back through
// gradeAt at full strength.
void EffectsTest::presetNumbers_data()
{
    // presetTable compares gradeAt with presets() itself and would follow an accidental change to
    // the table. These written-out figures would not.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QList<double>>("numbers"); // brightness, contrast, saturation,
                                                // temperature, vignette, fade
    const auto row = [](const char* id, QList<double> numbers) {
        QTest::newRow(id) << QString::fromLatin1(id) << numbers;
    };
    row("none", {0, 0, 0, 0, 0, 0});
    row("vivid", {0, 0.15, 0.35, 0, 0, 0});
    row("clean", {0.05, 0.08, 0.05, 0, 0, 0});
    row("warm", {0.03, 0, 0, 0.4, 0, 0});
    row("cool", {0, 0, 0, -0.4, 0, 0});
    row("film", {0, 0.2, -0.15, 0, 0.3, 0.06});
    row("fade", {0, -0.2, -0.1, 0, 0, 0.12});
    row("punch", {0, 0.35, 0.25, 0, 0.2, 0});
    row("mono", {0, 0.1, -1.0, 0, 0, 0});
    row("noir", {0, 0.45, -1.0, 0, 0.5, 0});
    row("sunset", {0, 0, 0.2, 0.55, 0, 0.05});
    row("moody", {0, 0.25, -0.2, -0.25, 0.35, 0});
}

void EffectsTest::presetNumbers()
{
    QFETCH(QString, id);
    QFETCH(QList<double>, numbers);
    const Grade g = gradeAt(QJsonObject{{"filter", QJsonObject{{"presetID", id}}}}, 0);
    // The order must match the column comment in presetNumbers_data, since the lists are compared
    // position by position.
    const QList<double> got{g.brightness,  g.contrast, g.saturation,
                            g.temperature, g.vignette, g.fade};
    QCOMPARE(got, numbers);
    // The rows have no sharpness column, so its zero is checked separately.
    QCOMPARE(g.sharpness, 0.0);
}

void EffectsTest::blendModes_data()
{
    // The mode is stored as an int and cast back to one for the comparison.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::newRow("screen") << "screen" << int(QPainter::CompositionMode_Screen);
    QTest::newRow("multiply") << "multiply" << int(QPainter::CompositionMode_Multiply);
    QTest::newRow("overlay") << "overlay" << int(QPainter::CompositionMode_Overlay);
    QTest::newRow("add") << "add" << int(QPainter::CompositionMode_Plus);
    QTest::newRow("difference") << "difference" << int(QPainter::CompositionMode_Difference);
    QTest::newRow("normal") << "normal" << int(QPainter::CompositionMode_SourceOver);
    // Names are case-sensitive here too. A capitalised or empty name gives plain SourceOver
    // drawing, the same as "normal".
    QTest::newRow("capitalised") << "Screen" << int(QPainter::CompositionMode_SourceOver);
    QTest::newRow("empty") << "" << int(QPainter::CompositionMode_SourceOver);
}

void EffectsTest::blendModes()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QCOMPARE(int(compositionMode(name)), mode);
}

// Supplies main(), so this test has to be built as its own program, apart from the sound tests,
// which define a main() of their own.
QTEST_MAIN(EffectsTest)
#include "tst_effects.moc"
