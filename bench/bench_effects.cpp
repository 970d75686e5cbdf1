// The pixel pass of a clip's look at 1080x1920, with a full grade and with a
// neutral one, against ffmpeg's eq, colortemperature, vignette and unsharp
// filters doing the comparable work on frames of the same size.

#include "media/pixel_pass.h"
#include "support/ffmpeg_filter_peer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRandomGenerator>

#include <cstdio>

using namespace kavo::effects;

namespace {

QImage testPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    QRandomGenerator rng(1);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = rng.generate() | 0xFF000000u;
    }
    return image;
}

// Seconds per frame of apply(), each frame starting from a fresh decoded-like
// ARGB32 copy as the renderer's does; the copy is timed separately and removed.
double secondsPerFrame(const QImage& source, const Grade& grade, int frames)
{
    QElapsedTimer timer;
    qint64 copying = 0;
    qint64 total = 0;
    for (int i = 0; i < frames; ++i) {
        timer.start();
        QImage picture = source.copy();
        copying += timer.nsecsElapsed();
        timer.start();
        apply(picture, grade);
        total += timer.nsecsElapsed();
    }
    (void)copying;
    return total / 1e9 / frames;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int w = 1080, h = 1920, frames = 60;
    const QImage source = testPicture(w, h);

    Grade full;
    full.brightness = 0.05;
    full.contrast = 0.2;
    full.saturation = 0.25;
    full.temperature = 0.3;
    full.vignette = 0.4;
    full.fade = 0.05;
    full.sharpness = 0.3;

    secondsPerFrame(source, full, 5); // warm the pool
    const double ours = secondsPerFrame(source, full, frames);
    const double neutral = secondsPerFrame(source, Grade(), frames);
    const double peer = kavo::bench::ffmpegFilterSecondsPerFrame(
        w, h, frames,
        QStringLiteral("eq=brightness=0.05:contrast=1.2:saturation=1.25,"
                       "colortemperature=temperature=7500,vignette,unsharp"));

    std::printf("apply, full grade, %dx%d:    %8.3f ms/frame\n", w, h, ours * 1e3);
    std::printf("apply, neutral grade, %dx%d: %8.3f ms/frame\n", w, h, neutral * 1e3);
    if (peer > 0) {
        std::printf("ffmpeg eq+colortemperature+vignette+unsharp: %8.3f ms/frame\n", peer * 1e3);
        std::printf("ratio full grade / ffmpeg: %.2f\n", ours / peer);
    } else {
        std::printf("ffmpeg peer unavailable\n");
    }
    return 0;
}
