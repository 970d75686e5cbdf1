#pragma once

#include <QString>
#include <QStringList>

struct AVCodecContext;

namespace kavo {

// A request for a video encoder.
struct EncoderSettings
{
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int kbps = 6000;
    bool live = true;          // low latency, constant rate, rate cap
    bool globalHeader = true;  // codec headers out of band (extradata)
    QString encoder;           // preferred encoder id; empty = automatic
};

// The threads (slices) x264 encodes a live picture with.
constexpr int kLiveX264Threads = 4;

// "NVIDIA (NVENC)" and the like for an encoder id; other text unchanged.
QString encoderDisplayName(const QString& id);

// The H.264 encoders of this FFmpeg build, hardware first.
QStringList availableVideoEncoders();

// Opens the preferred encoder, else the first H.264 encoder that opens, else
// MPEG-4 Part 2. *usedEncoder gets the id that opened; every encoder found
// that failed to open adds the line "id: reason\n" to *failures. The caller
// owns the result (avcodec_free_context); null when none opened.
AVCodecContext* openVideoEncoder(const EncoderSettings& settings, QString* usedEncoder, QString* failures);

// One encoder by id with its options; null when FFmpeg lacks it (no line)
// or it fails to open (one line in *failures).
AVCodecContext* openH264Encoder(const QString& id, const EncoderSettings& settings, QString* failures,
                                bool hardware);

// AAC, 48 kHz stereo planar float.
AVCodecContext* openAacEncoder(int kbps, bool globalHeader, QString* error);

} // namespace kavo
