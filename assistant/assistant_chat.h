#pragma once

// One conversation with one chat provider (Claude or ChatGPT): the lines the
// chat panel shows, the message history in the provider's own form, the
// model in use and the models offered, and the tool loop that runs each
// message of the user to the end of its turn. Also the plug-ins' names,
// colours, switches and API keys (switches in the settings store, keys only
// in the secret store).
//
// Everything runs on the GUI thread, and a turn holds no wait of its own: it
// is a chain of steps driven from the main loop (a request whose answer
// comes back there, then one tool per turn of the loop; only a tool may wait
// inside its call), so other conversations and features go on meanwhile,
// and stop(), clear(), setModel() and even send() may be called in the
// middle of a turn; send() and refreshModels() do nothing then.

#include "core/http_client.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

namespace kavo {

class ToolHost;
class TurnFormat;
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
    bool loadingModels() const { return fetchingModels_; }
    // Advanced by clear(): lines() of another number are another
    // conversation's, not a continuation of the lines seen before.
    quint64 conversationNumber() const { return conversation_; }

    // Starts one message of the user; its turn runs on from the event loop.
    void send(const QString& text);
    // Ends the running turn: at once while its request waits or between two
    // tools, else as soon as the running tool finishes.
    void stop();
    // "New chat": stops the running turn and empties the conversation.
    void clear();
    // Starts fetching the model list on a client of its own (a turn's Stop
    // never aborts it); its answer settles the model, a failure changes nothing.
    void refreshModels();
    // Uses and stores another model id (not checked against the list).
    void setModel(const QString& id);

    // Seconds a model reply may take (tests shorten it).
    int requestTimeoutSeconds = 300;

signals:
    void changed();

private:
    // The steps of a turn, each started from the event loop.
    void requestStep();
    void takeReply(const HttpResponse& response);
    void runNextTool();
    // Stores the running step's results, "not run" for the calls left.
    void closeStep();
    void endTurn(const QString& note);
    void takeModels(const HttpResponse& response);
    QJsonObject callTool(const ToolUse& use);
    void appendLine(int role, const QString& text);

    int provider_;
    ToolHost* tools_;
    std::unique_ptr<TurnFormat> format_;
    HttpClient http_;       // the turn's requests
    HttpClient modelsHttp_; // model lists only
    QList<ChatLine> lines_;
    QJsonArray history_;
    QString model_;
    QList<QPair<QString, QString>> models_;
    bool busy_ = false;
    bool stopRequested_ = false;
    bool fetchingModels_ = false;
    quint64 conversation_ = 0;
    // Advanced when a turn starts and when it ends: an answer or a posted
    // step of another number belongs to a turn that is over.
    quint64 turn_ = 0;
    // The turn whose tool is running now, 0 for none.
    quint64 toolTurn_ = 0;
    QString turnKey_; // kept out of every line
    QJsonArray turnTools_;
    int steps_ = 0;
    // The running step's calls and the results of those that ran.
    QList<ToolUse> uses_;
    QList<QJsonObject> results_;
};

} // namespace kavo
