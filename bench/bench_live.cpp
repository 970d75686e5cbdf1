// The live path: one encode fanned out to 1 and to 8 RTMP destinations plus
// the fragmented MP4 recording, in CPU seconds against `ffmpeg -f tee` doing
// the same from the same pictures and sound; and the live encoder's
// real-time factor at 1080p30 against the ffmpeg CLI with the same encoder
// settings. Both sides read the same raw BGRA clip and float tone, scale
// bilinearly to BT.709 yuv420p and encode x264 (veryfast, zerolatency, high, CBR
// with the buffer equal to the rate, 2 s key-frame interval, no B-frames) and
// AAC at 160 kbit/s. The RTMP server is nginx with its RTMP module.

#include "live/live_encoder.h"
#include "live/live_output.h"
#include "core/stream_target.h"

#include "support/peer_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

extern "C" {
#include <libavcodec/packet.h>
}

using namespace kavo;

namespace {

// Must divide 48000 evenly, since encodeClip cuts the sound into 48000 / kFps samples a frame; at
// 30 that is exactly 1600, so sound and pictures stay the same length.
constexpr int kFps = 30;
constexpr int kKbps = 6000;
// Both sides loop these few frames, because the decoded clip is held in memory: 20 frames of
// 1920x1080 BGRA already take about 166 MB.
constexpr int kClipFrames = 20;

// User plus system time. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN covers
// only children that have ended and been waited for, so the nginx still running during a
// measurement adds nothing.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Port 0 makes the system pick an unused port, which is released again when the local server goes
// out of scope, so nginx can bind it.
quint16 freePort()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// A raw BGRA clip and a raw stereo float tone, shared by both sides.
struct Material
{
    // The paths are what ffmpeg reads; frames and tone hold the same data in memory for the live
    // encoder.
    QString videoPath;
    QString audioPath;
    QSize size;
    std::vector<QImage> frames;
    std::vector<float> tone;   // one second, interleaved stereo
};

// Appends to m->frames, so it needs a fresh Material. Returns false if ffmpeg fails or a file
// comes up short.
bool makeMaterial(const QString& dir, QSize size, Material* m)
{
    m->size = size;
    m->videoPath = dir + QStringLiteral("/clip_%1x%2.bgra").arg(size.width()).arg(size.height());
    m->audioPath = dir + QStringLiteral("/tone.f32");
    if (bench::timedRun(QStringLiteral("ffmpeg"),
                        {"-y", "-v", "error", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(size.width()).arg(size.height()).arg(kFps),
                         "-frames:v", QString::number(kClipFrames), "-pix_fmt", "bgra", "-f", "rawvideo", m->videoPath})
        < 0)
        return false;
    QFile video(m->videoPath);
    if (!video.open(QIODevice::ReadOnly))
        return false;
    // Widened before multiplying. A 1280x720 frame is 3,686,400 bytes.
    const qint64 frameBytes = qint64(size.width()) * size.height() * 4;
    for (int i = 0; i < kClipFrames; ++i) {
        // On a little-endian machine Format_RGB32 lies in memory as B, G, R, X, which matches
        // ffmpeg's bgra, and its 4-byte pixels leave no padding between rows, so one read fills
        // the whole image.
        QImage image(size, QImage::Format_RGB32);
        if (video.read(reinterpret_cast<char*>(image.bits()), frameBytes) != frameBytes)
            return false;
        m->frames.push_back(image);
    }
    m->tone.resize(48000 * 2);
    // The same 440 Hz sample goes to left and right, at an amplitude of 0.3.
    for (int i = 0; i < 48000; ++i)
        m->tone[size_t(i) * 2] = m->tone[size_t(i) * 2 + 1] = 0.3f * float(std::sin(2 * M_PI * 440.0 * i / 48000.0));
    QFile audio(m->audioPath);
    return audio.open(QIODevice::WriteOnly)
        && audio.write(reinterpret_cast<const char*>(m->tone.data()), qint64(m->tone.size() * sizeof(float))) > 0;
}

// nginx accepting every stream in application "live" and keeping none.
class Nginx
{
public:
    ~Nginx()
    {
        // Asks politely first and kills only after 5 s; the last wait reaps the process.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    bool start(const QString& dir)
    {
        m_port = freePort();
        QDir(dir).mkpath(QStringLiteral("logs"));
        // With the daemon and master process off, nginx stays the direct child of m_process, so
        // terminate() in the destructor reaches the process that holds the port. The user line is
        // added only when running as root.
        const QString conf = QStringLiteral(
            "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n%3"
            "daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\n"
            "error_log %1/logs/error.log warn;\nevents { worker_connections 256; }\n"
            "rtmp {\n  access_log off;\n  server {\n    listen 127.0.0.1:%2;\n"
            "    application live { live on; }\n  }\n}\n")
                                 .arg(dir).arg(m_port).arg(geteuid() == 0 ? QStringLiteral("user root root;\n") : QString());
        QFile file(dir + QStringLiteral("/nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0)
            return false;
        // Closing flushes the configuration to disk before nginx reads it.
        file.close();
        m_process.start(QStringLiteral("/usr/sbin/nginx"),
                        {"-p", dir + QLatin1Char('/'), "-e", dir + QStringLiteral("/logs/startup.log"), "-c", file.fileName()});
        // A started process isn't listening yet, so try to connect until the port answers. Each
        // pass takes up to 100 ms of connecting and 50 ms of sleep, so it gives up after about 15
        // s.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString url() const { return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(m_port); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// Feeds `frames` frames of the clip and the matching tone to the encoder.
void encodeClip(LiveEncoder& encoder, const Material& m, int frames)
{
    const int samplesPerFrame = 48000 / kFps;
    qint64 toneAt = 0;
    for (int i = 0; i < frames; ++i) {
        encoder.encodeVideo(m.frames[size_t(i % kClipFrames)], i, false);
        encoder.encodeAudio(m.tone.data() + toneAt * 2, samplesPerFrame);
        // Wrapping at 48000 - 1600 = 46400 keeps each read inside the one-second buffer: the
        // offsets run 0, 1600 and so on to 44800, whose chunk ends at 46400, and then return to 0.
        toneAt = (toneAt + samplesPerFrame) % (48000 - samplesPerFrame);
    }
    // Flushing here keeps the encoder's last work inside the callers' measurements.
    encoder.flush();
}

// CPU seconds of this process for one encode to `destinations` RTMP
// streams and a recording; negative on failure.
double fanOutOurs(const Material& m, int frames, const Nginx& nginx, int destinations, const QString& dir)
{
    LiveEncoder encoder;
    QString error;
    if (!encoder.open(m.size, kFps, kKbps, QStringLiteral("libx264"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return -1;
    }
    std::vector<std::shared_ptr<LiveOutput>> outputs;
    for (int i = 0; i < destinations; ++i) {
        // Each destination gets its own stream name (ours0, ours1 and so on), so nginx sees
        // separate streams.
        const auto target = parseStreamTarget(nginx.url(), QStringLiteral("ours%1").arg(i));
        outputs.push_back(std::make_shared<LiveOutput>(QString::number(i), QString(), *target, encoder.streamParams()));
    }
    outputs.push_back(std::make_shared<LiveOutput>(QStringLiteral("recording"), QString(),
                                                   dir + QStringLiteral("/ours.mp4"), encoder.streamParams()));
    for (const auto& output : outputs)
        output->start();
    // The 10 s are shared by all outputs together, not granted to each. The wait comes before the
    // first CPU reading, so connecting isn't counted.
    QElapsedTimer wait;
    wait.start();
    for (const auto& output : outputs)
        while (output->state() != LiveOutput::State::Live && wait.elapsed() < 10000)
            QThread::msleep(5);
    // One encoded packet is handed to every output, which is the fan-out being measured. The sink
    // holds outputs by reference, so the vector must outlive the encoding.
    encoder.packetSink = [&outputs](const AVPacket* packet, bool isVideo) {
        for (const auto& output : outputs)
            output->push(packet, isVideo);
    };

    const double start = cpuSeconds(RUSAGE_SELF);
    encodeClip(encoder, m, frames);
    // A destination drops what is still queued when stopped: wait (idle)
    // until every writer has caught up, so both sides send everything.
    std::vector<qint64> last(outputs.size(), -1);
    // Settled means that no output's byte count changed over a 150 ms sleep. The -1 start values
    // keep the first pass from matching, so this takes at least two passes.
    for (bool settled = false; !settled;) {
        QThread::msleep(150);
        settled = true;
        for (size_t i = 0; i < outputs.size(); ++i) {
            const qint64 now = outputs[i]->bytesWritten();
            settled = settled && now == last[i];
            last[i] = now;
        }
    }
    // Stopping comes before the final reading, so the work done in stop() counts too.
    for (const auto& output : outputs)
        output->stop();
    return cpuSeconds(RUSAGE_SELF) - start;
}

// Has to match what LiveEncoder uses, or the comparison means nothing. Rate and key-frame interval
// come from the shared constants: -g is 2 * 30 = 60 frames.
QStringList encoderArgs()
{
    return {"-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high",
            "-b:v", QStringLiteral("%1k").arg(kKbps), "-maxrate", QStringLiteral("%1k").arg(kKbps),
            "-bufsize", QStringLiteral("%1k").arg(kKbps), "-g", QString::number(2 * kFps), "-bf", "0",
            "-forced-idr", "1", "-vf", "scale=flags=bilinear:out_color_matrix=bt709:out_range=tv", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "160k", "-ar", "48000", "-ac", "2"};
}

QStringList inputArgs(const Material& m, int frames)
{
    // Raw files have no header, so size, rate and sample format are spelled out before each -i.
    // Both inputs loop endlessly; -frames:v and -t end the run, at 300 frames and 10 s for the
    // runs in main.
    return {"-v", "error", "-y", "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            QStringLiteral("%1x%2").arg(m.size.width()).arg(m.size.height()), "-r", QString::number(kFps),
            "-i", m.videoPath, "-stream_loop", "-1", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", m.audioPath,
            "-frames:v", QString::number(frames), "-t", QString::number(double(frames) / kFps)};
}

// CPU seconds of an ffmpeg child (user + system), negative on failure.
double childCpu(const QStringList& args)
{
    // The children's total also holds earlier ffmpeg runs, so only the difference belongs to this
    // one.
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (bench::timedRun(QStringLiteral("ffmpeg"), args) < 0)
        return -1;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

double fanOutTee(const Material& m, int frames, const Nginx& nginx, int destinations, const QString& dir)
{
    QStringList slaves;
    // With onfail=ignore, a failing destination doesn't end the others.
    for (int i = 0; i < destinations; ++i)
        slaves << QStringLiteral("[f=flv:flvflags=no_duration_filesize:onfail=ignore]%1/tee%2").arg(nginx.url()).arg(i);
    slaves << QStringLiteral("[f=mp4:movflags=+frag_keyframe+empty_moov+default_base_moof]%1/tee.mp4").arg(dir);
    // The tee muxer doesn't ask the encoders for global headers itself, though FLV and MP4 need
    // them, hence the explicit flag. It also needs its streams mapped by hand.
    return childCpu(inputArgs(m, frames) + encoderArgs()
                    + QStringList{"-map", "0:v", "-map", "1:a", "-flags", "+global_header", "-f", "tee", slaves.join('|')});
}

// Wall-clock seconds to encode `frames` frames with the live encoder alone.
double encodeOnlyOurs(const Material& m, int frames)
{
    LiveEncoder encoder;
    QString error;
    if (!encoder.open(m.size, kFps, kKbps, QStringLiteral("libx264"), &error))
        return -1;
    qint64 bytes = 0;
    // Packets are only counted, much as the peer's null muxer drops them; a total of zero bytes is
    // reported as failure.
    encoder.packetSink = [&bytes](const AVPacket* packet, bool) { bytes += packet->size; };
    QElapsedTimer timer;
    timer.start();
    encodeClip(encoder, m, frames);
    return bytes > 0 ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

double encodeOnlyCli(const Material& m, int frames)
{
    return bench::timedRun(QStringLiteral("ffmpeg"), inputArgs(m, frames) + encoderArgs()
                                                         + QStringList{"-map", "0:v", "-map", "1:a", "-f", "null", "-"});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and nginx has stopped before its directory is
    // removed.
    Nginx nginx;
    if (!dir.isValid() || !nginx.start(dir.path())) {
        std::fprintf(stderr, "nginx with the RTMP module didn't start\n");
        return 1;
    }

    Material hd;
    if (!makeMaterial(dir.path(), QSize(1280, 720), &hd))
        return 1;
    const int fanFrames = 10 * kFps;
    // The recording comes on top, so these runs have 2 and 9 outputs.
    for (int destinations : {1, 8}) {
        const double ours = bench::bestOf(2, [&] { return fanOutOurs(hd, fanFrames, nginx, destinations, dir.path()); });
        const double peer = bench::bestOf(2, [&] { return fanOutTee(hd, fanFrames, nginx, destinations, dir.path()); });
        bench::report(QStringLiteral("720p30 10 s to %1 RTMP + MP4 (CPU)").arg(destinations), ours,
                      QStringLiteral("ffmpeg tee"), peer);
    }

    Material fullHd;
    // The clip's name carries its size, so the 720p file is kept; tone.f32 is rewritten with the
    // same samples.
    if (!makeMaterial(dir.path(), QSize(1920, 1080), &fullHd))
        return 1;
    const int frames = 10 * kFps;
    const double ours = bench::bestOf(2, [&] { return encodeOnlyOurs(fullHd, frames); });
    const double peer = bench::bestOf(2, [&] { return encodeOnlyCli(fullHd, frames); });
    bench::report(QStringLiteral("1080p30 10 s live encode (wall)"), ours, QStringLiteral("ffmpeg"), peer);
    // 10 s of content encoded in 2 s gives a factor of 5.0; a failed, negative time prints as 0.0.
    const double content = double(frames) / kFps;
    std::printf("real-time factor at 1080p30: ours %.1fx, ffmpeg %.1fx\n", ours > 0 ? content / ours : 0.0,
                peer > 0 ? content / peer : 0.0);
    return 0;
}
