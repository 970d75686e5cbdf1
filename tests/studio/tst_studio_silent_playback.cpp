// Playback where no sound server answers: the draft plays silently, the
// playhead and the preview move, and nothing is reported.

#include "studio_fixture.h"
#include "support/fresh_settings.h"
#include "support/process_helpers.h"

#include "model/project.h"
#include "model/project_store.h"
#include "studio/preview_frames.h"
#include "studio/preview_view.h"
#include "studio/studio_page.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using kavo::Project;
using kavo::ProjectStore;
using kavo::StudioPage;
using namespace kavo::studiotest;

class TestSilentPlayback : public QObject {
    Q_OBJECT
private slots:
    void playsWithoutSound();
};

void TestSilentPlayback::playsWithoutSound()
{
    QTemporaryDir folder = kavo::test::makeTempDir();
    const QString clip = folder.filePath(QStringLiteral("tone.mp4"));
    QVERIFY(makeClip(clip, QStringLiteral("white"), QSize(180, 320), 2));
    Project draft = Project::create(QStringLiteral("Quiet"), QStringLiteral("9:16"));
    draft.appendVideo(clip, 2);
    QVERIFY(ProjectStore::save(draft));

    StudioPage page(nullptr);
    ScriptedDialogs answers;
    answers.installOn(page);
    page.openDraft(draft.id);
    auto* frames = page.findChild<kavo::PreviewFrames*>();
    QSignalSpy shown(frames, &kavo::PreviewFrames::frameReady);
    auto* button = page.findChild<QPushButton*>(QStringLiteral("playButton"));

    page.togglePlay();
    QCOMPARE(button->text(), QStringLiteral("❚❚  Pause"));
    QVERIFY(waitFor([&] { return page.playhead() > 0.5; }, 5000));
    QVERIFY(waitFor([&] { return shown.count() >= 3; }, 5000));
    // The frames follow the playhead.
    QVERIFY(shown.last().at(1).toDouble() > 0.1);
    QVERIFY(waitFor([&] { return button->text() == QStringLiteral("▶  Play"); }, 5000));
    QCOMPARE(page.playhead(), 2.0);
    QVERIFY(answers.messages.isEmpty());

    // At the end the preview keeps the last picture (one frame before the
    // end), never the black of nothing, after playback and after a seek.
    auto* preview = page.findChild<kavo::PreviewView*>();
    const auto showsTheClip = [&] {
        const QImage shownImage = preview->currentImage();
        return !shownImage.isNull() && qGray(shownImage.pixel(shownImage.width() / 2, shownImage.height() / 2)) > 200;
    };
    QVERIFY(waitFor([&] { return !frames->busy(); }, 5000));
    QCOMPARE(shown.last().at(1).toDouble(), 2.0 - 1.0 / 30);
    QVERIFY(showsTheClip());
    page.seek(1.0);
    QVERIFY(waitFor([&] { return !frames->busy() && shown.last().at(1).toDouble() == 1.0; }, 5000));
    page.seek(2.0);
    QVERIFY(waitFor([&] { return !frames->busy() && shown.last().at(1).toDouble() == 2.0 - 1.0 / 30; }, 5000));
    QVERIFY(showsTheClip());
    QCOMPARE(page.playhead(), 2.0);
}

int main(int argc, char* argv[])
{
    // A server address where nothing listens: no output device at all (and
    // no server is started on demand).
    qputenv("PULSE_SERVER", "unix:/nonexistent/kavo/pulse/native");
    kavo::test::useFreshSettingsFolders();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    TestSilentPlayback test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_studio_silent_playback.moc"
