/*
 * Checks the sound effect library from its catalogue to the clips it puts in a project. An effect
 * is found by its exact id, its resource is copied into the user's data folder, and a clip
 * pointing at that copy is added to the draft on a free lane. The later cases cover the grouping,
 * renumbering and removal of such clips. The cases share one temporary data folder, chosen through
 * an environment variable, so initTestCase has to run first and copies made by one case are still
 * there for the next.
 */
#include "media/sound_effects.h"

#include "model/project_store.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kavo;

// Qt Test runs the slots in the order they are declared here, and calls a "_data" slot before the
// test of the same name, which then runs once for each row.
class TestSoundEffects : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void catalogueListsTheLibraryInOrder();
    void lookupIsExact_data();
    void lookupIsExact();
    void effectIsCopiedOutOnce();
    void failedCopyGivesNoPath();
    void legacyNames_data();
    void legacyNames();
    void addingAnEffect_data();
    void addingAnEffect();
    void designGroupIsKeptInTheDraft();
    void newSoundsTakeAFreeLane();
    void laneCompaction_data();
    void laneCompaction();
    void removingAutomaticSounds_data();
    void removingAutomaticSounds();

private:
    // Worked out afresh on each call, so the result follows the last useDataHome. The organisation
    // and application names are part of the path as well.
    QString copies() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/SoundFX"; }
    void useDataHome(const QString& folder) { qputenv("XDG_DATA_HOME", QFile::encodeName(folder)); }

    // Holds the copied effects for the whole run; the folder is deleted along with the test
    // object.
    QTemporaryDir home_;
};

void TestSoundEffects::initTestCase()
{
    QVERIFY(home_.isValid());
    // Both names go into AppDataLocation, so they have to be set before the first path is asked
    // for.
    QCoreApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    useDataHome(home_.path());
}

void TestSoundEffects::catalogueListsTheLibraryInOrder()
{
    struct Row {
        const char* id;
        const char* name;
        double duration;
        double volume;
    };
    // The order of the rows counts: each one is compared with the catalogue entry at the same
    // index.
    const Row expected[] = {
        {"whoosh", "Whoosh", 0.6, 0.19},
        {"swish", "Swish", 0.28, 0.165},
        {"pop", "Pop", 0.1, 0.33},
        {"bubble", "Bubble", 0.13, 0.155},
        {"tick", "Tick", 0.04, 0.36},
        {"typekey", "Key", 0.07, 0.33},
        {"impact", "Impact", 0.8, 0.13},
        {"slam", "Slam", 0.4, 0.13},
        {"glitch", "Glitch", 0.3, 0.12},
        {"riser", "Riser", 1.3, 0.16},
        {"ding", "Ding", 0.9, 0.1},
        {"sparkle", "Sparkle", 0.7, 0.1},
        {"swell", "Swell", 0.9, 0.175},
        {"shine", "Shine", 0.95, 0.12},
        {"verdict-down", "Verdict: low", 0.85, 0.16},
        {"verdict-mid", "Verdict: mid", 0.6, 0.17},
        {"verdict-up", "Verdict: high", 0.8, 0.16},
        {"verdict-zevk", "Verdict: Zevk", 1.1, 0.17},
        {"verdict-ploon", "Verdict: Ploon", 1.5, 0.18},
    };
    const QList<SoundEffect>& all = soundEffects();
    // A wrong size ends the test here, so the loop can't index past the end of the expected rows.
    QCOMPARE(all.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Row& r = expected[i];
        QCOMPARE(all[i].id, QString::fromLatin1(r.id));
        QCOMPARE(all[i].name, QString::fromLatin1(r.name));
        QCOMPARE(all[i].duration, r.duration);
        QCOMPARE(all[i].volume, r.volume);
        // The file name follows from the id: "whoosh" gives "whoosh-v2.wav". An entry whose sound
        // is missing from the resources fails on the next line.
        QCOMPARE(all[i].file, QString::fromLatin1(r.id) + "-v2.wav");
        QVERIFY2(QFile::exists(":/sfx/" + all[i].file), r.id);
    }
    // Reading afresh gives the same catalogue, and the kept one is stable.
    const QList<SoundEffect> again = loadSoundEffects();
    QCOMPARE(again.size(), all.size());
    QCOMPARE(again.last().id, all.last().id);
    // Compares addresses, not contents: a second call must return the very same list, so
    // references into it stay good.
    QCOMPARE(&soundEffects(), &all);
}

void TestSoundEffects::lookupIsExact_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("found");
    QTest::newRow("whoosh") << "whoosh" << true;
    QTest::newRow("last row") << "verdict-ploon" << true;
    QTest::newRow("other letter case") << "Whoosh" << false;
    // "Key" is the display name of "typekey"; only ids are searched.
    QTest::newRow("display name") << "Key" << false;
    QTest::newRow("file name") << "pop-v2.wav" << false;
    QTest::newRow("empty") << "" << false;
}

void TestSoundEffects::lookupIsExact()
{
    QFETCH(QString, id);
    QFETCH(bool, found);
    const SoundEffect* e = findSoundEffect(id);
    QCOMPARE(e != nullptr, found);
    if (e)
        QCOMPARE(e->id, id);
    // The path lookup has to refuse the same ids as the search does, with an empty string instead
    // of a null pointer.
    QCOMPARE(soundEffectPath(id).isEmpty(), !found);
}

void TestSoundEffects::effectIsCopiedOutOnce()
{
    // No earlier case asks for "ding", so in a full run this call is the one that makes the copy.
    const QString path = soundEffectPath(QStringLiteral("ding"));
    QCOMPARE(path, copies() + "/ding-v2.wav");
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QFile resource(QStringLiteral(":/sfx/ding-v2.wav"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), resource.readAll());
    copy.close();

    // A copy already there is used as it is, whatever it holds.
    QVERIFY(QFile::remove(path));
    // Six bytes that can't be mistaken for the sound: if the next call copied again, the text
    // would be gone. This copy stays in the shared folder, and no later case uses "ding".
    QFile stand(path);
    QVERIFY(stand.open(QIODevice::WriteOnly));
    stand.write("edited");
    stand.close();
    QCOMPARE(soundEffectPath(QStringLiteral("ding")), path);
    QVERIFY(stand.open(QIODevice::ReadOnly));
    QCOMPARE(stand.readAll(), QByteArray("edited"));
}

void TestSoundEffects::failedCopyGivesNoPath()
{
    // A fresh folder, so no copy of "pop" made by another case can be found in it.
    QTemporaryDir other;
    useDataHome(other.path());
    // A plain file where the copies folder should be: nothing can be copied.
    QVERIFY(QDir().mkpath(QFileInfo(copies()).path()));
    QFile blocker(copies());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = soundEffectPath(QStringLiteral("pop"));
    Project draft;
    const int added = addSoundEffect(draft, QStringLiteral("pop"), 0, -1, QString());
    // Set back before the results are checked, because a failing check returns at once and would
    // leave the later cases on a folder that is about to be deleted.
    useDataHome(home_.path());
    QVERIFY2(path.isEmpty(), qPrintable(path));
    // A failed copy must leave the draft as it was: no index and no clip without a sound behind
    // it.
    QCOMPARE(added, -1);
    QVERIFY(draft.audioClips.isEmpty());
}

void TestSoundEffects::legacyNames_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("effect"); // empty: no path
    QTest::newRow("earlier version") << "whoosh-v1.caf" << "whoosh";
    QTest::newRow("current file") << "whoosh-v2.wav" << "whoosh";
    // Ids may hold dashes themselves, so the id is everything before the final "-v" and its
    // digits: "verdict-up-v12.wav" gives "verdict-up", not "verdict".
    QTest::newRow("many digits") << "verdict-up-v12.wav" << "verdict-up";
    QTest::newRow("dashed id") << "verdict-down-v1.caf" << "verdict-down";
    QTest::newRow("no version") << "whoosh.wav" << "";
    QTest::newRow("other extension") << "whoosh-v1.mp3" << "";
    QTest::newRow("version without digits") << "whoosh-vx.wav" << "";
    QTest::newRow("unknown effect") << "thunder-v1.wav" << "";
    QTest::newRow("other letter case") << "Whoosh-v1.caf" << "";
    QTest::newRow("no id") << "-v1.wav" << "";
    // The whole name has to match; a valid name inside a longer one doesn't count.
    QTest::newRow("inside a longer name") << "my whoosh-v1.wav.bak" << "";
}

void TestSoundEffects::legacyNames()
{
    QFETCH(QString, fileName);
    QFETCH(QString, effect);
    const QString path = legacySoundEffectPath(fileName);
    if (effect.isEmpty()) {
        QVERIFY2(path.isEmpty(), qPrintable(path));
        return;
    }
    // Whatever version or extension was asked for, the answer is the current file: "whoosh-v1.caf"
    // leads to "whoosh-v2.wav".
    QCOMPARE(path, copies() + "/" + effect + "-v2.wav");
    // No earlier case asks for the two verdict effects used here, so the call has to make their
    // copies, not just name them.
    QVERIFY(QFile::exists(path));
}

void TestSoundEffects::addingAnEffect_data()
{
    QTest::addColumn<double>("videoEnd"); // 0: no main-track clips
    QTest::addColumn<QString>("effect");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("added");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("gain");
    // From 9.9 to the video's end at 10 only 0.1 of the effect's 0.6 seconds is left, so the clip
    // is cut to 0.1.
    QTest::newRow("cut at the video end") << 10.0 << "whoosh" << 9.9 << -1.0 << true << 0.1 << 0.19;
    // Here 0.01 seconds would be left, which is refused. The shortest allowed clip is thus longer
    // than 0.01 and no longer than the 0.1 of the row above.
    QTest::newRow("too little room") << 10.0 << "whoosh" << 9.99 << -1.0 << false << 0.0 << 0.0;
    QTest::newRow("after the video end") << 10.0 << "whoosh" << 12.0 << -1.0 << false << 0.0 << 0.0;
    QTest::newRow("fits before the end") << 10.0 << "riser" << 2.0 << -1.0 << true << 1.3 << 0.16;
    // Without video there is no end to cut at. The music clip in the draft sets no limit either.
    QTest::newRow("no video: full length") << 0.0 << "whoosh" << 50.0 << -1.0 << true << 0.6 << 0.19;
    QTest::newRow("loud is capped") << 0.0 << "pop" << 1.0 << 3.0 << true << 0.1 << 2.0;
    QTest::newRow("any negative is the effect's") << 0.0 << "pop" << 1.0 << -0.5 << true << 0.1 << 0.33;
    QTest::newRow("explicit volume") << 0.0 << "pop" << 1.0 << 0.5 << true << 0.1 << 0.5;
    // Zero is a volume of its own; only negative values and NaN stand for the effect's default.
    QTest::newRow("silent") << 0.0 << "pop" << 1.0 << 0.0 << true << 0.1 << 0.0;
    QTest::newRow("infinitely loud is capped") << 0.0 << "pop" << 1.0 << qInf() << true << 0.1 << 2.0;
    QTest::newRow("no number is the effect's") << 0.0 << "pop" << 1.0 << qQNaN() << true << 0.1 << 0.33;
    QTest::newRow("unknown effect") << 0.0 << "thunder" << 1.0 << -1.0 << false << 0.0 << 0.0;
    QTest::newRow("other letter case") << 0.0 << "Whoosh" << 1.0 << -1.0 << false << 0.0 << 0.0;
    // The start moves from -2 to 0 and the length stays 0.28; the part before zero isn't cut off.
    QTest::newRow("before zero") << 0.0 << "swish" << -2.0 << -1.0 << true << 0.28 << 0.165;
}

void TestSoundEffects::addingAnEffect()
{
    QFETCH(double, videoEnd);
    QFETCH(QString, effect);
    QFETCH(double, start);
    QFETCH(double, volume);
    QFETCH(bool, added);
    QFETCH(double, length);
    QFETCH(double, gain);
    Project draft;
    if (videoEnd > 0)
        draft.appendVideo(QStringLiteral("/videos/a.mp4"), videoEnd);
    // Takes index 0, so an added effect must come back as index 1 and a refused one must leave the
    // size at 1.
    draft.addAudio(QStringLiteral("/music/song.m4a"), 30, 0, QStringLiteral("music"));

    const int index = addSoundEffect(draft, effect, start, volume, QString());
    if (!added) {
        QCOMPARE(index, -1);
        QCOMPARE(draft.audioClips.size(), 1);
        return;
    }
    QCOMPARE(index, 1);
    QCOMPARE(draft.audioClips.size(), 2);
    const AudioClip& clip = draft.audioClips[index];
    QCOMPARE(clip.kind, QStringLiteral("soundEffect"));
    QCOMPARE(clip.title, findSoundEffect(effect)->name);
    QCOMPARE(clip.assetID, ProjectStore::toFileUrl(soundEffectPath(effect)));
    // 10 - 9.9 isn't exactly 0.1 in binary, so the lengths are compared with a tolerance.
    QVERIFY(qFuzzyCompare(clip.timelineRange.duration, length));
    QCOMPARE(clip.timelineRange.start, std::max(start, 0.0));
    QCOMPARE(clip.volume, gain);
    // An empty group must leave the key out altogether, in memory and in the saved JSON, not store
    // an empty string.
    QVERIFY(!clip.raw.contains("designGroup"));
    QVERIFY(!clip.toJson().contains("designGroup"));
}

void TestSoundEffects::designGroupIsKeptInTheDraft()
{
    Project draft = Project::create(QStringLiteral("Draft"), QStringLiteral("9:16"));
    const int index = addSoundEffect(draft, QStringLiteral("tick"), 1, -1, QStringLiteral("auto-text:ABC"));
    QCOMPARE(index, 0);
    // The group is kept in the clip's raw data, so the round trip through JSON shows that it is
    // written and read back.
    const Project back = Project::fromJson(draft.toJson());
    QCOMPARE(back.audioClips.size(), 1);
    QCOMPARE(back.audioClips[0].raw.value("designGroup").toString(), QStringLiteral("auto-text:ABC"));
    QCOMPARE(back.audioClips[0].title, QStringLiteral("Tick"));
    QCOMPARE(back.audioClips[0].kind, QStringLiteral("soundEffect"));
}

void TestSoundEffects::newSoundsTakeAFreeLane()
{
    Project draft;
    // The riser lasts 1.3 seconds and so covers 1 to 2.3: the pop at 1.5 falls inside it and the
    // one at 2.5 doesn't. The numbers returned are clip indexes, not lanes.
    QCOMPARE(addSoundEffect(draft, QStringLiteral("riser"), 1, -1, QString()), 0);
    QCOMPARE(addSoundEffect(draft, QStringLiteral("pop"), 1.5, -1, QString()), 1);
    QCOMPARE(addSoundEffect(draft, QStringLiteral("pop"), 2.5, -1, QString()), 2);
    QCOMPARE(draft.audioClips[0].lane, 0);
    QCOMPARE(draft.audioClips[1].lane, 1); // overlaps the riser
    QCOMPARE(draft.audioClips[2].lane, 0); // after it
}

void TestSoundEffects::laneCompaction_data()
{
    QTest::addColumn<QList<int>>("lanes");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("gaps close") << QList<int>{0, 2, 5} << QList<int>{0, 1, 2};
    // Each lane becomes its rank among the lanes in use: 1, 4 and 9 turn into 0, 1 and 2, so 4, 1,
    // 4, 9 gives 1, 0, 1, 2. The clips keep their order in the list.
    QTest::newRow("order kept, shared lanes stay shared") << QList<int>{4, 1, 4, 9} << QList<int>{1, 0, 1, 2};
    QTest::newRow("nothing to do") << QList<int>{0, 1, 1} << QList<int>{0, 1, 1};
    QTest::newRow("lowest lane not 0") << QList<int>{3, 3} << QList<int>{0, 0};
    QTest::newRow("no clips") << QList<int>{} << QList<int>{};
}

void TestSoundEffects::laneCompaction()
{
    QFETCH(QList<int>, lanes);
    QFETCH(QList<int>, expected);
    Project draft;
    for (int lane : lanes) {
        AudioClip c;
        c.lane = lane;
        draft.audioClips.append(c);
    }
    compactAudioLanes(draft);
    QList<int> got;
    for (const AudioClip& c : draft.audioClips)
        got.append(c.lane);
    QCOMPARE(got, expected);
}

// Clips on lanes 0..5 with these groups (empty: no "designGroup" key); the
// ids to remove; the groups left, in order, and their lanes.
void TestSoundEffects::removingAutomaticSounds_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QList<int>>("lanes");
    QTest::addColumn<int>("removed");
    // The id after the colon matches in either case, but the "auto-text" prefix must match
    // exactly, so "Auto-text:T1" stays. Lane 1 falls empty, and lanes 2 to 5 move down to 1 to 4.
    QTest::newRow("one text, other case")
        << QStringList{"t1"} << QStringList{"", "auto-text:T2", "auto-text", "my-auto-text", "Auto-text:T1"}
        << QList<int>{0, 1, 2, 3, 4} << 1;
    QTest::newRow("two texts") << QStringList{"T2", "t1"}
                               << QStringList{"", "auto-text", "my-auto-text", "Auto-text:T1"}
                               << QList<int>{0, 1, 2, 3} << 2;
    // An empty list means every automatic sound: the two with an id and the bare "auto-text".
    // "my-auto-text" stays, as the prefix has to stand at the start.
    QTest::newRow("all automatic sounds") << QStringList{} << QStringList{"", "my-auto-text", "Auto-text:T1"}
                                          << QList<int>{0, 1, 2} << 3;
    QTest::newRow("a text without sounds") << QStringList{"T9"}
                                           << QStringList{"", "auto-text:T1", "auto-text:T2", "auto-text",
                                                          "my-auto-text", "Auto-text:T1"}
                                           << QList<int>{0, 1, 2, 3, 4, 5} << 0;
}

void TestSoundEffects::removingAutomaticSounds()
{
    QFETCH(QStringList, ids);
    QFETCH(QStringList, left);
    QFETCH(QList<int>, lanes);
    QFETCH(int, removed);
    const QStringList groups{"", "auto-text:T1", "auto-text:T2", "auto-text", "my-auto-text", "Auto-text:T1"};
    Project draft;
    for (int i = 0; i < groups.size(); ++i) {
        AudioClip c;
        c.lane = i;
        if (!groups[i].isEmpty())
            c.raw.insert("designGroup", groups[i]);
        draft.audioClips.append(c);
    }
    QCOMPARE(removeTextSounds(draft, ids), removed);
    QStringList gotGroups;
    QList<int> gotLanes;
    for (const AudioClip& c : draft.audioClips) {
        // A clip without the key reads as an empty string, which is how it is written in the
        // expected lists.
        gotGroups.append(c.raw.value("designGroup").toString());
        gotLanes.append(c.lane);
    }
    QCOMPARE(gotGroups, left);
    QCOMPARE(gotLanes, lanes);
}

QTEST_GUILESS_MAIN(TestSoundEffects)
#include "tst_sound_effects.moc"
