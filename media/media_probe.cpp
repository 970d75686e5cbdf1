#include "media/media_probe.h"

#include "media/media_input.h"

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

MediaInfo probeMedia(const QString& path)
{
    MediaInfo info;
    AVFormatContext* ctx = nullptr;
    const int ret = openMediaInput(path, &ctx);
    if (ret < 0) {
        info.error = ffmpegErrorText(ret);
        return info;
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
