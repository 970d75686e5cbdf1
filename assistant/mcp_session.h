#pragma once

// The client end of one Model Context Protocol session over streamable HTTP
// with a single endpoint: every operation is one blocking POST of one
// JSON-RPC request through HttpClient (waiting in its nested event loop),
// folded into an McpResult whose code tells the caller what to do next. GUI
// thread only.

#include "core/http_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace kavo {

struct McpResult {
    enum Code {
        Success = 0,
        NotSignedIn = 1,   // HTTP 401 or 403
        SessionGone = 2,   // HTTP 404 while a session id was held
        HttpFailure = 3,   // any other non-2xx, or no HTTP answer at all
        RpcError = 4,      // the answer holds a JSON-RPC error
        NoAnswer = 5,      // a 2xx reply without an answer to this request
    };
    int code = Success;
    QString message;       // a user-facing sentence, empty on success
    QJsonObject result;    // the JSON-RPC result on success
};

class McpSession {
public:
    static constexpr const char* kProtocolVersion = "2025-06-18";

    explicit McpSession(QUrl endpoint);
    McpSession(const McpSession&) = delete;
    McpSession& operator=(const McpSession&) = delete;

    // Built fresh for every request: the JSON types, the bearer (when set),
    // the session id (when held) and the protocol version (once agreed).
    HttpClient::Headers headers() const;

    McpResult call(const QString& method, const QJsonObject& params);
    // The handshake, starting a new session; on success the initialized
    // notification follows.
    McpResult initialize(const QString& clientName, const QString& clientVersion);
    // Appends every listed tool descriptor, page by page; on a failure the
    // pages read so far stay in tools.
    McpResult listTools(QJsonArray& tools);
    McpResult callTool(const QString& name, const QJsonObject& arguments);

    QUrl endpoint;
    HttpClient http;
    QString bearer;          // the OAuth access token, set by the owner before use
    QString sessionId;       // from the Mcp-Session-Id reply header
    bool versionAgreed = false;
    int nextId = 1;          // only grows, never reset
};

} // namespace kavo
