#include "media/media_probe.h"

#include "media/media_input.h"
#include "media/still_picture.h"

#include <QByteArray>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace kavo {

QString ffmpegErrorText(int code)
{
    char buffer[64] = {};
    av_strerror(code, buffer, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    return QString::fromUtf8(buffer);
}

namespace {

// A picture read as a still clip: its upright size, at the frame rate
// FFmpeg's picture demuxers give every picture.
MediaInfo probeStill(const QString& path)
{
    MediaInfo info;
    // Read whole: a header that gives a size says nothing of whether the
    // picture itself can be read.
    QString error;
    const QSize size = readStillPicture(path, &error).size();
    if (size.isEmpty()) {
        info.error = error;
        return info;
    }
    info.ok = true;
    info.hasVideo = true;
    info.size = size;
    info.fps = 25.0;
    return info;
}

// FFmpeg's text-art readers take any text (a .txt, .log, .nfo) as a
// picture of its characters; such a file is no media to the Studio.
bool isTextArt(const AVFormatContext* ctx)
{
    static const char* const kTextArt[] = {"tty", "bin", "xbin", "adf", "idf"};
    if (!ctx->iformat || !ctx->iformat->name)
        return false;
    const QByteArray names(ctx->iformat->name);
    for (const QByteArray& name : names.split(',')) {
        for (const char* art : kTextArt) {
            if (name == art)
                return true;
        }
    }
    return false;
}

} // namespace

MediaInfo probeMedia(const QString& path)
{
    MediaInfo info;
    if (isHeifFile(path))
        return probeStill(path);
    AVFormatContext* ctx = nullptr;
    const int ret = openMediaInput(path, &ctx);
    if (ret < 0) {
        if (canReadStillPicture(path))
            return probeStill(path);
        info.error = ffmpegErrorText(ret);
        return info;
    }
    if (isTextArt(ctx)) {
        avformat_close_input(&ctx);
        info.error = QStringLiteral("That file isn't a video, sound or picture.");
        return info;
    }
    {
        const int index = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const bool picture = index >= 0 && !(ctx->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC);
        const QSize stored = picture ? QSize(ctx->streams[index]->codecpar->width, ctx->streams[index]->codecpar->height)
                                     : QSize();
        if ((picture || isPictureFormat(ctx)) && readsAsStillPicture(path, ctx, stored)) {
            avformat_close_input(&ctx);
            return probeStill(path);
        }
    }

    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
        info.duration = double(ctx->duration) / 1000000.0;

    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);

    if (video >= 0 && !(ctx->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        const AVStream* st = ctx->streams[video];
        info.hasVideo = true;
        info.rotation = streamRotation(st);

        int w = st->codecpar->width;
        int h = st->codecpar->height;
        if (w < 1 || h < 1) {
            // Nothing could show it but black (an animated WebP FFmpeg can't decode, say).
            avformat_close_input(&ctx);
            info.error = QStringLiteral("The picture in this file has no size, so it can't be shown.");
            return info;
        }
        const AVRational sar = st->codecpar->sample_aspect_ratio;
        if (sar.num > 0 && sar.den > 0)
            w = int(int64_t(w) * sar.num / sar.den);
        if (info.rotation == 90 || info.rotation == 270)
            std::swap(w, h);
        info.size = QSize(w, h);

        const AVRational rate = st->avg_frame_rate.num != 0 ? st->avg_frame_rate : st->r_frame_rate;
        info.fps = rate.den != 0 ? av_q2d(rate) : 0.0;

        if (info.duration <= 0 && st->duration != AV_NOPTS_VALUE && st->duration > 0)
            info.duration = double(st->duration) * av_q2d(st->time_base);
    }
    info.hasAudio = audio >= 0;

    info.ok = info.hasVideo || info.hasAudio;
    if (!info.ok)
        info.error = QStringLiteral("No picture or sound in this file.");

    avformat_close_input(&ctx);
    return info;
}

} // namespace kavo
