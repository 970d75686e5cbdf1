// The live engine, measured the way a stream runs:
//  - compose: the compositor painting 1080×1920 and 1920×1080 canvases in
//    every layout from a synthetic 1080p NV12 camera, with the title and the
//    chat box changing five times a second (p50/p99 of the paint alone);
//  - camera: a 60 s session at 1080×1920 30 fps with that camera, a fed
//    microphone that clicks whenever the camera flashes, two loopback RTMP
//    destinations (nginx with its RTMP module) and the recording: missing
//    frame indexes, key-frame spacing and the sound's offset from the
//    picture, all read back from the recording by ffprobe;
//  - busy: the same with one busy thread per core beside the session;
//  - encode: the live encoder alone at 1080×1920 against the ffmpeg CLI
//    with the same x264 settings, wall-clock and CPU;
//  - tee: a 1080p30 session to 8 destinations and the recording, CPU
//    against `ffmpeg -f tee` doing the same encode and fan-out.
// The machine's load (/proc/loadavg) is printed with each case.
//
//   bench_live_engine [--seconds N] [--cases compose,camera,busy,encode,tee]

#include "live/live_encoder.h"
#include "live/camera_devices.h"
#include "live/live_engine.h"
#include "media/encoders.h"
#include "support/fed_microphone.h"
#include "support/nginx_server.h"
#include "support/peer_run.h"
#include "support/process_helpers.h"
#include "support/recording_timing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sys/resource.h>

extern "C" {
#include <libavcodec/packet.h>
}

using namespace kavo;

namespace {

// Runs the chosen cases one after another and prints their figures; the exit code tells whether a
// case could be carried out and read back, not whether a printed goal was met. In the camera
// sessions one clock is shared by the synthetic camera and the fed microphone: the camera notes
// when it hands over a flash, and the microphone asks it where the clicks belong. Compositor ticks
// reach a TickLog through the engine's observer and are summed up after the compositor has
// stopped. CPU cost is the difference of two readings, of this process for the engine and encoder,
// and of finished child processes for ffmpeg.
constexpr int kFps = 30;
constexpr int kKbps = 6000;
constexpr int kTeeDestinations = 8;
const QSize kVertical(1080, 1920);
const QSize kCameraSize(1920, 1080);

// User and system time together, since the start of what who names. RUSAGE_CHILDREN counts a child
// only once it has ended and been waited for, so a server still running isn't in it; callers take
// a reading before and after and use the difference.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // The first three space-separated fields are the 1, 5 and 15 minute averages; the fields after
    // them are cut off.
    return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}

void printLoad(const char* when)
{
    std::printf("  load %s: %s (%u cores)\n", when, qPrintable(loadAverage()), std::thread::hardware_concurrency());
    // Flushed so that the line shows before a case that may run for a minute, also when stdout is
    // a pipe or a file.
    std::fflush(stdout);
}

// Nearest rank over a sorted copy, so the caller's vector keeps its order. p = 0 gives the
// smallest value and p = 1 the largest; an empty vector gives 0. With 115 values and p = 0.99 the
// index is int(0.99 * 114 + 0.5) = 113, the second largest.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// ------------------------------------------------------------- the peers

// A 1080p NV12 camera: a dark picture with a bright square moving across
// it, and a white flash whenever the click track clicks. A fresh frame is made for every delivery, as a real
// camera's are.
class NV12Camera : public CameraProvider
{
public:
    explicit NV12Camera(const QElapsedTimer& clock)
        : m_clock(clock)
    {
        const int w = kCameraSize.width(), h = kCameraSize.height();
        // Fifteen pictures made ahead are half a second of motion at 30 fps, so a delivery costs
        // only the copy. The square moves 128 pixels from one to the next.
        for (int k = 0; k < 15; ++k) {
            QByteArray y(w * h, char(40));
            const int x0 = (k * w) / 15;
            // The square is cut off at the right edge: for k = 14 it starts at 1792 and only 128
            // of its 200 columns are left, and a full-width memset would run on into the next row.
            for (int row = h / 3; row < h / 3 + 200; ++row)
                std::memset(y.data() + row * w + x0, 90, std::min(200, w - x0));
            // A thin diagonal, one pixel in each row, shifted by 7 columns from picture to
            // picture, so that the dark background changes too.
            for (int row = 0; row < h; ++row)
                y[row * w + (row + k * 7) % w] = char(60);
            m_luma.push_back(y);
        }
        m_flash = QByteArray(w * h, char(235));
        // NV12 keeps one interleaved U and V pair for every 2x2 block, half as many bytes as the
        // luma; 128 in both means no colour.
        m_chroma = QByteArray(w * h / 2, char(128));
        // Registered for the whole life of the object and taken back in the destructor, so the
        // camera has to be created before an engine opens camera 0.
        setCameraProvider(this);
        m_timer.setTimerType(Qt::PreciseTimer);
        // The timer polls much faster than the frame rate; deliverDue() decides whether a frame is
        // due. On an idle thread a frame is thus only a few milliseconds behind its time on the
        // clock.
        m_timer.setInterval(4);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { deliverDue(); });
    }
    ~NV12Camera() override { setCameraProvider(nullptr); }

    QStringList cameras() const override { return {QStringLiteral("Synthetic 1080p NV12")}; }
    // The returned object is an empty handle: frames come from the camera's own timer, which goes
    // on when the handle is destroyed. Deliveries end when the sink is gone, as m_sink then turns
    // null.
    std::unique_ptr<QObject> open(int, QVideoSink* sink) override
    {
        m_sink = sink;
        m_timer.start();
        return std::make_unique<QObject>();
    }

private:
    void deliverDue()
    {
        const qint64 ms = m_clock.elapsed();
        // The frame number comes from the clock and not from a count of deliveries, so a late
        // thread skips frames instead of falling behind. At 33 ms it is still 0, at 34 ms it is 1;
        // a second poll within the same frame returns below.
        const qint64 frame = ms * kFps / 1000;
        if (frame == m_lastFrame || !m_sink)
            return;
        m_lastFrame = frame;
        const bool flash = test::flashing(ms);
        // Only the change from dark to white is noted, so a flash that lasts over several frames
        // gives one click.
        if (flash && !m_flashing) {
            // The click goes with the moment the flash is really handed
            // over, however late this (GUI) thread got to it.
            std::lock_guard guard(m_lock);
            // Nanoseconds to samples at 48 kHz, multiplied first to keep the precision: 1.5 s
            // becomes sample 72,000. The product fits 64 bits for more than two days of clock
            // time.
            m_flashStarts.push_back(m_clock.nsecsElapsed() * 48000 / 1'000'000'000);
        }
        m_flashing = flash;
        const QByteArray& luma = flash ? m_flash : m_luma[size_t(frame % 15)];
        QVideoFrame video(QVideoFrameFormat(kCameraSize, QVideoFrameFormat::Format_NV12));
        if (!video.map(QVideoFrame::WriteOnly))
            return;
        const int w = kCameraSize.width(), h = kCameraSize.height();
        // Copied row by row because a mapped frame's bytesPerLine may be larger than the picture's
        // width.
        for (int row = 0; row < h; ++row)
            std::memcpy(video.bits(0) + row * video.bytesPerLine(0), luma.constData() + row * w, size_t(w));
        for (int row = 0; row < h / 2; ++row)
            std::memcpy(video.bits(1) + row * video.bytesPerLine(1), m_chroma.constData() + row * w, size_t(w));
        video.unmap();
        m_sink->setVideoFrame(video);
    }

public:
    // The microphone's signal: a 20 ms click from each flash on, quiet
    // noise otherwise.
    float clickAt(qint64 sample)
    {
        // The flash list is shared between deliverDue() and whoever asks for the microphone's
        // samples, hence the lock on both sides.
        std::lock_guard guard(m_lock);
        // Searched from the newest flash back, as the samples asked for are usually near the
        // present. 960 samples are the 20 ms at 48 kHz.
        for (auto it = m_flashStarts.rbegin(); it != m_flashStarts.rend(); ++it)
            if (sample >= *it && sample < *it + 960)
                return test::clickTrack(48000 + (sample - *it));
        // The remainder stays below 48,000, so the part of the track used for the click is never
        // reached from here.
        return test::clickTrack(sample % 48000);
    }

private:
    const QElapsedTimer& m_clock;
    std::mutex m_lock;
    std::vector<qint64> m_flashStarts; // in samples of the clock
    bool m_flashing = false;
    std::vector<QByteArray> m_luma;
    QByteArray m_flash, m_chroma;
    // A QPointer, because the sink belongs to the opener and may go before the camera does.
    QPointer<QVideoSink> m_sink;
    QTimer m_timer;
    qint64 m_lastFrame = -1;
};

QAudioFormat fedFormat()
{
    QAudioFormat f;
    f.setSampleFormat(QAudioFormat::Float);
    f.setChannelCount(2);
    f.setSampleRate(48000);
    return f;
}

// The title and the chat box, both changing five times a second.
class ChangingOverlays
{
public:
    // The timer's callback keeps a reference to the engine, so this object has to be declared
    // after the engine and destroyed before it. The callback needs a running event loop on this
    // thread.
    explicit ChangingOverlays(LiveEngine& engine)
    {
        engine.setChatOverlay(true);
        m_timer.setInterval(200);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &engine] {
            // The counter goes into both texts, so each change is a new string and the overlays
            // can't be taken as unchanged.
            ++m_n;
            engine.setOverlayText(QStringLiteral("Friday night speedrun · lap %1").arg(m_n));
            m_lines << QStringLiteral("viewer%1: that was a great play, again please! 🔥 %2").arg(m_n % 37).arg(m_n);
            // The box keeps the newest eight lines, so its load levels off after the first 1.6
            // seconds.
            while (m_lines.size() > 8)
                m_lines.removeFirst();
            engine.setChatLines(m_lines);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    QStringList m_lines;
    int m_n = 0;
};

// One busy thread per core at normal priority, for the lifetime of the object.
class BusyMachine
{
public:
    BusyMachine()
    {
        // hardware_concurrency() may return 0 when the count isn't known; one thread is started
        // even then.
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                // Volatile keeps the compiler from dropping the loop's work.
                volatile quint64 spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
                // Each thread has to read its own time before it ends, as RUSAGE_THREAD speaks
                // only for the calling thread.
                const double used = cpuSeconds(RUSAGE_THREAD);
                std::lock_guard guard(m_lock);
                m_cpu += used;
            });
    }
    ~BusyMachine() { stop(); }

    // Stops the threads; the CPU seconds they used, which the process's own
    // figure includes.
    double stop()
    {
        m_stop.store(true);
        // Joined threads are passed over, so a second call, such as the destructor's after an
        // explicit stop(), returns the same sum. The sum is complete only after all the joins.
        for (auto& t : m_threads)
            if (t.joinable())
                t.join();
        std::lock_guard guard(m_lock);
        return m_cpu;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    double m_cpu = 0;
    // Declared last: the threads use the stop flag, the lock and the sum from their first moment,
    // so these have to be constructed before.
    std::vector<std::thread> m_threads;
};

// An nginx-rtmp server on a free loopback port with its folder, which the
// session's recordings share.
struct RtmpSite
{
    // Declared before the server, so that the server is destroyed first and its folder is removed
    // after it. Recordings in the folder go with it and have to be read while the site exists.
    QTemporaryDir dir;
    test::NginxServer nginx;
    QString url;

    bool start()
    {
        if (!dir.isValid())
            return false;
        const quint16 port = test::freePort();
        test::NginxServer::Config config;
        config.rtmp = QStringLiteral("  access_log off;\n  server {\n    listen 127.0.0.1:%1;\n"
                                     "    application live { live on; }\n  }\n").arg(port);
        QString error;
        if (!nginx.start(dir.path(), config, {port}, &error)) {
            std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
            return false;
        }
        url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port);
        return true;
    }
};

// One target per stream name, the prefix with a number: camera0 and camera1 under the site's
// application. Different prefixes keep two publishers on the same server apart.
QList<LiveEngine::Target> targets(const QString& url, int count, const QString& prefix)
{
    QList<LiveEngine::Target> list;
    for (int i = 0; i < count; ++i) {
        const auto parsed = parseStreamTarget(url, QStringLiteral("%1%2").arg(prefix).arg(i));
        list.append({QString::number(i), QStringLiteral("D%1").arg(i), parsed->serverUrl, parsed->path, parsed->key, false});
    }
    return list;
}

void waitFor(double seconds)
{
    // A nested event loop and not a sleep: the camera's and the overlays' timers run on this
    // thread and would stand still otherwise.
    QEventLoop wait;
    QTimer::singleShot(int(seconds * 1000), &wait, &QEventLoop::quit);
    wait.exec();
}

struct TickLog
{
    std::mutex lock;
    std::vector<double> lateMs;
    std::vector<double> composeMs;
    std::vector<qint64> indexes;

    // The observer keeps a pointer to this log, so the log has to outlive the ticks. It locks for
    // each tick, and readers take the same lock.
    LiveEngine::TickObserver observer()
    {
        return [this](qint64 index, qint64 lateness, qint64 compose) {
            std::lock_guard guard(lock);
            composeMs.push_back(double(compose) / 1e6);
            // A tick with a negative index counts for the paint time only; lateness and skipped
            // indexes are judged on numbered frames.
            if (index >= 0) {
                indexes.push_back(index);
                lateMs.push_back(double(lateness) / 1e6);
            }
        };
    }
};

// ------------------------------------------------------------ the cases

void composeCase()
{
    std::printf("== compose: 1080p NV12 camera, title and chat box changing 5 times a second\n");
    printLoad("before");
    QElapsedTimer clock;
    clock.start();
    NV12Camera camera(clock);
    const struct { const char* name; LiveEngine::Layout layout; } layouts[] = {
        {"camera", LiveEngine::Layout::Camera},
        {"screen + camera (no screen here)", LiveEngine::Layout::ScreenWithCamera},
        {"screen (camera without a screen)", LiveEngine::Layout::Screen}};
    for (const QSize size : {kVertical, QSize(1920, 1080)}) {
        for (const auto& l : layouts) {
            LiveEngine engine;
            engine.setCanvas(size, kFps);
            engine.setLayout(l.layout);
            engine.openCamera(0);
            ChangingOverlays overlays(engine);
            TickLog log;
            engine.setTickObserver(log.observer());
            waitFor(0.5);   // a picture and the first overlays
            engine.startCompositor();
            waitFor(4.0);
            engine.stopCompositor();
            std::lock_guard guard(log.lock);
            // The first ticks warm fonts and caches.
            std::vector<double> ms(log.composeMs.begin() + std::min<size_t>(5, log.composeMs.size()), log.composeMs.end());
            const double p99 = percentile(ms, 0.99);
            std::printf("  compose %dx%d %-34s p50 %5.2f ms  p99 %5.2f ms  max %5.2f ms  (%zu ticks; goal p99 under 8 ms: %.2fx)\n",
                        size.width(), size.height(), l.name, percentile(ms, 0.5), p99, percentile(ms, 1.0), ms.size(),
                        p99 / 8.0);
        }
    }
    printLoad("after");
}

int cameraSession(const QString& title, double seconds, bool busy)
{
    std::printf("== %s: %.0f s at 1080x1920 30 fps, 1080p NV12 camera, chat box, fed microphone, 2 RTMP + recording\n",
                qPrintable(title), seconds);
    RtmpSite site;
    if (!site.start())
        return 1;
    QElapsedTimer clock;
    clock.start();
    NV12Camera camera(clock);
    // The microphone runs on the camera's clock, so its sample numbers and the noted flash starts
    // can be compared directly.
    test::FedMicrophone microphone(clock, [&camera](qint64 n) { return camera.clickAt(n); });
    LiveEngine engine;
    engine.setCanvas(kVertical, kFps);
    engine.setLayout(LiveEngine::Layout::Camera);
    engine.openCamera(0);
    engine.useMicrophoneDevice(&microphone, fedFormat());
    ChangingOverlays overlays(engine);
    TickLog log;
    engine.setTickObserver(log.observer());
    engine.startCompositor();
    // The compositor paints for a second before the session, so that start-up costs of camera and
    // overlays are out of the way before the CPU is first read.
    waitFor(1.0);

    std::unique_ptr<BusyMachine> load;
    if (busy)
        load = std::make_unique<BusyMachine>();
    printLoad("before");
    const QString recording = site.dir.path() + QStringLiteral("/camera.mp4");
    QString error;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    if (!engine.start(targets(site.url, 2, QStringLiteral("camera")), recording, kKbps, QStringLiteral("libx264"),
                      &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    waitFor(seconds);
    // Counted before stop(), so that it tells how many outputs were still live at the end of the
    // stream; the most is 3, two RTMP and the recording.
    int liveRows = 0;
    for (const LiveEngine::OutputStatus& row : engine.outputs())
        liveRows += row.state == LiveOutput::State::Live;
    printLoad("at the end");
    engine.stop();
    // The load is joined before the process's CPU is read, so the spinning is complete in both
    // figures and can be subtracted.
    const double spun = load ? load->stop() : 0.0;
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore - spun;
    const qint64 dropped = engine.droppedFrames();
    engine.stopCompositor();
    load.reset();

    {
        std::lock_guard guard(log.lock);
        qint64 skipped = 0;
        // Neighbouring indexes differ by 1 when nothing was skipped; 7 followed by 10 adds 2. The
        // max keeps a repeated or smaller index from lowering the sum.
        for (size_t i = 1; i < log.indexes.size(); ++i)
            skipped += std::max<qint64>(0, log.indexes[i] - log.indexes[i - 1] - 1);
        std::printf("  compositor: %zu frames handed on, %lld indexes skipped; tick lateness p50 %.2f p99 %.2f ms; "
                    "compose p50 %.2f p99 %.2f ms\n",
                    log.indexes.size(), (long long)skipped, percentile(log.lateMs, 0.5), percentile(log.lateMs, 0.99),
                    percentile(log.composeMs, 0.5), percentile(log.composeMs, 0.99));
    }
    std::printf("  session CPU %.1f s (%.2f cores), %d of 3 outputs live at the end; the encoder couldn't keep up with "
                "%lld pictures (dropped from its queue)\n",
                cpu, cpu / seconds, liveRows, (long long)dropped);

    test::RecordedVideo video;
    if (!test::readRecordedVideo(recording, &video, &error)) {
        std::printf("  recording couldn't be read: %s\n", qPrintable(error));
        return 1;
    }
    std::set<qint64> indexes;
    // Time stamps are rounded back to frame numbers, 0.0667 s to 2, and the set folds frames with
    // the same number into one.
    for (double t : video.frames)
        indexes.insert(std::llround(t * kFps));
    const qint64 span = *indexes.rbegin() - *indexes.begin() + 1;
    // Holes between the first and the last recorded frame: numbers 0, 1 and 3 span 4 and hold 3,
    // so one is missing. Frames lost before the first or after the last don't show here.
    const qint64 missing = span - qint64(indexes.size());
    std::printf("  recording: %zu frames over %lld indexes, %lld missing (%.2f %%; goal %s)\n", indexes.size(),
                (long long)span, (long long)missing, 100.0 * double(missing) / double(span),
                busy ? "at most 1 %" : "none");
    // Each output asks for a key frame when it connects: the regular
    // spacing is measured from the last key frame of the first second.
    std::vector<double> gaps;
    for (qsizetype i = 1; i < video.keyFrames.size(); ++i)
        if (video.keyFrames[i] > video.frames.first() + 1.0)
            gaps.push_back(video.keyFrames[i] - video.keyFrames[i - 1]);
    int offSchedule = 0;
    for (double g : gaps)
        offSchedule += std::abs(g - 2.0) > 1.0 / kFps + 1e-6;
    std::printf("  key frames: %zu gaps, min %.3f s, median %.3f s, max %.3f s, %d off 2.0 s by more than a frame\n",
                gaps.size(), percentile(gaps, 0.0), percentile(gaps, 0.5), percentile(gaps, 1.0), offSchedule);
    test::FlashesAndClicks moments;
    if (!test::readFlashesAndClicks(recording, &moments, &error)) {
        std::printf("  flashes and clicks couldn't be read: %s\n", qPrintable(error));
        return 1;
    }
    const QList<double> offsets = test::clickOffsets(moments);
    // The quarters compared below need at least one pair each. Too few pairs are reported but
    // don't fail the case, as a short run may simply hold few flashes.
    if (offsets.size() < 4) {
        std::printf("  sound against picture: only %lld flash/click pairs (%lld flashes, %lld clicks)\n",
                    (long long)offsets.size(), (long long)moments.flashes.size(), (long long)moments.clicks.size());
        return 0;
    }
    std::vector<double> ms;
    for (double o : offsets)
        ms.push_back(o * 1000);
    // Drift is the mean of the last quarter minus the mean of the first: with 40 pairs 10 on each
    // side, and means of 5 ms and 12 ms give +7, the sound slipping later. It relies on ms still
    // being in the order of the offsets, which percentile() leaves alone.
    const int k = std::max<int>(1, int(ms.size()) / 4);
    double first = 0, last = 0;
    for (int i = 0; i < k; ++i) {
        first += ms[size_t(i)] / k;
        last += ms[ms.size() - 1 - size_t(i)] / k;
    }
    std::printf("  sound minus picture over %zu flashes: median %+.0f ms, min %+.0f, max %+.0f; drift %+.0f ms "
                "(first to last quarter; goal within ±%.0f ms, no drift)\n",
                ms.size(), percentile(ms, 0.5), percentile(ms, 0.0), percentile(ms, 1.0), last - first, 1000.0 / kFps);
    return 0;
}

// ------------------------------------------------- the encoder on its own

QStringList x264Args()
{
    // Shared by both ffmpeg peers, so they encode alike. The buffer holds one second at the target
    // rate, -g 60 sets a key frame every 2 seconds, and scenecut=0 keeps x264 from adding more at
    // picture changes.
    return {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high",
            "-b:v", QStringLiteral("%1k").arg(kKbps), "-maxrate", QStringLiteral("%1k").arg(kKbps),
            "-bufsize", QStringLiteral("%1k").arg(kKbps), "-g", QString::number(2 * kFps), "-bf", "0",
            "-forced-idr", "1", "-threads", QString::number(kLiveX264Threads), "-x264-params", "scenecut=0"};
}

int encodeCase()
{
    std::printf("== encode: the live encoder alone, 1080x1920 30 fps, 300 frames, against the ffmpeg CLI\n");
    QTemporaryDir dir;
    const QString clip = dir.path() + QStringLiteral("/clip.bgra");
    // Twenty pictures, about 166 MB in raw BGRA, are enough to give motion; both sides play them
    // 15 times to reach 300 frames.
    constexpr int clipFrames = 20, frames = 300;
    if (bench::timedRun(QStringLiteral("ffmpeg"),
                        {"-y", "-v", "error", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc2=size=1080x1920:rate=%1").arg(kFps), "-frames:v",
                         QString::number(clipFrames), "-pix_fmt", "bgra", "-f", "rawvideo", clip})
        < 0)
        return 1;
    QFile file(clip);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    std::vector<QImage> pictures;
    for (int i = 0; i < clipFrames; ++i) {
        // RGB32 lies in memory as B, G, R and a filler byte on little-endian machines, the same as
        // the clip's bgra. With four bytes a pixel the rows have no padding, so one read fills the
        // picture.
        QImage image(kVertical, QImage::Format_RGB32);
        const qint64 bytes = qint64(image.sizeInBytes());
        if (file.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes)
            return 1;
        pictures.push_back(image);
    }
    printLoad("before");
    // Negative stands for no measured run yet. The lowest CPU of the runs is kept by itself and
    // may come from another run than the best wall-clock time.
    double oursCpu = -1;
    const double ours = bench::bestOf(2, [&] {
        LiveEncoder encoder;
        QString error;
        if (!encoder.open(kVertical, kFps, kKbps, QStringLiteral("libx264"), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return -1.0;
        }
        qint64 bytes = 0;
        // The packets are only counted, as ffmpeg's null output throws its own away; a run that
        // gives no bytes counts as failed.
        encoder.packetSink = [&bytes](const AVPacket* packet, bool) { bytes += packet->size; };
        const double cpu = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < frames; ++i)
            encoder.encodeVideo(pictures[size_t(i % clipFrames)], i, false);
        // Flushed within the measured time, so that pictures still inside the encoder are paid for
        // too.
        encoder.flush();
        const double wall = double(timer.nsecsElapsed()) / 1e9;
        const double used = cpuSeconds(RUSAGE_SELF) - cpu;
        if (oursCpu < 0 || used < oursCpu)
            oursCpu = used;
        return bytes > 0 ? wall : -1.0;
    });
    double peerCpu = -1;
    const double peer = bench::bestOf(2, [&] {
        const double cpu = cpuSeconds(RUSAGE_CHILDREN);
        const double wall = bench::timedRun(
            QStringLiteral("ffmpeg"),
            QStringList{"-v", "error", "-y", "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1080x1920",
                        "-r", QString::number(kFps), "-i", clip, "-frames:v", QString::number(frames), "-vf",
                        "scale=flags=bilinear:out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p"}
                + x264Args() + QStringList{"-f", "null", "-"});
        const double used = cpuSeconds(RUSAGE_CHILDREN) - cpu;
        if (wall >= 0 && (peerCpu < 0 || used < peerCpu))
            peerCpu = used;
        return wall;
    });
    bench::report(QStringLiteral("live encode 1080x1920, 300 frames (wall)"), ours, QStringLiteral("ffmpeg"), peer);
    bench::report(QStringLiteral("live encode 1080x1920, 300 frames (CPU)"), oursCpu, QStringLiteral("ffmpeg"), peerCpu);
    printLoad("after");
    return 0;
}

// ------------------------------------------ eight destinations, test picture

QStringList teeArgs(const QString& url, const QString& dir, double seconds)
{
    QStringList outputs;
    // With onfail=ignore a destination that fails is dropped and the rest of the tee goes on.
    for (int i = 0; i < kTeeDestinations; ++i)
        outputs << QStringLiteral("[f=flv:flvflags=no_duration_filesize:onfail=ignore]%1/tee%2").arg(url).arg(i);
    outputs << QStringLiteral("[f=mp4:movflags=+frag_keyframe+empty_moov+default_base_moof]%1/tee.mp4").arg(dir);
    // Colour bars with the test picture's moving bar (200 px/s, 2 % wide), so
    // both encoders get the same amount of motion.
    return QStringList{"-v", "error", "-y", "-re", "-f", "lavfi", "-i",
                       QStringLiteral("smptebars=size=1920x1080:rate=%1,drawbox=x='mod(t*200,iw)':y=0:w=38:h=ih:color=0xFF1F4C:t=fill")
                           .arg(kFps),
                       "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds),
                       "-vf", "format=bgra,scale=flags=bilinear:out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p"}
        + x264Args()
        + QStringList{"-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2", "-map", "0:v", "-map", "1:a",
                      "-flags", "+global_header", "-f", "tee", outputs.join('|')};
}

int teeSession(double seconds)
{
    std::printf("== tee: %.0f s at 1080p30, test picture, %d RTMP + recording\n", seconds, kTeeDestinations);
    RtmpSite site;
    if (!site.start())
        return 1;
    LiveEngine engine;
    engine.setCanvas({1920, 1080}, kFps);
    engine.setTestPattern(true);
    TickLog log;
    engine.setTickObserver(log.observer());
    engine.startCompositor();
    printLoad("before");
    const QString recording = site.dir.path() + QStringLiteral("/ours.mp4");
    QString error;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    // The stream names start with "ours", while ffmpeg publishes tee0 and on to the same server
    // afterwards.
    if (!engine.start(targets(site.url, kTeeDestinations, QStringLiteral("ours")), recording, kKbps,
                      QStringLiteral("libx264"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    waitFor(seconds);
    engine.stop();
    // Painting, encoding and sending all happen in this process and are counted; nginx is a
    // process of its own and isn't.
    const double ours = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    engine.stopCompositor();
    {
        std::lock_guard guard(log.lock);
        qint64 skipped = 0;
        for (size_t i = 1; i < log.indexes.size(); ++i)
            skipped += std::max<qint64>(0, log.indexes[i] - log.indexes[i - 1] - 1);
        std::printf("  %zu frames, %lld indexes skipped; tick lateness p50 %.2f ms, p99 %.2f ms\n", log.indexes.size(),
                    (long long)skipped, percentile(log.lateMs, 0.5), percentile(log.lateMs, 0.99));
    }
    // Read just before ffmpeg starts, so that children of earlier cases drop out of the
    // difference.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (bench::timedRun(QStringLiteral("ffmpeg"), teeArgs(site.url, site.dir.path(), seconds)) < 0)
        return 1;
    const double peer = cpuSeconds(RUSAGE_CHILDREN) - before;
    bench::report(QStringLiteral("session CPU, 1080p30 to %1 RTMP + MP4").arg(kTeeDestinations), ours,
                  QStringLiteral("ffmpeg tee"), peer);
    printLoad("after");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    double seconds = 60;
    QStringList cases{"compose", "camera", "busy", "encode", "tee"};
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    // At least 5 seconds; text that isn't a number converts to 0 and so ends up at 5 as well.
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(5.0, args.at(at + 1).toDouble());
    const int which = args.indexOf(QStringLiteral("--cases"));
    // The list only selects: the cases run in the fixed order below, and names that match none of
    // them are ignored.
    if (which >= 0 && which + 1 < args.size())
        cases = args.at(which + 1).split(',', Qt::SkipEmptyParts);
    int result = 0;
    if (cases.contains(QStringLiteral("compose")))
        composeCase();
    // A failed case doesn't stop the ones after it; the results are joined, so one failure makes
    // the exit code 1.
    if (cases.contains(QStringLiteral("camera")))
        result |= cameraSession(QStringLiteral("camera"), seconds, false);
    if (cases.contains(QStringLiteral("busy")))
        result |= cameraSession(QStringLiteral("busy"), seconds, true);
    if (cases.contains(QStringLiteral("encode")))
        result |= encodeCase();
    if (cases.contains(QStringLiteral("tee")))
        result |= teeSession(seconds);
    return result;
}
