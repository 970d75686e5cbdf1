// The tools that read the page or move it without editing the draft: the
// draft list and opening, the overview and text list, frames, the playhead,
// undo and redo, saving, the catalogues of motions and sounds, and the
// reversal step of "set_clip" (which the page records itself).

#include "tools/tool_host.h"

#include "media/sound_effects.h"
#include "media/text_motion.h"
#include "model/history.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "tools/frame_png.h"
#include "tools/tool_args.h"
#include "tools/tool_failure.h"
#include "tools/tool_result.h"

#include <QJsonArray>
#include <QUrl>

#include <algorithm>

namespace kavo {

using namespace toolargs;

namespace {

// The file name of a media reference: the encoded URL's decoded path, last
// component.
QString mediaFileName(const QString& assetID)
{
    const QString path = QUrl::fromEncoded(assetID.toUtf8()).path();
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

// One line per draft, in the order the store lists them. Needs no open draft, as run() answers it
// before its check for one.
QString EditorTools::listProjects() const
{
    QStringList lines;
    for (const Project& draft : ProjectStore::list()) {
        // The values go in through a single arg() call, which fills all places in one pass: a
        // draft named "50%2" keeps its name and doesn't swallow the next value.
        lines << QStringLiteral("%1  %2  %3 s  %4")
                     .arg(draft.id, draft.name, fixed2(draft.duration()),
                          draft.modifiedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }
    return lines.isEmpty() ? QStringLiteral("No saved projects.") : lines.join(QLatin1Char('\n'));
}

// Like the list, this is answered before run() asks for an open draft, so it also works from an
// empty page. Each way of failing gives the same sentence.
QString EditorTools::openProject(const QJsonObject& args)
{
    // Only a draft the projects folder lists can be opened, under the id it
    // is stored with: an id from a model never becomes a path of its own.
    const QString asked = string(args, "id");
    QString stored;
    for (const Project& draft : ProjectStore::list()) {
        // An empty id matches nothing, even a stored draft whose own id is empty. Case is ignored,
        // but what goes on to the page is the stored spelling, which the check after opening
        // compares exactly.
        if (!asked.isEmpty() && draft.id.compare(asked, Qt::CaseInsensitive) == 0) {
            stored = draft.id;
            break;
        }
    }
    if (stored.isEmpty())
        throw Failure("Couldn't open that project.");
    page->openDraft(stored);
    // Success is read from the page's state. Checking the id as well as draftOpen matters: if
    // opening failed and the earlier draft stayed, the reply would otherwise name that one as
    // opened.
    if (!page->draftOpen || page->project.id != stored)
        throw Failure("Couldn't open that project.");
    return QStringLiteral("Opened %1.").arg(page->project.name);
}

// Reads the page's project in place. run() has already made sure that a draft is open.
QString EditorTools::projectOverview() const
{
    const Project& p = page->project;
    QStringList lines;
    lines << QStringLiteral("%1 · %2 (%3×%4) · %5 s · playhead %6 s")
                 .arg(p.name, p.aspectRatio, QString::number(p.renderSize.width()),
                      QString::number(p.renderSize.height()), fixed2(p.duration()), fixed2(page->playhead()));
    lines << QStringLiteral("Main track:");
    for (int i = 0; i < p.videoClips.size(); ++i) {
        const VideoClip& c = p.videoClips.at(i);
        // The number in brackets counts from 0 and is the one clipIndex() accepts; it accepts the
        // id printed beside it too. Changing either here would break the way a caller names a clip
        // in "set_clip".
        lines << QStringLiteral("  [%1] %2  %3–%4  speed %5  volume %6  %7")
                     .arg(QString::number(i), c.id, fixed2(c.timelineRange.start), fixed2(c.timelineRange.end()),
                          shortest(c.speed), shortest(c.volume), mediaFileName(c.assetID));
    }
    if (!p.audioClips.isEmpty()) {
        lines << QStringLiteral("Audio:");
        for (const AudioClip& a : p.audioClips) {
            // Lanes are stored from 0 and shown from 1, so lane 0 prints as A1. Widening to 64
            // bits before adding keeps the largest 32-bit lane from overflowing.
            lines << QStringLiteral("  %1  A%2  %3–%4  volume %5  %6")
                         .arg(a.id, QString::number(qint64(a.lane) + 1), fixed2(a.timelineRange.start),
                              fixed2(a.timelineRange.end()), shortest(a.volume), a.title);
        }
    }
    const qint64 captions =
        std::count_if(p.textOverlays.cbegin(), p.textOverlays.cend(), [](const TextOverlay& t) { return t.isCaption; });
    // Stickers are counted in the draft's raw JSON. A draft without that key gives an empty array
    // and so 0.
    lines << QStringLiteral("Texts: %1 (%2 captions) · overlays: %3 · stickers: %4")
                 .arg(QString::number(p.textOverlays.size()), QString::number(captions),
                      QString::number(p.overlays.size()),
                      QString::number(p.raw.value(QLatin1String("stickers")).toArray().size()));
    return lines.join(QLatin1Char('\n'));
}

// Filters by kind, then by time, and counts only the texts that pass both towards the limit. The
// order is that of the draft's list, which isn't sorted here.
QString EditorTools::listTexts(const QJsonObject& args) const
{
    const QString kind = string(args, "kind", QStringLiteral("all"));
    // With no bounds given, a billion seconds either way stands for "no bound", so the overlap
    // test below needs no special case.
    const double from = number(args, "from", -1000000000);
    const double to = number(args, "to", 1000000000);
    const int limit = integer(args, "limit", 300);
    QStringList lines;
    for (const TextOverlay& t : page->project.textOverlays) {
        // Only the words "captions" and "titles" filter; with another kind both sorts are listed.
        if (kind == QLatin1String("captions") && !t.isCaption)
            continue;
        if (kind == QLatin1String("titles") && t.isCaption)
            continue;
        // Touching isn't overlapping: a text at 2–4 s is left out for from = 4 and for to = 2, but
        // listed for from = 3.9.
        if (t.timelineRange.end() <= from || t.timelineRange.start >= to)
            continue;
        if (lines.size() >= limit)
            break;
        // As with audio, the stored lane 0 is shown as T1. It is the same count that the "layer"
        // of update_texts uses.
        lines << QStringLiteral("%1  %2–%3  T%4  %5")
                     .arg(t.id, fixed2(t.timelineRange.start), fixed2(t.timelineRange.end()),
                          QString::number(qint64(t.lane) + 1), t.text);
    }
    return lines.isEmpty() ? QStringLiteral("No texts there.") : lines.join(QLatin1Char('\n'));
}

// Renders one still of the edit, packs it as a PNG and sends it with a sentence. It returns a
// whole tool result instead of text, which is why run() doesn't wrap it.
QJsonObject EditorTools::frame(const QJsonObject& args)
{
    const double time = args.contains(QLatin1String("time")) ? number(args, "time", 0) : page->playhead();
    // The width is forced into 160–1080 instead of being refused: 50 renders at 160 and 4000 at
    // 1080.
    const int width = std::clamp(integer(args, "width", 480), 160, 1080);
    const QImage picture = page->renderStill(time, width);
    const QByteArray png = fastPng(picture);
    // fastPng() gives empty bytes both for a null picture and for failed compression, so this one
    // check covers a failed render as well.
    if (png.isEmpty())
        throw Failure("Couldn't render that frame.");
    return wire::toolResultWithPicture(QStringLiteral("The edit at %1 s (%2×%3).")
                                           .arg(fixed2(time), QString::number(picture.width()),
                                                QString::number(picture.height())),
                                       png);
}

QString EditorTools::seek(const QJsonObject& args)
{
    page->seek(number(args, "time", 0));
    // The time is read back from the page, so the reply tells where the playhead ended up and not
    // what was asked for.
    return QStringLiteral("Playhead at %1 s.").arg(fixed2(page->playhead()));
}

QString EditorTools::step(bool back, const QJsonObject& args)
{
    // A count of zero or less is taken as one step.
    const int steps = std::max(integer(args, "steps", 1), 1);
    // Never more than the history can hold, and no further once it is used
    // up: a huge count must not keep the program busy for nothing.
    const History& history = page->editHistory();
    for (int i = 0; i < std::min(steps, History::kMaxDepth); ++i) {
        // history is a reference to the page's own, so this asks about its present state before
        // each step and stops as soon as nothing is left in that direction.
        if (back ? !history.canUndo() : !history.canRedo())
            break;
        if (back)
            page->undo();
        else
            page->redo();
    }
    return QStringLiteral("%1 %2 step%3.")
        .arg(back ? QStringLiteral("Undid") : QStringLiteral("Redid"), QString::number(steps), plural(steps));
}

QString EditorTools::save()
{
    QString error;
    // The page puts its reason into error. The throw is turned into an error result by call(), so
    // the sentence reaches the caller.
    if (!page->saveNow(&error))
        throw Failure(QStringLiteral("Couldn't save the project: %1").arg(error));
    return QStringLiteral("Saved.");
}

// Runs outside applyEdit(), before the rest of "set_clip". A returned sentence ends the call;
// nullopt lets run() go on to the ordinary edit with the same arguments.
std::optional<QString> EditorTools::reverseStep(const QJsonObject& args)
{
    if (!args.contains(QLatin1String("reversed")) || string(args, "clip") == QLatin1String("all"))
        return std::nullopt;
    const int index = clipIndex(args.value(QLatin1String("clip")));
    // The present direction comes from the clip's raw JSON, where a missing flag means forwards.
    const bool now = page->project.videoClips.at(index).raw.value(QLatin1String("isReversed")).toBool(false);
    const bool wanted = boolean(args, "reversed", false);
    // The page is asked only when the direction has to change, so repeating reversed = true on a
    // clip that is already reversed does no work.
    if (now != wanted) {
        QString error;
        if (!page->reverseClip(index, &error))
            throw Failure(QStringLiteral("Couldn't reverse the clip: %1").arg(error));
    }
    // Two arguments are just the clip and the direction, so nothing is left to edit. With {clip,
    // reversed, speed} the size is 3, and the speed is still applied by the edit that follows.
    if (args.size() == 2) {
        return QStringLiteral("Clip %1 now plays %2.")
            .arg(QString::number(index), wanted ? QStringLiteral("backwards") : QStringLiteral("forwards"));
    }
    return std::nullopt;
}

QString EditorTools::listTextMotions() const
{
    const QString sep = QStringLiteral(", ");
    // The presets, loops and recipes come from the motion code's own lists. The units, feels,
    // orders, highlights and boxes are written out here, so a new value of those must be added by
    // hand.
    return QStringLiteral("presets (entrance / exit): ") + motion::entrancePresetNames().join(sep)
        + QStringLiteral("\nloops: ") + motion::loopPresetNames().join(sep) + QStringLiteral("\nrecipes: ")
        + TextMotion::recipeNames().join(sep)
        + QStringLiteral("\nunits: character, word, line\nfeels: auto, smooth, snappy, bouncy, elastic, bounce, "
                         "linear\norders: forward, backward, center, random\nhighlight: none, current, fill\nbox: "
                         "still, grow, wipe, fade, pop");
}

// The catalogue doesn't depend on the draft, yet run() answers it only while one is open.
QString EditorTools::listSoundEffects() const
{
    QStringList lines;
    for (const SoundEffect& effect : soundEffects()) {
        lines << QStringLiteral("%1  %2  %3 s  level %4")
                     .arg(effect.id, effect.name, shortest(effect.duration), shortest(effect.volume));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace kavo
