// The call boundary and the dispatcher of the editor tools: which tool is
// answered by reading the page, and which becomes one edit of the draft.

#include "tools/tool_host.h"

#include "model/timeline_edits.h"
#include "studio/studio_page.h"
#include "tools/tool_args.h"
#include "tools/tool_check.h"
#include "tools/tool_failure.h"
#include "tools/tool_result.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// The one member of the object that stands for arguments that weren't an
// object; no tool has an argument of that name.
const QLatin1String kNotAnObject("\x01not a JSON object");

// Throws the sentences of every argument the tool's own schema refuses;
// a name not in the catalogue is left to the dispatcher.
void checkArguments(const QJsonArray& catalogue, const QString& name, const QJsonObject& args)
{
    if (args.contains(kNotAnObject))
        throw Failure("The arguments weren't a JSON object.");
    for (const QJsonValue& v : catalogue) {
        const QJsonObject descriptor = v.toObject();
        if (descriptor.value(QLatin1String("name")).toString() != name)
            continue;
        const QString problems = toolcheck::problems(descriptor, catalogue, args);
        if (!problems.isEmpty())
            throw Failure(problems);
        return;
    }
}

} // namespace

QJsonObject toolArguments(const QJsonValue& value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isUndefined())
        return QJsonObject();
    return QJsonObject{{kNotAnObject, true}};
}

EditorTools::EditorTools(StudioPage* page) : page(page) {}

EditorTools::~EditorTools() = default;

QJsonObject EditorTools::call(const QString& name, const QJsonObject& args)
{
    try {
        checkArguments(tools(), name, args);
        return run(name, args);
    } catch (const Failure& failure) {
        return wire::toolResult(QString::fromUtf8(failure.what()), true);
    }
}

QJsonObject EditorTools::run(const QString& name, const QJsonObject& args)
{
    const auto text = [](const QString& reply) { return wire::toolResult(reply, false); };

    if (name == QLatin1String("list_projects"))
        return text(listProjects());
    if (name == QLatin1String("open_project"))
        return text(openProject(args));

    if (!page->draftOpen)
        throw Failure("No project is open — open one with open_project, or ask the user to import a video.");

    if (name == QLatin1String("get_project"))
        return text(projectOverview());
    if (name == QLatin1String("list_texts"))
        return text(listTexts(args));
    if (name == QLatin1String("suggest_trims"))
        return text(suggestTrims(args));
    if (name == QLatin1String("get_transcript"))
        return text(transcriptLines(args));
    if (name == QLatin1String("add_captions"))
        return text(addCaptions(args));
    if (name == QLatin1String("list_text_motions"))
        return text(listTextMotions());
    if (name == QLatin1String("list_sound_effects"))
        return text(listSoundEffects());
    if (name == QLatin1String("get_frame"))
        return frame(args);
    if (name == QLatin1String("seek"))
        return text(seek(args));
    if (name == QLatin1String("undo") || name == QLatin1String("redo"))
        return text(step(name == QLatin1String("undo"), args));
    if (name == QLatin1String("save"))
        return text(save());
    if (name == QLatin1String("set_clip")) {
        if (const std::optional<QString> reply = reverseStep(args))
            return text(*reply);
    }

    // Everything else is one edit of a copy of the draft: the page records
    // the step only when the body returns, so a failure changes nothing.
    QString reply;
    page->applyEdit([&](Project& draft) {
        const double before = draft.duration();
        edit(name, args, reply, draft);
        // Past this the timeline and the renderer would work for hours on one
        // frame of the edit; a draft that came longer from its file may stay so.
        const double after = draft.duration();
        if (after > edit::kLongestDraft && after > before)
            throw Failure(edit::pastLongestDraft());
    });
    return text(reply);
}

int EditorTools::clipIndex(const QJsonValue& clip) const
{
    QString key;
    if (clip.isDouble()) {
        const double d = clip.toDouble();
        const bool whole = std::isfinite(d) && d == std::trunc(d);
        key = whole && d != 0 ? QString::number(d, 'f', 0) : QStringLiteral("0");
    } else {
        key = clip.toString();
    }
    const QList<VideoClip>& clips = page->project.videoClips;
    // Only plain digits are an index; anything else may still be an id.
    const bool digits = !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool inRange = false;
    const qint64 n = digits ? key.toLongLong(&inRange) : -1;
    if (inRange && n < clips.size())
        return int(n);
    for (int i = 0; i < clips.size(); ++i) {
        if (clips.at(i).id.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw Failure(QStringLiteral("No main-track clip '%1' — get_project lists them.").arg(key));
}

void EditorTools::edit(const QString& name, const QJsonObject& args, QString& reply, Project& draft)
{
    if (editClips(name, args, reply, draft) || editSounds(name, args, reply, draft)
        || editTexts(name, args, reply, draft))
        return;
    throw Failure(QStringLiteral("Kavo Studio for Windows doesn't have '%1' yet.").arg(name));
}

} // namespace kavo
