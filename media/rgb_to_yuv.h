#pragma once

#include <QSize>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace kavo {

// Scaler from BGRA pictures (QImage RGB32/ARGB32) at size to an encoder's
// format at the same size, with the given swscale filter flags. Encoded files are tagged BT.709 limited
// range, so the conversion uses those coefficients and that range (swscale
// would otherwise use BT.601 and shift every colour). Null on failure.
SwsContext* makeRgbToYuvScaler(QSize size, AVPixelFormat target, int filterFlags);

// The same, converting each picture in slices on `threads` threads of its
// own when driven with sws_scale_frame (sws_scale stays on the caller's).
SwsContext* makeThreadedRgbToYuvScaler(QSize size, AVPixelFormat target, int filterFlags, int threads);

} // namespace kavo
