#pragma once

// Notices a chat WebSocket that has gone quiet. A half-open connection (a
// Wi-Fi roam, a NAT that forgot us) says nothing and never ends on its own,
// so after a while without any frame from the peer a WebSocket ping goes
// out; when no pong comes back in time the socket is aborted, which ends the
// connection as a drop and the client retries as it does after any drop.

#include <QTimer>
#include <QWebSocket>

#include <chrono>

namespace kavo::chat {

class SilenceWatch {
public:
    static constexpr std::chrono::milliseconds kSilence{60000};
    static constexpr std::chrono::milliseconds kPongWait{10000};

    // Watches every connection the socket makes from here on; the timers
    // belong to context.
    void attach(QWebSocket& socket, QObject* context);
    // For tests: the quiet time before a ping, and how long a pong may take.
    void setIntervals(std::chrono::milliseconds silence, std::chrono::milliseconds pongWait);

private:
    void heard();
    void stopWatching();

    QWebSocket* socket_ = nullptr;
    QTimer silence_;
    QTimer pongWait_;
};

}  // namespace kavo::chat
