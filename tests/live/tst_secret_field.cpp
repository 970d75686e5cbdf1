// The masked key fields of the destination dialog: their Show toggle is a
// mark that can be seen in the field, without hovering, and it changes with
// the state it toggles.

#include "app/theme.h"
#include "live/destination_dialog.h"
#include "support/gui_test_main.h"
#include "support/pixel_count.h"

#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace {

using kavo::test::countNear;

const QColor kSecondary(0x9A, 0x9A, 0xA6);

} // namespace

class TestSecretField : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kavo::applyTheme(*qApp); }
    void showToggleIsDrawnInTheField();
};

void TestSecretField::showToggleIsDrawnInTheField()
{
    std::unique_ptr<QLineEdit> field(kavo::makeSecretField(nullptr, QStringLiteral("Stream key")));
    field->setText(QStringLiteral("live_secret"));
    field->resize(320, 34);
    field->show();
    QVERIFY(QTest::qWaitForWindowExposed(field.get()));
    QAction* toggle = field->actions().value(0);
    QVERIFY(toggle);
    // The toggle's end of the field; the masked text is at the other.
    const QRect end(320 - 34, 0, 34, 34);

    const QImage hidden = field->grab().toImage();
    const int eye = countNear(hidden, end, kSecondary, 30);
    QVERIFY2(eye >= 20, qPrintable(QString::number(eye)));
    QCOMPARE(toggle->text(), QStringLiteral("Show"));
    QCOMPARE(toggle->toolTip(), QStringLiteral("Show or hide"));

    toggle->trigger();
    QCOMPARE(field->echoMode(), QLineEdit::Normal);
    QCOMPARE(toggle->text(), QStringLiteral("Hide"));
    const QImage shown = field->grab().toImage();
    const int crossed = countNear(shown, end, kSecondary, 30);
    QVERIFY2(crossed >= 20, qPrintable(QString::number(crossed)));
    // The mark says which way it toggles: the crossed eye differs from the open one.
    QVERIFY(shown.copy(end) != hidden.copy(end));

    toggle->trigger();
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QCOMPARE(toggle->text(), QStringLiteral("Show"));
    QCOMPARE(field->grab().toImage().copy(end), hidden.copy(end));
}

KAVO_GUI_TEST_MAIN(TestSecretField)
#include "tst_secret_field.moc"
