#pragma once

// The ffmpeg CLI as the peer of a per-frame picture job: the time one frame
// spends in a filter chain, with the cost of producing and converting the
// frames measured separately and taken off.

#include <QString>
#include <QStringList>

namespace kavo::bench {

// Seconds per frame that `filters` adds to a chain that makes `frames`
// frames of `width`x`height` from a lavfi source and converts them to RGBA.
// Negative when ffmpeg could not run.
double ffmpegFilterSecondsPerFrame(int width, int height, int frames, const QString& filters);

} // namespace kavo::bench
