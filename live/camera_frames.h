#pragma once

// Camera frames (NV12, YUYV, planar YUV or 32-bit RGB) turned into RGB32
// pictures by swscale in one pass: the colour conversion, the crop to what
// is seen and the scaling to the size the picture is drawn at. Formats
// swscale isn't given (motion JPEG, 10-bit) go through Qt's own conversion.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QVideoFrame>

struct SwsContext;

namespace kavo {

// The part of a picture of `picture` size that covers a target of `target`
// size when scaled to cover it (as drawCover draws), centred; in picture
// pixels, on even coordinates so subsampled chroma stays aligned.
QRect coverCrop(QSize picture, QSize target);

// The `crop` part of a picture (all of it when the crop misses it) scaled to
// `size` in RGB32, flipped left–right when mirror is set: what
// CameraFrameConverter gives for a frame, for a picture already in memory.
QImage fitPicture(const QImage& picture, const QRect& crop, QSize size, bool mirror);

class CameraFrameConverter
{
public:
    CameraFrameConverter() = default;
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // The whole frame at its own size.
    QImage convert(const QVideoFrame& frame);

    // The `crop` part of the frame scaled to `size`, flipped left–right when
    // mirror is set. Null when the frame can't be read.
    QImage convert(const QVideoFrame& frame, const QRect& crop, QSize size, bool mirror);

private:
    SwsContext* m_scaler = nullptr;
};

} // namespace kavo
