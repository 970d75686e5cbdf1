/*
 * Checks single timeline edits against exact results. In the table-driven part, a draft written as
 * short text becomes a Project, run applies one operation written as words, and both the
 * operation's answer and the draft, turned back into text, are compared with the row. The other
 * tests cover what that text can't show: ids, extra JSON keys, default values, loading from JSON
 * and moving a compound. Each test builds its own draft, so none depends on another having run.
 */
#include "draft_text.h"

#include "model/json_fields.h"
#include "model/project_store.h"
#include "model/timeline_edits.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

using namespace kavo;
using kavo::test::draftFromText;
using kavo::test::draftText;

namespace {

// Rounds to nine decimals so that a sum such as 1.9500000000000002 reads "1.95". The test against
// 0 also turns a negative zero into a plain "0".
QString number(double v)
{
    v = std::round(v * 1e9) / 1e9;
    return QString::number(v == 0 ? 0 : v, 'g', 12);
}

// A missing or unreadable word counts as 0.
double arg(const QStringList& words, int i)
{
    const QString w = words.value(i);
    if (w == "nan")
        return std::numeric_limits<double>::quiet_NaN();
    if (w == "inf")
        return std::numeric_limits<double>::infinity();
    return w.toDouble();
}

// Runs one operation written as "name arguments..." and gives its result as
// text ("" for operations without one).
QString run(Project& p, const QString& op)
{
    const QStringList w = op.split(' ', Qt::SkipEmptyParts);
    const QString name = w.value(0);
    // Only meaningful for operations that begin with an index. For the others the word is a time
    // or length, and this value goes unused.
    const int index = w.value(1).toInt();
    // An operation refused for going past the longest draft reads "refused"
    // and must give the sentence.
    QString refusal;
    // An operation that fails without a sentence reads the same as one that worked, which is why
    // "tail out of range" expects an empty result. A sentence other than the longest-draft one is
    // passed on whole, so the comparison shows it.
    const auto outcome = [&refusal](bool done) -> QString {
        if (done || refusal.isEmpty())
            return {};
        return refusal == edit::pastLongestDraft() ? QStringLiteral("refused") : refusal;
    };
    if (name == "appendVideo")
        return outcome(p.appendVideo("/media/new clip.mp4", arg(w, 1), &refusal));
    if (name == "addOverlay") {
        // The words give time, then length, while the method takes length, then time; addAudio
        // below is the same, addText is not. "addOverlay 1 2" puts 2 s at 1. A negative index
        // means the overlay was refused.
        const int made = p.addOverlay("/media/overlay.mov", arg(w, 2), arg(w, 1), &refusal);
        return made < 0 ? outcome(false) : QString::number(made);
    }
    if (name == "addAudio")
        return outcome(p.addAudio("/media/song.mp3", arg(w, 2), arg(w, 1), "music", &refusal));
    if (name == "addText")
        return QString::number(p.addText(arg(w, 1), "Hello", arg(w, 2)));
    if (name == "removeVideo")
        p.removeVideo(index);
    else if (name == "removeAudio")
        p.removeAudio(index);
    else if (name == "removeText")
        p.removeText(index);
    else if (name == "splitAt")
        return p.splitAt(arg(w, 1)) ? "true" : "false";
    else if (name == "trimHead")
        return outcome(p.trimHead(index, arg(w, 2), &refusal));
    else if (name == "trimTail")
        return outcome(p.trimTail(index, arg(w, 2), &refusal));
    else if (name == "setSpeed")
        return outcome(p.setSpeed(index, arg(w, 2), &refusal));
    else if (name == "clamp")
        p.clampToVideoEnd();
    else if (name == "deleteRanges") {
        QList<TimeRange> ranges;
        // A range reads start+length, so "2+1" covers 2 to 3 and "-2+3" covers -2 to 1.
        for (int i = 1; i < w.size(); ++i) {
            const QStringList r = w.at(i).split('+');
            ranges.append({r.value(0) == "nan" ? std::nan("") : r.value(0).toDouble(), r.value(1).toDouble()});
        }
        return number(p.deleteRanges(ranges));
    } else
        qFatal("unknown operation %s", qPrintable(name));
    return {};
}

} // namespace

class TestTimelineEdits : public QObject {
    Q_OBJECT
private slots:
    void operations_data();
    void operations();
    void splitKeepsTransitionOnFirstPiece();
    void rippleSplitsAudioIntoTwoClips();
    void stickersWithoutArrayStayAbsent();
    void newElementsCarryFreshIdsAndReferences();
    void addTextSetsRecordDefaults();
    void appendVideoDoesNotClamp();
    void loadedTimesStayWithinADay_data();
    void loadedTimesStayWithinADay();
    void compoundStopsAtADay();
};

// V stands for main-track clips, O overlays, A audio, T texts and S stickers, each written
// start+length in list order. After the slashes come src for the source start, x for the speed, fi
// and fo for the fades and L for the lane or layer. Values left at their default are not written,
// so "2+3/src=1/x=2" starts at 2, lasts 3 s and plays from second 1 at double speed.
void TestTimelineEdits::operations_data()
{
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("result");

    // Removing main-track clips, and the clamp at the end of the main track.
    QTest::newRow("remove middle clip")
        << "V 0+2 2+3 5+4; O 8+0.5; T 7+1 5+3" << "removeVideo 1"
        << "V 0+2 2+4; O 5.5+0.5; T 5+1 5+1" << "";
    // An empty main track ends at 0. The overlay shrinks to 0+0 but stays, both texts are dropped,
    // and the sound keeps its 5 s.
    QTest::newRow("remove last clip")
        << "V 0+2; O 1+1; A 0+5; T 0+1 1+1" << "removeVideo 0" << "O 0+0; A 0+5" << "";
    // An index outside the list skips the clamp as well: the text at 3 stays past the video end at
    // 2.
    QTest::newRow("remove out of range") << "V 0+2; T 3+1" << "removeVideo 1" << "V 0+2; T 3+1" << "";
    QTest::newRow("remove negative index") << "V 0+2; T 3+1" << "removeVideo -1" << "V 0+2; T 3+1" << "";
    QTest::newRow("remove audio moves nothing") << "V 0+2; A 0+1 1+3; T 3+1" << "removeAudio 0"
                                                << "V 0+2; A 1+3; T 3+1" << "";
    QTest::newRow("remove text") << "V 0+2; T 0+1 1+1" << "removeText 1" << "V 0+2; T 0+1" << "";
    QTest::newRow("remove text out of range") << "V 0+2; T 0+1" << "removeText 3" << "V 0+2; T 0+1" << "";
    // The video ends at 5. The overlay starts past that and moves back whole, to 2+3. The text at
    // 4.98 starts before it and is cut to 0.02 s, too short to keep; 0.04 s is too short as well,
    // 0.05 s is not.
    QTest::newRow("clamp drops short texts, keeps audio")
        << "V 0+5; O 7+3; A 3+10; T 4.98+1 2+0.04 1+0.05" << "clamp" << "V 0+5; O 2+3; A 3+10; T 1+0.05" << "";

    // Splits.
    QTest::newRow("split") << "V 0+2 2+2" << "splitAt 1" << "V 0+1 1+1/src=1 2+2" << "true";
    // The first piece would last 0.05 s, under the shortest element of 0.1 s.
    QTest::newRow("split too near start") << "V 0+4" << "splitAt 0.05" << "V 0+4" << "false";
    QTest::newRow("split too near end") << "V 0+4" << "splitAt 3.95" << "V 0+4" << "false";
    QTest::newRow("split at boundary") << "V 0+2 2+2" << "splitAt 2" << "V 0+2 2+2" << "false";
    // A clip doesn't contain its own end, so 2 lies in no clip.
    QTest::newRow("split past end") << "V 0+2" << "splitAt 2" << "V 0+2" << "false";
    // The second piece starts 3 s in, which at speed 2 is 6 s of media: 1 + 3 * 2 = 7.
    QTest::newRow("split at speed 2") << "V 0+5/src=1/x=2" << "splitAt 3" << "V 0+3/src=1/x=2 3+2/src=7/x=2"
                                      << "true";
    // A stored speed of 0 counts as 1 in the sum, 1 + 3 * 1 = 4, but is kept as 0 in both pieces.
    QTest::newRow("split at stored speed 0") << "V 0+5/src=1/x=0" << "splitAt 3"
                                             << "V 0+3/src=1/x=0 3+2/src=4/x=0" << "true";
    QTest::newRow("split at nan") << "V 0+5" << "splitAt nan" << "V 0+5" << "false";

    // Trims.
    QTest::newRow("head back to media start") << "V 0+4/src=1/x=2" << "trimHead 0 -5" << "V 0+4.5/x=2" << "";
    // At most 3.9 s can go, leaving 0.1, and the source start moves to 1 + 3.9 * 2 = 8.8. In the
    // row above, the single second of media before the head lasts 0.5 s at speed 2, so -5 gives
    // only 4.5 s.
    QTest::newRow("head cut keeps 0.1") << "V 0+4/src=1/x=2" << "trimHead 0 100" << "V 0+0.1/src=8.8/x=2" << "";
    // The second clip moves up to 1 and the track ends at 3, so the text at 3.5 is moved back to
    // 2.5.
    QTest::newRow("head cut re-lays and clamps")
        << "V 0+2 2+2; T 3.5+0.5" << "trimHead 0 1" << "V 0+1/src=1 1+2; T 2.5+0.5" << "";
    QTest::newRow("head at stored speed 0") << "V 0+4/src=1/x=0" << "trimHead 0 0.5" << "V 0+3.5/src=1.5/x=0"
                                            << "";
    // Keeping 0.1 s would mean growing the head by 0.05 s, but only 0.02 s of media lies before
    // it. The clip therefore ends up at 0.07 s, starting at media second 0.
    QTest::newRow("head of a clip shorter than 0.1 stays in its media")
        << "V 0+0.05/src=0.02" << "trimHead 0 1" << "V 0+0.07" << "";
    QTest::newRow("head of a clip shorter than 0.1 at its media start")
        << "V 0+0.05" << "trimHead 0 1" << "V 0+0.05" << "";
    QTest::newRow("head nan") << "V 0+4/src=1" << "trimHead 0 nan" << "V 0+4/src=1" << "";
    // 2 - 1.95 leaves 0.05 s, which is raised to 0.1. The track then ends at 2.1, and the clamp
    // moves the text to 1.1.
    QTest::newRow("tail keeps 0.1") << "V 0+2 2+2; T 3+1" << "trimTail 0 -1.95" << "V 0+0.1 0.1+2; T 1.1+1" << "";
    QTest::newRow("tail extends") << "V 0+2 2+2" << "trimTail 0 1.5" << "V 0+3.5 3.5+2" << "";
    // A change that is not finite is ignored rather than refused, so the result stays empty.
    QTest::newRow("tail infinite") << "V 0+2" << "trimTail 0 inf" << "V 0+2" << "";
    QTest::newRow("tail out of range") << "V 0+2" << "trimTail 5 1" << "V 0+2" << "";

    // Speed.
    QTest::newRow("speed 0 gives 0.1") << "V 0+4" << "setSpeed 0 0" << "V 0+40/x=0.1" << "";
    // Speeds are held between 0.1 and 10. The clip's 4 s of media last 0.4 s at 10, and 40 s at
    // the 0.1 of the row above.
    QTest::newRow("speed 20 gives 10") << "V 0+4" << "setSpeed 0 20" << "V 0+0.4/x=10" << "";
    QTest::newRow("speed 2 halves") << "V 0+4" << "setSpeed 0 2" << "V 0+2/x=2" << "";
    // 0.15 / 10 is 0.015 s, raised to the shortest element.
    QTest::newRow("speed keeps 0.1") << "V 0+0.15" << "setSpeed 0 10" << "V 0+0.1/x=10" << "";
    // A stored speed of 0 or below counts as 1 when the media length is worked out: 4 * 1 / 2 = 2,
    // and 4 * 1 / 0.5 = 8 in the next row.
    QTest::newRow("speed from stored 0") << "V 0+4/x=0" << "setSpeed 0 2" << "V 0+2/x=2" << "";
    QTest::newRow("speed from stored negative") << "V 0+4/x=-3" << "setSpeed 0 0.5" << "V 0+8/x=0.5" << "";
    QTest::newRow("speed clamps texts") << "V 0+4 4+2; T 5+1" << "setSpeed 0 4" << "V 0+1/x=4 1+2; T 2+1" << "";
    QTest::newRow("speed nan") << "V 0+4" << "setSpeed 0 nan" << "V 0+4" << "";

    // Adding elements.
    QTest::newRow("append") << "V 0+2" << "appendVideo 3" << "V 0+2 2+3" << "";
    QTest::newRow("append keeps 0.1") << "V 0+2" << "appendVideo 0.01" << "V 0+2 2+0.1" << "";
    // A length that is nan becomes the shortest element instead of spoiling the times of later
    // clips.
    QTest::newRow("append nan") << "" << "appendVideo nan" << "V 0+0.1" << "";
    QTest::newRow("audio before 0") << "" << "addAudio -3 2" << "A 0+2" << "";
    QTest::newRow("audio same time") << "A 1+2" << "addAudio 1 2" << "A 1+2 1+2/L=1" << "";
    QTest::newRow("audio touching shares lane") << "A 0+2" << "addAudio 2 1" << "A 0+2 2+1" << "";
    // The new sound spans 1 to 4. Lane 0 clashes with 0+2, and lane 1 with 3+1, which stands
    // earlier in the list. A single pass would already have gone by that clip, so the scan has to
    // start over after each change of lane.
    QTest::newRow("audio lane scan restarts")
        << "A 3+1/L=1 0+2" << "addAudio 1 3" << "A 3+1/L=1 0+2 1+3/L=2" << "";
    QTest::newRow("audio fills a free lower lane")
        << "A 0+2 0+2/L=1 5+1/L=2" << "addAudio 1 1" << "A 0+2 0+2/L=1 5+1/L=2 1+1/L=2" << "";
    QTest::newRow("audio shortest") << "" << "addAudio 1 0" << "A 1+0.1" << "";
    QTest::newRow("overlay on empty draft") << "" << "addOverlay 0 2" << "O 0+2" << "0";
    // Layers count from 1, lanes from 0, so the first free place above is written L=2 here and L=1
    // for sound.
    QTest::newRow("overlay over the same time") << "O 0+2" << "addOverlay 1 2" << "O 0+2 1+2/L=2" << "1";
    QTest::newRow("overlay touching") << "O 0+2" << "addOverlay 2 2" << "O 0+2 2+2" << "1";
    QTest::newRow("overlay layer scan restarts")
        << "O 3+1/L=2 0+2" << "addOverlay 1 3" << "O 3+1/L=2 0+2 1+3/L=3" << "2";
    // The start is pulled back to leave room for 0.1 s before the video end: 10 - 0.1 = 9.9.
    // Without video there is no room at all, and the next row gives 0+0.1.
    QTest::newRow("text past the end") << "V 0+10" << "addText 12 3" << "V 0+10; T 9.9+0.1" << "0";
    QTest::newRow("text without video") << "" << "addText 5 3" << "T 0+0.1" << "0";
    QTest::newRow("text fits the room") << "V 0+10; T 0+1" << "addText 2 3" << "V 0+10; T 0+1 2+3" << "1";
    QTest::newRow("text cut to the room") << "V 0+10" << "addText 8 3" << "V 0+10; T 8+2" << "0";
    // A positive length is kept even below 0.1 s; only lengths that are zero, negative or nan are
    // replaced by 0.1, as the rows below show.
    QTest::newRow("text shorter than room kept") << "V 0+10" << "addText 2 0.05" << "V 0+10; T 2+0.05" << "0";
    QTest::newRow("text before 0") << "V 0+10" << "addText -1 2" << "V 0+10; T 0+2" << "0";
    QTest::newRow("text no length") << "V 0+10" << "addText 2 0" << "V 0+10; T 2+0.1" << "0";
    QTest::newRow("text negative length") << "V 0+10" << "addText 2 -4" << "V 0+10; T 2+0.1" << "0";
    QTest::newRow("text nan length") << "V 0+10" << "addText 2 nan" << "V 0+10; T 2+0.1" << "0";
    QTest::newRow("text nan time") << "V 0+10" << "addText nan 1" << "V 0+10; T 0+1" << "0";

    // Ripple deletes.
    QTest::newRow("ripple the worked example")
        << "V 0+4 4+4; A 0+8/fi=0.5/fo=0.5; T 1.5+1 2.5+0.4; S 5+1" << "deleteRanges 2+1"
        << "V 0+2 2+1/src=3 3+4; A 0+2/fi=0.5 2+5/src=3/fo=0.5; T 1.5+0.5; S 4+1" << "1";
    // The sound after the cut resumes 3 s in, at media second 3 * 2 = 6, and both pieces keep the
    // speed.
    QTest::newRow("ripple audio at speed 2")
        << "V 0+8; A 0+8/x=2" << "deleteRanges 2+1" << "V 0+2 2+5/src=3; A 0+2/x=2 2+5/src=6/x=2" << "1";
    QTest::newRow("ripple audio at stored speed 0")
        << "V 0+8; A 0+8/src=1/x=0" << "deleteRanges 2+1" << "V 0+2 2+5/src=3; A 0+2/src=1/x=0 2+5/src=4/x=0"
        << "1";
    // Half a second of each element lies in the range. The sound's source start moves on by it,
    // from 1 to 1.5, while the overlay is shortened but keeps its source start at 1.
    QTest::newRow("ripple cuts heads")
        << "V 0+10; O 2.5+2/src=1; A 2.5+2/src=1; T 2.5+2; S 2.5+2" << "deleteRanges 2+1"
        << "V 0+2 2+7/src=3; O 2+1.5/src=1; A 2+1.5/src=1.5; T 2+1.5; S 2+1.5" << "1";
    QTest::newRow("ripple cuts tails")
        << "V 0+10; O 1+1.5; A 1+1.5/src=1; T 1+1.5; S 1+1.5" << "deleteRanges 2+1"
        << "V 0+2 2+7/src=3; O 1+1; A 1+1/src=1; T 1+1; S 1+1" << "1";
    // The elements at 1.96 would keep 0.04 s before the cut, and the second text 0.05 s after it;
    // all are dropped.
    QTest::newRow("ripple drops what is left too short")
        << "V 0+10; O 1.96+0.5; A 1.96+0.5; T 1.96+0.5 2.5+0.55; S 1.96+0.5" << "deleteRanges 2+1"
        << "V 0+2 2+7/src=3" << "1";
    // An overlay, text or sticker around the range stays one element and gets 1 s shorter. Sound
    // is split in two instead.
    QTest::newRow("ripple inside a text")
        << "V 0+10; O 1+5; T 1+5; S 1+5" << "deleteRanges 2+1" << "V 0+2 2+7/src=3; O 1+4; T 1+4; S 1+4" << "1";
    // Nothing is cut, yet the clamp still runs and moves the text from 5 back to 3.
    QTest::newRow("ripple too small") << "V 0+4; T 5+1" << "deleteRanges 1+0.005" << "V 0+4; T 3+1" << "0";
    QTest::newRow("ripple after the end") << "V 0+4; A 0+3" << "deleteRanges 10+2" << "V 0+4; A 0+3" << "0";
    // Cutting at 3.95 would leave a 0.05 s piece, so the first clip stays whole and the picture
    // loses only 4 to 4.95. The other tracks still move by the full second, and 1 is reported.
    QTest::newRow("ripple edge near a boundary")
        << "V 0+4 4+4; O 6+1; A 6+1; T 6+1; S 6+1" << "deleteRanges 3.95+1"
        << "V 0+4 4+3.05/src=0.95; O 5+1; A 5+1; T 5+1; S 5+1" << "1";
    // Overlapping ranges are not merged. The later one goes first and leaves 0+4 and 4+12 from
    // media second 8; then 2 to 6 is cut from that, which adds up to 8 s.
    QTest::newRow("ripple overlapping ranges") << "V 0+20" << "deleteRanges 2+4 4+4" << "V 0+2 2+10/src=10"
                                               << "8";
    // Taking the latest range first keeps the times of the earlier ones valid. In total 1 + 2 + 1
    // s go, and the text moves from 15 to 11.
    QTest::newRow("ripple ranges in any order") << "V 0+20; T 15+1" << "deleteRanges 1+1 10+2 5+1"
                                                << "V 0+1 1+3/src=2 4+4/src=6 8+8/src=12; T 11+1" << "4";
    // The part of a range before 0 removes nothing; the range still ends where it ended.
    QTest::newRow("ripple before 0") << "V 0+4; T 2+1" << "deleteRanges -2+3" << "V 0+3/src=1; T 1+1" << "1";
    // The sound makes the draft 6 s long, so only 5 to 6 can be removed and 1 is reported.
    QTest::newRow("ripple past the draft end") << "V 0+4; A 0+6" << "deleteRanges 5+10" << "V 0+4; A 0+5" << "1";
    QTest::newRow("ripple whole draft") << "V 0+4; A 0+4; T 0+4" << "deleteRanges 0+4" << "" << "4";
    // The sound resumes at 3.5 from media second 7.5 - 2 = 5.5 and may run on past the picture,
    // which now ends at 3.5.
    QTest::newRow("ripple then clamp") << "V 0+4; A 2+6; T 3+1; O 3+1" << "deleteRanges 3.5+4"
                                       << "V 0+3.5; O 3+0.5; A 2+1.5 3.5+0.5/src=5.5; T 3+0.5" << "4";
    QTest::newRow("ripple nan range") << "V 0+4" << "deleteRanges nan+1" << "V 0+4" << "0";
    // A nan start compares false with any number and so has no place in an order. Such ranges must
    // drop out without disturbing the good ones.
    QTest::newRow("ripple nan ranges among good ones")
        << "V 0+20; T 15+1" << "deleteRanges 1+1 nan+1 10+2 nan+1 5+1"
        << "V 0+1 1+3/src=2 4+4/src=6 8+8/src=12; T 11+1" << "4";

    // An edge splitAt refuses: the piece reaching into the range still loses
    // its overlap, keeping the shortest element, so the picture stays in
    // step with the sound and the texts.
    QTest::newRow("ripple start just after a boundary")
        << "V 0+4 4+4; A 0+8; T 6+1" << "deleteRanges 4.05+1"
        << "V 0+4 4+0.1 4.1+2.95/src=1.05; A 0+4.05 4.05+2.95/src=5.05; T 5+1" << "1";
    // The piece from 2 to 4 should lose 1.95 s but keeps its last 0.1 s, from media second 3.9.
    // The picture loses 1.9 s, while sound and text move by 1.95.
    QTest::newRow("ripple end just before a boundary")
        << "V 0+4 4+4; A 0+8; T 6+1" << "deleteRanges 2+1.95"
        << "V 0+2 2+0.1/src=3.9 2.1+4; A 0+2 2+4.05/src=3.95; T 4.05+1" << "1.95";
    // The kept 0.1 s begins 3.9 s into the clip, at media second 3.9 * 2 = 7.8.
    QTest::newRow("ripple end refused at speed 2")
        << "V 0+4/x=2 4+4" << "deleteRanges 2+1.95" << "V 0+2/x=2 2+0.1/src=7.8/x=2 2.1+4" << "1.95";
    // Both edges lie 0.05 s from an end of the same clip, so it can't be split at either. It
    // shrinks by the overlap instead: 0.25 - 0.15 = 0.1.
    QTest::newRow("ripple both edges refused in one short clip")
        << "V 0+4 4+0.25 4.25+4" << "deleteRanges 4.05+0.15" << "V 0+4 4+0.1 4.1+4" << "0.15";
    // Nothing goes past 24 hours (86400 s): such an edit changes nothing.
    QTest::newRow("append to exactly a day") << "V 0+86000" << "appendVideo 400" << "V 0+86000 86000+400" << "";
    QTest::newRow("append past a day") << "V 0+86000" << "appendVideo 401" << "V 0+86000" << "refused";
    QTest::newRow("append a huge length") << "V 0+2" << "appendVideo 1e21" << "V 0+2" << "refused";
    // The limit holds for the end of an element on any of these tracks, not just the picture:
    // 86000 + 401 is 1 s too many.
    QTest::newRow("overlay past a day") << "V 0+10" << "addOverlay 86000 401" << "V 0+10" << "refused";
    QTest::newRow("sound past a day") << "V 0+10" << "addAudio 86399 2" << "V 0+10" << "refused";
    QTest::newRow("sound at a huge time") << "V 0+10" << "addAudio 1e21 2" << "V 0+10" << "refused";
    QTest::newRow("trim end past a day") << "V 0+86000; T 1+1" << "trimTail 0 401" << "V 0+86000; T 1+1" << "refused";
    QTest::newRow("trim start past a day")
        << "V 0+86000/src=1000" << "trimHead 0 -500" << "V 0+86000/src=1000" << "refused";
    // At half speed the first clip would last 100000 s. The refusal leaves its old speed in place
    // along with its length.
    QTest::newRow("slower past a day") << "V 0+50000 50000+2" << "setSpeed 0 0.5" << "V 0+50000 50000+2"
                                       << "refused";
    // The two clips overlap the range by 3.95 s each and would keep 0.05 s. Both are held at 0.1:
    // the first keeps its head, the second its tail from media second 3.9. So 7.9 is reported
    // while the picture loses 7.8.
    QTest::newRow("ripple both edges refused in two clips")
        << "V 0+4 4+4 8+4 12+1" << "deleteRanges 4.05+7.9" << "V 0+4 4+0.1 4.1+0.1/src=3.9 4.2+1" << "7.9";
}

void TestTimelineEdits::operations()
{
    QFETCH(QString, draft);
    QFETCH(QString, op);
    QFETCH(QString, expected);
    QFETCH(QString, result);
    Project p = draftFromText(draft);
    // The operation changes p, so it has to run before the draft is written back to text.
    QCOMPARE(run(p, op), result);
    QCOMPARE(draftText(p), expected);
}

// The transition belongs to the start of the clip, and only the first piece still has that start.
// Other settings, such as color and volume, must appear on both pieces.
void TestTimelineEdits::splitKeepsTransitionOnFirstPiece()
{
    Project p = draftFromText("V 0+5/x=2");
    VideoClip& c = p.videoClips[0];
    c.raw.insert("transitionIn", QJsonObject{{"kind", "crossfade"}, {"duration", 0.5}});
    c.raw.insert("color", QJsonObject{{"exposure", 0.2}});
    c.volume = 0.4;
    // Copied out before the split: c refers into the list, which splitAt adds to, so it must not
    // be used afterwards.
    const QString id = c.id;
    QVERIFY(p.splitAt(3));
    const VideoClip& first = p.videoClips.at(0);
    const VideoClip& second = p.videoClips.at(1);
    QCOMPARE(first.id, id);
    QVERIFY(first.raw.contains("transitionIn"));
    QVERIFY(second.id != id);
    // The length of a UUID written with hyphens and without braces.
    QCOMPARE(second.id.size(), 36);
    QVERIFY(!second.raw.contains("transitionIn"));
    QCOMPARE(second.raw.value("color"), first.raw.value("color"));
    QCOMPARE(second.volume, 0.4);
    QCOMPARE(second.assetID, first.assetID);
}

// The piece before the cut keeps the old id, so anything that refers to it still finds it. The
// piece after gets a new id but carries over the title and the extra keys.
void TestTimelineEdits::rippleSplitsAudioIntoTwoClips()
{
    Project p = draftFromText("V 0+8; A 0+8/fi=1/fo=1");
    p.audioClips[0].raw.insert("designGroup", "g1");
    p.audioClips[0].title = "Song";
    const QString id = p.audioClips.at(0).id;
    QCOMPARE(p.deleteRanges({{2, 1}}), 1.0);
    QCOMPARE(p.audioClips.size(), 2);
    QCOMPARE(p.audioClips.at(0).id, id);
    QVERIFY(p.audioClips.at(1).id != id);
    QCOMPARE(p.audioClips.at(1).raw.value("designGroup"), QJsonValue("g1"));
    QCOMPARE(p.audioClips.at(1).title, QString("Song"));
}

void TestTimelineEdits::stickersWithoutArrayStayAbsent()
{
    Project p = draftFromText("V 0+8");
    p.deleteRanges({{2, 1}});
    // Deleting a range must not add an empty array, which would change the saved draft for no
    // reason.
    QVERIFY(!p.raw.contains("stickers"));

    // A sticker's other keys survive, one without a range counts as 0+0.
    Project q = draftFromText("V 0+8");
    q.raw.insert("stickers", QJsonArray{QJsonObject{{"id", "s1"}, {"imageName", "sun"},
                                                    {"timelineRange", QJsonObject{{"start", 5}, {"duration", 1}, {"timescale", 600}}}},
                                        QJsonObject{{"id", "s2"}}});
    q.deleteRanges({{2, 1}});
    const QJsonArray stickers = q.raw.value("stickers").toArray();
    QCOMPARE(stickers.size(), 2);
    QCOMPARE(stickers.at(0).toObject().value("imageName"), QJsonValue("sun"));
    // Only the start changes, from 5 to 4; a key inside the range that the edit doesn't use has to
    // survive.
    QCOMPARE(stickers.at(0).toObject().value("timelineRange"),
             QJsonValue(QJsonObject{{"start", 4}, {"duration", 1}, {"timescale", 600}}));
    // A sticker without a range is not dropped for being short; it gets 0+0 written into it.
    QCOMPARE(stickers.at(1).toObject().value("timelineRange"), QJsonValue(QJsonObject{{"start", 0}, {"duration", 0}}));
}

void TestTimelineEdits::newElementsCarryFreshIdsAndReferences()
{
    Project p;
    p.appendVideo("/media/My Clip #1.mp4", 2);
    const int o = p.addOverlay("/media/logo.mov", 1, 0);
    p.addAudio("/media/My Song.final.mp3", 3, 0, "soundEffect");
    const VideoClip& v = p.videoClips.at(0);
    QCOMPARE(v.assetID, ProjectStore::toFileUrl("/media/My Clip #1.mp4"));
    // In a URL a bare # would begin a fragment and cut off the file name, so it is written as %23,
    // and spaces as %20.
    QCOMPARE(v.assetID, QString("file:///media/My%20Clip%20%231.mp4"));
    QVERIFY(v.raw.isEmpty());
    const Overlay& ov = p.overlays.at(o);
    const QString overlayId = ov.raw.value("id").toString();
    QCOMPARE(overlayId.size(), 36);
    QVERIFY(overlayId != ov.video.id);
    QCOMPARE(ov.raw.keys(), QStringList{"id"});
    const AudioClip& a = p.audioClips.at(0);
    // Only the last suffix is taken off, so earlier dots in the file name remain.
    QCOMPARE(a.title, QString("My Song.final"));
    QCOMPARE(a.kind, QString("soundEffect"));
    QCOMPARE(a.assetID, ProjectStore::toFileUrl("/media/My Song.final.mp3"));
    QSet<QString> ids{v.id, ov.video.id, overlayId, a.id};
    // A set drops duplicates, so four entries mean four different ids.
    QCOMPARE(ids.size(), 4);
    // The overlay's own id is written and stays the same across saves.
    const QJsonObject written = p.toJson().value("overlays").toArray().at(0).toObject();
    QCOMPARE(written.value("id").toString(), overlayId);
}

void TestTimelineEdits::addTextSetsRecordDefaults()
{
    // The existing text covers the whole draft on lane 2. The new text overlaps it in time and
    // still goes on lane 0.
    Project p = draftFromText("V 0+10; T 0+10/L=2");
    const int i = p.addText(1, "Title", 2);
    const TextOverlay& t = p.textOverlays.at(i);
    QCOMPARE(t.text, QString("Title"));
    QCOMPARE(t.lane, 0);
    QCOMPARE(t.fontName, QString("Helvetica-Bold"));
    QCOMPARE(t.fontSize, 32.0);
    QCOMPARE(t.backgroundHex, std::nullopt);
    QCOMPARE(t.raw.value("transform"), QJsonValue(json::transformObject(QPointF(0, 0), 1, 0, 1)));
}

// The video ends at 3 after the append, but the text at 5 and the overlay at 6 stay where they
// are. Code that needs them inside the picture must call the clamp itself.
void TestTimelineEdits::appendVideoDoesNotClamp()
{
    Project p = draftFromText("V 0+1; T 5+1; O 6+2");
    p.appendVideo("/media/b.mp4", 2);
    QCOMPARE(draftText(p).section("; ", 0, 0), QString("V 0+1 1+2"));
    QCOMPARE(draftText(p).section("; ", 1), QString("O 6+2; T 5+1"));
}

// Times from another device's file are made finite and kept within a day on
// both sides, start and end alike.
void TestTimelineEdits::loadedTimesStayWithinADay_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("keptStart");
    QTest::addColumn<double>("keptDuration");
    QTest::newRow("ordinary") << 5.0 << 2.0 << 5.0 << 2.0;
    // The start is held at 86400, which leaves no room, so the length becomes 0.
    QTest::newRow("huge start") << 1e21 << 2.0 << 86400.0 << 0.0;
    // The length is cut to what remains of the day after the start: 86400 - 10 = 86390.
    QTest::newRow("huge length") << 10.0 << 1e308 << 10.0 << 86390.0;
    QTest::newRow("far before 0") << -1e21 << 1.0 << -86400.0 << 1.0;
    // Loading bounds a negative length but does not make it positive.
    QTest::newRow("huge negative length") << 0.0 << -1e300 << 0.0 << -86400.0;
}

void TestTimelineEdits::loadedTimesStayWithinADay()
{
    QFETCH(double, start);
    QFETCH(double, duration);
    QFETCH(double, keptStart);
    QFETCH(double, keptDuration);
    const QJsonObject range{{"start", start}, {"duration", duration}};
    // One element serves all three lists, so clips, texts and sounds are held to the same limits.
    // Its source start takes the same value as the start and must be limited in the same way.
    const QJsonObject element{
        {"id", "A"}, {"assetID", "file:///media/a.mp4"}, {"timelineRange", range}, {"sourceStart", start}};
    const QJsonObject draft{{"videoClips", QJsonArray{element}}, {"textOverlays", QJsonArray{element}},
                            {"audioClips", QJsonArray{element}}};
    const Project p = Project::fromJson(draft);
    QVERIFY(edit::withinLongestDraft(p));
    for (const TimeRange& r : {p.videoClips.at(0).timelineRange, p.textOverlays.at(0).timelineRange,
                               p.audioClips.at(0).timelineRange}) {
        QCOMPARE(r.start, keptStart);
        QCOMPARE(r.duration, keptDuration);
    }
    QCOMPARE(p.videoClips.at(0).sourceStart, keptStart);
}

// Moving a compound moves its members together or not at all.
void TestTimelineEdits::compoundStopsAtADay()
{
    Project p = draftFromText("V 0+86000; A 10+5");
    p.addText(20, "Grouped", 5);
    // The span from 9 to 30 takes in both the sound at 10+5 and the text at 20+5.
    const QString compound = p.createCompound(9, 30, "Group");
    QVERIFY(!compound.isEmpty());
    QString refusal;
    // The sound would start at 10 + 86390 = 86400 and end 5 s past the day. The check below that
    // it still starts at 10 shows that a refused move leaves it untouched.
    QVERIFY(!p.moveCompound(compound, 86390, &refusal));
    QCOMPARE(refusal, edit::pastLongestDraft());
    QCOMPARE(p.audioClips.at(0).timelineRange.start, 10.0);
    QVERIFY(p.moveCompound(compound, 100, &refusal));
    QCOMPARE(p.audioClips.at(0).timelineRange.start, 110.0);
}

QTEST_GUILESS_MAIN(TestTimelineEdits)
#include "tst_timeline_edits.moc"
