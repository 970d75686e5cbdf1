#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

namespace kavo {

// The picture of a file at any time, upright and scaled down to a bound.
// Playing forward (and jumps of up to 2 s ahead) decodes on without seeking.
class VideoDecoder
{
public:
    explicit VideoDecoder(const QString& path);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    bool isOpen() const;
    // Upright stored size (pixel aspect not applied).
    QSize size() const;

    // ARGB32 picture shown at `time`, no larger than maxSize (when valid), or
    // a null image when nothing can be shown.
    QImage frameAt(double time, const QSize& maxSize);

    // The part `visible` (in the scaled picture's pixels) of the upright
    // picture at `time` scaled to `scaled`, as an image of visible's size:
    // only the part that shows is converted and scaled. Null when nothing can
    // be shown. Pixels are opaque unless the source is a picture with alpha.
    QImage frameRegion(double time, const QSize& scaled, const QRect& visible);

    // The pictures carry no transparency: videos whose pixel format has no
    // alpha, stills without alpha.
    bool isOpaque() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace kavo
