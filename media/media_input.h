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

// The file's time zero on stream's clock: the earliest start of its picture
// and sound streams (the container's start time when none says), so that
// every stream of one file keeps the offset the file gives it.
int64_t fileOrigin(const AVFormatContext* format, const AVStream* stream);

// Moves the reading position to the last key frame at or before target (on
// the stream's clock), or to the start of the stream when there is none or
// the demuxer can't land there. A target at or before the stream's start
// reaches its first packet even where that packet's decoding time lies before
// the start (B-frames in MPEG-TS), where a time seek would land after it.
bool seekStream(AVFormatContext* format, int streamIndex, int64_t target);

// Seconds of a decoded frame on the stream's clock, counted from startTime.
double frameSeconds(const AVFrame* frame, int64_t startTime, double timeBase);

} // namespace kavo
