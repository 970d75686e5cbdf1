// The OpenAI Chat Completions wire form: bodies, headers, tools, the
// conversation's messages, replies, errors and the chat-model list.

#include "assistant/wire_openai.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QJsonDocument>
#include <QTest>

using namespace kavo;
namespace api = kavo::wire::openai;

// Covers both directions of a chat without sending anything. On the way out come the body,
// headers, tool list, tool results and pictures; on the way back, the parsed reply, the message
// kept for the history, error texts and the model list. Inputs are literal JSON, and results are
// compared as JSON values, or as compact text where the exact form matters.
class TestWireOpenAI : public QObject {
    Q_OBJECT
private slots:
    void bodyAndHeaders();
    void toolsFromTheCatalogue();
    // Qt Test pairs a table with its test by this name plus the suffix _data, so the two must be
    // renamed together.
    void toolMessages_data();
    void toolMessages();
    void picturesMessages();
    void replies_data();
    void replies();
    void assistantMessages_data();
    void assistantMessages();
    void errorTexts_data();
    void errorTexts();
    void chatModels();
    void endpoints();
};

namespace {

// Invalid text, or a top level that is not an object, gives an empty object. The error rows that
// contain no JSON are unaffected, since they pass their bytes on directly.
QJsonObject object(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).object();
}

// Invalid text gives an empty array. A typo in an expected literal therefore appears as a size or
// value mismatch.
QJsonArray array(const QByteArray& text)
{
    return QJsonDocument::fromJson(text).array();
}

// QJsonObject keeps its keys sorted, so the same object always gives the same text. Expected
// literals compared with this output must list their keys alphabetically, without spaces.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

void TestWireOpenAI::bodyAndHeaders()
{
    // With no tools the "tools" key is left out altogether rather than sent as an empty array.
    const QJsonObject empty = api::requestBody("gpt-5", "Sys", QJsonArray(), QJsonArray());
    QCOMPARE(compact(empty), QByteArray(R"({"messages":[{"content":"Sys","role":"system"}],"model":"gpt-5"})"));
    const QJsonArray tools = array(R"([{"type":"function","function":{"name":"save"}}])");
    const QJsonArray history = array(R"([{"role":"user","content":"Hi"},{"role":"assistant","content":null}])");
    const QJsonObject body = api::requestBody("o3", "Sys", tools, history);
    QCOMPARE(body.keys(), (QStringList{"messages", "model", "tools"}));
    QCOMPARE(body.value("tools").toArray(), tools);
    // The system text becomes the first message and the history follows unchanged. The null
    // content of the assistant's turn must stay null, neither dropped nor turned into an empty
    // string.
    QCOMPARE(body.value("messages").toArray(),
             array(R"([{"role":"system","content":"Sys"},{"role":"user","content":"Hi"},{"role":"assistant","content":null}])"));

    const auto headers = api::headers("sk-ü");
    QCOMPARE(headers.size(), 2);
    // The non-ASCII letter shows which encoding the key gets: as UTF-8 it takes two bytes, C3 BC,
    // where Latin-1 would give the single byte FC.
    QCOMPARE(headers.value("Authorization"), "Bearer " + QString("sk-ü").toUtf8());
    QCOMPARE(headers.value("Content-Type"), QByteArray("application/json"));
}

void TestWireOpenAI::toolsFromTheCatalogue()
{
    // An entry without a usable name is dropped, because a function can't be called without one. A
    // missing or wrongly typed description becomes "" and such a schema becomes an object with no
    // properties, so "bare" and "odd" end up alike. The remaining entries keep their order.
    const QJsonArray catalogue = array(R"([
        {"name": "seek", "description": "Moves.", "inputSchema": {"type": "object", "properties": {"time": {"type": "number"}}, "required": ["time"]}},
        {"name": null},
        {"name": "bare"},
        {"name": "odd", "description": ["x"], "inputSchema": "schema"}])");
    QCOMPARE(api::tools(catalogue), array(R"([
        {"type": "function", "function": {"name": "seek", "description": "Moves.", "parameters": {"type": "object", "properties": {"time": {"type": "number"}}, "required": ["time"]}}},
        {"type": "function", "function": {"name": "bare", "description": "", "parameters": {"type": "object", "properties": {}}}},
        {"type": "function", "function": {"name": "odd", "description": "", "parameters": {"type": "object", "properties": {}}}}])"));
}

// A tool message carries text only here. Pictures travel in a separate user message, built by
// picturesMessage, and a note takes their place when the result has no text of its own.
void TestWireOpenAI::toolMessages_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("content");
    QTest::newRow("text") << wire::toolResult("Cut 2 ranges.", false) << "Cut 2 ranges.";
    QTest::newRow("error") << wire::toolResult("No clip.", true) << "Error: No clip.";
    QTest::newRow("picture only") << object(R"({"content":[{"type":"image","mimeType":"image/png","data":"QQ=="}]})")
                                  << QString::fromUtf8("(a picture \u2014 attached next)");
    // Real text wins over the note about a picture, so the note is absent although a picture is
    // attached.
    QTest::newRow("text and picture") << wire::toolResultWithPicture("The edit at 1.00 s.", "x") << "The edit at 1.00 s.";
    QTest::newRow("neither") << object(R"({"content":[]})") << "(no output)";
    QTest::newRow("error with neither") << object(R"({"content":[],"isError":true})") << "Error: (no output)";
    // Only a JSON true marks an error; the string "yes" does not and adds no prefix.
    QTest::newRow("isError a string") << object(R"({"content":[{"type":"text","text":"a"}],"isError":"yes"})") << "a";
}

void TestWireOpenAI::toolMessages()
{
    QFETCH(QJsonObject, result);
    QFETCH(QString, content);
    const QJsonObject message = api::toolMessage("call_9", result);
    // The whole object is compared, so no further key may appear. The id ties the answer to the
    // call the model made.
    QCOMPARE(message, (QJsonObject{{"role", "tool"}, {"tool_call_id", "call_9"}, {"content", content}}));
}

void TestWireOpenAI::picturesMessages()
{
    const QJsonObject text = wire::toolResult("a", false);
    // No results, or results without pictures, give no message at all, which spares the caller
    // from sending one with nothing to show.
    QVERIFY(!api::picturesMessage({}).has_value());
    QVERIFY(!api::picturesMessage({text, wire::toolResult("b", true)}).has_value());
    // The three bytes of "PNG" encode to UE5H, which is the text expected in the data URL below.
    const QJsonObject frame = wire::toolResultWithPicture("f", "PNG");
    const auto one = api::picturesMessage({text, frame});
    QVERIFY(one.has_value());
    QCOMPARE(compact(*one), QByteArray(R"({"content":[{"text":"Pictures returned by the tools above:","type":"text"},)"
                                       R"({"image_url":{"url":"data:image/png;base64,UE5H"},"type":"image_url"}],"role":"user"})"));
    // Every picture of every result, in order.
    const QJsonObject two = object(R"({"content":[{"type":"image","mimeType":"image/jpeg","data":"AA"},{"type":"image","data":"BB"}]})");
    // The size of 4 comes from one leading text, one picture from frame, none from text and two
    // from two. Positions 2 and 3 are thus the pair from the last result.
    const auto three = api::picturesMessage({frame, text, two});
    QVERIFY(three.has_value());
    const QJsonArray content = three->value("content").toArray();
    QCOMPARE(content.size(), 4);
    QCOMPARE(content.at(2).toObject().value("image_url").toObject().value("url").toString(), QString("data:image/jpeg;base64,AA"));
    // This picture names no mimeType and is taken as image/png. Its data is already base64 and
    // goes into the URL as it stands.
    QCOMPARE(content.at(3).toObject().value("image_url").toObject().value("url").toString(), QString("data:image/png;base64,BB"));
}

void TestWireOpenAI::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("calls"); // "id:name:input" joined by spaces

    // The first four rows lack a message object in the first choice, each at a different depth.
    // They must count as no reply at all, not as an empty one.
    QTest::newRow("no choices") << QByteArray(R"({"id":"x"})") << false << "" << "";
    QTest::newRow("empty choices") << QByteArray(R"({"choices":[]})") << false << "" << "";
    QTest::newRow("no message") << QByteArray(R"({"choices":[{"finish_reason":"stop"}]})") << false << "" << "";
    QTest::newRow("message not an object") << QByteArray(R"({"choices":[{"message":"Hi"}]})") << false << "" << "";
    QTest::newRow("text") << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":"Hello"},"finish_reason":"stop"}]})")
                          << true << "Hello" << "";
    // The arguments arrive as JSON inside a string and are parsed into an object. That is why
    // "end" comes before "start" in the expected text, and why the spaces around {} are gone.
    QTest::newRow("null content, two calls")
        << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":null,"tool_calls":[
                      {"id":"c1","type":"function","function":{"name":"cut","arguments":"{\"ranges\":[{\"start\":1,\"end\":2}]}"}},
                      {"id":"c2","type":"function","function":{"name":"get_frame","arguments":" {} "}}]}}]})")
        << true << "" << R"(c1:cut:{"ranges":[{"end":2,"start":1}]} c2:get_frame:{})";
    // Five calls go in and three come out. Empty arguments count as {}, while broken JSON and an
    // array are kept as calls with the refused set, so the tool can still answer them. The call
    // without an id and the one without a name are left out.
    QTest::newRow("arguments empty, not JSON, an array; an id missing")
        << QByteArray(R"({"choices":[{"message":{"content":"","tool_calls":[
                      {"id":"a","function":{"name":"save","arguments":""}},
                      {"id":"b","function":{"name":"save","arguments":"{oops"}},
                      {"id":"c","function":{"name":"save","arguments":"[1,2]"}},
                      {"function":{"name":"save","arguments":"{}"}},
                      {"id":"e","function":{"arguments":"{}"}}]}}]})")
        << true << "" << "a:save:{} b:save:refused c:save:refused";
    // A refusal still parses as a reply, with empty text and no calls; its wording is not copied
    // into the text.
    QTest::newRow("refusal") << QByteArray(R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"I can't help with that."}}]})")
                             << true << "" << "";
    QTest::newRow("only the first choice") << QByteArray(R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})")
                                           << true << "one" << "";
}

void TestWireOpenAI::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, parses);
    QFETCH(QString, text);
    QFETCH(QString, calls);
    const QJsonObject input = object(reply);
    const auto parsed = api::parseReply(input);
    QCOMPARE(parsed.has_value(), parses);
    if (!parsed)
        return;
    // The message is handed on exactly as received, so that assistantMessage can later pick out
    // what belongs in the history.
    QCOMPARE(parsed->message, input.value("choices").toArray().first().toObject().value("message").toObject());
    QCOMPARE(parsed->text, text);
    QStringList got;
    // Arguments that are no object reach the tools as the set they refuse.
    const QJsonObject refused = toolArguments(QJsonValue(QJsonValue::Null));
    for (const ToolUse& call : parsed->toolCalls)
        got.append(call.id + ':' + call.name + ':' + (call.input == refused ? QByteArray("refused") : QJsonDocument(call.input).toJson(QJsonDocument::Compact)));
    // Joining the calls in sequence checks their order and number along with their content.
    QCOMPARE(got.join(' '), calls);
}

// A reply's message may hold fields that are not to be sent back with the next request. Only role,
// content and tool_calls are kept, so "annotations" and "refusal" disappear.
void TestWireOpenAI::assistantMessages_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("text") << QByteArray(R"({"role":"assistant","content":"Hi","annotations":[]})")
                          << QByteArray(R"({"content":"Hi","role":"assistant"})");
    // The arguments stay the string they were, unlike in parseReply, which turns them into an
    // object.
    QTest::newRow("null content and calls")
        << QByteArray(R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function","function":{"name":"save","arguments":"{}"}}]})")
        << QByteArray(R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"{}","name":"save"},"id":"c1","type":"function"}]})");
    QTest::newRow("refusal keeps role and content only")
        << QByteArray(R"({"role":"assistant","content":null,"refusal":"No."})")
        << QByteArray(R"({"content":null,"role":"assistant"})");
    // The role is filled in when absent, but missing content is not replaced by null. An empty
    // tool_calls array is removed rather than stored.
    QTest::newRow("missing content stays missing; empty calls dropped")
        << QByteArray(R"({"tool_calls":[]})") << QByteArray(R"({"role":"assistant"})");
}

void TestWireOpenAI::assistantMessages()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, stored);
    QCOMPARE(compact(api::assistantMessage(object(message))), stored);
}

void TestWireOpenAI::errorTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // For 401 the server's own message is ignored: it quotes part of the key, and the fixed text
    // tells the user where to correct it.
    QTest::newRow("401") << 401 << QByteArray(R"({"error":{"message":"Incorrect API key provided: sk-abc"}})")
                         << QString::fromUtf8("The OpenAI API key was refused. Check it in Settings \u203a Plugins.");
    // Without a message in a JSON body the text falls back to the status number. The next row has
    // the same status but a message, which is then shown word for word.
    QTest::newRow("429 no JSON") << 429 << QByteArray("slow down") << "ChatGPT answered with HTTP 429.";
    QTest::newRow("429 with a message") << 429 << QByteArray(R"({"error":{"message":"Rate limit reached."}})")
                                        << "Rate limit reached.";
    QTest::newRow("500 HTML") << 500 << QByteArray("<html>oops</html>") << "ChatGPT answered with HTTP 500.";
    QTest::newRow("400 message") << 400 << QByteArray(R"({"error":{"message":"Invalid value for 'content'.","type":"invalid_request_error"}})")
                                 << "Invalid value for 'content'.";
}

void TestWireOpenAI::errorTexts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QCOMPARE(api::errorText(status, body), text);
}

void TestWireOpenAI::chatModels()
{
    // An id must begin with "gpt-" or "o" in lower case, so "GPT-5", "Gpt-x" and
    // "chatgpt-4o-latest" fall out while "orange" stays. Ids that pass this but name another use,
    // such as moderation, audio, image, search or instruct, are dropped too, as are entries whose
    // id is a number or missing.
    const QJsonObject list = object(R"({"object":"list","data":[
        {"id":"gpt-5"},{"id":"o3"},{"id":"omni-moderation-latest"},{"id":"gpt-4o-audio-preview"},
        {"id":"gpt-4o-realtime"},{"id":"tts-1"},{"id":"gpt-4o-mini-tts"},{"id":"gpt-4o-transcribe"},
        {"id":"whisper-1"},{"id":"text-embedding-3"},{"id":"gpt-image-1"},{"id":"dall-e-3"},
        {"id":"gpt-4o-search-preview"},{"id":"gpt-3.5-turbo-instruct"},{"id":"GPT-5"},{"id":"Gpt-x"},
        {"id":"chatgpt-4o-latest"},{"id":"orange"},{"id":"o1-mini"},{"id":"gpt-4.1"},{"id":"gpt-5"},
        {"id":5},{"name":"gpt-x"}]})");
    // Sorted as text, so digits come before letters: o1-mini, o3, orange. An id listed twice stays
    // twice, as "gpt-5" shows.
    QCOMPARE(api::chatModels(list), (QStringList{"gpt-4.1", "gpt-5", "gpt-5", "o1-mini", "o3", "orange"}));
    QVERIFY(api::chatModels(QJsonObject()).isEmpty());
}

void TestWireOpenAI::endpoints()
{
    // The addresses compared below are the defaults, so a value set in the environment of whoever
    // runs the test has to go first. The change lasts for the rest of the process.
    qunsetenv("KAVO_OPENAI_URL");
    QCOMPARE(api::chatCompletionsEndpoint(), QUrl("https://api.openai.com/v1/chat/completions"));
    QCOMPARE(api::modelsEndpoint(), QUrl("https://api.openai.com/v1/models"));
}

// These checks use no windows, so an application object without the GUI part is enough.
QTEST_GUILESS_MAIN(TestWireOpenAI)
#include "tst_wire_openai.moc"
