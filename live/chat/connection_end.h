#pragma once

// Tells once per connection attempt that a chat WebSocket has ended, and how.
//
// Qt 6.4's QWebSocket keeps the close code of an earlier connection when a
// later one on the same socket ends without a close frame (a dropped TCP
// connection, a refused connect), so closeCode() alone would make a drop look
// like the last refusal. A close frame always passes through aboutToClose
// (ours, or the echo of the peer's), so the code is taken only when one did.
// A refused connect may end in error() alone; both paths report once.

#include <QObject>
#include <QWebSocket>

#include <functional>

namespace kavo::chat {

class ConnectionEnd {
public:
    // Closes without a close frame report this code.
    static constexpr int kDropped = 1006;

    // Calls ended(closeCode) when a connection opened after opening() ends.
    void attach(QWebSocket& socket, QObject* context, std::function<void(int closeCode)> ended);
    // Call right before socket.open().
    void opening();

private:
    void finish();

    QWebSocket* socket_ = nullptr;
    std::function<void(int)> ended_;
    bool live_ = false;
    bool closeFrame_ = false;
};

// Closes with code 1000 once connected; a socket still connecting (or
// already down) has no one to send a close frame to and is aborted.
void closeNormally(QWebSocket& socket);

}  // namespace kavo::chat
