#include "core/http_client.h"

#include "core/file_write.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>

namespace kavo {

namespace {

constexpr int kDownloadTimeoutSeconds = 600;
// Downloads are read as they arrive; this bounds what the network layer
// holds for us meanwhile, so a large file never sits in memory.
constexpr qint64 kDownloadBufferBytes = 4 << 20;
constexpr qint64 kWriteChunkBytes = 1 << 20;

// Headers whose value lets the holder act as the user. Such a request may
// only follow redirects within its own origin, or the network layer would
// hand the header to whatever host the redirect names.
bool carriesCredentials(const HttpClient::Headers& headers)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = it.key().toLower();
        if (name == "cookie" || name.contains("auth") || name.contains("api-key") || name.contains("apikey") ||
            name.contains("token") || name.contains("secret") || name.contains("password"))
            return true;
    }
    return false;
}

// A connection or proxy failure after the status line leaves the body
// incomplete; those replies must not look like a finished answer. Refused
// redirects are complete answers (the 3xx itself) and keep their status.
bool endedEarly(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError || error == QNetworkReply::InsecureRedirectError ||
        error == QNetworkReply::TooManyRedirectsError)
        return false;
    return error < QNetworkReply::ContentAccessDenied;
}

// Starts the request's deadline on timer: a reply still running then is
// aborted with *timedOut set. A finished answer is never a time-out, even
// when its wait is held open past the deadline by a request started inside it.
void startDeadline(QTimer& timer, QNetworkReply* reply, bool* timedOut, int timeoutSeconds)
{
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [timedOut, reply] {
        if (reply->isFinished())
            return;
        *timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &timer, &QTimer::stop);
    const qint64 timeoutMs = qint64(std::max(timeoutSeconds, 0)) * 1000;
    timer.start(std::chrono::milliseconds(std::min<qint64>(timeoutMs, INT_MAX)));
}

}  // namespace

struct HttpClient::Pending {
    QPointer<QNetworkReply> reply;
    bool cancelled = false;
    bool timedOut = false;
    bool sinkFailed = false;
    // The client was destroyed by an event handled inside this wait; its
    // replies went with it, so only this record may be used afterwards.
    bool clientGone = false;
    QString goneError;
    // What reads the body as it arrives: a download's file, or the body kept
    // here within its limit.
    BodySink sink;
    QByteArray collected;
    bool collecting = false;
    bool tooLarge = false;
    qint64 maxBytes = -1;
    // The reader found the answer whole before the stream ended; what the
    // reply said then is kept, since ending it early closes it.
    bool complete = false;
    int completeStatus = 0;
    QList<QNetworkReply::RawHeaderPair> completeHeaders;
};

QJsonObject HttpResponse::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    // An owner may be deleted from inside a wait (a dialog closed meanwhile).
    // The waiting calls return once this handler is done, and must then find
    // everything they need in their own records.
    const QList<Pending*> waiting = running_;
    cancel();
    for (Pending* pending : waiting) {
        pending->clientGone = true;
        if (pending->reply)
            pending->goneError = pending->reply->errorString();
    }
}

HttpResponse HttpClient::request(const QByteArray& method, const QUrl& url, const Headers& headers,
                                 const QByteArray& body, int timeoutSeconds)
{
    return run(method, url, headers, body, timeoutSeconds, {});
}

HttpResponse HttpClient::request(const QByteArray& method, const QUrl& url, const Headers& headers,
                                 const QByteArray& body, int timeoutSeconds, const Reading& reading)
{
    return run(method, url, headers, body, timeoutSeconds, {}, reading);
}

QNetworkReply* HttpClient::send(const QByteArray& method, const QUrl& url, const Headers& headers,
                                const QByteArray& body)
{
    QNetworkRequest networkRequest(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        networkRequest.setRawHeader(it.key(), it.value());
    // A 307 or 308 sends the body again, and a body may be a secret of its
    // own (a sign-in code, a refresh token): it stays with its origin too.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                carriesCredentials(headers) || !body.isEmpty()
                                    ? QNetworkRequest::SameOriginRedirectPolicy
                                    : QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager_.sendCustomRequest(networkRequest, method, body);
}

void HttpClient::watch(QNetworkReply* reply, Pending& pending, const BodySink& sink, const Reading& reading)
{
    pending.reply = reply;
    pending.sink = sink;
    if (!sink && (reading.maxBytes >= 0 || reading.complete)) {
        pending.collecting = true;
        pending.maxBytes = reading.maxBytes;
        const auto complete = reading.complete;
        pending.sink = [&pending, complete](QNetworkReply* r, int status) {
            const qint64 announced = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            const QByteArray piece = r->readAll();
            if (pending.maxBytes >= 0
                && (announced > pending.maxBytes || pending.collected.size() + piece.size() > pending.maxBytes)) {
                pending.tooLarge = true;
                pending.collected.clear();
                return false;
            }
            pending.collected += piece;
            if (complete && !piece.isEmpty() && status >= 200 && status <= 299
                && complete(pending.collected, r->rawHeader("Content-Type"))) {
                pending.complete = true;
                pending.completeStatus = status;
                pending.completeHeaders = r->rawHeaderPairs();
                return false;
            }
            return true;
        };
    }
    if (!pending.sink)
        return;
    reply->setReadBufferSize(kDownloadBufferBytes);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&pending, reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!pending.sinkFailed && !pending.sink(reply, status)) {
            pending.sinkFailed = true;
            reply->abort();
        }
    });
}

HttpResponse HttpClient::run(const QByteArray& method, const QUrl& url, const Headers& headers,
                             const QByteArray& body, int timeoutSeconds, const BodySink& sink, const Reading& reading)
{
    QNetworkReply* reply = send(method, url, headers, body);
    Pending pending;
    watch(reply, pending, sink, reading);
    running_.append(&pending);

    QEventLoop loop;
    QTimer timer;
    startDeadline(timer, reply, &pending.timedOut, timeoutSeconds);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    bool interrupted = false;
    if (!reply->isFinished()) {
        loop.exec();
        if (pending.clientGone) {
            HttpResponse response;
            response.cancelled = true;
            response.error = pending.goneError;
            return response;
        }
        // The loop also ends when the application is told to quit; the reply
        // is then still running and must not be mistaken for an answer.
        if (!reply->isFinished()) {
            interrupted = true;
            reply->abort();
        }
    }
    timer.stop();
    running_.removeOne(&pending);
    return finish(reply, pending, interrupted);
}

HttpResponse HttpClient::finish(QNetworkReply* reply, Pending& pending, bool interrupted)
{
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed; what it had delivered is gone with it.
    if (reply->isOpen()) {
        if (pending.sink && !pending.sinkFailed && !pending.sink(reply, response.status))
            pending.sinkFailed = true;
        response.body = reply->readAll();
    }
    const bool answered = pending.complete && !pending.cancelled && !pending.timedOut && !interrupted;
    if (pending.collecting)
        response.body = pending.tooLarge ? QByteArray() : pending.collected;
    for (const auto& [name, value] : answered ? pending.completeHeaders : reply->rawHeaderPairs())
        response.headers.insert(name.toLower(), value);
    response.cancelled = pending.cancelled;

    const QNetworkReply::NetworkError error = reply->error();
    if (answered)
        response.status = pending.completeStatus;
    else if (pending.cancelled || pending.timedOut || interrupted || pending.sinkFailed || endedEarly(error))
        response.status = 0;
    if (response.status == 0) {
        if (interrupted && !pending.cancelled)
            response.error = QStringLiteral("The request was interrupted.");
        else if (pending.timedOut && !pending.cancelled)
            response.error = QStringLiteral("The request timed out.");
        else if (pending.tooLarge && !pending.cancelled)
            response.error = QStringLiteral("The answer was larger than %1.")
                                 .arg(QLocale::c().formattedDataSize(pending.maxBytes, 0));
        else if (error != QNetworkReply::NoError)
            response.error = reply->errorString();
        response.tooLarge = pending.tooLarge && !pending.cancelled;
    }
    reply->disconnect();
    reply->deleteLater();
    return response;
}

void HttpClient::start(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
                       int timeoutSeconds, const Reading& reading, Done done)
{
    QNetworkReply* reply = send(method, url, headers, body);
    auto* pending = new Pending;
    watch(reply, *pending, {}, reading);
    started_.append(pending);
    // Goes with the reply when the client (its manager) goes first.
    QObject::connect(reply, &QObject::destroyed, [pending] { delete pending; });

    startDeadline(*new QTimer(reply), reply, &pending->timedOut, timeoutSeconds);
    // Queued: an answer found complete ends the reply from inside its own
    // read, and done may start another request or delete its caller.
    QObject::connect(
        reply, &QNetworkReply::finished, reply,
        [this, pending, reply, done = std::move(done)] {
            started_.removeOne(pending);
            const HttpResponse response = finish(reply, *pending, false);
            delete pending;
            done(response);
        },
        Qt::QueuedConnection);
}

void HttpClient::start(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
                       int timeoutSeconds, Done done)
{
    start(method, url, headers, body, timeoutSeconds, {}, std::move(done));
}

namespace {

HttpClient::Headers withJsonType(const HttpClient::Headers& headers)
{
    HttpClient::Headers withType = headers;
    const bool typed = std::any_of(headers.keyBegin(), headers.keyEnd(), [](const QByteArray& name) {
        return name.compare("content-type", Qt::CaseInsensitive) == 0;
    });
    if (!typed)
        withType.insert("Content-Type", "application/json");
    return withType;
}

}  // namespace

HttpResponse HttpClient::postJson(const QUrl& url, const Headers& headers, const QJsonObject& object,
                                  int timeoutSeconds, const Reading& reading)
{
    return run("POST", url, withJsonType(headers), QJsonDocument(object).toJson(QJsonDocument::Compact),
               timeoutSeconds, {}, reading);
}

void HttpClient::startJson(const QUrl& url, const Headers& headers, const QJsonObject& object, int timeoutSeconds,
                           Done done)
{
    start("POST", url, withJsonType(headers), QJsonDocument(object).toJson(QJsonDocument::Compact), timeoutSeconds,
          {}, std::move(done));
}

namespace {

QByteArray formBody(const HttpClient::FormFields& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // toPercentEncoding keeps only letters, digits and "-._~" and writes a
        // space as %20.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

const HttpClient::Headers kFormHeaders = {
    {"Content-Type", "application/x-www-form-urlencoded"},
    {"Accept", "application/json"},
};

}  // namespace

HttpResponse HttpClient::postForm(const QUrl& url, const FormFields& fields, int timeoutSeconds,
                                  const Reading& reading)
{
    return run("POST", url, kFormHeaders, formBody(fields), timeoutSeconds, {}, reading);
}

void HttpClient::startForm(const QUrl& url, const FormFields& fields, int timeoutSeconds, const Reading& reading,
                           Done done)
{
    start("POST", url, kFormHeaders, formBody(fields), timeoutSeconds, reading, std::move(done));
}

bool HttpClient::getToFile(const QUrl& url, const QString& path, QString* error, qint64 maxBytes)
{
    QSaveFile file(path);
    QString fileError;
    qint64 written = 0;
    const auto sink = [&](QNetworkReply* reply, int status) {
        // Only the status of other answers is reported, so their bodies are
        // dropped as they arrive instead of piling up in memory.
        if (status < 200 || status > 299) {
            reply->skip(reply->bytesAvailable());
            return true;
        }
        const auto tooLarge = [&] {
            fileError = QStringLiteral("The file is larger than %1.").arg(QLocale::c().formattedDataSize(maxBytes));
            return false;
        };
        if (maxBytes >= 0 && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
            return tooLarge();
        if (!file.isOpen() && reply->bytesAvailable() > 0 &&
            !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            fileError = file.errorString();
            return false;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kWriteChunkBytes);
            if (maxBytes >= 0 && written + chunk.size() > maxBytes)
                return tooLarge();
            if (file.write(chunk) != chunk.size()) {
                // The file device keeps no useful text for a short write;
                // the system's reason (a full disk, a size limit) is in errno.
                const int reason = errno;
                fileError = QStringLiteral("Couldn't write %1: %2")
                                .arg(QDir::toNativeSeparators(path), qt_error_string(reason));
                return false;
            }
            written += chunk.size();
        }
        return true;
    };
    const HttpResponse response = run("GET", url, {}, {}, kDownloadTimeoutSeconds, sink);

    const auto fail = [&](const QString& text) {
        file.cancelWriting();
        if (error)
            *error = text;
        return false;
    };
    if (!fileError.isEmpty())
        return fail(fileError);
    if (response.status < 200 || response.status > 299 || written == 0)
        return fail(response.error.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status) : response.error);
    QString commitError;
    if (!commitAll(file, &commitError))
        return fail(commitError);
    return true;
}

void HttpClient::cancel()
{
    const QList<Pending*> waiting = running_ + started_;
    for (Pending* pending : waiting) {
        pending->cancelled = true;
        if (pending->reply)
            pending->reply->abort();
    }
}

}  // namespace kavo
