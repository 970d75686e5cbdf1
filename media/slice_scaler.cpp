#include "media/slice_scaler.h"

#include <algorithm>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kavo {

namespace {

// More slices than this only add hand-overs for a picture of a few megabytes,
// and a slice of fewer rows than this is not worth waking a thread for.
constexpr int kMostThreads = 8;
constexpr int kRowsPerThread = 120;

void keepMemory(void*, uint8_t*) {}

// A frame over memory it does not own: swscale's frame interface wants
// counted buffers, and a reference that frees nothing lets it take the
// caller's planes (even a part of a larger picture) without a copy.
struct BorrowedFrame {
    AVFrame* frame = av_frame_alloc();

    BorrowedFrame(QSize size, AVPixelFormat format, const uint8_t* const planes[4], const int strides[4])
    {
        if (!frame)
            return;
        frame->width = size.width();
        frame->height = size.height();
        frame->format = format;
        for (int i = 0; i < 4; ++i) {
            frame->data[i] = const_cast<uint8_t*>(planes[i]);
            frame->linesize[i] = strides[i];
        }
        frame->buf[0] = av_buffer_create(frame->data[0], 1, &keepMemory, nullptr, 0);
    }
    ~BorrowedFrame() { av_frame_free(&frame); }
    BorrowedFrame(const BorrowedFrame&) = delete;
    BorrowedFrame& operator=(const BorrowedFrame&) = delete;

    bool isValid() const { return frame && frame->buf[0]; }
};

} // namespace

SwsContext* makeSliceScaler(QSize from, AVPixelFormat fromFormat, QSize to, AVPixelFormat toFormat, int flags,
                            int threads)
{
    SwsContext* ctx = sws_alloc_context();
    if (!ctx)
        return nullptr;
    if (threads <= 0)
        threads = std::clamp(std::min(av_cpu_count(), to.height() / kRowsPerThread), 1, kMostThreads);
    const bool set = av_opt_set_int(ctx, "srcw", from.width(), 0) >= 0
                     && av_opt_set_int(ctx, "srch", from.height(), 0) >= 0
                     && av_opt_set_int(ctx, "src_format", fromFormat, 0) >= 0
                     && av_opt_set_int(ctx, "dstw", to.width(), 0) >= 0
                     && av_opt_set_int(ctx, "dsth", to.height(), 0) >= 0
                     && av_opt_set_int(ctx, "dst_format", toFormat, 0) >= 0
                     && av_opt_set_int(ctx, "sws_flags", flags, 0) >= 0;
    // A scaler that takes no thread count still scales, on one thread.
    av_opt_set_int(ctx, "threads", threads, 0);
    if (!set || sws_init_context(ctx, nullptr, nullptr) < 0) {
        sws_freeContext(ctx);
        return nullptr;
    }
    return ctx;
}

bool scaleSlices(SwsContext* scaler, QSize from, AVPixelFormat fromFormat, const uint8_t* const source[4],
                 const int sourceStride[4], QSize to, AVPixelFormat toFormat, uint8_t* const target[4],
                 const int targetStride[4])
{
    if (!scaler)
        return false;
    BorrowedFrame in(from, fromFormat, source, sourceStride);
    BorrowedFrame out(to, toFormat, target, targetStride);
    if (!in.isValid() || !out.isValid())
        return false;
    return sws_scale_frame(scaler, out.frame, in.frame) >= 0;
}

} // namespace kavo
