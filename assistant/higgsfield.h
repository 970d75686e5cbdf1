#pragma once

// The Higgsfield generative-media client: its MCP session, the browser
// sign-in with its tokens, and the connection state the panel shows. GUI
// thread only. A single request may wait in a nested event loop, but no
// longer wait does: the browser's answer, the gaps between a generation's
// status calls and a token refresh that other callers share are driven from
// the event loop, so other features (a chat turn, a second generation) carry
// on meanwhile. Every flow notes the sign-in generation it began in and
// stops after any wait in which the user signed out.
//
// This file holds the members the session, the sign-in and the tokens use;
// tool discovery, generation jobs and downloads build on them.

#include "assistant/mcp_session.h"
#include "assistant/oauth_messages.h"
#include "core/http_client.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QTcpSocket;

namespace kavo {

class Higgsfield : public QObject {
    Q_OBJECT

public:
    enum State { SignedOut = 0, SigningIn = 1, Connecting = 2, Connected = 3, Failed = 4 };

    // One generation, found by its id (the list changes while a generation
    // waits). state: 0 running, 1 done, 2 ended without media, 3 failed.
    struct Job {
        QString id;
        QString prompt;
        int mode = 1;
        int state = 0;
        QString message;
        QList<QUrl> media;
        QList<QUrl> added;
    };

    explicit Higgsfield(QObject* parent = nullptr);
    ~Higgsfield() override;

    // The MCP endpoint: https://mcp.higgsfield.ai/mcp, or the whole URL in
    // KAVO_HIGGSFIELD_MCP_URL, read once under the rule of every service
    // replacement (core/service_origin.h: https for any host, http only for
    // a loopback host).
    static QUrl mcpEndpoint();
    // The authorization-server metadata on the MCP endpoint's origin.
    static QUrl metadataUrl();
    // http://127.0.0.1:<callback port>/oauth/higgsfield
    static QString redirectUri();

    // Tests move the callback port (47863) and the wait for the browser
    // (300 s) out of the way of a running program and of each other.
    static void setSignInTimingForTests(quint16 callbackPort, int browserWaitMs);

    bool isSignedIn() const;
    // Starts the browser sign-in: the metadata and the registration are
    // fetched, the browser is opened, and the call returns; the browser's
    // answer is taken from the event loop, exchanged for tokens and followed
    // by connectServer(). A second call while one runs returns at once.
    void signIn();
    bool isSigningIn() const { return m_signingIn; }
    // Removes the tokens and the client registration; clears what the
    // connection found. Final: a sign-in, connection, refresh or tool call
    // that began before it writes no tokens and doesn't connect.
    void signOut();
    // Connects with the stored tokens and lists the tools.
    void connectServer();

    std::optional<OAuthTokens> loadTokens() const;
    void saveTokens(const std::optional<OAuthTokens>& tokens);
    // The stored access token, refreshed first when less than 60 s remain
    // and a refresh token is kept; empty when signed out. One refresh runs at
    // a time: a caller that comes while one is on its way waits for it and
    // gets its result (a server may take each refresh token only once).
    QString currentAccessToken();
    // A tool call that starts a new session once when the server lost it.
    McpResult callTool(const QString& name, const QJsonObject& arguments);

    // Tool discovery, model choices, generations and downloads
    // (higgsfield_jobs.cpp).
    void refreshAccount();
    void refreshModels();
    void setMode(int mode);
    void setModel(const QString& model);
    // The generation tool of the current mode (video or picture, else the
    // fallback generator); an empty object when there is none.
    QJsonObject currentTool() const;
    QJsonObject findTool(const QString& name) const;
    bool modelHasAspectRatio() const;
    // Starts a job: the generation call waits for its answer, and when that
    // holds no media yet the job's status is asked for every poll interval
    // from a timer, until it is done, has ended without media or has failed.
    // A blank prompt or no generation tool does nothing.
    void generate(const QString& prompt, const QString& aspect, int seconds);
    Job* findJob(const QString& id);
    void updateJob(const QString& jobId, int jobState, const QString& message, const QList<QUrl>& media);
    void markAdded(const QString& id, const QUrl& url);
    // Saves the picture or video at url into the download folder: https (or
    // http on this computer) only, one of the nine media extensions, at most
    // 2 GiB, and only a file that reads as a picture or video is kept. The
    // saved path, or empty with *error set.
    QString download(const QUrl& url, QString* error);
    // The user's videos folder + "/Kavo/Higgsfield".
    static QString downloadFolder();

    // Tests shorten the 5 s poll interval and the 900 s polling limit.
    static void setPollTimingForTests(int intervalMs, int limitMs);

    McpSession session;
    HttpClient web;
    int state = SignedOut;
    QString statusText;
    QString accountText;
    QString model;
    QStringList modelChoices;
    QStringList toolNames;
    int mode = 1;
    QJsonArray tools;
    QHash<int, QString> roles;
    QList<Job> jobs;

signals:
    void changed();

private:
    struct BrowserWait;
    struct Poll;
    struct Refresh;
    void setState(int newState, const QString& status);
    void fail(const QString& status) { setState(Failed, status); }
    void endSignIn(const QString& status);
    void handleRedirect(QTcpSocket* socket);
    void finishSignIn();
    void forgetRegistration();
    // A URL named by the server (metadata, media links) that may be used.
    static bool usableFromServer(const QUrl& url, QString* why = nullptr);
    // Starts the refresh every caller of currentAccessToken then waits for.
    void startRefresh(const OAuthTokens& tokens);
    void sendRefresh(const OAuthTokens& tokens, const QUrl& endpoint);
    void endRefresh(const QString& accessToken);
    void schedulePoll(const std::shared_ptr<Poll>& poll);
    void pollOnce(const std::shared_ptr<Poll>& poll);
    // The user signed out (or in afresh) since the flow that noted epoch began.
    bool signedOutSince(quint64 epoch) const { return m_epoch != epoch; }

    bool m_signingIn = false;
    // The sign-in generation: grows at every sign-out.
    quint64 m_epoch = 0;
    std::unique_ptr<BrowserWait> m_browser;
    std::shared_ptr<Refresh> m_refresh;
};

} // namespace kavo
