#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace kavo {

// The sound of a file as 48 kHz interleaved stereo float from any time on.
// Reads are cheapest moving forward; any read may jump.
class AudioDecoder
{
public:
    explicit AudioDecoder(const QString& path);
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    bool isOpen() const;
    // The last read reached the end of the file (or a decoding error).
    bool atEnd() const;
    // Stereo frames decoded since the file was opened, seeks included.
    int64_t decodedFrames() const;

    // Fills out with `frames` stereo frames (2 × frames floats) starting at
    // `time` seconds of the file; silence where the file has nothing.
    void read(double time, float* out, int frames);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace kavo
