// Building and reading tool results, including results from outside servers
// that hold members and items of other shapes.

#include "tools/tool_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace kavo;

// Results go both ways here: building() checks the exact JSON that the builders write and reads it
// back, while reading() gives the readers hand-written JSON with wrong or absent members. The
// readers never report a bad shape; they skip it or fall back to a default, and the rows pin down
// which.
class TestToolResult : public QObject {
    Q_OBJECT
private slots:
    void building();
    void pictureOfNoBytes();
    void reading_data();
    void reading();
};

namespace {

// Bad JSON stops the run, because a typing slip in a row would otherwise give an empty object and
// could pass where empty output is expected.
QJsonObject parse(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", qPrintable(error.errorString()));
    return doc.object();
}

// QJsonObject keeps its keys sorted, so the bytes are stable whatever the order of insertion:
// "content" before "isError", "text" before "type".
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// "mime:data" of each picture, joined by spaces.
QString pictures(const QJsonObject& result)
{
    // A picture without data still adds its "mime:" part, which tells it apart from no picture at
    // all.
    QStringList out;
    for (const auto& [mime, data] : wire::toolResultPictures(result))
        out.append(mime + ':' + data);
    return out.join(' ');
}

} // namespace

void TestToolResult::building()
{
    // On success the isError member is left out altogether, not written as false.
    QCOMPARE(compact(wire::toolResult("Saved.", false)), QByteArray(R"({"content":[{"text":"Saved.","type":"text"}]})"));
    QCOMPARE(compact(wire::toolResult("No", true)),
             QByteArray(R"({"content":[{"text":"No","type":"text"}],"isError":true})"));
    // Empty text still makes one text item, so content is never an empty array here.
    QCOMPARE(compact(wire::toolResult("", false)), QByteArray(R"({"content":[{"text":"","type":"text"}]})"));

    // Non-ASCII and line feeds are kept as they are.
    const QString text = QString::fromUtf8("Nothing to cut \u2014 it\u2019s tight.\nline 2");
    const QJsonObject failed = wire::toolResult(text, true);
    QCOMPARE(wire::toolResultText(failed), text);
    QVERIFY(wire::toolResultIsError(failed));
    QVERIFY(!wire::toolResultIsError(wire::toolResult(text, false)));

    // Standard Base64 with padding and no line breaks, even for long data.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(99, '\xfb');
    const QJsonObject framed = wire::toolResultWithPicture("The edit at 1.00 s (480\u00d7852).", png);
    QVERIFY(!framed.contains("isError"));
    const QJsonArray content = framed.value("content").toArray();
    QCOMPARE(content.size(), 2);
    QCOMPARE(content.at(0).toObject().value("type").toString(), QString("text"));
    const QJsonObject image = content.at(1).toObject();
    // keys() comes back sorted, and comparing the full list also rules out extra members.
    QCOMPARE(image.keys(), (QStringList{"data", "mimeType", "type"}));
    QCOMPARE(image.value("type").toString(), QString("image"));
    QCOMPARE(image.value("mimeType").toString(), QString("image/png"));
    const QString data = image.value("data").toString();
    QVERIFY(!data.contains('\n') && !data.contains('-') && !data.contains('_'));
    QVERIFY(data.contains('+') || data.contains('/'));
    QVERIFY(data.endsWith('='));
    QCOMPARE(QByteArray::fromBase64(data.toLatin1()), png);
    QCOMPARE(wire::toolResultText(framed), QString::fromUtf8("The edit at 1.00 s (480\u00d7852)."));
    QCOMPARE(pictures(framed), "image/png:" + data);
}

void TestToolResult::pictureOfNoBytes()
{
    const QJsonObject result = wire::toolResultWithPicture("x", QByteArray());
    const QJsonObject image = result.value("content").toArray().at(1).toObject();
    // The member must be there as an empty string; a missing one would compare as undefined and
    // fail.
    QCOMPARE(image.value("data"), QJsonValue(""));
    QCOMPARE(image.value("mimeType"), QJsonValue("image/png"));
    QCOMPARE(pictures(result), QString("image/png:"));
}

void TestToolResult::reading_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pictures");
    QTest::addColumn<bool>("isError");

    // The object looks like a valid item, but content counts only when it is an array.
    QTest::newRow("content an object") << QByteArray(R"({"content": {"type": "text", "text": "a"}})") << "" << ""
                                       << false;
    QTest::newRow("content a string") << QByteArray(R"({"content": "a"})") << "" << "" << false;
    QTest::newRow("no content") << QByteArray(R"({"isError": true})") << "" << "" << true;
    QTest::newRow("two texts") << QByteArray(R"({"content": [{"type": "text", "text": "a"}, {"type": "text", "text": "b"}]})")
                               << "a\nb" << "" << false;
    // A text item without text counts as an empty string and keeps its place in the join: "a", "",
    // "b" gives two line feeds in a row.
    QTest::newRow("a text without text between")
        << QByteArray(R"({"content": [{"type": "text", "text": "a"}, {"type": "text"}, {"type": "text", "text": "b"}]})")
        << "a\n\nb" << "" << false;
    // A number isn't turned into text. The item reads as empty, hence the line feed before "b".
    QTest::newRow("a text holding a number")
        << QByteArray(R"({"content": [{"type": "text", "text": 5}, {"type": "text", "text": "b"}]})") << "\nb" << ""
        << false;
    // Types are matched exactly, so neither "Text" nor "IMAGE" is recognised.
    QTest::newRow("types differing in case")
        << QByteArray(R"({"content": [{"type": "Text", "text": "a"}, {"type": "IMAGE", "data": "QQ=="}]})") << "" << ""
        << false;
    // Items without a usable type are skipped entirely and, unlike a text item without text, leave
    // no line feed behind.
    QTest::newRow("items not objects and without a type")
        << QByteArray(R"({"content": ["text", 3, null, {"text": "x"}, {"type": 1, "text": "y"}, {"type": "text", "text": "z"}]})")
        << "z" << "" << false;
    QTest::newRow("other item types")
        << QByteArray(R"({"content": [{"type": "resource_link", "uri": "x"}, {"type": "audio", "data": "QQ=="}, {"type": "text", "text": "t"}]})")
        << "t" << "" << false;
    // A MIME type that is missing or not a string falls back to image/png, and the picture is
    // kept.
    QTest::newRow("image without a MIME type or with a number")
        << QByteArray(R"({"content": [{"type": "image", "data": "AAA"}, {"type": "image", "mimeType": 7, "data": "BBB"}]})")
        << "" << "image/png:AAA image/png:BBB" << false;
    // The reader passes data through unchecked, so the caller has to cope with invalid Base64.
    // Data that isn't a string becomes empty, but the picture still counts.
    QTest::newRow("image data kept as stored, not decoded")
        << QByteArray(R"({"content": [{"type": "image", "mimeType": "image/jpeg", "data": "not base64!"}, {"type": "image", "data": 12}]})")
        << "" << "image/jpeg:not base64! image/png:" << false;
    QTest::newRow("pictures in item order around texts")
        << QByteArray(R"({"content": [{"type": "image", "data": "1"}, {"type": "text", "text": "a"}, {"type": "image", "mimeType": "image/webp", "data": "2"}, {"type": "text", "text": "b"}, {"type": "image", "data": "3"}]})")
        << "a\nb" << "image/png:1 image/webp:2 image/png:3" << false;
    // Only the JSON boolean true marks an error; the string "true" and the number 1 do not.
    QTest::newRow("isError a string") << QByteArray(R"({"content": [], "isError": "true"})") << "" << "" << false;
    QTest::newRow("isError 1") << QByteArray(R"({"content": [], "isError": 1})") << "" << "" << false;
    QTest::newRow("isError false") << QByteArray(R"({"content": [], "isError": false})") << "" << "" << false;
    QTest::newRow("further members ignored")
        << QByteArray(R"({"content": [{"type": "text", "text": "job 1"}], "structuredContent": {"id": 1}, "isError": true})")
        << "job 1" << "" << true;
}

void TestToolResult::reading()
{
    QFETCH(QByteArray, result);
    QFETCH(QString, text);
    QFETCH(QString, pictures);
    QFETCH(bool, isError);
    const QJsonObject object = parse(result);
    QCOMPARE(wire::toolResultText(object), text);
    // The fetched column of the same name hides the helper inside this function, so the helper
    // needs the leading "::".
    QCOMPARE(::pictures(object), pictures);
    QCOMPARE(wire::toolResultIsError(object), isError);
}

QTEST_GUILESS_MAIN(TestToolResult)
#include "tst_tool_result.moc"
