#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace kavo {

// Encodes the live canvas and the live audio once per session and hands every
// packet to one sink, which fans it out to all outputs. Used from one thread
// at a time (the owner serialises open, the encode calls, flush and deletion).
class LiveEncoder
{
public:
    // What an output needs to build its muxer streams. The parameter pointers
    // stay owned by the encoder and valid until it is closed, reopened or
    // destroyed.
    struct StreamParams
    {
        const AVCodecParameters* video = nullptr;
        const AVCodecParameters* audio = nullptr;
        int fps = 30;
        int sampleRate = 48000;
    };

    // The packet is lent for the duration of the call only: the sink must take
    // its own reference before returning. Video packets count in frames
    // (time base 1/fps), audio packets in samples (1/48000).
    using PacketSink = std::function<void(const AVPacket* packet, bool isVideo)>;

    LiveEncoder();
    ~LiveEncoder();
    LiveEncoder(const LiveEncoder&) = delete;
    LiveEncoder& operator=(const LiveEncoder&) = delete;

    // Opens an H.264 (or fallback) encoder of the given size and an AAC
    // encoder at 48 kHz stereo, both with their configuration out of band.
    // Whatever an earlier open left is released first; on failure nothing
    // stays allocated and *error says why.
    bool open(QSize size, int fps, int videoKbps, const QString& encoder, QString* error);

    // A canvas of another size than the one opened is dropped silently.
    void encodeVideo(const QImage& canvas, qint64 frameIndex, bool keyFrame);

    // Interleaved stereo float samples at 48 kHz; whole encoder frames are
    // encoded at once, the remainder waits for the next call.
    void encodeAudio(const float* interleavedStereo, int frames);

    // End of stream for both encoders (video first). The pending audio that
    // is shorter than one encoder frame is dropped, not padded.
    void flush();

    void close();

    StreamParams streamParams() const;

    // The id of the H.264 encoder that opened ("libx264", …); empty when closed.
    QString encoderId() const { return m_encoderId; }

    PacketSink packetSink;

private:
    void drain(AVCodecContext* codec, bool isVideo);

    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVCodecParameters* m_videoParams = nullptr;
    AVCodecParameters* m_audioParams = nullptr;
    AVFrame* m_videoFrame = nullptr;
    AVFrame* m_audioFrame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    std::vector<float> m_pendingAudio;
    qint64 m_audioSamples = 0;
    int m_audioFrameSize = 1024;
    int m_fps = 30;
    bool m_flushed = false;
    QString m_encoderId;
};

} // namespace kavo
