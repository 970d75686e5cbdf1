// The theme as it reaches the screen: widgets rendered under the real
// application style sheet and palette.

#include "support/gui_test_main.h"

#include "app/theme.h"
#include "live/panel_builders.h"
#include "support/pixel_count.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <memory>

namespace {

QColor pixelAt(QWidget& widget, QPoint at)
{
    widget.ensurePolished();
    return widget.grab().toImage().pixelColor(at);
}

using kavo::test::countNear;

QImage shot(QWidget& widget)
{
    widget.ensurePolished();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

const QColor kText(0xF2, 0xF2, 0xF5);
const QColor kAccent(0xFF, 0x1F, 0x4C);
const QColor kFieldBorder(0x2A, 0x2A, 0x32);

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
    void controlMarks_data();
    void controlMarks();
    void dropDownStaysInsideItsFrame();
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

using MakeWidget = std::function<QWidget*()>;
Q_DECLARE_METATYPE(MakeWidget)

// Each mark the style sheet would otherwise leave out, drawn in the theme's
// colours where the control shows it: the area (in a widget of the given
// size) and the least number of its pixels in the mark's colour.
void TestTheme::controlMarks_data()
{
    QTest::addColumn<MakeWidget>("make");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("least");

    const auto spin = [](double value) {
        return [value]() -> QWidget* {
            auto* box = new QDoubleSpinBox;
            box->setRange(0, 10);
            box->setValue(value);
            return box;
        };
    };
    // The arrows at the right end, one above the middle and one below; the
    // digits are at the left.
    QTest::newRow("spin box up arrow") << MakeWidget(spin(5)) << QSize(120, 34) << QRect(96, 0, 24, 17) << kText << 12;
    QTest::newRow("spin box down arrow") << MakeWidget(spin(5)) << QSize(120, 34) << QRect(96, 17, 24, 17) << kText
                                         << 12;
    QTest::newRow("whole-number spin box arrows") << MakeWidget([]() -> QWidget* {
        auto* box = new QSpinBox;
        box->setRange(500, 20000);
        box->setValue(6000);
        return box;
    }) << QSize(140, 34) << QRect(116, 0, 24, 34) << kText << 24;
    // An empty box has no text: its light pixels are the arrow's.
    QTest::newRow("drop-down arrow") << MakeWidget([]() -> QWidget* { return new QComboBox; }) << QSize(200, 34)
                                     << QRect(160, 0, 40, 34) << kText << 12;
    QTest::newRow("check box tick") << MakeWidget([]() -> QWidget* {
        auto* box = new QCheckBox;
        box->setChecked(true);
        return box;
    }) << QSize(40, 24) << QRect(0, 0, 24, 24) << QColor(Qt::white) << 8;
    QTest::newRow("ticked box filled with the accent") << MakeWidget([]() -> QWidget* {
        auto* box = new QCheckBox;
        box->setChecked(true);
        return box;
    }) << QSize(40, 24) << QRect(0, 0, 24, 24) << kAccent << 40;
    QTest::newRow("radio dot") << MakeWidget([]() -> QWidget* {
        auto* radio = new QRadioButton;
        radio->setChecked(true);
        return radio;
    }) << QSize(40, 24) << QRect(0, 0, 24, 24) << QColor(Qt::white) << 8;
}

void TestTheme::controlMarks()
{
    QFETCH(MakeWidget, make);
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    QFETCH(QColor, colour);
    QFETCH(int, least);
    std::unique_ptr<QWidget> widget(make());
    widget->resize(size);
    const QImage image = shot(*widget);
    const int found = countNear(image, area, colour, 24);
    QVERIFY2(found >= least, qPrintable(QStringLiteral("%1 pixels").arg(found)));
}

void TestTheme::dropDownStaysInsideItsFrame()
{
    // The drop-down's arrow sits inside the rounded frame: the frame's right
    // edge runs unbroken beside it, with no button of its own drawn across.
    QComboBox box;
    box.addItem(QStringLiteral("Camera full"));
    box.resize(200, 34);
    const QImage image = shot(box);
    for (int y = 8; y < 26; ++y)
        QVERIFY2(countNear(image, QRect(199, y, 1, 1), kFieldBorder, 6) == 1, qPrintable(QString::number(y)));
    QCOMPARE(countNear(image, QRect(150, 8, 48, 18), kText, 24) > 0, true);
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
