// A stretch of a clip written backwards. Pictures are decoded forward in
// segments of about half a second (one seek each) and written last to first,
// so memory holds one segment of pictures plus the stretch's sound.

#include "media/exporter.h"

#include "media/audio_decoder.h"
#include "media/export_output.h"
#include "media/media_probe.h"
#include "media/mp4_muxer.h"
#include "media/video_decoder.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavo {

namespace {

// Sample frames per second; the sound buffer is stereo, so one second takes 96000 floats.
constexpr int kRate = 48000;

QSize reversalSize(QSize source)
{
    // The shorter side is capped at 1080 with the proportions kept: 3840x2160 gives k = 0.5 and so
    // 1920x1080. Smaller pictures keep their size apart from the even rounding.
    const int shorter = std::min(source.width(), source.height());
    if (shorter > 1080) {
        const double k = 1080.0 / shorter;
        source = QSize(int(std::lround(source.width() * k)), int(std::lround(source.height() * k)));
    }
    return QSize(evenAtLeastTwo(source.width()), evenAtLeastTwo(source.height()));
}

} // namespace

bool reverseMedia(const QString& mediaPath, double start, double length, const QString& outputPath,
                  QString* error, const std::function<bool(double)>& progress)
{
    const MediaInfo info = probeMedia(mediaPath);
    if (!info.ok)
        return exportFailed(error, info.error);
    if (!info.hasVideo)
        return exportFailed(error, QStringLiteral("There's no picture in that file to reverse."));
    // The length is cut to what the file holds after start. A start past the end gives 0, and the
    // negated comparison below also turns away a NaN.
    const double span = std::min(std::max(info.duration - start, 0.0), length);
    if (!(span > 0.05))
        return exportFailed(error, QStringLiteral("That clip is too short to reverse."));
    // 29.97 becomes 30; a reported rate of 1 or less counts as unknown and also becomes 30.
    const int rate = std::clamp(info.fps > 1 ? int(std::lround(info.fps)) : 30, 1, 60);
    const QSize size = reversalSize(info.size);

    PendingOutput output(outputPath);
    Muxer muxer;
    QString message;
    if (!muxer.open(output.temporaryPath(), size, rate, 0, QString(), &message))
        return exportFailed(error, output.forTarget(message));

    // The whole stretch's sound, reversed frame by frame, with one spare AAC
    // frame of silence so the last frame can be taken whole.
    const int64_t samples = int64_t(span * kRate);
    // The buffer starts as silence, so a file without sound, or whose sound won't open, still
    // passes valid samples to the muxer.
    std::vector<float> sound(std::size_t(samples + muxer.audioFrameSize) * 2, 0.0f);
    if (info.hasAudio) {
        AudioDecoder audio(mediaPath);
        if (audio.isOpen())
            audio.read(start, sound.data(), int(samples));
    }
    // Left swaps with left and right with right, so the stereo sides stay put; with an odd count
    // the middle frame doesn't move.
    for (int64_t k = 0; k < samples / 2; ++k) {
        std::swap(sound[std::size_t(k) * 2], sound[std::size_t(samples - 1 - k) * 2]);
        std::swap(sound[std::size_t(k) * 2 + 1], sound[std::size_t(samples - 1 - k) * 2 + 1]);
    }

    VideoDecoder video(mediaPath);
    const int frames = int(std::floor(rate * span));
    if (frames < 1)
        return muxer.finish(&message) ? output.commit(error) : exportFailed(error, output.forTarget(message));

    const int segment = std::max(1, rate / 2);
    int64_t written = 0;
    std::vector<QImage> pictures;
    // u is the exclusive end of a segment. At 30 fps, 40 frames go as [25, 40), [10, 25), [0, 10).
    for (int u = frames; u >= 1; u -= segment) {
        pictures.clear();
        for (int i = std::max(0, u - segment); i < u; ++i) {
            QImage picture = video.frameAt(start + double(i) / rate, QSize());
            if (picture.isNull())
                continue;
            if (picture.size() != size)
                picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            pictures.push_back(picture.convertToFormat(QImage::Format_RGB32));
        }
        // Output positions come from written rather than the source index, so a skipped picture
        // leaves no hole in the numbering.
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
            if (!muxer.writeVideo(*it, written, &message))
                return exportFailed(error, message);
            ++written;
            // Sound follows the pictures so the two stay interleaved. The first bound matters for
            // memory: a frame may start just before samples and run into the spare one, but none
            // may start after it.
            while (muxer.audioSamplesWritten < samples
                   && double(written) / rate > double(muxer.audioSamplesWritten) / kRate) {
                if (!writeAudioFrame(muxer, sound.data() + std::size_t(muxer.audioSamplesWritten) * 2, &message))
                    return exportFailed(error, message);
            }
        }
        if (progress && !progress(double(written) / frames))
            return exportFailed(error, QStringLiteral("Cancelled."));
    }
    // The output is committed only once the muxer has finished; a cancel or an error returns
    // before that.
    if (!muxer.finish(&message))
        return exportFailed(error, output.forTarget(message));
    return output.commit(error);
}

} // namespace kavo
