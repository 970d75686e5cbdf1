// The tool host's call boundary, the descriptor builders and the catalogue
// the models read, checked also by the protocol's own SDK and a JSON Schema
// validator running in node.

#include "media/effects.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "studio/studio_page.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"
#include "tools/tool_schema.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace kavo;

// Pins what a model reads and gets back from the editor's tools, by comparing JSON built by the
// code with JSON written out here. Slots that need a host build their own EditorTools, so they
// share no state and can run in any order. The catalogue slots pass a null page, so listing the
// tools must work without one; the two slots that call a tool give the host a real StudioPage.
// Small lookup helpers dig into the catalogue array and yield empty values when a name is absent.
// The last slot writes the catalogue and sample results to a file and lets a node script judge
// them.
class TestEditorTools : public QObject {
    Q_OBJECT
private slots:
    void builders();
    // Qt Test pairs this with the slot of the same name minus "_data" and runs that slot once per
    // row, so the two must be renamed together.
    void failureBecomesAnErrorResult_data();
    void failureBecomesAnErrorResult();
    void catalogueNamesAndOrder();
    void toolsWithoutArguments();
    void requiredLists();
    void fixedAndRunTimeChoices();
    void freeObjectAndRecordSchemas();
    void typographicTextsSurvive();
    void catalogueIsBuiltAnewAndEqual();
    void protocolSdkAcceptsCatalogueAndResults();
};

namespace {

// Takes the first match and returns an empty object when there is none. Lookups chained on it then
// yield empty values too, so a missing tool shows up as a failed comparison and not as a crash.
QJsonObject toolNamed(const QJsonArray& tools, const QString& name)
{
    for (const QJsonValue& v : tools) {
        if (v.toObject().value("name").toString() == name)
            return v.toObject();
    }
    return {};
}

QJsonObject schemaOf(const QJsonArray& tools, const QString& tool)
{
    return toolNamed(tools, tool).value("inputSchema").toObject();
}

// A missing tool, schema or argument all come back as {}. A check that a key is absent therefore
// proves nothing alone; pair it with one that the argument exists.
QJsonObject argOf(const QJsonArray& tools, const QString& tool, const QString& arg)
{
    return schemaOf(tools, tool).value("properties").toObject().value(arg).toObject();
}

// Malformed text gives an empty object, so a typo in an expected literal fails against the
// non-empty value it is compared with. Key order in the literal doesn't matter, but array order
// does.
QJsonObject parse(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// A value that isn't an array gives an empty list. An element that isn't a string becomes an empty
// string and keeps its place, so it still breaks a comparison.
QStringList strings(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& v : array.toArray())
        out.append(v.toString());
    return out;
}

// The environment variable wins over the source tree's own folder; set but empty counts as unset.
QString nodeModules()
{
    const QString set = qEnvironmentVariable("KAVO_TEST_NODE_MODULES");
    return set.isEmpty() ? QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules") : set;
}

} // namespace

void TestEditorTools::builders()
{
    // An empty description leaves the key out altogether instead of writing an empty string.
    QCOMPARE(numberProp(""), parse(R"({"type": "number"})"));
    QCOMPARE(numberProp("Seconds."), parse(R"({"type": "number", "description": "Seconds."})"));
    QCOMPARE(stringProp(""), parse(R"({"type": "string"})"));
    QCOMPARE(stringProp("#RRGGBB"), parse(R"({"type": "string", "description": "#RRGGBB"})"));
    // The choices are deliberately unsorted: b, a, c must come out in that order.
    QCOMPARE(enumProp({"b", "a", "c"}, ""), parse(R"({"type": "string", "enum": ["b", "a", "c"]})"));
    // Without choices the "enum" key stays, as an empty array.
    QCOMPARE(enumProp({}, ""), parse(R"({"type": "string", "enum": []})"));
    QCOMPARE(enumProp({"x"}, "One."), parse(R"({"type": "string", "enum": ["x"], "description": "One."})"));

    // An empty required list leaves "required" out, while "properties" is written even when it is
    // empty.
    QCOMPARE(toolSpec("save", "Saves.", QJsonObject(), {}),
             parse(R"({"name": "save", "description": "Saves.", "inputSchema": {"type": "object", "properties": {}}})"));
    // Unlike the property builders, toolSpec keeps an empty description as a key.
    QCOMPARE(toolSpec("t", "", QJsonObject{{"a", numberProp("")}}, {"a"}),
             parse(R"({"name": "t", "description": "", "inputSchema": {"type": "object",
                       "properties": {"a": {"type": "number"}}, "required": ["a"]}})"));
    // The required list keeps its order; the properties go in unchanged.
    const QJsonObject descriptor = toolSpec("t", "d", QJsonObject{{"z", QJsonObject{{"odd", 1}}}, {"a", true}}, {"z", "a"});
    // QJsonObject sorts its keys, so a list derived from the properties would read a, z. Getting
    // z, a shows the caller's own order is used.
    QCOMPARE(strings(descriptor.value("inputSchema").toObject().value("required")), (QStringList{"z", "a"}));
    // A nested object with an unknown key and a bare true both pass through, so the builder
    // neither checks nor reshapes property schemas.
    QCOMPARE(descriptor.value("inputSchema").toObject().value("properties").toObject(),
             (QJsonObject{{"z", QJsonObject{{"odd", 1}}}, {"a", true}}));
}

void TestEditorTools::failureBecomesAnErrorResult_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a catalogue tool") << "get_project";
    QTest::newRow("an unknown name") << "no_such_tool";
    // The last character lies outside the Basic Multilingual Plane and takes two QChars, so the
    // row covers surrogate pairs as well as accents and kana.
    QTest::newRow("typographic and non-Latin letters") << QString::fromUtf8("cut\u2014\u201cx\u201d \u00e9t\u00e9 \u5207\u308b \U0001F3AC");
    QTest::newRow("empty") << "";
}

// Without an open draft every tool but the draft list and opening fails,
// known or not, with one sentence that must come back whole, typographic
// dash included, as one error text item.
void TestEditorTools::failureBecomesAnErrorResult()
{
    QFETCH(QString, name);
    // Declared before the host that holds its address, so it is destroyed after it.
    StudioPage page(nullptr);
    EditorTools tools(&page);
    ToolHost& host = tools;
    // get_project lists no arguments, so x is a stray one there, yet the answer expected is still
    // the missing project. The same goes for unknown names: the open project is checked before the
    // name is.
    const QJsonObject result = host.call(name, QJsonObject{{"x", 1}});
    QVERIFY(wire::toolResultIsError(result));
    // Checks the raw key as well as the helper's reading of it: it must be a JSON true.
    QCOMPARE(result.value("isError"), QJsonValue(true));
    const QJsonArray content = result.value("content").toArray();
    // QCOMPARE returns from the slot on failure, so at(0) below isn't reached with an empty array.
    QCOMPARE(content.size(), 1);
    QCOMPARE(content.at(0).toObject().value("type").toString(), QString("text"));
    QCOMPARE(wire::toolResultText(result),
             QString::fromUtf8("No project is open \u2014 open one with open_project, or ask the user to import a video."));
}

void TestEditorTools::catalogueNamesAndOrder()
{
    EditorTools host(nullptr);
    const QJsonArray tools = host.tools();
    // Adding or removing a tool means changing this count, the distinct count and the name list
    // below, and the count expected from the node script in the last slot.
    QCOMPARE(tools.size(), 31);
    QStringList names;
    QSet<QString> distinct;
    for (const QJsonValue& v : tools) {
        const QJsonObject tool = v.toObject();
        // keys() comes back sorted, hence the alphabetical list. The exact match also rejects
        // extra keys.
        QCOMPARE(tool.keys(), (QStringList{"description", "inputSchema", "name"}));
        QVERIFY(!tool.value("description").toString().isEmpty());
        QCOMPARE(tool.value("inputSchema").toObject().value("type").toString(), QString("object"));
        QVERIFY(tool.value("inputSchema").toObject().value("properties").isObject());
        names.append(tool.value("name").toString());
        distinct.insert(names.last());
    }
    // Two tools sharing a name would leave 30 here.
    QCOMPARE(distinct.size(), 31);
    const QStringList expected{"get_project", "list_texts", "get_frame", "cut", "split", "trim_clip", "delete_clip",
                               "set_clip", "compound", "set_look", "set_transition", "add_text", "update_texts",
                               "style_texts", "delete_texts", "list_text_motions", "set_text_motion",
                               "get_transcript", "suggest_trims", "add_captions", "list_sound_effects",
                               "add_sound_effect", "auto_sound_design", "remove_sound_effects", "set_format",
                               "seek", "undo", "redo", "list_projects", "open_project", "save"};
    QCOMPARE(names, expected);
}

void TestEditorTools::toolsWithoutArguments()
{
    EditorTools host(nullptr);
    const QJsonArray tools = host.tools();
    QStringList bare;
    for (const QJsonValue& v : tools) {
        const QJsonObject schema = v.toObject().value("inputSchema").toObject();
        // A missing schema or property list also looks empty here; the full comparison below then
        // fails it.
        if (schema.value("properties").toObject().isEmpty()) {
            bare.append(v.toObject().value("name").toString());
            QCOMPARE(schema, parse(R"({"type": "object", "properties": {}})"));
        }
    }
    QCOMPARE(bare, (QStringList{"get_project", "list_text_motions", "list_sound_effects", "list_projects", "save"}));
}

void TestEditorTools::requiredLists()
{
    EditorTools host(nullptr);
    const QJsonArray tools = host.tools();
    // Keyed by name, so catalogue order plays no part here, but the order within each tool's list
    // does.
    QMap<QString, QStringList> required;
    for (const QJsonValue& v : tools) {
        const QJsonObject schema = v.toObject().value("inputSchema").toObject();
        // Tools skipped here must also be absent from the expected map. Giving delete_texts a
        // required argument, for instance, adds an entry and fails the final comparison.
        if (!schema.contains("required"))
            continue;
        const QStringList names = strings(schema.value("required"));
        QVERIFY(!names.isEmpty());
        // Each required argument is one the tool lists.
        for (const QString& name : names)
            QVERIFY2(schema.value("properties").toObject().contains(name), qPrintable(name));
        required.insert(v.toObject().value("name").toString(), names);
    }
    const QMap<QString, QStringList> expected{
        {"cut", {"ranges"}},
        {"split", {"time"}},
        {"trim_clip", {"clip", "edge", "time"}},
        {"delete_clip", {"clip"}},
        {"set_clip", {"clip"}},
        {"set_look", {"clip"}},
        {"set_transition", {"clip", "kind"}},
        {"add_text", {"text", "start", "end"}},
        {"update_texts", {"updates"}},
        {"set_text_motion", {"target"}},
        {"add_sound_effect", {"effect", "time"}},
        {"auto_sound_design", {"target"}},
        {"set_format", {"ratio"}},
        {"seek", {"time"}},
        {"open_project", {"id"}},
    };
    QCOMPARE(required, expected);
}

void TestEditorTools::fixedAndRunTimeChoices()
{
    EditorTools host(nullptr);
    const QJsonArray tools = host.tools();
    QCOMPARE(argOf(tools, "set_format", "ratio"),
             parse(R"({"type": "string", "enum": ["9:16", "1:1", "16:9", "4:5", "3:4"]})"));

    // Read from the effects code at run time, so a new preset needs no change here, but the
    // catalogue must offer the same ids in the same order.
    QStringList presetIds;
    for (const effects::FilterPreset& preset : effects::presets())
        presetIds.append(preset.id);
    // Without this, two empty lists would compare equal below.
    QVERIFY(!presetIds.isEmpty());
    const QJsonObject filter = argOf(tools, "set_look", "filter");
    QCOMPARE(filter.keys(), (QStringList{"enum", "type"}));
    QCOMPARE(strings(filter.value("enum")), presetIds);

    QCOMPARE(argOf(tools, "set_transition", "kind"),
             parse(R"({"type": "string", "enum": ["none", "dissolve", "whipPan", "zoomBlur", "glitch", "slideLeft", "slideUp"]})"));
    QCOMPARE(argOf(tools, "list_texts", "kind"),
             parse(R"({"type": "string", "enum": ["all", "captions", "titles"], "description": "Default all."})"));
    QCOMPARE(strings(argOf(tools, "set_text_motion", "feel").value("enum")),
             (QStringList{"auto", "smooth", "snappy", "bouncy", "elastic", "bounce", "linear"}));
    QCOMPARE(argOf(tools, "set_text_motion", "box"),
             parse(R"({"type": "string", "enum": ["still", "grow", "wipe", "fade", "pop"], "description": "How a background box comes in."})"));
    // Ids learnt from the listing tools are plain strings, not choices.
    QCOMPARE(argOf(tools, "set_text_motion", "preset").value("type").toString(), QString("string"));
    // Would also hold for a missing argument; the type check just before rules that out.
    QVERIFY(!argOf(tools, "set_text_motion", "preset").contains("enum"));
    QCOMPARE(argOf(tools, "add_sound_effect", "effect"),
             parse(R"({"type": "string", "description": "Effect id from list_sound_effects."})"));
}

void TestEditorTools::freeObjectAndRecordSchemas()
{
    EditorTools host(nullptr);
    const QJsonArray tools = host.tools();
    // Free values: a description and no type.
    for (const auto& [tool, arg] : {std::pair{"add_text", "bold"}, {"add_text", "card"}, {"style_texts", "target"},
                                    {"set_text_motion", "target"}, {"auto_sound_design", "target"}}) {
        const QJsonObject schema = argOf(tools, tool, arg);
        // The message names the pair that failed, such as add_text.bold, since the loop shares one
        // line.
        QVERIFY2(schema.keys() == QStringList{"description"}, qPrintable(QString("%1.%2").arg(tool, arg)));
    }
    QCOMPARE(argOf(tools, "add_text", "motion").keys(), (QStringList{"description", "type"}));
    QCOMPARE(argOf(tools, "add_text", "motion").value("type").toString(), QString("object"));

    QCOMPARE(argOf(tools, "cut", "ranges"),
             parse(R"({"type": "array", "items": {"type": "object", "properties": {"start": {"type": "number"},
                       "end": {"type": "number"}}, "required": ["start", "end"]}})"));
    const QJsonObject updates = argOf(tools, "update_texts", "updates").value("items").toObject();
    QCOMPARE(strings(updates.value("required")), QStringList{"id"});
    QCOMPARE(updates.value("properties").toObject().keys(), (QStringList{"end", "id", "layer", "start", "text"}));
    QCOMPARE(updates.value("properties").toObject().value("layer"),
             QJsonValue(parse(R"({"type": "integer", "description": "Text layer, 1 = T1."})")));
    QCOMPARE(argOf(tools, "delete_texts", "ids"), parse(R"({"type": "array", "items": {"type": "string"}})"));
    QCOMPARE(argOf(tools, "delete_texts", "all_captions"), parse(R"({"type": "boolean"})"));

    // An argument without a description has no "description" at all.
    QCOMPARE(argOf(tools, "set_clip", "speed"), parse(R"({"type": "number"})"));
    // Paired with undo below: the same type, with and without a description.
    QCOMPARE(argOf(tools, "redo", "steps"), parse(R"({"type": "integer"})"));
    QCOMPARE(argOf(tools, "undo", "steps"), parse(R"({"type": "integer", "description": "Default 1."})"));
}

// The texts carry dashes, quotes, ellipses and signs the models read as the
// user does; they must leave the source intact.
void TestEditorTools::typographicTextsSurvive()
{
    EditorTools host(nullptr);
    const QJsonArray tools = host.tools();
    // The expected text spells its dash as an escape, so it doesn't depend on how this source file
    // is decoded.
    QCOMPARE(toolNamed(tools, "get_frame").value("description").toString(),
             QString::fromUtf8("A picture of the edit at a time (default: the playhead), rendered exactly as it "
                               "exports \u2014 use it to check framing, text placement and colour."));
    QCOMPARE(argOf(tools, "get_frame", "width").value("description").toString(),
             QString::fromUtf8("Pixels, 160\u20131080. Default 480."));
    // The sign before the 1 is U+2212, the true minus; an ASCII hyphen wouldn't match.
    QVERIFY(toolNamed(tools, "set_look").value("description").toString().contains(
        QString::fromUtf8("temperature (\u22121 cool \u2026 1 warm)")));
    QCOMPARE(argOf(tools, "set_clip", "clip").value("description").toString(),
             QString::fromUtf8("Clip id or index \u2014 or 'all'."));
    QVERIFY(toolNamed(tools, "get_transcript").value("description").toString().contains(
        QString::fromUtf8("'[12.40\u201315.10] text'")));
    QVERIFY(toolNamed(tools, "suggest_trims").value("description").toString().contains(
        QString::fromUtf8("filler words (um, uh\u2026)")));
}

void TestEditorTools::catalogueIsBuiltAnewAndEqual()
{
    EditorTools host(nullptr);
    const QJsonArray first = host.tools();
    // A second call on the same host must give the same array, so listing can't use up or reorder
    // anything.
    QCOMPARE(host.tools(), first);
    EditorTools other(nullptr);
    QCOMPARE(other.tools(), first);
}

void TestEditorTools::protocolSdkAcceptsCatalogueAndResults()
{
    const QString node = test::findProgram("node");
    // A missing node or package fails the test instead of skipping it, so the outside check can't
    // drop out unnoticed.
    QVERIFY2(!node.isEmpty(), "node isn't installed (scripts/setup.sh installs it)");
    const QString modules = nodeModules();
    QVERIFY2(QFile::exists(modules + "/@modelcontextprotocol/sdk/package.json") && QFile::exists(modules + "/ajv/package.json"),
             qPrintable("The pinned JavaScript packages aren't installed in " + modules + " (scripts/setup.sh)"));

    StudioPage page(nullptr);
    EditorTools host(&page);
    QImage frame(48, 32, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    QByteArray png;
    // Writes straight into png, which holds the encoded picture once save returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(frame.save(&buffer, "PNG"));

    // One result of each shape: plain text, empty text, an error, a picture, a picture without
    // bytes, and a live call with a non-Latin name. The script's expected count of 6 follows this
    // list.
    const QJsonArray results{
        wire::toolResult("Saved.", false),
        wire::toolResult("", false),
        wire::toolResult(QString::fromUtf8("No project is open \u2014 open one with open_project."), true),
        wire::toolResultWithPicture("The edit at 0.00 s (48\u00d732).", png),
        wire::toolResultWithPicture("empty", QByteArray()),
        host.call(QString::fromUtf8("\u5207\u308b"), {}),
    };
    const auto dir = test::makeTempDir();
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("catalogue.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(QJsonObject{{"tools", host.tools()}, {"results", results}}).toJson());
    // Flushes the data to disk before node opens the file. The directory object stays in scope
    // until the script has finished.
    out.close();

    QString output;
    const bool ok = test::runProgram(node, {QStringLiteral(KAVO_SOURCE_DIR "/tests/tools/mcp_check.mjs"), modules, file},
                                     &output);
    QVERIFY2(ok, qPrintable(output));
    // Success alone isn't enough: the counts show the script went through the whole catalogue and
    // all the results.
    QVERIFY2(output.contains("ok: 31 tools, 6 results"), qPrintable(output));
}

// The moc file included below is needed because the Q_OBJECT class is declared in a .cpp; Qt Test
// finds the slots through the meta-object it defines.
KAVO_GUI_TEST_MAIN(TestEditorTools)
#include "tst_editor_tools.moc"
