#pragma once

// A blocking HTTP client for the GUI thread: each call waits in a nested
// local event loop, so the window keeps painting and its buttons (a Stop that
// calls cancel()) keep working, and returns once the answer is complete, the
// timeout has passed or the request was cancelled.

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

class QNetworkReply;

namespace kavo {

struct HttpResponse {
    int status = 0;                             // 0 when no HTTP answer arrived
    QByteArray body;                            // also for error statuses
    QHash<QByteArray, QByteArray> headers;      // names in ASCII lower case
    QString error;                              // set only when no HTTP answer arrived
    bool cancelled = false;                     // cancel() ended this request
    bool tooLarge = false;                      // the body passed the request's size limit

    // The body as a JSON object; empty when it isn't one.
    QJsonObject json() const;
};

// How a request reads its answer's body. At most maxBytes of it are kept
// (a negative value: no limit): a longer body ends the request with
// status 0, tooLarge set and a sentence in error. When complete is set it
// is asked, each time more of a 2xx body has come, whether the answer is
// whole already (given the body so far and the Content-Type); true ends
// the request at once, answered with the body so far (a server may keep
// a stream open after its answer).
struct HttpReading {
    qint64 maxBytes = -1;
    std::function<bool(const QByteArray& bodySoFar, const QByteArray& contentType)> complete;
};

class HttpClient {
public:
    using Headers = QHash<QByteArray, QByteArray>;
    using FormFields = QList<QPair<QString, QString>>;

    using Reading = HttpReading;
    // Called once with the answer of a started request.
    using Done = std::function<void(const HttpResponse&)>;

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
    HttpResponse request(const QByteArray& method, const QUrl& url, const Headers& headers,
                         const QByteArray& body, int timeoutSeconds, const Reading& reading);

    // POST of the object as compact JSON; adds "Content-Type: application/json"
    // unless the headers already name a content type.
    HttpResponse postJson(const QUrl& url, const Headers& headers, const QJsonObject& object,
                          int timeoutSeconds, const Reading& reading = {});

    // POST of the fields as application/x-www-form-urlencoded, in order,
    // percent-encoded from UTF-8 (a space is %20, never "+").
    HttpResponse postForm(const QUrl& url, const FormFields& fields, int timeoutSeconds,
                          const Reading& reading = {});

    // The same request without a wait: it returns at once, and done is
    // called from the event loop once the answer is complete, has timed out
    // or was cancelled. done is never called once this client is gone.
    void start(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
               int timeoutSeconds, const Reading& reading, Done done);
    void start(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
               int timeoutSeconds, Done done);
    void startForm(const QUrl& url, const FormFields& fields, int timeoutSeconds, const Reading& reading, Done done);
    // start() of a POST of the object as postJson() sends it.
    void startJson(const QUrl& url, const Headers& headers, const QJsonObject& object, int timeoutSeconds,
                   Done done);

    // GET into the file at path, with a 600 s timeout. Succeeds only for a 2xx
    // answer with a body. The body streams into a temporary file beside path
    // that replaces path only once every byte is written; on any failure
    // nothing is left behind and *error (when given) says why. A maxBytes
    // of 0 or more ends a download that announces or reaches more.
    bool getToFile(const QUrl& url, const QString& path, QString* error, qint64 maxBytes = -1);

    // Aborts every request of this client that is waiting or started; each
    // returns (or calls its done) at once with cancelled set. Meant for code
    // that runs inside the wait.
    void cancel();

private:
    struct Pending;
    using BodySink = std::function<bool(QNetworkReply*, int status)>;
    HttpResponse run(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
                     int timeoutSeconds, const BodySink& sink, const Reading& reading = {});
    QNetworkReply* send(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body);
    void watch(QNetworkReply* reply, Pending& pending, const BodySink& sink, const Reading& reading);
    static HttpResponse finish(QNetworkReply* reply, Pending& pending, bool interrupted);

    QNetworkAccessManager manager_;
    // Requests waiting in their nested loops, innermost last. A request may
    // start while another one waits (a timer or a button inside the wait).
    QList<Pending*> running_;
    // Started requests, answered from the event loop.
    QList<Pending*> started_;
};

}  // namespace kavo
