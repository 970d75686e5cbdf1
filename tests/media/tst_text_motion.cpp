/*
 * Checks how text motion and card settings are read from JSON, written back and filled in from
 * named recipes, together with the lookups of entrance and loop presets. Most tests are table
 * driven: a method ending in _data adds rows, and QtTest then runs the method of the same name
 * once per row, which fetches the columns by name. Several expected objects are built from the
 * JSON of a default TextMotion, so the defaults asserted for the empty object anchor those
 * comparisons too. The tests share no state and draw nothing.
 */
#include "media/text_motion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kavo;

namespace {

// Text that doesn't parse, or whose root isn't an object, gives an empty object without an error.
// A typo in a recipe row would therefore show up as plain defaults in the expected value.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Sorting here keeps the comparison independent of the order in which the object lists its keys.
QStringList sortedKeys(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared. A
// data slot is paired with its test by name alone, so renaming one means renaming both.
class TestTextMotion : public QObject {
    Q_OBJECT
private slots:
    void notAnObjectMeansNoMotion_data();
    void notAnObjectMeansNoMotion();
    void emptyObjectIsTheDefaultMotion();
    void fieldsAreReadLeniently_data();
    void fieldsAreReadLeniently();
    void writtenKeys();
    void writeThenReadGivesTheSameRecord();
    void recipes_data();
    void recipes();
    void recipeNamesMatchExactly();
    void entrancePresetLookup_data();
    void entrancePresetLookup();
    void presetAndLoopLists();
    void boxDuration_data();
    void boxDuration();
    void cardReading_data();
    void cardReading();
};

void TestTextMotion::notAnObjectMeansNoMotion_data()
{
    QTest::addColumn<QJsonValue>("value");
    // Undefined is what QJsonObject::value returns for an absent key, so this row stands for a
    // record without the field.
    QTest::newRow("missing key") << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    QTest::newRow("string") << QJsonValue(QStringLiteral("pop"));
    QTest::newRow("number") << QJsonValue(3);
    // The array holds an object on purpose: the reader must not reach inside and take the first
    // element.
    QTest::newRow("array") << QJsonValue(QJsonArray{QJsonObject{}});
}

void TestTextMotion::notAnObjectMeansNoMotion()
{
    QFETCH(QJsonValue, value);
    // An empty optional means there is no motion at all, which differs from an empty object: that
    // one gives a record full of defaults. Both readers follow the same rule.
    QVERIFY(!TextMotion::fromJson(value).has_value());
    QVERIFY(!CardStyle::fromJson(value).has_value());
}

void TestTextMotion::emptyObjectIsTheDefaultMotion()
{
    const std::optional<TextMotion> m = TextMotion::fromJson(QJsonObject{});
    QVERIFY(m.has_value());
    QCOMPARE(m->presetID, QStringLiteral("pop"));
    QCOMPARE(m->unit, QStringLiteral("word"));
    // QCOMPARE compares doubles with a small relative tolerance, so decimals such as 0.45 need no
    // exact binary form.
    QCOMPARE(m->duration, 0.45);
    QCOMPARE(m->stagger, 0.07);
    QVERIFY(*m == TextMotion());
}

// key, JSON value under it, and what the record must hold afterwards (as
// the field's JSON form).
void TestTextMotion::fieldsAreReadLeniently_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QJsonValue>("expected");
    // Numbers outside the range are moved to the nearest limit and not replaced by the default: a
    // duration of 10 becomes 3, although the default is 0.45.
    QTest::newRow("duration above range") << "duration" << QJsonValue(10) << QJsonValue(3);
    // The lower limit of the duration is 0.05, so an entrance can't take zero time, while a
    // stagger may go down to 0.
    QTest::newRow("duration zero") << "duration" << QJsonValue(0) << QJsonValue(0.05);
    QTest::newRow("stagger negative") << "stagger" << QJsonValue(-1) << QJsonValue(0);
    QTest::newRow("stagger in range") << "stagger" << QJsonValue(0.5) << QJsonValue(0.5);
    QTest::newRow("intensity above range") << "intensity" << QJsonValue(5) << QJsonValue(2);
    // A value of the wrong type gives the field's default, here 1, in contrast to a number out of
    // range, which is clamped.
    QTest::newRow("loopAmount as text") << "loopAmount" << QJsonValue("big") << QJsonValue(1);
    QTest::newRow("loopAmount above range") << "loopAmount" << QJsonValue(7) << QJsonValue(2);
    QTest::newRow("exitDuration above range") << "exitDuration" << QJsonValue(4) << QJsonValue(3);
    QTest::newRow("exitStagger above range") << "exitStagger" << QJsonValue(1.5) << QJsonValue(1);
    // An unreadable feel leaves the field unset, and an unset feel isn't written, so looking the
    // key up in the output gives Undefined.
    QTest::newRow("feel as number") << "feel" << QJsonValue(3) << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("presetID as bool") << "presetID" << QJsonValue(true) << QJsonValue("pop");
    // Strings aren't checked against the known names. An unknown order, an empty unit and a
    // nonsense exit name all survive reading and writing unchanged.
    QTest::newRow("unknown order kept") << "order" << QJsonValue("sideways") << QJsonValue("sideways");
    QTest::newRow("empty unit kept") << "unit" << QJsonValue("") << QJsonValue("");
    QTest::newRow("eight-digit highlight kept") << "highlightHex" << QJsonValue("#FF000080")
                                                << QJsonValue("#FF000080");
    QTest::newRow("exit name") << "exitID" << QJsonValue("nonsense") << QJsonValue("nonsense");
}

void TestTextMotion::fieldsAreReadLeniently()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QJsonValue, expected);
    const std::optional<TextMotion> m = TextMotion::fromJson(QJsonObject{{key, value}});
    QVERIFY(m.has_value());
    const QJsonObject written = m->toJson();
    // Comparing the written form lets one test body serve both number and string fields.
    QCOMPARE(written.value(key), expected);
    // Only that one field may differ from the defaults.
    QJsonObject others = written;
    // The key is taken out of both objects, so what is left must match exactly. Removing an absent
    // key, as in the feel row, does nothing.
    others.remove(key);
    QJsonObject defaults = TextMotion().toJson();
    defaults.remove(key);
    QCOMPARE(others, defaults);
}

void TestTextMotion::writtenKeys()
{
    TextMotion m;
    // These twelve keys are written even for a default record. The optional exitID, feel and
    // loopID are left out as long as they are unset.
    const QStringList always{"box",   "duration",   "exitDuration", "exitStagger", "highlight", "highlightHex",
                             "intensity", "loopAmount", "order",  "presetID",    "stagger",   "unit"};
    QCOMPARE(sortedKeys(m.toJson()), always);
    m.exitID = QStringLiteral("fade");
    // Setting exitID adds one key to the twelve, making 13; feel and loopID below bring it to 15.
    QCOMPARE(m.toJson().size(), 13);
    QCOMPARE(m.toJson().value("exitID").toString(), QStringLiteral("fade"));
    m.feel = QStringLiteral("linear");
    m.loopID = QStringLiteral("wave");
    QCOMPARE(m.toJson().size(), 15);
    QCOMPARE(m.toJson().value("duration").type(), QJsonValue::Double);
}

void TestTextMotion::writeThenReadGivesTheSameRecord()
{
    QList<TextMotion> records;
    // Each listed name is dereferenced without a check, so this loop relies on recipeNames giving
    // just names that fromRecipe accepts.
    for (const QString& name : TextMotion::recipeNames())
        records.append(*TextMotion::fromRecipe(name));
    // Duration 0.05, exitDuration 3 and loopAmount 2 are limits the reader clamps to, so this
    // record shows that a value exactly on a limit comes back unchanged.
    TextMotion edges;
    edges.duration = 0.05;
    edges.stagger = 1;
    edges.intensity = 0;
    edges.exitDuration = 3;
    edges.exitStagger = 0;
    edges.loopAmount = 2;
    edges.highlightHex = QStringLiteral("#00000000");
    records.append(edges);
    for (const TextMotion& m : records) {
        // Going through real text, and not just the object in memory, also covers how numbers are
        // printed and parsed again.
        const QByteArray text = QJsonDocument(m.toJson()).toJson();
        const std::optional<TextMotion> back = TextMotion::fromJson(QJsonDocument::fromJson(text).object());
        QVERIFY(back.has_value());
        QVERIFY2(*back == m, text.constData());
    }
}

// Each row is a recipe and the full "motion" object it must write.
void TestTextMotion::recipes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("expected");
    // Lays the changes of a recipe over the JSON of a default motion, so a row lists just what
    // differs. For karaoke, duration becomes 0.25 while exitDuration keeps its default; a key the
    // default lacks, such as feel, is added.
    const auto row = [](const char* name, const char* changes) {
        QJsonObject o = TextMotion().toJson();
        const QJsonObject c = parse(changes);
        for (auto it = c.begin(); it != c.end(); ++it)
            o.insert(it.key(), it.value());
        QTest::newRow(name) << QString::fromLatin1(name) << o;
    };
    row("hype", R"({"presetID":"pop","unit":"word","duration":0.35,"stagger":0.06,"feel":"bouncy",
        "intensity":1.2,"exitID":"pop","loopID":"pulse","loopAmount":0.35,"highlight":"current","box":"pop"})");
    row("cinematic", R"({"presetID":"rise","unit":"line","duration":0.8,"stagger":0.18,"feel":"smooth",
        "intensity":0.7,"exitID":"fade","exitDuration":0.5,"box":"fade"})");
    row("typewriter", R"({"presetID":"typewriter","unit":"character","duration":0.05,"stagger":0.035,
        "feel":"linear","box":"wipe"})");
    row("karaoke", R"({"presetID":"fade","unit":"word","duration":0.25,"stagger":0.04,"highlight":"fill",
        "box":"grow"})");
    row("glitch", R"({"presetID":"glitch","unit":"character","duration":0.35,"stagger":0.015,"exitID":"glitch",
        "loopID":"shake","loopAmount":0.35,"box":"wipe"})");
    row("bouncy", R"({"presetID":"drop","unit":"character","duration":0.55,"stagger":0.03,"feel":"bounce",
        "loopID":"wave","loopAmount":0.5})");
    row("slam", R"({"presetID":"zoomOut","unit":"word","duration":0.3,"stagger":0.12,"feel":"snappy",
        "intensity":1.4,"loopID":"jelly","loopAmount":0.4,"box":"pop"})");
    row("story", R"({"presetID":"reveal","unit":"word","duration":0.45,"stagger":0.1,"feel":"snappy",
        "exitID":"revealDown","exitDuration":0.3,"exitStagger":0.02})");
    row("flipper", R"({"presetID":"flip","unit":"character","duration":0.5,"stagger":0.04,"order":"center",
        "exitID":"flip","box":"grow"})");
}

void TestTextMotion::recipes()
{
    QFETCH(QString, name);
    QFETCH(QJsonObject, expected);
    const std::optional<TextMotion> m = TextMotion::fromRecipe(name);
    QVERIFY(m.has_value());
    // Comparing whole objects catches a surplus key as well as a wrong value.
    QCOMPARE(m->toJson(), expected);
    // No row lists highlightHex, so the check above would simply follow a changed default. This
    // line pins the colour itself.
    QCOMPARE(m->highlightHex, QStringLiteral("#FFD60A"));
}

void TestTextMotion::recipeNamesMatchExactly()
{
    // The order counts here, as two string lists are equal only if they match position by
    // position.
    QCOMPARE(TextMotion::recipeNames(), (QStringList{"hype", "cinematic", "typewriter", "karaoke", "glitch",
                                                     "bouncy", "slam", "story", "flipper"}));
    // Wrong case, a trailing space, an empty name and a mere beginning of a name must all miss:
    // there is no trimming and no prefix search.
    for (const char* near : {"Hype", "BOUNCY", "story ", "", "hyp"})
        QVERIFY2(!TextMotion::fromRecipe(QString::fromLatin1(near)).has_value(), near);
    const TextMotion bouncy = *TextMotion::fromRecipe(QStringLiteral("bouncy"));
    // The bouncy row sets neither box nor highlight, so these two lines pin the defaults a recipe
    // leaves in place.
    QCOMPARE(bouncy.box, QStringLiteral("grow"));
    QCOMPARE(bouncy.highlight, QStringLiteral("none"));
}

void TestTextMotion::entrancePresetLookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row"); // 0-based table row, -1 when not found
    QTest::addColumn<QString>("feel");
    QTest::addColumn<bool>("reveal");
    // Row numbers follow the order of entrancePresetNames, so inserting a preset in the middle of
    // the table shifts the numbers of the rows after it.
    QTest::newRow("first") << "pop" << 0 << "bouncy" << false;
    QTest::newRow("rise") << "rise" << 1 << "smooth" << false;
    QTest::newRow("drop") << "drop" << 2 << "bounce" << false;
    QTest::newRow("slide") << "slide" << 3 << "snappy" << false;
    QTest::newRow("typewriter") << "typewriter" << 4 << "linear" << false;
    QTest::newRow("fade") << "fade" << 5 << "smooth" << false;
    QTest::newRow("focus") << "focus" << 6 << "snappy" << false;
    QTest::newRow("flip") << "flip" << 7 << "bouncy" << false;
    QTest::newRow("spin") << "spin" << 8 << "bouncy" << false;
    QTest::newRow("elastic") << "elastic" << 9 << "elastic" << false;
    QTest::newRow("stretch") << "stretch" << 10 << "bouncy" << false;
    QTest::newRow("tilt") << "tilt" << 11 << "smooth" << false;
    QTest::newRow("glitch") << "glitch" << 12 << "linear" << false;
    QTest::newRow("zoomOut") << "zoomOut" << 13 << "snappy" << false;
    QTest::newRow("reveal") << "reveal" << 14 << "snappy" << true;
    QTest::newRow("revealDown") << "revealDown" << 15 << "snappy" << true;
    QTest::newRow("lower-case zoomout") << "zoomout" << -1 << "" << false;
    QTest::newRow("prefix of a name") << "reveal " << -1 << "" << false;
    // Loop presets have their own list, and a name from it must not be found among the entrances.
    QTest::newRow("loop name") << "wave" << -1 << "" << false;
    QTest::newRow("empty") << "" << -1 << "" << false;
}

void TestTextMotion::entrancePresetLookup()
{
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(QString, feel);
    QFETCH(bool, reveal);
    const motion::EntrancePreset* p = motion::findEntrancePreset(name);
    QCOMPARE(motion::isEntrancePreset(name), row >= 0);
    QCOMPARE(motion::isRevealPreset(name), reveal);
    // A miss must give a null pointer, and the test returns here because the checks below read
    // through it.
    if (row < 0) {
        QVERIFY(p == nullptr);
        return;
    }
    QVERIFY(p != nullptr);
    // The position is checked through the name: for "rise" the entry found must carry the name at
    // index 1 of the list.
    QCOMPARE(QString::fromLatin1(p->name), motion::entrancePresetNames().at(row));
    QCOMPARE(QString::fromLatin1(p->feel), feel);
}

void TestTextMotion::presetAndLoopLists()
{
    QCOMPARE(motion::entrancePresetNames(),
             (QStringList{"pop", "rise", "drop", "slide", "typewriter", "fade", "focus", "flip", "spin", "elastic",
                          "stretch", "tilt", "glitch", "zoomOut", "reveal", "revealDown"}));
    QCOMPARE(motion::loopPresetNames(), (QStringList{"wave", "float", "pulse", "shake", "jelly", "swing"}));
    for (const QString& name : motion::entrancePresetNames())
        QVERIFY2(motion::isEntrancePreset(name), qPrintable(name));
}

void TestTextMotion::boxDuration_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<double>("seconds");
    QTest::newRow("wipe") << "wipe" << 0.45;
    QTest::newRow("pop") << "pop" << 0.35;
    QTest::newRow("grow") << "grow" << 0.35;
    QTest::newRow("still") << "still" << 0.35;
    // The comparison is case-sensitive, so "Wipe" gets the 0.35 s of the other boxes and not the
    // 0.45 s of "wipe".
    QTest::newRow("Wipe in other case") << "Wipe" << 0.35;
}

void TestTextMotion::boxDuration()
{
    QFETCH(QString, box);
    QFETCH(double, seconds);
    TextMotion m;
    m.box = box;
    QCOMPARE(m.boxDuration(), seconds);
}

void TestTextMotion::cardReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("inDuration");
    QTest::addColumn<double>("outDuration");
    QTest::addColumn<QString>("entrance");
    QTest::addColumn<QString>("fillHex");
    QTest::newRow("empty") << QByteArray("{}") << 0.3 << 0.35 << "shade" << "#FBFBFB";
    // Card times are clamped like motion times: 9 becomes 2, and in the next row 0 becomes 0.05.
    QTest::newRow("inDuration above range") << QByteArray(R"({"inDuration": 9})") << 2.0 << 0.35 << "shade"
                                            << "#FBFBFB";
    QTest::newRow("outDuration zero") << QByteArray(R"({"outDuration": 0})") << 0.3 << 0.05 << "shade"
                                      << "#FBFBFB";
    // The text "1" isn't converted to a number; each wrongly typed field falls back to its own
    // default while the record as a whole is still read.
    QTest::newRow("wrong types") << QByteArray(R"({"inDuration": "1", "entrance": 2, "fillHex": null})") << 0.3
                                 << 0.35 << "shade" << "#FBFBFB";
    QTest::newRow("values kept") << QByteArray(R"({"entrance": "cut", "fillHex": "#112233", "inDuration": 1})")
                                 << 1.0 << 0.35 << "cut" << "#112233";
}

void TestTextMotion::cardReading()
{
    QFETCH(QByteArray, json);
    QFETCH(double, inDuration);
    QFETCH(double, outDuration);
    QFETCH(QString, entrance);
    QFETCH(QString, fillHex);
    const std::optional<CardStyle> c = CardStyle::fromJson(QJsonDocument::fromJson(json).object());
    QVERIFY(c.has_value());
    QCOMPARE(c->inDuration, inDuration);
    QCOMPARE(c->outDuration, outDuration);
    QCOMPARE(c->entrance, entrance);
    QCOMPARE(c->fillHex, fillHex);
    // No row sets shadeHex or exit, so their defaults must hold whatever else the card contains.
    QCOMPARE(c->shadeHex, QStringLiteral("#3B4556"));
    QCOMPARE(c->exit, QStringLiteral("slideUp"));
}

// The guiless main creates just a core application, which is enough as nothing here touches fonts
// or pictures. The moc file is included because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestTextMotion)
#include "tst_text_motion.moc"
