#include "model/timeline_edits.h"

#include "model/json_fields.h"
#include "model/project_store.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavo {

namespace edit {

double effectiveSpeed(double speed)
{
    return std::isfinite(speed) && speed > 0 ? speed : 1.0;
}

bool overlaps(const TimeRange& a, const TimeRange& b)
{
    return a.start < b.end() && b.start < a.end();
}

QString pastLongestDraft()
{
    return QStringLiteral("That would take the draft past 24 hours, the longest a draft can be.");
}

double boundedTime(double t)
{
    return std::isfinite(t) ? std::clamp(t, -kLongestDraft, kLongestDraft) : 0.0;
}

bool withinLongestDraft(const Project& project)
{
    const auto fits = [](const TimeRange& r) {
        return std::abs(r.start) <= kLongestDraft && std::abs(r.duration) <= kLongestDraft
            && std::abs(r.end()) <= kLongestDraft;
    };
    for (const VideoClip& c : project.videoClips) {
        if (!fits(c.timelineRange) || !(std::abs(c.sourceStart) <= kLongestDraft))
            return false;
    }
    for (const Overlay& o : project.overlays) {
        if (!fits(o.video.timelineRange))
            return false;
    }
    for (const AudioClip& a : project.audioClips) {
        if (!fits(a.timelineRange))
            return false;
    }
    for (const TextOverlay& t : project.textOverlays) {
        if (!fits(t.timelineRange))
            return false;
    }
    return true;
}

} // namespace edit

namespace {

using edit::effectiveSpeed;
using edit::kShortestElement;

// Arguments come from the user, the editor tools and probes; a value that is
// not a finite number takes the operation's neutral choice instead of
// spreading NaN into the draft (NaN is written as null and loses the timing).
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

double atLeastShortest(double duration)
{
    return std::max(finiteOr(duration, kShortestElement), kShortestElement);
}

// Keeps an edit that left the draft within the longest a draft can be;
// otherwise puts back the draft as it was before the edit.
bool keptWithinLongest(Project& project, Project&& before, QString* refusal)
{
    if (edit::withinLongestDraft(project))
        return true;
    project = std::move(before);
    if (refusal)
        *refusal = edit::pastLongestDraft();
    return false;
}

// The first free row from `first` up: the scan restarts whenever the row is
// taken, so the result overlaps nothing on its row.
template <typename List, typename Row, typename Range>
int freeRow(const List& list, int first, const TimeRange& range, Row row, Range rangeOf)
{
    int candidate = first;
    for (bool taken = true; taken;) {
        taken = false;
        for (const auto& element : list) {
            if (row(element) == candidate && edit::overlaps(rangeOf(element), range)) {
                ++candidate;
                taken = true;
                break;
            }
        }
    }
    return candidate;
}

enum class Cut { Removed, Kept, Moved, Shortened };

// How one element fares when [f, h) (e = h - f seconds) is cut out: removed
// inside the range, kept before it, moved back after it, or shortened when it
// straddles an edge.
Cut cutElement(TimeRange& r, double f, double h, double e)
{
    const double s = r.start;
    const double n = r.end();
    if (s >= f && n <= h)
        return Cut::Removed;
    if (n <= f)
        return Cut::Kept;
    if (s >= h) {
        r.start = s - e;
        return Cut::Moved;
    }
    r.start = std::min(f, s);
    r.duration = std::max(f - s, 0.0) + std::max(n - h, 0.0);
    return r.duration <= edit::kShortestText ? Cut::Removed : Cut::Shortened;
}

template <typename List, typename RangeOf>
void cutList(List& list, double f, double h, double e, RangeOf rangeOf)
{
    for (int i = list.size() - 1; i >= 0; --i) {
        if (cutElement(rangeOf(list[i]), f, h, e) == Cut::Removed)
            list.removeAt(i);
    }
}

void cutStickers(QJsonObject& raw, double f, double h, double e)
{
    const QLatin1String key("stickers");
    if (!raw.contains(key))
        return;
    QJsonArray kept;
    for (const QJsonValue& v : raw.value(key).toArray()) {
        QJsonObject sticker = v.toObject();
        TimeRange r = TimeRange::fromJson(sticker);
        if (cutElement(r, f, h, e) == Cut::Removed)
            continue;
        r.writeTo(sticker);
        kept.append(sticker);
    }
    raw.insert(key, kept);
}

// A range edge that splitAt refused (within the shortest element of a clip
// boundary) leaves a main-track piece reaching into [f, h). Left whole, it
// would keep up to the whole range on the picture while every other track
// moves by the range. Such a piece loses its overlap with the range, down to
// the shortest element: its head when the range covers its start (the
// source moves as trimHead moves it), else its tail. An overlap shorter than
// the shortest element is the short piece that can't be cut off; it stays.
void shortenAcrossRefusedEdges(QList<VideoClip>& clips, double f, double h)
{
    for (VideoClip& clip : clips) {
        TimeRange& r = clip.timelineRange;
        const double overlap = std::min(r.end(), h) - std::max(r.start, f);
        if (overlap < kShortestElement)
            continue;
        const double cut = std::min(overlap, r.duration - kShortestElement);
        if (cut <= 0)
            continue;
        const bool headInRange = r.start >= f - edit::kCutTolerance && r.end() > h + edit::kCutTolerance;
        if (headInRange)
            clip.sourceStart += cut * effectiveSpeed(clip.speed);
        r.duration -= cut;
    }
}

} // namespace

bool Project::appendVideo(const QString& path, double duration, QString* refusal)
{
    Project before = *this;
    VideoClip clip;
    clip.id = newId();
    clip.assetID = ProjectStore::toFileUrl(path);
    clip.timelineRange.duration = atLeastShortest(duration);
    videoClips.append(clip);
    relayout();
    return keptWithinLongest(*this, std::move(before), refusal);
}

int Project::addOverlay(const QString& path, double duration, double at, QString* refusal)
{
    Overlay overlay;
    overlay.video.id = newId();
    overlay.video.assetID = ProjectStore::toFileUrl(path);
    overlay.video.timelineRange = {std::max(finiteOr(at, 0), 0.0), atLeastShortest(duration)};
    if (!(overlay.video.timelineRange.end() <= edit::kLongestDraft)) {
        if (refusal)
            *refusal = edit::pastLongestDraft();
        return -1;
    }
    overlay.raw.insert(QLatin1String("id"), newId());
    overlay.layer = freeRow(
        overlays, 1, overlay.video.timelineRange, [](const Overlay& o) { return o.layer; },
        [](const Overlay& o) { return o.video.timelineRange; });
    overlays.append(overlay);
    return int(overlays.size()) - 1;
}

bool Project::addAudio(const QString& path, double duration, double at, const QString& kind, QString* refusal)
{
    AudioClip clip;
    clip.id = newId();
    clip.assetID = ProjectStore::toFileUrl(path);
    clip.kind = kind;
    clip.title = QFileInfo(path).completeBaseName();
    clip.timelineRange = {std::max(finiteOr(at, 0), 0.0), atLeastShortest(duration)};
    if (!(clip.timelineRange.end() <= edit::kLongestDraft)) {
        if (refusal)
            *refusal = edit::pastLongestDraft();
        return false;
    }
    clip.lane = freeRow(
        audioClips, 0, clip.timelineRange, [](const AudioClip& a) { return a.lane; },
        [](const AudioClip& a) { return a.timelineRange; });
    audioClips.append(clip);
    return true;
}

int Project::addText(double at, const QString& text, double duration)
{
    const double end = videoEnd();
    const double latestStart = std::max(end - kShortestElement, 0.0);
    at = finiteOr(at, 0);
    const double start = at > latestStart ? latestStart : std::max(at, 0.0);
    double room = end - start;
    if (!(room > kShortestElement))
        room = kShortestElement;
    // A requested length that is no positive number would make a text that
    // can never show; it gets the shortest element length instead.
    const double requested = std::isfinite(duration) && duration > 0 ? duration : kShortestElement;

    TextOverlay t;
    t.id = newId();
    t.text = text;
    t.timelineRange = {start, std::min(room, requested)};
    t.raw.insert(QLatin1String("transform"), json::transformObject(QPointF(0, 0), 1, 0, 1));
    textOverlays.append(t);
    return int(textOverlays.size()) - 1;
}

void Project::removeVideo(int index)
{
    if (index < 0 || index >= videoClips.size())
        return;
    videoClips.removeAt(index);
    relayout();
    clampToVideoEnd();
}

void Project::removeAudio(int index)
{
    if (index >= 0 && index < audioClips.size())
        audioClips.removeAt(index);
}

void Project::removeText(int index)
{
    if (index >= 0 && index < textOverlays.size())
        textOverlays.removeAt(index);
}

bool Project::splitAt(double t)
{
    const int i = clipIndexAt(t);
    if (i < 0)
        return false;
    VideoClip& clip = videoClips[i];
    const double x = t - clip.timelineRange.start;
    if (x < kShortestElement || clip.timelineRange.duration - x < kShortestElement)
        return false;

    VideoClip second = clip;
    second.id = newId();
    second.raw.remove(QLatin1String("transitionIn"));
    second.sourceStart = clip.sourceStart + x * effectiveSpeed(clip.speed);
    second.timelineRange.duration = clip.timelineRange.duration - x;
    clip.timelineRange.duration = x;
    videoClips.insert(i + 1, second);
    relayout();
    return true;
}

bool Project::trimHead(int index, double delta, QString* refusal)
{
    if (index < 0 || index >= videoClips.size() || !std::isfinite(delta))
        return false;
    Project before = *this;
    VideoClip& clip = videoClips[index];
    const double speed = effectiveSpeed(clip.speed);
    // The media's start bounds the head last: a clip already shorter than
    // the shortest element (only read from a file) would otherwise grow
    // from before its media begins.
    double cut = std::min(delta, clip.timelineRange.duration - kShortestElement);
    cut = std::max(cut, -std::max(clip.sourceStart, 0.0) / speed);
    clip.timelineRange.duration -= cut;
    clip.sourceStart += cut * speed;
    relayout();
    clampToVideoEnd();
    return keptWithinLongest(*this, std::move(before), refusal);
}

bool Project::trimTail(int index, double delta, QString* refusal)
{
    if (index < 0 || index >= videoClips.size() || !std::isfinite(delta))
        return false;
    Project before = *this;
    TimeRange& r = videoClips[index].timelineRange;
    r.duration = std::max(r.duration + delta, kShortestElement);
    relayout();
    clampToVideoEnd();
    return keptWithinLongest(*this, std::move(before), refusal);
}

bool Project::setSpeed(int index, double speed, QString* refusal)
{
    if (index < 0 || index >= videoClips.size() || std::isnan(speed))
        return false;
    Project before = *this;
    VideoClip& clip = videoClips[index];
    const double s = std::clamp(speed, edit::kMinSpeed, edit::kMaxSpeed);
    clip.timelineRange.duration =
        std::max(clip.timelineRange.duration * effectiveSpeed(clip.speed) / s, kShortestElement);
    clip.speed = s;
    relayout();
    clampToVideoEnd();
    return keptWithinLongest(*this, std::move(before), refusal);
}

void Project::clampToVideoEnd()
{
    const double end = videoEnd();
    const auto clamp = [end](TimeRange& r) {
        if (r.start >= end)
            r.start = std::max(end - r.duration, 0.0);
        if (r.end() > end)
            r.duration = std::max(end - r.start, 0.0);
    };
    for (TextOverlay& t : textOverlays)
        clamp(t.timelineRange);
    for (Overlay& o : overlays)
        clamp(o.video.timelineRange);
    textOverlays.removeIf([](const TextOverlay& t) {
        return t.timelineRange.duration < edit::kShortestText;
    });
}

double Project::deleteRanges(QList<TimeRange> ranges)
{
    // NaN makes the order below no order at all and sends the good ranges
    // onto the wrong material, so the unusable ranges go first.
    ranges.removeIf([](const TimeRange& r) { return !std::isfinite(r.start) || !std::isfinite(r.duration); });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.start > b.start; });
    double removed = 0;
    for (const TimeRange& range : ranges) {
        // Clipping the range at 0 keeps its end: the time before 0 does
        // not push the cut further into the draft.
        const double f = std::max(range.start, 0.0);
        const double h = std::min(duration(), range.end());
        const double e = h - f;
        if (e <= edit::kSmallestCut)
            continue;

        // Main track: cut at both edges, drop what lies inside, close the gap.
        splitAt(h);
        splitAt(f);
        for (int i = videoClips.size() - 1; i >= 0; --i) {
            const TimeRange& r = videoClips.at(i).timelineRange;
            if (r.start >= f - edit::kCutTolerance && r.end() <= h + edit::kCutTolerance)
                videoClips.removeAt(i);
        }
        shortenAcrossRefusedEdges(videoClips, f, h);
        relayout();

        cutList(textOverlays, f, h, e, [](TextOverlay& t) -> TimeRange& { return t.timelineRange; });

        // A sound that runs across the whole range becomes two clips, so the
        // part after the cut keeps playing from where the cut ended.
        for (int i = audioClips.size() - 1; i >= 0; --i) {
            AudioClip& clip = audioClips[i];
            const double s = clip.timelineRange.start;
            const double n = clip.timelineRange.end();
            if (!(s < f && n > h))
                continue;
            AudioClip tail = clip;
            tail.id = newId();
            tail.timelineRange = {h, n - h};
            tail.sourceStart = clip.sourceStart + (h - s) * effectiveSpeed(clip.speed);
            tail.fadeIn = 0;
            clip.timelineRange.duration = f - s;
            clip.fadeOut = 0;
            audioClips.insert(i + 1, tail);
        }
        for (int i = audioClips.size() - 1; i >= 0; --i) {
            AudioClip& clip = audioClips[i];
            const double s = clip.timelineRange.start;
            const Cut fate = cutElement(clip.timelineRange, f, h, e);
            if (fate == Cut::Removed) {
                audioClips.removeAt(i);
                continue;
            }
            if (f <= s && s < h)
                clip.sourceStart += (h - s) * effectiveSpeed(clip.speed);
        }

        cutList(overlays, f, h, e, [](Overlay& o) -> TimeRange& { return o.video.timelineRange; });
        cutStickers(raw, f, h, e);
        removed += e;
    }
    clampToVideoEnd();
    return removed;
}

} // namespace kavo
