#pragma once

// The loopback stand-in for OpenAI's speech-to-text (transcription_peer.py),
// started on a free port, with its script and log reached over HTTP.

#include "support/process_helpers.h"

#include <QJsonArray>
#include <QString>

namespace kavo::test {

class TranscriptionPeer {
public:
    // Starts the peer on port, accepting only "Bearer " + apiKey.
    bool start(quint16 port, const QString& apiKey, QString* error);
    void stop() { server_.stop(); }
    quint16 port() const { return port_; }
    QString origin() const;

    // Answers for the next uploads, in order: {"status", "json"}, {"status",
    // "raw"} or {"stall": true}.
    bool script(const QJsonArray& answers);
    // One entry per upload since the last reset: {"file", "language",
    // "samples", "problems"}.
    QJsonArray log();
    bool reset();

    // A 200 answer with these words ([text, start, end]) and running text.
    static QJsonObject words(const QList<std::tuple<QString, double, double>>& list, const QString& text);

private:
    ServerProcess server_;
    quint16 port_ = 0;
    QString key_;
};

} // namespace kavo::test
