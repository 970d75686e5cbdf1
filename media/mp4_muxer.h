#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace kavo {

// Writes an MP4 file: H.264 (or the MPEG-4 fallback) picture and AAC sound.
// Order of use: open, pictures in index order interleaved with audio frames,
// finish, destroy. The sound is fed by the user through audioEncoder,
// audioFrame, audioStream and audioSamplesWritten, followed by drain().
// A muxer destroyed without finish() leaves the file without its trailer.
class Muxer
{
public:
    Muxer();
    ~Muxer();
    Muxer(const Muxer&) = delete;
    Muxer& operator=(const Muxer&) = delete;

    // kbps 0 or less chooses the rate from the size and frame rate.
    bool open(const QString& path, QSize size, int fps, int kbps, const QString& encoder, QString* error);
    // The picture must have the muxer's size; index is its timestamp in 1/fps.
    bool writeVideo(const QImage& image, int64_t index, QString* error);
    // Hands every packet the encoder has ready to the file: 0 or an FFmpeg error.
    int drain(AVCodecContext* encoder, AVStream* stream);
    bool finish(QString* error);

    // Automatic video rate for a size and frame rate, in kbps.
    static int automaticKbps(QSize size, int fps);

    QSize size;
    int fps = 30;
    int audioFrameSize = 1024;
    int64_t audioSamplesWritten = 0;
    QString encoderUsed;
    AVFormatContext* format = nullptr;
    AVCodecContext* videoEncoder = nullptr;
    AVCodecContext* audioEncoder = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* videoFrame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;

private:
    bool fileOpened = false;
};

} // namespace kavo
