// The theme as it reaches the screen: widgets rendered under the real
// application style sheet and palette.

#include "support/gui_test_main.h"

#include "app/theme.h"
#include "live/panel_builders.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QColor pixelAt(QWidget& widget, QPoint at)
{
    widget.ensurePolished();
    return widget.grab().toImage().pixelColor(at);
}

} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kavo::applyTheme(*qApp); }
    void platformColors_data();
    void platformColors();
    void styleAndPalette();
    void namedWidgetsTakeTheirRules();
    void builders();
    void windowIconIsLinkedIn();
};

void TestTheme::platformColors_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QColor>("color");
    QTest::newRow("twitch") << "twitch" << QColor(145, 70, 255);
    QTest::newRow("youtube") << "youtube" << QColor(255, 0, 0);
    QTest::newRow("tiktok") << "tiktok" << QColor(37, 244, 238);
    QTest::newRow("facebook") << "facebook" << QColor(8, 102, 255);
    QTest::newRow("kick") << "kick" << QColor(83, 252, 24);
    QTest::newRow("capital letter") << "Twitch" << QColor(0x9A, 0x9A, 0xA6);
    QTest::newRow("custom server") << "custom" << QColor(0x9A, 0x9A, 0xA6);
    QTest::newRow("empty") << "" << QColor(0x9A, 0x9A, 0xA6);
}

void TestTheme::platformColors()
{
    QFETCH(QString, platform);
    QFETCH(QColor, color);
    const QColor got = kavo::platformColor(platform);
    QCOMPARE(got, color);
    QCOMPARE(got.alpha(), 255);
}

void TestTheme::styleAndPalette()
{
    const QPalette p = qApp->palette();
    QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor(0x0A, 0x0A, 0x0C));
    QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight), QColor(0xFF, 0x1F, 0x4C));
    // Disabled text is dimmed; enabled text keeps the light colour.
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), QColor(0x9A, 0x9A, 0xA6));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::ButtonText), QColor(0x9A, 0x9A, 0xA6));
    QCOMPARE(p.color(QPalette::Active, QPalette::Text), QColor(0xF2, 0xF2, 0xF5));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::WindowText), QColor(0xF2, 0xF2, 0xF5));
}

void TestTheme::namedWidgetsTakeTheirRules()
{
    // A sheet with a syntax error is dropped by Qt without a word; these
    // pixels only come out right when every rule up to them parsed.
    QFrame* panel = kavo::makePanel(nullptr);
    panel->resize(120, 80);
    QCOMPARE(pixelAt(*panel, {60, 40}), QColor(0x14, 0x14, 0x18));
    QCOMPARE(pixelAt(*panel, {60, 0}), QColor(0x23, 0x23, 0x2A)); // its border
    delete panel;

    QPushButton primary(QStringLiteral("Go"));
    primary.setObjectName(QStringLiteral("Primary"));
    primary.resize(160, 40);
    QCOMPARE(pixelAt(primary, {8, 20}), QColor(0xFF, 0x1F, 0x4C));
    primary.setEnabled(false);
    QCOMPARE(pixelAt(primary, {8, 20}), QColor(0x4A, 0x1A, 0x26));

    QPushButton tab(QStringLiteral("LIVE"));
    tab.setObjectName(QStringLiteral("Tab"));
    tab.setCheckable(true);
    tab.resize(100, 40);
    QVERIFY(pixelAt(tab, {50, 39}) != QColor(0xFF, 0x1F, 0x4C));
    tab.setChecked(true);
    QCOMPARE(pixelAt(tab, {50, 39}), QColor(0xFF, 0x1F, 0x4C)); // the accent underline
}

void TestTheme::builders()
{
    QWidget parent;
    QLabel* heading = kavo::makeHeading(QStringLiteral("Destinations"), &parent);
    QCOMPARE(heading->parent(), &parent);
    QCOMPARE(heading->text(), QStringLiteral("DESTINATIONS"));
    QCOMPARE(heading->objectName(), QStringLiteral("Heading"));
    QCOMPARE(kavo::makeHeading(QStringLiteral("straße"), &parent)->text(), QStringLiteral("STRASSE"));
    // The sheet's heading rule shrinks the text below the 13 px of other labels.
    QLabel plain(QStringLiteral("DESTINATIONS"));
    heading->ensurePolished();
    plain.ensurePolished();
    QVERIFY(heading->sizeHint().height() < plain.sizeHint().height());

    QFrame* panel = kavo::makePanel(&parent);
    QCOMPARE(panel->parent(), &parent);
    QCOMPARE(panel->objectName(), QStringLiteral("Panel"));
    QVERIFY(!panel->layout());
}

void TestTheme::windowIconIsLinkedIn()
{
    // The icon lives in a static library's resources, which only register
    // when they reach the program's link; this test program links the same way.
    const QImage icon(QStringLiteral(":/KavoStudio.png"));
    QVERIFY(!icon.isNull());
    QVERIFY(icon.width() >= 64 && icon.width() == icon.height());
}

KAVO_GUI_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
