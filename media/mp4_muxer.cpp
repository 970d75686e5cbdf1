/*
 * Encodes pictures and sound and interleaves their packets into one MP4 file. open builds the
 * chain of container, encoders, streams, file, frames and scaler; writeVideo converts a picture
 * and sends it to the encoder; drain moves finished packets into the file. finish flushes both
 * encoders and writes the trailer. Picture and sound share the one packet and the format context,
 * so calls on a muxer must not overlap. A failed open leaves whatever it had built to the
 * destructor.
 */
#include "media/mp4_muxer.h"

#include "media/encoders.h"
#include "media/ffmpeg_log.h"
#include "media/media_probe.h"
#include "media/rgb_to_yuv.h"
#include "media/slice_scaler.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

namespace kavo {

namespace {
void setError(QString* error, const QString& text)
{
    // Callers may pass null when they don't want the text.
    if (error)
        *error = text;
}
} // namespace

Muxer::Muxer()
{
    // A constructor can't report failure here, so open checks the packet for null.
    packet = av_packet_alloc();
}

// Works after a failure at any point of open, because the free functions accept null. The streams
// belong to the format context and go with it.
Muxer::~Muxer()
{
    sws_freeContext(scaler);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    avcodec_free_context(&videoEncoder);
    avcodec_free_context(&audioEncoder);
    if (format) {
        // The file must be closed while format still exists, since freeing the context doesn't
        // close it.
        if (fileOpened)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
}

int Muxer::automaticKbps(QSize s, int f)
{
    // Scales from 12000 kbps for 1920x1080 at 30 frames per second, in doubles so the product
    // can't overflow an int. 1280x720 at 30 gives 5333; 3840x2160 at 60 would give 96000 and is
    // held to 40000.
    const double kbps = double(s.width()) * 12000.0 * double(s.height()) / 2073600.0 * double(f) / 30.0;
    return std::clamp(int(kbps), 2000, 40000);
}

bool Muxer::open(const QString& path, QSize s, int f, int kbps, const QString& encoder, QString* error)
{
    silenceFfmpegLog();
    // Kept because writeVideo accepts only pictures of this size; the frame and scaler are built
    // for it.
    size = s;
    fps = f;
    if (!packet) {
        setError(error, QStringLiteral("Couldn't make the file: ") + ffmpegErrorText(AVERROR(ENOMEM)));
        return false;
    }
    const QByteArray utf8 = path.toUtf8();
    int ret = avformat_alloc_output_context2(&format, nullptr, "mp4", utf8.constData());
    if (ret < 0 || !format) {
        setError(error, QStringLiteral("Couldn't make the file: ") + ffmpegErrorText(ret < 0 ? ret : AVERROR(ENOMEM)));
        return false;
    }

    EncoderSettings settings;
    settings.width = s.width();
    settings.height = s.height();
    settings.fps = f;
    settings.live = false;
    // Read from the container before any encoder opens: formats with this flag want the codec
    // headers in the stream's parameters instead of in the packets, and an encoder has to know
    // that when it opens.
    settings.globalHeader = (format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    settings.encoder = encoder;
    settings.kbps = kbps > 0 ? kbps : automaticKbps(s, f);

    QString failures;
    videoEncoder = openVideoEncoder(settings, &encoderUsed, &failures);
    if (!videoEncoder) {
        setError(error, QStringLiteral("No video encoder would open:\n") + failures);
        return false;
    }
    audioEncoder = openAacEncoder(192, settings.globalHeader, error);
    if (!audioEncoder)
        return false;
    // An encoder that takes any number of samples reports a frame size of 0; 1024 is used then.
    audioFrameSize = audioEncoder->frame_size > 0 ? audioEncoder->frame_size : 1024;

    videoStream = avformat_new_stream(format, nullptr);
    audioStream = videoStream ? avformat_new_stream(format, nullptr) : nullptr;
    if (!videoStream || !audioStream) {
        setError(error, QStringLiteral("Couldn't make the file: ") + ffmpegErrorText(AVERROR(ENOMEM)));
        return false;
    }
    // Copied only after the encoders are open, since opening fills in the headers the container
    // needs.
    if ((ret = avcodec_parameters_from_context(videoStream->codecpar, videoEncoder)) < 0
        || (ret = avcodec_parameters_from_context(audioStream->codecpar, audioEncoder)) < 0) {
        setError(error, QStringLiteral("Couldn't make the file: ") + ffmpegErrorText(ret));
        return false;
    }
    videoStream->time_base = videoEncoder->time_base;
    videoStream->avg_frame_rate = AVRational{f, 1};
    audioStream->time_base = audioEncoder->time_base;

    // Opened after the encoders and streams are ready, so a failure up to here doesn't create or
    // empty the target file.
    ret = avio_open(&format->pb, utf8.constData(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        setError(error, QStringLiteral("Couldn't write ") + path + QStringLiteral(": ") + ffmpegErrorText(ret));
        return false;
    }
    fileOpened = true;

    AVDictionary* options = nullptr;
    // Moves the index to the front of the file when the trailer is written, so playback can start
    // before the whole file has loaded. This makes finish rewrite the file's data.
    av_dict_set(&options, "movflags", "+faststart", 0);
    ret = avformat_write_header(format, &options);
    // Freed on both paths, as the call leaves behind any options it didn't use.
    av_dict_free(&options);
    if (ret < 0) {
        setError(error, QStringLiteral("Couldn't start the file: ") + ffmpegErrorText(ret));
        return false;
    }

    videoFrame = av_frame_alloc();
    audioFrame = av_frame_alloc();
    if (!videoFrame || !audioFrame) {
        setError(error, QStringLiteral("Couldn't start the file: ") + ffmpegErrorText(AVERROR(ENOMEM)));
        return false;
    }
    // Format and dimensions, or the sample count and layout for sound, must be set before
    // av_frame_get_buffer, which sizes the memory from them.
    videoFrame->format = videoEncoder->pix_fmt;
    videoFrame->width = s.width();
    videoFrame->height = s.height();
    if ((ret = av_frame_get_buffer(videoFrame, 0)) < 0) {
        setError(error, QStringLiteral("Couldn't start the file: ") + ffmpegErrorText(ret));
        return false;
    }
    audioFrame->format = AV_SAMPLE_FMT_FLTP;
    audioFrame->sample_rate = 48000;
    av_channel_layout_copy(&audioFrame->ch_layout, &audioEncoder->ch_layout);
    audioFrame->nb_samples = audioFrameSize;
    if ((ret = av_frame_get_buffer(audioFrame, 0)) < 0) {
        setError(error, QStringLiteral("Couldn't start the file: ") + ffmpegErrorText(ret));
        return false;
    }

    // Threaded: the conversion is the writer's share of every frame, and the
    // encoder's threads wait for it.
    scaler = makeRgbToYuvScaler(s, videoEncoder->pix_fmt, SWS_BICUBIC, 0);
    if (!scaler) {
        setError(error, QStringLiteral("Couldn't start the file: ") + ffmpegErrorText(AVERROR(EINVAL)));
        return false;
    }
    return true;
}

bool Muxer::writeVideo(const QImage& image, int64_t index, QString* error)
{
    if (!videoEncoder || !videoFrame || !scaler) {
        setError(error, QStringLiteral("Encoding failed: ") + ffmpegErrorText(AVERROR(EINVAL)));
        return false;
    }
    if (image.size() != size) {
        setError(error, QStringLiteral("Encoding failed: ") + ffmpegErrorText(AVERROR(EINVAL)));
        return false;
    }
    // Both formats hold four bytes per pixel, in the order B, G, R, A on little-endian machines,
    // matching the format given to the scaler. Anything else is converted first. source must live
    // until scaling ends, because src points into its pixels.
    const QImage source = (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    // The encoder may still hold a reference to the previous picture's buffer. This gives the
    // frame a fresh buffer in that case, so the new picture doesn't overwrite one waiting to be
    // encoded.
    int ret = av_frame_make_writable(videoFrame);
    if (ret >= 0) {
        const uint8_t* src[4] = {source.constBits(), nullptr, nullptr, nullptr};
        const int srcStride[4] = {int(source.bytesPerLine()), 0, 0, 0};
        if (!scaleSlices(scaler, size, AV_PIX_FMT_BGRA, src, srcStride, size, AVPixelFormat(videoFrame->format),
                         videoFrame->data, videoFrame->linesize))
            ret = AVERROR(EINVAL);
        videoFrame->pts = index;
        if (ret >= 0)
            ret = avcodec_send_frame(videoEncoder, videoFrame);
    }
    // Draining after every picture keeps the encoder's output empty, so the next send isn't
    // refused. A picture may yield no packet yet, as encoders can hold several back.
    if (ret >= 0)
        ret = drain(videoEncoder, videoStream);
    if (ret < 0) {
        setError(error, QStringLiteral("Encoding failed: ") + ffmpegErrorText(ret));
        return false;
    }
    return true;
}

int Muxer::drain(AVCodecContext* encoder, AVStream* stream)
{
    if (!encoder || !stream || !format || !packet)
        return AVERROR(EINVAL);
    for (;;) {
        int ret = avcodec_receive_packet(encoder, packet);
        // Not errors: the encoder either wants more input or, after a flush, has nothing left.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        // The encoder and the file count time in different units, and writing the header may have
        // changed the stream's. With bases of 1/30 and 1/15360, timestamp 3 becomes 1536.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and may hold it until the other stream catches up, which
        // puts picture and sound in time order.
        ret = av_interleaved_write_frame(format, packet);
        av_packet_unref(packet);
        if (ret < 0)
            return ret;
    }
}

bool Muxer::finish(QString* error)
{
    if (!format || !videoEncoder || !audioEncoder) {
        setError(error, QStringLiteral("Couldn't finish the file: ") + ffmpegErrorText(AVERROR(EINVAL)));
        return false;
    }
    // A null frame ends the input, so the encoder releases the pictures it held back. Both
    // encoders are flushed before the trailer, because the index written there must cover their
    // last packets. Neither takes more frames afterwards.
    avcodec_send_frame(videoEncoder, nullptr);
    drain(videoEncoder, videoStream);
    avcodec_send_frame(audioEncoder, nullptr);
    drain(audioEncoder, audioStream);
    const int ret = av_write_trailer(format);
    if (ret < 0) {
        setError(error, QStringLiteral("Couldn't finish the file: ") + ffmpegErrorText(ret));
        return false;
    }
    return true;
}

} // namespace kavo
