// The edits of the main track, the clips' looks and the whole timeline.
// They run on the copy of the draft inside StudioPage::applyEdit; a failure
// at any point drops the copy, so a half-done "all" leaves no trace.

#include "tools/tool_host.h"

#include "model/compounds.h"
#include "model/json_fields.h"
#include "model/project.h"
#include "tools/tool_args.h"
#include "tools/tool_failure.h"

#include <QJsonArray>

#include <algorithm>

namespace kavo {

using namespace toolargs;

namespace {

// The ranges of a "cut" in time order, overlapping or touching ones joined:
// the model deletes each range it is given in turn, so {2–6} and {4–8}
// apart would take 8 s out where the user asked for 6.
QList<TimeRange> unionOf(QList<QPair<double, double>> spans)
{
    // Pairs sort by start, then by end, so each span needs comparing only with the last range in
    // the result. The caller must already have dropped spans whose start isn't before their end.
    std::sort(spans.begin(), spans.end());
    QList<TimeRange> out;
    for (const auto& [start, end] : spans) {
        // With {2–6} in the result, {4–8} starts before 6 and stretches it to 8, a duration of 6.
        // The larger end is taken because a span may lie inside the last one: {3–4} after {2–9}
        // must not shorten it.
        if (!out.isEmpty() && start <= out.last().end())
            out.last().duration = std::max(out.last().end(), end) - out.last().start;
        else
            out.append(TimeRange{start, end - start});
    }
    return out;
}

// These names serve both as argument names and as members of the clip's "color" object.
const char* const kColourKeys[] = {"brightness", "contrast", "saturation", "temperature", "vignette", "fade",
                                   "sharpness"};

// Changes only what the arguments name; the other parts of the look stay as they are in the clip's
// raw JSON.
void setLook(VideoClip& clip, const QJsonObject& args)
{
    QJsonObject& raw = clip.raw;
    if (args.contains(QLatin1String("filter"))) {
        const QString filter = string(args, "filter");
        if (filter == QLatin1String("none")) {
            raw.remove(QLatin1String("filter"));
        } else {
            // Naming a filter replaces the whole entry, so the old strength isn't carried over:
            // without an intensity it goes to 1.
            raw.insert(QLatin1String("filter"),
                       QJsonObject{{QStringLiteral("presetID"), filter},
                                   {QStringLiteral("intensity"),
                                    json::animated(std::clamp(number(args, "intensity", 1), 0.0, 1.0))}});
        }
    } else if (args.contains(QLatin1String("intensity")) && raw.contains(QLatin1String("filter"))) {
        // An intensity alone adjusts the filter already there, and without one it is ignored.
        // toObject() gives a copy, so the changed filter has to be inserted again.
        QJsonObject filter = raw.value(QLatin1String("filter")).toObject();
        json::setBase(filter, "intensity", std::clamp(number(args, "intensity", 0), 0.0, 1.0));
        raw.insert(QLatin1String("filter"), filter);
    }

    // Also a copy, and empty if the clip has no colour settings yet. The values are not clamped
    // here, unlike the intensity.
    QJsonObject colour = raw.value(QLatin1String("color")).toObject();
    for (const char* key : kColourKeys) {
        if (args.contains(QLatin1String(key)))
            json::setBase(colour, key, number(args, key, 0));
    }
    // Keeps a clip without colour settings from gaining an empty "color" object when no colour
    // argument was given.
    if (!colour.isEmpty())
        raw.insert(QLatin1String("color"), colour);
}

} // namespace

// Returns true with the reply set once a tool of that name has run, and false, with draft and
// reply untouched, when the name isn't one of these. Failures leave by throwing Failure, possibly
// after part of the draft has changed, so the draft passed in must be one that can be thrown away.
bool EditorTools::editClips(const QString& name, const QJsonObject& args, QString& reply, Project& draft)
{
    if (name == QLatin1String("cut")) {
        QList<QPair<double, double>> spans;
        for (const QJsonValue& v : args.value(QLatin1String("ranges")).toArray()) {
            const QJsonObject range = v.toObject();
            const double start = number(range, "start", 0);
            const double end = number(range, "end", 0);
            // Empty and reversed ranges are passed over, and the call fails only if none remain.
            if (start < end)
                spans.append({start, end});
        }
        if (spans.isEmpty())
            throw Failure("Give ranges with start < end.");
        const double removed = draft.deleteRanges(unionOf(spans));
        // The count is of the ranges accepted before joining, while the seconds come from the
        // model: {2–6} and {4–8} reply as 2 ranges and 6 s.
        reply = QStringLiteral("Cut %1 range%2, %3 s removed. The edit is now %4 s.")
                    .arg(QString::number(spans.size()), plural(spans.size()), fixed2(removed),
                         fixed2(draft.duration()));
        return true;
    }

    if (name == QLatin1String("split")) {
        const double time = number(args, "time", 0);
        if (!draft.splitAt(time))
            throw Failure("Nothing to split there (no clip, or too close to an edge).");
        reply = QStringLiteral("Split at %1 s.").arg(fixed2(time));
        return true;
    }

    if (name == QLatin1String("trim_clip")) {
        const int index = clipIndex(args.value(QLatin1String("clip")));
        const double time = number(args, "time", 0);
        // Taken as a copy before the trim, because the model wants a change relative to the old
        // edge, not a time.
        const TimeRange before = draft.videoClips.at(index).timelineRange;
        // The model refuses a trim that would take the draft past its longest
        // and says so; reporting the untouched clip would read as success.
        QString refusal;
        // For a clip at 3–8, start to 4 passes +1 to trimHead, and end to 7 passes -1 to trimTail.
        // An edge other than "start" is treated as the end.
        if (string(args, "edge") == QLatin1String("start"))
            draft.trimHead(index, time - before.start, &refusal);
        else
            draft.trimTail(index, time - before.end(), &refusal);
        if (!refusal.isEmpty())
            throw Failure(refusal);
        // Read again from the draft so that the reply gives the range the clip now has, not the
        // time asked for.
        const TimeRange after = draft.videoClips.at(index).timelineRange;
        reply = QStringLiteral("Clip %1 is now %2–%3.")
                    .arg(QString::number(index), fixed2(after.start), fixed2(after.end()));
        return true;
    }

    if (name == QLatin1String("delete_clip")) {
        const int index = clipIndex(args.value(QLatin1String("clip")));
        draft.removeVideo(index);
        reply = QStringLiteral("Deleted clip %1.").arg(index);
        return true;
    }

    const bool setClip = name == QLatin1String("set_clip");
    if (setClip || name == QLatin1String("set_look")) {
        QList<int> chosen;
        // The word "all" picks every clip on the main track; anything else must resolve to a
        // single index.
        if (string(args, "clip") == QLatin1String("all")) {
            for (int i = 0; i < draft.videoClips.size(); ++i)
                chosen << i;
        } else {
            chosen << clipIndex(args.value(QLatin1String("clip")));
        }
        for (int i : chosen) {
            VideoClip& clip = draft.videoClips[i];
            if (!setClip) {
                setLook(clip, args);
                continue;
            }
            // Each property is touched only when its argument is present, so the fallback of 0
            // can't silence a clip that was left out of the request. A volume of 3 becomes 2.
            if (args.contains(QLatin1String("volume")))
                clip.volume = std::clamp(number(args, "volume", 0), 0.0, 2.0);
            if (args.contains(QLatin1String("scale")))
                clip.transform.scale = std::clamp(number(args, "scale", 0), 0.05, 10.0);
            if (args.contains(QLatin1String("x")))
                clip.transform.position.setX(number(args, "x", 0));
            if (args.contains(QLatin1String("y")))
                clip.transform.position.setY(number(args, "y", 0));
            if (args.contains(QLatin1String("speed"))) {
                QString refusal;
                // Speed goes through the draft by index, not through the clip reference, because
                // the model can refuse it. It comes last, so the reference isn't used again after
                // the model has worked on the timeline.
                draft.setSpeed(i, number(args, "speed", 0), &refusal);
                if (!refusal.isEmpty())
                    throw Failure(refusal);
            }
        }
        reply = QStringLiteral("Updated %1 clip%2.").arg(QString::number(chosen.size()), plural(chosen.size()));
        return true;
    }

    if (name == QLatin1String("compound")) {
        // The presence of "uncompound" decides the direction, and any "from" or "to" beside it is
        // ignored.
        if (args.contains(QLatin1String("uncompound"))) {
            if (!removeCompound(draft.raw, string(args, "uncompound")))
                throw Failure("No compound with that id.");
            reply = QStringLiteral("Unfolded the compound.");
            return true;
        }
        // Without bounds the stretch is the whole edit, from 0 to its current duration.
        const double to = number(args, "to", draft.duration());
        const double from = number(args, "from", 0);
        const QString id = draft.createCompound(from, to, QStringLiteral("Compound"));
        // An empty id is how the model says that it found nothing to group.
        if (id.isEmpty())
            throw Failure("There are no texts, sounds, overlays or stickers in that stretch.");
        reply = QStringLiteral("Made compound %1.").arg(id);
        return true;
    }

    if (name == QLatin1String("set_transition")) {
        const int index = clipIndex(args.value(QLatin1String("clip")));
        // A transition is stored on the clip it leads into, so clip 0 can't have one.
        if (index == 0)
            throw Failure("The first clip has nothing before it to transition from.");
        const QString kind = string(args, "kind", QStringLiteral("none"));
        // Replaces any earlier transition as a whole. The kind "none" is stored like the others,
        // and the duration is 0.4 if not given and held between 0.1 and 3.
        draft.videoClips[index].raw.insert(
            QLatin1String("transitionIn"),
            QJsonObject{{QStringLiteral("kind"), kind},
                        {QStringLiteral("duration"), std::clamp(number(args, "duration", 0.4), 0.1, 3.0)}});
        reply = QStringLiteral("Transition into clip %1: %2.").arg(QString::number(index), string(args, "kind"));
        return true;
    }

    if (name == QLatin1String("set_format")) {
        const QString ratio = string(args, "ratio");
        // Ratio and render size are set together, since the size is derived from the ratio and
        // would otherwise still fit the old frame.
        draft.aspectRatio = ratio;
        draft.renderSize = renderSizeFor(ratio, 1920);
        reply = QStringLiteral("The frame is now %1.").arg(ratio);
        return true;
    }
    return false;
}

} // namespace kavo
