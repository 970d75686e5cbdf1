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

HttpResponse HttpClient::run(const QByteArray& method, const QUrl& url, const Headers& headers,
                             const QByteArray& body, int timeoutSeconds, const BodySink& sink)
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

    QNetworkReply* reply = manager_.sendCustomRequest(networkRequest, method, body);
    Pending pending;
    pending.reply = reply;
    running_.append(&pending);

    const auto statusOf = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    if (sink) {
        reply->setReadBufferSize(kDownloadBufferBytes);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&pending, &sink, reply, statusOf] {
            if (!pending.sinkFailed && !sink(reply, statusOf())) {
                pending.sinkFailed = true;
                reply->abort();
            }
        });
    }

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [&pending, reply] {
        if (reply->isFinished())
            return;
        pending.timedOut = true;
        reply->abort();
    });
    // A finished answer is never a time-out, even when this wait is held open
    // past its deadline by a request started inside it.
    QObject::connect(reply, &QNetworkReply::finished, &timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    const qint64 timeoutMs = qint64(std::max(timeoutSeconds, 0)) * 1000;
    timer.start(std::chrono::milliseconds(std::min<qint64>(timeoutMs, INT_MAX)));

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

    HttpResponse response;
    response.status = statusOf();
    // An aborted reply is closed; what it had delivered is gone with it.
    if (reply->isOpen()) {
        if (sink && !pending.sinkFailed && !sink(reply, response.status))
            pending.sinkFailed = true;
        response.body = reply->readAll();
    }
    for (const auto& [name, value] : reply->rawHeaderPairs())
        response.headers.insert(name.toLower(), value);
    response.cancelled = pending.cancelled;

    const QNetworkReply::NetworkError error = reply->error();
    if (pending.cancelled || pending.timedOut || interrupted || pending.sinkFailed || endedEarly(error))
        response.status = 0;
    if (response.status == 0) {
        if (interrupted && !pending.cancelled)
            response.error = QStringLiteral("The request was interrupted.");
        else if (pending.timedOut && !pending.cancelled)
            response.error = QStringLiteral("The request timed out.");
        else if (error != QNetworkReply::NoError)
            response.error = reply->errorString();
    }
    reply->disconnect();
    reply->deleteLater();
    return response;
}

HttpResponse HttpClient::postJson(const QUrl& url, const Headers& headers, const QJsonObject& object,
                                  int timeoutSeconds)
{
    Headers withType = headers;
    const bool typed = std::any_of(headers.keyBegin(), headers.keyEnd(), [](const QByteArray& name) {
        return name.compare("content-type", Qt::CaseInsensitive) == 0;
    });
    if (!typed)
        withType.insert("Content-Type", "application/json");
    return request("POST", url, withType, QJsonDocument(object).toJson(QJsonDocument::Compact), timeoutSeconds);
}

HttpResponse HttpClient::postForm(const QUrl& url, const FormFields& fields, int timeoutSeconds)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // toPercentEncoding keeps only letters, digits and "-._~" and writes a
        // space as %20.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    const Headers headers = {
        {"Content-Type", "application/x-www-form-urlencoded"},
        {"Accept", "application/json"},
    };
    return request("POST", url, headers, body, timeoutSeconds);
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
    const QList<Pending*> waiting = running_;
    for (Pending* pending : waiting) {
        pending->cancelled = true;
        if (pending->reply)
            pending->reply->abort();
    }
}

}  // namespace kavo
