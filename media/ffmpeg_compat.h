#pragma once

// The few places where the FFmpeg APIs of the libraries we build against
// differ between releases. Everything else uses one code path.

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace kavo::compat {

// The stream's display matrix (nine 32-bit fixed-point numbers), or null when
// the stream carries none. *size receives the side data's size in bytes.
const int32_t* displayMatrix(const AVStream* stream, size_t* size);

// The pixel formats an encoder takes, in its order of preference; empty when
// the encoder publishes no list.
std::vector<AVPixelFormat> supportedPixelFormats(const AVCodec* codec);

bool frameIsKey(const AVFrame* frame);
void setFrameKey(AVFrame* frame, bool key);

} // namespace kavo::compat
