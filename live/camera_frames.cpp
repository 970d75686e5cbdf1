/*
 * Converts camera frames to RGB32 pictures, cropped, scaled and optionally flipped. A frame whose
 * layout swscale is given here is mapped and scaled straight from its planes, with the crop done
 * by moving the plane pointers; other layouts become a QImage through Qt and pass through
 * fitPicture. The scaler context is kept between frames, so one converter must not be used by two
 * threads at once.
 */
#include "live/camera_frames.h"

#include <QVideoFrameFormat>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace kavo {

namespace {

struct Layout
{
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool swapChroma = false; // YV12: V before U
};

// A format that isn't listed yields AV_PIX_FMT_NONE, which sends convert() down Qt's path. A new
// entry must match the byte order in memory, since the planes are handed over unchanged.
Layout layoutOf(QVideoFrameFormat::PixelFormat format)
{
    using F = QVideoFrameFormat;
    switch (format) {
    case F::Format_NV12: return {AV_PIX_FMT_NV12};
    case F::Format_NV21: return {AV_PIX_FMT_NV21};
    case F::Format_YUYV: return {AV_PIX_FMT_YUYV422};
    case F::Format_UYVY: return {AV_PIX_FMT_UYVY422};
    case F::Format_YUV420P: return {AV_PIX_FMT_YUV420P};
    case F::Format_YV12: return {AV_PIX_FMT_YUV420P, true};
    case F::Format_YUV422P: return {AV_PIX_FMT_YUV422P};
    case F::Format_BGRA8888: return {AV_PIX_FMT_BGRA};
    case F::Format_BGRX8888: return {AV_PIX_FMT_BGR0};
    case F::Format_RGBA8888: return {AV_PIX_FMT_RGBA};
    case F::Format_RGBX8888: return {AV_PIX_FMT_RGB0};
    case F::Format_ARGB8888: return {AV_PIX_FMT_ARGB};
    case F::Format_XRGB8888: return {AV_PIX_FMT_0RGB};
    case F::Format_ABGR8888: return {AV_PIX_FMT_ABGR};
    case F::Format_XBGR8888: return {AV_PIX_FMT_0BGR};
    default: return {};
    }
}

// The matrix the camera says it used; HD pictures that don't say are BT.709.
int colourMatrix(const QVideoFrameFormat& format)
{
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601: return SWS_CS_ITU601;
    case QVideoFrameFormat::ColorSpace_BT709: return SWS_CS_ITU709;
    case QVideoFrameFormat::ColorSpace_BT2020: return SWS_CS_BT2020;
    case QVideoFrameFormat::ColorSpace_AdobeRgb: return SWS_CS_ITU601;
    // Without a stated matrix, a 720-line frame counts as BT.709 and a 480-line one as BT.601.
    default: return format.frameHeight() > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

void mirrorRows(QImage& image)
{
    // Qt's copying flip is about twice as fast as its flip in place.
    image = image.mirrored(true, false);
}

} // namespace

QImage fitPicture(const QImage& picture, const QRect& crop, QSize size, bool mirror)
{
    if (picture.isNull())
        return QImage();
    const QRect area = crop.intersected(picture.rect());
    // The aspect ratio is ignored, so the crop must already have the proportions of size or the
    // picture is stretched; coverCrop gives such a crop to within its rounding.
    QImage fitted = picture.copy(area.isEmpty() ? picture.rect() : area)
                        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB32);
    if (mirror)
        mirrorRows(fitted);
    return fitted;
}

// The larger of the two ratios makes the scaled picture cover the target, and dividing the target
// by it gives the visible part. For a 1920x1080 picture and a 1080x1920 target the scale is 1.78,
// the visible part 607.5 by 1080, and the result 608x1080 at x 656, y 0.
QRect coverCrop(QSize picture, QSize target)
{
    if (picture.isEmpty() || target.isEmpty())
        return QRect(QPoint(0, 0), picture);
    const double scale = std::max(double(target.width()) / picture.width(), double(target.height()) / picture.height());
    auto even = [](double v) { return int(std::floor(v / 2.0)) * 2; };
    // Adding 1 before rounding down to even gives the nearest even size: 607.5 becomes 608 and
    // 606.9 becomes 606.
    const int w = std::clamp(even(target.width() / scale + 1.0), 2, picture.width() & ~1);
    const int h = std::clamp(even(target.height() / scale + 1.0), 2, picture.height() & ~1);
    const int x = std::clamp(even((picture.width() - w) / 2.0), 0, picture.width() - w);
    const int y = std::clamp(even((picture.height() - h) / 2.0), 0, picture.height() - h);
    return QRect(x, y, w, h);
}

CameraFrameConverter::~CameraFrameConverter()
{
    sws_freeContext(m_scaler);
}

QImage CameraFrameConverter::convert(const QVideoFrame& frame)
{
    return convert(frame, QRect(QPoint(0, 0), frame.size()), frame.size(), false);
}

QImage CameraFrameConverter::convert(const QVideoFrame& source, const QRect& crop, QSize size, bool mirror)
{
    if (!source.isValid() || size.isEmpty())
        return QImage();
    const Layout layout = layoutOf(source.pixelFormat());
    const QRect area = crop.intersected(QRect(QPoint(0, 0), source.size()));
    // An area left empty by the clipping also comes here, because fitPicture then takes the whole
    // picture.
    if (layout.format == AV_PIX_FMT_NONE || area.isEmpty()) {
        // Qt's conversion, then the same crop, scale and flip.
        return fitPicture(source.toImage(), area, size, mirror);
    }

    // map() isn't const, so it is called on a copy, which shares the pixels. Every return after a
    // successful map has to unmap first.
    QVideoFrame frame = source;
    if (!frame.map(QVideoFrame::ReadOnly))
        return QImage();
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(layout.format);
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    const int planeCount = std::min(frame.planeCount(), 4);
    for (int p = 0; p < planeCount; ++p) {
        // For YV12 this swaps planes 1 and 2, so swscale gets U before V.
        const int from = layout.swapChroma && p > 0 ? 3 - p : p;
        // The crop's first line and column in this plane (chroma planes are
        // subsampled; the crop's corner is on even coordinates).
        const int line = p == 1 || p == 2 ? area.y() >> desc->log2_chroma_h : area.y();
        // The size in bytes of a row area.x() pixels wide is also the offset of that column. For x
        // 656 it is 656 in both NV12 planes, 1312 in YUYV and 328 in a YUV420P chroma plane.
        const int column = std::max(0, av_image_get_linesize(layout.format, area.x(), p));
        planes[p] = frame.bits(from) + qsizetype(line) * frame.bytesPerLine(from) + column;
        strides[p] = frame.bytesPerLine(from);
    }

    QImage out(size, QImage::Format_RGB32);
    if (out.isNull()) {
        frame.unmap();
        return QImage();
    }
    // Enlarging (a camera covering a taller canvas) needs no filtering
    // beyond linear interpolation, which the fast path does at half the cost;
    // shrinking (the picture-in-picture) filters properly.
    const bool enlarging = size.width() >= area.width() && size.height() >= area.height();
    // The old context is returned when sizes, formats and flags are unchanged; otherwise it is
    // freed and a new one made, so the result must replace m_scaler.
    m_scaler = sws_getCachedContext(m_scaler, area.width(), area.height(), layout.format, size.width(), size.height(),
                                    AV_PIX_FMT_BGRA, enlarging ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr, nullptr,
                                    nullptr);
    if (!m_scaler) {
        frame.unmap();
        return QImage();
    }
    const int* matrix = sws_getCoefficients(colourMatrix(frame.surfaceFormat()));
    const int fullRange = frame.surfaceFormat().colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    // Set for each frame, since a reused context still holds the previous frame's matrix and
    // range. The output is full range; 0 leaves brightness alone, and 1 << 16 is 1.0 in fixed
    // point for contrast and saturation.
    sws_setColorspaceDetails(m_scaler, matrix, fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    // The planes already start at the crop's first line, so the slice begins at 0.
    const int lines = sws_scale(m_scaler, planes, strides, 0, area.height(), dst, dstStride);
    frame.unmap();
    if (lines <= 0)
        return QImage();
    if (mirror)
        mirrorRows(out);
    return out;
}

} // namespace kavo
