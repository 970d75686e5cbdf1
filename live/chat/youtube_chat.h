#pragma once

// Reads the live chat of one YouTube live video through the YouTube Data API:
// finds the video's active live chat (asking again every 15 s until YouTube
// has opened it), then polls its messages page by page at the pace the API
// asks for (at least 2 s apart). A failed page is asked for again after 10 s.
// The API key travels in a request header, never in a URL.

#include "live/chat/chat_message.h"

#include <QNetworkAccessManager>
#include <QTimer>

class QNetworkReply;

namespace kavo {

class YouTubeChat : public ChatClient {
    Q_OBJECT
public:
    YouTubeChat(const QString& apiKey, const QString& videoId, QObject* parent = nullptr);
    ~YouTubeChat() override;

    void start() override;
    void stop() override;

private:
    void tick();
    void requestVideo();
    void requestMessages();
    QNetworkReply* get(const QString& path, const QList<QPair<QString, QString>>& query);
    void onVideoReply(QNetworkReply* reply);
    void onMessagesReply(QNetworkReply* reply);

    QString apiKey;
    QString videoId;
    QString liveChatId;
    QString pageToken;
    QNetworkAccessManager network;
    QTimer pollTimer;  // object name "pollTimer"
    bool stopped = true;
};

}  // namespace kavo
