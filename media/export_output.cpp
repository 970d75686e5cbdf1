/*
 * Writes an export under a random name beside its target and renames it into place at the end.
 * PendingOutput holds both paths: the muxer writes to the temporary one, then commit() renames it,
 * which has to wait until the muxer has finished the file. Without a successful commit the
 * destructor deletes the temporary. The free functions round picture sides, report errors and feed
 * sound to the encoder.
 */
#include "media/export_output.h"

#include "media/media_probe.h"
#include "media/mp4_muxer.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace kavo {

PendingOutput::PendingOutput(const QString& path)
    : target(QFileInfo(path).absoluteFilePath())
{
    // Beside the target, so the final rename stays on one file system, and
    // under a short name of its own: the target's name may already be as
    // long as the file system allows.
    const QFileInfo info(target);
    // Eight hex digits, zero-padded: 0x2a gives ".kavo-0000002a.part". A name already taken is
    // drawn again.
    do {
        temporary = info.absolutePath() + QStringLiteral("/.kavo-")
            + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
            + QStringLiteral(".part");
    } while (QFileInfo::exists(temporary));
}

PendingOutput::~PendingOutput()
{
    if (!committed)
        QFile::remove(temporary);
}

QString PendingOutput::forTarget(const QString& message) const
{
    QString text = message;
    return text.replace(temporary, target);
}

bool PendingOutput::commit(QString* error)
{
    // rename() replaces an existing target in one step.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = QStringLiteral("Couldn't write ") + target + QStringLiteral(": ")
                + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // From here on the destructor removes nothing.
    committed = true;
    return true;
}

int evenAtLeastTwo(int side)
{
    // 1081 becomes 1080; 1, 0 and negative sides become 2.
    return side < 2 ? 2 : side - side % 2;
}

bool exportFailed(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

bool writeAudioFrame(Muxer& muxer, const float* interleaved, QString* error)
{
    AVFrame* frame = muxer.audioFrame;
    // The encoder may still hold a reference to the samples of the previous call; this gives the
    // frame buffers of its own before they are overwritten.
    int ret = av_frame_make_writable(frame);
    if (ret >= 0) {
        auto* left = reinterpret_cast<float*>(frame->data[0]);
        auto* right = reinterpret_cast<float*>(frame->data[1]);
        for (int i = 0; i < muxer.audioFrameSize; ++i) {
            left[i] = interleaved[2 * i];
            right[i] = interleaved[2 * i + 1];
        }
        // Counted in samples per channel: with frames of 1024, successive calls are 1024 apart.
        frame->pts = muxer.audioSamplesWritten;
        muxer.audioSamplesWritten += muxer.audioFrameSize;
        ret = avcodec_send_frame(muxer.audioEncoder, frame);
    }
    // Skipped after an error, so ret keeps the first failure for the message below.
    if (ret >= 0)
        ret = muxer.drain(muxer.audioEncoder, muxer.audioStream);
    if (ret < 0) {
        if (error)
            *error = QStringLiteral("Encoding failed: ") + ffmpegErrorText(ret);
        return false;
    }
    return true;
}

} // namespace kavo
