#pragma once

// A loopback stand-in for the Anthropic Messages and OpenAI Chat Completions
// services (no real one runs offline). It speaks HTTP/1.1 with keep-alive on
// 127.0.0.1, records every request as it arrived (header names in their
// case) and plays the answers a test queued per path, in order. An answer
// may be held: the request then waits until the test releases it or the
// client gives up.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace kavo::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    QStringList headerNames() const;
    QJsonObject json() const;
};

struct FakeAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool hold = false;
};

class ApiFake : public QObject {
    Q_OBJECT
public:
    ApiFake();
    ~ApiFake() override;

    bool listen();
    QString origin() const; // "http://127.0.0.1:port"

    void enqueue(const QByteArray& path, const FakeAnswer& answer);
    void enqueue(const QByteArray& path, const QJsonObject& json, int status = 200);
    // Answers the oldest held request; false when none is held.
    bool releaseHeld(const FakeAnswer& answer);
    int heldCount() const { return int(held_.size()); }
    void reset();

    QList<RecordedRequest> requests;
    // Called when a request has arrived, before it is answered.
    std::function<void(const RecordedRequest&)> onRequest;

    // Replies in each service's documented shape.
    static QJsonObject claudeText(const QString& text, const QString& stopReason = QStringLiteral("end_turn"));
    // (id, name, input) per tool_use block, after an optional text block.
    static QJsonObject claudeTools(const QList<std::tuple<QString, QString, QJsonObject>>& uses,
                                   const QString& text = {});
    static QJsonObject openaiText(const QJsonValue& content, const QString& finish = QStringLiteral("stop"));
    static QJsonObject openaiTools(const QList<std::tuple<QString, QString, QJsonObject>>& calls,
                                   const QJsonValue& content = QJsonValue::Null);

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeAnswer& answer);

    QTcpServer server_;
    QMap<QByteArray, QList<FakeAnswer>> queues_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QList<QPointer<QTcpSocket>> held_;
};

} // namespace kavo::test
