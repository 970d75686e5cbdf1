#pragma once

// Reads the chat of one Twitch channel: an anonymous, read-only login to
// Twitch's IRC over a secure WebSocket, which reconnects with a growing pause
// (2, 4, 8, 16, then 30 s) for as long as it runs.

#include "live/chat/chat_message.h"
#include "live/chat/connection_end.h"
#include "live/chat/silence_watch.h"
#include "live/chat/twitch_lines.h"

#include <QTimer>
#include <QWebSocket>

namespace kavo {

class TwitchChat : public ChatClient {
    Q_OBJECT
public:
    // channel: a name, "#name", "@name" or the channel's web address.
    explicit TwitchChat(const QString& channel, QObject* parent = nullptr);
    ~TwitchChat() override;

    void start() override;
    void stop() override;

    // How long the connection may stay quiet before a ping, and how long the
    // pong may take before it counts as dropped (60 s and 10 s; tests shorten them).
    void setSilenceIntervals(std::chrono::milliseconds silence, std::chrono::milliseconds pongWait)
    {
        silenceWatch.setIntervals(silence, pongWait);
    }

private:
    void connectSocket();
    void onConnected();
    void onText(const QString& text);
    void onEnded();
    void onJoinTimeout();
    void confirmJoin();

    QString channel;
    QWebSocket socket;
    QTimer joinTimer;       // 10 s after the login lines, for a channel that doesn't exist ("joinTimer")
    QTimer reconnectTimer;  // the pause after a drop (object name "reconnectTimer")
    chat::ConnectionEnd ends;
    chat::SilenceWatch silenceWatch;
    bool stopped = true;
    bool joined = false;
    int attempts = 0;       // drops since the last confirmed join
};

}  // namespace kavo
