/*
 * Polls YouTube for one video's live chat, one request after another. requestVideo looks up the
 * chat's id; once there is one, requestMessages fetches a page, and its reply starts the
 * single-shot timer for the next. The timer's tick picks the request by whether liveChatId is
 * known yet. Since only a reply keeps this chain going, each path through a reply handler must
 * start the timer or send the next request, unless the client was stopped.
 */
#include "live/chat/youtube_chat.h"

#include "core/service_origin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavo {

namespace {

constexpr int kWaitForChatMs = 15000;
constexpr int kRetryMs = 10000;
constexpr int kDefaultPollMs = 8000;
constexpr int kShortestPollMs = 2000;
// A request that hangs would stop the chat for good (the next poll is only
// scheduled by a reply); after this long it fails and is retried.
constexpr int kTransferTimeoutMs = 30000;

// A body that isn't a JSON object gives an empty one, so the lookups on it yield empty values
// instead of failing. Reading uses the body up: call this once per reply.
QJsonObject bodyObject(QNetworkReply* reply)
{
    return QJsonDocument::fromJson(reply->readAll()).object();
}

}  // namespace

YouTubeChat::YouTubeChat(const QString& apiKey_, const QString& videoId_, QObject* parent)
    : ChatClient(parent), apiKey(apiKey_.trimmed()), videoId(videoId_.trimmed()), pollTimer(this)
{
    // Single shot, so the next request waits for the reply to the last one, however slow, and
    // polls don't pile up.
    pollTimer.setSingleShot(true);
    pollTimer.setObjectName(QStringLiteral("pollTimer"));
    connect(&pollTimer, &QTimer::timeout, this, &YouTubeChat::tick);
}

YouTubeChat::~YouTubeChat()
{
    stopped = true;
    // The network manager aborts running replies as it goes; their handlers
    // must not run on a client that is half destroyed.
    for (QNetworkReply* reply : network.findChildren<QNetworkReply*>()) {
        // abort() emits finished, which would run the reply handler; disconnecting first prevents
        // that.
        reply->disconnect(this);
        reply->abort();
    }
}

void YouTubeChat::start()
{
    // Cleared before the status signals below, so that a handler calling stop() sets it again and
    // the check after the signal sees it.
    stopped = false;
    if (apiKey.isEmpty() || videoId.isEmpty()) {
        emit status(Error, QStringLiteral("Add a YouTube API key and the live video's ID to show chat"));
        return;
    }
    emit status(Connecting, QStringLiteral("Connecting to YouTube chat…"));
    if (!stopped)
        requestVideo();
}

void YouTubeChat::stop()
{
    // A request already under way isn't aborted. Its handler finds stopped set, frees the reply
    // and starts nothing more.
    stopped = true;
    pollTimer.stop();
}

void YouTubeChat::tick()
{
    if (stopped)
        return;
    // Empty until a video reply has named the chat, so the lookup is repeated until then.
    if (liveChatId.isEmpty())
        requestVideo();
    else
        requestMessages();
}

QNetworkReply* YouTubeChat::get(const QString& path, const QList<QPair<QString, QString>>& items)
{
    QUrl url = youtubeApiOrigin();
    url.setPath(path);
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("X-Goog-Api-Key", apiKey.toUtf8());
    // The key header must not follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A timeout ends the reply with an error, so finished still comes and the handler can schedule
    // the next try.
    request.setTransferTimeout(kTransferTimeoutMs);
    return network.get(request);
}

void YouTubeChat::requestVideo()
{
    QNetworkReply* reply = get(QStringLiteral("/youtube/v3/videos"),
                               {{QStringLiteral("part"), QStringLiteral("liveStreamingDetails")},
                                {QStringLiteral("id"), videoId}});
    // With this as the context object, the connection ends with the client and the lambda can't
    // run on a destroyed one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onVideoReply(reply); });
}

void YouTubeChat::requestMessages()
{
    QList<QPair<QString, QString>> items = {{QStringLiteral("liveChatId"), liveChatId},
                                           {QStringLiteral("part"), QStringLiteral("snippet,authorDetails")}};
    // The first request has no token; later ones pass the one from the last good page, so that
    // YouTube continues from there.
    if (!pageToken.isEmpty())
        items.append({QStringLiteral("pageToken"), pageToken});
    QNetworkReply* reply = get(QStringLiteral("/youtube/v3/liveChat/messages"), items);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onMessagesReply(reply); });
}

void YouTubeChat::onVideoReply(QNetworkReply* reply)
{
    // The reply is still emitting its signal, so it can't be deleted on the spot. Scheduling this
    // before the stopped check frees it on every path.
    reply->deleteLater();
    if (stopped)
        return;
    // A failed lookup carries no items and reads like a video whose chat
    // hasn't opened yet.
    const QJsonArray items = bodyObject(reply).value(QLatin1String("items")).toArray();
    // The request names one id, so only the first item matters. A missing field anywhere along the
    // chain reads as an empty object and ends as an empty string, which means no chat yet.
    liveChatId = items.isEmpty() ? QString()
                                 : items.first()
                                       .toObject()
                                       .value(QLatin1String("liveStreamingDetails"))
                                       .toObject()
                                       .value(QLatin1String("activeLiveChatId"))
                                       .toString();
    if (liveChatId.isEmpty()) {
        emit status(Connecting, QStringLiteral("Waiting for YouTube to start the live chat…"));
        // tick finds liveChatId still empty and asks for the video again.
        if (!stopped)
            pollTimer.start(kWaitForChatMs);
        return;
    }
    emit status(Connected, QStringLiteral("Connected to YouTube chat"));
    // The first page is fetched at once, without a wait on the timer.
    if (!stopped)
        requestMessages();
}

void YouTubeChat::onMessagesReply(QNetworkReply* reply)
{
    reply->deleteLater();
    if (stopped)
        return;
    const QJsonObject body = bodyObject(reply);
    if (reply->error() != QNetworkReply::NoError) {
        // pageToken hasn't been touched yet, so the retry asks for the same page and no messages
        // are skipped.
        pollTimer.start(kRetryMs);
        return;
    }
    // A reply without a token empties it, and the next request then goes out without one.
    pageToken = body.value(QLatin1String("nextPageToken")).toString();
    const QJsonArray items = body.value(QLatin1String("items")).toArray();
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        ChatMessage message;
        message.platform = QStringLiteral("youtube");
        message.author = item.value(QLatin1String("authorDetails")).toObject().value(QLatin1String("displayName")).toString();
        message.text = item.value(QLatin1String("snippet")).toObject().value(QLatin1String("displayMessage")).toString();
        // An item with no author or no display text has nothing to show; it is passed over without
        // ending the page.
        if (message.author.isEmpty() || message.text.isEmpty())
            continue;
        emit this->message(message);
        if (stopped)  // a message handler may stop the client
            return;
    }
    int delay = kDefaultPollMs;
    const QJsonValue interval = body.value(QLatin1String("pollingIntervalMillis"));
    if (interval.isDouble()) {
        const double ms = interval.toDouble();
        // Only whole numbers in the int range are taken, because converting a double outside that
        // range to int is undefined. 5000 is used as it is, while 2500.5 or a missing field leaves
        // the default of 8000.
        if (std::isfinite(ms) && ms == std::floor(ms) && ms >= std::numeric_limits<int>::min()
            && ms <= std::numeric_limits<int>::max())
            delay = int(ms);
    }
    // The floor also covers zero and negative intervals: 500 or -1 both become 2000.
    pollTimer.start(std::max(delay, kShortestPollMs));
}

}  // namespace kavo
