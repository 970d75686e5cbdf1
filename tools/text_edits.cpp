// The edits of the draft's texts and their motion. They run on the copy of
// the draft inside StudioPage::applyEdit. Sizes, scales and positions are
// stored as given: the text painter clamps them where it draws.

#include "tools/tool_host.h"

#include "model/project.h"
#include "tools/motion_args.h"
#include "tools/tool_args.h"
#include "tools/tool_failure.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace kavo {

using namespace toolargs;

// Each argument is looked at only when its key is present. A throw for an unknown preset can come
// after a recipe has already replaced the record, so a caller must drop motion when this fails;
// both callers in this file work on a local record.
void applyMotionArgs(TextMotion& motion, const QJsonObject& args)
{
    const auto has = [&](const char* key) { return args.contains(QLatin1String(key)); };
    // The recipe has to come first because it overwrites every field. With {recipe, duration: 0.8}
    // the result is the recipe lasting 0.8 s; in the other order the 0.8 would be lost.
    if (has("recipe")) {
        const QString name = string(args, "recipe");
        const std::optional<TextMotion> recipe = TextMotion::fromRecipe(name);
        if (!recipe)
            throw Failure(QStringLiteral("No recipe '%1' — see list_text_motions.").arg(name));
        motion = *recipe;
    }
    if (has("preset")) {
        const QString preset = string(args, "preset");
        if (!motion::isEntrancePreset(preset))
            throw Failure("Unknown preset — see list_text_motions.");
        motion.presetID = preset;
    }
    if (has("unit"))
        motion.unit = string(args, "unit");
    // Out-of-range numbers are moved to the nearest bound: 0 becomes 0.05 and 10 becomes 3. The
    // lower bound keeps the duration above zero, while a stagger may be 0.
    if (has("duration"))
        motion.duration = std::clamp(number(args, "duration", 0), 0.05, 3.0);
    if (has("stagger"))
        motion.stagger = std::clamp(number(args, "stagger", 0), 0.0, 1.0);
    if (has("order"))
        motion.order = string(args, "order");
    if (has("feel")) {
        const QString feel = string(args, "feel");
        // "auto" is stored as an empty string; the other feels are stored by name.
        motion.feel = feel == QLatin1String("auto") ? QString() : feel;
    }
    if (has("intensity"))
        motion.intensity = std::clamp(number(args, "intensity", 0), 0.0, 2.0);
    // An exit of "none" is stored as empty, and the loop below does the same.
    if (has("exit"))
        motion.exitID = noneToEmpty(string(args, "exit"));
    if (has("exit_duration"))
        motion.exitDuration = std::clamp(number(args, "exit_duration", 0), 0.05, 3.0);
    if (has("exit_stagger"))
        motion.exitStagger = std::clamp(number(args, "exit_stagger", 0), 0.0, 1.0);
    if (has("loop"))
        motion.loopID = noneToEmpty(string(args, "loop"));
    if (has("loop_amount"))
        motion.loopAmount = std::clamp(number(args, "loop_amount", 0), 0.0, 2.0);
    // Unlike the exit and the loop, the word is stored as it is, "none" included.
    if (has("highlight"))
        motion.highlight = string(args, "highlight");
    if (has("highlight_color"))
        motion.highlightHex = string(args, "highlight_color");
    if (has("box"))
        motion.box = string(args, "box");
}

QString noneToEmpty(const QString& value)
{
    return value == QLatin1String("none") ? QString() : value;
}

namespace {

// The painter lays a text out again at every frame, so a text of a book's
// length would hold the window for seconds each time.
constexpr qsizetype kLongestText = 5000;

// Characters as the user counts them: a pair of surrogates is one.
void checkLength(const QString& text)
{
    // size() counts UTF-16 units, and an emoji outside the basic plane takes two. Leaving out the
    // low half of each pair makes it count as one. A text of exactly 5,000 characters still
    // passes.
    const qsizetype characters =
        text.size() - std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLowSurrogate(); });
    if (characters > kLongestText)
        throw Failure("A text can hold at most 5,000 characters.");
}

// The stored codes are 0 for left, 1 for centre and 2 for right. An empty or unknown word means
// centre.
int alignmentOf(const QString& align)
{
    if (align == QLatin1String("left"))
        return 0;
    if (align == QLatin1String("right"))
        return 2;
    return 1;
}

// The ids of an array target, upper-cased for comparing ignoring case.
QSet<QString> idSet(const QStringList& ids)
{
    // An empty list gives an empty set, which targetTexts() takes as "no ids given".
    QSet<QString> out;
    for (const QString& id : ids)
        out.insert(id.toUpper());
    return out;
}

// The indices of the texts that "target" selects: a non-empty id list, else
// "captions", "titles" or every text.
QList<int> targetTexts(const Project& draft, const QJsonObject& args)
{
    // A non-empty id list decides alone; the word is read only without one. Ids that match no text
    // give an empty result and no failure, and the callers then report 0 texts.
    const QSet<QString> ids = idSet(strings(args, "target"));
    const QString sort = ids.isEmpty() ? string(args, "target", QStringLiteral("all")) : QString();
    QList<int> out;
    for (int i = 0; i < draft.textOverlays.size(); ++i) {
        const TextOverlay& t = draft.textOverlays.at(i);
        // A word other than "captions" or "titles" selects every text. The result is in ascending
        // order and holds positions in the list, so it is valid only while no text is added or
        // removed.
        const bool chosen = !ids.isEmpty()                       ? ids.contains(t.id.toUpper())
                            : sort == QLatin1String("captions") ? t.isCaption
                            : sort == QLatin1String("titles")   ? !t.isCaption
                                                                : true;
        if (chosen)
            out << i;
    }
    return out;
}

// Creates the text first and then writes the given settings over it. Settings without a key in
// args keep what Project::addText() gave them, apart from position and alignment, which are set
// each time.
QString addText(Project& draft, const QJsonObject& args)
{
    const double start = number(args, "start", 0);
    // Without an end the text lasts 3 s. An end at or before the start still gives 0.1 s: start 5
    // and end 4 make -1, which is raised to 0.1.
    const double end = number(args, "end", start + 3);
    checkLength(string(args, "text"));
    const int index = draft.addText(start, string(args, "text"), std::max(end - start, 0.1));
    // A reference into the list: adding another text before the end of this function could leave
    // it dangling.
    TextOverlay& t = draft.textOverlays[index];
    t.transform.position = QPointF(number(args, "x", 0), number(args, "y", 0));
    if (args.contains(QLatin1String("size")))
        t.fontSize = number(args, "size", 32);
    if (args.contains(QLatin1String("color")))
        t.colorHex = string(args, "color", t.colorHex);
    if (args.contains(QLatin1String("background")))
        t.backgroundHex = string(args, "background");
    t.alignment = alignmentOf(string(args, "align", QStringLiteral("center")));
    if (args.contains(QLatin1String("accent")))
        t.raw.insert(QLatin1String("accentHex"), string(args, "accent"));

    // This must stay below the colour, because the fill falls back to t.colorHex: color "#FF0000"
    // with bold true stores the fill "#FF0000". An object may name its own fill; false or a
    // missing value writes nothing.
    const QJsonValue bold = args.value(QLatin1String("bold"));
    if (bold == QJsonValue(true)) {
        t.raw.insert(QLatin1String("bold"), QJsonObject{{QStringLiteral("fillHex"), t.colorHex}});
    } else if (bold.isObject()) {
        const QJsonObject given = bold.toObject();
        QJsonObject written{{QStringLiteral("fillHex"), string(given, "fill", t.colorHex)}};
        // The dark colour has no default, so its key is written only when it was given.
        if (given.contains(QLatin1String("dark")))
            written.insert(QStringLiteral("darkHex"), string(given, "dark"));
        t.raw.insert(QLatin1String("bold"), written);
    }

    // true stores just the two colours. An object stores all six keys, with defaults for those
    // left out: {"fill": "#000000"} gets the shade #3B4556, the entrance "shade" over 0.3 s and
    // the exit "slideUp" over 0.35 s.
    const QJsonValue card = args.value(QLatin1String("card"));
    if (card == QJsonValue(true)) {
        t.raw.insert(QLatin1String("card"), QJsonObject{{QStringLiteral("fillHex"), QStringLiteral("#FBFBFB")},
                                                        {QStringLiteral("shadeHex"), QStringLiteral("#3B4556")}});
    } else if (card.isObject()) {
        const QJsonObject given = card.toObject();
        t.raw.insert(QLatin1String("card"),
                     QJsonObject{{QStringLiteral("fillHex"), string(given, "fill", QStringLiteral("#FBFBFB"))},
                                 {QStringLiteral("shadeHex"), string(given, "shade", QStringLiteral("#3B4556"))},
                                 {QStringLiteral("entrance"), string(given, "entrance", QStringLiteral("shade"))},
                                 {QStringLiteral("exit"), string(given, "exit", QStringLiteral("slideUp"))},
                                 {QStringLiteral("inDuration"), number(given, "in", 0.3)},
                                 {QStringLiteral("outDuration"), number(given, "out", 0.35)}});
    }

    const QJsonValue motion = args.value(QLatin1String("motion"));
    if (motion.isObject()) {
        // Starts from a default record, since a new text has no motion to build on. An empty
        // object therefore still gives the text a motion, while a value that isn't an object gives
        // it none.
        TextMotion settings;
        applyMotionArgs(settings, motion.toObject());
        t.raw.insert(QLatin1String("motion"), settings.toJson());
    }
    return QStringLiteral("Added text %1 at %2–%3.")
        .arg(t.id, fixed2(t.timelineRange.start), fixed2(t.timelineRange.end()));
}

// Applies the updates in the order given, each to the texts as the earlier ones left them. A
// failure in a later one throws out of the edit, so the earlier ones aren't kept either.
QString updateTexts(Project& draft, const QJsonObject& args)
{
    int count = 0;
    for (const QJsonValue& v : args.value(QLatin1String("updates")).toArray()) {
        const QJsonObject update = v.toObject();
        const QString id = string(update, "id");
        checkLength(string(update, "text"));
        for (TextOverlay& t : draft.textOverlays) {
            // An id that matches no text is passed over and shows only in the lower count. Two
            // updates of one text count as two.
            if (t.id.compare(id, Qt::CaseInsensitive) != 0)
                continue;
            if (update.contains(QLatin1String("text")))
                t.text = string(update, "text");
            if (update.contains(QLatin1String("start"))) {
                // Moving the start keeps the end where it was: a text at 2–5 s with start 3 lasts
                // 2 s. The end has to be read before the start changes, because it follows from
                // start and duration. A start past the end leaves 0.1 s.
                const double end = t.timelineRange.end();
                t.timelineRange.start = number(update, "start", 0);
                t.timelineRange.duration = std::max(end - t.timelineRange.start, 0.1);
            }
            // Comes after the start so that it measures from the new one: start 3 and end 8 on a
            // text at 2–5 s give 3–8 s.
            if (update.contains(QLatin1String("end")))
                t.timelineRange.duration = std::max(number(update, "end", 0) - t.timelineRange.start, 0.1);
            // The layer counts from 1 and the lane from 0: layer 2 is lane 1, and 0 or less
            // becomes lane 0.
            if (update.contains(QLatin1String("layer")))
                t.lane = std::max(integer(update, "layer", 1), 1) - 1;
            ++count;
        }
    }
    return QStringLiteral("Updated %1 text%2.").arg(QString::number(count), plural(count));
}

// Gives the same settings to all chosen texts and touches only what has a key in args. The reply
// counts the texts chosen, whether or not a value changed.
QString styleTexts(Project& draft, const QJsonObject& args)
{
    const auto has = [&](const char* key) { return args.contains(QLatin1String(key)); };
    const QList<int> chosen = targetTexts(draft, args);
    for (int i : chosen) {
        TextOverlay& t = draft.textOverlays[i];
        if (has("size"))
            t.fontSize = number(args, "size", 32);
        if (has("color"))
            t.colorHex = string(args, "color", t.colorHex);
        if (has("background")) {
            const QString background = string(args, "background");
            // "none" clears the optional value, which is different from storing an empty colour.
            if (background == QLatin1String("none"))
                t.backgroundHex.reset();
            else
                t.backgroundHex = background;
        }
        if (has("shadow"))
            t.shadow = std::clamp(number(args, "shadow", 0), 0.0, 1.0);
        // The axes are set apart, so giving only x leaves the height of each text as it was.
        if (has("x"))
            t.transform.position.setX(number(args, "x", 0));
        if (has("y"))
            t.transform.position.setY(number(args, "y", 0));
        if (has("scale"))
            t.transform.scale = number(args, "scale", 1);
        if (has("align"))
            t.alignment = alignmentOf(string(args, "align"));
    }
    return QStringLiteral("Restyled %1 text%2.").arg(QString::number(chosen.size()), plural(chosen.size()));
}

// Changes the motion record in each chosen text's raw JSON, or takes it out. The preset "none" is
// caught here, before applyMotionArgs() could check it against the entrance presets.
QString setTextMotion(Project& draft, const QJsonObject& args)
{
    const bool removal = string(args, "preset") == QLatin1String("none");
    const QList<int> chosen = targetTexts(draft, args);
    for (int i : chosen) {
        QJsonObject& raw = draft.textOverlays[i].raw;
        // On removal the other motion arguments are ignored. Removing a key that isn't there does
        // nothing, but the text is still counted.
        if (removal) {
            raw.remove(QLatin1String("motion"));
            continue;
        }
        // The existing record is the starting point, so {stagger: 0.1} keeps the preset and
        // everything else. A text whose motion is missing or can't be read starts from the
        // defaults.
        TextMotion settings = TextMotion::fromJson(raw.value(QLatin1String("motion"))).value_or(TextMotion());
        applyMotionArgs(settings, args);
        raw.insert(QLatin1String("motion"), settings.toJson());
    }
    return QStringLiteral("%1 %2 text%3.")
        .arg(removal ? QStringLiteral("Removed motion from") : QStringLiteral("Animated"),
             QString::number(chosen.size()), plural(chosen.size()));
}

// The two ways of choosing add up: a text goes when its id is listed or when it is a caption and
// all captions were asked for. With neither given, nothing is deleted.
QString deleteTexts(Project& draft, const QJsonObject& args)
{
    const QSet<QString> ids = idSet(strings(args, "ids"));
    const bool allCaptions = boolean(args, "all_captions", false);
    const qint64 before = draft.textOverlays.size();
    draft.textOverlays.removeIf([&](const TextOverlay& t) {
        return (allCaptions && t.isCaption) || ids.contains(t.id.toUpper());
    });
    // Taken from the sizes, so a caption that is also listed by id counts once, and unknown ids
    // don't count.
    const qint64 removed = before - draft.textOverlays.size();
    return QStringLiteral("Deleted %1 text%2.").arg(QString::number(removed), plural(removed));
}

} // namespace

// The last group that edit() tries. When this returns false too, edit() throws that the tool isn't
// available, and applyEdit() records nothing.
bool EditorTools::editTexts(const QString& name, const QJsonObject& args, QString& reply, Project& draft)
{
    if (name == QLatin1String("add_text"))
        reply = addText(draft, args);
    else if (name == QLatin1String("update_texts"))
        reply = updateTexts(draft, args);
    else if (name == QLatin1String("style_texts"))
        reply = styleTexts(draft, args);
    else if (name == QLatin1String("set_text_motion"))
        reply = setTextMotion(draft, args);
    else if (name == QLatin1String("delete_texts"))
        reply = deleteTexts(draft, args);
    else
        return false;
    return true;
}

} // namespace kavo
