// The program's screenshot mode on a real X server (Xvfb) with a draft made
// here: the Studio picture shows that draft's frame in the preview and its
// clip on the timeline.

#include "studio_fixture.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "model/project.h"
#include "model/project_store.h"
#include "support/pixel_count.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

using kavo::test::countNear;

} // namespace

class TestStudioScreenshot : public QObject {
    Q_OBJECT
private slots:
    void studioShowsTheOpenDraft();
};

void TestStudioScreenshot::studioShowsTheOpenDraft()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        QSKIP("xvfb-run is not installed");
    QTemporaryDir folder = kavo::test::makeTempDir();
    const QString clip = folder.filePath(QStringLiteral("red.mp4"));
    QVERIFY(kavo::studiotest::makeClip(clip, QStringLiteral("red"), QSize(270, 480), 4, false));
    kavo::Project draft = kavo::Project::create(QStringLiteral("Screenshot draft"), QStringLiteral("9:16"));
    draft.appendVideo(clip, 4);
    QVERIFY(kavo::ProjectStore::save(draft));

    const QString shots = folder.filePath(QStringLiteral("shots"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -a alone starts every search at display 99, where parallel runs race.
    const QString firstDisplay = QString::number(100 + QCoreApplication::applicationPid() % 800);
    process.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
                   QStringLiteral("-screen 0 1920x1080x24"), QStringLiteral(KAVO_BUILD_DIR "/kavo-studio"),
                   QStringLiteral("--screenshot"), shots});
    QVERIFY(process.waitForFinished(90000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());

    const QImage studio(shots + QStringLiteral("/studio.png"));
    QVERIFY(!studio.isNull());
    QCOMPARE(studio.size(), QSize(1500, 900));
    // The preview, in the middle column above the timeline: the red frame of
    // the draft (its 9:16 frame is a few hundred pixels on each side).
    const int red = countNear(studio, QRect(230, 60, 900, 560), QColor(255, 0, 0), 40);
    QVERIFY2(red > 40000, qPrintable(QString::number(red)));
    // The timeline, along the bottom: the main-track clip in its colour.
    const int clipPixels = countNear(studio, QRect(230, 560, 900, 340), QColor(0xB8, 0x1F, 0x43), 12);
    QVERIFY2(clipPixels > 2000, qPrintable(QString::number(clipPixels)));
    // No red frame leaks into the timeline or the drafts panel.
    QCOMPARE(countNear(studio, QRect(0, 0, 220, 900), QColor(255, 0, 0), 40), 0);
}

KAVO_GUI_TEST_MAIN(TestStudioScreenshot)
#include "tst_studio_screenshot.moc"
