/*
 * Checks which sound effects go with animated, bold and carded text overlays, when they play and
 * how loud they are. Small builders make a text from raw JSON, the cue functions turn it into a
 * list of cues, and that list is compared with expected values or with the animation's own
 * entrance times. Further tests put the cues into a project as audio clips and check that running
 * this again replaces them instead of piling up. The painted tests render frames just before and
 * after a cue, so sound and picture are checked against each other. The temporary data folder has
 * to be set before the tests run.
 */
#include "media/sound_effects.h"

#include "media/motion_animation.h"
#include "media/text_motion.h"
#include "media/text_painter.h"
#include "media/text_sounds.h"

#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace kavo;

namespace {

// Any JSON value, objects and null included.
QJsonValue parse(const char* json)
{
    // Wraps the value in brackets because a JSON document must have an array or object at its top
    // level. Malformed input leaves an empty array, and at(0) then gives an undefined value.
    return QJsonDocument::fromJson("[" + QByteArray(json) + "]").array().at(0);
}

// A text overlay with the given raw "motion", "bold" and "card" objects
// (null pointers leave a key out).
TextOverlay makeText(double start, double duration, const QString& words, const char* motion,
                     const char* bold = nullptr, const char* card = nullptr)
{
    // Fills the plain fields and the raw object separately, so only motion, bold and card reach
    // raw here. The text, id and time range exist only as struct fields.
    TextOverlay t;
    t.id = QStringLiteral("T1");
    t.text = words;
    t.timelineRange = {start, duration};
    // Tests the pointer, not the JSON: the string "null" still inserts the key with a null value,
    // which the tests use to tell it apart from a missing key.
    if (motion)
        t.raw.insert("motion", parse(motion));
    if (bold)
        t.raw.insert("bold", parse(bold));
    if (card)
        t.raw.insert("card", parse(card));
    return t;
}

// Joins cues as id@time (volume), so a failed comparison prints the whole list that was produced.
QString describe(const QList<SoundCue>& cues)
{
    QStringList parts;
    for (const SoundCue& c : cues)
        parts.append(QStringLiteral("%1@%2 (%3)").arg(c.effectId).arg(c.time).arg(c.volume));
    return parts.join(QStringLiteral(", "));
}

// One cue to compare with: time is in seconds on the timeline, not from the start of the text, and
// volume is the final value after every factor.
struct Expected {
    const char* id;
    double time;
    double volume;
};

// Compares cue by cue in order, so cues that share a time must also come in the listed order. The
// size check comes first because the loop uses one index for both lists; the tolerance absorbs
// floating-point rounding.
bool matches(const QList<SoundCue>& cues, const QList<Expected>& expected)
{
    if (cues.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (cues[i].effectId != QLatin1String(expected[i].id) || std::abs(cues[i].time - expected[i].time) > 1e-9
            || std::abs(cues[i].volume - expected[i].volume) > 1e-9)
            return false;
    }
    return true;
}

// Joins count copies with single spaces, so words(3) is "ab ab ab", and a count of 0 gives an
// empty text.
QString words(int count, const QString& word = QStringLiteral("ab"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(word);
    return list.join(QLatin1Char(' '));
}

// What identifies an automatic sound clip, for comparing two runs.
QStringList soundSignature(const Project& draft)
{
    // Leaves out clip id and lane, so two runs count as equal even if clips were recreated with
    // new ids or placed on other lanes.
    QStringList rows;
    for (const AudioClip& c : draft.audioClips) {
        rows.append(QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(c.raw.value("designGroup").toString(), c.title)
                        .arg(c.timelineRange.start, 0, 'f', 9)
                        .arg(c.timelineRange.duration, 0, 'f', 9)
                        .arg(c.volume, 0, 'f', 9)
                        .arg(c.kind));
    }
    // Sorting makes the result independent of the order of clips in the project.
    rows.sort();
    return rows;
}

} // namespace

// Lets QVariant hold these types, which addColumn and QFETCH rely on. It has to stand at global
// scope, after both types are known.
Q_DECLARE_METATYPE(QList<Expected>)
Q_DECLARE_METATYPE(TextOverlay)

class TestTextSounds : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in declaration order, calling a _data slot first to fill the
    // rows of its partner. initTestCase runs before all the others wherever it is declared.
    void unitSoundsLandOnPaintedUnits_data();
    void unitSoundsLandOnPaintedUnits();
    void textThatDrawsNothingIsSilent();
    void initTestCase();
    void countingUnits_data();
    void countingUnits();
    void shineTimes_data();
    void shineTimes();
    void motionSoundsTable_data();
    void motionSoundsTable();
    void cues_data();
    void cues();
    void typingKeysEveryFourthCharacter();
    void unitSoundsNeverSmear();
    void longCharacterTextsSoundByWords();
    void unitSoundsLandOnTheUnitTimes_data();
    void unitSoundsLandOnTheUnitTimes();
    void designingTwiceLeavesOneSet();
    void designingChosenTexts();
    void soundsStopAtTheVideoEnd();

private:
    // Held as a member so that the folder outlives every test; it is deleted along with the test
    // object.
    QTemporaryDir home_;
};

// If a check here fails, Qt Test skips the remaining tests, so none of them runs without the
// temporary folder.
void TestTextSounds::initTestCase()
{
    QVERIFY(home_.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.path()));
    // Adding or removing a catalogue effect means changing this count.
    QCOMPARE(soundEffects().size(), 19);
}

void TestTextSounds::countingUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("count");
    QTest::newRow("characters skip spaces") << "ab c\td\n" << "character" << 4;
    // The emoji takes two UTF-16 units, so counting QChars would give 3 here.
    QTest::newRow("surrogate pair counts once") << QString::fromUtf8("😀x") << "character" << 2;
    QTest::newRow("accented letters") << QString::fromUtf8("été") << "character" << 3;
    QTest::newRow("only spaces") << "  \n " << "character" << 0;
    QTest::newRow("words") << "  hello   world \n x " << "word" << 3;
    QTest::newRow("no words") << " \t " << "word" << 0;
    // Lines that are empty or hold only spaces do not count, and \r\n ends a line just as \n does:
    // one, two and three remain.
    QTest::newRow("lines") << "one\n\n two \r\n   \nthree" << "line" << 3;
    // This count is by lines even for "all", whereas the painted rows further down expect a single
    // cue for "all" on three lines.
    QTest::newRow("any other unit counts lines") << "a\nb" << "all" << 2;
    QTest::newRow("blank lines only") << "\n \n" << "line" << 0;
}

void TestTextSounds::countingUnits()
{
    QFETCH(QString, text);
    QFETCH(QString, unit);
    QFETCH(int, count);
    QCOMPARE(countTextUnits(text, unit), count);
}

// Times are relative to the start of the text and repeat every 2 s. A shine also needs room before
// the end: 2.085 of 3 s leaves 0.915 s and is kept, while 4.323 of 5 s leaves 0.677 s and is
// dropped.
void TestTextSounds::shineTimes_data()
{
    QTest::addColumn<QByteArray>("bold");
    QTest::addColumn<double>("duration");
    QTest::addColumn<QList<double>>("times");
    QTest::newRow("3 s, default slide") << QByteArray("{}") << 3.0 << QList<double>{0.323};
    QTest::newRow("5 s, default slide") << QByteArray("{}") << 5.0 << QList<double>{0.323, 2.323};
    QTest::newRow("too short") << QByteArray("{}") << 1.0 << QList<double>{};
    QTest::newRow("no slide") << QByteArray(R"({"slide":"none"})") << 3.0 << QList<double>{0.085, 2.085};
    // The first shine moves with the slide: a 1 s slide puts it at 0.85, and the next, at 2.85,
    // would be too near the end at 3 s.
    QTest::newRow("slow slide") << QByteArray(R"({"slideDuration":1})") << 3.0 << QList<double>{0.85};
    QTest::newRow("shine off") << QByteArray(R"({"shine":false})") << 9.0 << QList<double>{};
    // A string is not a JSON boolean, so the default applies and shine stays on.
    QTest::newRow("shine as text is on") << QByteArray(R"({"shine":"no"})") << 3.0 << QList<double>{0.323};
}

void TestTextSounds::shineTimes()
{
    QFETCH(QByteArray, bold);
    QFETCH(double, duration);
    QFETCH(QList<double>, times);
    // The qualifier is needed: inside this class the plain name finds the test slot of the same
    // name and hides the function under test.
    const QList<double> got = kavo::shineTimes(QJsonDocument::fromJson(bold).object(), duration);
    // QCOMPARE returns from the test on failure, so the loop below never indexes past the shorter
    // list.
    QCOMPARE(got.size(), times.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        QVERIFY(std::abs(got[i] - times[i]) < 1e-12);
}

void TestTextSounds::motionSoundsTable_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("entrance");
    QTest::addColumn<QString>("unit");
    // This limit sets how many units are skipped: the step is the unit count divided by it,
    // rounded up. With 28, 100 characters give a step of 4 and so 25 sounds.
    QTest::addColumn<int>("maxUnits");
    QTest::addColumn<QString>("exit");
    QTest::newRow("pop") << "pop" << "swish" << "pop" << 6 << "swish";
    QTest::newRow("rise") << "rise" << "whoosh" << "" << 8 << "swish";
    QTest::newRow("drop") << "drop" << "" << "bubble" << 8 << "swish";
    QTest::newRow("slide") << "slide" << "" << "swish" << 4 << "swish";
    QTest::newRow("typewriter") << "typewriter" << "" << "typekey" << 28 << "swish";
    QTest::newRow("fade") << "fade" << "swell" << "" << 8 << "swish";
    QTest::newRow("focus") << "focus" << "whoosh" << "" << 8 << "swish";
    QTest::newRow("flip") << "flip" << "swish" << "tick" << 10 << "swish";
    QTest::newRow("spin") << "spin" << "whoosh" << "tick" << 8 << "swish";
    QTest::newRow("elastic") << "elastic" << "" << "bubble" << 5 << "swish";
    QTest::newRow("stretch") << "stretch" << "" << "bubble" << 5 << "swish";
    QTest::newRow("tilt") << "tilt" << "whoosh" << "" << 8 << "swish";
    QTest::newRow("glitch") << "glitch" << "glitch" << "" << 8 << "glitch";
    QTest::newRow("zoomOut") << "zoomOut" << "impact" << "slam" << 4 << "swish";
    QTest::newRow("reveal") << "reveal" << "" << "tick" << 6 << "swish";
    QTest::newRow("revealDown") << "revealDown" << "" << "tick" << 6 << "swish";
    // Preset names are matched by exact case, so "Pop" gets the same fallback row as a name that
    // does not exist.
    QTest::newRow("other case is unknown") << "Pop" << "swish" << "" << 8 << "swish";
    QTest::newRow("unknown") << "sparkle" << "swish" << "" << 8 << "swish";
}

void TestTextSounds::motionSoundsTable()
{
    QFETCH(QString, preset);
    QFETCH(QString, entrance);
    QFETCH(QString, unit);
    QFETCH(int, maxUnits);
    QFETCH(QString, exit);
    const MotionSounds s = motionSounds(preset);
    QCOMPARE(s.entranceSound, entrance);
    QCOMPARE(s.unitSound, unit);
    QCOMPARE(s.maxUnitSounds, maxUnits);
    QCOMPARE(s.exitSound, exit);
}

// Catalogue volumes: whoosh 0.19, swish 0.165, pop 0.33, shine 0.12,
// glitch 0.12, tick 0.36.
void TestTextSounds::cues_data()
{
    QTest::addColumn<TextOverlay>("text");
    QTest::addColumn<double>("level");
    QTest::addColumn<QList<Expected>>("expected");

    // Neither a static text nor an empty bold object makes a sound; bold counts only once its
    // object holds at least one key.
    QTest::newRow("static text") << makeText(1, 3, "Hi", nullptr) << 1.0 << QList<Expected>{};
    QTest::newRow("empty bold") << makeText(1, 3, "Hi", nullptr, "{}") << 1.0 << QList<Expected>{};
    QTest::newRow("motion null, empty bold") << makeText(1, 3, "Hi", "null", "{}") << 1.0 << QList<Expected>{};
    // The slide-in is raised by 1.2 and the slide-out lowered to 0.8. The text ends at 4 s and the
    // slide-out sounds 0.26 s earlier, at 3.74.
    QTest::newRow("bold, sliding")
        << makeText(1, 3, "Hi", nullptr, R"({"shine":true})") << 1.0
        << QList<Expected>{{"swish", 1, 0.165 * 1.2}, {"shine", 1.323, 0.12}, {"swish", 3.74, 0.165 * 0.8}};
    // The level multiplies every cue after the other factors: 0.165 * 1.2 * 0.5 is the 0.165 * 0.6
    // expected here.
    QTest::newRow("bold at half level")
        << makeText(1, 3, "Hi", nullptr, R"({"shine":true})") << 0.5
        << QList<Expected>{{"swish", 1, 0.165 * 0.6}, {"shine", 1.323, 0.06}, {"swish", 3.74, 0.165 * 0.4}};
    QTest::newRow("bold, no slide out")
        << makeText(1, 3, "Hi", nullptr, R"({"slideOut":false})") << 1.0
        << QList<Expected>{{"swish", 1, 0.165 * 1.2}, {"shine", 1.323, 0.12}};
    QTest::newRow("bold without slide: shines only")
        << makeText(0, 5, "Hi", nullptr, R"({"slide":"none"})") << 1.0
        << QList<Expected>{{"shine", 0.085, 0.12}, {"shine", 2.085, 0.12}, {"shine", 4.085, 0.12}};
    QTest::newRow("bold without slide or shine") << makeText(0, 5, "Hi", nullptr, R"({"slide":"none","shine":false})")
                                                 << 1.0 << QList<Expected>{};
    // The card brings its own entrance and exit sounds, the exit 0.35 s before the end at 4 s when
    // no outDuration is given. With no slide, the first shine comes 0.085 s after the start.
    QTest::newRow("bold on a card")
        << makeText(1, 3, "Hi", nullptr, R"({"slide":"none"})", "{}") << 1.0
        << QList<Expected>{{"whoosh", 1, 0.19}, {"shine", 1.085, 0.12}, {"shine", 3.085, 0.12},
                           {"swish", 3.65, 0.165 * 0.9}};
    // The key "a" only makes the bold object non-empty. The default slide still delays the shine
    // to 1.323 but makes no swish of its own on a card, and the cuts silence the card.
    QTest::newRow("bold on a card that cuts")
        << makeText(1, 3, "Hi", nullptr, R"({"a":1})", R"({"entrance":"cut","exit":"cut"})") << 1.0
        << QList<Expected>{{"shine", 1.323, 0.12}};
    QTest::newRow("motion wins over bold")
        << makeText(2, 3, "Hi", R"({"presetID":"rise"})", R"({"shine":true})") << 1.0
        << QList<Expected>{{"whoosh", 2, 0.19}};
    // Unlike an empty bold object, an empty motion object does animate: it falls back to pop by
    // word, with 0.07 s between words.
    QTest::newRow("pop by word")
        << makeText(2, 3, "one two three", "{}") << 1.0
        << QList<Expected>{{"swish", 2, 0.165}, {"pop", 2, 0.33}, {"pop", 2.07, 0.33}, {"pop", 2.14, 0.33}};
    QTest::newRow("unknown preset: swish only") << makeText(2, 3, "one two", R"({"presetID":"sparkle"})") << 1.0
                                                << QList<Expected>{{"swish", 2, 0.165}};
    // intensity 1.2: f = 1.2 * 0.25 + 0.75 = 1.05; exits start at 2.61 s.
    QTest::newRow("with exit")
        << makeText(0, 3, "a b c d", R"({"presetID":"glitch","intensity":1.2,"exitID":"fade"})") << 1.0
        << QList<Expected>{{"glitch", 0, 1.05 * 0.12}, {"glitch", 2.61, 1.05 * 0.12 * 0.8}};
    // An intensity of 2 would give 2 * 0.25 + 0.75 = 1.25; the factor stops at 1.125, which an
    // intensity of 1.5 already reaches.
    QTest::newRow("intensity factor is capped")
        << makeText(0, 3, "a", R"({"presetID":"glitch","intensity":2})") << 1.0
        << QList<Expected>{{"glitch", 0, 1.125 * 0.12}};
    // An unknown exitID means no exit sound at all, whereas an unknown presetID still gets the
    // fallback swish. In the exit row above, the sound follows the entrance preset, glitch, and
    // not the exit's fade.
    QTest::newRow("exit that is no preset")
        << makeText(0, 3, "a b", R"({"presetID":"glitch","exitID":"nonsense"})") << 1.0
        << QList<Expected>{{"glitch", 0, 0.12}};
    // Card and motion each add a whoosh at 1 s, so two cues share that time and their order
    // matters to the comparison. The outDuration of 0.5 moves the exit swish to 4 - 0.5 = 3.5.
    QTest::newRow("motion on a card")
        << makeText(1, 3, "a", R"({"presetID":"rise"})", nullptr, R"({"outDuration":0.5})") << 1.0
        << QList<Expected>{{"whoosh", 1, 0.19 * 1.1}, {"whoosh", 1, 0.19}, {"swish", 3.5, 0.165 * 0.9}};
    QTest::newRow("markup stars are no characters")
        << makeText(0, 3, "**ab**", R"({"presetID":"reveal","unit":"character"})") << 1.0
        << QList<Expected>{{"tick", 0, 0.36}, {"tick", 0.07, 0.36}};
    // The text ends at 4.015, so an entrance cue at 4 is only 0.015 s from the end and is left
    // out. The card's exit falls at 3.965, which is before the text even starts, and is kept.
    QTest::newRow("cues at the very end are dropped")
        << makeText(4, 0.015, "a", R"({"presetID":"rise"})", nullptr, R"({"outDuration":0.05})") << 1.0
        << QList<Expected>{{"swish", 4 + 0.015 - 0.05, 0.165 * 0.9}};
}

void TestTextSounds::cues()
{
    QFETCH(TextOverlay, text);
    QFETCH(double, level);
    QFETCH(QList<Expected>, expected);
    // This overload takes no canvas size, so it cannot know where lines wrap; the painted tests
    // use the one that does.
    const QList<SoundCue> got = textSoundCues(text, level);
    QVERIFY2(matches(got, expected), qPrintable(describe(got)));
}

void TestTextSounds::typingKeysEveryFourthCharacter()
{
    // 100 characters over 10 s: stagger 0.056 s, so every 4th key is 0.224 s
    // after the last and all 25 sound; loudness cycles with the index.
    const TextOverlay t = makeText(1, 10, QString(100, QLatin1Char('x')),
                                   R"({"presetID":"typewriter","unit":"character"})");
    const QList<SoundCue> got = textSoundCues(t, 1);
    QCOMPARE(got.size(), 25);
    // Five gains between 0.85 and 1.0, 0.0375 apart and out of order. They repeat after five keys,
    // so the sixth key is again 0.33 * 0.85.
    const double gains[] = {0.85, 0.9625, 0.8875, 1.0, 0.925};
    const TextMotion m = *TextMotion::fromJson(t.raw.value("motion"));
    for (int k = 0; k < 25; ++k) {
        QCOMPARE(got[k].effectId, QStringLiteral("typekey"));
        // entranceStart counts from the start of the text, so the start of 1 s is added. Key k
        // belongs to character 4 * k, and the last argument says there is no background box.
        QVERIFY(std::abs(got[k].time - (1 + motion::entranceStart(m, 4 * k, 100, 10, false))) < 1e-9);
        QVERIFY2(std::abs(got[k].volume - 0.33 * gains[k % 5]) < 1e-9, qPrintable(describe(got)));
    }
}

void TestTextSounds::unitSoundsNeverSmear()
{
    // 100 characters in 1 s: entrances 1.5 ms apart, so most of every 4th
    // key falls within 20 ms of the last one sounded and stays silent.
    const TextOverlay t = makeText(0, 1, QString(100, QLatin1Char('x')),
                                   R"({"presetID":"typewriter","unit":"character"})");
    const QList<SoundCue> got = textSoundCues(t, 1);
    // Needs a few cues, or the spacing loop would prove nothing; fewer than 25 shows that some
    // were really dropped. Candidates lie about 6 ms apart, so roughly one in four clears the 20
    // ms gap.
    QVERIFY(got.size() > 2);
    QVERIFY(got.size() < 25);
    QCOMPARE(got.first().time, 0.0);
    for (qsizetype i = 1; i < got.size(); ++i)
        QVERIFY2(got[i].time - got[i - 1].time > 0.02, qPrintable(describe(got)));
}

void TestTextSounds::longCharacterTextsSoundByWords()
{
    // 80 words of three letters plus one of one: 241 characters, 81 words.
    const QString text = words(80, QStringLiteral("abc")) + QStringLiteral(" x");
    QCOMPARE(countTextUnits(text, QStringLiteral("character")), 241);
    const TextOverlay t = makeText(0, 100, text, R"({"presetID":"drop","unit":"character"})");
    const QList<SoundCue> got = textSoundCues(t, 1);
    // Counted by words: step ceil(81 / 8) = 11.
    const TextMotion m = *TextMotion::fromJson(t.raw.value("motion"));
    // The drop preset has no entrance sound, so the list holds unit sounds only: words 0, 11, 22
    // and so on up to 77.
    QCOMPARE(got.size(), 8);
    for (int k = 0; k < 8; ++k)
        QVERIFY2(std::abs(got[k].time - motion::entranceStart(m, 11 * k, 81, 100, false)) < 1e-9,
                 qPrintable(describe(got)));
    // One character fewer and it is sounded by characters (step 30).
    const TextOverlay shorter = makeText(0, 100, words(80, QStringLiteral("abc")), R"({"presetID":"drop","unit":"character"})");
    const QList<SoundCue> byLetters = textSoundCues(shorter, 1);
    // Both texts yield 8 cues, so the count cannot tell words from characters; the time of the
    // second cue below does.
    QCOMPARE(byLetters.size(), 8);
    QVERIFY(std::abs(byLetters[1].time - motion::entranceStart(m, 30, 240, 100, false)) < 1e-9);
}

// The unit sounds fall where the animation puts each unit: on the box lead,
// in the start order, with the stagger squeezed to fit.
void TestTextSounds::unitSoundsLandOnTheUnitTimes_data()
{
    QTest::addColumn<QByteArray>("motion");
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("duration");
    // Each count in these rows stays within the preset's limit of unit sounds, so the step is 1
    // and every word may sound.
    QTest::newRow("behind a box") << QByteArray(R"({"presetID":"pop"})") << true << 5 << 3.0;
    QTest::newRow("behind a wipe box") << QByteArray(R"({"presetID":"flip","box":"wipe"})") << true << 9 << 3.0;
    QTest::newRow("random order") << QByteArray(R"({"presetID":"spin","order":"random"})") << false << 7 << 4.0;
    QTest::newRow("backward, squeezed") << QByteArray(R"({"presetID":"drop","order":"backward"})") << false << 8 << 1.2;
    QTest::newRow("center") << QByteArray(R"({"presetID":"elastic","order":"center"})") << false << 5 << 2.0;
}

void TestTextSounds::unitSoundsLandOnTheUnitTimes()
{
    QFETCH(QByteArray, motion);
    QFETCH(bool, box);
    QFETCH(int, count);
    QFETCH(double, duration);
    TextOverlay t = makeText(2, duration, words(count), motion.constData());
    // Any background colour puts a box behind the text. It must agree with the box flag given to
    // entranceStart below, or the expected times miss the lead the box takes.
    if (box)
        t.backgroundHex = QStringLiteral("#000000");
    const TextMotion m = *TextMotion::fromJson(t.raw.value("motion"));
    const MotionSounds sounds = motionSounds(m.presetID);
    QList<double> times;
    for (int i = 0; i < count; ++i)
        times.append(2 + motion::entranceStart(m, i, count, duration, box));
    // Backward, center and random orders start units out of index order, so the times are sorted
    // before the earliest is taken.
    std::sort(times.begin(), times.end());

    QList<double> got;
    for (const SoundCue& c : textSoundCues(t, 1)) {
        // Drops the entrance sound that some of these presets also play, leaving only the cues
        // tied to units.
        if (c.effectId == sounds.unitSound)
            got.append(c.time);
    }
    QVERIFY(!got.isEmpty());
    // Every sound sits on a unit's entrance, the first on the earliest one.
    QCOMPARE(got.first(), times.first());
    // The check runs one way only: a unit without a sound passes, because cues too close to the
    // previous one are left out.
    for (double time : got)
        QVERIFY2(std::any_of(times.cbegin(), times.cend(), [&](double u) { return std::abs(u - time) < 1e-12; }),
                 qPrintable(QString::number(time)));
}

void TestTextSounds::designingTwiceLeavesOneSet()
{
    Project draft;
    draft.addAudio(QStringLiteral("/music/song.m4a"), 30, 0, QStringLiteral("music"));
    AudioClip mine; // a user's own sound on a high lane
    // This clip has the kind of a sound effect but no designGroup, and must survive both designing
    // and removing.
    mine.kind = QStringLiteral("soundEffect");
    mine.title = QStringLiteral("Mine");
    mine.timelineRange = {0, 30};
    mine.lane = 4;
    draft.audioClips.append(mine);

    TextOverlay animated = makeText(1, 3, "one two three", R"({"presetID":"pop","exitID":"fade"})");
    animated.id = QStringLiteral("abc");
    TextOverlay bold = makeText(5, 3, "Bold", nullptr, R"({"shine":true})");
    bold.id = QStringLiteral("T2");
    TextOverlay plain = makeText(9, 3, "Plain", nullptr);
    plain.id = QStringLiteral("T3");
    TextOverlay nullMotion = makeText(13, 3, "Null", "null");
    nullMotion.id = QStringLiteral("T4");
    // The last two texts add nothing: one has no motion or bold, the other has a motion key
    // holding null. The expected count below therefore uses only the first two.
    draft.textOverlays = {animated, bold, plain, nullMotion};

    const int expected = int(textSoundCues(animated, 1).size() + textSoundCues(bold, 1).size());
    // An empty id list means all texts, here and in removeTextSounds.
    QCOMPARE(addTextSounds(draft, {}, 1), expected);
    QCOMPARE(draft.audioClips.size(), 2 + expected);
    const QStringList first = soundSignature(draft);

    int ofAnimated = 0, ofBold = 0;
    QList<int> lanes;
    for (const AudioClip& c : draft.audioClips) {
        const QString group = c.raw.value("designGroup").toString();
        // The id "abc" appears in upper case in the group name, which lets ids given in another
        // letter case still find their clips.
        ofAnimated += group == QLatin1String("auto-text:ABC") ? 1 : 0;
        ofBold += group == QLatin1String("auto-text:T2") ? 1 : 0;
        lanes.append(c.lane);
    }
    QCOMPARE(ofAnimated, int(textSoundCues(animated, 1).size()));
    QCOMPARE(ofBold, int(textSoundCues(bold, 1).size()));
    // Lanes are compacted: every lane from 0 to the highest is in use.
    std::sort(lanes.begin(), lanes.end());
    lanes.erase(std::unique(lanes.begin(), lanes.end()), lanes.end());
    // With duplicates removed, n different lanes whose highest is n - 1 leave no gap, given that
    // lanes start at 0.
    QCOMPARE(lanes.last(), int(lanes.size()) - 1);

    // The second run returns the same count again, though it must first clear the clips of the
    // first run; the equal signature proves nothing was doubled.
    QCOMPARE(addTextSounds(draft, {}, 1), expected);
    QCOMPARE(soundSignature(draft), first);

    QCOMPARE(removeTextSounds(draft, {}), expected);
    QCOMPARE(draft.audioClips.size(), 2);
    QCOMPARE(draft.audioClips[0].title, QStringLiteral("song"));
    QCOMPARE(draft.audioClips[1].title, QStringLiteral("Mine"));
    // Once the automatic clips are gone, the lanes close up as well, so the clip placed on lane 4
    // ends on lane 1.
    QCOMPARE(draft.audioClips[1].lane, 1);
}

void TestTextSounds::designingChosenTexts()
{
    Project draft;
    TextOverlay a = makeText(0, 3, "one two", R"({"presetID":"pop"})");
    a.id = QStringLiteral("A1");
    TextOverlay b = makeText(4, 3, "three four", R"({"presetID":"slide"})");
    b.id = QStringLiteral("B2");
    draft.textOverlays = {a, b};
    addTextSounds(draft, {}, 1);
    QStringList idsOfA;
    // Remembers clip ids because they show whether a clip was left alone; a clip removed and built
    // again could match in every other respect.
    for (const AudioClip& c : draft.audioClips) {
        if (c.raw.value("designGroup").toString() == QLatin1String("auto-text:A1"))
            idsOfA.append(c.id);
    }
    QVERIFY(!idsOfA.isEmpty());

    // Redesigning only b, named in other letter case, at half level.
    const int added = addTextSounds(draft, {QStringLiteral("b2")}, 0.5);
    QCOMPARE(added, int(textSoundCues(b, 0.5).size()));
    QStringList stillA;
    for (const AudioClip& c : draft.audioClips) {
        const QString group = c.raw.value("designGroup").toString();
        if (group == QLatin1String("auto-text:A1"))
            stillA.append(c.id);
        // The slide preset has no entrance sound and this text has no exit, so each clip of b has
        // the same volume, 0.165 * 0.5 = 0.0825.
        if (group == QLatin1String("auto-text:B2"))
            QVERIFY(std::abs(c.volume - 0.165 * 0.5) < 1e-9); // slide: swish sounds only
    }
    QCOMPARE(stillA, idsOfA);
    // The total leaves no room for the earlier clips of b: they were replaced, not added to.
    QCOMPARE(draft.audioClips.size(), idsOfA.size() + added);
}

void TestTextSounds::soundsStopAtTheVideoEnd()
{
    Project draft;
    draft.appendVideo(QStringLiteral("/videos/a.mp4"), 2.1);
    // Pop sounds at 2.0, 2.07 and 2.14 s: the last one would start after the
    // video ends, so it is not added and not counted.
    draft.textOverlays = {makeText(2, 3, "one two three", "{}")};
    // The cue list itself ignores the video and still holds all four, the swish and three pops;
    // the cut happens only when clips are added.
    QCOMPARE(textSoundCues(draft.textOverlays[0], 1).size(), 4);
    const int added = addTextSounds(draft, {}, 1);
    QCOMPARE(added, 3);
    QList<double> starts;
    for (const AudioClip& c : draft.audioClips)
        starts.append(c.timelineRange.start);
    // The swish and the first pop both start at 2. The comparison also fixes the clip order in the
    // project.
    QCOMPARE(starts, (QList<double>{2, 2, 2.07}));
}

namespace {

// Pixels of a canvas the text has drawn on.
int inkAt(const TextOverlay& text, QSize canvas, double t)
{
    // Renders a single frame at time t. A new QImage holds undefined pixels, so it is filled with
    // opaque black, which also keeps premultiplied red values equal to plain ones.
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    drawTextOverlay(painter, text, canvas, t);
    // Painting has to be finished before the pixels are read.
    painter.end();
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Counts by red alone, so the text colour needs some red in it; the threshold of 16 skips
        // faint edge pixels.
        for (int x = 0; x < image.width(); ++x)
            n += qRed(row[x]) > 16 ? 1 : 0;
    }
    return n;
}

} // namespace

// Each key stroke of a typewriter text must sound when a unit of the
// painter's appears: right before the cue nothing new is drawn, right after
// it more is.
void TestTextSounds::unitSoundsLandOnPaintedUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    // Typewriter allows 28 unit sounds, which gives the long rows their 25: 50 words sound every
    // second one, 200 emoji every eighth.
    QTest::addColumn<int>("cueCount");
    QTest::addColumn<double>("fontSize");
    // The text has no line break, so its three lines come only from wrapping at the canvas width.
    QTest::newRow("one line wrapping into three, by line")
        << "Extraordinary Unbelievable Magnificent" << "line" << 3 << 30.0;
    QTest::newRow("tab inside a word, by character") << "ab\tc d" << "character" << 4 << 30.0;
    QTest::newRow("tab between words, by word") << "one \t two" << "word" << 2 << 30.0;
    QTest::newRow("Windows line ends, by line") << "one\r\ntwo\r\nthree" << "line" << 3 << 30.0;
    // The stars split the first word into super, star and dom, each a unit of its own; with ok
    // that makes four.
    QTest::newRow("star in the middle of a word, by word") << "super*star*dom ok" << "word" << 4 << 30.0;
    QTest::newRow("all on several lines") << "one\ntwo\nthree" << "all" << 1 << 30.0;
    QTest::newRow("unknown unit on several lines") << "one\ntwo" << "glyph" << 1 << 30.0;
    // Each accented e is two code points and the flag is two as well, yet each counts once: e, t,
    // e, flag, o, k.
    QTest::newRow("flags and accents count as one character")
        << QString::fromUtf8("e\u0301te\u0301 🇫🇷 ok") << "character" << 6 << 30.0;
    // 120 accented letters typed with combining accents (240 UTF-16 units)
    // and 130 plain ones: 250 characters, so the painter animates by word.
    QTest::newRow("the 240 limit counts characters")
        << QStringList(24, QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301")).join(' ') + " "
               + QStringList(26, QStringLiteral("abcde")).join(' ')
        << "character" << 25 << 10.0;
    // 200 emoji are 400 UTF-16 units but 200 characters: animated (and
    // sounded, every 8th) by character.
    QTest::newRow("emoji count once toward the limit")
        << QStringList(40, QString::fromUtf8("🎉🎉🎉🎉🎉")).join(' ') << "character" << 25 << 10.0;
}

void TestTextSounds::unitSoundsLandOnPaintedUnits()
{
    QFETCH(QString, text);
    QFETCH(QString, unit);
    QFETCH(int, cueCount);
    QFETCH(double, fontSize);
    const QSize canvas(540, 960);
    // Parsed from full JSON instead of built by makeText, so the fields not given here take their
    // parsed defaults, and painter and cue function read the same overlay.
    QJsonObject raw{{"text", text},
                    {"fontSize", fontSize},
                    {"timelineRange", QJsonObject{{"start", 0}, {"duration", 4}}},
                    {"motion", QJsonObject{{"presetID", "typewriter"}, {"unit", unit}, {"stagger", 0.1}}}};
    const TextOverlay overlay = TextOverlay::fromJson(raw);
    QList<double> times;
    // Uses the same canvas size as the rendering below, since the wrapped lines depend on it.
    for (const SoundCue& cue : textSoundCues(overlay, canvas, 1))
        if (cue.effectId == QLatin1String("typekey"))
            times << cue.time;
    QCOMPARE(int(times.size()), cueCount);
    for (double t : times) {
        // The two frames lie 1.1 ms apart around the cue, far less than the 0.1 s stagger asked
        // for. The first cue is at 0, so its earlier frame is at a negative time, before the text
        // starts.
        const int before = inkAt(overlay, canvas, t - 1e-4);
        const int after = inkAt(overlay, canvas, t + 1e-3);
        QVERIFY2(after > before, qPrintable(QStringLiteral("cue at %1 s: %2 pixels before, %3 after")
                                                .arg(t).arg(before).arg(after)));
    }
}

// The card and the pop motion would each bring sounds for a text with letters; with only spaces
// and a line break, both stay silent.
void TestTextSounds::textThatDrawsNothingIsSilent()
{
    QJsonObject raw{{"text", "   \n  "},
                    {"timelineRange", QJsonObject{{"start", 1}, {"duration", 4}}},
                    {"card", QJsonObject{}},
                    {"motion", QJsonObject{{"presetID", "pop"}, {"unit", "word"}}}};
    QVERIFY(textSoundCues(TextOverlay::fromJson(raw), QSize(540, 960), 1).isEmpty());
}

// Creates the GUI application that drawing text with fonts needs, then runs the slots. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTextSounds)
#include "tst_text_sounds.moc"
