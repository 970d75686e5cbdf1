/*
 * Reads JSON-RPC messages from standard input one line at a time, hands tool requests to the host
 * and writes each answer to standard output as one line. A message is dealt with to its end before
 * the next is read, so answers keep the order of the requests.
 */
#include "mcp_stdio_server.h"

#include "tools/tool_host.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace kavo::toolstest {

namespace {

void send(const QJsonObject& message)
{
    // Compact JSON escapes line breaks inside strings, so the one added here is the only one and
    // marks the end of the message.
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Output to a pipe is buffered in blocks; without the flush the client could wait for an
    // answer still held here.
    std::fflush(stdout);
}

void reply(const QJsonValue& id, const QJsonObject& result)
{
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void fail(const QJsonValue& id, int code, const QString& message)
{
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", QJsonObject{{"code", code}, {"message", message}}}});
}

} // namespace

int serveMcpOverStdio(ToolHost& host)
{
    const QStringList versions{"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    std::string line;
    while (std::getline(std::cin, line)) {
        QCoreApplication::processEvents();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        if (!doc.isObject()) {
            // No id could be read, so the answer carries null. Blank lines and JSON arrays end up
            // here as well.
            fail(QJsonValue::Null, -32700, QStringLiteral("Parse error"));
            continue;
        }
        const QJsonObject message = doc.object();
        const QString method = message.value("method").toString();
        // Tested before the method name, so a tools/call without an id isn't run.
        if (!message.contains("id"))
            continue; // notifications (initialized, cancelled) need no answer
        const QJsonValue id = message.value("id");
        const QJsonObject params = message.value("params").toObject();
        if (method == "initialize") {
            const QString asked = params.value("protocolVersion").toString();
            // A listed version is echoed, so 2025-03-26 gets 2025-03-26; an unlisted one gets
            // 2025-11-25.
            reply(id, {{"protocolVersion", versions.contains(asked) ? asked : versions.first()},
                       {"capabilities", QJsonObject{{"tools", QJsonObject{{"listChanged", false}}}}},
                       {"serverInfo", QJsonObject{{"name", "kavo-editor-tools"}, {"version", "0.2.0"}}}});
        } else if (method == "ping") {
            reply(id, {});
        } else if (method == "tools/list") {
            reply(id, {{"tools", host.tools()}});
        } else if (method == "tools/call") {
            reply(id, host.call(params.value("name").toString(), toolArguments(params.value("arguments"))));
        } else {
            fail(id, -32601, QStringLiteral("Method not found"));
        }
        // Runs events the call has queued, since none are handled while getline blocks.
        QCoreApplication::processEvents();
    }
    return 0;
}

} // namespace kavo::toolstest
