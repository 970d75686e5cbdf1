/*
 * Turns the animation settings of text overlays into timed sound-effect clips in the draft. For
 * each text with a "motion" or "bold" entry, the cues are worked out in seconds on the timeline,
 * those too near the text's end are dropped, and the rest become clips tagged with a group built
 * from the text's id. That tag is the only link between a text and its sounds: removal finds clips
 * by it, and adding removes first, so repeated runs replace sounds instead of piling them up.
 */
#include "media/text_sounds.h"

#include "media/motion_animation.h"
#include "media/sound_effects.h"
#include "media/text_painter.h"
#include "media/text_motion.h"
#include "model/json_fields.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// Both a prefix and the first half of a full tag: removal without ids takes every clip whose group
// starts with this, so no other kind of clip may use a group beginning the same way.
const QString kAutoGroup = QStringLiteral("auto-text");

// Cues closer than this to the previous unit sound, or to the text's end,
// would be heard as a smear rather than a beat.
constexpr double kMinGap = 0.02;

// Shines repeat every 2 s; a damaged draft with an absurd text length must
// not keep the design loop running for ever.
constexpr int kMaxShines = 100000;

// A clip without the field yields an empty string, which never matches the automatic prefix, so
// such clips survive removal.
QString groupOf(const AudioClip& clip)
{
    return clip.raw.value(QLatin1String("designGroup")).toString();
}

// An id the catalogue doesn't know still gets a middling loudness of 0.4, so the cue is kept
// rather than silenced.
double catalogueVolume(const QString& id)
{
    const SoundEffect* e = findSoundEffect(id);
    return e ? e->volume : 0.4;
}

// An empty string means no sound at that point; maxUnits caps how many units are heard, however
// long the text is.
struct MotionSoundRow {
    const char* preset;
    const char* entrance;
    const char* unit;
    int maxUnits;
    const char* exit;
};

const MotionSoundRow kMotionSounds[] = {
    {"pop", "swish", "pop", 6, "swish"},
    {"rise", "whoosh", "", 8, "swish"},
    {"drop", "", "bubble", 8, "swish"},
    {"slide", "", "swish", 4, "swish"},
    {"typewriter", "", "typekey", 28, "swish"},
    {"fade", "swell", "", 8, "swish"},
    {"focus", "whoosh", "", 8, "swish"},
    {"flip", "swish", "tick", 10, "swish"},
    {"spin", "whoosh", "tick", 8, "swish"},
    {"elastic", "", "bubble", 5, "swish"},
    {"stretch", "", "bubble", 5, "swish"},
    {"tilt", "whoosh", "", 8, "swish"},
    {"glitch", "glitch", "", 8, "glitch"},
    {"zoomOut", "impact", "slam", 4, "swish"},
    {"reveal", "", "tick", 6, "swish"},
    {"revealDown", "", "tick", 6, "swish"},
};

void boldCues(const QJsonObject& bold, const std::optional<CardStyle>& card, double s, double d, double level,
              QList<SoundCue>& cues)
{
    const QString whoosh = QStringLiteral("whoosh");
    const QString swish = QStringLiteral("swish");
    const QString shine = QStringLiteral("shine");
    const bool slideNone = json::stringOr(bold, "slide", QStringLiteral("left")) == QLatin1String("none");
    const auto addShines = [&] {
        for (double tau : shineTimes(bold, d))
            cues.append({shine, s + tau, catalogueVolume(shine) * level});
    };
    // A card replaces the slide: its own entrance and exit are heard, and the early return keeps
    // the slide sounds from being added on top.
    if (card) {
        if (card->entrance != QLatin1String("cut"))
            cues.append({whoosh, s, catalogueVolume(whoosh) * level});
        addShines();
        if (card->exit != QLatin1String("cut"))
            cues.append({swish, s + d - card->outDuration, catalogueVolume(swish) * 0.9 * level});
        return;
    }
    if (!slideNone)
        cues.append({swish, s, catalogueVolume(swish) * 1.2 * level});
    addShines();
    // Starts 0.26 s before the end: a text at 2 s lasting 3 s gets it at 4.74 s.
    if (!slideNone && json::boolOr(bold, "slideOut", true))
        cues.append({swish, s + d - 0.26, catalogueVolume(swish) * 0.8 * level});
}

void motionCues(const TextOverlay& text, QSize canvas, const TextMotion& motion,
                const std::optional<CardStyle>& card, double s, double d, double level,
                QList<SoundCue>& cues)
{
    const QString whoosh = QStringLiteral("whoosh");
    const QString swish = QStringLiteral("swish");
    // Scales loudness with intensity: 0 gives 0.75, 1 gives 1.0, and from 1.5 up it stays at
    // 1.125.
    const double f = std::min(1.5, motion.intensity) * 0.25 + 0.75;

    // The units are the painter's own, laid out on the draft's canvas (lines
    // wrap there), so every unit sound lands on the unit it belongs to.
    const int n = int(layoutTextBlock(text, canvas).units.size());
    // At least one unit, so the exit search below still has something to ask about when the layout
    // is empty; unit sounds test n itself.
    const int count = std::max(1, n);
    const bool boxLead = text.backgroundHex.has_value();
    const MotionSounds sounds = motionSounds(motion.presetID);

    if (card && card->entrance != QLatin1String("cut"))
        cues.append({whoosh, s, f * catalogueVolume(whoosh) * 1.1 * level});
    if (!sounds.entranceSound.isEmpty())
        cues.append({sounds.entranceSound, s, f * catalogueVolume(sounds.entranceSound) * level});

    if (!sounds.unitSound.isEmpty() && n > 0) {
        QList<double> times;
        times.reserve(count);
        for (int i = 0; i < count; ++i)
            times.append(motion::entranceStart(motion, i, count, d, boxLead));
        // Units need not start in reading order, and the gap test below only works on ascending
        // times.
        std::sort(times.begin(), times.end());
        const int maxUnits = std::max(1, sounds.maxUnitSounds);
        // Division rounded up, so the cap is never exceeded: 13 units with a cap of 6 give a step
        // of 3, and units 0, 3, 6, 9 and 12 may sound.
        const int step = std::max(1, (count + maxUnits - 1) / maxUnits);
        const bool typing = sounds.unitSound == QLatin1String("typekey");
        const double base = catalogueVolume(sounds.unitSound);
        // Far enough below zero that a unit starting at 0 passes the gap test.
        double last = -1;
        for (int i = 0; i < count; i += step) {
            // The gap is measured from the last unit that sounded, not the last one looked at, so
            // units starting together give one sound.
            if (times[i] - last > kMinGap) {
                last = times[i];
                // Key strokes vary a little in loudness so typing doesn't drone.
                const double g = typing ? 0.85 + 0.0375 * ((7 * i) % 5) : 1.0;
                cues.append({sounds.unitSound, s + times[i], base * g * level * f});
            }
        }
    }

    if (!sounds.exitSound.isEmpty() && !motion.exitID.isEmpty()) {
        // One exit sound for the whole text, at the moment its first unit leaves. That may not be
        // unit 0, so all are compared; units without an exit time are passed over.
        std::optional<double> earliest;
        for (int i = 0; i < count; ++i) {
            const std::optional<double> u = motion::exitStart(motion, i, count, d, boxLead);
            if (u && (!earliest || *u < *earliest))
                earliest = u;
        }
        if (earliest)
            cues.append({sounds.exitSound, s + *earliest, f * catalogueVolume(sounds.exitSound) * 0.8 * level});
    }

    // Timed so that the sound begins as the card starts to leave, outDuration before the text's
    // end.
    if (card && card->exit != QLatin1String("cut"))
        cues.append({swish, s + d - card->outDuration, f * catalogueVolume(swish) * 0.9 * level});
}

} // namespace

MotionSounds motionSounds(const QString& presetID)
{
    for (const MotionSoundRow& row : kMotionSounds) {
        if (presetID == QLatin1String(row.preset))
            return {QString::fromLatin1(row.entrance), QString::fromLatin1(row.unit), row.maxUnits,
                    QString::fromLatin1(row.exit)};
    }
    // Unknown presets, the empty one included, get a plain swish in and out and no unit sounds.
    return {QStringLiteral("swish"), QString(), 8, QStringLiteral("swish")};
}

QList<double> shineTimes(const QJsonObject& bold, double duration)
{
    QList<double> times;
    if (!json::boolOr(bold, "shine", true))
        return times;
    const bool slideNone = json::stringOr(bold, "slide", QStringLiteral("left")) == QLatin1String("none");
    // The first shine falls at 85% of the slide-in: 0.323 s with the default 0.38, or 0.085 s
    // without a slide.
    double tau = 0.85 * (slideNone ? 0.1 : json::doubleOr(bold, "slideDuration", 0.38));
    // A shine is kept only if 0.62 s after its start is still more than 0.1 s before the end. With
    // default settings a 3 s text gets one at 0.323; the next, at 2.323, would reach 2.943, past
    // 2.9.
    while (duration - 0.1 > tau + 0.62 && times.size() < kMaxShines) {
        times.append(tau);
        tau += 2;
    }
    return times;
}

int countTextUnits(const QString& text, const QString& unit)
{
    if (unit == QLatin1String("character")) {
        // What a reader counts as one character: a grapheme cluster.
        int n = 0;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype from = 0;
        // The finder returns -1 once past the end, which also ends the loop at once for an empty
        // text.
        for (qsizetype to = finder.toNextBoundary(); to > from; to = finder.toNextBoundary()) {
            const QStringView cluster = QStringView(text).mid(from, to - from);
            // Clusters made only of white space don't count, so "a b" gives 2.
            n += std::any_of(cluster.begin(), cluster.end(), [](QChar c) { return !c.isSpace(); }) ? 1 : 0;
            from = to;
        }
        return n;
    }
    if (unit == QLatin1String("word")) {
        static const QRegularExpression spaces(QStringLiteral("\\s+"));
        return int(text.split(spaces, Qt::SkipEmptyParts).size());
    }
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    const QStringList lines = text.split(breaks);
    // Runs of line breaks split once, but a leading or trailing break still leaves an empty piece,
    // which is filtered out here along with lines of spaces.
    return int(std::count_if(lines.cbegin(), lines.cend(), [](const QString& l) { return !l.trimmed().isEmpty(); }));
}

QList<SoundCue> textSoundCues(const TextOverlay& text, double level)
{
    return textSoundCues(text, Project().renderSize, level);
}

QList<SoundCue> textSoundCues(const TextOverlay& text, QSize canvas, double level)
{
    // A text the painter draws nothing of makes no sound either.
    if (text.text.trimmed().isEmpty())
        return {};
    const double s = text.timelineRange.start;
    const double d = text.timelineRange.duration;
    const QJsonObject bold = text.raw.value(QLatin1String("bold")).toObject();
    const std::optional<TextMotion> motion = TextMotion::fromJson(text.raw.value(QLatin1String("motion")));
    const std::optional<CardStyle> card = CardStyle::fromJson(text.raw.value(QLatin1String("card")));

    QList<SoundCue> cues;
    // Motion wins when a text has both; bold settings are then ignored.
    if (motion)
        motionCues(text, canvas, *motion, card, s, d, level, cues);
    else if (!bold.isEmpty())
        boldCues(bold, card, s, d, level, cues);

    const double latest = s + d - kMinGap;
    // Applied to all cues at once, whichever function made them: for a text from 1 s to 3 s,
    // anything at 2.98 s or later goes.
    cues.removeIf([&](const SoundCue& c) { return c.time >= latest; });
    return cues;
}

int removeTextSounds(Project& draft, const QStringList& textIds)
{
    const auto chosen = [&](const QString& group) {
        if (!group.startsWith(kAutoGroup))
            return false;
        if (textIds.isEmpty())
            return true;
        return std::any_of(textIds.cbegin(), textIds.cend(), [&](const QString& id) {
            // The whole tag is compared, not just its start, so an id that begins with another id
            // isn't caught by mistake.
            return group.compare(kAutoGroup + QLatin1Char(':') + id, Qt::CaseInsensitive) == 0;
        });
    };
    const int removed = int(draft.audioClips.removeIf([&](const AudioClip& c) { return chosen(groupOf(c)); }));
    compactAudioLanes(draft);
    return removed;
}

int addTextSounds(Project& draft, const QStringList& textIds, double level)
{
    // Runs before the filters below, so a chosen text that has lost its motion and bold entries
    // also loses its old sounds.
    removeTextSounds(draft, textIds);
    int added = 0;
    // Adding sounds changes only the audio clips, so the texts can be read
    // from the draft while it grows.
    for (const TextOverlay& text : std::as_const(draft.textOverlays)) {
        if (!text.raw.contains(QLatin1String("motion")) && !text.raw.contains(QLatin1String("bold")))
            continue;
        if (!textIds.isEmpty() && !textIds.contains(text.id, Qt::CaseInsensitive))
            continue;
        const QString group = kAutoGroup + QLatin1Char(':') + text.id.toUpper();
        for (const SoundCue& cue : textSoundCues(text, draft.renderSize, level)) {
            // A negative result means no clip was added, so it is left out of the count.
            if (addSoundEffect(draft, cue.effectId, cue.time, cue.volume, group) >= 0)
                ++added;
        }
    }
    compactAudioLanes(draft);
    return added;
}

} // namespace kavo
