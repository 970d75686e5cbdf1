/*
 * Builds clips from ffmpeg's generated sources, with a tone or with speech from espeak-ng as the
 * sound. Both clip makers finish in ffmpegMake, which places the output path last and overwrites
 * an existing file. A failure returns false and puts the tool's output in *error, unless error is
 * null.
 */
#include "studio_media.h"

#include "support/process_helpers.h"

namespace kavo::test {

bool ffmpegMake(const QStringList& args, const QString& outPath, QString* error)
{
    QString output;
    QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                    QStringLiteral("-y")};
    all << args << outPath;
    if (runProgram(QStringLiteral("ffmpeg"), all, &output, 180000))
        return true;
    if (error)
        *error = QStringLiteral("ffmpeg failed for %1: %2").arg(outPath, output);
    return false;
}

bool makeTestClip(const QString& path, double seconds, QString* error)
{
    // Picture and tone get the same length text, so 1.5 seconds becomes "duration=1.5" in both
    // sources.
    const QString d = QString::number(seconds);
    return ffmpegMake({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc2=size=160x90:rate=15:duration=") + d, QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + d,
                       QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                       QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                       QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")},
                      path, error);
}

bool makeSpokenClip(const QString& path, const QString& text, QString* error)
{
    // The speech file lies beside the clip: /tmp/a.mp4 gives /tmp/a.mp4.speech.wav. It is still
    // there after the call.
    const QString wav = path + QStringLiteral(".speech.wav");
    QString output;
    if (!runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}, &output, 60000)) {
        if (error)
            *error = QStringLiteral("espeak-ng failed: ") + output;
        return false;
    }
    // The grey picture has no duration and would go on for ever; -shortest ends the clip with the
    // speech.
    return ffmpegMake({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=gray:size=160x90:rate=15"), QStringLiteral("-i"), wav,
                       QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                       QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                       QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ar"), QStringLiteral("48000"),
                       QStringLiteral("-shortest")},
                      path, error);
}

} // namespace kavo::test
