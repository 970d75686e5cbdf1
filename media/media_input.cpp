#include "media/media_input.h"

#include "media/ffmpeg_compat.h"
#include "media/ffmpeg_log.h"

#include <QFileInfo>
#include <QStringList>

#include <cmath>

extern "C" {
#include <libavutil/display.h>
}

namespace kavo {

namespace {

// Demuxers that open other URLs named inside the file.
bool isRefusedFormat(const char* names)
{
    static const QStringList refused = {
        "hls", "applehttp", "concat", "dash", "imf", "sdp", "rtsp", "rtp", "sap",
    };
    const QStringList parts = QString::fromLatin1(names ? names : "").split(',', Qt::SkipEmptyParts);
    for (const QString& name : parts) {
        if (refused.contains(name.trimmed()))
            return true;
    }
    return false;
}

struct Options
{
    AVDictionary* dict = nullptr;
    Options() { av_dict_set(&dict, "protocol_whitelist", "file", 0); }
    ~Options() { av_dict_free(&dict); }
};

} // namespace

int openMediaInput(const QString& path, AVFormatContext** out)
{
    silenceFfmpegLog();
    *out = nullptr;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return AVERROR(ENOENT);
    if (info.isDir())
        return AVERROR(EISDIR);
    // Devices and pipes are no media files, and a pipe would block the read.
    if (!info.isFile())
        return AVERROR_INVALIDDATA;
    // The explicit protocol keeps a ':' in a file name from choosing one.
    const QByteArray url = "file:" + info.absoluteFilePath().toUtf8();

    // Find out what the file is before a demuxer gets to act on it.
    const AVInputFormat* format = nullptr;
    {
        Options options;
        AVIOContext* io = nullptr;
        int ret = avio_open2(&io, url.constData(), AVIO_FLAG_READ, nullptr, &options.dict);
        if (ret < 0)
            return ret;
        ret = av_probe_input_buffer2(io, &format, url.constData(), nullptr, 0, 0);
        avio_closep(&io);
        if (ret < 0)
            return ret;
        if (!format || isRefusedFormat(format->name))
            return AVERROR_INVALIDDATA;
    }

    AVFormatContext* ctx = nullptr;
    Options options;
    // The picture demuxer would read a name holding %d or a wildcard as a
    // pattern and open the files it matches; the name is taken as it stands.
    if (qstrcmp(format->name, "image2") == 0)
        av_dict_set(&options.dict, "pattern_type", "none", 0);
    int ret = avformat_open_input(&ctx, url.constData(), format, &options.dict);
    if (ret < 0)
        return ret;
    avformat_find_stream_info(ctx, nullptr);
    *out = ctx;
    return 0;
}

int streamRotation(const AVStream* stream)
{
    size_t size = 0;
    const int32_t* matrix = compat::displayMatrix(stream, &size);
    if (!matrix || size < 36)
        return 0;
    const double angle = av_display_rotation_get(matrix);
    if (std::isnan(angle))
        return 0;
    int r = int(std::round(-angle / 90.0)) * 90;
    r %= 360;
    if (r < 0)
        r += 360;
    return r;
}

int64_t fileOrigin(const AVFormatContext* format, const AVStream* stream)
{
    int64_t earliest = AV_NOPTS_VALUE;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVMediaType type = st->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || st->start_time == AV_NOPTS_VALUE
            || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        const int64_t start = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
        if (earliest == AV_NOPTS_VALUE || start < earliest)
            earliest = start;
    }
    if (earliest == AV_NOPTS_VALUE)
        earliest = format->start_time;
    if (earliest == AV_NOPTS_VALUE)
        return stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // Rounded down, so the earliest stream's first frame is never before zero.
    return av_rescale_q_rnd(earliest, AV_TIME_BASE_Q, stream->time_base,
                            AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
}

bool seekStream(AVFormatContext* format, int streamIndex, int64_t target)
{
    const AVStream* st = format->streams[streamIndex];
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // Streams whose timestamps may jump (MPEG-TS and -PS) are searched by
    // time with a guess at the packets' order, which misses a key frame
    // decoded before the start; byte 0 of the data comes before every packet.
    const bool bytes = (format->iformat->flags & AVFMT_TS_DISCONT) && !(format->iformat->flags & AVFMT_NO_BYTE_SEEK)
                       && format->pb;
    if (target <= start && bytes && av_seek_frame(format, streamIndex, 0, AVSEEK_FLAG_BYTE) >= 0)
        return true;
    if (av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    if (target != start && av_seek_frame(format, streamIndex, start, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    return bytes && av_seek_frame(format, streamIndex, 0, AVSEEK_FLAG_BYTE) >= 0;
}

double frameSeconds(const AVFrame* frame, int64_t startTime, double timeBase)
{
    int64_t ts = frame->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame->pts;
    if (ts == AV_NOPTS_VALUE)
        return 0.0;
    return double(ts - startTime) * timeBase;
}

} // namespace kavo
