#pragma once

// The JSON-RPC 2.0 messages of the Model Context Protocol over streamable
// HTTP: a request or notification goes out as the body of a POST, and the
// answer comes back as one JSON body or as a server-sent-event stream whose
// events carry JSON-RPC messages. Pure functions, no state, no network.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kavo::wire {

// {"jsonrpc": "2.0", "id": id, "method": method, "params": params}; "params"
// is left out when params is empty.
QJsonObject rpcRequest(int id, const QString& method, const QJsonObject& params);
// {"jsonrpc": "2.0", "method": method}: no id, no params.
QJsonObject rpcNotification(const QString& method);
// The messages of a reply body, in order: one JSON text, or an event stream
// when contentType names text/event-stream. A batch (array) gives each of its
// elements; an element that isn't an object becomes an empty object. Data
// that isn't JSON is skipped.
QList<QJsonObject> rpcMessages(const QByteArray& body, const QString& contentType);
// The first message whose numeric id is id and that holds "result" or
// "error"; nothing when none does.
std::optional<QJsonObject> rpcResponse(int id, const QList<QJsonObject>& messages);
// The JSON object or array the trimmed text holds; nothing for anything else.
std::optional<QJsonValue> parseJson(const QString& text);

} // namespace kavo::wire
