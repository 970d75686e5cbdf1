#include "assistant/mcp_session.h"

#include "assistant/mcp_messages.h"

namespace kavo {

namespace {

constexpr int kRequestTimeoutSeconds = 900;
constexpr int kNotificationTimeoutSeconds = 30;
// A server that hands out a next cursor for ever would keep the wait going
// for ever; no real catalogue has this many pages.
constexpr int kMaxToolPages = 1000;

McpResult failure(int code, const QString& message)
{
    McpResult r;
    r.code = code;
    r.message = message;
    return r;
}

} // namespace

McpSession::McpSession(QUrl endpointUrl)
    : endpoint(std::move(endpointUrl))
{
}

HttpClient::Headers McpSession::headers() const
{
    HttpClient::Headers h{
        {"Content-Type", "application/json"},
        {"Accept", "application/json, text/event-stream"},
    };
    if (!bearer.isEmpty())
        h.insert("Authorization", "Bearer " + bearer.toUtf8());
    if (!sessionId.isEmpty())
        h.insert("Mcp-Session-Id", sessionId.toUtf8());
    if (versionAgreed)
        h.insert("MCP-Protocol-Version", kProtocolVersion);
    return h;
}

McpResult McpSession::call(const QString& method, const QJsonObject& params)
{
    const int id = nextId++;
    const HttpResponse reply = http.postJson(endpoint, headers(), wire::rpcRequest(id, method, params),
                                             kRequestTimeoutSeconds);
    if (reply.status == 401 || reply.status == 403)
        return failure(McpResult::NotSignedIn, QStringLiteral("Not signed in, or the sign-in expired."));
    if (reply.status == 404 && !sessionId.isEmpty()) {
        sessionId.clear();
        versionAgreed = false;
        return failure(McpResult::SessionGone, QStringLiteral("The server ended the session."));
    }
    if (reply.status < 200 || reply.status > 299) {
        return failure(McpResult::HttpFailure,
                       reply.status == 0 ? reply.error
                                         : QStringLiteral("The server answered with HTTP %1.").arg(reply.status));
    }

    const QByteArray session = reply.headers.value("mcp-session-id");
    if (!session.isEmpty())
        sessionId = QString::fromUtf8(session);
    const auto answer = wire::rpcResponse(
        id, wire::rpcMessages(reply.body, QString::fromUtf8(reply.headers.value("content-type"))));
    if (!answer)
        return failure(McpResult::NoAnswer, QStringLiteral("The server sent no answer."));
    if (answer->contains(QStringLiteral("error"))) {
        const QString message = answer->value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        return failure(McpResult::RpcError,
                       message.isEmpty() ? QStringLiteral("The server reported an error.") : message);
    }
    McpResult r;
    r.result = answer->value(QStringLiteral("result")).toObject();
    return r;
}

McpResult McpSession::initialize(const QString& clientName, const QString& clientVersion)
{
    sessionId.clear();
    versionAgreed = false;
    const QJsonObject params{
        {QStringLiteral("protocolVersion"), QLatin1String(kProtocolVersion)},
        {QStringLiteral("capabilities"), QJsonObject()},
        {QStringLiteral("clientInfo"),
         QJsonObject{{QStringLiteral("name"), clientName}, {QStringLiteral("version"), clientVersion}}},
    };
    const McpResult r = call(QStringLiteral("initialize"), params);
    if (r.code == McpResult::Success) {
        versionAgreed = true;
        // Its answer, whatever it is, changes nothing.
        http.postJson(endpoint, headers(), wire::rpcNotification(QStringLiteral("notifications/initialized")),
                      kNotificationTimeoutSeconds);
    }
    return r;
}

McpResult McpSession::listTools(QJsonArray& tools)
{
    QString cursor;
    for (int page = 0; page < kMaxToolPages; ++page) {
        const QJsonObject params = cursor.isEmpty() ? QJsonObject() : QJsonObject{{QStringLiteral("cursor"), cursor}};
        const McpResult r = call(QStringLiteral("tools/list"), params);
        if (r.code != McpResult::Success)
            return r;
        for (const QJsonValue& tool : r.result.value(QStringLiteral("tools")).toArray())
            tools.append(tool);
        cursor = r.result.value(QStringLiteral("nextCursor")).toString();
        if (cursor.isEmpty())
            return {};
    }
    return failure(McpResult::NoAnswer, QStringLiteral("The server kept sending more pages of tools."));
}

McpResult McpSession::callTool(const QString& name, const QJsonObject& arguments)
{
    return call(QStringLiteral("tools/call"),
                {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
}

} // namespace kavo
