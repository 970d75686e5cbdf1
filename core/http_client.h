#pragma once

// An HTTP client for the GUI thread. Its blocking calls wait in a nested
// local event loop, so the window keeps painting and its buttons (a Stop that
// calls cancel()) keep working, and return once the answer is complete, the
// timeout has passed or the request was cancelled. A nested wait holds every
// wait that began before it, so a flow that may run beside others (a chat
// turn) starts its requests instead and hears the answer from the main loop.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkReply;

namespace kavo {

struct HttpResponse {
    int status = 0;                             // 0 when no HTTP answer arrived
    QByteArray body;                            // also for error statuses
    QHash<QByteArray, QByteArray> headers;      // names in ASCII lower case
    QString error;                              // set only when no HTTP answer arrived
    bool cancelled = false;                     // cancel() ended this request

    // The body as a JSON object; empty when it isn't one.
    QJsonObject json() const;
};

class HttpClient {
public:
    using Headers = QHash<QByteArray, QByteArray>;
    using FormFields = QList<QPair<QString, QString>>;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Any method. Redirects are followed unless less safe than the request
    // (https never goes to http); a request that carries credentials
    // (Authorization, an API key, a token or a cookie header) or a body
    // follows only redirects within its own origin.
    HttpResponse request(const QByteArray& method, const QUrl& url, const Headers& headers,
                         const QByteArray& body, int timeoutSeconds);

    // POST of the object as compact JSON; adds "Content-Type: application/json"
    // unless the headers already name a content type.
    HttpResponse postJson(const QUrl& url, const Headers& headers, const QJsonObject& object,
                          int timeoutSeconds);

    // POST of the fields as application/x-www-form-urlencoded, in order,
    // percent-encoded from UTF-8 (a space is %20, never "+").
    HttpResponse postForm(const QUrl& url, const FormFields& fields, int timeoutSeconds);

    // GET into the file at path, with a 600 s timeout. Succeeds only for a 2xx
    // answer with a body. The body streams into a temporary file beside path
    // that replaces path only once every byte is written; on any failure
    // nothing is left behind and *error (when given) says why. A maxBytes
    // of 0 or more ends a download that announces or reaches more.
    bool getToFile(const QUrl& url, const QString& path, QString* error, qint64 maxBytes = -1);

    using Done = std::function<void(const HttpResponse&)>;

    // Sends the request as request() does and returns at once. done gets the
    // answer once, from the event loop (never inside start() or cancel()); a
    // client destroyed first drops it without a call.
    void start(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
               int timeoutSeconds, Done done);
    // start() of a POST of the object as postJson() sends it.
    void startJson(const QUrl& url, const Headers& headers, const QJsonObject& object, int timeoutSeconds,
                   Done done);

    // Aborts every request of this client that is waiting or started; each
    // ends at once with cancelled set. Meant for code that runs inside the
    // wait, or beside a started request.
    void cancel();

private:
    struct Pending;
    using BodySink = std::function<bool(QNetworkReply*, int status)>;
    HttpResponse run(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
                     int timeoutSeconds, const BodySink& sink);

    struct Started;

    QNetworkAccessManager manager_;
    // Requests sent by start() whose answer hasn't come yet.
    QList<std::shared_ptr<Started>> started_;
    // Requests waiting in their nested loops, innermost last. A request may
    // start while another one waits (a timer or a button inside the wait).
    QList<Pending*> running_;
};

}  // namespace kavo
