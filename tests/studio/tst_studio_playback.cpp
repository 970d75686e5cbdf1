// Playback on the Studio page through a real sound server: this program
// starts a PulseAudio server of its own with a null sink, so what the page
// plays can be recorded from the sink's monitor without other tests' sound
// mixing in, and measured. The playhead follows the wall clock.

#include "studio_fixture.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "studio/timeline_view.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

using kavo::Project;
using kavo::ProjectStore;
using kavo::StudioPage;
using namespace kavo::studiotest;

namespace {

const QString kSink = QStringLiteral("studio_playback");

// Root mean square and rising zero crossings per second of the left channel.
struct Measure {
    double rms = 0;
    double frequency = 0;
};

Measure measure(const std::vector<float>& stereo, size_t from, size_t to)
{
    Measure m;
    double sum = 0;
    int crossings = 0;
    for (size_t i = from; i + 1 < to; ++i) {
        const float a = stereo[2 * i];
        const float b = stereo[2 * (i + 1)];
        sum += double(a) * a;
        if (a < 0 && b >= 0)
            ++crossings;
    }
    const double frames = double(to - from);
    m.rms = std::sqrt(sum / frames);
    m.frequency = crossings / (frames / 48000.0);
    return m;
}

} // namespace

class TestStudioPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void toneIsPlayedAndHeard();
    void playheadRunsToTheEndAndStops();
    void playAtTheEndStartsOver();
    void seekWhilePlayingKeepsPlaying();
    void emptyDraftStopsOnTheFirstTick();

private:
    std::unique_ptr<StudioPage> openPage(double seconds, bool sound);

    QTemporaryDir folder = kavo::test::makeTempDir();
    kavo::test::ServerProcess pulse;
    QString server;
    QString toneClip;
};

void TestStudioPlayback::initTestCase()
{
    QVERIFY(folder.isValid());
    const QString pulseaudio = kavo::test::findProgram(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty())
        QSKIP("pulseaudio is not installed");
    const QString socket = folder.filePath(QStringLiteral("native"));
    server = QStringLiteral("unix:") + socket;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    env.remove(QStringLiteral("PULSE_SERVER"));
    // The session's own server holds the sound server's D-Bus name; this one
    // stays off the bus.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    pulse.process().setProcessEnvironment(env);
    pulse.process().setProgram(pulseaudio);
    pulse.process().setArguments(
        {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("-n"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disallow-exit"),
         QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
         QStringLiteral("--load=module-null-sink sink_name=%1 rate=48000 channels=2").arg(kSink),
         QStringLiteral("--load=module-always-sink")});
    pulse.process().setProcessChannelMode(QProcess::MergedChannels);
    pulse.process().start();
    QVERIFY(pulse.process().waitForStarted());
    QVERIFY2(waitFor([&] {
                 return kavo::test::runProgram(QStringLiteral("pactl"), {QStringLiteral("-s"), server,
                                                                         QStringLiteral("info")},
                                               nullptr, 2000);
             }),
             qPrintable(QString::fromLocal8Bit(pulse.process().readAll())));
    QVERIFY(kavo::test::runProgram(QStringLiteral("pactl"),
                                   {QStringLiteral("-s"), server, QStringLiteral("set-default-sink"), kSink}));
    // The page's audio output connects to this server from here on.
    qputenv("PULSE_SERVER", server.toLocal8Bit());

    toneClip = folder.filePath(QStringLiteral("tone.mp4"));
    QVERIFY(makeClip(toneClip, QStringLiteral("gray"), QSize(180, 320), 3));
}

void TestStudioPlayback::cleanupTestCase()
{
    pulse.stop();
}

std::unique_ptr<StudioPage> TestStudioPlayback::openPage(double seconds, bool sound)
{
    Project draft = Project::create(QStringLiteral("Playback"), QStringLiteral("9:16"));
    if (seconds > 0)
        draft.appendVideo(sound ? toneClip : QStringLiteral("/nonexistent/silence.mp4"), seconds);
    if (!ProjectStore::save(draft))
        return nullptr;
    auto page = std::make_unique<StudioPage>(nullptr);
    page->openDraft(draft.id);
    return page;
}

void TestStudioPlayback::toneIsPlayedAndHeard()
{
    // A long draft, played until the monitor has heard the tone: on a loaded
    // machine the sound server can take a while to start the stream.
    auto page = openPage(10, true);
    QVERIFY(page);
    QProcess recorder;
    const QString recording = folder.filePath(QStringLiteral("monitor.raw"));
    recorder.setStandardOutputFile(recording);
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("-s"), server, QStringLiteral("-d"), kSink + QStringLiteral(".monitor"),
                    QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=2"), QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    QVERIFY(recorder.waitForStarted());
    QTest::qWait(300);
    page->togglePlay();
    auto* button = page->findChild<QPushButton*>(QStringLiteral("playButton"));
    QCOMPARE(button->text(), QStringLiteral("❚❚  Pause"));
    auto readRecording = [&] {
        QFile file(recording);
        std::vector<float> samples;
        if (!file.open(QIODevice::ReadOnly))
            return samples;
        const QByteArray bytes = file.readAll();
        samples.resize(size_t(bytes.size()) / sizeof(float) / 2 * 2);
        if (!samples.empty())
            memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        return samples;
    };
    auto loudestTenth = [](const std::vector<float>& stereo, size_t* at) {
        double bestRms = 0;
        const size_t frames = stereo.size() / 2;
        for (size_t from = 0; from + 4800 <= frames; from += 480) {
            const double rms = measure(stereo, from, from + 4800).rms;
            if (rms > bestRms) {
                bestRms = rms;
                if (at)
                    *at = from;
            }
        }
        return bestRms;
    };
    QElapsedTimer playing;
    playing.start();
    do {
        QTest::qWait(250);
    } while (loudestTenth(readRecording(), nullptr) < 0.056 && playing.elapsed() < 8000);
    page->stopPlayback();
    QTest::qWait(500);
    recorder.terminate();
    QVERIFY(recorder.waitForFinished(5000));
    const std::vector<float> sound = readRecording();
    const size_t frames = sound.size() / 2;
    // The monitor of a null sink on a loaded machine delivers well below real
    // time, so a tenth of a second of tone is what the measure needs.
    QVERIFY2(frames > 9600, qPrintable(QString::number(frames)));

    // The loudest tenth of a second is the tone: 1 kHz at the clip's level.
    // ffmpeg's mono sine is 1/8 of full scale and reaches each side of the
    // stereo mix 3 dB down, an RMS of 0.125 / 2 = 0.0625.
    size_t best = 0;
    loudestTenth(sound, &best);
    const Measure tone = measure(sound, best, best + 4800);
    QVERIFY2(tone.rms > 0.056 && tone.rms < 0.07, qPrintable(QString::number(tone.rms)));
    QVERIFY2(std::abs(tone.frequency - 1000) < 25, qPrintable(QString::number(tone.frequency)));
    // The right channel carries it too.
    double right = 0;
    for (size_t i = best; i < best + 4800; ++i)
        right += double(sound[2 * i + 1]) * sound[2 * i + 1];
    QVERIFY(std::sqrt(right / 4800) > 0.056);
    // Stopped: what the sink got at the end of the recording is silence.
    QVERIFY2(measure(sound, frames - 2400, frames).rms < 0.001,
             qPrintable(QString::number(measure(sound, frames - 2400, frames).rms)));
}

void TestStudioPlayback::playheadRunsToTheEndAndStops()
{
    auto page = openPage(0.6, false);
    QVERIFY(page);
    auto* timeline = page->findChild<kavo::TimelineView*>();
    auto* button = page->findChild<QPushButton*>(QStringLiteral("playButton"));
    page->togglePlay();
    QVERIFY(waitFor([&] { return timeline->playhead() > 0.1; }, 3000));
    QVERIFY(waitFor([&] { return button->text() == QStringLiteral("▶  Play"); }, 5000));
    // Stopped exactly at the end, as the label says.
    QCOMPARE(timeline->playhead(), 0.6);
    QCOMPARE(page->findChild<QLabel*>(QStringLiteral("timeLabel"))->text(), QStringLiteral("0:00.6 / 0:00.6"));
}

void TestStudioPlayback::playAtTheEndStartsOver()
{
    auto page = openPage(5, false);
    QVERIFY(page);
    page->seek(4.97); // within 0.05 s of the end
    page->togglePlay();
    QVERIFY(page->playhead() < 0.5);
    QTest::qWait(200);
    QVERIFY(page->playhead() > 0.05);
    page->togglePlay();
    const double paused = page->playhead();
    QTest::qWait(150);
    QCOMPARE(page->playhead(), paused);
}

void TestStudioPlayback::seekWhilePlayingKeepsPlaying()
{
    auto page = openPage(5, true);
    QVERIFY(page);
    auto* button = page->findChild<QPushButton*>(QStringLiteral("playButton"));
    page->togglePlay();
    QTest::qWait(100);
    page->seek(3.0);
    QCOMPARE(button->text(), QStringLiteral("❚❚  Pause"));
    QVERIFY(page->playhead() >= 3.0);
    QTest::qWait(200);
    QVERIFY(page->playhead() > 3.1);
    // Past the end: the playhead stops at the duration.
    page->stopPlayback();
    page->seek(99);
    QCOMPARE(page->playhead(), 5.0);
    page->seek(-4);
    QCOMPARE(page->playhead(), 0.0);
}

void TestStudioPlayback::emptyDraftStopsOnTheFirstTick()
{
    auto page = openPage(0, false);
    QVERIFY(page);
    auto* button = page->findChild<QPushButton*>(QStringLiteral("playButton"));
    page->togglePlay();
    QCOMPARE(button->text(), QStringLiteral("❚❚  Pause"));
    QVERIFY(waitFor([&] { return button->text() == QStringLiteral("▶  Play"); }, 2000));
    QCOMPARE(page->playhead(), 0.0);
}

KAVO_GUI_TEST_MAIN(TestStudioPlayback)
#include "tst_studio_playback.moc"
