#pragma once

// Opening media files for reading. A media reference can come from a draft
// synced from another device, so it is outside input: only an existing local
// file is opened, through the file protocol alone, and formats that make
// FFmpeg read further files or the network (playlists, concatenation lists,
// manifests) are refused like any unreadable file.

#include <QString>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavo {

// Opens path and reads its stream information. Returns 0 and sets *out, or a
// negative FFmpeg error code with *out null.
int openMediaInput(const QString& path, AVFormatContext** out);

// Clockwise rotation that turns the stored picture of stream upright:
// 0, 90, 180 or 270.
int streamRotation(const AVStream* stream);

// Seconds of a decoded frame on the stream's clock, counted from the stream start.
double frameSeconds(const AVFrame* frame, int64_t startTime, double timeBase);

} // namespace kavo
