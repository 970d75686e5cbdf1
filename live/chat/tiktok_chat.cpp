/*
 * Keeps a relay WebSocket going and turns its frames into chat messages and status lines. start()
 * opens the socket, and onFrame() parses each frame, skips events whose id recentIds refuses and
 * emits the rest. Gifts pass through combos, which sweepTick() also drains once a second. When a
 * connection ends, onDisconnected() either gives up or arms the reconnect timer, which leads back
 * to openSocket(). A slot may call stop() during an emit, which is why the stopped flag is read
 * again after some of them.
 */
#include "live/chat/tiktok_chat.h"

#include <QLocale>

#include <cmath>

namespace kavo {

namespace {

constexpr int kSweepMs = 1000;

}  // namespace

TikTokChat::TikTokChat(const QString& user_, const QString& apiKey_, QObject* parent)
    : ChatClient(parent),
      user(tiktok::normalizeUser(user_)),
      apiKey(apiKey_.trimmed()),
      socket(QString(), QWebSocketProtocol::VersionLatest, nullptr),
      reconnectTimer(this)
{
    comboTimer.setInterval(kSweepMs);
    reconnectTimer.setSingleShot(true);
    reconnectTimer.setObjectName(QStringLiteral("reconnectTimer"));
    // Text frames become UTF-8 bytes so that both frame types share one parser.
    connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) { onFrame(text.toUtf8()); });
    connect(&socket, &QWebSocket::binaryMessageReceived, this, &TikTokChat::onFrame);
    ends.attach(socket, this, [this](int code) { onDisconnected(code); });
    silenceWatch.attach(socket, this);
    connect(&comboTimer, &QTimer::timeout, this, &TikTokChat::sweepTick);
    connect(&reconnectTimer, &QTimer::timeout, this, [this] {
        if (!stopped)
            openSocket();
    });
}

TikTokChat::~TikTokChat()
{
    stopped = true;
    // The socket outlives the members its handlers use; it must not call them.
    socket.disconnect(this);
    socket.abort();
}

void TikTokChat::start()
{
    if (user.isEmpty()) {
        emit status(Error, QStringLiteral("Add your TikTok username to show TikTok chat"));
        return;
    }
    if (apiKey.isEmpty()) {
        emit status(Error, QStringLiteral("Add your Euler Stream API key to show TikTok chat and gifts"));
        return;
    }
    // Cleared before the status goes out: a slot that calls stop() sets it again, and the check
    // below then skips the connect.
    stopped = false;
    comboTimer.start();
    emit status(Connecting, QStringLiteral("Connecting to TikTok @") + user + QStringLiteral("…"));
    if (!stopped)
        openSocket();
}

void TikTokChat::stop()
{
    // Set before the close, so the disconnect it causes returns early from onDisconnected() and
    // arms no retry.
    stopped = true;
    comboTimer.stop();
    reconnectTimer.stop();
    chat::closeNormally(socket);
}

void TikTokChat::openSocket()
{
    const auto url = tiktok::socketUrl(user, apiKey);
    if (!url)
        return;
    connected = false;
    ends.opening();
    socket.open(*url);
}

void TikTokChat::onFrame(const QByteArray& frame)
{
    if (stopped)
        return;
    // Connected is reported at the first frame, not at the handshake, because the relay delivers
    // its refusals as close codes. Resetting the counters here makes them count only closes since
    // the last frame.
    if (!connected) {
        connected = true;
        dropCount = 0;
        offlineCount = 0;
        emit status(Connected, QStringLiteral("Connected to TikTok @") + user);
    }
    const QDateTime nowUtc = QDateTime::currentDateTimeUtc();
    for (const tiktok::Event& event : tiktok::parseFrame(frame)) {
        if (stopped)  // a handler may stop the client
            return;
        if (!recentIds.insert(event.msgId))
            continue;
        ChatMessage message;
        message.platform = QStringLiteral("tiktok");
        message.author = event.author;
        switch (event.kind) {
        case tiktok::Event::Chat:
            message.text = event.text;
            emit this->message(message);
            break;
        case tiktok::Event::Follow:
            message.kind = ChatMessage::Follow;
            message.text = QStringLiteral("followed");
            emit this->message(message);
            break;
        case tiktok::Event::Subscribe:
            message.kind = ChatMessage::Subscribe;
            message.text = QStringLiteral("subscribed");
            emit this->message(message);
            break;
        case tiktok::Event::Gift:
            // combos decides what is shown and when: update() returns the gifts to show now, and
            // those still pending can come out later through sweepTick().
            for (const tiktok::SentGift& sent : combos.update(event.gift, event.user, event.author, nowUtc))
                showGift(sent);
            break;
        case tiktok::Event::ViewerCount:
            // Starts at -1, so a first count of 0 is still reported; an unchanged count sends no
            // new status.
            if (event.viewerCount != lastViewers) {
                lastViewers = event.viewerCount;
                emit status(Connected, QStringLiteral("TikTok @%1 · %2 watching").arg(user, QLocale().toString(lastViewers)));
            }
            break;
        default:  // the close code, not this event, says that a LIVE ended
            break;
        }
    }
}

void TikTokChat::onDisconnected(int closeCode)
{
    if (stopped)
        return;
    const tiktok::CloseReaction reaction = tiktok::closeReaction(closeCode, user);
    // No timer is armed here, so the client stays down until start() is called again. The combo
    // timer keeps running, so pending gifts can still appear.
    if (!reaction.retry) {
        emit status(Error, reaction.text);
        return;
    }
    // Offline codes and unlisted codes are counted apart, and other listed codes raise neither
    // count. The count is raised before retrySeconds() reads it, so the first unlisted close is
    // passed as 1.
    if (tiktok::isOfflineCode(closeCode))
        ++offlineCount;
    else if (!tiktok::isListedCode(closeCode))
        ++dropCount;
    const double seconds = tiktok::retrySeconds(closeCode, reaction, offlineCount, dropCount);
    emit status(Connecting, reaction.text);
    if (stopped)
        return;
    // Armed last, since a stop() during the status above would otherwise be followed by a running
    // timer. A pause of 2.5 s becomes 2500 ms.
    reconnectTimer.start(int(std::trunc(seconds * 1000)));
}

void TikTokChat::showGift(const tiktok::SentGift& sent)
{
    ChatMessage message;
    message.platform = QStringLiteral("tiktok");
    message.author = sent.author;
    message.kind = ChatMessage::Gift;
    message.text = tiktok::giftText(sent.gift);
    message.amount = tiktok::giftAmount(sent.gift);
    emit this->message(message);
}

void TikTokChat::sweepTick()
{
    if (stopped || combos.pending.isEmpty())
        return;
    for (const tiktok::SentGift& sent : combos.sweep(QDateTime::currentDateTimeUtc())) {
        if (stopped)
            return;
        showGift(sent);
    }
}

}  // namespace kavo
