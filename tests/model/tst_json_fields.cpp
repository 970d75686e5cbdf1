/*
 * Checks the helpers that read and write single values in a draft's JSON, mostly through tables of
 * stored text and expected result. Reads are lenient: a value of the wrong type, out of range or
 * missing gives the caller's fallback, which the tests choose so that it can't be mistaken for a
 * converted value. Writes go through the animated form, an object with "base" and "keyframes", and
 * must keep whatever else that object holds. Each table function fills the rows, and the test of
 * the same name without the suffix then runs once per row.
 */
#include "model/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUuid>

#include <limits>

using namespace kavo;

namespace {

// An object holding `stored` (JSON text) under "k"; empty text leaves "k" out.
QJsonObject holding(const QByteArray& stored)
{
    // The unrelated key stands in for the rest of an element, so a missing "k" is tested on an
    // object that isn't empty.
    if (stored.isEmpty())
        return QJsonObject{{"other", 1}};
    // Parse errors aren't checked here: malformed text gives an empty object and would look like a
    // missing key, so rows must hold valid JSON.
    return QJsonDocument::fromJson("{\"k\": " + stored + "}").object();
}

QJsonValue parse(const QByteArray& text)
{
    // The text is wrapped in an array so that a bare number or string can be parsed as part of a
    // document.
    return QJsonDocument::fromJson("[" + text + "]").array().at(0);
}

} // namespace

class TestJsonFields : public QObject {
    Q_OBJECT
private slots:
    void lenientReads_data();
    void lenientReads();
    void dates_data();
    void dates();
    void dateWriting();
    void basePair_data();
    void basePair();
    void setBase_data();
    void setBase();
    void setBasePairKeepsKeyframes();
    void transformObjectIsAnimatedThroughout();
    void newIdForm();
};

// Each row names the reader to call, the stored text and the expected result. One table serves
// five readers because QVariant can carry their different result types.
void TestJsonFields::lenientReads_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QVariant>("expected");
    const auto row = [](const char* name, const char* reader, const char* stored, QVariant expected) {
        QTest::newRow(name) << QString::fromLatin1(reader) << QByteArray(stored) << expected;
    };
    // Fallbacks: stringOr "fb", doubleOr -1, intOr -7, boolOr as given, baseNumber -1.
    row("string", "stringOr", "\"abc\"", QString("abc"));
    // The stored text is a pair of quotes, not empty text, so "k" is present and its empty string
    // must win over the fallback.
    row("string empty is a string", "stringOr", "\"\"", QString(""));
    row("string from number", "stringOr", "3", QString("fb"));
    row("string from null", "stringOr", "null", QString("fb"));
    row("string from array", "stringOr", "[\"a\"]", QString("fb"));
    row("string from bool", "stringOr", "true", QString("fb"));
    row("string from object", "stringOr", "{\"base\": \"abc\"}", QString("fb"));
    row("string missing", "stringOr", "", QString("fb"));

    row("double", "doubleOr", "2.5", 2.5);
    row("double negative", "doubleOr", "-0.25", -0.25);
    row("double from text", "doubleOr", "\"2.5\"", -1.0);
    row("double from bool", "doubleOr", "true", -1.0);
    row("double from object", "doubleOr", "{\"base\": 2}", -1.0);
    row("double from null", "doubleOr", "null", -1.0);
    row("double from array", "doubleOr", "[2.5]", -1.0);
    row("double missing", "doubleOr", "", -1.0);

    row("int whole", "intOr", "30", 30);
    row("int whole written as fraction", "intOr", "30.0", 30);
    row("int from text", "intOr", "\"30\"", -7);
    row("int from bool", "intOr", "true", -7);
    row("int from null", "intOr", "null", -7);
    row("int from array", "intOr", "[30]", -7);
    row("int from object", "intOr", "{\"base\": 30}", -7);
    // Fractions are rounded, not cut off, so a stored 29.97 reads as 30 rather than 29.
    row("int 29.97 rounds", "intOr", "29.97", 30);
    row("int half rounds away from zero", "intOr", "1.5", 2);
    row("int negative half", "intOr", "-1.5", -2);
    row("int largest", "intOr", "2147483647", std::numeric_limits<int>::max());
    row("int smallest", "intOr", "-2147483648", std::numeric_limits<int>::min());
    row("int just past range", "intOr", "2147483648", -7);
    // The range applies to the rounded value: 2147483647.6 rounds to 2147483648, one past the
    // largest int, so the fallback is returned.
    row("int rounding past range", "intOr", "2147483647.6", -7);
    // Converting a double this large straight to int is undefined in C++, so the range has to be
    // tested before the conversion.
    row("int huge", "intOr", "1e300", -7);
    row("int missing", "intOr", "", -7);

    row("bool true", "boolOr:false", "true", true);
    row("bool false", "boolOr:true", "false", false);
    // The fallback is the opposite of what a loose conversion would give: 1 would turn into true,
    // so false proves that the number was refused.
    row("bool from 1", "boolOr:false", "1", false);
    row("bool from 0", "boolOr:true", "0", true);
    row("bool from text", "boolOr:false", "\"true\"", false);
    row("bool from null", "boolOr:true", "null", true);
    row("bool from array", "boolOr:false", "[true]", false);
    row("bool from object", "boolOr:false", "{\"base\": true}", false);
    row("bool missing", "boolOr:true", "", true);

    row("base plain number", "baseNumber", "1.5", 1.5);
    // For an animated value only "base" is read; the keyframe value 3 has no influence on the
    // result.
    row("base animated", "baseNumber", "{\"base\": 0.8, \"keyframes\": [{\"time\": 1, \"value\": 3}]}", 0.8);
    row("base text", "baseNumber", "{\"base\": \"1\"}", -1.0);
    row("base without base", "baseNumber", "{\"keyframes\": []}", -1.0);
    // A bare pair is neither a number nor an object with a numeric base, so it counts as
    // unreadable.
    row("base bare pair", "baseNumber", "[0.2, 0.3]", -1.0);
    row("base from text", "baseNumber", "\"0.5\"", -1.0);
    row("base from bool", "baseNumber", "true", -1.0);
    row("base from null", "baseNumber", "null", -1.0);
    row("base missing", "baseNumber", "", -1.0);
}

void TestJsonFields::lenientReads()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, expected);
    const QJsonObject o = holding(stored);
    if (reader == "stringOr")
        QCOMPARE(json::stringOr(o, "k", "fb"), expected.toString());
    else if (reader == "doubleOr")
        QCOMPARE(json::doubleOr(o, "k", -1), expected.toDouble());
    else if (reader == "intOr")
        QCOMPARE(json::intOr(o, "k", -7), expected.toInt());
    else if (reader.startsWith("boolOr:"))
        QCOMPARE(json::boolOr(o, "k", reader.endsWith("true")), expected.toBool());
    else if (reader == "baseNumber")
        QCOMPARE(json::baseNumber(o, "k", -1), expected.toDouble());
    else
        QFAIL("unknown reader");
}

void TestJsonFields::dates_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("readsValue");
    QTest::addColumn<qint64>("msecsAfterReference");

    QTest::newRow("reference itself") << QByteArray("0") << true << qint64(0);
    // Seconds become whole milliseconds by cutting off the rest: 1.0015 s is 1001.5 ms and reads
    // as 1001. The negative row gives -1001, where rounding down would give -1002.
    QTest::newRow("truncates to ms") << QByteArray("1.0015") << true << qint64(1001);
    QTest::newRow("truncates toward zero") << QByteArray("-1.0015") << true << qint64(-1001);
    QTest::newRow("a date in 2026") << QByteArray("788918400.5") << true << qint64(788918400500);
    // The limit itself is still accepted: 1e11 seconds are 1e14 milliseconds. One second more, in
    // the next row, gives the fallback.
    QTest::newRow("limit of range") << QByteArray("1e11") << true << qint64(100000000000000);
    QTest::newRow("past the range") << QByteArray("100000000001") << false << qint64(0);
    QTest::newRow("huge") << QByteArray("1e300") << false << qint64(0);
    QTest::newRow("huge negative") << QByteArray("-1e300") << false << qint64(0);
    QTest::newRow("text") << QByteArray("\"5\"") << false << qint64(0);
    QTest::newRow("null") << QByteArray("null") << false << qint64(0);
    QTest::newRow("bool") << QByteArray("true") << false << qint64(0);
    QTest::newRow("array") << QByteArray("[1.5]") << false << qint64(0);
    QTest::newRow("missing") << QByteArray() << false << qint64(0);
}

void TestJsonFields::dates()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, readsValue);
    QFETCH(qint64, msecsAfterReference);
    const QDateTime fallback(QDate(2020, 5, 6), QTime(7, 8, 9), Qt::UTC);
    const QDateTime read = json::dateOr(holding(stored), "k", fallback);
    // In rows that give the fallback, the milliseconds column is only a placeholder and must not
    // be compared.
    if (!readsValue) {
        QCOMPARE(read, fallback);
        return;
    }
    QCOMPARE(json::referenceDate().msecsTo(read), msecsAfterReference);
    QCOMPARE(read.timeSpec(), Qt::UTC);
}

void TestJsonFields::dateWriting()
{
    QCOMPARE(json::referenceDate(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(json::referenceDate().toMSecsSinceEpoch(), qint64(978307200000));
    // The half millisecond is lost on reading, so writing the date back gives 1.001 and not the
    // stored 1.0015.
    const QDateTime read = json::dateOr(holding("1.0015"), "k", QDateTime());
    QCOMPARE(json::secondsSinceReference(read), 1.001);
    // A local-time date is measured as the same instant.
    const QDateTime utc(QDate(2026, 12, 21), QTime(11, 0), Qt::UTC);
    QCOMPARE(json::secondsSinceReference(utc.toLocalTime()), json::secondsSinceReference(utc));
}

void TestJsonFields::basePair_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QPointF>("expected");
    // Fallback is (9, 8) throughout.
    QTest::newRow("animated") << QByteArray("{\"base\": [0.1, -0.25], \"keyframes\": []}") << QPointF(0.1, -0.25);
    QTest::newRow("bare array") << QByteArray("[0.2, 0.3]") << QPointF(9, 8);
    // Each coordinate falls back by itself: 0.2 is kept and only the text is replaced by 8.
    QTest::newRow("text coordinate") << QByteArray("{\"base\": [0.2, \"a\"]}") << QPointF(0.2, 8);
    QTest::newRow("null coordinate") << QByteArray("{\"base\": [null, 0.5]}") << QPointF(9, 0.5);
    // A base that doesn't have exactly two elements is refused as a whole, even though its first
    // two are numbers.
    QTest::newRow("three elements") << QByteArray("{\"base\": [1, 2, 3]}") << QPointF(9, 8);
    QTest::newRow("one element") << QByteArray("{\"base\": [1]}") << QPointF(9, 8);
    QTest::newRow("number base") << QByteArray("{\"base\": 0.5}") << QPointF(9, 8);
    QTest::newRow("plain number") << QByteArray("1.5") << QPointF(9, 8);
    QTest::newRow("missing") << QByteArray() << QPointF(9, 8);
}

void TestJsonFields::basePair()
{
    QFETCH(QByteArray, stored);
    QFETCH(QPointF, expected);
    QCOMPARE(json::basePair(holding(stored), "k", QPointF(9, 8)), expected);
}

void TestJsonFields::setBase_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("expected");
    // Without an animated object to update, a new one is built with an empty keyframes list.
    QTest::newRow("absent") << QByteArray() << QByteArray("{\"base\": 0.7, \"keyframes\": []}");
    QTest::newRow("plain number") << QByteArray("1.5") << QByteArray("{\"base\": 0.7, \"keyframes\": []}");
    QTest::newRow("keyframes and extra keys stay")
        << QByteArray("{\"base\": 0.5, \"keyframes\": [{\"time\": 0, \"value\": 1}, {\"time\": 2, \"value\": 0, \"easing\": \"hold\"}], \"x\": 1}")
        << QByteArray("{\"base\": 0.7, \"keyframes\": [{\"time\": 0, \"value\": 1}, {\"time\": 2, \"value\": 0, \"easing\": \"hold\"}], \"x\": 1}");
    // The list is only added where the key is absent; a value of an unexpected type is left as it
    // was.
    QTest::newRow("odd keyframes untouched")
        << QByteArray("{\"keyframes\": \"later\"}") << QByteArray("{\"base\": 0.7, \"keyframes\": \"later\"}");
    QTest::newRow("text replaced") << QByteArray("\"loud\"") << QByteArray("{\"base\": 0.7, \"keyframes\": []}");
}

void TestJsonFields::setBase()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    QJsonObject o = holding(stored);
    json::setBase(o, "k", 0.7);
    QCOMPARE(o.value("k"), parse(expected));
    QCOMPARE(json::baseNumber(o, "k", -1), 0.7);
    // Only the row without stored text has the "other" key, as holding leaves it out elsewhere.
    if (stored.isEmpty())
        QCOMPARE(o.value("other"), QJsonValue(1)); // the rest of the element stays
}

void TestJsonFields::setBasePairKeepsKeyframes()
{
    QJsonObject o = holding("{\"base\": [0, 0], \"keyframes\": [{\"time\": 1, \"value\": [1, 1]}], \"lock\": true}");
    json::setBasePair(o, "k", QPointF(0.25, -0.5));
    QCOMPARE(o.value("k"), parse("{\"base\": [0.25, -0.5], \"keyframes\": [{\"time\": 1, \"value\": [1, 1]}], \"lock\": true}"));
    QJsonObject fresh;
    json::setBasePair(fresh, "position", QPointF(0.1, 0.2));
    QCOMPARE(fresh.value("position"), QJsonValue(json::animatedPair(QPointF(0.1, 0.2))));
    // The fallback here is (0, 0), so a failed read can't pass for the written pair.
    QCOMPARE(json::basePair(fresh, "position", QPointF()), QPointF(0.1, 0.2));
}

void TestJsonFields::transformObjectIsAnimatedThroughout()
{
    // The numbers all differ, so two swapped arguments would land under the wrong keys and be
    // noticed.
    const QJsonObject t = json::transformObject(QPointF(0.1, -0.2), 1.5, 0.25, 0.5);
    QCOMPARE(QJsonValue(t), parse("{\"position\": {\"base\": [0.1, -0.2], \"keyframes\": []},"
                                  " \"scale\": {\"base\": 1.5, \"keyframes\": []},"
                                  " \"rotation\": {\"base\": 0.25, \"keyframes\": []},"
                                  " \"opacity\": {\"base\": 0.5, \"keyframes\": []}}"));
}

void TestJsonFields::newIdForm()
{
    static const QRegularExpression form(
        "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = newId();
        // 32 hex digits and four hyphens make 36 characters, which leaves no room for the braces
        // QUuid adds by default.
        QCOMPARE(id.size(), 36);
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        // An id of zeros would match the pattern too, so the null id is ruled out separately.
        QVERIFY(!QUuid::fromString(id).isNull());
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 50);
}

// The test class is declared in this source file, so its moc output has to be included below,
// under a name that matches the file's.
QTEST_GUILESS_MAIN(TestJsonFields)
#include "tst_json_fields.moc"
