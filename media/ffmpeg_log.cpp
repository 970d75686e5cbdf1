/*
 * Swaps FFmpeg's process-wide log callback for one that discards its messages, installed once
 * however many threads call.
 */
#include "media/ffmpeg_log.h"

#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace kavo {

namespace {
void dropMessage(void*, int, const char*, va_list) {}
} // namespace

void silenceFfmpegLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(dropMessage); });
}

} // namespace kavo
