/*
 * Translates between the program's own shapes and OpenAI's chat completions JSON. On the way out,
 * tools converts the catalogue and requestBody joins it with the system text and the history; on
 * the way back, parseReply yields the raw message together with its readable calls.
 * assistantMessage cuts that raw message down for the history, and toolMessage answers each call
 * under the id it came with. Apart from the two cached endpoint URLs, nothing is remembered
 * between calls.
 */
#include "assistant/wire_openai.h"

#include "core/service_origin.h"
#include "assistant/mcp_messages.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QJsonDocument>

#include <algorithm>

namespace kavo::wire::openai {

namespace {

// The two texts are simply joined, so path has to begin with a slash.
QUrl endpoint(const QString& path)
{
    return QUrl(openaiApiOrigin().toString(QUrl::StripTrailingSlash) + path);
}

// A tool call's "arguments" is JSON text; only an object is an argument set.
// No text is no arguments; text that holds anything else (a reply cut short,
// a list) reaches the tools as arguments they refuse, never as none.
QJsonObject argumentsObject(const QJsonValue& arguments)
{
    if (!arguments.isString())
        return toolArguments(arguments);
    const QString text = arguments.toString();
    if (text.trimmed().isEmpty())
        return QJsonObject();
    const std::optional<QJsonValue> parsed = parseJson(text);
    // Text that doesn't parse, such as an object missing its closing brace, is passed on as a JSON
    // string, so toolArguments sees that something was sent.
    return toolArguments(parsed ? *parsed : QJsonValue(text));
}

} // namespace

QUrl chatCompletionsEndpoint()
{
    // Built once, so the origin is asked for on the first call only; modelsEndpoint does the same.
    static const QUrl url = endpoint(QStringLiteral("/v1/chat/completions"));
    return url;
}

QUrl modelsEndpoint()
{
    static const QUrl url = endpoint(QStringLiteral("/v1/models"));
    return url;
}

QJsonObject requestBody(const QString& model, const QString& system, const QJsonArray& tools,
                        const QJsonArray& messages)
{
    // The system text travels as the first message of each request, so the stored history doesn't
    // contain it and a changed text applies from the next request on.
    QJsonArray all{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}}};
    for (const QJsonValue& m : messages)
        all.append(m);
    QJsonObject body{{QStringLiteral("model"), model}, {QStringLiteral("messages"), all}};
    // The key is left out when there are no tools, because the service refuses an empty list.
    if (!tools.isEmpty())
        body.insert(QStringLiteral("tools"), tools);
    return body;
}

QHash<QByteArray, QByteArray> headers(const QString& apiKey)
{
    return {{"Authorization", "Bearer " + apiKey.toUtf8()}, {"Content-Type", "application/json"}};
}

QJsonArray tools(const QJsonArray& catalogue)
{
    QJsonArray out;
    for (const QJsonValue& v : catalogue) {
        const QJsonObject tool = v.toObject();
        const QJsonValue name = tool.value(QLatin1String("name"));
        // A tool without a name could not be called, so it is skipped and the rest of the
        // catalogue is still offered.
        if (!name.isString())
            continue;
        const QJsonValue schema = tool.value(QLatin1String("inputSchema"));
        // Without a schema the tool is still offered, described as an object with no properties.
        const QJsonObject parameters = schema.isObject()
            ? schema.toObject()
            : QJsonObject{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), QJsonObject()}};
        out.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("function")},
            {QStringLiteral("function"),
             QJsonObject{{QStringLiteral("name"), name},
                         {QStringLiteral("description"), tool.value(QLatin1String("description")).toString()},
                         {QStringLiteral("parameters"), parameters}}}});
    }
    return out;
}

QJsonObject assistantMessage(const QJsonObject& message)
{
    QJsonObject out{{QStringLiteral("role"), QStringLiteral("assistant")}};
    // The content is copied even when it is null, which is normal beside tool calls. A null
    // without calls is replaced by ChatGPTFormat::storeReply.
    if (message.contains(QLatin1String("content")))
        out.insert(QStringLiteral("content"), message.value(QLatin1String("content")));
    // Role, content and tool calls are all that is carried over; other fields of the reply are not
    // sent back.
    const QJsonArray calls = message.value(QLatin1String("tool_calls")).toArray();
    if (!calls.isEmpty())
        out.insert(QStringLiteral("tool_calls"), calls);
    return out;
}

QJsonObject toolMessage(const QString& toolCallId, const QJsonObject& result)
{
    QString text = toolResultText(result);
    // The content is text only, so pictures get a pointer to the message that picturesMessage
    // builds. The error prefix is added last, which makes a failed result without any output read
    // "Error: (no output)".
    if (text.isEmpty())
        text = toolResultPictures(result).isEmpty() ? QStringLiteral("(no output)")
                                                    : QStringLiteral("(a picture — attached next)");
    if (toolResultIsError(result))
        text = QStringLiteral("Error: ") + text;
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("tool")},
                       {QStringLiteral("tool_call_id"), toolCallId},
                       {QStringLiteral("content"), text}};
}

std::optional<QJsonObject> picturesMessage(const QList<QJsonObject>& results)
{
    QJsonArray content{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                   {QStringLiteral("text"), QStringLiteral("Pictures returned by the tools above:")}}};
    for (const QJsonObject& result : results) {
        for (const auto& [mime, data] : toolResultPictures(result)) {
            // The data goes into the URL unchanged, so it must already be base64 text.
            content.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("image_url")},
                {QStringLiteral("image_url"),
                 QJsonObject{{QStringLiteral("url"), QStringLiteral("data:") + mime + QStringLiteral(";base64,") + data}}}});
        }
    }
    // The caption is always the first entry, so a size of 1 means that no result held a picture;
    // two pictures give a size of 3.
    if (content.size() == 1)
        return std::nullopt;
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}};
}

std::optional<ChatGPTReply> parseReply(const QJsonObject& reply)
{
    const QJsonArray choices = reply.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty())
        return std::nullopt;
    // Only the first choice is read; requestBody doesn't ask for more than one.
    const QJsonValue message = choices.first().toObject().value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    ChatGPTReply out;
    out.message = message.toObject();
    out.text = out.message.value(QLatin1String("content")).toString();
    for (const QJsonValue& v : out.message.value(QLatin1String("tool_calls")).toArray()) {
        const QJsonObject call = v.toObject();
        const QJsonObject function = call.value(QLatin1String("function")).toObject();
        const QJsonValue id = call.value(QLatin1String("id"));
        const QJsonValue name = function.value(QLatin1String("name"));
        // A call without a text id or name can be neither run nor answered, so it is left out of
        // toolCalls, while out.message keeps it.
        if (id.isString() && name.isString())
            out.toolCalls.append({id.toString(), name.toString(), argumentsObject(function.value(QLatin1String("arguments")))});
    }
    return out;
}

QString errorText(int status, const QByteArray& body)
{
    if (status == 401)
        return QStringLiteral("The OpenAI API key was refused. Check it in Settings › Plugins.");
    // Each step yields an empty value when the body isn't the expected JSON, so an HTML page sent
    // with status 502 ends in the sentence with the number.
    const QString message =
        QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    return message.isEmpty() ? QStringLiteral("ChatGPT answered with HTTP %1.").arg(status) : message;
}

QStringList chatModels(const QJsonObject& reply)
{
    static const QStringList excluded{
        QStringLiteral("audio"),     QStringLiteral("realtime"), QStringLiteral("tts"),
        QStringLiteral("transcribe"), QStringLiteral("whisper"),  QStringLiteral("embedding"),
        QStringLiteral("image"),     QStringLiteral("dall-e"),   QStringLiteral("moderation"),
        QStringLiteral("search"),    QStringLiteral("instruct")};
    QStringList ids;
    for (const QJsonValue& v : reply.value(QLatin1String("data")).toArray()) {
        const QString id = v.toObject().value(QLatin1String("id")).toString();
        // The prefix is only a rough choice that the word list then narrows: gpt-4o passes,
        // gpt-4o-audio-preview falls to "audio", and omni-moderation-latest, let in by its first
        // letter, falls to "moderation".
        if (!id.startsWith(QLatin1String("gpt")) && !id.startsWith(QLatin1Char('o')))
            continue;
        if (std::none_of(excluded.begin(), excluded.end(), [&id](const QString& word) { return id.contains(word); }))
            ids.append(id);
    }
    // Plain character order: gpt-4.1 comes before gpt-4o, and all gpt names before those starting
    // with o.
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace kavo::wire::openai
