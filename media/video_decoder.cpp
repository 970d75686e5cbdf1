#include "media/video_decoder.h"

#include "media/media_input.h"
#include "media/still_picture.h"

#include <QList>
#include <QTransform>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace kavo {

struct VideoDecoder::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* current = nullptr;
    bool hasCurrent = false;
    AVFrame* pending = nullptr;
    bool hasPending = false;
    // The current frame is the pending one, shown because nothing at or
    // before the requested time was decoded after a seek.
    bool landedPast = false;
    bool inputEnded = false;
    int streamIndex = -1;
    double timeBase = 0.0;
    int64_t startTime = 0;
    int rotation = 0;
    QSize displaySize;
    double lastTime = -1.0;
    // A picture file shown as a clip: read once, upright, by the still reader.
    QImage still;
    QImage stillScaled;
    QSize stillBound;
    SwsContext* scaler = nullptr;
    // Colour details last given to the scaler, so they are set only on change.
    int scalerColorspace = -1;
    int scalerRange = -1;
    QList<int> scalerKey;

    ~Impl()
    {
        sws_freeContext(scaler);
        av_frame_free(&pending);
        av_frame_free(&current);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const QString& path);
    void seek(double t);
    bool receive();
    bool advanceTo(double t);
    QImage convert(const AVFrame* frame, const QSize& maxSize);
    QImage stillAt(const QSize& maxSize);
    bool openStill(const QString& path);
    double timeOf(const AVFrame* f) const { return frameSeconds(f, startTime, timeBase); }
};

bool VideoDecoder::Impl::open(const QString& path)
{
    if (!packet || !decoded || !current || !pending)
        return false;
    if (isHeifFile(path))
        return openStill(path);
    if (openMediaInput(path, &format) < 0)
        return canReadStillPicture(path) && openStill(path);
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    const QSize stored = index >= 0 ? QSize(format->streams[index]->codecpar->width,
                                            format->streams[index]->codecpar->height)
                                    : QSize();
    if ((index >= 0 || isPictureFormat(format)) && readsAsStillPicture(path, format, stored) && openStill(path))
        return true;
    // A picture without a size would only ever show black.
    if (index < 0 || !decoder || stored.isEmpty())
        return false;
    AVStream* st = format->streams[index];
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0)
        return false;
    codec->pkt_timebase = st->time_base;
    codec->thread_count = 0;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        return false;
    timeBase = av_q2d(st->time_base);
    startTime = fileOrigin(format, st);
    rotation = streamRotation(st);
    displaySize = QSize(st->codecpar->width, st->codecpar->height);
    if (rotation == 90 || rotation == 270)
        displaySize.transpose();
    streamIndex = index;
    return true;
}

bool VideoDecoder::Impl::openStill(const QString& path)
{
    still = readStillPicture(path);
    if (still.isNull())
        return false;
    if (still.format() != QImage::Format_ARGB32)
        still = still.convertToFormat(QImage::Format_ARGB32);
    displaySize = still.size();
    avformat_close_input(&format);
    return true;
}

QImage VideoDecoder::Impl::stillAt(const QSize& maxSize)
{
    if (stillBound == maxSize && !stillScaled.isNull())
        return stillScaled;
    QSize target = still.size();
    if (maxSize.isValid() && !maxSize.isEmpty()
        && (target.width() > maxSize.width() || target.height() > maxSize.height()))
        target = target.scaled(maxSize, Qt::KeepAspectRatio);
    target = target.expandedTo(QSize(2, 2));
    stillScaled = target == still.size()
                      ? still
                      : still.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    stillBound = maxSize;
    return stillScaled;
}

void VideoDecoder::Impl::seek(double t)
{
    const int64_t target = int64_t(t / timeBase) + startTime;
    // A demuxer that cannot land there (the picture demuxer with its single
    // frame, say) starts over instead; decoding on from the start finds t.
    seekStream(format, streamIndex, target);
    avcodec_flush_buffers(codec);
    av_frame_unref(pending);
    hasPending = false;
    inputEnded = false;
    av_frame_unref(current);
    hasCurrent = false;
    landedPast = false;
}

bool VideoDecoder::Impl::receive()
{
    int ret;
    while ((ret = avcodec_receive_frame(codec, decoded)) == AVERROR(EAGAIN)) {
        if (av_read_frame(format, packet) < 0) {
            if (avcodec_send_packet(codec, nullptr) < 0)
                return false;
            continue;
        }
        if (packet->stream_index == streamIndex)
            avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
    }
    return ret >= 0;
}

bool VideoDecoder::Impl::advanceTo(double t)
{
    // One tick of tolerance, so a frame stamped exactly at t counts as shown
    // despite rounding; at most a millisecond, because in some containers (AVI,
    // picture sequences) a tick is a whole frame and the next frame would show
    // one frame early.
    const double limit = t + std::min(timeBase, 0.001);
    if (hasPending) {
        if (timeOf(pending) > limit)
            return hasCurrent;
        av_frame_unref(current);
        av_frame_move_ref(current, pending);
        hasCurrent = true;
        hasPending = false;
        landedPast = false;
    }
    while (!inputEnded) {
        if (!receive()) {
            inputEnded = true;
            break;
        }
        if (timeOf(decoded) <= limit) {
            av_frame_unref(current);
            av_frame_move_ref(current, decoded);
            hasCurrent = true;
            landedPast = false;
            continue;
        }
        av_frame_move_ref(pending, decoded);
        hasPending = true;
        if (!hasCurrent) {
            // A seek landed past t: show the first frame after it.
            if (av_frame_ref(current, pending) >= 0) {
                hasCurrent = true;
                landedPast = true;
            }
        }
        break;
    }
    return hasCurrent;
}

QImage VideoDecoder::Impl::convert(const AVFrame* frame, const QSize& maxSize)
{
    const bool turned = rotation == 90 || rotation == 270;
    QSize display(frame->width, frame->height);
    if (turned)
        display.transpose();
    QSize target = display;
    if (maxSize.isValid() && !maxSize.isEmpty()
        && (display.width() > maxSize.width() || display.height() > maxSize.height()))
        target = display.scaled(maxSize, Qt::KeepAspectRatio);
    if (turned)
        target.transpose();
    target = target.expandedTo(QSize(2, 2));

    SwsContext* const previous = scaler;
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                  target.width(), target.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
    if (!scaler)
        return {};
    if (scaler != previous || scalerKey != QList<int>{frame->width, frame->height, frame->format,
                                                       target.width(), target.height()}) {
        // A new context starts from swscale's default colours.
        scalerKey = {frame->width, frame->height, frame->format, target.width(), target.height()};
        scalerColorspace = -1;
    }

    // Decode with the frame's own matrix and range; swscale otherwise assumes
    // BT.601 limited range for everything.
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    if (scalerColorspace != int(frame->colorspace) || scalerRange != int(fullRange)) {
        int* invTable = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(scaler, &invTable, &srcRange, &table, &dstRange, &brightness,
                                     &contrast, &saturation) >= 0) {
            const int* coefficients = sws_getCoefficients(int(frame->colorspace));
            sws_setColorspaceDetails(scaler, coefficients, fullRange ? 1 : 0, table, 1, brightness,
                                     contrast, saturation);
        }
        scalerColorspace = int(frame->colorspace);
        scalerRange = int(fullRange);
    }

    const int stride = (target.width() * 4 + 63) & ~63;
    uint8_t* pixels = static_cast<uint8_t*>(av_malloc(size_t(stride) * size_t(target.height() + 2) + 64));
    if (!pixels)
        return {};
    QImage image(pixels, target.width(), target.height(), stride, QImage::Format_ARGB32,
                 [](void* p) { av_free(p); }, pixels);
    uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);

    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation), Qt::FastTransformation);
    return image;
}

VideoDecoder::VideoDecoder(const QString& path) : d(std::make_unique<Impl>())
{
    d->packet = av_packet_alloc();
    d->decoded = av_frame_alloc();
    d->current = av_frame_alloc();
    d->pending = av_frame_alloc();
    if (!d->open(path))
        d->streamIndex = -1;
}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::isOpen() const
{
    return d->streamIndex >= 0 || !d->still.isNull();
}

QSize VideoDecoder::size() const
{
    return d->displaySize;
}

QImage VideoDecoder::frameAt(double time, const QSize& maxSize)
{
    if (!isOpen())
        return {};
    if (!d->still.isNull())
        return d->stillAt(maxSize);
    const double t = std::max(time, 0.0);
    const double last = d->lastTime;
    const bool seeking =
        last < 0 || t < last - 0.001 || t > last + 2 || (d->inputEnded && !d->hasPending && t < last);
    if (seeking)
        d->seek(t);
    d->lastTime = t;
    d->advanceTo(t);
    // Some demuxers (MPEG-TS) land on a frame that is not a key frame, and the
    // decoder shows nothing until the next key frame, which may lie past t.
    // Going further back finds the picture at t; the last try starts over
    // from the first packet, the one key frame sure to lie before t.
    double target = t;
    for (double back = 1.0; seeking && (d->landedPast || !d->hasCurrent) && target >= 0; back *= 2) {
        target = t - back;
        d->seek(target);
        d->advanceTo(t);
    }
    if (!d->hasCurrent)
        return {};
    return d->convert(d->current, maxSize);
}

} // namespace kavo
