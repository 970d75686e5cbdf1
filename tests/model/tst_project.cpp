/*
 * Checks how a draft is read from JSON, held as Project with its clips, overlays and texts, and
 * written back, and then the calculations made on the timeline. Most tests send a small piece of
 * JSON through fromJson and compare either the fields or the result of toJson. Reading fills gaps
 * with defaults and writing turns plain numbers into the animated form, while unmodelled keys
 * travel along in raw. A saved draft must therefore be stable: reading and writing it again gives
 * the same JSON. The remaining tests build drafts directly to check frame sizes, durations, clip
 * lookup and relayout.
 */
#include "json_diff.h"

#include "model/json_fields.h"
#include "model/project.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace kavo;
using kavo::test::jsonDifferences;

namespace {

// The QtTest checks leave a failed function with a bare return, which a function returning a value
// can't do. Bad JSON therefore ends the program through qFatal instead of letting a test go on
// with an empty object.
QJsonObject parseObject(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", qPrintable(error.errorString()));
    return doc.object();
}

// Wrapping the text under a key lets numbers, strings and arrays go through the same error check
// as objects.
QJsonValue parseValue(const QByteArray& text)
{
    return parseObject("{\"v\": " + text + "}").value("v");
}

QJsonObject readFixture()
{
    // KAVO_TEST_DATA_DIR has to be defined by the build as a quoted string, since it is joined to
    // the file name at compile time.
    QFile file(QStringLiteral(KAVO_TEST_DATA_DIR "/project.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture missing");
    return parseObject(file.readAll());
}

// Matches only upper-case ids, the form newId produces. A lower-case id such as the fixture's
// fails here, which separates generated ids from stored ones.
bool isNewId(const QString& id)
{
    static const QRegularExpression form(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    return form.match(id).hasMatch();
}

// Builds a clip that is complete enough for the timeline tests; the media path is never opened by
// them.
VideoClip clip(double start, double duration)
{
    VideoClip c;
    c.id = newId();
    c.assetID = "file:///m.mp4";
    c.timelineRange = {start, duration};
    return c;
}

} // namespace

// QtTest runs the private slots as tests and pairs each one with the slot of the same name plus
// _data, so renaming one of a pair means renaming both.
class TestProject : public QObject {
    Q_OBJECT
private slots:
    void fixtureRoundTrip();
    void fixtureReadsModelledValues();
    void topLevelReads_data();
    void topLevelReads();
    void elementsWithoutMediaAreDropped();
    void bareTextReadsDefaults();
    void missingIdsAreFreshUntilSaved();
    void overlayWithoutIdGetsOneInEachWrite();
    void textExtras_data();
    void textExtras();
    void voiceEffectDefault_data();
    void voiceEffectDefault();
    void transformWriting_data();
    void transformWriting();
    void emptyDraftWritesExactlyItsKeys();
    void renderSizeFor_data();
    void renderSizeFor();
    void create();
    void queries_data();
    void queries();
    void relayoutClosesGaps();
};

// Everything another device wrote comes back; the differences are the
// writer's documented changes and nothing else.
void TestProject::fixtureRoundTrip()
{
    const QJsonObject original = readFixture();
    const QJsonObject written = Project::fromJson(original).toJson();

    // These two strings are compared as text, so they have to match the compact form that
    // jsonDifferences prints, without spaces and with the keys in alphabetical order.
    const QString animated1 = "{\"base\":1,\"keyframes\":[]}";
    const QString animated0 = "{\"base\":0,\"keyframes\":[]}";
    QStringList expected{
        // Dates are held to the millisecond.
        "modifiedAt: 788918460.1234 -> 788918460.123",
        // Plain numbers under animated keys are written in the animated form,
        // missing members are added.
        "videoClips[1].volume: 0.7 -> {\"base\":0.7,\"keyframes\":[]}",
        "videoClips[1].transform.position.keyframes: (absent) -> []",
        "videoClips[1].transform.scale: 2 -> {\"base\":2,\"keyframes\":[]}",
        "videoClips[1].transform.rotation: 0.1 -> {\"base\":0.1,\"keyframes\":[]}",
        "videoClips[1].transform.opacity: 0.95 -> {\"base\":0.95,\"keyframes\":[]}",
        "overlays[0].video.volume: (absent) -> " + animated1,
        "overlays[0].video.transform.scale: 0.5 -> {\"base\":0.5,\"keyframes\":[]}",
        "overlays[0].video.transform.rotation: (absent) -> " + animated0,
        "overlays[0].video.transform.opacity: (absent) -> " + animated1,
        "audioClips[1].volume: 0.8 -> {\"base\":0.8,\"keyframes\":[]}",
        "audioClips[1].voiceEffect: (absent) -> \"none\"",
        "textOverlays[1].transform: (absent) -> {\"opacity\":" + animated1
            + ",\"position\":{\"base\":[0,0],\"keyframes\":[]},\"rotation\":" + animated0
            + ",\"scale\":" + animated1 + "}",
        "textOverlays[1].followsClips: (absent) -> true",
    };
    // Both lists are sorted because only the set of differences matters, not the order in which
    // the objects are walked. An unexpected difference fails the test just as a missing one does.
    QStringList actual = jsonDifferences(original, written);
    actual.sort();
    expected.sort();
    QCOMPARE(actual, expected);

    // A second round changes nothing at all.
    QCOMPARE(Project::fromJson(written).toJson(), written);
}

void TestProject::fixtureReadsModelledValues()
{
    const Project p = Project::fromJson(readFixture());
    // A stored id is taken over unchanged; turning it into upper case would break a match with the
    // same draft elsewhere.
    QCOMPARE(p.id, QString("5b1f0c1e-8d1a-4c3e-9f00-6a2b7c9d4e10")); // lower case as stored
    QCOMPARE(p.name, QString::fromUtf8("Beach day — cut 2"));
    QCOMPARE(json::referenceDate().msecsTo(p.createdAt), qint64(788918400500));
    QCOMPARE(p.videoClips.size(), 2);
    QCOMPARE(p.overlays.size(), 1);
    QCOMPARE(p.audioClips.size(), 2);
    QCOMPARE(p.textOverlays.size(), 2);

    // The first clip is stored in the animated form already, the second with plain numbers; both
    // must end up as ordinary numbers in the fields.
    const VideoClip& first = p.videoClips.at(0);
    QCOMPARE(first.volume, 0.9);
    QCOMPARE(first.transform.position, QPointF(0.05, -0.1));
    QCOMPARE(first.transform.scale, 1.2);
    const VideoClip& second = p.videoClips.at(1);
    // The percent escapes stay as stored. %23 is an encoded # and would start a URL fragment if it
    // were decoded in place.
    QCOMPARE(second.assetID,
             QString("file:///C:/Users/Maker/Videos/Kavo/Record_2026-12-01/Take%20%232%20%C3%A9t%C3%A9.mp4"));
    QCOMPARE(second.speed, 1.5);
    QCOMPARE(second.transform.scale, 2.0);
    QCOMPARE(second.transform.opacity, 0.95);

    QCOMPARE(p.overlays.at(0).layer, 2);
    QCOMPARE(p.overlays.at(0).video.transform.position, QPointF(0.3, 0.4));
    QCOMPARE(p.audioClips.at(1).kind, QString("soundEffect"));
    QCOMPARE(p.audioClips.at(1).lane, 1);
    // An empty colour that is present differs from no colour at all, which would be nullopt; the
    // optional keeps the two apart.
    QCOMPARE(p.textOverlays.at(0).backgroundHex, std::optional<QString>(QString("")));
    QCOMPARE(p.textOverlays.at(1).isCaption, true);
    QCOMPARE(p.textOverlays.at(1).backgroundHex, std::optional<QString>(QString("#000000")));
}

void TestProject::topLevelReads_data()
{
    QTest::addColumn<QByteArray>("draft");
    QTest::addColumn<QSize>("renderSize");
    QTest::addColumn<int>("frameRate");
    const QSize fallback(1080, 1920);
    // The frame size isn't worked out from the aspect ratio on reading: a 16:9 draft without a
    // size still gets the portrait default.
    QTest::newRow("16:9 without size") << QByteArray("{\"aspectRatio\": \"16:9\"}") << fallback << 30;
    // Sides are cut to whole pixels, so 1080.9 becomes 1080, whereas frame rates further down are
    // rounded.
    QTest::newRow("fraction truncated") << QByteArray("{\"renderSize\": [1920, 1080.9]}") << QSize(1920, 1080) << 30;
    QTest::newRow("zero side") << QByteArray("{\"renderSize\": [1920, 0]}") << fallback << 30;
    // The lower limit applies before the fraction is cut off: 0.5 is refused, while 1.9 in the
    // next row passes and becomes 1. One bad side discards both.
    QTest::newRow("side below one pixel") << QByteArray("{\"renderSize\": [0.5, 1080]}") << fallback << 30;
    QTest::newRow("one pixel") << QByteArray("{\"renderSize\": [1.9, 1]}") << QSize(1, 1) << 30;
    QTest::newRow("negative side") << QByteArray("{\"renderSize\": [-1920, 1080]}") << fallback << 30;
    QTest::newRow("one element") << QByteArray("{\"renderSize\": [1920]}") << fallback << 30;
    QTest::newRow("three elements") << QByteArray("{\"renderSize\": [1920, 1080, 1]}") << fallback << 30;
    QTest::newRow("text side") << QByteArray("{\"renderSize\": [\"1920\", 1080]}") << fallback << 30;
    QTest::newRow("not an array") << QByteArray("{\"renderSize\": \"1920x1080\"}") << fallback << 30;
    QTest::newRow("object") << QByteArray("{\"renderSize\": {\"width\": 1920, \"height\": 1080}}") << fallback << 30;
    // 16384 is the largest side accepted; one pixel more brings back the default for the whole
    // size.
    QTest::newRow("largest allowed") << QByteArray("{\"renderSize\": [16384, 16384]}") << QSize(16384, 16384) << 30;
    QTest::newRow("too large") << QByteArray("{\"renderSize\": [16385, 1080]}") << fallback << 30;
    QTest::newRow("huge") << QByteArray("{\"renderSize\": [1e300, 1e300]}") << fallback << 30;
    // A number outside 1 to 240 is moved to the nearest limit, so 0 gives 1 and 500 gives 240.
    // Text and booleans aren't numbers and give the default of 30.
    QTest::newRow("frameRate 0") << QByteArray("{\"frameRate\": 0}") << fallback << 1;
    QTest::newRow("frameRate 500") << QByteArray("{\"frameRate\": 500}") << fallback << 240;
    QTest::newRow("frameRate text") << QByteArray("{\"frameRate\": \"30\"}") << fallback << 30;
    QTest::newRow("frameRate 29.97") << QByteArray("{\"frameRate\": 29.97}") << fallback << 30;
    QTest::newRow("frameRate 59.94") << QByteArray("{\"frameRate\": 59.94}") << fallback << 60;
    QTest::newRow("frameRate negative") << QByteArray("{\"frameRate\": -24}") << fallback << 1;
    QTest::newRow("frameRate bool") << QByteArray("{\"frameRate\": true}") << fallback << 30;
}

void TestProject::topLevelReads()
{
    QFETCH(QByteArray, draft);
    QFETCH(QSize, renderSize);
    QFETCH(int, frameRate);
    const Project p = Project::fromJson(parseObject(draft));
    QCOMPARE(p.renderSize, renderSize);
    QCOMPARE(p.frameRate, frameRate);
    const QJsonObject written = p.toJson();
    // The corrected size is written, not the stored one, so a refused or fractional value is gone
    // after the first save.
    QCOMPARE(written.value("renderSize"), QJsonValue(QJsonArray{renderSize.width(), renderSize.height()}));
    QCOMPARE(written.value("frameRate"), QJsonValue(frameRate));
    // What was read survives a save: the next reading gives the same values.
    const Project reread = Project::fromJson(written);
    QCOMPARE(reread.renderSize, renderSize);
    QCOMPARE(reread.frameRate, frameRate);
}

void TestProject::elementsWithoutMediaAreDropped()
{
    const Project p = Project::fromJson(parseObject(R"({
        "videoClips": [{"id": "a", "assetID": "file:///a.mp4"}, {"id": "b"}, {"id": "c", "assetID": 3}, 7],
        "overlays": [{"video": {"assetID": "file:///o.mp4"}}, {"video": {}}, {"assetID": "file:///x.mp4"}],
        "audioClips": [{"assetID": ""}, {"assetID": null}],
        "textOverlays": [{"text": "t"}, 5, "x"]
    })"));
    // Only the first entry has a string under assetID. The others lack it, hold a number there or
    // aren't objects.
    QCOMPARE(p.videoClips.size(), 1);
    QCOMPARE(p.videoClips.at(0).id, QString("a"));
    // The media of an overlay must sit inside its "video" object, so the third entry, with assetID
    // one level too high, is dropped.
    QCOMPARE(p.overlays.size(), 1);
    QCOMPARE(p.overlays.at(0).layer, 1);
    QCOMPARE(p.audioClips.size(), 1); // an empty string is still a string
    QCOMPARE(p.textOverlays.size(), 3); // every text is read, non-objects as empty ones
    QCOMPARE(p.textOverlays.at(1).text, QString());
}

void TestProject::bareTextReadsDefaults()
{
    // The second text holds numbers that are out of range or fractional: lane -3 is raised to 0,
    // and alignment 2.4 is rounded to 2.
    const Project p = Project::fromJson(parseObject("{\"textOverlays\": [{}, {\"lane\": -3, \"alignment\": 2.4}]}"));
    const TextOverlay& t = p.textOverlays.at(0);
    QCOMPARE(t.text, QString());
    QVERIFY(isNewId(t.id));
    QCOMPARE(t.lane, 0);
    QCOMPARE(t.fontName, QString("Helvetica-Bold"));
    QCOMPARE(t.fontSize, 32.0);
    QCOMPARE(t.colorHex, QString("#FFFFFF"));
    // No background colour is the default, so a plain text is read without a box.
    QCOMPARE(t.backgroundHex, std::nullopt);
    QCOMPARE(t.alignment, 1);
    QCOMPARE(t.shadow, 0.3);
    QCOMPARE(t.isCaption, false);
    QCOMPARE(t.transform.scale, 1.0);
    QCOMPARE(t.transform.opacity, 1.0);
    QCOMPARE(p.textOverlays.at(1).lane, 0);
    QCOMPARE(p.textOverlays.at(1).alignment, 2);

    // Audio clips follow the same rule for a negative lane, and need only a media reference for
    // the rest to be filled in.
    const AudioClip a = AudioClip::fromJson(parseObject("{\"assetID\": \"x\", \"lane\": -1}"));
    QCOMPARE(a.lane, 0);
    QCOMPARE(a.kind, QString("music"));
    QCOMPARE(a.title, QString("Audio"));
    QCOMPARE(a.volume, 1.0);
    QCOMPARE(a.speed, 1.0);
}

// An element without an id gets a new one on each read, so two readings of the same unsaved JSON
// can't be matched by id. Saving writes the ids out and makes them permanent.
void TestProject::missingIdsAreFreshUntilSaved()
{
    const QJsonObject file = parseObject(R"({"videoClips": [{"assetID": "file:///a.mp4"}],
        "audioClips": [{"assetID": "file:///b.wav"}], "textOverlays": [{}]})");
    const Project first = Project::fromJson(file);
    const Project second = Project::fromJson(file);
    QVERIFY(isNewId(first.id));
    QVERIFY(first.id != second.id);
    QVERIFY(first.videoClips.at(0).id != second.videoClips.at(0).id);
    QVERIFY(first.audioClips.at(0).id != second.audioClips.at(0).id);
    QVERIFY(first.textOverlays.at(0).id != second.textOverlays.at(0).id);

    const QJsonObject saved = first.toJson();
    const Project reread = Project::fromJson(saved);
    QCOMPARE(reread.id, first.id);
    QCOMPARE(reread.videoClips.at(0).id, first.videoClips.at(0).id);
    QCOMPARE(reread.audioClips.at(0).id, first.audioClips.at(0).id);
    QCOMPARE(reread.textOverlays.at(0).id, first.textOverlays.at(0).id);
    // Comparing the whole draft also covers other values filled in by the first read, not only the
    // ids.
    QCOMPARE(Project::fromJson(saved).toJson(), saved);
}

// Overlays differ from the other elements: a missing id is made up while writing and isn't
// remembered in the draft. Two writes of the same draft therefore give different JSON until it is
// read back from a saved copy.
void TestProject::overlayWithoutIdGetsOneInEachWrite()
{
    const Project p = Project::fromJson(parseObject(R"({"overlays": [{"video": {"assetID": "file:///o.mp4"}}]})"));
    const QString a = p.toJson().value("overlays").toArray().at(0).toObject().value("id").toString();
    const QString b = p.toJson().value("overlays").toArray().at(0).toObject().value("id").toString();
    QVERIFY(isNewId(a));
    QVERIFY(isNewId(b));
    QVERIFY(a != b);
    QVERIFY(!p.overlays.at(0).raw.contains("id")); // the record stays as read
    // Once saved and read again, the id is the draft's own.
    const Project reread = Project::fromJson(p.toJson());
    // The id is taken from raw because that is where an overlay's stored id is kept.
    const QString kept = reread.overlays.at(0).raw.value("id").toString();
    QCOMPARE(reread.toJson().value("overlays").toArray().at(0).toObject().value("id").toString(), kept);
}

void TestProject::textExtras_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("backgroundWritten"); // empty: key absent
    QTest::addColumn<bool>("followsClips");
    QTest::newRow("no box, follows by default") << QByteArray("{}") << QByteArray() << true;
    // The expected text is a pair of quotes and so not empty, which separates a written empty
    // colour from an absent key.
    QTest::newRow("empty box colour is set") << QByteArray("{\"backgroundHex\": \"\"}") << QByteArray("\"\"") << true;
    QTest::newRow("box colour") << QByteArray("{\"backgroundHex\": \"#112233\"}") << QByteArray("\"#112233\"") << true;
    // A value that isn't a string is read as no colour, and writing then removes the key instead
    // of passing the old value through.
    QTest::newRow("number is no colour") << QByteArray("{\"backgroundHex\": 5}") << QByteArray() << true;
    QTest::newRow("null is no colour") << QByteArray("{\"backgroundHex\": null}") << QByteArray() << true;
    QTest::newRow("followsClips false stays") << QByteArray("{\"followsClips\": false}") << QByteArray() << false;
}

void TestProject::textExtras()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, backgroundWritten);
    QFETCH(bool, followsClips);
    // Both reading and writing take part, so the row shows what a save does to the stored text.
    const QJsonObject written = TextOverlay::fromJson(parseObject(stored)).toJson();
    if (backgroundWritten.isEmpty())
        QVERIFY(!written.contains("backgroundHex"));
    else
        QCOMPARE(written.value("backgroundHex"), parseValue(backgroundWritten));
    QCOMPARE(written.value("followsClips"), QJsonValue(followsClips));
}

// The default is filled in only where the key is absent. The number 3 comes back as it was, unlike
// a background colour of the wrong type, which is removed.
void TestProject::voiceEffectDefault_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QJsonValue>("written");
    QTest::newRow("absent") << QByteArray("{}") << QJsonValue("none");
    QTest::newRow("robot stays") << QByteArray("{\"voiceEffect\": \"robot\"}") << QJsonValue("robot");
    QTest::newRow("odd value stays") << QByteArray("{\"voiceEffect\": 3}") << QJsonValue(3);
}

void TestProject::voiceEffectDefault()
{
    QFETCH(QByteArray, stored);
    QFETCH(QJsonValue, written);
    // The rows have no assetID, which AudioClip::fromJson accepts; entries without media are
    // dropped only when a whole draft is read.
    QCOMPARE(AudioClip::fromJson(parseObject(stored)).toJson().value("voiceEffect"), written);
}

void TestProject::transformWriting_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("written");
    const QByteArray fresh = R"({"position": {"base": [0, 0], "keyframes": []}, "scale": {"base": 1, "keyframes": []},
        "rotation": {"base": 0, "keyframes": []}, "opacity": {"base": 1, "keyframes": []}})";
    // A missing transform, an empty one and one that isn't an object all end as the same neutral
    // transform: no offset, scale 1, no rotation and full opacity.
    QTest::newRow("absent") << QByteArray() << fresh;
    QTest::newRow("empty object") << QByteArray("{}") << fresh;
    QTest::newRow("not an object") << QByteArray("[1, 2]") << fresh;
    QTest::newRow("plain scale")
        << QByteArray(R"({"scale": 2})")
        << QByteArray(R"({"position": {"base": [0, 0], "keyframes": []}, "scale": {"base": 2, "keyframes": []},
            "rotation": {"base": 0, "keyframes": []}, "opacity": {"base": 1, "keyframes": []}})");
    // Input and expected output are the same text: a transform already in the animated form must
    // keep its keyframes, and also the keys "spring" and "anchor", which have no field of their
    // own.
    QTest::newRow("keyframes and extra keys stay")
        << QByteArray(R"({"position": {"base": [0.1, 0.2], "keyframes": [{"time": 1, "value": [0, 0]}]},
            "scale": {"base": 1.5, "keyframes": [{"time": 0, "value": 1}], "spring": 0.3},
            "rotation": {"base": 0.5, "keyframes": []}, "opacity": {"base": 0.5, "keyframes": []}, "anchor": [0, 1]})")
        << QByteArray(R"({"position": {"base": [0.1, 0.2], "keyframes": [{"time": 1, "value": [0, 0]}]},
            "scale": {"base": 1.5, "keyframes": [{"time": 0, "value": 1}], "spring": 0.3},
            "rotation": {"base": 0.5, "keyframes": []}, "opacity": {"base": 0.5, "keyframes": []}, "anchor": [0, 1]})");
}

void TestProject::transformWriting()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, written);
    QJsonObject element{{"assetID", "file:///a.mp4"}};
    // Empty text means the key is left out altogether, which is a different case from an empty
    // object.
    if (!stored.isEmpty())
        element.insert("transform", parseValue(stored));
    const QJsonObject out = VideoClip::fromJson(element).toJson();
    QCOMPARE(out.value("transform"), parseValue(written));
}

void TestProject::emptyDraftWritesExactlyItsKeys()
{
    Project p;
    // A key that has no field in Project must come through from raw next to the written ones.
    p.raw = QJsonObject{{"fromElsewhere", "kept"}};
    const QJsonObject o = p.toJson();
    QStringList keys = o.keys();
    // The list is exact, so a key added to the writer has to be added here as well.
    QStringList expected{"id", "name", "createdAt", "modifiedAt", "aspectRatio", "renderSize", "frameRate",
                         "videoClips", "overlays", "audioClips", "textOverlays",
                         "audioLaneVolumes", "compounds", "stickers", "fromElsewhere"};
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
    // Empty lists are written as empty arrays rather than left out, including lanes, compounds and
    // stickers, for which raw holds nothing.
    for (const char* key : {"videoClips", "overlays", "audioClips", "textOverlays", "audioLaneVolumes", "compounds", "stickers"})
        QCOMPARE(o.value(key), QJsonValue(QJsonArray()));
    QCOMPARE(o.value("renderSize"), QJsonValue(QJsonArray{1080, 1920}));
    QCOMPARE(o.value("name"), QJsonValue("Untitled"));
    QCOMPARE(o.value("aspectRatio"), QJsonValue("9:16"));
    QCOMPARE(o.value("frameRate"), QJsonValue(30));
}

// The long side is used exactly as given and only the other side is calculated. An aspect that
// isn't spelled exactly like a known one is treated as 9:16, so even a trailing space turns a
// landscape request into portrait.
void TestProject::renderSizeFor_data()
{
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<int>("longSide");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1:1") << "1:1" << 1920 << QSize(1920, 1920);
    QTest::newRow("16:9") << "16:9" << 1920 << QSize(1920, 1080);
    QTest::newRow("4:5") << "4:5" << 1920 << QSize(1536, 1920);
    QTest::newRow("3:4") << "3:4" << 1920 << QSize(1440, 1920);
    QTest::newRow("9:16") << "9:16" << 1920 << QSize(1080, 1920);
    QTest::newRow("empty") << "" << 1920 << QSize(1080, 1920);
    QTest::newRow("trailing space") << "16:9 " << 1920 << QSize(1080, 1920);
    QTest::newRow("other spelling") << "16x9" << 1920 << QSize(1080, 1920);
    // Short sides are even, halves rounding away from zero.
    QTest::newRow("1:1 odd side") << "1:1" << 1081 << QSize(1081, 1082);
    // The short side is halved, rounded and doubled: 1000 * 9 / 16 is 562.5, half of it is 281.25,
    // which rounds to 281 and gives 562.
    QTest::newRow("16:9 1000") << "16:9" << 1000 << QSize(1000, 562);
    QTest::newRow("4:5 1001") << "4:5" << 1001 << QSize(800, 1001);
    // 1002 * 3 / 4 is 751.5, and half of that is 375.75, which rounds up to 376 and gives 752.
    QTest::newRow("3:4 1002") << "3:4" << 1002 << QSize(752, 1002);
    QTest::newRow("9:16 1000") << "9:16" << 1000 << QSize(562, 1000);
    QTest::newRow("9:16 1280") << "9:16" << 1280 << QSize(720, 1280);
}

void TestProject::renderSizeFor()
{
    QFETCH(QString, aspect);
    QFETCH(int, longSide);
    QFETCH(QSize, expected);
    // The namespace is needed because the test slot has the same name and would hide the function
    // inside the class.
    QCOMPARE(kavo::renderSizeFor(aspect, longSide), expected);
}

void TestProject::create()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Project p = Project::create("Trip", "4:5");
    QVERIFY(isNewId(p.id));
    QCOMPARE(p.name, QString("Trip"));
    QCOMPARE(p.aspectRatio, QString("4:5"));
    QCOMPARE(p.renderSize, QSize(1536, 1920));
    QCOMPARE(p.frameRate, 30);
    // Both dates must come from a single clock reading; two readings could differ by a
    // millisecond.
    QCOMPARE(p.createdAt, p.modifiedAt);
    QCOMPARE(p.createdAt.timeSpec(), Qt::UTC);
    // The creation time is bracketed by readings before and after the call, as its exact value
    // can't be known.
    QVERIFY(p.createdAt >= before && p.createdAt <= QDateTime::currentDateTimeUtc());
    QVERIFY(p.raw.isEmpty());
    QVERIFY(p.videoClips.isEmpty() && p.textOverlays.isEmpty());
    QVERIFY(Project::create("a", "9:16").id != p.id);
    // The creation time survives a save to the millisecond.
    QCOMPARE(Project::fromJson(p.toJson()).createdAt, p.createdAt);
}

// clipAt is the index of the clip under the given time, or -1 where there is none. videoEnd looks
// at the main clips alone, while duration also takes in overlays, audio and texts.
void TestProject::queries_data()
{
    // A draft of two clips (0-2, 2-5) plus whatever the row adds.
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("clipAt");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("videoEnd");
    QTest::newRow("start of first") << QByteArray("{}") << 0.0 << 0 << 5.0 << 5.0;
    // A clip covers its start but not its end, so 2.0 belongs to the second clip, and 5.0 in the
    // next row to none.
    QTest::newRow("boundary gives later") << QByteArray("{}") << 2.0 << 1 << 5.0 << 5.0;
    QTest::newRow("at video end") << QByteArray("{}") << 5.0 << -1 << 5.0 << 5.0;
    QTest::newRow("before zero") << QByteArray("{}") << -0.01 << -1 << 5.0 << 5.0;
    // The text runs from 4 to 7 and lengthens the draft to 7, yet the video still ends at 5.
    QTest::newRow("text past the video")
        << QByteArray(R"({"textOverlays": [{"timelineRange": {"start": 4, "duration": 3}}]})") << 4.9 << 1 << 7.0 << 5.0;
    QTest::newRow("audio past the video")
        << QByteArray(R"({"audioClips": [{"assetID": "a", "timelineRange": {"start": 1, "duration": 8}}]})") << 1.0 << 0 << 9.0 << 5.0;
    QTest::newRow("overlay past the video")
        << QByteArray(R"({"overlays": [{"video": {"assetID": "a", "timelineRange": {"start": 5, "duration": 0.5}}}]})") << 1.0 << 0 << 5.5 << 5.0;
    // Stickers exist only in raw, so one lasting 60 seconds leaves the duration at 5.
    QTest::newRow("stickers do not count")
        << QByteArray(R"({"stickers": [{"timelineRange": {"start": 0, "duration": 60}}]})") << 1.0 << 0 << 5.0 << 5.0;
}

void TestProject::queries()
{
    QFETCH(QByteArray, extra);
    QFETCH(double, time);
    QFETCH(int, clipAt);
    QFETCH(double, duration);
    QFETCH(double, videoEnd);
    Project p = Project::fromJson(parseObject(extra));
    // The clips are set after reading, since the assignment replaces the whole list; a row can
    // only add other kinds of elements.
    p.videoClips = {clip(0, 2), clip(2, 3)};
    QCOMPARE(p.clipIndexAt(time), clipAt);
    QCOMPARE(p.duration(), duration);
    QCOMPARE(p.videoEnd(), videoEnd);
}

void TestProject::relayoutClosesGaps()
{
    Project empty;
    QCOMPARE(empty.duration(), 0.0);
    QCOMPARE(empty.videoEnd(), 0.0);
    // Even time 0 has no clip in an empty draft, so callers must be ready for -1.
    QCOMPARE(empty.clipIndexAt(0), -1);

    Project p;
    // The start times are out of order, overlapping zero and far apart on purpose: relayout goes
    // by list order and durations and ignores the old starts.
    p.videoClips = {clip(3, 1.5), clip(-2, 2), clip(10, 0.5)};
    p.textOverlays = {TextOverlay{}};
    p.textOverlays[0].timelineRange = {-5, 1}; // ends below 0: counts as nothing
    p.relayout();
    // With durations 1.5, 2 and 0.5 placed end to end from zero, the clips start at 0, 1.5 and 3.5
    // and the video ends at 4.
    QCOMPARE(p.videoClips.at(0).timelineRange.start, 0.0);
    QCOMPARE(p.videoClips.at(1).timelineRange.start, 1.5);
    QCOMPARE(p.videoClips.at(2).timelineRange.start, 3.5);
    QCOMPARE(p.videoEnd(), 4.0);
    QCOMPARE(p.duration(), 4.0);
    QCOMPARE(p.clipIndexAt(3.5), 2);
}

// The tests use only core types such as QSize and QPointF, so an application without a GUI is
// enough and no display is needed.
QTEST_GUILESS_MAIN(TestProject)
#include "tst_project.moc"
