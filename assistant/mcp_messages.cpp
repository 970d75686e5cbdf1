/*
 * Builds outgoing JSON-RPC objects and turns reply bodies back into message lists. A body, or each
 * event of a stream, goes through parseJson and addMessages into one list, from which rpcResponse
 * picks the answer to a request. Unreadable data raises no error here; it simply adds no message,
 * and the caller notices when rpcResponse finds nothing.
 */
#include "assistant/mcp_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <climits>
#include <cmath>

namespace kavo::wire {

namespace {

// Takes the optional as parseJson returns it, so a failed parse needs no check at the call.
void addMessages(const std::optional<QJsonValue>& value, QList<QJsonObject>& messages)
{
    if (!value)
        return;
    if (value->isObject()) {
        messages.append(value->toObject());
    } else if (value->isArray()) {
        for (const QJsonValue& element : value->toArray())
            messages.append(element.toObject());
    }
}

// -1 unless the id is a whole number: a text "2" never answers request 2.
int messageId(const QJsonObject& message)
{
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!id.isDouble())
        return -1;
    const double number = id.toDouble();
    // The range is tested before the cast, because converting a double that doesn't fit an int is
    // undefined. An id of 2.5 fails the whole-number test.
    if (!std::isfinite(number) || std::trunc(number) != number || number < INT_MIN || number > INT_MAX)
        return -1;
    return int(number);
}

} // namespace

QJsonObject rpcRequest(int id, const QString& method, const QJsonObject& params)
{
    QJsonObject request{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("method"), method},
    };
    if (!params.isEmpty())
        request.insert(QStringLiteral("params"), params);
    return request;
}

QJsonObject rpcNotification(const QString& method)
{
    return {{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("method"), method}};
}

QList<QJsonObject> rpcMessages(const QByteArray& body, const QString& contentType)
{
    QList<QJsonObject> messages;
    const QString text = QString::fromUtf8(body);
    // Searched for rather than compared, as the header may carry a charset after the type.
    if (!contentType.toLower().contains(QLatin1String("text/event-stream"))) {
        addMessages(parseJson(text), messages);
        return messages;
    }

    // The pair must come first: split at "\r" and "\n" separately, it would leave an empty line
    // that ends the event too early.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList pending;
    // One JSON text may be spread over several data lines, so they are joined before parsing.
    // Clearing the lines keeps them out of the next event.
    const auto endEvent = [&] {
        if (pending.isEmpty())
            return;
        addMessages(parseJson(pending.join(QLatin1Char('\n'))), messages);
        pending.clear();
    };
    for (const QString& line : text.split(lineEnd)) {
        if (line.isEmpty()) {
            endEvent();
            continue;
        }
        // Event types, ids, retries and comments neither carry data nor end
        // the event.
        if (!line.startsWith(QLatin1String("data:")))
            continue;
        QString data = line.mid(5);
        // Just one space after the colon belongs to the format; any further ones are data.
        if (data.startsWith(QLatin1Char(' ')))
            data.remove(0, 1);
        pending.append(data);
    }
    // A last event without its closing blank line still counts.
    endEvent();
    return messages;
}

std::optional<QJsonObject> rpcResponse(int id, const QList<QJsonObject>& messages)
{
    for (const QJsonObject& message : messages) {
        // The id alone isn't enough: a request from the server may use the same number, but it
        // holds neither member.
        if (messageId(message) == id
            && (message.contains(QStringLiteral("result")) || message.contains(QStringLiteral("error"))))
            return message;
    }
    return std::nullopt;
}

std::optional<QJsonValue> parseJson(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

} // namespace kavo::wire
