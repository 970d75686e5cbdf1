#pragma once

// The Higgsfield generative-media client: its MCP session, the browser
// sign-in with its tokens, and the connection state the panel shows. GUI
// thread only; every network wait is a nested event loop.
//
// This file holds the members the session, the sign-in and the tokens use;
// tool discovery, generation jobs and downloads build on them.

#include "assistant/mcp_session.h"
#include "assistant/oauth_messages.h"
#include "core/http_client.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QEventLoop;
class QTcpServer;
class QTcpSocket;

namespace kavo {

class Higgsfield : public QObject {
    Q_OBJECT

public:
    enum State { SignedOut = 0, SigningIn = 1, Connecting = 2, Connected = 3, Failed = 4 };

    explicit Higgsfield(QObject* parent = nullptr);
    ~Higgsfield() override;

    // The MCP endpoint: https://mcp.higgsfield.ai/mcp, or the whole URL in
    // KAVO_HIGGSFIELD_MCP_URL (https for any host, http only for a loopback
    // host), read once.
    static QUrl mcpEndpoint();
    // The authorization-server metadata on the MCP endpoint's origin.
    static QUrl metadataUrl();
    // http://127.0.0.1:<callback port>/oauth/higgsfield
    static QString redirectUri();

    // Tests move the callback port (47863) and the wait for the browser
    // (300 s) out of the way of a running program and of each other.
    static void setSignInTimingForTests(quint16 callbackPort, int browserWaitMs);

    bool isSignedIn() const;
    // The whole browser sign-in; returns when it has succeeded or failed. A
    // second call while one runs returns at once.
    void signIn();
    bool isSigningIn() const { return m_signingIn; }
    // Removes the tokens and the client registration; clears what the
    // connection found.
    void signOut();
    // Connects with the stored tokens and lists the tools.
    void connectServer();

    std::optional<OAuthTokens> loadTokens() const;
    void saveTokens(const std::optional<OAuthTokens>& tokens);
    // The stored access token, refreshed first when less than 60 s remain
    // and a refresh token is kept; empty when signed out.
    QString currentAccessToken();
    // A tool call that starts a new session once when the server lost it.
    McpResult callTool(const QString& name, const QJsonObject& arguments);

    McpSession session;
    HttpClient web;
    int state = SignedOut;
    QString statusText;
    QJsonArray tools;
    QStringList toolNames;

signals:
    void changed();

private:
    struct Redirect;
    void setState(int newState, const QString& status);
    void fail(const QString& status) { setState(Failed, status); }
    void handleRedirect(QTcpSocket* socket, Redirect& redirect);
    void forgetRegistration();
    // The stored token endpoint when it is usable, else the metadata's.
    QUrl refreshEndpoint();

    bool m_signingIn = false;
};

} // namespace kavo
