// The readers that make sense of a generative-media server's tools and
// results: one table per reader, built from the shapes such servers send.

#include "assistant/higgsfield_tools.h"

#include <QJsonDocument>
#include <QTest>

namespace hf = kavo::wire::higgsfield;

namespace {

// A tool as toolRoles() needs it: no input schema, and a description that is present even when
// empty.
QJsonObject tool(const QString& name, const QString& description = {})
{
    return {{"name", name}, {"description", description}};
}

// A tool as the argument builders need it. "required" is left out when the list is empty, so those
// rows cover a schema without that key, not one with an empty array.
QJsonObject toolWith(const QJsonObject& properties, const QJsonArray& required = {})
{
    QJsonObject schema{{"type", "object"}, {"properties", properties}};
    if (!required.isEmpty())
        schema.insert("required", required);
    return {{"name", "t"}, {"inputSchema", schema}};
}

// Puts the text into one content item, as an MCP tool result does. JSON passed in stays a string,
// so the reader under test has to parse it itself.
QJsonObject textResult(const QString& text)
{
    return {{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}};
}

// QJsonObject keeps its keys sorted, so the expected strings list them alphabetically whatever
// order the reader inserted them in. Comparing text also tells "5" from 5. A value that is neither
// object nor array comes out as [].
QString compact(const QJsonValue& value)
{
    return value.isObject() ? QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))
                            : QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

using Roles = QHash<int, QString>;

} // namespace

// Each reader has a _data table and a short test that feeds it row by row. The readers are called
// as plain functions on JSON built here, so there is no setup and the rows don't depend on each
// other.
class TestHiggsfieldTools : public QObject {
    Q_OBJECT

private slots:
    void roles_data();
    void roles();
    void arguments_data();
    void arguments();
    void statusArguments_data();
    void statusArguments();
    void jobId_data();
    void jobId();
    void mediaLinks_data();
    void mediaLinks();
    void modelChoices_data();
    void modelChoices();
    void credits_data();
    void credits();
    void failures_data();
    void failures();
};

// The roles are plain numbers. In the first row 0 goes to generate_image, 1 to text_to_video, 3 to
// get_models, 4 to get_balance and 6 to job_status; 2 falls to text_to_video again, and
// create_character gets nothing. The expected hash is complete: a role missing from it must stay
// unassigned.
void TestHiggsfieldTools::roles_data()
{
    QTest::addColumn<QJsonArray>("tools");
    QTest::addColumn<Roles>("expected");
    QTest::newRow("a whole service") << QJsonArray{tool("text_to_video"), tool("generate_image"),
                                                   tool("create_character"), tool("get_models"),
                                                   tool("get_balance"), tool("job_status")}
                                     << Roles{{1, "text_to_video"}, {0, "generate_image"}, {2, "text_to_video"},
                                              {3, "get_models"}, {4, "get_balance"}, {6, "job_status"}};
    // Matching ignores case, but the name is handed back as the server spelled it, since a call
    // has to use that spelling.
    QTest::newRow("capitals are kept") << QJsonArray{tool("Generate_Video")}
                                       << Roles{{1, "Generate_Video"}, {2, "Generate_Video"}};
    // The word "image" in the name doesn't earn it role 0; it takes 1 and 2 like any video tool.
    QTest::newRow("image_to_video is no picture tool") << QJsonArray{tool("image_to_video")}
                                                       << Roles{{1, "image_to_video"}, {2, "image_to_video"}};
    // It still counts for role 0, but unlike the video tools above it isn't taken for role 2 as
    // well.
    QTest::newRow("a character tool is no fallback") << QJsonArray{tool("create_character_image")}
                                                     << Roles{{0, "create_character_image"}};
    // One word form decides: generate_status takes 2 and not 6, generation_status takes 6 and not
    // 2.
    QTest::newRow("generation is no generator word") << QJsonArray{tool("generate_status"), tool("generation_status")}
                                                     << Roles{{2, "generate_status"}, {6, "generation_status"}};
    // The name alone says nothing here, so the description is read too, with its capitals ignored.
    QTest::newRow("balance named in the description")
        << QJsonArray{tool("account", QStringLiteral("Shows your Credit Balance."))} << Roles{{4, "account"}};
    QTest::newRow("credit in the name") << QJsonArray{tool("credits")} << Roles{{4, "credits"}};
    // model_info comes first in the list and still loses, so the order of the tools doesn't settle
    // role 3.
    QTest::newRow("model lists") << QJsonArray{tool("model_info"), tool("list_models")} << Roles{{3, "list_models"}};
    QTest::newRow("models alone") << QJsonArray{tool("models")} << Roles{{3, "models"}};
    QTest::newRow("get_model") << QJsonArray{tool("get_model")} << Roles{{3, "get_model"}};
    // An empty object and a bare number are stepped over without stopping the search: the tool
    // behind them still gets its role.
    QTest::newRow("a tool without a name or of another type") << QJsonArray{QJsonObject{}, 5, tool("result")}
                                                              << Roles{{6, "result"}};
}

void TestHiggsfieldTools::roles()
{
    QFETCH(QJsonArray, tools);
    // The alias is needed because the comma in QHash<int, QString> would split the macro's
    // arguments.
    QFETCH(Roles, expected);
    // Compares the whole hash, so a role given out too freely fails as surely as a missing one.
    QCOMPARE(hf::toolRoles(tools), expected);
}

// The prompt is "a cat" in every row; the columns vary the schema and the optional values.
void TestHiggsfieldTools::arguments_data()
{
    QTest::addColumn<QJsonObject>("tool");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<int>("seconds"); // -1: none
    QTest::addColumn<QString>("expected");
    // Only duration declares a type. The empty schemas of the others show that a property's name
    // is enough for it to be filled.
    const QJsonObject typed{{"text", QJsonObject{}},
                            {"model", QJsonObject{}},
                            {"ratio", QJsonObject{}},
                            {"duration", QJsonObject{{"type", "string"}}}};
    // Without a schema nothing says which other keys the tool accepts, so the model, the aspect
    // and the 5 seconds are dropped.
    QTest::newRow("no properties: only the prompt")
        << QJsonObject{{"name", "t"}} << "m1" << "9:16" << 5 << R"({"prompt":"a cat"})";
    QTest::newRow("keys the schema names, duration as text")
        << toolWith(typed) << "m1" << "9:16" << 5 << R"({"duration":"5","model":"m1","ratio":"9:16","text":"a cat"})";
    // A copy, because the untouched schema is used again further down.
    QJsonObject integer = typed;
    integer["duration"] = QJsonObject{{"type", "integer"}};
    QTest::newRow("duration as a number") << toolWith(integer) << "m1" << "9:16" << 5
                                          << R"({"duration":5,"model":"m1","ratio":"9:16","text":"a cat"})";
    // A duration without a declared type goes out as a number. The empty aspect leaves ratio out
    // although the schema has it.
    integer["duration"] = QJsonObject{};
    QTest::newRow("duration without a type") << toolWith(integer) << "m1" << "" << 5
                                             << R"({"duration":5,"model":"m1","text":"a cat"})";
    // The prompt isn't forced under a key the schema lacks, and image_url isn't mistaken for a
    // place to put it. Only model_id finds a value.
    QTest::newRow("no prompt key among the properties")
        << toolWith({{"image_url", QJsonObject{}}, {"model_id", QJsonObject{}}}) << "m1" << "9:16" << 5
        << R"({"model_id":"m1"})";
    // Values that weren't chosen are left out, not sent as empty strings or -1.
    QTest::newRow("empty model, empty aspect, no seconds")
        << toolWith(typed) << "" << "" << -1 << R"({"text":"a cat"})";
    // prompt beats query and seconds beats length. The model m1 vanishes because no property takes
    // it.
    QTest::newRow("first key of each list wins")
        << toolWith({{"query", QJsonObject{}}, {"prompt", QJsonObject{}}, {"seconds", QJsonObject{}},
                     {"length", QJsonObject{}}, {"aspectRatio", QJsonObject{}}})
        << "m1" << "1:1" << 8 << R"({"aspectRatio":"1:1","prompt":"a cat","seconds":8})";
}

void TestHiggsfieldTools::arguments()
{
    QFETCH(QJsonObject, tool);
    QFETCH(QString, model);
    QFETCH(QString, aspect);
    QFETCH(int, seconds);
    QFETCH(QString, expected);
    // A table column can't easily leave a number out, so a negative one becomes the empty optional
    // here.
    const std::optional<int> duration = seconds < 0 ? std::nullopt : std::optional<int>(seconds);
    QCOMPARE(compact(hf::toolArguments(tool, QStringLiteral("a cat"), model, aspect, duration)), expected);
}

// The job's id is J1 in every row; what varies is the key it has to go under.
void TestHiggsfieldTools::statusArguments_data()
{
    QTest::addColumn<QJsonObject>("tool");
    QTest::addColumn<QString>("expected");
    // verbose stands first among the required arguments but doesn't look like an id, so it is
    // passed over and isn't filled in either.
    QTest::newRow("the id-like required argument")
        << toolWith({{"generationId", QJsonObject{}}, {"verbose", QJsonObject{}}}, {"verbose", "generationId"})
        << R"({"generationId":"J1"})";
    // Nothing is required here, so the properties themselves are searched. They come sorted, and
    // "id" sorts before "request_id".
    QTest::newRow("the first id-like property, sorted")
        << toolWith({{"request_id", QJsonObject{}}, {"id", QJsonObject{}}}) << R"({"id":"J1"})";
    // With no schema to read, job_id is the key to fall back on.
    QTest::newRow("no schema") << QJsonObject{{"name", "s"}} << R"({"job_id":"J1"})";
}

void TestHiggsfieldTools::statusArguments()
{
    QFETCH(QJsonObject, tool);
    QFETCH(QString, expected);
    QCOMPARE(compact(hf::statusArguments(tool, QStringLiteral("J1"))), expected);
}

// The id can sit under several key names, at several depths, and either in the text or in
// structuredContent.
void TestHiggsfieldTools::jobId_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("an empty job_id is passed over") << textResult(R"({"job_id": "", "id": "abc"})") << "abc";
    // job_id comes first in the text, but its value is a number, and a string under another key is
    // preferred to it.
    QTest::newRow("strings before numbers") << textResult(R"({"job_id": 5, "id": "x"})") << "x";
    // Cut, not rounded: 17.9 gives 17 and not 18.
    QTest::newRow("a number loses its fraction") << textResult(R"({"jobId": 17.9})") << "17";
    QTest::newRow("nested") << textResult(R"({"result": {"request_id": "r1"}})") << "r1";
    // The first element has no id key, and its plain number isn't taken for one; the search moves
    // on to the second.
    QTest::newRow("in an array") << textResult(R"([{"a": 1}, {"task_id": "t9"}])") << "t9";
    // The sentence can't be parsed as JSON. That must not end the search, because the id lies one
    // level down in structuredContent.
    QJsonObject structured = textResult(QStringLiteral("Queued, come back later."));
    structured.insert("structuredContent", QJsonObject{{"data", QJsonObject{{"generation_id", "g7"}}}});
    QTest::newRow("text that isn't JSON, then structuredContent") << structured << "g7";
    QTest::newRow("nothing") << textResult(R"({"status": "ok"})") << "";
}

void TestHiggsfieldTools::jobId()
{
    QFETCH(QJsonObject, result);
    QFETCH(QString, expected);
    // A result without an id becomes the empty string the last row expects.
    QCOMPARE(hf::jobID(result).value_or(QString()), expected);
}

// The expected lists are in order: links come out in the order the result holds them.
void TestHiggsfieldTools::mediaLinks_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a link in a sentence loses its full stop")
        << textResult("Here it is: https://cdn.example.com/a/pic.png.") << QStringList{"https://cdn.example.com/a/pic.png"};
    // Starts from a text result and puts a resource_link in front of the same text item. The array
    // on the right copies the old item before content is replaced.
    QJsonObject twice = textResult("Saved to https://cdn.example.com/v.mp4");
    twice["content"] = QJsonArray{QJsonObject{{"type", "resource_link"}, {"uri", "https://cdn.example.com/v.mp4"}},
                                  twice["content"].toArray().first()};
    QTest::newRow("the same link twice is one") << twice << QStringList{"https://cdn.example.com/v.mp4"};
    // The extension is recognised in capitals and with a query behind it. The query stays, since a
    // signed link would fail without it; only the closing "!" goes.
    QTest::newRow("capital extension and a query")
        << textResult("https://cdn.example.com/video.MP4?sig=1&x=2!") << QStringList{"https://cdn.example.com/video.MP4?sig=1&x=2"};
    // Each candidate fails for its own reason: the ftp scheme, a data address, a path without a
    // media extension, and an extension that isn't media.
    QTest::newRow("not media") << textResult("ftp://h/a.mp4 data:image/png;base64,AA https://h/jobs/1/status https://h/a.txt")
                               << QStringList{};
    // The closing quotes end the links, so neither a quote nor a comma sticks to them.
    QTest::newRow("inside a JSON string") << textResult(R"({"images": ["https://h/x/1.webp", "https://h/x/2.jpeg"]})")
                                          << QStringList{"https://h/x/1.webp", "https://h/x/2.jpeg"};
    // The address sits inside the nested resource object and is plain http, which is accepted. The
    // second link is buried in structuredContent, comes after the content's own and loses its
    // semicolon.
    QJsonObject resource{{"content", QJsonArray{QJsonObject{{"type", "resource"},
                                                           {"resource", QJsonObject{{"uri", "http://127.0.0.1/r.gif"}}}}}}};
    resource.insert("structuredContent", QJsonObject{{"deep", QJsonArray{QJsonObject{{"k", "see https://h/m.mov;"}}}}});
    QTest::newRow("resource and structuredContent") << resource << QStringList{"http://127.0.0.1/r.gif", "https://h/m.mov"};
}

void TestHiggsfieldTools::mediaLinks()
{
    QFETCH(QJsonObject, result);
    QFETCH(QStringList, expected);
    QStringList found;
    for (const QUrl& url : hf::mediaURLs(result))
        found << url.toString();
    QCOMPARE(found, expected);
}

// Servers list models as JSON or as prose, so the rows go from structured answers to lines of
// text.
void TestHiggsfieldTools::modelChoices_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QStringList>("expected");
    // An entry without a usable key, like {"x": 1}, is dropped and the others stay.
    QTest::newRow("strings and entry objects") << textResult(R"({"models": ["a", {"id": "b"}, {"x": 1}]})")
                                               << QStringList{"a", "b"};
    // An empty "data" doesn't end the search; the reader goes on to "items".
    QTest::newRow("first non-empty container") << textResult(R"({"data": [], "items": ["x"]})") << QStringList{"x"};
    // The second entry has both keys, and its name wins over its slug: n1, not s2.
    QTest::newRow("a bare array of entries") << textResult(R"([{"slug": "s1"}, {"name": "n1", "slug": "s2"}])")
                                             << QStringList{"s1", "n1"};
    // The bullets are stripped, but the hyphen and the dot inside beta-2.1 stay. The closing
    // sentence must not turn up as a model.
    QTest::newRow("lines of text") << textResult(QStringLiteral("- alpha\n* beta-2.1\n\nPick any of these models please"))
                                   << QStringList{"alpha", "beta-2.1"};
    // Sixty characters without a blank are still too long for a model name.
    QTest::newRow("bullets and a line too long")
        << textResult(QStringLiteral("\u2022 gamma\n") + QString(60, QLatin1Char('z'))) << QStringList{"gamma"};
    // The fallback reads the JSON text as a line, and that line must not be offered as a model.
    QTest::newRow("JSON without models falls back to lines") << textResult(R"({"models": []})")
                                                             << QStringList{};
}

void TestHiggsfieldTools::modelChoices()
{
    QFETCH(QJsonObject, result);
    QFETCH(QStringList, expected);
    QCOMPARE(hf::modelChoicesFromResult(result), expected);
}

// The result is text for display, so numbers and sentences both end up as strings.
void TestHiggsfieldTools::credits_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a number") << textResult(R"({"credits": 120})") << "120";
    QTest::newRow("a text") << textResult(R"({"balance": "40 credits"})") << "40 credits";
    // The search goes on after a value of the wrong type: true is skipped and 3 is found under
    // "remaining".
    QTest::newRow("other types are passed over") << textResult(R"({"credits": true, "remaining": 3})") << "3";
    QTest::newRow("a fraction") << textResult(R"({"credits": 12.5})") << "12.5";
    // Numbers are written with six significant digits, as QString::number does for a double by
    // default, so 1234567 turns into exponent form.
    QTest::newRow("seven digits") << textResult(R"({"credits": 1234567})") << "1.23457e+06";
    // The empty first line is skipped and the blanks around the sentence are trimmed; "more" is
    // ignored.
    QTest::newRow("the first line with words")
        << textResult(QStringLiteral("\n  You have 40 credits.  \nmore")) << "You have 40 credits.";
    // An empty result still gives something to show: a dash.
    QTest::newRow("nothing") << QJsonObject{} << QStringLiteral("—");
}

void TestHiggsfieldTools::credits()
{
    QFETCH(QJsonObject, result);
    QFETCH(QString, expected);
    QCOMPARE(hf::creditsText(result), expected);
}

// The reader looks for telltale wording in the result's text, so the rows mix JSON and plain
// sentences.
void TestHiggsfieldTools::failures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failed");
    QTest::newRow("quoted FAILED") << R"({"status": "FAILED"})" << true;
    QTest::newRow("status: failed in capitals") << "Status: Failed" << true;
    // "failed" on its own isn't enough. It has to be quoted or follow "status:", or ordinary prose
    // would end a job.
    QTest::newRow("the bare word") << "failed to reach the server" << false;
    // The mere presence of the member counts, even with null as its value.
    QTest::newRow("an error member") << R"({"error": null})" << true;
    QTest::newRow("nsfw") << R"({"reason": "nsfw"})" << true;
    QTest::newRow("canceled") << R"({"state": "Canceled"})" << true;
    QTest::newRow("empty") << "" << false;
}

void TestHiggsfieldTools::failures()
{
    QFETCH(QString, text);
    QFETCH(bool, failed);
    // The text goes in wrapped as a tool result, the shape a status call returns.
    QCOMPARE(hf::jobFailed(textResult(text)), failed);
}

QTEST_GUILESS_MAIN(TestHiggsfieldTools)
#include "tst_higgsfield_tools.moc"
