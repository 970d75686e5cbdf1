/*
 * Builds a chat client for each platform among the destinations and merges what the clients send.
 * Their signals land in onMessage() and onStatus(), which update the kept list or the status line
 * first and then emit the hub's own signal. start() and the destructor both go through stop(), so
 * a new set of clients is built only after the old one is gone.
 */
#include "live/chat/chat_hub.h"

#include "core/secret_store.h"
#include "live/chat/tiktok_chat.h"
#include "live/chat/twitch_chat.h"
#include "live/chat/youtube_chat.h"

#include <QSet>

namespace kavo {

ChatHub::ChatHub(QObject* parent) : QObject(parent) {}

ChatHub::~ChatHub()
{
    stop();
}

void ChatHub::start(const QList<Destination>& destinations)
{
    stop();
    recentMessages.clear();
    QSet<QString> served;
    for (const Destination& d : destinations) {
        if (served.contains(d.platform))
            continue;
        // Clients get a null parent, so this pointer is their only owner.
        std::unique_ptr<ChatClient> client;
        if (d.platform == QLatin1String("twitch"))
            client = std::make_unique<TwitchChat>(d.twitchChannel, nullptr);
        else if (d.platform == QLatin1String("youtube"))
            client = std::make_unique<YouTubeChat>(readSecret(DestinationStore::youtubeKeySecret(d.id)), d.youtubeVideoID,
                                                   nullptr);
        else if (d.platform == QLatin1String("tiktok"))
            client = std::make_unique<TikTokChat>(d.tiktokUsername, readSecret(DestinationStore::eulerStreamKeySecret()),
                                                  nullptr);
        else
            continue;
        // Reached only once a client exists. For twitch, youtube, twitch the third destination is
        // skipped and its channel goes unused.
        served.insert(d.platform);
        const QString label = DestinationStore::platformLabel(d.platform);
        // Both connections must come before start(), or a status sent from inside it would be
        // lost.
        connect(client.get(), &ChatClient::message, this, &ChatHub::onMessage);
        connect(client.get(), &ChatClient::status, this,
                [this, label](ChatClient::State, const QString& text) { onStatus(label, text); });
        // A client may report from inside start (a missing name or key).
        client->start();
        clients.push_back(std::move(client));
    }
}

void ChatHub::stop()
{
    for (const auto& client : clients)
        client->stop();
    // Destroying a client disconnects it: nothing it still sends reaches the hub.
    for (auto& client : clients)
        client.reset();
    clients.clear();
    if (!statusLine.isEmpty()) {
        statusLine.clear();
        emit statusChanged(QString());
    }
}

void ChatHub::onMessage(const ChatMessage& arrived)
{
    // Cut here, once, so neither the list nor the overlay ever sees more.
    ChatMessage message = arrived;
    message.text = cutChatText(arrived.text);
    recentMessages.append(message);
    if (recentMessages.size() > kKept)
        recentMessages.remove(0, recentMessages.size() - kKept);
    // Emitted after the append, so a directly connected slot that reads recent() finds this
    // message last.
    emit this->message(message);
}

void ChatHub::onStatus(const QString& label, const QString& text)
{
    // With the label "TikTok", "Connecting to TikTok @ana…" stays as it is, while "Connection
    // lost" becomes "TikTok: Connection lost".
    statusLine = text.contains(label, Qt::CaseInsensitive) ? text : label + QStringLiteral(": ") + text;
    emit statusChanged(statusLine);
}

}  // namespace kavo
