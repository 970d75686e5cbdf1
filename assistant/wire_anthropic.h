#pragma once

// The Anthropic Messages API's wire form: endpoints, request bodies and
// headers, tool lists and tool results in its shape, replies, model lists
// and failure sentences. Pure functions; nothing here touches the network.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace kavo {

// One tool call asked for by a model.
struct ToolUse {
    QString id; // echoed in the answer to the call
    QString name;
    QJsonObject input; // empty when the service gave none; see kavo::toolArguments
};

struct ClaudeReply {
    QJsonArray content; // as received; becomes the assistant message
    QString stopReason;
    QString text; // the text blocks joined by a line feed
    QList<ToolUse> toolUses;
    std::optional<QString> refusal; // only for stop_reason "refusal"
};

namespace wire::anthropic {

// On the origin core/service_origin.h gives (KAVO_ANTHROPIC_URL may replace it).
QUrl messagesEndpoint(); // POST
QUrl modelsEndpoint();   // GET, one page of at most 100

// Models that take the server-side fallback (and its beta header).
const QSet<QString>& fallbackModels();
// Models that take an effort setting: the fallback models and six more.
const QSet<QString>& effortModels();

QJsonObject requestBody(const QString& model, const QString& system, const QJsonArray& tools,
                        const QJsonArray& messages);
// Lower-case names. The model list passes an empty model.
QHash<QByteArray, QByteArray> headers(const QString& apiKey, const QString& model);
// The editor-tool catalogue (MCP descriptors) in the API's tool form.
QJsonArray tools(const QJsonArray& catalogue);
// A tool_result block for an MCP tool result.
QJsonObject toolResult(const QString& toolUseId, const QJsonObject& result);
// Nothing when the object holds no "content" array (an error object).
std::optional<ClaudeReply> parseReply(const QJsonObject& reply);
// The sentence for a failed request that got an HTTP answer.
QString errorText(int status, const QByteArray& body);
// (id, label) in the service's order.
QList<QPair<QString, QString>> models(const QJsonObject& reply);

} // namespace wire::anthropic
} // namespace kavo
