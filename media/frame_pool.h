#pragma once

// Picture memory reused from frame to frame. A full-HD picture is 8 MB:
// allocated afresh each frame it is mapped, faulted in page by page and
// unmapped again, which costs more than drawing it. A pool hands out QImages
// over buffers that return to it once the last QImage using them is gone,
// on whatever thread that happens.

#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

namespace kavo {

class FramePool {
public:
    // At most `keep` buffers are held for reuse; more in use at once are
    // allocated and freed as usual.
    explicit FramePool(int keep = 6);

    // An image of the size and 32-bit format with undefined contents, its
    // rows `stride` bytes apart (at least width × 4, rounded up to 64), with
    // `extraRows` spare rows after the last (scalers may write a little past
    // it). Null when memory runs out.
    QImage take(QSize size, QImage::Format format, int extraRows = 0);

private:
    struct Buffer;
    std::vector<std::shared_ptr<Buffer>> buffers;
    int keep;
};

} // namespace kavo
