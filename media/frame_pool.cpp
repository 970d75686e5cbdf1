#include "media/frame_pool.h"

#include <cstdlib>

extern "C" {
#include <libavutil/mem.h>
}

namespace kavo {

struct FramePool::Buffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    ~Buffer() { av_free(data); }
};

namespace {

// Each QImage holds one reference; the pool holds another.
void release(void* info)
{
    delete static_cast<std::shared_ptr<void>*>(info);
}

} // namespace

FramePool::FramePool(int keep)
    : keep(keep)
{
}

QImage FramePool::take(QSize size, QImage::Format format, int extraRows)
{
    if (size.isEmpty())
        return {};
    const qsizetype stride = (qsizetype(size.width()) * 4 + 63) & ~qsizetype(63);
    const size_t bytes = size_t(stride) * size_t(size.height() + extraRows) + 64;

    std::shared_ptr<Buffer> chosen;
    for (auto& buffer : buffers) {
        // Only the pool refers to it: every image over it is gone.
        if (buffer.use_count() == 1 && buffer->size >= bytes && buffer->size <= bytes * 2) {
            chosen = buffer;
            break;
        }
    }
    if (!chosen) {
        auto fresh = std::make_shared<Buffer>();
        fresh->data = static_cast<uint8_t*>(av_malloc(bytes));
        if (!fresh->data)
            return {};
        fresh->size = bytes;
        // Make room by dropping a buffer nobody uses, else keep none.
        if (int(buffers.size()) >= keep) {
            for (auto it = buffers.begin(); it != buffers.end(); ++it) {
                if (it->use_count() == 1) {
                    buffers.erase(it);
                    break;
                }
            }
        }
        if (int(buffers.size()) < keep)
            buffers.push_back(fresh);
        chosen = fresh;
    }
    auto* reference = new std::shared_ptr<void>(chosen);
    return QImage(chosen->data, size.width(), size.height(), stride, format, &release, reference);
}

} // namespace kavo
