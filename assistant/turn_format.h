#pragma once

// What differs between the chat services within a turn: where a step's
// request goes and how it is built, what a reply means for the turn, and
// how the reply and the tools' results are stored in the service's own
// history form. The turn itself (assistant/assistant_chat.cpp) is one loop
// for both services.

#include "assistant/wire_anthropic.h"
#include "core/http_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace kavo {

// A step's reply, its history entry already stored.
struct StepReply {
    QString text;            // shown as an answer when not empty
    QList<ToolUse> toolUses; // run in order; none ends the turn
    QString endNote;         // shown when the turn ends here (a refusal, a length limit)
};

class TurnFormat {
public:
    virtual ~TurnFormat() = default;

    // Claude for AssistantChat::Claude, ChatGPT for any other number.
    static std::unique_ptr<TurnFormat> forProvider(int provider);

    // "Claude", "ChatGPT": the name in "Couldn't reach …".
    virtual QString serviceName() const = 0;
    virtual QUrl endpoint() const = 0;
    virtual HttpClient::Headers headers(const QString& apiKey, const QString& model) const = 0;
    // The editor-tool catalogue in the service's tool form.
    virtual QJsonArray tools(const QJsonArray& catalogue) const = 0;
    virtual QJsonObject requestBody(const QString& model, const QString& system, const QJsonArray& tools,
                                    const QJsonArray& history) const = 0;
    // The sentence for a failed request that got an HTTP answer.
    virtual QString errorText(int status, const QByteArray& body) const = 0;
    // Reads a 200 answer and appends what the service must hear again in
    // later requests; nothing, with history untouched, when it isn't a reply.
    virtual std::optional<StepReply> storeReply(const QJsonObject& answer, QJsonArray& history) const = 0;
    // Appends the answers to a step's calls: results.at(i) answers
    // uses.at(i), and every use past the results is answered notRun.
    virtual void storeResults(const QList<ToolUse>& uses, const QList<QJsonObject>& results,
                              const QJsonObject& notRun, QJsonArray& history) const = 0;
    // Answers with notRun every call of the last reply that is still open
    // (a reply cut short in the middle of its calls).
    virtual void closeOpenCalls(const QJsonObject& notRun, QJsonArray& history) const = 0;
};

// Removes the last message when it is the user's own text, which no reply
// answered: it must not be sent again with the next message.
void dropUnansweredUserMessage(QJsonArray& history);

} // namespace kavo
