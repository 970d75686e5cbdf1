/*
 * Runs a Python server as a child process and controls it with plain HTTP requests to its
 * /__script, /__log and /__reset paths. start() comes first, because origin() builds the address
 * from the port stored there. Answers made by words() are meant to be collected in the array given
 * to script().
 */
#include "transcription_peer.h"

#include "core/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kavo::test {

bool TranscriptionPeer::start(quint16 port, const QString& apiKey, QString* error)
{
    port_ = port;
    key_ = apiKey;
    return server_.start(QStringLiteral("python3"),
                         {QStringLiteral(KAVO_SOURCE_DIR "/tests/studio/transcription_peer.py"),
                          QString::number(port), apiKey},
                         {port}, error);
}

QString TranscriptionPeer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

bool TranscriptionPeer::script(const QJsonArray& answers)
{
    HttpClient http;
    const HttpResponse r = http.request("POST", QUrl(origin() + QStringLiteral("/__script")), {},
                                        QJsonDocument(answers).toJson(QJsonDocument::Compact), 10);
    return r.status == 200;
}

QJsonArray TranscriptionPeer::log()
{
    HttpClient http;
    const HttpResponse r = http.request("GET", QUrl(origin() + QStringLiteral("/__log")), {}, {}, 10);
    // A body that is not a JSON array becomes an empty array, so the result alone does not tell a
    // failed request from no uploads.
    return QJsonDocument::fromJson(r.body).array();
}

bool TranscriptionPeer::reset()
{
    HttpClient http;
    return http.request("POST", QUrl(origin() + QStringLiteral("/__reset")), {}, {}, 10).status == 200;
}

QJsonObject TranscriptionPeer::words(const QList<std::tuple<QString, double, double>>& list, const QString& text)
{
    QJsonArray words;
    // The entry ("hi", 0, 0.5) becomes {"word": "hi", "start": 0, "end": 0.5}. The running text is
    // passed separately and is not compared with the words.
    for (const auto& [word, start, end] : list)
        words.append(QJsonObject{{"word", word}, {"start", start}, {"end", end}});
    return QJsonObject{{"status", 200}, {"json", QJsonObject{{"text", text}, {"words", words}}}};
}

} // namespace kavo::test
