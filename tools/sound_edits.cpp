// The edits of the draft's sound effects: one effect placed by hand, the
// automatic sound design of animated texts, and removing them again. Music
// and voice-over are never touched.

#include "tools/tool_host.h"

#include "media/sound_effects.h"
#include "model/project.h"
#include "tools/tool_args.h"
#include "tools/tool_failure.h"

#include <QJsonArray>

#include <algorithm>

namespace kavo {

using namespace toolargs;

namespace {

// Works on the copy of the draft that applyEdit() hands out, so either failure below leaves the
// open draft as it was.
QString addEffect(Project& draft, const QJsonObject& args)
{
    const QString effect = string(args, "effect");
    if (!findSoundEffect(effect))
        throw Failure("No such effect — see list_sound_effects.");
    const double time = std::max(number(args, "time", 0), 0.0);
    // -1 tells addSoundEffect() that no volume was given. A default of 0 wouldn't do, since 0 can
    // be asked for.
    const double volume = args.contains(QLatin1String("volume")) ? number(args, "volume", 0) : -1;
    if (addSoundEffect(draft, effect, time, volume, QString()) < 0)
        throw Failure("That's past the end of the footage.");
    return QStringLiteral("Added %1 at %2 s.").arg(effect, fixed2(time));
}

// Picks the texts by a list of ids or by a word, then has sounds placed for them. An empty id list
// passed to addTextSounds() is how "all" is expressed.
QString soundDesign(Project& draft, const QJsonObject& args)
{
    const QJsonValue target = args.value(QLatin1String("target"));
    QStringList ids = strings(args, "target");
    const QString sort = string(args, "target", QStringLiteral("all"));
    // Only a word other than "all" is turned into ids here. An empty array skips this and goes on
    // with no ids, just as "all" does.
    if (ids.isEmpty() && !target.isArray() && sort != QLatin1String("all")) {
        const bool captions = sort == QLatin1String("captions");
        for (const TextOverlay& t : draft.textOverlays) {
            if (t.isCaption == captions)
                ids << t.id;
        }
        // Without this throw, asking for captions in a draft that has none would pass an empty
        // list on and so address all texts.
        if (ids.isEmpty())
            throw Failure("There are no such texts.");
    }
    const double gain = std::clamp(number(args, "gain", 1), 0.0, 2.0);
    const int placed = addTextSounds(draft, ids, gain);
    // Finding nothing to place is an ordinary reply with a hint, not a failure.
    if (placed <= 0)
        return QStringLiteral("No animated texts there — animate some with set_text_motion first.");
    return QStringLiteral("Placed %1 sound%2.").arg(QString::number(placed), plural(placed));
}

// The sounds made for texts go in any case; "all" also takes the remaining effects. The second
// removal sees only what the first left, so no clip is counted twice.
QString removeEffects(Project& draft, const QJsonObject& args)
{
    qint64 removed = removeTextSounds(draft, {});
    if (boolean(args, "all", false)) {
        // The test on kind is what keeps music and voice-over in the draft.
        removed += draft.audioClips.removeIf(
            [](const AudioClip& a) { return a.kind == QLatin1String("soundEffect"); });
    }
    return QStringLiteral("Removed %1 sound effect%2.").arg(QString::number(removed), plural(removed));
}

} // namespace

// Returns false, with reply and draft untouched, for a name that isn't one of its own, so that
// edit() can try the next group.
bool EditorTools::editSounds(const QString& name, const QJsonObject& args, QString& reply, Project& draft)
{
    if (name == QLatin1String("add_sound_effect"))
        reply = addEffect(draft, args);
    else if (name == QLatin1String("auto_sound_design"))
        reply = soundDesign(draft, args);
    else if (name == QLatin1String("remove_sound_effects"))
        reply = removeEffects(draft, args);
    else
        return false;
    return true;
}

} // namespace kavo
