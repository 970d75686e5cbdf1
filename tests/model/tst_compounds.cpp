/*
 * Checks how compounds, which are groups of timeline elements listed by id in the draft's raw
 * JSON, are created, moved, looked up and removed. The tests build a project from JSON text, call
 * one operation and compare short strings made by the helpers, such as "a:A1 t:T1", with the
 * expected ones. Members are spread over typed lists (videos, audio, texts, overlays) and raw JSON
 * (stickers), so the helpers read both. Each test parses its own draft, so they share no changing
 * state and can run in any order.
 */
#include "model/compounds.h"
#include "model/project.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kavo;

// Declared ahead of the JSON texts below, which the meta-object compiler
// does not read reliably.
class TestCompounds : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, so
    // the two names must be changed together.
    void createCompound_data();
    void createCompound();
    void emptyRangeChangesNothing();
    void groupingGivesIdsToOverlaysAndStickers();
    void moveCompound_data();
    void moveCompound();
    void lookupIgnoresCase_data();
    void lookupIgnoresCase();
    void memberIdsInOrder();
    void elementsWithoutIdJoinNoCompound();
};

namespace {

// Malformed JSON aborts the run, so a typo in a test draft cannot pass for an empty project.
Project parseDraft(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", qPrintable(error.errorString()));
    return Project::fromJson(doc.object());
}

// "a:A1 t:T1 o:O1 s:S1 v:V1" for a compound's member arrays.
QString members(const QJsonObject& compound)
{
    QStringList out;
    const std::pair<const char*, const char*> keys[] = {
        {"audioIDs", "a"}, {"textIDs", "t"}, {"overlayIDs", "o"}, {"stickerIDs", "s"}, {"videoIDs", "v"}};
    // A missing array adds nothing to the text, so a compound without videoIDs and one with an
    // empty list look the same here. Tests that care about the difference check the arrays
    // themselves.
    for (const auto& [key, letter] : keys) {
        for (const QJsonValue& v : compound.value(key).toArray())
            out.append(QString(letter) + ':' + v.toString());
    }
    return out.join(' ');
}

// The compounds other than `newId`, as "id[members]" in array order.
QString others(const Project& p, const QString& newId)
{
    QStringList out;
    for (const QJsonValue& v : p.raw.value("compounds").toArray()) {
        const QJsonObject c = v.toObject();
        if (c.value("id").toString() != newId)
            out.append(c.value("id").toString() + '[' + members(c) + ']');
    }
    return out.join(' ');
}

// Matches the exact case and gives an empty object when nothing is found, so later comparisons of
// its fields fail instead of crashing.
QJsonObject compoundById(const Project& p, const QString& id)
{
    for (const QJsonValue& v : p.raw.value("compounds").toArray()) {
        if (v.toObject().value("id").toString() == id)
            return v.toObject();
    }
    return {};
}

// Element starts after a move: "A1:4 T1:3 ..." in a fixed order.
QString starts(const Project& p)
{
    QStringList out;
    for (const VideoClip& c : p.videoClips)
        out.append(c.id + ':' + QString::number(c.timelineRange.start));
    for (const AudioClip& a : p.audioClips)
        out.append(a.id + ':' + QString::number(a.timelineRange.start));
    for (const TextOverlay& t : p.textOverlays)
        out.append(t.id + ':' + QString::number(t.timelineRange.start));
    // An overlay goes by its own id, not by that of the video inside it: O1, not OV1.
    for (const Overlay& o : p.overlays)
        out.append(o.raw.value("id").toString() + ':' + QString::number(o.video.timelineRange.start));
    for (const QJsonValue& s : p.raw.value("stickers").toArray())
        out.append(s.toObject().value("id").toString() + ':'
                   + QString::number(TimeRange::fromJson(s.toObject()).start));
    return out.join(' ');
}

// As start to end: V1 0-10, A1 0-2.5, A2 8-9, T1 3-5, T2 4-6, T3 1-2, t4-lower 7-8, O1 2.5-3.5, S1
// 3.5-4.5, S2 9-10. The ranges in the rows below are chosen against these edges, so moving an
// element changes the expected members of several rows.
const QByteArray kGroupDraft = R"({
  "videoClips": [{"id": "V1", "assetID": "file:///v.mp4", "timelineRange": {"start": 0, "duration": 10}}],
  "audioClips": [{"id": "A1", "assetID": "file:///a.wav", "timelineRange": {"start": 0, "duration": 2.5}},
                 {"id": "A2", "assetID": "file:///b.wav", "timelineRange": {"start": 8, "duration": 1}}],
  "textOverlays": [{"id": "T1", "timelineRange": {"start": 3, "duration": 2}},
                   {"id": "T2", "timelineRange": {"start": 4, "duration": 2}},
                   {"id": "T3", "timelineRange": {"start": 1, "duration": 1}},
                   {"id": "t4-lower", "timelineRange": {"start": 7, "duration": 1}}],
  "overlays": [{"id": "O1", "video": {"id": "OV1", "assetID": "file:///o.mov", "timelineRange": {"start": 2.5, "duration": 1}}}],
  "stickers": [{"id": "S1", "timelineRange": {"start": 3.5, "duration": 1}, "imageName": "sun"},
               {"id": "S2", "timelineRange": {"start": 9, "duration": 1}}]
})";

} // namespace


// Each row gives the compounds already in the draft, the range to group, the members and lane
// expected of the new compound, and the older compounds expected to remain. An empty member list
// means that no compound may be created.
void TestCompounds::createCompound_data()
{
    QTest::addColumn<QByteArray>("compounds");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("grouped");
    QTest::addColumn<double>("lane");
    QTest::addColumn<QString>("left");

    // T1 starts at `to` and T3 ends at `from`: touching is not overlapping.
    QTest::newRow("overlapping, not touching") << QByteArray("[]") << 2.0 << 3.0
                                               << "a:A1 o:O1" << 0.0 << "";
    // T2 starts at 4 and stays out. V1 covers the whole range and is still not taken, as
    // main-track clips do not join a new compound.
    QTest::newRow("(2, 4)") << QByteArray("[]") << 2.0 << 4.0 << "a:A1 t:T1 o:O1 s:S1" << 0.0 << "";
    // T2 ends at 6 and t4-lower starts at 7, so just V1 lies in the range, and that is not enough
    // to make a compound.
    QTest::newRow("ends at from, starts at to") << QByteArray("[]") << 6.0 << 7.0 << "" << 0.0 << "";
    // An element belongs to one compound at a time: T1 leaves CA for the new one, while T2 starts
    // at 4, outside the range, and stays. CA keeps lane 0, so the new compound gets lane 1.
    QTest::newRow("regroup keeps the rest of A")
        << QByteArray(R"([{"id": "CA", "textIDs": ["T1", "T2"], "lane": 0}])") << 3.0 << 3.5
        << "t:T1 o:O1" << 1.0 << "CA[t:T2]";
    // CA loses both members and disappears. Its lane 4 no longer counts, so the new lane is 0 and
    // not 5.
    QTest::newRow("regroup drops an emptied compound")
        << QByteArray(R"([{"id": "CA", "textIDs": ["T1"], "overlayIDs": ["O1"], "lane": 4}])") << 3.0 << 3.5
        << "t:T1 o:O1" << 0.0 << "";
    // The stored "t1" is recognised as T1 and removed, while the entry that stays keeps the
    // spelling it had.
    QTest::newRow("ids compared ignoring case")
        << QByteArray(R"([{"id": "CA", "textIDs": ["t1", "T4-LOWER"], "lane": 0}])") << 3.0 << 3.5
        << "t:T1 o:O1" << 1.0 << "CA[t:T4-LOWER]";
    // The new lane is one above the highest in use, 2 + 1 = 3; the gap at lane 1 is not filled.
    QTest::newRow("lane above 0 and 2")
        << QByteArray(R"([{"id": "CB", "audioIDs": ["A2"], "lane": 0}, {"id": "CC", "textIDs": ["t4-lower"], "lane": 2}])")
        << 2.0 << 3.2 << "a:A1 t:T1 o:O1" << 3.0 << "CB[a:A2] CC[t:t4-lower]";
    // CV holds a video, so its lane 5 is ignored and the new compound starts at 0.
    QTest::newRow("main-track compounds have no row")
        << QByteArray(R"([{"id": "CV", "videoIDs": ["V1"], "audioIDs": ["A2"], "lane": 5}])") << 2.0 << 3.2
        << "a:A1 t:T1 o:O1" << 0.0 << "CV[a:A2 v:V1]";
    // Both 1.5 and the string "7" count as lane 0, which makes the new lane 1. The id "x" matches
    // no element, yet it stays in CC.
    QTest::newRow("non-whole lane counts as 0")
        << QByteArray(R"([{"id": "CB", "audioIDs": ["A2"], "lane": 1.5}, {"id": "CC", "audioIDs": ["x"], "lane": "7"}])")
        << 2.0 << 3.2 << "a:A1 t:T1 o:O1" << 1.0 << "CB[a:A2] CC[a:x]";
}

void TestCompounds::createCompound()
{
    QFETCH(QByteArray, compounds);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, grouped);
    QFETCH(double, lane);
    QFETCH(QString, left);
    Project p = parseDraft(kGroupDraft);
    // The shared draft has no compounds of its own, so the row's list is put in before the call.
    p.raw.insert("compounds", QJsonDocument::fromJson(compounds).array());
    const QString id = p.createCompound(from, to, "Compound");
    if (grouped.isEmpty()) {
        QVERIFY(id.isEmpty());
        return;
    }
    QCOMPARE(id.size(), 36);
    const QJsonObject c = compoundById(p, id);
    QCOMPARE(members(c), grouped);
    QCOMPARE(c.value("lane"), QJsonValue(lane));
    QCOMPARE(c.value("name"), QJsonValue("Compound"));
    // The array must be present and empty, not merely absent.
    QCOMPARE(c.value("videoIDs"), QJsonValue(QJsonArray()));
    QCOMPARE(others(p, id), left);
    // New compounds go to the end of the list, after the older ones.
    QCOMPARE(p.raw.value("compounds").toArray().last().toObject().value("id").toString(), id);
    // Every older compound keeps all five arrays.
    for (const QJsonValue& v : p.raw.value("compounds").toArray()) {
        // The rows write their compounds with just the arrays they need, so this also shows that
        // creating a compound fills in the missing ones.
        for (const char* key : {"audioIDs", "textIDs", "overlayIDs", "stickerIDs", "videoIDs"})
            QVERIFY2(v.toObject().value(key).isArray(), key);
    }
}

// T1 ends at 1, well before the range 5 to 6. The raw JSON must come out identical, without even
// an empty stickers array added.
void TestCompounds::emptyRangeChangesNothing()
{
    Project p = parseDraft(R"({"textOverlays": [{"id": "T1", "timelineRange": {"start": 0, "duration": 1}}]})");
    const QJsonObject before = p.raw;
    QVERIFY(p.createCompound(5, 6, "Compound").isEmpty());
    QCOMPARE(p.raw, before);
    QVERIFY(!p.raw.contains("stickers"));
}

// Neither element has an id at first, and a compound can refer to members only by id, so grouping
// has to write one into each.
void TestCompounds::groupingGivesIdsToOverlaysAndStickers()
{
    Project p = parseDraft(R"({
      "overlays": [{"video": {"id": "OV", "assetID": "file:///o.mov", "timelineRange": {"start": 0, "duration": 2}}}],
      "stickers": [{"imageName": "wave", "timelineRange": {"start": 1, "duration": 1}}]})");
    const QString id = p.createCompound(0, 2, "Compound");
    const QJsonObject c = compoundById(p, id);
    const QString overlayId = p.overlays.at(0).raw.value("id").toString();
    QCOMPARE(overlayId.size(), 36);
    // The overlay gets an id of its own; that of its inner video is not borrowed.
    QVERIFY(overlayId != "OV");
    QCOMPARE(c.value("overlayIDs"), QJsonValue(QJsonArray{overlayId}));
    const QJsonObject sticker = p.raw.value("stickers").toArray().at(0).toObject();
    QCOMPARE(sticker.value("imageName"), QJsonValue("wave"));
    QCOMPARE(c.value("stickerIDs"), QJsonValue(QJsonArray{sticker.value("id")}));

    // The ids are saved, so the compound still finds its members after a reload.
    const Project reread = Project::fromJson(p.toJson());
    QCOMPARE(reread.overlays.at(0).raw.value("id").toString(), overlayId);
    QCOMPARE(compoundContaining(reread.raw, overlayId), id);
    QCOMPARE(compoundContaining(reread.raw, sticker.value("id").toString()), id);
}

void TestCompounds::moveCompound_data()
{
    QTest::addColumn<QString>("compoundId");
    QTest::addColumn<double>("delta");
    QTest::addColumn<QString>("expected");
    // C1 holds A1 (4), T1 (3), O1 (5), S1 (1) and V1; C2 only S2; T2 is free.
    const QString still = "V1:0 A1:4 T1:3 T2:6 O1:5 S1:1 S2:8";
    QTest::newRow("later") << "C1" << 2.0 << "V1:0 A1:6 T1:5 T2:6 O1:7 S1:3 S2:8";
    // T1 at 3 is the earliest member that limits the move, so -5 is cut to -3 for all: A1 goes 4
    // to 1 and O1 5 to 2. This keeps their spacing. V1 at 0 does not hold them back.
    QTest::newRow("earliest member stops at 0") << "C1" << -5.0 << "V1:0 A1:1 T1:0 T2:6 O1:2 S1:0 S2:8";
    // The sticker does not limit the others: they move the full -2, while S1 would land at -1 and
    // stops at 0. Had S1 counted, the move would have been cut to -1.
    QTest::newRow("sticker clamps alone") << "C1" << -2.0 << "V1:0 A1:2 T1:1 T2:6 O1:3 S1:0 S2:8";
    QTest::newRow("stickers only do not move") << "C2" << 1.0 << still;
    QTest::newRow("unknown compound") << "nope" << 1.0 << still;
    QTest::newRow("id in other case") << "c1" << 1.0 << "V1:0 A1:5 T1:4 T2:6 O1:6 S1:2 S2:8";
    // Two compounds are called C3. The move takes the last one, which holds T2 (6 to 7), and
    // leaves T1 of the first in place.
    QTest::newRow("last duplicate wins") << "C3" << 1.0 << "V1:0 A1:4 T1:3 T2:7 O1:5 S1:1 S2:8";
}

// The draft lists "a1" and "s1" for the elements A1 and S1, so the rows that move C1 also rely on
// member ids matching in any case.
void TestCompounds::moveCompound()
{
    QFETCH(QString, compoundId);
    QFETCH(double, delta);
    QFETCH(QString, expected);
    Project p = parseDraft(R"({
      "videoClips": [{"id": "V1", "assetID": "file:///v.mp4", "timelineRange": {"start": 0, "duration": 10}}],
      "audioClips": [{"id": "A1", "assetID": "file:///a.wav", "timelineRange": {"start": 4, "duration": 1}}],
      "textOverlays": [{"id": "T1", "timelineRange": {"start": 3, "duration": 1}},
                       {"id": "T2", "timelineRange": {"start": 6, "duration": 1}}],
      "overlays": [{"id": "O1", "video": {"id": "OV1", "assetID": "file:///o.mov", "timelineRange": {"start": 5, "duration": 1}}}],
      "stickers": [{"id": "S1", "timelineRange": {"start": 1, "duration": 1, "timescale": 600}, "imageName": "sun"},
                   {"id": "S2", "timelineRange": {"start": 8, "duration": 1}}],
      "compounds": [{"id": "C1", "audioIDs": ["a1"], "textIDs": ["T1"], "overlayIDs": ["O1"], "stickerIDs": ["s1"], "videoIDs": ["V1"]},
                    {"id": "C2", "stickerIDs": ["S2"]},
                    {"id": "C3", "textIDs": ["T1"]},
                    {"id": "C3", "textIDs": ["T2"]}]})");
    p.moveCompound(compoundId, delta);
    QCOMPARE(starts(p), expected);
    // A sticker is moved by rewriting its JSON, so fields the move has no use for, such as
    // timescale, must survive it.
    const QJsonObject s1 = p.raw.value("stickers").toArray().at(0).toObject();
    QCOMPARE(s1.value("imageName"), QJsonValue("sun"));
    QCOMPARE(s1.value("timelineRange").toObject().value("timescale"), QJsonValue(600));
    QCOMPARE(s1.value("timelineRange").toObject().value("duration"), QJsonValue(1));
}

// The expected id is compared exactly, so a lookup has to return the compound's id as stored:
// "T-2" is found through "t-2" and gives "c-two". "shared" is in both lists and gives the first
// compound.
void TestCompounds::lookupIgnoresCase_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("found");
    QTest::newRow("same case") << "AB12-CD" << "C-ONE";
    QTest::newRow("lower case") << "ab12-cd" << "C-ONE";
    QTest::newRow("sticker") << "s-9" << "C-ONE";
    QTest::newRow("first compound wins") << "shared" << "C-ONE";
    QTest::newRow("only in the second") << "T-2" << "c-two";
    QTest::newRow("unknown") << "nobody" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCompounds::lookupIgnoresCase()
{
    QFETCH(QString, member);
    QFETCH(QString, found);
    QJsonObject draft = QJsonDocument::fromJson(R"({"compounds": [
        {"id": "C-ONE", "audioIDs": ["AB12-CD"], "stickerIDs": ["S-9"], "textIDs": ["SHARED"]},
        {"id": "c-two", "textIDs": ["t-2", "shared"]},
        {"id": "C-TWO", "textIDs": ["x"]}]})").object();
    QCOMPARE(compoundContaining(draft, member), found);
    if (found.isEmpty())
        return;
    // Removing by the id in the other case removes every compound with it.
    const QString otherCase = found == found.toUpper() ? found.toLower() : found.toUpper();
    QVERIFY(removeCompound(draft, otherCase));
    for (const QJsonValue& v : draft.value("compounds").toArray())
        QVERIFY(v.toObject().value("id").toString().compare(found, Qt::CaseInsensitive) != 0);
    // With nothing left to remove the call reports false.
    QVERIFY(!removeCompound(draft, otherCase));
}

// The order is audio, text, overlay, sticker, video, however the JSON is arranged. The number 5
// comes back as an empty string, so code using the list has to expect empty entries.
void TestCompounds::memberIdsInOrder()
{
    const QJsonObject c = QJsonDocument::fromJson(R"({"videoIDs": ["v"], "stickerIDs": ["s"], "overlayIDs": ["o"],
        "textIDs": ["t", 5], "audioIDs": ["a"]})").object();
    QCOMPARE(compoundMemberIds(c), (QStringList{"a", "t", "", "o", "s", "v"}));
    QVERIFY(compoundMemberIds(QJsonObject{}).isEmpty());
}

// Overlays read from another app's file may carry no id; a compound whose
// lists hold an empty or non-string entry must not take them along.
void TestCompounds::elementsWithoutIdJoinNoCompound()
{
    // The overlays cover a missing, an empty and a numeric id, and C1 lists an empty string, 7 and
    // null. If all of these were read as empty strings and compared, they would match each other.
    Project p = parseDraft(R"({
      "textOverlays": [{"id": "T1", "timelineRange": {"start": 3, "duration": 1}}],
      "overlays": [{"video": {"id": "OV1", "assetID": "file:///o.mov", "timelineRange": {"start": 5, "duration": 1}}},
                   {"id": "", "video": {"id": "OV2", "assetID": "file:///p.mov", "timelineRange": {"start": 6, "duration": 1}}},
                   {"id": 7, "video": {"id": "OV3", "assetID": "file:///q.mov", "timelineRange": {"start": 7, "duration": 1}}}],
      "stickers": [{"id": "", "timelineRange": {"start": 1, "duration": 1}}],
      "compounds": [{"id": "C1", "textIDs": ["T1"], "overlayIDs": ["", 7, null], "stickerIDs": [""]}]})");
    p.moveCompound("C1", 2);
    // T1 moving from 3 to 5 proves that the move took place, so the unchanged starts below mean
    // the others were skipped.
    QCOMPARE(p.textOverlays.at(0).timelineRange.start, 5.0);
    QCOMPARE(p.overlays.at(0).video.timelineRange.start, 5.0);
    QCOMPARE(p.overlays.at(1).video.timelineRange.start, 6.0);
    QCOMPARE(p.overlays.at(2).video.timelineRange.start, 7.0);
    QCOMPARE(TimeRange::fromJson(p.raw.value("stickers").toArray().at(0).toObject()).start, 1.0);
    QCOMPARE(compoundContaining(p.raw, QString()), QString());
    QCOMPARE(compoundContaining(p.raw, "T1"), QString("C1"));
}

// Runs the tests without a GUI application, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestCompounds)
#include "tst_compounds.moc"
