#include "media/rgb_to_yuv.h"

#include "media/slice_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace kavo {

SwsContext* makeRgbToYuvScaler(QSize size, AVPixelFormat target, int filterFlags, int threads)
{
    SwsContext* ctx = threads == 1
                          ? sws_getContext(size.width(), size.height(), AV_PIX_FMT_BGRA, size.width(), size.height(),
                                           target, filterFlags, nullptr, nullptr, nullptr)
                          : makeSliceScaler(size, AV_PIX_FMT_BGRA, size, target, filterFlags, threads);
    if (!ctx)
        return nullptr;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(ctx, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0) {
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(ctx, bt709, 1, bt709, 0, brightness, contrast, saturation);
    }
    return ctx;
}

} // namespace kavo
