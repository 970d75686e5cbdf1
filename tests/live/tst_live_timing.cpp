// The live stream's timing: the encode queue that drops the oldest picture
// when the encoder falls behind, key frames every 2 s of stream time
// whatever was dropped, frame indexes that follow the session's clock, and
// a whole session whose compositor stalls now and then, read back from its
// recording by ffprobe: key frames on schedule and the sound (a fed
// microphone's clicks) with the picture (the camera's flashes).

#include "live/live_encode_thread.h"
#include "live/live_engine.h"
#include "support/fed_microphone.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "support/recording_timing.h"
#include "synthetic_camera.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/packet.h>
}

using namespace kavo;
using namespace kavo::test;

namespace {

constexpr int kFps = 30;
const QSize kSmall(160, 96);

struct Packet
{
    bool video = false;
    qint64 pts = 0;
    bool key = false;
};

// What an encoder hands its sink, from the encode thread; `hold` makes the
// sink wait on the first video packet until released, like an encoder that
// has fallen behind.
struct Sink
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Packet> packets;
    bool hold = false;
    bool held = false;

    void attach(LiveEncoder& encoder)
    {
        encoder.packetSink = [this](const AVPacket* packet, bool isVideo) {
            std::unique_lock guard(lock);
            packets.push_back({isVideo, packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
            if (isVideo && hold) {
                held = true;
                changed.notify_all();
                changed.wait(guard, [this] { return !hold; });
            }
        };
    }
    bool waitUntilHeld()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [this] { return held; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        hold = false;
        changed.notify_all();
    }
    QList<qint64> video(bool keysOnly = false)
    {
        std::lock_guard guard(lock);
        QList<qint64> out;
        for (const Packet& p : packets)
            if (p.video && (!keysOnly || p.key))
                out << p.pts;
        return out;
    }
    qint64 audioPackets()
    {
        std::lock_guard guard(lock);
        return std::count_if(packets.begin(), packets.end(), [](const Packet& p) { return !p.video; });
    }
};

// MPEG-4 Part 2 hands out each picture's packet as soon as it is encoded,
// with no delay of its own, so a held sink holds the encode thread there.
std::unique_ptr<LiveEncoder> openEncoder(Sink& sink)
{
    auto encoder = std::make_unique<LiveEncoder>();
    QString error;
    if (!encoder->open(kSmall, kFps, 500, QStringLiteral("mpeg4"), &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    sink.attach(*encoder);
    return encoder;
}

// A still background with a small square moving along: no scene cut for
// the encoder to answer with a key frame of its own.
QImage picture(int n)
{
    QImage image(kSmall, QImage::Format_RGB32);
    image.fill(QColor(70, 90, 120));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel((n * 2 + x) % kSmall.width(), 40 + y, qRgb(230, 200, 40));
    return image;
}

LiveEncodeThread::Job job(qint64 index, bool key = false, int audioFrames = 1024)
{
    LiveEncodeThread::Job j;
    j.canvas = picture(int(index));
    j.frameIndex = index;
    j.keyFrame = key;
    j.audio.assign(size_t(audioFrames) * 2, 0.1f);
    return j;
}

} // namespace

class TestLiveTiming : public QObject
{
    Q_OBJECT

private slots:
    void fullQueueDropsTheOldestPicture();
    void keyFramesFollowStreamTime_data();
    void keyFramesFollowStreamTime();
    void framesFollowTheSessionClock();
    void stalledTicksKeepKeyFramesAndSoundOnTime_data();
    void stalledTicksKeepKeyFramesAndSoundOnTime();
};

void TestLiveTiming::fullQueueDropsTheOldestPicture()
{
    Sink sink;
    sink.hold = true;
    auto encoder = openEncoder(sink);
    QVERIFY(encoder);
    LiveEncodeThread thread(std::move(encoder), kFps, 3);
    thread.push(job(0));
    QVERIFY(sink.waitUntilHeld()); // frame 0 is being encoded and holds the thread
    // Nine more while it is held: 1…6 go, the newest three wait. Frame 3
    // asked for a key frame, which the first picture kept inherits.
    for (qint64 i = 1; i <= 9; ++i)
        thread.push(job(i, i == 3));
    QCOMPARE(thread.dropped(), qint64(6));
    sink.release();
    thread.finish();
    QCOMPARE(sink.video(), QList<qint64>({0, 7, 8, 9}));
    QCOMPARE(sink.video(true), QList<qint64>({0, 7}));
    // No sound was dropped with the pictures: ten blocks of one AAC frame
    // each, and the one frame the AAC encoder holds back until the end.
    QCOMPARE(sink.audioPackets(), qint64(11));
    // After finish nothing more is taken.
    thread.push(job(10));
    QCOMPARE(sink.video().size(), 4);
}

void TestLiveTiming::keyFramesFollowStreamTime_data()
{
    QTest::addColumn<QList<qint64>>("indexes");
    QTest::addColumn<QList<qint64>>("keyRequests");
    QTest::addColumn<QList<qint64>>("keys");
    QList<qint64> every, fifth, seventh, holes;
    for (qint64 i = 0; i <= 200; ++i) {
        every << i;
        if (i % 5 == 0)
            fifth << i;
        if (i % 7 == 0)
            seventh << i;
        if (i < 55 || i > 62)
            holes << i;
    }
    QTest::newRow("every index") << every << QList<qint64>{} << QList<qint64>{0, 60, 120, 180};
    QTest::newRow("every fifth") << fifth << QList<qint64>{} << QList<qint64>{0, 60, 120, 180};
    QTest::newRow("every seventh") << seventh << QList<qint64>{} << QList<qint64>{0, 63, 126, 189};
    QTest::newRow("a hole over the key frame") << holes << QList<qint64>{} << QList<qint64>{0, 63, 123, 183};
    QTest::newRow("a request restarts the count") << every << QList<qint64>{25} << QList<qint64>{0, 25, 85, 145};
}

void TestLiveTiming::keyFramesFollowStreamTime()
{
    QFETCH(QList<qint64>, indexes);
    QFETCH(QList<qint64>, keyRequests);
    QFETCH(QList<qint64>, keys);
    Sink sink;
    auto encoder = openEncoder(sink);
    QVERIFY(encoder);
    // Room for every picture: nothing is dropped here.
    LiveEncodeThread thread(std::move(encoder), kFps, 1000);
    for (qint64 index : indexes)
        thread.push(job(index, keyRequests.contains(index), 0));
    thread.finish();
    QCOMPARE(thread.dropped(), qint64(0));
    QCOMPARE(sink.video().size(), indexes.size());
    QCOMPARE(sink.video(true), keys);
}

void TestLiveTiming::framesFollowTheSessionClock()
{
    // The session's clock runs with the steady clock, plus whatever the test
    // adds: a jump of one second is one second of the stream.
    std::atomic<qint64> added{0};
    LiveEngine engine;
    engine.setClock([&added] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()
            + added.load();
    });
    engine.setCanvas({320, 180}, kFps);
    engine.setTestPattern(true);
    std::mutex lock;
    QList<qint64> handed;
    engine.setTickObserver([&](qint64 index, qint64, qint64) {
        std::lock_guard guard(lock);
        if (index >= 0)
            handed << index;
    });
    const QTemporaryDir dir(makeTempDir());
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("clock.mp4"));
    QString error;
    QVERIFY2(engine.start({}, path, 800, QString(), &error), qPrintable(error));
    QTest::qWait(1500);
    qint64 before = 0;
    {
        std::lock_guard guard(lock);
        before = handed.isEmpty() ? 0 : handed.last();
    }
    added.store(1'000'000'000);
    QTest::qWait(1500);
    const double elapsed = engine.elapsedSeconds();
    engine.stop();
    engine.stopCompositor();

    std::lock_guard guard(lock);
    QVERIFY(handed.size() > 30);
    // Indexes rise, and the jump shows as one hole of a second's indexes.
    int jumps = 0;
    for (qsizetype i = 1; i < handed.size(); ++i) {
        QVERIFY2(handed[i] > handed[i - 1], qPrintable(QStringLiteral("%1 after %2").arg(handed[i]).arg(handed[i - 1])));
        if (handed[i] - handed[i - 1] >= kFps)
            ++jumps;
    }
    QCOMPARE(jumps, 1);
    QVERIFY(handed.last() - before >= 2 * kFps);
    // (A tick counter would be a whole second behind.)
    QVERIFY2(std::abs(double(handed.last()) / kFps - elapsed) < 0.5,
             qPrintable(QStringLiteral("last frame %1 at %2 s").arg(handed.last()).arg(elapsed)));
    // The sound follows the same clock: the recording's sound ends with its
    // picture, jump included.
    RecordedVideo video;
    QVERIFY2(readRecordedVideo(path, &video, &error), qPrintable(error));
    QVERIFY2(video.frames.last() > 2.5, qPrintable(QString::number(video.frames.last())));
    QString out;
    QVERIFY(runProgram(QStringLiteral("ffprobe"),
                       {"-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time", "-of", "csv=p=0", path},
                       &out, 60000));
    double lastAudio = 0;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        lastAudio = std::max(lastAudio, line.toDouble());
    QVERIFY2(std::abs(lastAudio - video.frames.last()) < 0.1,
             qPrintable(QStringLiteral("sound ends at %1 s, picture at %2 s").arg(lastAudio).arg(video.frames.last())));
}

void TestLiveTiming::stalledTicksKeepKeyFramesAndSoundOnTime_data()
{
    QTest::addColumn<int>("everyNthTick");
    QTest::addColumn<int>("stallMs");
    // More than four ticks now and then, away from the flashes; and every
    // tick longer than the period, as a compositor on a busy machine.
    QTest::newRow("150 ms stalls") << 20 << 150;
    QTest::newRow("every tick slower than the period") << 1 << 40;
}

void TestLiveTiming::stalledTicksKeepKeyFramesAndSoundOnTime()
{
    QFETCH(int, everyNthTick);
    QFETCH(int, stallMs);
    SyntheticCameras cameras;
    QElapsedTimer clock;
    clock.start();
    FedMicrophone microphone(clock, clickTrack);
    LiveEngine engine;
    engine.setCanvas({320, 180}, kFps);
    engine.setMirror(false);
    engine.openCamera(0);
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(2);
    format.setSampleRate(48000);
    engine.useMicrophoneDevice(&microphone, format);

    // The camera: dark grey, white while the click track clicks.
    QImage dark(kSmall, QImage::Format_RGB32), white(kSmall, QImage::Format_RGB32);
    dark.fill(QColor(40, 40, 40));
    white.fill(Qt::white);
    qint64 lastFrame = -1;
    QTimer camera;
    camera.setTimerType(Qt::PreciseTimer);
    camera.setInterval(4);
    QObject::connect(&camera, &QTimer::timeout, [&] {
        const qint64 ms = clock.elapsed();
        if (ms * kFps / 1000 == lastFrame)
            return;
        lastFrame = ms * kFps / 1000;
        cameras.deliver(flashing(ms) ? white : dark);
    });
    camera.start();

    std::atomic<int> ticks{0};
    engine.setTickObserver([&](qint64, qint64, qint64) {
        const qint64 phase = clock.elapsed() % 2000;
        const bool nearFlash = phase < 200 || phase > 700;
        if (++ticks % everyNthTick == 0 && (everyNthTick == 1 || !nearFlash))
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    });
    const QTemporaryDir dir(makeTempDir());
    QVERIFY(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("stalls.mp4"));
    QString error;
    QTest::qWait(300);
    QVERIFY2(engine.start({}, path, 800, QString(), &error), qPrintable(error));
    QTest::qWait(11000);
    engine.stop();
    engine.stopCompositor();
    camera.stop();

    RecordedVideo video;
    QVERIFY2(readRecordedVideo(path, &video, &error), qPrintable(error));
    // Each key frame after the first is the first picture at least 2 s after
    // the one before, however many pictures the stalls cost.
    QVERIFY2(video.keyFrames.size() >= 5, qPrintable(QString::number(video.keyFrames.size())));
    for (qsizetype k = 1; k < video.keyFrames.size(); ++k) {
        const double due = video.keyFrames[k - 1] + 2.0 - 0.5 / kFps;
        const auto first = std::lower_bound(video.frames.begin(), video.frames.end(), due);
        QVERIFY(first != video.frames.end());
        QVERIFY2(std::abs(*first - video.keyFrames[k]) < 1e-6,
                 qPrintable(QStringLiteral("key frame at %1 s; due at the picture of %2 s").arg(video.keyFrames[k]).arg(*first)));
    }
    // The sound against the picture: each click within a frame (and the
    // 10 ms the clicks are found in) of its flash, the same at the end as at
    // the start.
    FlashesAndClicks moments;
    QVERIFY2(readFlashesAndClicks(path, &moments, &error), qPrintable(error));
    const QList<double> offsets = clickOffsets(moments);
    QVERIFY2(offsets.size() >= 4, qPrintable(QStringLiteral("%1 flashes, %2 clicks").arg(moments.flashes.size()).arg(moments.clicks.size())));
    QList<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    QString all;
    for (double o : offsets)
        all += QStringLiteral(" %1").arg(std::lround(o * 1000));
    QVERIFY2(std::abs(median) <= 1.0 / kFps + 0.01, qPrintable(QStringLiteral("sound minus picture (ms):") + all));
    QVERIFY2(std::abs(offsets.last() - offsets.first()) <= 1.0 / kFps + 0.01,
             qPrintable(QStringLiteral("sound minus picture (ms):") + all));
}

KAVO_GUI_TEST_MAIN(TestLiveTiming)

#include "tst_live_timing.moc"
