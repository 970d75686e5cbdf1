#include "media/recorded_length.h"

#include "media/media_input.h"
#include "media/media_probe.h"

#include <QFileInfo>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kavo {

namespace {

// End, in seconds from the stream's first sample, of the last sample whose
// bytes all lie inside the file. The demuxer's index knows every
// sample's place from the fragment headers, so nothing is read or decoded.
double completeEnd(AVStream* stream, qint64 fileSize)
{
    const int count = avformat_index_get_entries_count(stream);
    const int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const double timeBase = av_q2d(stream->time_base);
    // One sample's length: the next sample's start, or the frame rate's period.
    double frame = 0.0;
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
        frame = 1.0 / av_q2d(stream->avg_frame_rate);
    else if (stream->codecpar->sample_rate > 0 && stream->codecpar->frame_size > 0)
        frame = double(stream->codecpar->frame_size) / stream->codecpar->sample_rate;
    double end = 0.0;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (!entry || entry->pos < 0 || entry->pos + entry->size > fileSize)
            continue;
        end = std::max(end, double(entry->timestamp - origin) * timeBase + frame);
    }
    return end;
}

} // namespace

RecordedLength readRecordedLength(const QString& path)
{
    RecordedLength length;
    const QFileInfo file(path);
    if (!file.isFile()) {
        length.error = QStringLiteral("The file %1 isn't there.").arg(path);
        return length;
    }
    AVFormatContext* format = nullptr;
    const int ret = openMediaInput(path, &format);
    if (ret < 0) {
        length.error = ffmpegErrorText(ret);
        return length;
    }
    const qint64 size = file.size();
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    length.ok = true;
    if (video >= 0)
        length.seconds = completeEnd(format->streams[video], size);
    else if (audio >= 0)
        length.seconds = completeEnd(format->streams[audio], size);
    avformat_close_input(&format);
    return length;
}

} // namespace kavo
