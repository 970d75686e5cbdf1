// The JSON-RPC messages of the Model Context Protocol client: what goes out
// and what is read from plain JSON and event-stream answers.

#include "assistant/mcp_messages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kavo::wire;

namespace {

// Broken JSON gives an empty object without any error, so a mistake in a literal only shows up as
// a failed comparison.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Comparing the complete key list catches members that shouldn't be there, such as an empty
// "params".
QStringList keysOf(const QJsonObject& o)
{
    QStringList keys = o.keys();
    keys.sort();
    return keys;
}

} // namespace

// Follows a message both ways. rpcRequest() and rpcNotification() build what goes out;
// rpcMessages() turns an answer's body into a list of objects, and rpcResponse() picks from such a
// list the one that answers a given id.
class TestMcpMessages : public QObject {
    Q_OBJECT

private slots:
    void requestsLeaveOutEmptyParams()
    {
        const QJsonObject bare = rpcRequest(7, QStringLiteral("tools/list"), {});
        QCOMPARE(keysOf(bare), (QStringList{"id", "jsonrpc", "method"}));
        QCOMPARE(bare.value("jsonrpc").toString(), QStringLiteral("2.0"));
        QCOMPARE(bare.value("id").toInt(), 7);
        QCOMPARE(bare.value("method").toString(), QStringLiteral("tools/list"));

        const QJsonObject paged = rpcRequest(8, QStringLiteral("tools/list"), object(R"({"cursor":"c2"})"));
        QCOMPARE(keysOf(paged), (QStringList{"id", "jsonrpc", "method", "params"}));
        QCOMPARE(paged.value("params").toObject(), object(R"({"cursor":"c2"})"));
    }

    // Compared as a whole, because an id would turn the notification into a request that expects
    // an answer.
    void notificationsHaveNoIdOrParams()
    {
        const QJsonObject n = rpcNotification(QStringLiteral("notifications/initialized"));
        QCOMPARE(n, object(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    }

    // The content type decides how the body is read: as one JSON text, or as an event stream whose
    // data lines have to be put together first.
    void readsMessages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("expected"); // the messages as a JSON array

        const QString sse = QStringLiteral("text/event-stream");
        const QString json = QStringLiteral("application/json");
        QTest::newRow("plain JSON object") << QByteArray(R"({"jsonrpc":"2.0","id":1,"result":{}})") << json
                                           << QByteArray(R"([{"jsonrpc":"2.0","id":1,"result":{}}])");
        QTest::newRow("no content type is plain JSON") << QByteArray(R"({"id":1})") << QString()
                                                       << QByteArray(R"([{"id":1}])");
        // The 5 isn't dropped but becomes an empty object, which carries no id and so can't pass
        // for an answer.
        QTest::newRow("plain batch with a number") << QByteArray(R"([{"id":1,"result":1}, 5])") << json
                                                   << QByteArray(R"([{"id":1,"result":1},{}])");
        QTest::newRow("empty body") << QByteArray() << json << QByteArray("[]");
        // A proxy's error page gives no messages instead of a failure of its own.
        QTest::newRow("HTML body") << QByteArray("<html><body>502</body></html>") << QStringLiteral("text/html")
                                   << QByteArray("[]");
        // The media type is compared without regard to case, and what follows the semicolon is
        // ignored.
        QTest::newRow("event stream in capitals with a charset")
            << QByteArray("data: {\"id\":3,\"result\":{}}\n\n") << QStringLiteral("Text/Event-Stream; charset=utf-8")
            << QByteArray(R"([{"id":3,"result":{}}])");
        QTest::newRow("event type, data, blank line")
            << QByteArray("event: message\ndata: {\"id\":3,\"result\":{}}\n\n") << sse
            << QByteArray(R"([{"id":3,"result":{}}])");
        // The body can end without the closing blank line. What has been gathered by then still
        // counts as an event, or the answer would be lost.
        QTest::newRow("last event without its blank line")
            << QByteArray("event: message\ndata: {\"id\":3,\"result\":{}}") << sse
            << QByteArray(R"([{"id":3,"result":{}}])");
        // One blank after the colon belongs to the format. A second one stays in the data, where
        // JSON ignores it.
        QTest::newRow("no blank, one blank, two blanks after data:")
            << QByteArray("data:{\"a\":1}\n\ndata: {\"a\":2}\n\ndata:  {\"a\":3}\n\n") << sse
            << QByteArray(R"([{"a":1},{"a":2},{"a":3}])");
        // Neither line is valid JSON alone. They are joined before parsing, and a line break
        // between two JSON tokens does no harm.
        QTest::newRow("object over two data lines")
            << QByteArray("data: {\"id\":4,\ndata: \"result\":{\"x\":\"y\"}}\n\n") << sse
            << QByteArray(R"([{"id":4,"result":{"x":"y"}}])");
        // The three line ends are mixed in one body: CRLF has to count as one end, not two, and a
        // lone CR has to count as well.
        QTest::newRow("CRLF, LF and CR line ends")
            << QByteArray("data: {\"a\":1}\r\n\r\ndata: {\"a\":2}\n\ndata: {\"a\":3}\r\r") << sse
            << QByteArray(R"([{"a":1},{"a":2},{"a":3}])");
        // Only an empty line closes an event. If the single blank did so too, the object would be
        // torn into {"a": and 1}, and neither half parses.
        QTest::newRow("a line of one blank doesn't end the event")
            << QByteArray("data: {\"a\":\n \ndata: 1}\n\n") << sse << QByteArray(R"([{"a":1}])");
        // The stream's own id field, 17 here, has nothing to do with the id of a JSON-RPC message.
        QTest::newRow("comments, ids and retries are passed over")
            << QByteArray(": keep-alive\nid: 17\nretry: 1000\ndata: {\"a\":1}\n\n") << sse
            << QByteArray(R"([{"a":1}])");
        // One event can carry several messages; they are laid out flat in the list.
        QTest::newRow("batch event") << QByteArray("data: [{\"a\":1},{\"b\":2}]\n\n") << sse
                                     << QByteArray(R"([{"a":1},{"b":2}])");
        // 42 is valid JSON but no object, so the event yields nothing, whereas a number inside a
        // batch yields an empty object.
        QTest::newRow("bare word and bare number events") << QByteArray("data: hello\n\ndata: 42\n\n") << sse
                                                          << QByteArray("[]");
        // Field names are case-sensitive, unlike the content type above.
        QTest::newRow("data: in another case is no data") << QByteArray("Data: {\"a\":1}\n\n") << sse
                                                          << QByteArray("[]");
    }
    void readsMessages()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, expected);
        QJsonArray got;
        for (const QJsonObject& message : rpcMessages(body, contentType))
            got.append(message);
        // Compares the order too, not just which messages were found.
        QCOMPARE(got, QJsonDocument::fromJson(expected).array());
    }

    void picksTheAnswerToItsRequest_data()
    {
        QTest::addColumn<QByteArray>("messages");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("expectedIndex"); // -1: none answers

        // Index 0 is a notification without an id; index 1 answers request 2.
        const QByteArray list = R"([{"method":"notifications/progress","params":{}},
                                    {"id":2,"result":{"ok":true}}])";
        QTest::newRow("after a progress notification") << list << 2 << 1;
        QTest::newRow("another id") << list << 3 << -1;
        // Requests go out with numeric ids, so "2" is not taken for 2.
        QTest::newRow("id as text never matches") << QByteArray(R"([{"id":"2","result":{}}])") << 2 << -1;
        // The id must not be cut to a whole number first, or 2.5 would answer request 2.
        QTest::newRow("id not whole") << QByteArray(R"([{"id":2.5,"result":{}}])") << 2 << -1;
        // The ping has the right id but neither result nor error: it is the server asking, with a
        // number of its own that happens to match. The second message is the answer.
        QTest::newRow("a server request has neither key") << QByteArray(R"([{"id":2,"method":"ping"},{"id":2,"error":{}}])")
                                                           << 2 << 1;
        // The first match wins, even though it is the error and a result follows.
        QTest::newRow("first of two answers") << QByteArray(R"([{"id":5,"error":{}},{"id":5,"result":{}}])") << 5 << 0;
        QTest::newRow("nothing at all") << QByteArray("[]") << 1 << -1;
    }
    void picksTheAnswerToItsRequest()
    {
        QFETCH(QByteArray, messages);
        QFETCH(int, id);
        QFETCH(int, expectedIndex);
        QList<QJsonObject> list;
        for (const QJsonValue& v : QJsonDocument::fromJson(messages).array())
            list.append(v.toObject());
        const auto answer = rpcResponse(id, list);
        // Checked before the index is used, so list.at() isn't reached with -1.
        QCOMPARE(answer.has_value(), expectedIndex >= 0);
        if (answer)
            QCOMPARE(*answer, list.at(expectedIndex));
    }

    // A bare value such as true or 12 is valid JSON, yet it must give nothing, just like broken
    // text.
    void parsesOnlyObjectsAndArrays_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // compact JSON, empty: nothing
        QTest::newRow("object with blanks around") << QStringLiteral("  \n {\"a\": 1} \n") << QStringLiteral("{\"a\":1}");
        QTest::newRow("array") << QStringLiteral("[1,2]") << QStringLiteral("[1,2]");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("bare true") << QStringLiteral("true") << QString();
        QTest::newRow("bare number") << QStringLiteral("12") << QString();
        QTest::newRow("broken") << QStringLiteral("{\"a\":") << QString();
    }
    void parsesOnlyObjectsAndArrays()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto value = parseJson(text);
        QCOMPARE(value.has_value(), !expected.isEmpty());
        if (value) {
            // A QJsonDocument is built from an object or an array, so the value has to be told
            // apart before it can be printed.
            const QJsonDocument doc = value->isObject() ? QJsonDocument(value->toObject()) : QJsonDocument(value->toArray());
            QCOMPARE(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestMcpMessages)
#include "tst_mcp_messages.moc"
