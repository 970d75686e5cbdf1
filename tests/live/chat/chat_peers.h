#pragma once

// What the chat clients' tests share: the loopback peers written in node or
// Python (run from this folder), a log of a client's statuses and messages,
// and a way to read what a peer recorded.

#include "live/chat/chat_message.h"

#include "support/process_helpers.h"

#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QTimer>

namespace kavo::test {

// Starts tests/live/chat/<script> with the port as first argument, under node
// (with the pinned packages on NODE_PATH) for .cjs, python3 for .py.
bool startChatPeer(ServerProcess& process, const QString& script, quint16 port, const QStringList& extraArgs,
                   QString* error);

// GET of http://127.0.0.1:port + path, parsed as JSON; an empty document on failure.
QJsonDocument fetchJson(quint16 port, const QString& path);

// Everything one client reported, in order.
class ClientLog : public QObject {
    Q_OBJECT
public:
    struct Status {
        ChatClient::State state;
        QString text;
    };
    explicit ClientLog(ChatClient& client);

    QList<Status> statuses;
    QList<ChatMessage> messages;

    QStringList statusTexts() const;
    // Waits until a status with this text arrives at index `from` or later;
    // returns its index, or -1 after timeoutMs.
    int waitForStatus(const QString& text, int from = 0, int timeoutMs = 20000);
    bool waitForMessages(int count, int timeoutMs = 20000);
};

// The client's timer with this object name, for reading the pause the client
// chose and for ending that pause at once.
QTimer* clientTimer(QObject& client, const char* name);
// Fires a running single-shot timer now (its interval stays readable until then).
void fireNow(QTimer* timer);

}  // namespace kavo::test
