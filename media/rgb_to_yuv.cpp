/*
 * Builds swscale contexts that convert BGRA pictures to a target pixel format at unchanged size,
 * either plain or with a thread count. Both makers end in useBt709, so their colours agree. The
 * result is null on failure; otherwise the caller owns it and releases it with sws_freeContext.
 */
#include "media/rgb_to_yuv.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace kavo {

namespace {

SwsContext* useBt709(SwsContext* ctx)
{
    if (!ctx)
        return nullptr;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // Read first so that brightness, contrast and saturation can be handed back unchanged.
    if (sws_getColorspaceDetails(ctx, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks the RGB side as full range, the 0 the output as limited range.
        sws_setColorspaceDetails(ctx, bt709, 1, bt709, 0, brightness, contrast, saturation);
    }
    return ctx;
}

} // namespace

SwsContext* makeRgbToYuvScaler(QSize size, AVPixelFormat target, int filterFlags)
{
    return useBt709(sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(), target,
                                   filterFlags, nullptr, nullptr, nullptr));
}

SwsContext* makeThreadedRgbToYuvScaler(QSize size, AVPixelFormat target, int filterFlags, int threads)
{
    SwsContext* ctx = sws_alloc_context();
    if (!ctx)
        return nullptr;
    // Options have to be in place before sws_init_context, which builds the scaler from them.
    const bool set = av_opt_set_int(ctx, "srcw", size.width(), 0) >= 0 && av_opt_set_int(ctx, "srch", size.height(), 0) >= 0
        && av_opt_set_int(ctx, "src_format", AV_PIX_FMT_BGRA, 0) >= 0 && av_opt_set_int(ctx, "dstw", size.width(), 0) >= 0
        && av_opt_set_int(ctx, "dsth", size.height(), 0) >= 0 && av_opt_set_int(ctx, "dst_format", target, 0) >= 0
        && av_opt_set_int(ctx, "sws_flags", filterFlags, 0) >= 0 && av_opt_set_int(ctx, "threads", threads, 0) >= 0;
    if (!set || sws_init_context(ctx, nullptr, nullptr) < 0) {
        sws_freeContext(ctx);
        return nullptr;
    }
    return useBt709(ctx);
}

} // namespace kavo
