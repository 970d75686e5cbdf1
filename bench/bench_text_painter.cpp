// drawTextOverlay of a 240-character animated caption at 1080x1920, per
// frame, against ffmpeg's drawtext drawing the same text on frames of the
// same size.

#include "media/text_motion.h"
#include "media/text_painter.h"
#include "support/ffmpeg_filter_peer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>

#include <cstdio>

using namespace kavo;

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QSize size(1080, 1920);
    const int frames = 180;
    const double fps = 30;

    QString text;
    const QString words[] = {"every", "frame", "lays", "out", "the", "whole", "caption",
                             "again", "and", "*moves*", "each", "letter"};
    // The twelve words repeat until the text reaches 240 characters, spaces and asterisks
    // included. Three rounds make 206 characters, the words up to the next "caption" bring it to
    // 245, and the cut below leaves that last word as "ca".
    for (int i = 0; text.size() < 240; ++i)
        text += (text.isEmpty() ? "" : " ") + words[i % 12];
    text.truncate(240);

    QJsonObject raw{{"text", text},
                    {"fontSize", 14},
                    {"timelineRange", QJsonObject{{"start", 0}, {"duration", frames / fps}}},
                    {"motion", TextMotion::fromRecipe("bouncy")->toJson()}};
    const TextOverlay overlay = TextOverlay::fromJson(raw);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    qint64 drawing = 0;
    for (int i = 0; i < frames; ++i) {
        image.fill(Qt::black);
        QPainter painter(&image);
        // Restarted for each frame after the fill and the painter's setup, so the sum holds the
        // drawTextOverlay calls alone.
        timer.start();
        drawTextOverlay(painter, overlay, size, i / fps);
        drawing += timer.nsecsElapsed();
    }
    const double ours = drawing / 1e9 / frames;

    QProcess fc;
    fc.start("fc-match", {"-f", "%{file}", "Helvetica:bold"});
    fc.waitForFinished();
    const QString fontFile = QString::fromLocal8Bit(fc.readAllStandardOutput());
    QString plain = text;
    // drawtext would draw the asterisks as characters, so the peer gets the text without them.
    plain.remove('*');
    // drawtext does not wrap: break the text into lines of about the same
    // width as the wrap gives.
    QStringList lines;
    QString current;
    for (const QString& word : plain.split(' ')) {
        // The joining space is not counted, so a line can reach 41 characters. The first line
        // stops at 38, because "again" would bring the sum to 43.
        if (current.size() + word.size() > 40) {
            lines << current;
            current.clear();
        }
        current += (current.isEmpty() ? "" : " ") + word;
    }
    // The loop stores a line only when the next word overflows it, so the last one is still
    // pending here.
    lines << current;
    const double peer = kavo::bench::ffmpegFilterSecondsPerFrame(
        size.width(), size.height(), frames,
        QStringLiteral("drawtext=fontfile=%1:fontsize=42:fontcolor=white:x=(w-tw)/2:y=(h-th)/2:"
                       "text='%2'")
            .arg(fontFile, lines.join("\n")));

    std::printf("drawTextOverlay, %lld characters by character, %dx%d: %8.3f ms/frame\n",
                qlonglong(text.size()), size.width(), size.height(), ours * 1e3);
    // The peer time is -1 after a failure and can be clamped to 0, and neither can serve as a
    // divisor.
    if (peer > 0) {
        std::printf("ffmpeg drawtext, same text:                        %8.3f ms/frame\n",
                    peer * 1e3);
        std::printf("ratio drawTextOverlay / ffmpeg: %.2f\n", ours / peer);
    } else {
        std::printf("ffmpeg peer unavailable\n");
    }
    return 0;
}
