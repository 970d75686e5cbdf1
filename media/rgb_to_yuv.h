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
// With threads other than 1 (0: as many as suit the machine) the scaler is
// meant for scaleSlices (media/slice_scaler.h), which spreads each picture's
// rows over them; sws_scale would use one.
SwsContext* makeRgbToYuvScaler(QSize size, AVPixelFormat target, int filterFlags, int threads = 1);

} // namespace kavo
