// Random drafts driven through long random runs of editing operations, undo
// and redo, checking the draft's rules after every step.

#include "model/compounds.h"
#include "model/history.h"
#include "model/json_fields.h"
#include "model/timeline_edits.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace kavo;

namespace {

// Wraps a seeded generator. Drafts and edits draw their numbers from it, so the seed and step in a
// failure message lead back to the failing edit.
class Dice {
public:
    explicit Dice(quint32 seed) : rng_(seed) {}
    double uniform(double lo, double hi) { return lo + rng_.generateDouble() * (hi - lo); }
    // Gives 0 to n - 1. A bound of 0 or less gives 0 without a draw, so an empty list yields index
    // 0, which callers must be ready for.
    int below(int n) { return n <= 0 ? 0 : int(rng_.bounded(n)); }
    bool chance(double p) { return rng_.generateDouble() < p; }
    // Times near element edges and clip boundaries are where the rules bite,
    // so some times are snapped to whole or tenth seconds.
    double time(double hi)
    {
        // Starting from -1 gives some times before the draft.
        const double t = uniform(-1, hi);
        if (chance(0.3))
            return std::round(t);
        // Reached by the 70 % not rounded above, so about 21 % of times land on tenths and 49 %
        // stay as drawn: 3.46 becomes 3, 3.5 or stays 3.46.
        if (chance(0.3))
            return std::round(t * 10) / 10;
        return t;
    }

private:
    QRandomGenerator rng_;
};

// Builds a draft of random size, possibly an empty one. Overlays and texts are placed without
// regard to the main track, so they may lie past its end until some edit clamps them.
Project randomDraft(Dice& d)
{
    Project p = Project::create("Random", "9:16");
    const double speeds[] = {1, 1, 0.5, 2, 1.5, 0, -1};
    // The count is drawn once, before the loop counts down, giving 0 to 8 clips.
    for (int i = d.below(9); i > 0; --i) {
        VideoClip c;
        c.id = newId();
        c.assetID = "file:///media/v.mp4";
        // Only the length is set here; relayout below gives the clips their starts, end to end
        // from 0, which brokenRule checks before the first edit.
        c.timelineRange.duration = d.uniform(0.1, 6);
        c.sourceStart = d.uniform(0, 5);
        c.speed = speeds[d.below(7)]; // stored 0 and negative speeds come from files
        p.videoClips.append(c);
    }
    p.relayout();
    for (int i = d.below(4); i > 0; --i) {
        Overlay o;
        // An overlay has an id of its own in raw, apart from the id of the clip it holds.
        o.raw.insert("id", newId());
        o.video.id = newId();
        o.video.assetID = "file:///media/o.mov";
        // Values in braces are evaluated left to right, so the start is drawn before the length.
        o.video.timelineRange = {d.uniform(0, 20), d.uniform(0.1, 5)};
        o.layer = 1 + d.below(3);
        p.overlays.append(o);
    }
    for (int i = d.below(5); i > 0; --i) {
        AudioClip a;
        a.id = newId();
        a.assetID = "file:///media/a.wav";
        a.timelineRange = {d.uniform(0, 20), d.uniform(0.1, 10)};
        a.sourceStart = d.uniform(0, 3);
        a.speed = speeds[d.below(7)];
        a.fadeIn = d.uniform(0, 1);
        a.fadeOut = d.uniform(0, 1);
        a.lane = d.below(3);
        p.audioClips.append(a);
    }
    for (int i = d.below(7); i > 0; --i) {
        TextOverlay t;
        t.id = newId();
        t.text = "text";
        t.timelineRange = {d.uniform(0, 20), d.uniform(0.05, 4)};
        p.textOverlays.append(t);
    }
    QJsonArray stickers;
    for (int i = d.below(4); i > 0; --i) {
        QJsonObject s{{"imageName", "star"}};
        if (d.chance(0.7))
            s.insert("id", newId());
        TimeRange{d.uniform(0, 20), d.uniform(0.1, 4)}.writeTo(s);
        stickers.append(s);
    }
    // With no stickers drawn, half of the drafts get an empty array and the others no key at all,
    // so edits and undo meet both forms.
    if (!stickers.isEmpty() || d.chance(0.5))
        p.raw.insert("stickers", stickers);
    return p;
}

// Picks the id of a random compound, or an empty text if the draft has none. Three in ten are put
// in lower case, so the compound operations also meet ids whose case differs from the stored one.
QString anyCompoundId(const Project& p, Dice& d)
{
    const QJsonArray compounds = p.raw.value("compounds").toArray();
    if (compounds.isEmpty())
        return QString();
    const QString id = compounds.at(d.below(int(compounds.size()))).toObject().value("id").toString();
    return d.chance(0.3) ? id.toLower() : id;
}

struct Step {
    QString name;
    bool clamps = false; // the operation ran and ended with the clamp to the main track
    QString broken = {}; // a rule of the operation itself that failed
};

// Whether splitAt refuses to cut the main track at t: t lies inside a clip,
// less than the shortest element from one of its ends.
bool refusedEdge(const Project& p, double t)
{
    // No clip holds t, as past the end of the track or before 0, so there is nothing to refuse.
    const int i = p.clipIndexAt(t);
    if (i < 0)
        return false;
    const TimeRange& r = p.videoClips.at(i).timelineRange;
    const double x = t - r.start;
    // A cut within the tolerance of the clip's start counts as lying on the boundary and not as
    // refused by the first test. In a clip 0+4, a time of 3.95 leaves 0.05 s and is refused by the
    // second.
    return (x > edit::kCutTolerance && x < edit::kShortestElement)
        || (r.duration - x < edit::kShortestElement);
}

// One ripple delete, checking that the picture loses the same time as every
// other track: the whole range where it covers the main track, less under
// the shortest element for each edge the main track can't be cut at.
Step rippleOneRange(Project& p, Dice& d, double end)
{
    const TimeRange range{d.time(end), d.chance(0.1) ? d.uniform(0, 0.02) : d.uniform(0, 4)};
    // f and h are the range cut down to the draft. They must be read before the delete, which
    // changes the draft's length.
    const double f = std::max(range.start, 0.0);
    const double h = std::min(p.duration(), range.end());
    const double videoBefore = p.videoEnd();
    // Sound can outlast the picture. With 4 s of video and 6 s of audio, a cut from 5 to 15 has f
    // = 5 and h = 6: 1 s goes from the draft and 0 s from the picture.
    const double pictureInRange = std::max(std::min(h, videoBefore) - f, 0.0);
    // Once the end is cut, a start nearer to it than the shortest element
    // is refused as well.
    const int refused = h - f > edit::kSmallestCut
        ? int(refusedEdge(p, f) || h - f < edit::kShortestElement) + int(refusedEdge(p, h))
        : 0;

    const double removed = p.deleteRanges({range});
    const double lost = videoBefore - p.videoEnd();
    Step step{"deleteRanges one", true};
    const QString what = QString("cut %1+%2 reports %3 s, the picture lost %4 s of %5 s in the range")
                             .arg(range.start).arg(range.duration).arg(removed).arg(lost).arg(pictureInRange);
    // The delete either takes the whole range or nothing. If it takes nothing, the picture must be
    // unchanged to the bit. Otherwise the loss has a lower bound: cutting 4.05+1 from clips 0+4
    // and 4+4 has one refused edge, so of 1 s in the range at least 0.9 s must go; 0.95 s does.
    if (removed > 0 && std::abs(removed - (h - f)) > 1e-9)
        step.broken = what + ", not the range";
    else if (removed == 0 && lost != 0)
        step.broken = what;
    else if (removed > 0 && (lost > pictureInRange + 1e-9 || lost < pictureInRange - refused * edit::kShortestElement - 1e-9))
        step.broken = what + QString(" (%1 edges refused)").arg(refused);
    return step;
}

// Runs one random edit on p and names it.
Step randomEdit(Project& p, Dice& d)
{
    // Two seconds more than the draft, so that times also fall past its end.
    const double end = p.duration() + 2;
    const int clips = int(p.videoClips.size());
    // Indices run one past the end now and then: such an edit does nothing,
    // the clamp included.
    const int clip = d.below(clips + 1) - (d.chance(0.05) ? 1 : 0);
    // Taken from the clip count before the edit, since removeVideo changes it. It tells brokenRule
    // whether to expect the clamp.
    const bool real = clip >= 0 && clip < clips;
    switch (d.below(16)) {
    case 0:
        p.appendVideo("/media/new.mp4", d.uniform(-1, 5));
        return {"appendVideo"};
    case 1:
        p.addOverlay("/media/o.mov", d.uniform(-1, 5), d.time(end));
        return {"addOverlay"};
    case 2:
        p.addAudio("/media/a.wav", d.uniform(-1, 8), d.time(end), d.chance(0.5) ? "music" : "soundEffect");
        return {"addAudio"};
    case 3:
        p.addText(d.time(end), "new", d.uniform(-1, 5));
        return {"addText"};
    case 4:
        p.removeVideo(clip);
        return {"removeVideo", real};
    case 5:
        if (d.chance(0.5))
            p.removeAudio(d.below(int(p.audioClips.size()) + 1));
        else
            p.removeText(d.below(int(p.textOverlays.size()) + 1));
        return {"removeAudio/Text"};
    case 6:
        p.splitAt(d.time(end));
        return {"splitAt"};
    case 7:
        p.trimHead(clip, d.uniform(-4, 4));
        return {"trimHead", real};
    case 8:
        p.trimTail(clip, d.uniform(-4, 4));
        return {"trimTail", real};
    case 9:
        // A fifth of the speeds reach outside the 0.1 to 10 that setSpeed keeps to, negative ones
        // included.
        p.setSpeed(clip, d.chance(0.2) ? d.uniform(-1, 20) : d.uniform(0.1, 4));
        return {"setSpeed", real};
    case 11:
        return rippleOneRange(p, d, end);
    case 10: {
        QList<TimeRange> ranges;
        // One to five ranges, unsorted and perhaps overlapping. Only the general rules are checked
        // here; rippleOneRange checks the amounts for a single range.
        for (int i = 1 + d.below(5); i > 0; --i)
            ranges.append({d.time(end), d.chance(0.1) ? d.uniform(0, 0.02) : d.uniform(0, 4)});
        p.deleteRanges(ranges);
        return {"deleteRanges", true};
    }
    case 12:
        p.clampToVideoEnd();
        return {"clampToVideoEnd", true};
    case 13: {
        const double from = d.time(end);
        p.createCompound(from, from + d.uniform(0, 6), "Compound");
        return {"createCompound"};
    }
    case 14:
        // A shift of up to 8 s either way can push elements towards times before 0, which
        // brokenRule would report.
        p.moveCompound(anyCompoundId(p, d), d.uniform(-8, 8));
        return {"moveCompound"};
    // Only 15 gets here, as below(16) ends at 15 and the other values have their cases.
    default:
        removeCompound(p.raw, anyCompoundId(p, d));
        return {"removeCompound"};
    }
}

// The draft's rules; an empty text when they all hold.
QString brokenRule(const Project& p, bool afterClamp)
{
    const auto bad = [](double v) { return !std::isfinite(v); };
    // Comparisons with nan are false, so the sign tests alone would let it through.
    const auto badRange = [&bad](const TimeRange& r) { return bad(r.start) || bad(r.duration) || r.duration < 0 || r.start < 0; };

    double at = 0;
    for (int i = 0; i < p.videoClips.size(); ++i) {
        const VideoClip& c = p.videoClips.at(i);
        // Compared without a tolerance: a clip must start at exactly the sum of the lengths before
        // it, added up in list order. A relayout that adds differently would fail here.
        if (c.timelineRange.start != at)
            return QString("main-track clip %1 starts at %2, not %3").arg(i).arg(c.timelineRange.start).arg(at);
        // The speed need only be finite; stored 0 and negative speeds are allowed.
        if (badRange(c.timelineRange) || bad(c.sourceStart) || bad(c.speed))
            return QString("main-track clip %1 has a broken time").arg(i);
        at += c.timelineRange.duration;
    }
    for (int i = 0; i < p.overlays.size(); ++i) {
        if (badRange(p.overlays.at(i).video.timelineRange) || bad(p.overlays.at(i).video.sourceStart))
            return QString("overlay %1 has a broken time").arg(i);
    }
    for (int i = 0; i < p.audioClips.size(); ++i) {
        const AudioClip& a = p.audioClips.at(i);
        if (badRange(a.timelineRange) || bad(a.sourceStart) || a.lane < 0)
            return QString("audio clip %1 has a broken time").arg(i);
    }
    for (int i = 0; i < p.textOverlays.size(); ++i) {
        if (badRange(p.textOverlays.at(i).timelineRange))
            return QString("text %1 has a broken time").arg(i);
    }
    const QJsonArray stickers = p.raw.value("stickers").toArray();
    for (int i = 0; i < stickers.size(); ++i) {
        if (badRange(TimeRange::fromJson(stickers.at(i).toObject())))
            return QString("sticker %1 has a broken time").arg(i);
    }
    if (!afterClamp)
        return QString();

    // Audio is left out below, since the clamp lets sound run on past the picture.
    const double videoEnd = p.videoEnd();
    for (int i = 0; i < p.textOverlays.size(); ++i) {
        const TimeRange& r = p.textOverlays.at(i).timelineRange;
        if (r.duration < edit::kShortestText)
            return QString("text %1 is %2 s long after the clamp").arg(i).arg(r.duration);
        if (r.end() > videoEnd + 1e-9)
            return QString("text %1 ends at %2, past the video end %3").arg(i).arg(r.end()).arg(videoEnd);
    }
    // No shortest length is asked of overlays: with the main track empty, the clamp leaves one at
    // 0+0.
    for (int i = 0; i < p.overlays.size(); ++i) {
        const TimeRange& r = p.overlays.at(i).video.timelineRange;
        if (r.end() > videoEnd + 1e-9)
            return QString("overlay %1 ends at %2, past the video end %3").arg(i).arg(r.end()).arg(videoEnd);
    }
    return QString();
}

} // namespace

class TestRandomEdits : public QObject {
    Q_OBJECT
private slots:
    void rulesHoldThroughRandomEditing_data();
    void rulesHoldThroughRandomEditing();
};

void TestRandomEdits::rulesHoldThroughRandomEditing_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 7u, 42u, 1234u, 20261221u, 99991u, 31337u, 5u, 777u, 65537u, 4242u, 8u})
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

// Each step makes either a lone undo or redo, or an edit that is at once undone and redone. Both
// leave a draft the next step builds on, so effects add up over 400 steps. A failed check ends the
// run for that seed.
void TestRandomEdits::rulesHoldThroughRandomEditing()
{
    QFETCH(quint32, seed);
    Dice d(seed);
    Project current = randomDraft(d);
    History history;
    QString broken = brokenRule(current, false);
    QVERIFY2(broken.isEmpty(), qPrintable("random draft: " + broken));

    for (int step = 0; step < 400; ++step) {
        const QString where = QString("seed %1, step %2: ").arg(seed).arg(step);
        // The results of these calls are not checked, as the stack may be empty. The clamp's rules
        // are not asked for either, because a draft from the history may date from before a clamp.
        if (d.chance(0.15)) {
            const bool undo = d.chance(0.6);
            if (undo)
                history.undo(current);
            else
                history.redo(current);
            broken = brokenRule(current, false);
            QVERIFY2(broken.isEmpty(), qPrintable(where + (undo ? "undo: " : "redo: ") + broken));
        } else {
            const QJsonObject before = current.toJson();
            // The draft is pushed before the edit even if the edit then does nothing, so the undo
            // below must succeed.
            history.push(current);
            const Step s = randomEdit(current, d);
            QVERIFY2(s.broken.isEmpty(), qPrintable(where + s.name + ": " + s.broken));
            broken = brokenRule(current, s.clamps);
            QVERIFY2(broken.isEmpty(), qPrintable(where + s.name + ": " + broken));

            // Undo gives back the draft from before the edit, redo the edit.
            const QJsonObject after = current.toJson();
            QVERIFY(history.undo(current));
            QVERIFY2(current.toJson() == before, qPrintable(where + "undo of " + s.name));
            // Redo leaves the edited draft in place, and the next step goes on from it.
            QVERIFY(history.redo(current));
            QVERIFY2(current.toJson() == after, qPrintable(where + "redo of " + s.name));
        }
        QVERIFY2(history.undoStack.size() <= History::kMaxDepth, qPrintable(where + "history too deep"));
        // Also runs after a lone undo or redo, so the pair is tried from the middle of the history
        // and not just from its newest end.
        if (history.canUndo()) {
            const QJsonObject now = current.toJson();
            QVERIFY(history.undo(current));
            QVERIFY(history.redo(current));
            QVERIFY2(current.toJson() == now, qPrintable(where + "undo then redo changed the draft"));
        }
    }
    QCOMPARE(history.undoStack.size() <= History::kMaxDepth, true);
}

QTEST_GUILESS_MAIN(TestRandomEdits)
#include "tst_random_edits.moc"
