// The live engine: (1) painting one canvas (the test picture, a 1280×720
// camera covering the canvas, and screen + picture-in-picture + title + six
// chat lines) at 1920×1080 and 1080×1920 against the 8 ms budget of a
// 30 fps tick shared with the encoder; (2) a whole session at 1080p30 to 8
// loopback RTMP destinations (nginx with its RTMP module) and the
// recording: tick lateness, missing frame indexes, CPU against
// `ffmpeg -f tee` doing the same encode and fan-out in real time, and how far
// the recording's sound ends from its picture.
//
//   bench_live_engine [--seconds N] [--compose-only]   (the session lasts 60 s by default)

#include "live/canvas_painter.h"
#include "live/live_engine.h"
#include "support/nginx_server.h"
#include "support/peer_run.h"
#include "support/process_helpers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include <sys/resource.h>

using namespace kavo;

namespace {

constexpr int kFps = 30;
constexpr int kKbps = 6000;
constexpr int kDestinations = 8;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QImage cameraPicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(200, 120, 60));
    gradient.setColorAt(1, QColor(40, 60, 140));
    painter.fillRect(picture.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawEllipse(picture.rect().adjusted(200, 100, -200, -100));
    return picture;
}

// Milliseconds per canvas, the median of several rounds; with a cache, as
// the compositor paints (the title and chat box unchanged between ticks).
double composeMs(const CanvasInputs& inputs, OverlayCache* cache)
{
    composeCanvas(inputs, cache); // fonts and caches warm
    std::vector<double> rounds;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer timer;
        timer.start();
        constexpr int n = 20;
        for (int i = 0; i < n; ++i) {
            CanvasInputs in = inputs;
            in.wallSeconds += i / 30.0;
            const QImage canvas = composeCanvas(in, cache);
            if (canvas.isNull())
                return -1;
        }
        rounds.push_back(double(timer.nsecsElapsed()) / 1e6 / n);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

void composeBench()
{
    const QImage camera = cameraPicture({1280, 720});
    const QImage screen = cameraPicture({1920, 1080}).mirrored(true, false);
    QStringList chat;
    for (int i = 0; i < 8; ++i)
        chat << QStringLiteral("viewer%1: that was a great play, again please! 🔥").arg(i);
    for (const QSize size : {QSize(1920, 1080), QSize(1080, 1920)}) {
        const QString shape = QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
        CanvasInputs test;
        test.size = size;
        test.testPattern = true;
        test.wallSeconds = 1000;
        CanvasInputs cover;
        cover.size = size;
        cover.camera = camera;
        cover.layout = 0;
        CanvasInputs full;
        full.size = size;
        full.camera = camera;
        full.screen = screen;
        full.layout = 1;
        full.title = QStringLiteral("Friday night speedrun");
        full.chatOverlay = true;
        full.chatLines = chat;
        const struct { const char* name; const CanvasInputs* in; } cases[] = {
            {"test picture", &test}, {"camera cover", &cover}, {"screen + PiP + title + 6 chat lines", &full}};
        for (const auto& c : cases) {
            OverlayCache cache;
            const double ms = composeMs(*c.in, &cache);
            std::printf("compose %s, %s: %.2f ms (goal under 8 ms: %.2fx of it)\n", qPrintable(shape), c.name, ms, ms / 8.0);
        }
        // The tick on which a chat line arrives paints the overlays afresh.
        const double fresh = composeMs(full, nullptr);
        std::printf("compose %s, the same with a new chat line: %.2f ms (%.2fx of 8 ms)\n", qPrintable(shape), fresh,
                    fresh / 8.0);
    }
}

bool startNginx(test::NginxServer& nginx, const QString& dir, quint16* port)
{
    *port = test::freePort();
    test::NginxServer::Config config;
    config.rtmp = QStringLiteral("  access_log off;\n  server {\n    listen 127.0.0.1:%1;\n"
                                 "    application live { live on; }\n  }\n").arg(*port);
    QString error;
    if (!nginx.start(dir, config, {*port}, &error)) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// End time of the last packet of each stream of a file, from ffprobe.
bool streamEnds(const QString& path, double* video, double* audio)
{
    QString out;
    if (!test::runProgram(QStringLiteral("ffprobe"),
                          {"-v", "error", "-show_entries", "packet=codec_type,pts_time,duration_time", "-of", "csv=p=0", path},
                          &out, 120000))
        return false;
    *video = *audio = 0;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split(',');
        if (f.size() < 3)
            continue;
        const double end = f[1].toDouble() + f[2].toDouble();
        double& slot = f[0] == QLatin1String("video") ? *video : *audio;
        slot = std::max(slot, end);
    }
    return *video > 0 && *audio > 0;
}

QStringList peerArgs(const QString& url, const QString& dir, double seconds)
{
    QStringList outputs;
    for (int i = 0; i < kDestinations; ++i)
        outputs << QStringLiteral("[f=flv:flvflags=no_duration_filesize:onfail=ignore]%1/tee%2").arg(url).arg(i);
    outputs << QStringLiteral("[f=mp4:movflags=+frag_keyframe+empty_moov+default_base_moof]%1/tee.mp4").arg(dir);
    // Colour bars with the test picture's moving bar (200 px/s, 2 % wide), so
    // both encoders get the same amount of motion.
    return {"-v", "error", "-y", "-re", "-f", "lavfi", "-i",
            QStringLiteral("smptebars=size=1920x1080:rate=%1,drawbox=x='mod(t*200,iw)':y=0:w=38:h=ih:color=0xFF1F4C:t=fill")
                .arg(kFps),
            "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds),
            "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high",
            "-b:v", QStringLiteral("%1k").arg(kKbps), "-maxrate", QStringLiteral("%1k").arg(kKbps),
            "-bufsize", QStringLiteral("%1k").arg(kKbps), "-g", QString::number(2 * kFps), "-bf", "0",
            "-vf", "format=bgra,scale=flags=bilinear:out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2",
            "-map", "0:v", "-map", "1:a", "-flags", "+global_header", "-f", "tee", outputs.join('|')};
}

int sessionBench(double seconds)
{
    QTemporaryDir dir;
    test::NginxServer nginx;
    quint16 port = 0;
    if (!dir.isValid() || !startNginx(nginx, dir.path(), &port))
        return 1;
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port);

    LiveEngine engine;
    engine.setCanvas({1920, 1080}, kFps);
    engine.setTestPattern(true);
    std::mutex lock;
    std::vector<double> lateMs;
    std::vector<qint64> indexes;
    engine.setTickObserver([&](qint64 index, qint64 lateness) {
        std::lock_guard guard(lock);
        if (index >= 0) {
            indexes.push_back(index);
            lateMs.push_back(double(lateness) / 1e6);
        }
    });
    engine.startCompositor();
    QList<LiveEngine::Target> targets;
    for (int i = 0; i < kDestinations; ++i) {
        const auto parsed = parseStreamTarget(url, QStringLiteral("ours%1").arg(i));
        targets.append({QString::number(i), QStringLiteral("D%1").arg(i), parsed->serverUrl, parsed->path, parsed->key, false});
    }
    const QString recording = dir.path() + QStringLiteral("/ours.mp4");
    QString error;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    if (!engine.start(targets, recording, kKbps, QStringLiteral("libx264"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QEventLoop wait;
    QTimer::singleShot(int(seconds * 1000), &wait, &QEventLoop::quit);
    wait.exec();
    int liveRows = 0;
    for (const LiveEngine::OutputStatus& row : engine.outputs())
        liveRows += row.state == LiveOutput::State::Live;
    engine.stop();
    const double ours = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    engine.stopCompositor();

    qint64 missing = 0, repeated = 0;
    {
        std::lock_guard guard(lock);
        for (size_t i = 1; i < indexes.size(); ++i) {
            if (indexes[i] <= indexes[i - 1])
                ++repeated;
            else
                missing += indexes[i] - indexes[i - 1] - 1;
        }
        std::printf("session %.0f s at 1080p30 to %d RTMP + MP4: %zu frames, %d outputs live at the end\n", seconds,
                    kDestinations, indexes.size(), liveRows);
        std::printf("tick lateness: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(lateMs, 0.5),
                    percentile(lateMs, 0.99), percentile(lateMs, 1.0));
        std::printf("missing frame indexes: %lld, repeated: %lld (goal: none)\n", (long long)missing, (long long)repeated);
    }
    double video = 0, audio = 0;
    if (streamEnds(recording, &video, &audio))
        std::printf("recording ends: video %.3f s, audio %.3f s, drift %.3f s (goal under 0.1 s)\n", video, audio,
                    std::abs(video - audio));
    else
        std::printf("recording couldn't be probed\n");

    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (bench::timedRun(QStringLiteral("ffmpeg"), peerArgs(url, dir.path(), seconds)) < 0)
        return 1;
    const double peer = cpuSeconds(RUSAGE_CHILDREN) - before;
    bench::report(QStringLiteral("session CPU, 1080p30 to %1 RTMP + MP4 (goal at most 1.0x)").arg(kDestinations), ours,
                  QStringLiteral("ffmpeg tee"), peer);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    double seconds = 60;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(5.0, args.at(at + 1).toDouble());
    composeBench();
    if (args.contains(QStringLiteral("--compose-only")))
        return 0;
    return sessionBench(seconds);
}
