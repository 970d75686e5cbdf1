#pragma once

// Starts one chat client per platform (Twitch, YouTube, TikTok) for the
// destinations being streamed to, fans their messages into one stream, keeps
// the newest 200, and turns their status reports into one status line.
//
// Message texts and the status line carry viewers' and services' words:
// show them as plain text.

#include "live/chat/chat_message.h"
#include "live/destination_store.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace kavo {

class ChatHub : public QObject {
    Q_OBJECT
public:
    explicit ChatHub(QObject* parent = nullptr);
    ~ChatHub() override;

    // Stops any running clients, forgets the kept messages, then starts a
    // client for the first destination of each chat platform.
    void start(const QList<Destination>& destinations);
    // Stops and destroys every client; clears the status line (one empty
    // statusChanged when it wasn't empty). The kept messages stay.
    void stop();

    // Oldest first, at most 200.
    const QList<ChatMessage>& recent() const { return recentMessages; }
    QString status() const { return statusLine; }

    static constexpr int kKept = 200;

signals:
    void message(kavo::ChatMessage message);
    void statusChanged(QString text);

private:
    void onMessage(const ChatMessage& message);
    void onStatus(const QString& label, const QString& text);

    std::vector<std::unique_ptr<ChatClient>> clients;
    QList<ChatMessage> recentMessages;
    QString statusLine;
};

}  // namespace kavo
