#include "media/video_decoder.h"

#include "media/frame_pool.h"
#include "media/media_input.h"
#include "media/slice_scaler.h"
#include "media/still_picture.h"

#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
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
    bool stillHasAlpha = false;
    QImage stillScaled;
    QSize stillBound;
    QImage stillRegion;
    QSize stillRegionScaled;
    QRect stillRegionVisible;
    SwsContext* scaler = nullptr;
    // Colour details last given to the scaler, so they are set only on change.
    int scalerColorspace = -1;
    int scalerRange = -1;
    std::array<int, 5> scalerKey{}; // from size, format, to size
    FramePool pool;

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
    QImage convertRegion(const AVFrame* frame, const QSize& scaled, const QRect& visible);
    bool scale(const AVFrame* frame, const uint8_t* const source[4], QSize from, QImage& into);
    bool show(double time);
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
    stillHasAlpha = still.hasAlphaChannel();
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

bool VideoDecoder::Impl::scale(const AVFrame* frame, const uint8_t* const source[4], QSize from, QImage& into)
{
    const QSize to = into.size();
    const std::array<int, 5> key{from.width(), from.height(), frame->format, to.width(), to.height()};
    if (!scaler || scalerKey != key) {
        sws_freeContext(scaler);
        // The rows of a picture are spread over a few threads: scaling is
        // most of what a frame costs, and the caller waits for it.
        scaler = makeSliceScaler(from, AVPixelFormat(frame->format), to, AV_PIX_FMT_BGRA, SWS_BILINEAR, 0);
        // A new context starts from swscale's default colours.
        scalerKey = scaler ? key : std::array<int, 5>{};
        scalerColorspace = -1;
        if (!scaler)
            return false;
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

    uint8_t* const dst[4] = {into.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(into.bytesPerLine()), 0, 0, 0};
    const int srcStride[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
    return scaleSlices(scaler, from, AVPixelFormat(frame->format), source, srcStride, to, AV_PIX_FMT_BGRA, dst,
                       dstStride);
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

    // Two spare rows: swscale's vector code may write a little past the end.
    QImage image = pool.take(target, QImage::Format_ARGB32, 2);
    if (image.isNull() || !scale(frame, frame->data, QSize(frame->width, frame->height), image))
        return {};
    if (rotation != 0)
        image = image.transformed(QTransform().rotate(rotation), Qt::FastTransformation);
    return image;
}

namespace {

// Keeps the buffer an image shows part of.
void releaseHolder(void* info)
{
    delete static_cast<QImage*>(info);
}

// The part of whole's scaled picture: only the source pixels under it are scaled.
QImage scaledRegion(const QImage& whole, const QSize& scaled, const QRect& visible)
{
    const double kx = double(scaled.width()) / whole.width(), ky = double(scaled.height()) / whole.height();
    const QRect source = QRectF(visible.left() / kx, visible.top() / ky, visible.width() / kx, visible.height() / ky)
                             .toAlignedRect()
                             .intersected(whole.rect());
    if (source.isEmpty())
        return {};
    const QPoint offset(std::max(0, int(std::lround(visible.left() - source.left() * kx))),
                        std::max(0, int(std::lround(visible.top() - source.top() * ky))));
    const QSize size(std::max(int(std::lround(source.width() * kx)), offset.x() + visible.width()),
                     std::max(int(std::lround(source.height() * ky)), offset.y() + visible.height()));
    return whole.copy(source)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .copy(QRect(offset, visible.size()))
        .convertToFormat(QImage::Format_ARGB32);
}

int alignDown(int v, int a)
{
    return v - v % a;
}

int alignUp(int v, int a)
{
    return (v + a - 1) / a * a;
}

} // namespace

QImage VideoDecoder::Impl::convertRegion(const AVFrame* frame, const QSize& scaled, const QRect& visible)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    const bool croppable = rotation == 0 && desc
                           && !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
    if (!croppable) {
        // Turned pictures are turned whole, then the part is cut and scaled.
        const QImage whole = convert(frame, QSize());
        return whole.isNull() ? QImage() : scaledRegion(whole, scaled, visible);
    }

    // The source pixels under the visible part, widened to whole chroma
    // samples, scaled by the picture's own factor; the visible part is then
    // a view into that, with no copy.
    const int w = frame->width, h = frame->height;
    const double kx = double(scaled.width()) / w, ky = double(scaled.height()) / h;
    const int ax = 1 << desc->log2_chroma_w, ay = 1 << desc->log2_chroma_h;
    const int x0 = std::clamp(alignDown(int(std::floor(visible.left() / kx)), ax), 0, w);
    const int y0 = std::clamp(alignDown(int(std::floor(visible.top() / ky)), ay), 0, h);
    const int x1 = std::clamp(alignUp(int(std::ceil((visible.left() + visible.width()) / kx)), ax), x0 + 1, w);
    const int y1 = std::clamp(alignUp(int(std::ceil((visible.top() + visible.height()) / ky)), ay), y0 + 1, h);
    const int ox = std::max(0, int(std::lround(visible.left() - x0 * kx)));
    const int oy = std::max(0, int(std::lround(visible.top() - y0 * ky)));
    const QSize out(std::max(int(std::lround((x1 - x0) * kx)), ox + visible.width()),
                    std::max(int(std::lround((y1 - y0) * ky)), oy + visible.height()));

    const uint8_t* source[4] = {frame->data[0], frame->data[1], frame->data[2], frame->data[3]};
    bool moved[4] = {false, false, false, false};
    for (int c = 0; c < desc->nb_components; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        if (moved[comp.plane] || !frame->data[comp.plane])
            continue;
        const bool chroma = (c == 1 || c == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int sx = chroma ? desc->log2_chroma_w : 0;
        const int sy = chroma ? desc->log2_chroma_h : 0;
        source[comp.plane] += ptrdiff_t(y0 >> sy) * frame->linesize[comp.plane] + ptrdiff_t(x0 >> sx) * comp.step;
        moved[comp.plane] = true;
    }

    QImage buffer = pool.take(out, QImage::Format_ARGB32, 2);
    if (buffer.isNull() || !scale(frame, source, QSize(x1 - x0, y1 - y0), buffer))
        return {};
    if (out == visible.size())
        return buffer;
    uchar* start = buffer.bits() + qsizetype(oy) * buffer.bytesPerLine() + qsizetype(ox) * 4;
    const qsizetype stride = buffer.bytesPerLine();
    return QImage(start, visible.width(), visible.height(), stride, QImage::Format_ARGB32, &releaseHolder,
                  new QImage(std::move(buffer)));
}

bool VideoDecoder::Impl::show(double time)
{
    const double t = std::max(time, 0.0);
    const double last = lastTime;
    const bool seeking =
        last < 0 || t < last - 0.001 || t > last + 2 || (inputEnded && !hasPending && t < last);
    if (seeking)
        seek(t);
    lastTime = t;
    advanceTo(t);
    // Some demuxers (MPEG-TS) land on a frame that is not a key frame, and the
    // decoder shows nothing until the next key frame, which may lie past t.
    // Going further back finds the picture at t; the last try starts over
    // from the first packet, the one key frame sure to lie before t.
    double target = t;
    for (double back = 1.0; seeking && (landedPast || !hasCurrent) && target >= 0; back *= 2) {
        target = t - back;
        seek(target);
        advanceTo(t);
    }
    return hasCurrent;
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
    if (!d->show(time))
        return {};
    return d->convert(d->current, maxSize);
}

QImage VideoDecoder::frameRegion(double time, const QSize& scaled, const QRect& visible)
{
    if (!isOpen() || scaled.isEmpty() || visible.isEmpty() || !QRect(QPoint(), scaled).contains(visible))
        return {};
    if (!d->still.isNull()) {
        const QImage whole = d->stillAt(QSize());
        if (whole.size() == scaled && visible.size() == scaled)
            return whole;
        // A still shows the same part frame after frame.
        if (d->stillRegion.isNull() || d->stillRegionScaled != scaled || d->stillRegionVisible != visible) {
            d->stillRegion = scaledRegion(whole, scaled, visible);
            d->stillRegionScaled = scaled;
            d->stillRegionVisible = visible;
        }
        return d->stillRegion;
    }
    if (!d->show(time))
        return {};
    return d->convertRegion(d->current, scaled, visible);
}

namespace {

// Formats whose pixels may be see-through: a transparent GIF, a PNG-coded
// video, ProRes 4444 and the like.
bool mayHaveAlpha(int format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    return !desc || (desc->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL));
}

} // namespace

bool VideoDecoder::isOpaque() const
{
    if (!d->still.isNull())
        return !d->stillHasAlpha;
    if (d->streamIndex < 0)
        return true;
    if (d->hasCurrent && mayHaveAlpha(d->current->format))
        return false;
    return !mayHaveAlpha(d->format->streams[d->streamIndex]->codecpar->format);
}

} // namespace kavo
