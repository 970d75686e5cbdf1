#pragma once

// One conversation with one chat provider (Claude or ChatGPT): the lines the
// chat panel shows, the message history in the provider's own form, the
// model in use and the models offered, and the tool loop that runs each
// message of the user to the end of its turn. Also the plug-ins' names,
// colours, switches and API keys (switches in the settings store, keys only
// in the secret store).
//
// Everything runs on the GUI thread. Requests wait in the HTTP client's
// nested event loop, so stop(), clear(), setModel() and even send() may be
// called in the middle of a turn; send() and refreshModels() do nothing then.

#include "core/http_client.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace kavo {

class ToolHost;
struct ToolUse;

struct ChatLine {
    int role = 0; // AssistantChat::LineRole
    QString text;
};

class AssistantChat : public QObject {
    Q_OBJECT
public:
    // Plug-in numbers; the static functions take them as int.
    enum Provider { Claude = 0, ChatGPT = 1, Higgsfield = 2 };
    enum LineRole { UserLine = 0, AnswerLine = 1, ToolLine = 2, NoteLine = 3 };
    // Steps (a reply asking for tools, with its tools run) one message allows.
    static constexpr int kMaxSteps = 16;

    // "Claude", "ChatGPT", "Higgsfield"; empty for any other number.
    static QString providerName(int provider);
    // The plug-in's accent as #RRGGBB text; "#FFFFFF" for any other number.
    static QString providerColor(int provider);

    // Whether the plug-in shows in the Studio's assistant pane (default off).
    static bool isEnabled(int provider);
    static void setEnabled(int provider, bool on);

    // The provider's API key from the secret store; empty when none is stored.
    static QString apiKey(int provider);
    // Stores the key trimmed; a blank key removes the stored one.
    static void setApiKey(int provider, const QString& key);

    // The system prompt of every request of both providers.
    static QString systemPrompt();

    // provider 0 runs Claude, any other number ChatGPT. tools is not owned
    // and may be null: tool calls are then answered with an error.
    AssistantChat(int provider, ToolHost* tools, QObject* parent = nullptr);
    ~AssistantChat() override;

    int provider() const { return provider_; }
    const QList<ChatLine>& lines() const { return lines_; }
    // Without the system prompt.
    const QJsonArray& history() const { return history_; }
    QString model() const { return model_; }
    // (id, label)
    const QList<QPair<QString, QString>>& models() const { return models_; }
    bool busy() const { return busy_; }

    // Runs one message of the user to the end of its turn.
    void send(const QString& text);
    // Asks the running turn to stop: a waiting request is aborted at once, a
    // running tool finishes first.
    void stop();
    // "New chat": stops the running turn and empties the conversation.
    void clear();
    // Fetches the model list on a client of its own (a turn's Stop never
    // aborts it) and settles the model; a failure changes nothing.
    void refreshModels();
    // Uses and stores another model id (not checked against the list).
    void setModel(const QString& id);

    // Seconds a model reply may take (tests shorten it).
    int requestTimeoutSeconds = 300;

signals:
    void changed();

private:
    void runClaudeTurn(const QString& apiKey);
    void runChatGPTTurn(const QString& apiKey);
    QJsonObject callTool(const ToolUse& use);
    void closeDanglingToolCalls();
    void dropUnansweredUserMessage();
    void appendLine(int role, const QString& text);

    int provider_;
    ToolHost* tools_;
    HttpClient http_;       // the turn's requests
    HttpClient modelsHttp_; // model lists only
    QList<ChatLine> lines_;
    QJsonArray history_;
    QString model_;
    QList<QPair<QString, QString>> models_;
    bool busy_ = false;
    bool stopRequested_ = false;
    bool fetchingModels_ = false;
    // Advanced by clear(): a turn that finds it changed after a wait writes
    // nothing more into the new conversation's history.
    quint64 epoch_ = 0;
    QString turnKey_; // kept out of every line
};

} // namespace kavo
