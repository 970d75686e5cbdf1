/*
 * Fits one turn loop to two services by keeping all conversation state in the history array, which
 * the methods change in place; the format objects hold none. storeReply appends the assistant's
 * message, storeResults then answers its calls, and closeOpenCalls fills in answers that are still
 * missing before the next request. Claude takes all answers as blocks of a single user message,
 * while ChatGPT takes one tool message per call and the pictures in a user message after them. The
 * JSON details are left to the wire functions.
 */
#include "assistant/turn_format.h"

#include "assistant/assistant_chat.h"
#include "assistant/wire_openai.h"

#include <QSet>

namespace kavo {

namespace {

QString roleOf(const QJsonValue& message)
{
    return message.toObject().value(QLatin1String("role")).toString();
}

// The content is an array here, whereas dropUnansweredUserMessage removes only messages with
// string content, so stored tool results are never taken for typed text.
QJsonObject userMessage(const QJsonArray& content)
{
    return QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}};
}

class ClaudeFormat : public TurnFormat {
public:
    QString serviceName() const override { return QStringLiteral("Claude"); }
    QUrl endpoint() const override { return wire::anthropic::messagesEndpoint(); }
    HttpClient::Headers headers(const QString& apiKey, const QString& model) const override
    {
        return wire::anthropic::headers(apiKey, model);
    }
    QJsonArray tools(const QJsonArray& catalogue) const override { return wire::anthropic::tools(catalogue); }
    QJsonObject requestBody(const QString& model, const QString& system, const QJsonArray& tools,
                            const QJsonArray& history) const override
    {
        return wire::anthropic::requestBody(model, system, tools, history);
    }
    QString errorText(int status, const QByteArray& body) const override
    {
        return wire::anthropic::errorText(status, body);
    }

    std::optional<StepReply> storeReply(const QJsonObject& answer, QJsonArray& history) const override
    {
        const std::optional<ClaudeReply> reply = wire::anthropic::parseReply(answer);
        if (!reply)
            return std::nullopt;
        // An empty assistant message is refused in every later request.
        if (reply->content.isEmpty())
            dropUnansweredUserMessage(history);
        else
            history.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                       {QStringLiteral("content"), reply->content}});
        StepReply step;
        step.text = reply->text;
        // A refusal outranks the stop reason. Calls are handed on only for tool_use; with any
        // other stop toolUses stays empty and the turn ends, even if the stored content holds
        // calls.
        if (reply->refusal) {
            step.endNote = *reply->refusal;
        } else if (reply->stopReason == QLatin1String("tool_use")) {
            step.toolUses = reply->toolUses;
        } else if (reply->stopReason == QLatin1String("max_tokens")) {
            // Calls cut off with the reply stay open until the next message.
            step.endNote = QStringLiteral("That reply hit its length limit — ask Claude to go on.");
        }
        return step;
    }

    void storeResults(const QList<ToolUse>& uses, const QList<QJsonObject>& results, const QJsonObject& notRun,
                      QJsonArray& history) const override
    {
        QJsonArray blocks;
        // With three uses and one result, the first use gets the result and the other two get
        // notRun, so no call is left without an answer.
        for (int i = 0; i < uses.size(); ++i)
            blocks.append(wire::anthropic::toolResult(uses.at(i).id, i < results.size() ? results.at(i) : notRun));
        // The API expects the results of all calls together in the message right after the
        // assistant's. The uses must not be empty, or a user message without content would be
        // stored.
        history.append(userMessage(blocks));
    }

    void closeOpenCalls(const QJsonObject& notRun, QJsonArray& history) const override
    {
        // Looking at the last message is enough: storeResults answers all calls in one message, so
        // once something follows the reply, its calls aren't open any more.
        if (history.isEmpty() || roleOf(history.last()) != QLatin1String("assistant"))
            return;
        QJsonArray blocks;
        for (const QJsonValue& v : history.last().toObject().value(QLatin1String("content")).toArray()) {
            const QJsonObject block = v.toObject();
            if (block.value(QLatin1String("type")).toString() == QLatin1String("tool_use"))
                blocks.append(wire::anthropic::toolResult(block.value(QLatin1String("id")).toString(), notRun));
        }
        // A reply without calls leaves the history as it is, rather than gaining an empty user
        // message.
        if (!blocks.isEmpty())
            history.append(userMessage(blocks));
    }
};

class ChatGPTFormat : public TurnFormat {
public:
    QString serviceName() const override { return QStringLiteral("ChatGPT"); }
    QUrl endpoint() const override { return wire::openai::chatCompletionsEndpoint(); }
    HttpClient::Headers headers(const QString& apiKey, const QString&) const override
    {
        return wire::openai::headers(apiKey);
    }
    QJsonArray tools(const QJsonArray& catalogue) const override { return wire::openai::tools(catalogue); }
    QJsonObject requestBody(const QString& model, const QString& system, const QJsonArray& tools,
                            const QJsonArray& history) const override
    {
        return wire::openai::requestBody(model, system, tools, history);
    }
    QString errorText(int status, const QByteArray& body) const override
    {
        return wire::openai::errorText(status, body);
    }

    std::optional<StepReply> storeReply(const QJsonObject& answer, QJsonArray& history) const override
    {
        const std::optional<ChatGPTReply> reply = wire::openai::parseReply(answer);
        if (!reply)
            return std::nullopt;
        QJsonObject message = wire::openai::assistantMessage(reply->message);
        // A reply without text or tool calls (a refusal) would be stored with
        // a null content, which the service rejects in every later request.
        const bool empty = !message.value(QLatin1String("content")).isString() && reply->toolCalls.isEmpty();
        // Read from the message as received, since assistantMessage keeps no refusal field.
        const QString refusal = reply->message.value(QLatin1String("refusal")).toString();
        if (empty)
            message.insert(QStringLiteral("content"), refusal);
        history.append(message);
        StepReply step;
        step.text = reply->text;
        // Calls are handed on whenever there are any. The end note below is set only when there
        // are none, so the two never occur together.
        step.toolUses = reply->toolCalls;
        if (empty)
            step.endNote = refusal.isEmpty() ? QStringLiteral("ChatGPT sent an empty reply.") : refusal;
        return step;
    }

    void storeResults(const QList<ToolUse>& uses, const QList<QJsonObject>& results, const QJsonObject& notRun,
                      QJsonArray& history) const override
    {
        for (int i = 0; i < uses.size(); ++i)
            history.append(wire::openai::toolMessage(uses.at(i).id, i < results.size() ? results.at(i) : notRun));
        // The pictures come after the last tool message, because a message in between would
        // separate the later answers from the assistant message they belong to.
        if (const std::optional<QJsonObject> pictures = wire::openai::picturesMessage(results))
            history.append(*pictures);
    }

    void closeOpenCalls(const QJsonObject& notRun, QJsonArray& history) const override
    {
        // Searches backwards, since tool, picture or user messages may already follow the last
        // reply.
        int assistant = -1;
        for (int i = int(history.size()) - 1; i >= 0 && assistant < 0; --i) {
            if (roleOf(history.at(i)) == QLatin1String("assistant"))
                assistant = i;
        }
        if (assistant < 0)
            return;
        const QJsonArray calls = history.at(assistant).toObject().value(QLatin1String("tool_calls")).toArray();
        if (calls.isEmpty())
            return;
        QSet<QString> answered;
        int end = assistant + 1;
        // Collects the ids answered in the unbroken run of tool messages after the reply, and
        // leaves end at the first message past that run.
        for (; end < history.size() && roleOf(history.at(end)) == QLatin1String("tool"); ++end)
            answered.insert(history.at(end).toObject().value(QLatin1String("tool_call_id")).toString());
        for (const QJsonValue& v : calls) {
            const QString id = v.toObject().value(QLatin1String("id")).toString();
            if (id.isEmpty() || answered.contains(id))
                continue;
            // Inserting at end keeps the answers next to their reply. With the reply at 4, calls
            // a, b and c, and a answered at 5, end is 6: b goes to 6, c to 7, and a user message
            // that stood at 6 moves to 8.
            history.insert(end++, wire::openai::toolMessage(id, notRun));
        }
    }
};

} // namespace

std::unique_ptr<TurnFormat> TurnFormat::forProvider(int provider)
{
    if (provider == AssistantChat::Claude)
        return std::make_unique<ClaudeFormat>();
    return std::make_unique<ChatGPTFormat>();
}

void dropUnansweredUserMessage(QJsonArray& history)
{
    if (history.isEmpty())
        return;
    const QJsonObject last = history.last().toObject();
    // Only string content is typed text. Tool results and pictures have array content and must
    // stay, because they belong to the calls before them.
    if (last.value(QLatin1String("role")).toString() == QLatin1String("user")
        && last.value(QLatin1String("content")).isString())
        history.removeLast();
}

} // namespace kavo
