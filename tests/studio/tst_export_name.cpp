// The file name proposed for an export, made from whatever the draft is
// called.

#include "studio/export_name.h"

#include <QTest>

// Feeds draft names to exportFileName and compares the whole result, suffix included. The first
// pair of functions covers ordinary, forbidden and empty names; the second repeats one character
// 500 times to test the length limit. Each _data function fills the table whose columns the test
// of the same name fetches.
class TestExportName : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void longNamesAreCutOnACharacter_data();
    void longNamesAreCutOnACharacter();
};

void TestExportName::names_data()
{
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Beach day" << "Beach day.mp4";
    QTest::newRow("folder separators") << "Before/after \\ take 2" << "Before-after - take 2.mp4";
    QTest::newRow("colon and wildcards") << "Q&A: why? *yes*" << "Q&A- why- -yes-.mp4";
    QTest::newRow("quotes and brackets") << "\"Best\" <of> |all|" << "-Best- -of- -all-.mp4";
    QTest::newRow("control characters") << QStringLiteral("Tab\there\nnew\x7f") << "Tab-here-new-.mp4";
    QTest::newRow("percent markers stay") << "Promo 50%1 off" << "Promo 50%1 off.mp4";
    // Spaces and dots are stripped from both ends, so the file isn't hidden and the suffix follows
    // a letter.
    QTest::newRow("hidden or dotted") << " ..Secret plan.. " << "Secret plan.mp4";
    QTest::newRow("only dots") << ".." << "Untitled.mp4";
    QTest::newRow("empty") << "" << "Untitled.mp4";
    QTest::newRow("letters of any script") << QStringLiteral("Été 🌊 東京") << QStringLiteral("Été 🌊 東京.mp4");
}

void TestExportName::names()
{
    QFETCH(QString, draft);
    QFETCH(QString, file);
    QCOMPARE(kavo::exportFileName(draft), file);
}

void TestExportName::longNamesAreCutOnACharacter_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("keptUnits");
    QTest::newRow("one byte") << "a" << 200;
    QTest::newRow("two bytes") << QStringLiteral("é") << 100;
    // 66 characters of 3 bytes make 198; a 67th would make 201, past the 200 bytes the name may
    // take.
    QTest::newRow("three bytes") << QStringLiteral("東") << 66;
    QTest::newRow("four bytes, two UTF-16 units") << QStringLiteral("🌊") << 50;
}

void TestExportName::longNamesAreCutOnACharacter()
{
    QFETCH(QString, unit);
    QFETCH(int, keptUnits);
    const QString file = kavo::exportFileName(unit.repeated(500));
    QCOMPARE(file, unit.repeated(keptUnits) + QStringLiteral(".mp4"));
    // 200 bytes of name plus 4 for ".mp4".
    QVERIFY(file.toUtf8().size() <= 204);
}

QTEST_APPLESS_MAIN(TestExportName)
#include "tst_export_name.moc"
