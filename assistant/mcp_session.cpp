#include "assistant/mcp_session.h"

#include "assistant/mcp_messages.h"

#include <memory>

namespace kavo {

namespace {

constexpr int kRequestTimeoutSeconds = 900;
constexpr int kNotificationTimeoutSeconds = 30;
// A server that hands out a next cursor for ever would keep the wait going
// for ever; no real catalogue has this many pages.
constexpr int kMaxToolPages = 1000;
// No answer of this protocol comes near this; a server that sends more is
// stopped before it fills the memory.
constexpr qint64 kMaxAnswerBytes = qint64(64) << 20;

HttpClient::Reading capped()
{
    HttpClient::Reading reading;
    reading.maxBytes = kMaxAnswerBytes;
    return reading;
}

McpResult failure(int code, const QString& message)
{
    McpResult r;
    r.code = code;
    r.message = message;
    return r;
}

// Looks through an event stream as it arrives for the answer to one request:
// each event is read once, when the blank line that ends it has come, so the
// whole stream costs one pass however it is cut into pieces.
class AnswerFinder {
public:
    explicit AnswerFinder(int id) : id_(id) {}

    bool operator()(const QByteArray& body)
    {
        const qsizetype size = body.size();
        qsizetype i = scanned_;
        while (i < size) {
            const char c = body.at(i);
            if (c != '\n' && c != '\r') {
                ++i;
                continue;
            }
            // A carriage return at the end may be the first half of a pair.
            if (c == '\r' && i + 1 == size)
                break;
            const qsizetype next = (c == '\r' && body.at(i + 1) == '\n') ? i + 2 : i + 1;
            if (i == lineStart_) {
                if (i > eventStart_) {
                    const QByteArray event = body.mid(eventStart_, i - eventStart_);
                    if (wire::rpcResponse(id_, wire::rpcMessages(event, QStringLiteral("text/event-stream"))))
                        return true;
                }
                eventStart_ = next;
            }
            lineStart_ = next;
            i = next;
        }
        scanned_ = i;
        return false;
    }

private:
    int id_;
    qsizetype scanned_ = 0;
    qsizetype lineStart_ = 0;
    qsizetype eventStart_ = 0;
};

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
    HttpClient::Reading reading = capped();
    // A plain JSON answer is whole when it ends; an event stream is whole at
    // the event that answers this request, whether or not the server closes
    // the stream after it.
    reading.complete = [finder = std::make_shared<AnswerFinder>(id)](const QByteArray& body,
                                                                     const QByteArray& contentType) {
        return contentType.toLower().contains("text/event-stream") && (*finder)(body);
    };
    const HttpResponse reply = http.postJson(endpoint, headers(), wire::rpcRequest(id, method, params),
                                             kRequestTimeoutSeconds, reading);
    if (reply.status == 401 || reply.status == 403)
        return failure(McpResult::NotSignedIn, QStringLiteral("Not signed in, or the sign-in expired."));
    if (reply.status == 404 && !sessionId.isEmpty()) {
        sessionId.clear();
        versionAgreed = false;
        return failure(McpResult::SessionGone, QStringLiteral("The server ended the session."));
    }
    if (reply.tooLarge)
        return failure(McpResult::HttpFailure, QStringLiteral("The server's answer was larger than 64 MiB."));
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
                      kNotificationTimeoutSeconds, capped());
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
