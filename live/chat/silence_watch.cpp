/*
 * Runs two single-shot timers against one socket: silence_ measures the quiet time and pongWait_
 * the wait after a ping. Frames and pongs go through heard(), which cancels the second and
 * restarts the first. With the default intervals a dead connection is aborted about 70 s after its
 * last frame.
 */
#include "live/chat/silence_watch.h"

namespace kavo::chat {

void SilenceWatch::attach(QWebSocket& socket, QObject* context)
{
    socket_ = &socket;
    silence_.setSingleShot(true);
    silence_.setInterval(kSilence);
    pongWait_.setSingleShot(true);
    pongWait_.setInterval(kPongWait);
    QObject::connect(&socket, &QWebSocket::connected, context, [this] { heard(); });
    // Frame signals, not message signals, so each fragment of a long message counts as a sign of
    // life.
    QObject::connect(&socket, &QWebSocket::textFrameReceived, context, [this] { heard(); });
    QObject::connect(&socket, &QWebSocket::binaryFrameReceived, context, [this] { heard(); });
    QObject::connect(&socket, &QWebSocket::pong, context, [this] { heard(); });
    QObject::connect(&socket, &QWebSocket::disconnected, context, [this] { stopWatching(); });
    QObject::connect(&silence_, &QTimer::timeout, context, [this] {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return;
        pongWait_.start();
        socket_->ping();
    });
    QObject::connect(&pongWait_, &QTimer::timeout, context, [this] {
        // Nothing came back: the connection is gone whatever the socket
        // thinks, so it ends as a drop.
        if (socket_->state() == QAbstractSocket::ConnectedState)
            socket_->abort();
    });
}

void SilenceWatch::setIntervals(std::chrono::milliseconds silence, std::chrono::milliseconds pongWait)
{
    silence_.setInterval(silence);
    pongWait_.setInterval(pongWait);
    // A quiet period under way starts over at the new length; an idle timer waits for heard().
    if (silence_.isActive())
        silence_.start();
}

void SilenceWatch::heard()
{
    pongWait_.stop();
    silence_.start();
}

void SilenceWatch::stopWatching()
{
    silence_.stop();
    pongWait_.stop();
}

}  // namespace kavo::chat
