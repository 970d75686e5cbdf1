// Pictures of a 1080 × 1920 clip read in sequence with VideoDecoder::frameAt,
// at full size and bounded to 540 × 960, against the ffmpeg command line
// decoding and scaling the same clip to the same BGRA pictures.

#include "media/video_decoder.h"

#include "support/peer_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace kavo;

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 10;

// The decoder is created after the timer starts, so opening the clip counts here as it does in the
// ffmpeg process. Returns -1 on a null picture, a value bestOf skips.
double decodeOurs(const QString& clip, QSize bound)
{
    QElapsedTimer timer;
    timer.start();
    VideoDecoder decoder(clip);
    qint64 checksum = 0;
    // Asks for 300 pictures, at 0, 1/30, and so on to 299/30 seconds. The clip is generated from
    // the same two constants, so changing them keeps the requests within its length.
    for (int i = 0; i < kFps * kSeconds; ++i) {
        const QImage image = decoder.frameAt(double(i) / kFps, bound);
        if (image.isNull())
            return -1;
        // Reads one byte of each picture and feeds the return below, so the result depends on the
        // pixels. The sum of unsigned bytes cannot be negative.
        checksum += image.constBits()[0];
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return checksum >= 0 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    if (bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                                   QStringLiteral("testsrc2=size=1080x1920:rate=%1:duration=%2").arg(kFps).arg(kSeconds),
                                   "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "60", clip})
        < 0)
        return 1;

    struct Case
    {
        const char* name;
        QSize bound;
        QStringList filter;
    };
    // An empty filter leaves ffmpeg at the clip's own 1080x1920, so only the second case scales.
    const Case cases[] = {
        {"frameAt in sequence, 1080x1920", QSize(1080, 1920), {}},
        {"frameAt in sequence, 540x960", QSize(540, 960), {"-vf", "scale=540:960:flags=bilinear"}},
    };
    for (const Case& c : cases) {
        const double ours = bench::bestOf(3, [&] { return decodeOurs(clip, c.bound); });
        const double peer = bench::bestOf(3, [&] {
            // The bgra format makes ffmpeg pay for the colour conversion too, while the null
            // output keeps file writing out of its time.
            return bench::timedRun("ffmpeg", QStringList{"-v", "error", "-i", clip} + c.filter
                                                 + QStringList{"-pix_fmt", "bgra", "-f", "null", "-"});
        });
        bench::report(c.name, ours, "ffmpeg", peer);
    }
    return 0;
}
