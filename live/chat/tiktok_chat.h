#pragma once

// Reads the chat, gifts, follows, subscriptions and viewer count of one TikTok
// LIVE through the Euler Stream relay, with the user's own relay key. The
// relay says why it closes through close codes; each has its own status text
// and pause before the next attempt (tiktok_relay.h). Refusals of the name,
// key or plan end the client with an Error status.

#include "live/chat/chat_message.h"
#include "live/chat/connection_end.h"
#include "live/chat/silence_watch.h"
#include "live/chat/tiktok_events.h"
#include "live/chat/tiktok_gifts.h"
#include "live/chat/tiktok_relay.h"

#include <QTimer>
#include <QWebSocket>

namespace kavo {

class TikTokChat : public ChatClient {
    Q_OBJECT
public:
    TikTokChat(const QString& user, const QString& apiKey, QObject* parent = nullptr);
    ~TikTokChat() override;

    void start() override;
    void stop() override;

    // How long the connection may stay quiet before a ping, and how long the
    // pong may take before it counts as dropped (60 s and 10 s; tests shorten them).
    void setSilenceIntervals(std::chrono::milliseconds silence, std::chrono::milliseconds pongWait)
    {
        silenceWatch.setIntervals(silence, pongWait);
    }

private:
    void openSocket();
    void onFrame(const QByteArray& frame);
    void onDisconnected(int closeCode);
    void showGift(const tiktok::SentGift& sent);
    void sweepTick();

    QString user;
    QString apiKey;
    QWebSocket socket;
    QTimer comboTimer;
    QTimer reconnectTimer;  // object name "reconnectTimer"
    chat::ConnectionEnd ends;
    chat::SilenceWatch silenceWatch;
    tiktok::GiftCombos combos;
    tiktok::RecentIds recentIds;
    bool stopped = true;
    bool connected = false;  // a frame came on the current connection
    int dropCount = 0;       // closes with an unlisted code since the last frame
    int offlineCount = 0;    // closes with 4005 or 4404 since the last frame
    int lastViewers = -1;
};

}  // namespace kavo
