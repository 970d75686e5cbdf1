// The transport's time text.

#include "studio/time_text.h"

#include <QTest>

class TestTimeText : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs formats once for each row added here, pairing the two by the _data suffix.
    void formats_data();
    void formats();
};

void TestTimeText::formats_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0:00.0";
    QTest::newRow("65.4") << 65.4 << "1:05.4";
    QTest::newRow("ten minutes") << 600.0 << "10:00.0";
    QTest::newRow("59.5") << 59.5 << "0:59.5";
    QTest::newRow("last tenth of an hour") << 3599.9 << "59:59.9";
    // Rounded to tenths before the split: never "0:60.0".
    QTest::newRow("59.96 carries") << 59.96 << "1:00.0";
    // 1199.7 tenths round to 1200, so the carry reaches the minutes.
    QTest::newRow("119.97 carries") << 119.97 << "2:00.0";
    // 599.4 tenths round down to 599, just short of the carry.
    QTest::newRow("59.94 stays") << 59.94 << "0:59.9";
    QTest::newRow("negative") << -3.0 << "0:00.0";
    QTest::newRow("not a number") << qQNaN() << "0:00.0";
}

void TestTimeText::formats()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(kavo::formatTime(seconds), text);
}

// No application object is created; formatTime is tested without one.
QTEST_APPLESS_MAIN(TestTimeText)
#include "tst_time_text.moc"
