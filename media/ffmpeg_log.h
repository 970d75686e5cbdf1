#pragma once

namespace kavo {

// FFmpeg prints to stderr by default, and what it prints can include stream
// keys and server replies. The program keeps no log, so its messages are
// dropped. Safe to call any number of times from any thread; the media
// entry points call it themselves.
void silenceFfmpegLog();

} // namespace kavo
