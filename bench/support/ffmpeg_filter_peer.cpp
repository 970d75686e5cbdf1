/*
 * Times an ffmpeg filter chain by difference: one run with only the RGBA conversion, one with the
 * filters added after it, and the gap divided by the frame count. Process start, frame generation
 * and conversion occur in both runs and so cancel out.
 */
#include "support/ffmpeg_filter_peer.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace kavo::bench {

namespace {

double runSeconds(int width, int height, int frames, const QString& chain)
{
    const QStringList args{
        QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc2=s=%1x%2:r=30").arg(width).arg(height),
        QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-vf"), chain,
        QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    double best = -1;
    // Best of three: the peer gets the same warm caches as our loop.
    for (int round = 0; round < 3; ++round) {
        QProcess ffmpeg;
        QElapsedTimer timer;
        timer.start();
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        // Each round may take up to ten minutes. One failure ends the measurement with -1, even if
        // earlier rounds gave a time.
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
            return -1;
        }
        const double s = timer.nsecsElapsed() / 1e9;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

} // namespace

double ffmpegFilterSecondsPerFrame(int width, int height, int frames, const QString& filters)
{
    const double base = runSeconds(width, height, frames, QStringLiteral("format=rgba"));
    const double with = runSeconds(width, height, frames, QStringLiteral("format=rgba,") + filters);
    if (base < 0 || with < 0)
        return -1;
    // With 180 frames, 0.9 s without the filters and 2.7 s with them give 0.01 s per frame. Noise
    // can make a cheap filter's difference negative, so it stops at 0 and negative results stay
    // reserved for failure.
    return std::max(0.0, with - base) / frames;
}

} // namespace kavo::bench
