// Every editor tool against the real Studio page over the fixture draft:
// one table gives each call its exact reply, whether it failed, how deep
// the undo history grew and what changed in project.json. A failing call
// must leave the draft byte for byte as it was and make no step.

#include "tools_fixture.h"

#include "assistant/wire_openai.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace kavo;
using namespace kavo::toolstest;

namespace {

// Ends the whole test program when a row doesn't parse or isn't an object, so a slip in the table
// can't pass for a tool's answer. Rows meant to carry broken JSON use the "chatgpt:" form of
// arguments() instead.
QJsonObject object(const char* text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    if (!doc.isObject())
        qFatal("bad JSON in a test row: %s (%s)", text, qPrintable(error.errorString()));
    return doc.object();
}

// The draft's JSON without the save stamp, which only saving changes.
QJsonObject content(const StudioPage& page)
{
    // The stamp is taken out because jsonDiff() would list it as a change. The check on failing
    // calls uses Page::json(), which keeps it, so a refused call must leave the stamp alone too.
    QJsonObject o = page.project.toJson();
    o.remove(QStringLiteral("modifiedAt"));
    return o;
}

// The arguments of a row: a JSON object, or after "chatgpt:" the JSON text
// of a ChatGPT tool call as its wire reader takes it in.
QJsonObject arguments(const QString& tool, const QString& args)
{
    // Without the prefix the text has to be a valid object. The prefix is 8 characters long, which
    // is what mid(8) skips further down.
    if (!args.startsWith(QLatin1String("chatgpt:")))
        return object(args.toUtf8().constData());
    // The text goes in as a JSON string, the way OpenAI's chat format carries arguments, so text
    // that is cut short or holds no object reaches the reader unchanged. For the row chatgpt:[]
    // the arguments are the two-character string [].
    const QJsonObject call{{"id", "call_1"},
                           {"type", "function"},
                           {"function", QJsonObject{{"name", tool}, {"arguments", args.mid(8)}}}};
    const QJsonObject reply{
        {"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"role", "assistant"},
                                                                   {"tool_calls", QJsonArray{call}}}}}}}};
    const std::optional<ChatGPTReply> parsed = wire::openai::parseReply(reply);
    // Arguments that hold no object still have to come out as one call, because the row expects
    // the refusal in the tool's reply. With no call, or with several, the row would test nothing,
    // so the program stops.
    if (!parsed || parsed->toolCalls.size() != 1)
        qFatal("the ChatGPT reader took no call from a test row: %s", qPrintable(args));
    return parsed->toolCalls.first().input;
}

// The draft's file as the last save left it.
QByteArray storedDraft(const QString& id)
{
    // A file that can't be opened reads as an empty array, and table() compares that like any
    // other content.
    QFile file(ProjectStore::draftFolder(id) + QStringLiteral("/project.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sentence as written in the source, typographic quotes and all.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// A reply pattern: the text as written, "{id}" standing for a new UUID.
bool replyMatches(const QString& pattern, const QString& reply)
{
    // The pattern is escaped first, so full stops and brackets in a reply stand for themselves.
    // That turns {id} into its escaped form, which is why the search text is escaped as well.
    // "Added text {id} at 2.00–2.10." then takes an upper-case UUID in that place, and the anchors
    // make the pattern cover the reply from end to end.
    QString re = QRegularExpression::escape(pattern);
    re.replace(QRegularExpression::escape(QStringLiteral("{id}")), uuidPattern());
    return QRegularExpression(QLatin1Char('^') + re + QLatin1Char('$')).match(reply).hasMatch();
}

} // namespace

// Qt Test runs initTestCase() once, then table_data(), and then init(), table() and cleanup() for
// each row. The media is made once and shared, while the page and the stored draft are new for
// each row, so no row depends on what another did. init() deletes the drafts the store lists, so
// the program has to run against a store that may be emptied.
class TestEditorEdits : public QObject {
    Q_OBJECT

    FixtureMedia media;
    // Holds a page from init() to cleanup() and is null otherwise. table_data() runs before
    // init(), so the rows can't be built from the open page.
    std::unique_ptr<Page> p;

    QJsonObject call(const QString& name, const QJsonObject& args) { return p->tools->call(name, args); }

private slots:
    // When this check fails, Qt Test skips the rows, which would have no media to work with.
    void initTestCase() { QVERIFY(media.make()); }
    void init()
    {
        // Empties the store before the fixture is saved, so drafts left by an earlier row or run
        // can't affect this one.
        for (const Project& draft : ProjectStore::list())
            ProjectStore::remove(draft.id);
        // A new page also means a new undo history and playhead, so rows can give fixed times and
        // step counts.
        p = std::make_unique<Page>();
        Project draft = fixtureDraft(media);
        QVERIFY(p->open(draft));
    }
    // Runs after a failed row too, and closes the page before the next init() deletes its draft
    // from the store.
    void cleanup() { p.reset(); }

    void table_data();
    void table();
};

// Each row is one tool call on the fixture: clips at 0–2, 2–5 and 5–9 s, music at 1–6, the title
// at 0.5–2.5 and the caption at 3–5. "steps" is the change in undo depth, so it is -1 for an undo.
// "diff" must hold the lines in the order jsonDiff() makes them: keys sorted, list entries by id,
// new entries last. For a row with isError the diff isn't looked at, since the draft must then be
// unchanged altogether.
void TestEditorEdits::table_data()
{
    QTest::addColumn<QString>("setup"); // JSON array of [tool, args] run first
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QStringList>("diff");

    // The stored ids are in upper case, so a row using this one shows that ids match in either
    // case.
    const QString lowerClip1 = kClip1.toLower();
    const QString none = QStringLiteral("[]");

    // Page tools.
    QTest::newRow("seek past the end") << none << "seek" << R"({"time": 100})" << "Playhead at 9.00 s." << false << 0
                                       << QStringList{};
    // Seeking is held to the edit, which is 2 + 3 + 4 = 9 s long: 100 becomes 9 in the row above,
    // and -5 becomes 0 here. It moves the playhead and makes no undo step.
    QTest::newRow("seek before 0") << none << "seek" << R"({"time": -5})" << "Playhead at 0.00 s." << false << 0
                                   << QStringList{};
    // The setup's set_format makes the one step that is undone, so the depth falls by 1. The
    // starting point is taken after the setup, which is why the diff runs from 1:1 back to 9:16.
    // Both shapes are 1920 high, so renderSize/1 doesn't appear.
    QTest::newRow("undo 0 steps is one") << R"([["set_format", {"ratio": "1:1"}]])" << "undo" << R"({"steps": 0})"
                                         << "Undid 1 step." << false << -1
                                         << QStringList{"aspectRatio: \"1:1\" → \"9:16\"", "renderSize/0: 1920 → 1080"};
    // The reply repeats the count asked for, while the history held a single step: 3 in the reply,
    // -1 in depth.
    QTest::newRow("undo more than there is") << R"([["set_format", {"ratio": "1:1"}]])" << "undo" << R"({"steps": 3})"
                                             << "Undid 3 steps." << false << -1 << QStringList{"aspectRatio: \"1:1\" → \"9:16\"", "renderSize/0: 1920 → 1080"};
    // 2147483647 is the largest 32-bit whole number. The seek in the setup adds no step, so one
    // undo is still all there is to do.
    QTest::newRow("undo a huge count") << R"([["set_format", {"ratio": "1:1"}], ["seek", {"time": 1}]])" << "undo"
                                       << R"({"steps": 2147483647})" << "Undid 2147483647 steps." << false << -1
                                       << QStringList{"aspectRatio: \"1:1\" → \"9:16\"", "renderSize/0: 1920 → 1080"};
    // The setup leaves one undone step. Redoing it puts it back on the undo stack, hence +1, and
    // the diff is the reverse of the undo rows.
    QTest::newRow("redo") << R"([["set_format", {"ratio": "1:1"}], ["undo", {}]])" << "redo" << "{}"
                          << "Redid 1 step." << false << 1
                          << QStringList{"aspectRatio: \"9:16\" → \"1:1\"", "renderSize/0: 1080 → 1920"};
    QTest::newRow("save") << none << "save" << "{}" << "Saved." << false << 0 << QStringList{};
    QTest::newRow("transcript in a language not listed")
        << none << "get_transcript" << R"({"language": "en"})" << "Languages: en-US, it-IT, es-ES, fr-FR, de-DE."
        << true << 0 << QStringList{};
    QTest::newRow("captions in a language not listed")
        << none << "add_captions" << R"({"language": "EN-US"})" << "Languages: en-US, it-IT, es-ES, fr-FR, de-DE."
        << true << 0 << QStringList{};
    QTest::newRow("open a path, not an id") << none << "open_project" << R"({"id": "../../x"})"
                                            << "Couldn't open that project." << true << 0 << QStringList{};
    // Tool names are matched in exact case, so Cut is as unknown as a name that doesn't exist.
    QTest::newRow("a tool in other letter case")
        << none << "Cut" << R"({"ranges": [{"start": 0, "end": 1}]})"
        << "Kavo Studio for Windows doesn't have 'Cut' yet." << true << 0 << QStringList{};
    // The name holds characters outside ASCII, one of them outside the first Unicode plane, and
    // has to come back whole. The replace() turns the typographic apostrophe into the plain one
    // that the reply uses, as in the row above.
    QTest::newRow("an unknown tool") << none << QString::fromUtf8("\u5207\u308b \U0001F3AC") << "{}"
                                     << QString::fromUtf8("Kavo Studio for Windows doesn\u2019t have '\u5207\u308b "
                                                          "\U0001F3AC' yet.")
                                            .replace(QChar(0x2019), QLatin1Char('\''))
                                     << true << 0 << QStringList{};

    // Clip and timeline edits.
    QTest::newRow("cut keeps forward ranges")
        << none << "cut" << R"({"ranges": [{"start": 5, "end": 2}, {"start": 1, "end": 3}]})"
        << "Cut 1 range, 2.00 s removed. The edit is now 7.00 s." << false << 1 << QStringList{"audioClips[music]/sourceStart: 0 → 2", "audioClips[music]/timelineRange/duration: 5 → 3", "textOverlays[title]/timelineRange/duration: 2 → 0.5", "textOverlays[caption]/timelineRange/start: 3 → 1", "videoClips[clip0]/timelineRange/duration: 2 → 1", "-videoClips[clip1]", "videoClips[clip2]/timelineRange/start: 5 → 3", "+videoClips[new]"};
    // In the row above the backwards range 5–2 is dropped and the reply counts the one that is
    // left. Here 4–8 and 2–6 overlap and remove 2–8, so 6 s go and 9 - 6 = 3 s stay, though the
    // reply counts both ranges. Clip 1 lies inside the cut; of clip 2 the second 8–9 remains, as a
    // piece with a new id. The title loses 2–2.5, the caption at 3–5 goes, and the music at 1–6
    // keeps 1–2.
    QTest::newRow("cut joins overlapping ranges")
        << none << "cut" << R"({"ranges": [{"start": 4, "end": 8}, {"start": 2, "end": 6}]})"
        << "Cut 2 ranges, 6.00 s removed. The edit is now 3.00 s." << false << 1 << QStringList{"audioClips[music]/timelineRange/duration: 5 → 1", "textOverlays[title]/timelineRange/duration: 2 → 1.5", "-textOverlays[caption]", "-videoClips[clip1]", "-videoClips[clip2]", "+videoClips[new]"};
    // With the backwards range dropped nothing is left to cut, so this is an error and not a step
    // without effect.
    QTest::newRow("a backwards cut") << none << "cut" << R"({"ranges": [{"start": 5, "end": 2}]})"
                                     << "Give ranges with start < end." << true << 0 << QStringList{};
    QTest::newRow("cut ranges of the wrong type") << none << "cut" << R"({"ranges": "1-2"})"
                                                  << q("“ranges” must be a list (got the string \"1-2\").") << true << 0
                                                  << QStringList{};
    // The left part keeps the id of clip 0 and is now 1 s long; the right part is the entry with a
    // new id.
    QTest::newRow("split") << none << "split" << R"({"time": 1})" << "Split at 1.00 s." << false << 1
                           << QStringList{"videoClips[clip0]/timelineRange/duration: 2 → 1", "+videoClips[new]"};
    QTest::newRow("split at an edge") << none << "split" << R"({"time": 0})"
                                      << "Nothing to split there (no clip, or too close to an edge)." << true << 0
                                      << QStringList{};
    // Clip 1 runs from 2 to 5. Moving its start to 2.5 skips the first 0.5 s of the source, but
    // the clip stays at 2 on the track, so the reply says 2.00–4.50. Clip 2 closes up from 5 to
    // 4.5.
    QTest::newRow("trim a start edge") << none << "trim_clip" << R"({"clip": 1, "edge": "start", "time": 2.5})"
                                       << "Clip 1 is now 2.00–4.50." << false << 1 << QStringList{"videoClips[clip1]/sourceStart: 0 → 0.5", "videoClips[clip1]/timelineRange/duration: 3 → 2.5", "videoClips[clip2]/timelineRange/start: 5 → 4.5"};
    // Listed words have to match in exact case, unlike the ids in the next row.
    QTest::newRow("an edge in capitals is no edge") << none << "trim_clip" << R"({"clip": 1, "edge": "START", "time": 4})"
                                                    << q("“edge” must be one of start, end (got the string \"START\").")
                                                    << true << 0 << QStringList{};
    QTest::newRow("delete a clip by its id in lower case")
        << none << "delete_clip" << QStringLiteral(R"({"clip": "%1"})").arg(lowerClip1) << "Deleted clip 1." << false
        << 1 << QStringList{"-videoClips[clip1]", "videoClips[clip2]/timelineRange/start: 5 → 2"};
    // The volume asked for is 3, and 2 is what gets stored: values out of range are clamped, not
    // refused.
    QTest::newRow("every clip's volume") << none << "set_clip" << R"({"clip": "all", "volume": 3})"
                                         << "Updated 3 clips." << false << 1 << QStringList{"videoClips[clip0]/volume/base: 1 → 2", "videoClips[clip1]/volume/base: 1 → 2", "videoClips[clip2]/volume/base: 1 → 2"};
    // Speed 50 becomes 10, so the 2 s clip lasts 2 / 10 = 0.2 s, and scale 0 becomes 0.05. The
    // clips after it close up: clip 1 starts at 0.2 and clip 2 at 0.2 + 3 = 3.2. Texts and music
    // stay where they are.
    QTest::newRow("scale and speed are clamped") << none << "set_clip" << R"({"clip": 0, "scale": 0, "speed": 50})"
                                                 << "Updated 1 clip." << false << 1 << QStringList{"videoClips[clip0]/speed: 1 → 10", "videoClips[clip0]/timelineRange/duration: 2 → 0.2", "videoClips[clip0]/transform/scale/base: 1 → 0.05", "videoClips[clip1]/timelineRange/start: 2 → 0.2", "videoClips[clip2]/timelineRange/start: 5 → 3.2"};
    // A string may also hold an index. The fixture has 0 to 2, so "7" is neither an id nor a valid
    // index.
    QTest::newRow("a clip index out of range")
        << none << "set_clip" << R"({"clip": "7", "volume": 1})"
        << QString::fromUtf8("No main-track clip '7' \u2014 get_project lists them.") << true << 0 << QStringList{};
    QTest::newRow("a look with its strength clamped")
        << none << "set_look" << R"({"clip": 0, "filter": "warm", "intensity": 2})" << "Updated 1 clip." << false << 1
        << QStringList{"+videoClips[clip0]/filter: {\"intensity\":{\"base\":1,\"keyframes\":[]},\"presetID\":\"warm\"}"};
    // The clip counts as updated and a step is made although nothing in the draft changes. The
    // next row behaves the same way: an intensity with no filter to apply to is accepted and
    // leaves no trace.
    QTest::newRow("no look on a clip without one") << none << "set_look" << R"({"clip": 1, "filter": "none"})"
                                                   << "Updated 1 clip." << false << 1 << QStringList{};
    QTest::newRow("a strength without a look") << none << "set_look" << R"({"clip": 1, "intensity": 0.5})"
                                               << "Updated 1 clip." << false << 1 << QStringList{};
    QTest::newRow("grading on every clip") << none << "set_look" << R"({"clip": "all", "brightness": 0.2})"
                                           << "Updated 3 clips." << false << 1 << QStringList{"+videoClips[clip0]/color: {\"brightness\":{\"base\":0.2,\"keyframes\":[]}}", "+videoClips[clip1]/color: {\"brightness\":{\"base\":0.2,\"keyframes\":[]}}", "+videoClips[clip2]/color: {\"brightness\":{\"base\":0.2,\"keyframes\":[]}}"};
    QTest::newRow("a transition into the first clip")
        << none << "set_transition" << R"({"clip": 0, "kind": "dissolve"})"
        << "The first clip has nothing before it to transition from." << true << 0 << QStringList{};
    // The length of 10 is reduced to 3 without a word in the reply, so the diff is what shows the
    // clamping.
    QTest::newRow("a transition's length clamped") << none << "set_transition"
                                                   << R"({"clip": 2, "kind": "dissolve", "duration": 10})"
                                                   << "Transition into clip 2: dissolve." << false << 1
                                                   << QStringList{"+videoClips[clip2]/transitionIn: {\"duration\":3,\"kind\":\"dissolve\"}"};
    // The grouped items themselves don't change; the one difference is the new entry. Its line has
    // the [new] form because the list was there, and empty, before the call.
    QTest::newRow("a compound of the whole draft") << none << "compound" << "{}" << "Made compound {id}." << false << 1
                                                   << QStringList{"+compounds[new]"};
    QTest::newRow("unfold an unknown compound") << none << "compound" << R"({"uncompound": "nope"})"
                                                << "No compound with that id." << true << 0 << QStringList{};
    // From 7 to 8 s there is nothing but clip 2, since the music ends at 6 and the caption at 5.
    // Clips of the main track don't make a compound by themselves.
    QTest::newRow("a compound of nothing")
        << none << "compound" << R"({"from": 7, "to": 8})"
        << "There are no texts, sounds, overlays or stickers in that stretch." << true << 0 << QStringList{};
    QTest::newRow("landscape") << none << "set_format" << R"({"ratio": "16:9"})" << "The frame is now 16:9." << false
                               << 1 << QStringList{"aspectRatio: \"9:16\" → \"16:9\"", "renderSize/0: 1080 → 1920", "renderSize/1: 1920 → 1080"};
    QTest::newRow("a shape not listed") << none << "set_format" << R"({"ratio": "2:1"})"
                                        << q("“ratio” must be one of 9:16, 1:1, 16:9, 4:5, 3:4 (got the string \"2:1\").")
                                        << true << 0 << QStringList{};

    // Text, motion and sound edits.
    QTest::newRow("a text of no length") << none << "add_text" << R"({"text": "Hi", "start": 2, "end": 2})"
                                         << "Added text {id} at 2.00–2.10." << false << 1 << QStringList{"+textOverlays[new]"};
    // The row above asks for a text from 2 to 2 and gets 0.1 s. Here the motion is checked before
    // the text is added, so a bad preset leaves no text behind. "none" is no preset for a new
    // text, though set_text_motion takes it to remove motion.
    QTest::newRow("add_text with motion preset none")
        << none << "add_text" << R"({"text": "Hi", "start": 1, "end": 2, "motion": {"preset": "none"}})"
        << QString::fromUtf8("Unknown preset \u2014 see list_text_motions.") << true << 0 << QStringList{};
    QTest::newRow("a bad recipe") << none << "add_text"
                                  << R"({"text": "Hi", "start": 1, "end": 2, "motion": {"recipe": "nope"}})"
                                  << QString::fromUtf8("No recipe 'nope' \u2014 see list_text_motions.") << true << 0
                                  << QStringList{};
    // Moving the start leaves the end in place: the title at 0.5–2.5 becomes 1–2.5, so 1.5 s long.
    // It is on layer 0 already, so the layer gives no line. The update for an unknown id is passed
    // over, and the reply counts 1.
    QTest::newRow("move a text's start")
        << none << "update_texts"
        << QStringLiteral(R"({"updates": [{"id": "%1", "start": 1, "layer": 0}, {"id": "nobody", "text": "x"}]})")
               .arg(kTitle.toLower())
        << "Updated 1 text." << false << 1 << QStringList{"textOverlays[title]/timelineRange/duration: 2 → 1.5", "textOverlays[title]/timelineRange/start: 0.5 → 1"};
    // -2147483648 is the smallest 32-bit whole number and negating it would overflow; it has to
    // end as lane 0.
    QTest::newRow("the lowest layer there is")
        << none << "update_texts"
        << QStringLiteral(R"({"updates": [{"id": "%1", "layer": -2147483648}]})").arg(kCaption)
        << "Updated 1 text." << false << 1 << QStringList{"textOverlays[caption]/lane: 1 → 0"};
    // Shadow 5 is clamped to 1. The background had no key before, so its line starts with a plus
    // sign.
    QTest::newRow("restyle the captions") << none << "style_texts"
                                          << R"({"target": "captions", "shadow": 5, "background": "#000000"})"
                                          << "Restyled 1 text." << false << 1 << QStringList{"+textOverlays[caption]/backgroundHex: \"#000000\"", "textOverlays[caption]/shadow: 0.3 → 1"};
    // An empty list means both texts here, not none of them, whereas a list with an unknown id
    // matches nothing.
    QTest::newRow("an empty target is every text") << none << "style_texts" << R"({"target": [], "size": 40})"
                                                   << "Restyled 2 texts." << false << 1 << QStringList{"textOverlays[title]/fontSize: 32 → 40", "textOverlays[caption]/fontSize: 32 → 40"};
    // The recipe fills in the motion and the call's own duration is laid over it, clamped from 9
    // to 3. The title had no motion before, so the line shows the whole object, its keys in sorted
    // order.
    QTest::newRow("a recipe with a field clamped") << none << "set_text_motion"
                                                   << R"({"target": "titles", "recipe": "hype", "duration": 9})"
                                                   << "Animated 1 text." << false << 1 << QStringList{"+textOverlays[title]/motion: {\"box\":\"pop\",\"duration\":3,\"exitDuration\":0.3,\"exitID\":\"pop\",\"exitStagger\":0.03,\"feel\":\"bouncy\",\"highlight\":\"current\",\"highlightHex\":\"#FFD60A\",\"intensity\":1.2,\"loopAmount\":0.35,\"loopID\":\"pulse\",\"order\":\"forward\",\"presetID\":\"pop\",\"stagger\":0.06,\"unit\":\"word\"}"};
    QTest::newRow("remove motion") << R"([["set_text_motion", {"target": "all", "preset": "pop"}]])"
                                   << "set_text_motion" << R"({"target": "all", "preset": "none"})"
                                   << "Removed motion from 2 texts." << false << 1 << QStringList{"-textOverlays[title]/motion", "-textOverlays[caption]/motion"};
    // This row and the next give the same bad recipe. It is refused where there is a text to
    // animate; with a target that matches no text the recipe isn't questioned, and the call
    // succeeds with 0 texts and one step.
    QTest::newRow("a bad recipe on a caption")
        << none << "set_text_motion" << R"({"target": "captions", "recipe": "nope"})"
        << QString::fromUtf8("No recipe 'nope' \u2014 see list_text_motions.") << true << 0 << QStringList{};
    QTest::newRow("a bad recipe on no text") << none << "set_text_motion"
                                             << R"({"target": ["nobody"], "recipe": "nope"})" << "Animated 0 texts."
                                             << false << 1 << QStringList{};
    // The two arguments add up: the caption goes through all_captions, the title through its id.
    QTest::newRow("delete captions and a title")
        << none << "delete_texts" << QStringLiteral(R"({"all_captions": true, "ids": ["%1"]})").arg(kTitle.toLower())
        << "Deleted 2 texts." << false << 1 << QStringList{"-textOverlays[title]", "-textOverlays[caption]"};
    // With neither argument nothing is deleted, yet the call succeeds and makes a step.
    QTest::newRow("delete nothing") << none << "delete_texts" << "{}" << "Deleted 0 texts." << false << 1
                                    << QStringList{};
    QTest::newRow("an unknown effect") << none << "add_sound_effect" << R"({"effect": "nope", "time": 1})"
                                       << QString::fromUtf8("No such effect \u2014 see list_sound_effects.") << true << 0
                                       << QStringList{};
    // The time -3 becomes 0.00 in the reply. jsonDiff() names an added list entry without its
    // contents, so this row doesn't show the stored volume.
    QTest::newRow("an effect before 0, too loud") << none << "add_sound_effect"
                                                  << R"({"effect": "pop", "time": -3, "volume": 5})"
                                                  << "Added pop at 0.00 s." << false << 1 << QStringList{"+audioClips[new]"};
    QTest::newRow("an effect past the footage") << none << "add_sound_effect" << R"({"effect": "pop", "time": 20})"
                                                << "That's past the end of the footage." << true << 0 << QStringList{};
    // Texts exist but none is animated, so the reply is advice and not an error, and a step is
    // made. In the next row the setup has deleted the only caption; a target without texts is an
    // error.
    QTest::newRow("sound design of still texts")
        << none << "auto_sound_design" << R"({"target": "all"})"
        << QString::fromUtf8("No animated texts there \u2014 animate some with set_text_motion first.") << false << 1
        << QStringList{};
    QTest::newRow("sound design of captions there are none of")
        << R"([["delete_texts", {"all_captions": true}]])" << "auto_sound_design" << R"({"target": "captions"})"
        << "There are no such texts." << true << 0 << QStringList{};
    // The sound effect from the setup has an id unknown to the aliases, so it shows as new. "all"
    // covers sound effects alone: the music is an audio clip too and stays.
    QTest::newRow("remove sound effects") << R"([["add_sound_effect", {"effect": "pop", "time": 1}]])"
                                          << "remove_sound_effects" << R"({"all": true})"
                                          << "Removed 1 sound effect." << false << 1 << QStringList{"-audioClips[new]"};

    // Arguments the tool's own schema refuses: a sentence naming each, and
    // nothing changes. For every tool that takes arguments a wrongly typed
    // one, and for every tool with required arguments a call without one.
    const auto refuse = [&](const char* row, const QString& tool, const QString& args, const char* sentence) {
        // Such rows share an empty setup, an error and no step. The sentence goes through q()
        // because the names in it stand in typographic quotes.
        QTest::newRow(row) << none << tool << args << q(sentence) << true << 0 << QStringList{};
    };
    // Numbers in quotes are refused and not converted, for whole numbers as well as for times.
    refuse("list_texts: a limit as a string", "list_texts", R"({"limit": "10"})",
           "“limit” must be a whole number (got the string \"10\").");
    refuse("get_frame: a time as a string", "get_frame", R"({"time": "3"})",
           "“time” must be a number (got the string \"3\").");
    refuse("get_frame: a width that is no whole number", "get_frame", R"({"width": 480.5})",
           "“width” must be a whole number (got the number 480.5).");
    refuse("cut: ranges as an object", "cut", R"({"ranges": {"start": 1, "end": 2}})",
           "“ranges” must be a list (got an object).");
    refuse("cut: no ranges", "cut", "{}", "“ranges” is required: a list.");
    // The sentence gives the path to the faulty field, with list entries counted from 0: the
    // second range is ranges[1].
    refuse("cut: a range without its end", "cut", R"({"ranges": [{"start": 1, "end": 2}, {"start": 1}]})",
           "“ranges[1].end” is required: a number.");
    refuse("cut: a range that isn't an object", "cut", R"({"ranges": [[1, 2]]})",
           "“ranges[0]” must be an object (got a list).");
    // Subtracting these ends would overflow a double to infinity, so each end is checked against
    // the 86400 s of a day before a length is worked out. When several fields are wrong, they are
    // named in alphabetical order, so end comes before start here and scale before volume further
    // down.
    refuse("cut: the widest range there is", "cut", R"({"ranges": [{"start": -1e308, "end": 1e308}]})",
           "“ranges[0].end” must be within 24 hours, -86400 to 86400 s (got the number 1e+308). "
           "“ranges[0].start” must be within 24 hours, -86400 to 86400 s (got the number -1e+308).");
    refuse("split: a time as a string", "split", R"({"time": "1"})", "“time” must be a number (got the string \"1\").");
    refuse("split: no time", "split", "{}", "“time” is required: a number.");
    refuse("trim_clip: a time as a string", "trim_clip", R"({"clip": 2, "edge": "end", "time": "8"})",
           "“time” must be a number (got the string \"8\").");
    refuse("trim_clip: no edge", "trim_clip", R"({"clip": 1, "time": 4})", "“edge” is required: one of start, end.");
    refuse("trim_clip: an end a world away", "trim_clip", R"({"clip": 2, "edge": "end", "time": 1e21})",
           "“time” must be within 24 hours, -86400 to 86400 s (got the number 1e+21).");
    // 86399 is within a day by itself, so the argument's own check lets it through. Clip 2 would
    // follow with its 4 s and end at 86403, so the refusal comes from the limit on the whole
    // draft.
    refuse("trim_clip: clips after it past a day", "trim_clip", R"({"clip": 1, "edge": "end", "time": 86399})",
           "That would take the draft past 24 hours, the longest a draft can be.");
    // The limit is inclusive. Clip 2 starts at 5, so it gets 86400 - 5 = 86395 s; the trim isn't
    // held to the 4 s the media file lasts.
    QTest::newRow("trim_clip: the last clip to a day exactly")
        << none << "trim_clip" << R"({"clip": 2, "edge": "end", "time": 86400})" << "Clip 2 is now 5.00–86400.00."
        << false << 1 << QStringList{"videoClips[clip2]/timelineRange/duration: 4 → 86395"};
    // The setup makes the edit exactly a day long, so the largest time the argument check accepts
    // is also a place the playhead can reach.
    QTest::newRow("a day-long edit seeks to its end")
        << R"([["trim_clip", {"clip": 2, "edge": "end", "time": 86400}]])" << "seek" << R"({"time": 86400})"
        << "Playhead at 86400.00 s." << false << 0 << QStringList{};
    // A clip can be given as a string or a number, so it has a wording of its own for the type;
    // true is neither.
    refuse("delete_clip: a clip as true", "delete_clip", R"({"clip": true})",
           "“clip” must be a clip id or index (got true).");
    refuse("delete_clip: no clip", "delete_clip", "{}", "“clip” is required: a clip id or index.");
    refuse("set_clip: a speed as a string", "set_clip", R"({"clip": 0, "speed": "2"})",
           "“speed” must be a number (got the string \"2\").");
    refuse("set_clip: a volume as a string, a scale as null", "set_clip", R"({"clip": 0, "volume": "0.8", "scale": null})",
           "“scale” must be a number (got null). “volume” must be a number (got the string \"0.8\").");
    refuse("set_clip: reversed as a string", "set_clip", R"({"clip": 0, "reversed": "true"})",
           "“reversed” must be true or false (got the string \"true\").");
    refuse("set_clip: no clip", "set_clip", R"({"speed": 2})", "“clip” is required: a clip id or index.");
    refuse("compound: from as a string", "compound", R"({"from": "1", "to": 3})",
           "“from” must be a number (got the string \"1\").");
    refuse("compound: an id as a number", "compound", R"({"uncompound": 3})",
           "“uncompound” must be a string (got the number 3).");
    refuse("set_look: brightness as a string", "set_look", R"({"clip": 0, "brightness": "0.2"})",
           "“brightness” must be a number (got the string \"0.2\").");
    refuse("set_look: no clip", "set_look", R"({"filter": "warm"})", "“clip” is required: a clip id or index.");
    refuse("set_transition: a length as a string", "set_transition", R"({"clip": 2, "kind": "dissolve", "duration": "1"})",
           "“duration” must be a number (got the string \"1\").");
    refuse("set_transition: no kind", "set_transition", R"({"clip": 2})",
           "“kind” is required: one of none, dissolve, whipPan, zoomBlur, glitch, slideLeft, slideUp.");
    refuse("add_text: words as a number", "add_text", R"({"text": 5, "start": 1, "end": 2})",
           "“text” must be a string (got the number 5).");
    refuse("add_text: no end", "add_text", R"({"text": "Hi", "start": 1})", "“end” is required: a number.");
    // Fields of a nested object are named with a dot. A good recipe next to them doesn't save the
    // call.
    refuse("add_text: a motion field as a string", "add_text",
           R"({"text": "Hi", "start": 1, "end": 2, "motion": {"recipe": "hype", "duration": "2", "unit": "letter"}})",
           "“motion.duration” must be a number (got the string \"2\"). "
           "“motion.unit” must be one of character, word, line (got the string \"letter\").");
    refuse("add_text: bold as a word", "add_text", R"({"text": "Hi", "start": 1, "end": 2, "bold": "yes"})",
           "“bold” must be true, false or an object (got the string \"yes\").");
    refuse("add_text: a card coming in for ever", "add_text",
           R"({"text": "Hi", "start": 1, "end": 2, "card": {"fill": 1, "in": 1e21}})",
           "“card.fill” must be a string (got the number 1). "
           "“card.in” must be within 24 hours, -86400 to 86400 s (got the number 1e+21).");
    refuse("add_text: a start a world away", "add_text", R"({"text": "Hi", "start": 1e21, "end": 1e21})",
           "“end” must be within 24 hours, -86400 to 86400 s (got the number 1e+21). "
           "“start” must be within 24 hours, -86400 to 86400 s (got the number 1e+21).");
    // One character over the limit, so the text is refused as a whole and not shortened.
    QTest::newRow("add_text: more than 5,000 characters")
        << none << "add_text" << QStringLiteral(R"({"text": "%1", "start": 1, "end": 2})").arg(QString(5001, 'a'))
        << "A text can hold at most 5,000 characters." << true << 0 << QStringList{};
    // U+1F3AC takes two UTF-16 units, so this QString has a length of 10000. It is accepted
    // because the limit counts characters, not units.
    QTest::newRow("add_text: 5,000 characters beyond the first plane")
        << none << "add_text"
        << QStringLiteral(R"({"text": "%1", "start": 1, "end": 2})").arg(QString::fromUtf8("\U0001F3AC").repeated(5000))
        << "Added text {id} at 1.00–2.00." << false << 1 << QStringList{"+textOverlays[new]"};
    refuse("update_texts: words as a number", "update_texts",
           QStringLiteral(R"({"updates": [{"id": "%1", "text": 5}]})").arg(kTitle),
           "“updates[0].text” must be a string (got the number 5).");
    refuse("update_texts: an update without an id", "update_texts", R"({"updates": [{"text": "x"}]})",
           "“updates[0].id” is required: a string.");
    refuse("update_texts: no updates", "update_texts", "{}", "“updates” is required: a list.");
    refuse("update_texts: a layer that is no whole number", "update_texts",
           QStringLiteral(R"({"updates": [{"id": "%1", "layer": 1.5}]})").arg(kTitle),
           "“updates[0].layer” must be a whole number (got the number 1.5).");
    // The length is checked even though the id matches no text; with a short text such an update
    // is merely passed over.
    QTest::newRow("update_texts: more than 5,000 characters, for no text at all")
        << none << "update_texts"
        << QStringLiteral(R"({"updates": [{"id": "nobody", "text": "%1"}]})").arg(QString(5001, 'a'))
        << "A text can hold at most 5,000 characters." << true << 0 << QStringList{};
    // A start of 86400 is allowed by itself, but the text would then reach past the end of the
    // day, so the limit on the draft refuses it.
    refuse("update_texts: a text moved to the end of a day", "update_texts",
           QStringLiteral(R"({"updates": [{"id": "%1", "start": 86400}]})").arg(kTitle),
           "That would take the draft past 24 hours, the longest a draft can be.");
    refuse("style_texts: a size as a string", "style_texts", R"({"target": "all", "size": "40"})",
           "“size” must be a number (got the string \"40\").");
    refuse("style_texts: a target as a number", "style_texts", R"({"target": 5, "size": 40})",
           "“target” must be 'titles', 'captions', 'all' or a list of ids (got the number 5).");
    // No target is given and none is asked for: it is optional here, while set_text_motion and
    // auto_sound_design require one.
    refuse("style_texts: an align not listed", "style_texts", R"({"align": "middle"})",
           "“align” must be one of left, center, right (got the string \"middle\").");
    refuse("delete_texts: ids as a string", "delete_texts", R"({"ids": "abc"})",
           "“ids” must be a list (got the string \"abc\").");
    refuse("delete_texts: an id as a number", "delete_texts", R"({"ids": ["abc", 5]})",
           "“ids[1]” must be a string (got the number 5).");
    refuse("delete_texts: all_captions as a string", "delete_texts", R"({"all_captions": "true"})",
           "“all_captions” must be true or false (got the string \"true\").");
    refuse("set_text_motion: a duration as a string", "set_text_motion", R"({"target": "all", "duration": "1"})",
           "“duration” must be a number (got the string \"1\").");
    refuse("set_text_motion: an id in the target as a number", "set_text_motion", R"({"target": ["a", 2]})",
           "“target[1]” must be a string (got the number 2).");
    refuse("set_text_motion: no target", "set_text_motion", R"({"preset": "pop"})",
           "“target” is required: 'titles' | 'captions' | 'all' | [ids].");
    // A language of the wrong type is refused here with a sentence about its type; an unlisted one
    // gets the list of languages, as in the rows near the top.
    refuse("get_transcript: a language as a number", "get_transcript", R"({"language": 5})",
           "“language” must be a string (got the number 5).");
    refuse("suggest_trims: a language as true", "suggest_trims", R"({"language": true})",
           "“language” must be a string (got true).");
    refuse("add_captions: words per caption as a string", "add_captions", R"({"words_per_caption": "2"})",
           "“words_per_caption” must be a whole number (got the string \"2\").");
    refuse("add_captions: a style in capitals", "add_captions", R"({"style": "Boxed"})",
           "“style” must be one of bold, boxed, subtle (got the string \"Boxed\").");
    refuse("add_sound_effect: a time as a string", "add_sound_effect", R"({"effect": "pop", "time": "1"})",
           "“time” must be a number (got the string \"1\").");
    refuse("add_sound_effect: no time", "add_sound_effect", R"({"effect": "pop"})", "“time” is required: a number.");
    refuse("add_sound_effect: no effect", "add_sound_effect", R"({"time": 1})", "“effect” is required: a string.");
    refuse("auto_sound_design: a gain as a string", "auto_sound_design", R"({"target": "all", "gain": "1"})",
           "“gain” must be a number (got the string \"1\").");
    refuse("auto_sound_design: no target", "auto_sound_design", "{}",
           "“target” is required: 'titles' | 'captions' | 'all' | [ids].");
    refuse("remove_sound_effects: all as a string", "remove_sound_effects", R"({"all": "true"})",
           "“all” must be true or false (got the string \"true\").");
    refuse("set_format: no ratio", "set_format", "{}", "“ratio” is required: one of 9:16, 1:1, 16:9, 4:5, 3:4.");
    refuse("set_format: a ratio as a number", "set_format", R"({"ratio": 1.5})",
           "“ratio” must be one of 9:16, 1:1, 16:9, 4:5, 3:4 (got the number 1.5).");
    refuse("seek: a time as a string", "seek", R"({"time": "2"})", "“time” must be a number (got the string \"2\").");
    refuse("seek: no time", "seek", "{}", "“time” is required: a number.");
    // Clamping to the edit applies to times within a day of 0; beyond that a seek is refused, so
    // 100 moves to the end and 1e21 is an error.
    refuse("seek: a time a world away", "seek", R"({"time": 1e21})",
           "“time” must be within 24 hours, -86400 to 86400 s (got the number 1e+21).");
    refuse("undo: steps as a string", "undo", R"({"steps": "2"})", "“steps” must be a whole number (got the string \"2\").");
    // 1e300 has no fraction, yet it doesn't fit 32 bits, so the sentence gives the range. The
    // largest value that fits is accepted in an earlier row.
    refuse("undo: more steps than a whole number holds", "undo", R"({"steps": 1e300})",
           "“steps” must be a whole number from -2147483648 to 2147483647 (got the number 1e+300).");
    refuse("redo: steps that are no whole number", "redo", R"({"steps": 1.5})",
           "“steps” must be a whole number (got the number 1.5).");
    refuse("open_project: an id as a number", "open_project", R"({"id": 7})", "“id” must be a string (got the number 7).");
    refuse("open_project: no id", "open_project", "{}", "“id” is required: a string.");

    // ChatGPT sends its arguments as JSON text: text that doesn't hold an
    // object (a reply cut short, a list, a string) runs no tool, also none
    // of those that take no arguments.
    const char* notAnObject = "The arguments weren't a JSON object.";
    refuse("chatgpt: a reply cut short", "cut", R"(chatgpt:{"ranges": [{"start": 1, "end)", notAnObject);
    refuse("chatgpt: a list", "set_clip", R"(chatgpt:[{"clip": 0, "speed": 2}])", notAnObject);
    refuse("chatgpt: a string", "set_format", R"(chatgpt:"1:1")", notAnObject);
    // The arguments are checked for tools that don't read any, so save must not write the file
    // here.
    refuse("chatgpt: not JSON, for a tool without arguments", "save", "chatgpt:save it", notAnObject);
    refuse("chatgpt: a list, for the overview", "get_project", "chatgpt:[]", notAnObject);
    // null isn't taken as "no arguments"; a call without any has to send an empty object.
    refuse("chatgpt: null, for the text motions", "list_text_motions", "chatgpt:null", notAnObject);
    refuse("chatgpt: a number, for the sound effects", "list_sound_effects", "chatgpt:3", notAnObject);
    refuse("chatgpt: true, for the project list", "list_projects", "chatgpt:true", notAnObject);
    // Spaces around the object are allowed: mid(8) keeps the one after the colon, and the JSON
    // parser skips it.
    QTest::newRow("chatgpt: an object") << none << "set_format" << R"(chatgpt: {"ratio": "1:1"} )"
                                        << "The frame is now 1:1." << false << 1
                                        << QStringList{"aspectRatio: \"9:16\" → \"1:1\"", "renderSize/0: 1080 → 1920"};
}

// Brings the page to the row's starting state, records it, makes the one call under test and
// compares reply, error flag, undo depth and draft with the row. Records are taken after the
// setup, so the numbers and the diff describe that call alone.
void TestEditorEdits::table()
{
    QFETCH(QString, setup);
    QFETCH(QString, tool);
    QFETCH(QString, args);
    QFETCH(QString, reply);
    QFETCH(bool, isError);
    QFETCH(int, steps);
    QFETCH(QStringList, diff);

    // Setup calls go straight to the tools, without arguments(), so the "chatgpt:" form doesn't
    // work there. Each must succeed, or the row would test a state it wasn't written for.
    for (const QJsonValue& v : QJsonDocument::fromJson(setup.toUtf8()).array()) {
        const QJsonArray step = v.toArray();
        const QJsonObject r = call(step.at(0).toString(), step.at(1).toObject());
        QVERIFY2(!wire::toolResultIsError(r), qPrintable(wire::toolResultText(r)));
    }
    const QByteArray before = p->json();
    const QJsonObject was = content(*p->page);
    const int depth = p->undoDepth();
    // The saved file is recorded next to the draft in memory, because a refused call could leave
    // one alone and still write the other.
    const QByteArray stored = storedDraft(p->page->project.id);

    const QJsonObject result = call(tool, arguments(tool, args));
    const QString text = wire::toolResultText(result);
    // The reply comes first among the checks, since its text is printed on failure and says the
    // most about what went wrong.
    QVERIFY2(replyMatches(reply, text), qPrintable(text));
    QCOMPARE(wire::toolResultIsError(result), isError);
    QCOMPARE(result.value("content").toArray().size(), 1);
    // A signed difference: an edit gives 1, an undo of one step gives -1.
    QCOMPARE(p->undoDepth() - depth, steps);
    // The flag has already been compared with the result, so this branch stands for a call that
    // did fail. Draft and file must then be the same byte for byte, save stamp included.
    if (isError) {
        QCOMPARE(p->json(), before);
        QCOMPARE(storedDraft(p->page->project.id), stored);
        return;
    }
    const QStringList changes = jsonDiff(was, content(*p->page), fixtureAliases());
    // The lists have to agree in order and in full, so a change the row doesn't name fails it. The
    // message prints the lines that came out, one under the other.
    QVERIFY2(changes == diff, qPrintable(QStringLiteral("\n") + changes.join(QLatin1Char('\n'))));
}

// The class is declared in a source file, so its meta-object code has to be included after it;
// without that include the Q_OBJECT members have no definition and the program doesn't link.
KAVO_GUI_TEST_MAIN(TestEditorEdits)
#include "tst_editor_edits.moc"
