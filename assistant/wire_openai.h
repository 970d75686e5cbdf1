#pragma once

// The OpenAI Chat Completions API's wire form: endpoints, request bodies
// and headers, tool lists, the conversation's assistant, tool and picture
// messages, replies, chat-model lists and failure sentences. Pure functions;
// nothing here touches the network.

#include "assistant/wire_anthropic.h" // kavo::ToolUse

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace kavo {

struct ChatGPTReply {
    QJsonObject message; // the first choice's message as received
    QString text;        // its "content" when that is a string
    QList<ToolUse> toolCalls;
};

namespace wire::openai {

// On the origin core/service_origin.h gives (KAVO_OPENAI_URL may replace it).
QUrl chatCompletionsEndpoint(); // POST
QUrl modelsEndpoint();          // GET

// The system message first, then the conversation.
QJsonObject requestBody(const QString& model, const QString& system, const QJsonArray& tools,
                        const QJsonArray& messages);
QHash<QByteArray, QByteArray> headers(const QString& apiKey);
QJsonArray tools(const QJsonArray& catalogue);
// Role and content (null kept) and the tool calls when there are any.
QJsonObject assistantMessage(const QJsonObject& message);
// Text only: pictures follow in the step's pictures message.
QJsonObject toolMessage(const QString& toolCallId, const QJsonObject& result);
// One user message with every picture of a step's results; nothing when
// none of them holds one.
std::optional<QJsonObject> picturesMessage(const QList<QJsonObject>& results);
// Nothing without a first choice holding a message object.
std::optional<ChatGPTReply> parseReply(const QJsonObject& reply);
QString errorText(int status, const QByteArray& body);
// The ids of chat models, sorted by code unit.
QStringList chatModels(const QJsonObject& reply);

} // namespace wire::openai
} // namespace kavo
