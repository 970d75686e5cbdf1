/*
 * Runs one anonymous Twitch chat connection from login to reconnect. Once the socket connects, the
 * login lines go out and a timer waits for a sign that the channel was joined; from then on each
 * frame is split into lines and acted on by command. A lost connection leads to onEnded, which
 * starts the reconnect timer, and that opens the socket again. The stopped flag ties it together:
 * handlers of the signals emitted here may call stop(), so it is checked again before work goes
 * on.
 */
#include "live/chat/twitch_chat.h"

#include "core/service_origin.h"

#include <QRandomGenerator>

namespace kavo {

namespace {

const QString kCapabilities = QStringLiteral("CAP REQ :twitch.tv/tags twitch.tv/commands");
const QString kPong = QStringLiteral("PONG :tmi.twitch.tv");
constexpr int kJoinTimeoutMs = 10000;

}  // namespace

TwitchChat::TwitchChat(const QString& channel_, QObject* parent)
    : ChatClient(parent),
      channel(twitch::normalizeChannel(channel_)),
      socket(QString(), QWebSocketProtocol::VersionLatest, nullptr),
      joinTimer(this),
      reconnectTimer(this)
{
    joinTimer.setSingleShot(true);
    joinTimer.setObjectName(QStringLiteral("joinTimer"));
    reconnectTimer.setSingleShot(true);
    reconnectTimer.setObjectName(QStringLiteral("reconnectTimer"));
    connect(&socket, &QWebSocket::connected, this, &TwitchChat::onConnected);
    connect(&socket, &QWebSocket::textMessageReceived, this, &TwitchChat::onText);
    ends.attach(socket, this, [this](int) { onEnded(); });
    silenceWatch.attach(socket, this);
    connect(&joinTimer, &QTimer::timeout, this, &TwitchChat::onJoinTimeout);
    connect(&reconnectTimer, &QTimer::timeout, this, [this] {
        if (!stopped)
            connectSocket();
    });
}

TwitchChat::~TwitchChat()
{
    stopped = true;
    // The socket outlives the members its handlers use; it must not call them.
    socket.disconnect(this);
    socket.abort();
}

void TwitchChat::start()
{
    stopped = false;
    if (channel.isEmpty()) {
        emit status(Error, QStringLiteral("Add your Twitch username to show chat"));
        return;
    }
    // A reconnect still waiting from an earlier drop would otherwise open the socket a second
    // time.
    reconnectTimer.stop();
    connectSocket();
}

void TwitchChat::stop()
{
    // Set before the socket closes, so that the end of this connection isn't taken for a drop and
    // answered with a reconnect.
    stopped = true;
    joinTimer.stop();
    reconnectTimer.stop();
    chat::closeNormally(socket);
}

void TwitchChat::connectSocket()
{
    joined = false;
    emit status(Connecting, QStringLiteral("Connecting to #") + channel + QStringLiteral("…"));
    if (stopped)  // a status handler may stop the client
        return;
    ends.opening();
    socket.open(twitchChatUrl());
}

void TwitchChat::onConnected()
{
    // 10000 to 99998, since bounded() leaves out its upper limit: the number has five digits.
    const QString nick = QStringLiteral("justinfan%1").arg(10000 + QRandomGenerator::global()->bounded(89999));
    // Without the tags capability, PRIVMSG lines would come without the display name and bits that
    // parseLine reads.
    socket.sendTextMessage(kCapabilities);
    socket.sendTextMessage(QStringLiteral("PASS ") + QLatin1String(twitch::kAnonymousPassword));
    socket.sendTextMessage(QStringLiteral("NICK ") + nick);
    socket.sendTextMessage(QStringLiteral("JOIN #") + channel);
    joinTimer.start(kJoinTimeoutMs);
}

void TwitchChat::onText(const QString& text)
{
    // One frame can hold several lines. A message handler may stop the client between two of them,
    // hence the check on each line.
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (stopped)
            return;
        const auto irc = twitch::splitIrc(line);
        if (!irc)
            continue;
        // Only the command word steers the client: a viewer's text never does.
        const QString& command = irc->command;
        if (command == QLatin1String("PING")) {
            socket.sendTextMessage(kPong);
        } else if (command == QLatin1String("ROOMSTATE") || command == QLatin1String("366")) {
            // Either reply proves that the channel exists. ROOMSTATE also comes when a room
            // setting changes, so confirmJoin has to bear repeats.
            confirmJoin();
        } else if (command == QLatin1String("RECONNECT")) {
            // Twitch sends this before it drops a connection. Closing here leaves stopped false,
            // so the end is handled like any other drop.
            socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
        } else if (command == QLatin1String("PRIVMSG")) {
            if (auto message = twitch::parseLine(line))
                emit this->message(*message);
        }
    }
}

void TwitchChat::confirmJoin()
{
    if (joined)
        return;
    joined = true;
    // Reset only on a confirmed join, not on a mere connection: a server that accepts the socket
    // and then drops it still meets growing pauses.
    attempts = 0;
    joinTimer.stop();
    emit status(Connected, QStringLiteral("Connected to #") + channel);
}

void TwitchChat::onJoinTimeout()
{
    if (joined || stopped)
        return;
    // The socket stays open, so a join confirmed later still replaces this error with Connected.
    emit status(Error, QStringLiteral("Twitch didn't find #%1 — check the username").arg(channel));
}

void TwitchChat::onEnded()
{
    if (stopped)
        return;
    joined = false;
    // Counted before the delay is worked out: the first drop gives 1 and a pause of 2 s.
    ++attempts;
    const int delay = twitch::reconnectDelaySeconds(attempts);
    emit status(Connecting, QStringLiteral("#") + channel);
    if (stopped)
        return;
    reconnectTimer.start(delay * 1000);
}

}  // namespace kavo
