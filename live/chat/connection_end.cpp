#include "live/chat/connection_end.h"

#include <QTimer>

namespace kavo::chat {

void ConnectionEnd::attach(QWebSocket& socket, QObject* context, std::function<void(int)> ended)
{
    socket_ = &socket;
    ended_ = std::move(ended);
    QObject::connect(&socket, &QWebSocket::aboutToClose, context, [this] { closeFrame_ = true; });
    QObject::connect(&socket, &QWebSocket::disconnected, context, [this] { finish(); });
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QObject::connect(&socket, &QWebSocket::errorOccurred, context, [this, context] {
#else
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), context, [this, context] {
#endif
        // An error on a live connection is followed by disconnected; only a
        // socket that is down once the error has been handled is reported
        // from here (a refused connect may never say disconnected).
        QTimer::singleShot(0, context, [this] {
            if (socket_->state() == QAbstractSocket::UnconnectedState)
                finish();
        });
    });
}

void ConnectionEnd::opening()
{
    live_ = true;
    closeFrame_ = false;
}

void ConnectionEnd::finish()
{
    if (!live_)
        return;
    live_ = false;
    const int code = closeFrame_ ? int(socket_->closeCode()) : kDropped;
    if (ended_)
        ended_(code);
}

void closeNormally(QWebSocket& socket)
{
    if (socket.state() == QAbstractSocket::ConnectedState)
        socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
    else
        socket.abort();
}

}  // namespace kavo::chat
