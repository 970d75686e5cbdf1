#pragma once

// Pictures scaled and converted by swscale with its own slice threads: the
// rows of one picture are spread over a few threads, so a full-HD picture
// takes a fraction of the time one thread needs. The pixels are the ones a
// single-threaded scaler with the same settings gives.

#include <QSize>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>

struct SwsContext;

namespace kavo {

// A scaler from `from` in fromFormat to `to` in toFormat with the swscale
// filter flags, using `threads` threads (0: as many as suit this machine and
// the picture's height, at most a handful; a small picture gets one). Null
// on failure. Free with sws_freeContext.
SwsContext* makeSliceScaler(QSize from, AVPixelFormat fromFormat, QSize to, AVPixelFormat toFormat, int flags,
                            int threads);

// One picture through a scaler made for exactly these sizes and formats. The
// planes may lie inside larger pictures (their strides are their own).
// False when swscale refuses.
bool scaleSlices(SwsContext* scaler, QSize from, AVPixelFormat fromFormat, const uint8_t* const source[4],
                 const int sourceStride[4], QSize to, AVPixelFormat toFormat, uint8_t* const target[4],
                 const int targetStride[4]);

} // namespace kavo
