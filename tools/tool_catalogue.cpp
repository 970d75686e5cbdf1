/*
 * Builds the tool list as one JSON array, in which an entry joins a name, a text for the model,
 * the argument schemas and the names of required arguments. Small local helpers make the schema
 * pieces, and tools() nests them and appends the entries in a fixed order. The filter presets are
 * read first, because their ids become the allowed values of one argument further down. Rules that
 * the helpers have no schema keyword for, such as ranges and arguments that exclude each other,
 * are carried by the description texts.
 */
#include "tools/tool_host.h"

#include "media/effects.h"
#include "tools/tool_schema.h"

// What the language models read to choose a tool and its arguments. Names,
// argument names, allowed values and descriptions are the contract with the
// models: the replies of the tools promise what these texts say. Every call
// is held against its tool's schema here before the tool runs
// (tools/tool_check.h), so these are also the rules of the arguments.

namespace kavo {

namespace {

// Integer, boolean and bare object schemas.
QJsonObject typedProp(const char* type, const QString& description = {})
{
    QJsonObject schema{{QStringLiteral("type"), QLatin1String(type)}};
    // Without a description the key is left out altogether, so a self-explanatory argument adds no
    // empty text to what the model reads.
    if (!description.isEmpty())
        schema.insert(QStringLiteral("description"), description);
    return schema;
}

// A value that may be a boolean, a string, a list or an object, as the
// description says: no "type" at all.
QJsonObject freeProp(const QString& description)
{
    // In JSON Schema a missing type accepts a value of whatever shape. The schema therefore
    // settles nothing here: the description is the model's only guide, and the tool has to tell
    // the forms apart itself.
    return QJsonObject{{QStringLiteral("description"), description}};
}

QJsonObject stringArrayProp(const QString& description = {})
{
    // The item type matters because toolargs::strings does not reject a wrong element, it turns it
    // into an empty string. The schema is where the list is limited to strings.
    QJsonObject schema = typedProp("array", description);
    schema.insert(QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}});
    return schema;
}

// Makes a list of objects in two layers: the inner record describes one element and the outer
// array holds it under "items". The required names belong to the element, not to the tool. For cut
// this gives an array whose elements are objects with start and end, both required in each.
QJsonObject recordArrayProp(const QJsonObject& properties, const QStringList& required)
{
    QJsonObject record{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    // An empty required list is left out, not written as []; older JSON Schema drafts do not allow
    // an empty one.
    if (!required.isEmpty())
        record.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    // The array itself gets no description, so the text of the tool that uses it has to explain
    // the list.
    QJsonObject schema = typedProp("array");
    schema.insert(QStringLiteral("items"), record);
    return schema;
}

} // namespace

// The array is built anew on each call and returned by value, so a caller may change its copy
// without affecting a later call.
QJsonArray EditorTools::tools()
{
    // The only list known at run time; every other choice is fixed here.
    QStringList filterIds;
    // Must run before the set_look entry, which takes these ids as its filter values. A preset
    // added to effects::presets() becomes selectable there with no edit to this function.
    for (const effects::FilterPreset& preset : effects::presets())
        filterIds.append(preset.id);

    // The arguments of toolSpec are name, text, properties and required names. The last is left
    // off when a call may omit everything, and a tool without arguments passes an empty object.
    QJsonArray tools;
    // The starting point for edits: the clip ids and indexes it reports are what the clip argument
    // of the tools below accepts.
    tools.append(toolSpec(QStringLiteral("get_project"),
        QStringLiteral("Overview of the open project: name, format, duration, playhead, every main-track clip (id, index, start, end, speed, volume), audio clips, stickers and text counts."),
        QJsonObject()));
    // The two bounds select by overlap, not by containment. With from 5 and to 10, a text running
    // from 4 to 6 is listed because it ends after 5 and starts before 10.
    tools.append(toolSpec(QStringLiteral("list_texts"),
        QStringLiteral("Texts on the timeline with id, start, end and words. Filter by kind and time range."),
        QJsonObject{
            {QStringLiteral("kind"), enumProp({QStringLiteral("all"), QStringLiteral("captions"), QStringLiteral("titles")}, QStringLiteral("Default all."))},
            {QStringLiteral("from"), numberProp(QStringLiteral("Only texts ending after this time."))},
            {QStringLiteral("to"), numberProp(QStringLiteral("Only texts starting before this time."))},
            {QStringLiteral("limit"), typedProp("integer", QStringLiteral("Default 300."))},
        }));
    // The schema of width says only that it is an integer; the range from 160 to 1080 is given in
    // words. The default of time is told in the tool's text, so the property needs no description.
    tools.append(toolSpec(QStringLiteral("get_frame"),
        QStringLiteral("A picture of the edit at a time (default: the playhead), rendered exactly as it exports — use it to check framing, text placement and colour."),
        QJsonObject{
            {QStringLiteral("time"), numberProp()},
            {QStringLiteral("width"), typedProp("integer", QStringLiteral("Pixels, 160–1080. Default 480."))},
        }));
    // Ranges share one time base so that the model need not allow for its own cuts. To remove 2–4
    // and 10–12 it sends exactly those numbers; applied one after the other, the first cut would
    // shift the second range to 8–10. There are two required lists: the inner one asks for start
    // and end in each record, the outer one for the ranges themselves.
    tools.append(toolSpec(QStringLiteral("cut"),
        QStringLiteral("Removes time ranges from the whole edit and closes the gaps (ripple delete): footage, audio, texts and stickers inside them go, everything after moves earlier. All ranges are in current timeline time and applied together as one undo step."),
        QJsonObject{
            {QStringLiteral("ranges"), recordArrayProp(
                 QJsonObject{
                     {QStringLiteral("start"), numberProp()},
                     {QStringLiteral("end"), numberProp()},
                 },
                 {QStringLiteral("start"), QStringLiteral("end")})},
        },
        {QStringLiteral("ranges")}));
    // No clip argument is needed, since the time alone picks the clip. Afterwards there is one
    // clip more, so indexes read earlier may no longer match the clips behind the split.
    tools.append(toolSpec(QStringLiteral("split"),
        QStringLiteral("Splits the main-track clip under a time into two clips."),
        QJsonObject{
            {QStringLiteral("time"), numberProp()},
        },
        {QStringLiteral("time")}));
    // The edge goes to a position on the timeline, not by an amount. Moving an end from 10 to 8
    // also brings the later clips 2 seconds forward, so times read before the call no longer hold
    // for them.
    tools.append(toolSpec(QStringLiteral("trim_clip"),
        QStringLiteral("Moves a clip's start or end edge to a timeline time. Clips after it close up."),
        QJsonObject{
            {QStringLiteral("clip"), stringProp(QStringLiteral("Clip id or index from get_project."))},
            {QStringLiteral("edge"), enumProp({QStringLiteral("start"), QStringLiteral("end")})},
            {QStringLiteral("time"), numberProp()},
        },
        {QStringLiteral("clip"), QStringLiteral("edge"), QStringLiteral("time")}));
    // An index is a position and changes once a clip before it is gone; for several deletions in a
    // row an id is the steadier choice.
    tools.append(toolSpec(QStringLiteral("delete_clip"),
        QStringLiteral("Deletes a main-track clip; the clips after it close the gap."),
        QJsonObject{
            {QStringLiteral("clip"), stringProp(QStringLiteral("Clip id or index."))},
        },
        {QStringLiteral("clip")}));
    // Speed keeps the footage and changes the length: a 6 second clip lasts 3 seconds at speed 2
    // and 12 seconds at 0.5. Framing is relative to the frame, so x = 0.25 in a frame 1080 pixels
    // wide is 270 pixels right of the centre, and a positive y goes up, unlike screen coordinates.
    // That 'all' goes with scale, x and y is said only in words, as the properties cannot tie one
    // argument to another.
    tools.append(toolSpec(QStringLiteral("set_clip"),
        QStringLiteral("Changes a main-track clip: speed (0.1–10, keeps the same footage), volume (0–2, 1 = original), and framing: scale (1 = fills the frame), x and y (fractions of the frame from the centre, y up). clip can be 'all' with scale / x / y to frame every clip at once."),
        QJsonObject{
            {QStringLiteral("clip"), stringProp(QStringLiteral("Clip id or index — or 'all'."))},
            {QStringLiteral("speed"), numberProp()},
            {QStringLiteral("volume"), numberProp()},
            {QStringLiteral("scale"), numberProp()},
            {QStringLiteral("x"), numberProp()},
            {QStringLiteral("y"), numberProp()},
            {QStringLiteral("reversed"), typedProp("boolean", QStringLiteral("Play the clip backwards (renders a reversed copy; takes a moment)."))},
        },
        {QStringLiteral("clip")}));
    // Two opposite actions share this entry: from and to fold, uncompound unfolds. Neither set can
    // be required without blocking the other, so there is no required list.
    tools.append(toolSpec(QStringLiteral("compound"),
        QStringLiteral("Folds every text, sound, overlay and sticker between from and to into one compound that moves as one. Pass uncompound: id to unfold one."),
        QJsonObject{
            {QStringLiteral("from"), numberProp()},
            {QStringLiteral("to"), numberProp()},
            {QStringLiteral("uncompound"), stringProp(QStringLiteral("A compound id to unfold."))},
        }));
    // The filter choices are the ids gathered at the top, so an id outside effects::presets() is
    // not among the allowed values. Zero is the neutral grading value, and temperature is signed
    // around it. Unlike in set_clip, the text puts no limit on which fields go with 'all'.
    tools.append(toolSpec(QStringLiteral("set_look"),
        QStringLiteral("Colour of a main-track clip (or 'all'): a filter preset with intensity 0–1, and grading values (0 = unchanged): brightness, contrast, saturation, temperature (−1 cool … 1 warm), vignette, fade, sharpness."),
        QJsonObject{
            {QStringLiteral("clip"), stringProp(QStringLiteral("Clip id or index — or 'all'."))},
            {QStringLiteral("filter"), enumProp(filterIds)},
            {QStringLiteral("intensity"), numberProp()},
            {QStringLiteral("brightness"), numberProp()},
            {QStringLiteral("contrast"), numberProp()},
            {QStringLiteral("saturation"), numberProp()},
            {QStringLiteral("temperature"), numberProp()},
            {QStringLiteral("vignette"), numberProp()},
            {QStringLiteral("fade"), numberProp()},
            {QStringLiteral("sharpness"), numberProp()},
        },
        {QStringLiteral("clip")}));
    // A transition belongs to the later of its two clips: for a dissolve between the second and
    // third clip, the third is named. This is why the first clip is ruled out. Removal is the kind
    // "none", which lets kind stay required.
    tools.append(toolSpec(QStringLiteral("set_transition"),
        QStringLiteral("The transition into a main-track clip from the one before it (none to remove)."),
        QJsonObject{
            {QStringLiteral("clip"), stringProp(QStringLiteral("Clip id or index (not the first)."))},
            {QStringLiteral("kind"), enumProp({QStringLiteral("none"), QStringLiteral("dissolve"), QStringLiteral("whipPan"), QStringLiteral("zoomBlur"), QStringLiteral("glitch"), QStringLiteral("slideLeft"), QStringLiteral("slideUp")})},
            {QStringLiteral("duration"), numberProp(QStringLiteral("Seconds, default 0.4."))},
        },
        {QStringLiteral("clip"), QStringLiteral("kind")}));
    // Only the words and the two times are required. bold and card take a boolean or an object, so
    // they are untyped and their fields are spelled out in the description. motion is a bare
    // object whose fields this schema does not list; a field added to set_text_motion needs no
    // second declaration here, but the two tools have to agree on the names. accent has an effect
    // only where the text contains words between asterisks.
    tools.append(toolSpec(QStringLiteral("add_text"),
        QStringLiteral("Adds a title over the video. Write *words* between asterisks to colour them with accent."),
        QJsonObject{
            {QStringLiteral("text"), stringProp()},
            {QStringLiteral("start"), numberProp()},
            {QStringLiteral("end"), numberProp()},
            {QStringLiteral("x"), numberProp()},
            {QStringLiteral("y"), numberProp()},
            {QStringLiteral("size"), numberProp(QStringLiteral("Font size, default 32."))},
            {QStringLiteral("color"), stringProp(QStringLiteral("#RRGGBB"))},
            {QStringLiteral("background"), stringProp(QStringLiteral("#RRGGBB box behind the text, or omit."))},
            {QStringLiteral("align"), enumProp({QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")})},
            {QStringLiteral("accent"), stringProp(QStringLiteral("#RRGGBB for words written *like this* in the text."))},
            {QStringLiteral("bold"), freeProp(QStringLiteral("true for heavy bold lettering with a thick outline (scores, ratings), or {fill, dark}."))},
            {QStringLiteral("card"), freeProp(QStringLiteral("true, false, or {fill, shade, entrance: shade|fade|slide|cut, exit: slideUp|shade|fade|cut, in, out}: a full-frame card behind the text (headline-story look)."))},
            {QStringLiteral("motion"), typedProp("object", QStringLiteral("Optional kinetic typography, same fields as set_text_motion (recipe, preset, unit, …) without target."))},
        },
        {QStringLiteral("text"), QStringLiteral("start"), QStringLiteral("end")}));
    // Only id is required in a record, so {id, start} can move a text without repeating its words.
    // Sending several records in one call also keeps them together as a single undo step, where
    // separate calls would leave one each.
    tools.append(toolSpec(QStringLiteral("update_texts"),
        QStringLiteral("Changes the words and/or timing of several texts at once (one undo step)."),
        QJsonObject{
            {QStringLiteral("updates"), recordArrayProp(
                 QJsonObject{
                     {QStringLiteral("id"), stringProp()},
                     {QStringLiteral("text"), stringProp()},
                     {QStringLiteral("start"), numberProp()},
                     {QStringLiteral("end"), numberProp()},
                     {QStringLiteral("layer"), typedProp("integer", QStringLiteral("Text layer, 1 = T1."))},
                 },
                 {QStringLiteral("id")})},
        },
        {QStringLiteral("updates")}));
    // target may be a word or a list of ids, which one type cannot express, hence the free
    // property. background needs the word 'none' because leaving the argument out cannot stand for
    // removal; in add_text, where there is no earlier box, omission is enough.
    tools.append(toolSpec(QStringLiteral("style_texts"),
        QStringLiteral("Restyles texts in one step: target 'captions', 'titles', 'all', or a list of ids. Any of size, color, background ('none' removes it), shadow (0–1), x, y, scale."),
        QJsonObject{
            {QStringLiteral("target"), freeProp(QStringLiteral("'captions' | 'titles' | 'all' | [ids]"))},
            {QStringLiteral("size"), numberProp()},
            {QStringLiteral("color"), stringProp()},
            {QStringLiteral("background"), stringProp()},
            {QStringLiteral("shadow"), numberProp()},
            {QStringLiteral("x"), numberProp()},
            {QStringLiteral("y"), numberProp()},
            {QStringLiteral("scale"), numberProp()},
            {QStringLiteral("align"), enumProp({QStringLiteral("left"), QStringLiteral("center"), QStringLiteral("right")})},
        }));
    // The texts can be chosen in two ways, by ids or by the flag, so neither argument is marked as
    // required.
    tools.append(toolSpec(QStringLiteral("delete_texts"),
        QStringLiteral("Deletes texts by id, or every caption with all_captions=true."),
        QJsonObject{
            {QStringLiteral("ids"), stringArrayProp()},
            {QStringLiteral("all_captions"), typedProp("boolean")},
        }));
    // Supplies the ids for recipe, preset, exit and loop in set_text_motion. Those are declared
    // there without a list of allowed values, so this reply is how the model learns which ids
    // exist.
    tools.append(toolSpec(QStringLiteral("list_text_motions"),
        QStringLiteral("The kinetic-typography catalog: entrance/exit presets, loops (movement while on screen), one-tap looks (recipes), pieces (character, word, line), feels, orders, highlight modes and box reveals. Use with set_text_motion or add_text's motion."),
        QJsonObject()));
    // Values are layered: a field given in the call wins, then the recipe's, then what the text
    // already has. Stagger and duration add up: ten pieces in forward order with stagger 0.1 and
    // duration 0.5 start up to 0.9 seconds in, and the last one lands at 1.4. A picture taken
    // right at the start would miss most of that, hence the advice to check several moments.
    tools.append(toolSpec(QStringLiteral("set_text_motion"),
        QStringLiteral("Animates texts letter by letter, word by word or line by line (kinetic typography), as one undo step. target: 'titles' | 'captions' | 'all' | [ids]. Start from a recipe (a whole look) and/or set any field; fields you omit keep their current value (or the recipe's). preset 'none' removes the motion. Times are seconds. Check the result with get_frame at a few moments after the text starts."),
        QJsonObject{
            {QStringLiteral("target"), freeProp(QStringLiteral("'titles' | 'captions' | 'all' | [ids]"))},
            {QStringLiteral("recipe"), stringProp(QStringLiteral("A whole look from list_text_motions.recipes."))},
            {QStringLiteral("preset"), stringProp(QStringLiteral("Entrance preset id, or 'none' to remove motion."))},
            {QStringLiteral("unit"), enumProp({QStringLiteral("character"), QStringLiteral("word"), QStringLiteral("line")})},
            {QStringLiteral("duration"), numberProp(QStringLiteral("Seconds one piece takes to land (0.05–3)."))},
            {QStringLiteral("stagger"), numberProp(QStringLiteral("Seconds between pieces starting (0–1)."))},
            {QStringLiteral("order"), enumProp({QStringLiteral("forward"), QStringLiteral("backward"), QStringLiteral("center"), QStringLiteral("random")})},
            {QStringLiteral("feel"), enumProp({QStringLiteral("auto"), QStringLiteral("smooth"), QStringLiteral("snappy"), QStringLiteral("bouncy"), QStringLiteral("elastic"), QStringLiteral("bounce"), QStringLiteral("linear")})},
            {QStringLiteral("intensity"), numberProp(QStringLiteral("0–2, 1 = the preset's own."))},
            {QStringLiteral("exit"), stringProp(QStringLiteral("Exit preset id, or 'none'."))},
            {QStringLiteral("exit_duration"), numberProp()},
            {QStringLiteral("exit_stagger"), numberProp()},
            {QStringLiteral("loop"), stringProp(QStringLiteral("Loop id while on screen, or 'none'."))},
            {QStringLiteral("loop_amount"), numberProp(QStringLiteral("0–2."))},
            {QStringLiteral("highlight"), enumProp({QStringLiteral("none"), QStringLiteral("current"), QStringLiteral("fill")})},
            {QStringLiteral("highlight_color"), stringProp(QStringLiteral("#RRGGBB"))},
            {QStringLiteral("box"), enumProp({QStringLiteral("still"), QStringLiteral("grow"), QStringLiteral("wipe"), QStringLiteral("fade"), QStringLiteral("pop")}, QStringLiteral("How a background box comes in."))},
        },
        {QStringLiteral("target")}));
    // The times in the sample line have two decimals, the layout toolargs::fixed2 writes, so the
    // model can copy them into cut as they are. A cut changes the sound, which ends the reuse:
    // times from an older transcript do not hold after it.
    tools.append(toolSpec(QStringLiteral("get_transcript"),
        QStringLiteral("What is said in the project, with times: transcribes the sound (OpenAI speech-to-text; takes a little while, and is reused while the sound is unchanged) and returns lines like '[12.40–15.10] text'. Use it to find what to cut or to write about the video. language: en-US, it-IT, es-ES, fr-FR or de-DE (default the app's saved choice)."),
        QJsonObject{
            {QStringLiteral("language"), stringProp()},
        }));
    // This only proposes. Nothing leaves the timeline until the chosen ranges go to cut, which
    // needs just the start and end of each; kind and reason are there to help with the choice.
    tools.append(toolSpec(QStringLiteral("suggest_trims"),
        QStringLiteral("Finds what could be cut using the speech timing: long silences, filler words (um, uh…) and takes the speaker redid. Transcribes first (see get_transcript). Returns ranges with kind and reason; apply the ones you and the user agree on with cut. For false starts and tangents read get_transcript yourself."),
        QJsonObject{
            {QStringLiteral("language"), stringProp()},
        }));
    // words_per_caption accepts 1–5 and, as a special value, 14, a gap that a plain integer type
    // cannot express, so the text states it. style applies only to a project without captions; to
    // change the look of existing ones, style_texts with target 'captions' is the tool.
    tools.append(toolSpec(QStringLiteral("add_captions"),
        QStringLiteral("Captions the project from its speech (replaces any captions, one undo step). words_per_caption 1–5, or 14 for whole sentences (default the user's setting). style: bold | boxed | subtle (only used when there are no captions yet — existing captions keep their look). letters: as_spoken | lower | upper. Check with get_frame afterwards."),
        QJsonObject{
            {QStringLiteral("language"), stringProp()},
            {QStringLiteral("words_per_caption"), typedProp("integer")},
            {QStringLiteral("style"), enumProp({QStringLiteral("bold"), QStringLiteral("boxed"), QStringLiteral("subtle")})},
            {QStringLiteral("letters"), enumProp({QStringLiteral("as_spoken"), QStringLiteral("lower"), QStringLiteral("upper")})},
            {QStringLiteral("no_punctuation"), typedProp("boolean")},
        }));
    // The ids listed here are the values for effect in add_sound_effect, and the level listed is
    // what applies there when volume is omitted.
    tools.append(toolSpec(QStringLiteral("list_sound_effects"),
        QStringLiteral("Kavo's built-in sound effects (the same sounds as on the Mac, nothing to download): id, name, length and a default level under speech. Use with add_sound_effect."),
        QJsonObject()));
    // There is no argument for the layer, because the first free one is taken. The reply of
    // list_sound_effects has to be read first, as the allowed ids are not repeated in this schema.
    tools.append(toolSpec(QStringLiteral("add_sound_effect"),
        QStringLiteral("Places one built-in sound effect at a time on the timeline (on the first free audio layer). volume 0–2, default the effect's own level under speech."),
        QJsonObject{
            {QStringLiteral("effect"), stringProp(QStringLiteral("Effect id from list_sound_effects."))},
            {QStringLiteral("time"), numberProp()},
            {QStringLiteral("volume"), numberProp()},
        },
        {QStringLiteral("effect"), QStringLiteral("time")}));
    // Works from existing animation, so set_text_motion comes first; a text without motion gets no
    // sound. Because a repeat replaces the earlier result, it can be run again after a change of
    // timing without doubling the sounds.
    tools.append(toolSpec(QStringLiteral("auto_sound_design"),
        QStringLiteral("Adds sound effects synced to text animations: each letter, word or line that lands gets a sound matching its motion (pop, key, impact, whoosh, glitch…), on the exact frame it starts. target: 'titles' | 'captions' | 'all' | [ids] (only animated texts are used; captions are usually best left silent). Running it again replaces its own sounds."),
        QJsonObject{
            {QStringLiteral("target"), freeProp(QStringLiteral("'titles' | 'captions' | 'all' | [ids]"))},
            {QStringLiteral("gain"), numberProp(QStringLiteral("0–2, default 1."))},
        },
        {QStringLiteral("target")}));
    // The default is the narrow choice: effects placed by hand with add_sound_effect stay unless
    // all is true.
    tools.append(toolSpec(QStringLiteral("remove_sound_effects"),
        QStringLiteral("Removes sound effects: by default only those placed by auto_sound_design; all=true removes every sound effect (never music or voiceover)."),
        QJsonObject{
            {QStringLiteral("all"), typedProp("boolean")},
        }));
    tools.append(toolSpec(QStringLiteral("set_format"),
        QStringLiteral("Changes the frame shape: 9:16, 1:1, 16:9 or 4:5."),
        QJsonObject{
            {QStringLiteral("ratio"), enumProp({QStringLiteral("9:16"), QStringLiteral("1:1"), QStringLiteral("16:9"), QStringLiteral("4:5"), QStringLiteral("3:4")})},
        },
        {QStringLiteral("ratio")}));
    // Besides the preview this affects get_frame, which uses the playhead when no time is given.
    tools.append(toolSpec(QStringLiteral("seek"),
        QStringLiteral("Moves the playhead (what the user sees in the preview) to a time."),
        QJsonObject{
            {QStringLiteral("time"), numberProp()},
        },
        {QStringLiteral("time")}));
    // The history is shared with the user, so a large steps value can reach past the model's own
    // work into theirs. Tools that promise one undo step count once: a cut of five ranges comes
    // back with steps 1.
    tools.append(toolSpec(QStringLiteral("undo"),
        QStringLiteral("Undoes the last edits (yours or the user's)."),
        QJsonObject{
            {QStringLiteral("steps"), typedProp("integer", QStringLiteral("Default 1."))},
        }));
    tools.append(toolSpec(QStringLiteral("redo"),
        QStringLiteral("Redoes undone edits."),
        QJsonObject{
            {QStringLiteral("steps"), typedProp("integer")},
        }));
    // Gives the ids that open_project needs; these name whole projects and are unrelated to the
    // clip and text ids used elsewhere.
    tools.append(toolSpec(QStringLiteral("list_projects"),
        QStringLiteral("Saved projects (drafts), newest first, with ids."),
        QJsonObject()));
    // Clip and text ids read before this call belong to the project that was open then, so
    // get_project and list_texts have to be asked again.
    tools.append(toolSpec(QStringLiteral("open_project"),
        QStringLiteral("Opens a saved project by id in the editor (the current one is saved first)."),
        QJsonObject{
            {QStringLiteral("id"), stringProp()},
        },
        {QStringLiteral("id")}));
    tools.append(toolSpec(QStringLiteral("save"),
        QStringLiteral("Saves the project now (it also autosaves after every edit)."),
        QJsonObject()));

    return tools;
}

} // namespace kavo
