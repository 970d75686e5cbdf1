#pragma once

#include <QSize>
#include <QString>

namespace kavo {

// What a media file holds, answered without decoding anything.
struct MediaInfo
{
    bool ok = false;
    QString error;
    double duration = 0.0;  // seconds; 0 when unknown
    bool hasVideo = false;  // a picture stream that is not cover art
    bool hasAudio = false;
    QSize size;             // display size: pixel aspect applied, turned upright
    double fps = 0.0;       // 0 when unknown or without picture
    int rotation = 0;       // clockwise turn that makes the picture upright
};

MediaInfo probeMedia(const QString& path);

// FFmpeg's own sentence for one of its error codes.
QString ffmpegErrorText(int code);

} // namespace kavo
