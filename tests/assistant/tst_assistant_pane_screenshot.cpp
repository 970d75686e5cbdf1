// The program's screenshot mode on a real X server (Xvfb) with the Claude
// and Higgsfield plug-ins on: the Studio picture shows the assistant pane at
// the right, its Send button filled with Claude's colour, and nothing of the
// pane when every plug-in is off.

#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "assistant/assistant_chat.h"
#include "support/pixel_count.h"

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace {

using kavo::test::countNear;

// The Studio picture of one screenshot run; null when it failed.
QImage studioShot(const QString& folder)
{
    const QString shots = folder + QStringLiteral("/shots");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -a alone starts every search at display 99, where parallel runs race.
    const QString firstDisplay = QString::number(100 + (QCoreApplication::applicationPid() + 400) % 800);
    process.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
                   QStringLiteral("-screen 0 1920x1080x24"), QStringLiteral(KAVO_BUILD_DIR "/kavo-studio"),
                   QStringLiteral("--screenshot"), shots});
    if (!process.waitForFinished(90000) || process.exitCode() != 0) {
        qWarning("%s", process.readAll().constData());
        return {};
    }
    return QImage(shots + QStringLiteral("/studio.png"));
}

} // namespace

class TestAssistantPaneScreenshot : public QObject {
    Q_OBJECT
private slots:
    void studioShowsTheAssistantPane();
};

void TestAssistantPaneScreenshot::studioShowsTheAssistantPane()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        QSKIP("xvfb-run is not installed");
    const QColor claude(kavo::AssistantChat::providerColor(kavo::AssistantChat::Claude));
    // The pane's share of the 1500-pixel window: its right-hand column.
    const QRect paneArea(1150, 0, 350, 900);

    QTemporaryDir off = kavo::test::makeTempDir();
    kavo::AssistantChat::setEnabled(kavo::AssistantChat::Claude, false);
    kavo::AssistantChat::setEnabled(kavo::AssistantChat::Higgsfield, false);
    QSettings().sync();
    const QImage without = studioShot(off.path());
    QVERIFY(!without.isNull());
    QCOMPARE(countNear(without, QRect(0, 0, without.width(), without.height()), claude, 6), 0);

    QTemporaryDir on = kavo::test::makeTempDir();
    kavo::AssistantChat::setEnabled(kavo::AssistantChat::Claude, true);
    kavo::AssistantChat::setEnabled(kavo::AssistantChat::Higgsfield, true);
    QSettings().sync();
    const QImage with = studioShot(on.path());
    QVERIFY(!with.isNull());
    QCOMPARE(with.size(), QSize(1500, 900));
    // The Send button is a bar filled with the accent, tens of pixels high
    // across the pane; the tab title and transcript add a few more.
    const int accent = countNear(with, paneArea, claude, 6);
    QVERIFY2(accent > 4000, qPrintable(QString::number(accent)));
    // Nothing of it outside the pane.
    QCOMPARE(countNear(with, QRect(0, 0, paneArea.left() - 100, 900), claude, 6), 0);
}

KAVO_GUI_TEST_MAIN(TestAssistantPaneScreenshot)
#include "tst_assistant_pane_screenshot.moc"
