#include "media/audio_decoder.h"

#include "media/media_input.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kavo {

namespace {
constexpr int kRate = 48000;
constexpr double kSeekPreroll = 0.1;
}

struct AudioDecoder::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    double timeBase = 0.0;
    int64_t startTime = 0;
    std::deque<float> buffer;
    double bufferStart = 0.0;
    bool inputEnded = false;
    bool bufferStartKnown = false;
    int64_t decodedFrames = 0;

    ~Impl()
    {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const QString& path);
    void seek(double t);
    bool decodeOne();
    double bufferedFrames() const { return double(buffer.size() / 2); }
};

bool AudioDecoder::Impl::open(const QString& path)
{
    if (!packet || !frame)
        return false;
    if (openMediaInput(path, &format) < 0)
        return false;
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return false;
    AVStream* st = format->streams[index];
    codec = avcodec_alloc_context3(decoder);
    if (!codec || avcodec_parameters_to_context(codec, st->codecpar) < 0)
        return false;
    // Without it the decoder cannot move timestamps past the samples it skips.
    codec->pkt_timebase = st->time_base;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        return false;
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = codec->ch_layout.nb_channels;
        av_channel_layout_uninit(&codec->ch_layout);
        av_channel_layout_default(&codec->ch_layout, channels);
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kRate, &codec->ch_layout,
                            codec->sample_fmt, codec->sample_rate, 0, nullptr) < 0
        || !resampler || swr_init(resampler) < 0)
        return false;
    timeBase = av_q2d(st->time_base);
    startTime = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    streamIndex = index;
    return true;
}

void AudioDecoder::Impl::seek(double t)
{
    // Lossy codecs rebuild each frame from the one before it, so the first
    // frame after a seek is wrong. Landing a little early lets the decoder
    // settle before t; the buffer is indexed by time, so the extra frames
    // are simply skipped.
    const int64_t target = int64_t((t - kSeekPreroll) / timeBase) + startTime;
    // Some demuxers refuse a time before the stream's start; then the start it is.
    if (av_seek_frame(format, streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0 && target < startTime)
        av_seek_frame(format, streamIndex, startTime, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec);
    swr_close(resampler);
    swr_init(resampler);
    buffer.clear();
    inputEnded = false;
    bufferStartKnown = false;
}

bool AudioDecoder::Impl::decodeOne()
{
    int ret;
    while ((ret = avcodec_receive_frame(codec, frame)) == AVERROR(EAGAIN)) {
        const int readRet = av_read_frame(format, packet);
        if (readRet < 0) {
            // End of file (or a read error): drain what the decoder still holds.
            if (avcodec_send_packet(codec, nullptr) < 0)
                return false;
            continue;
        }
        if (packet->stream_index == streamIndex)
            avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
    }
    if (ret < 0)
        return false;

    if (!bufferStartKnown) {
        bufferStart = frameSeconds(frame, startTime, timeBase);
        bufferStartKnown = true;
    }
    const int capacity = swr_get_out_samples(resampler, frame->nb_samples);
    if (capacity > 0) {
        std::vector<float> scratch(size_t(capacity) * 2, 0.0f);
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(scratch.data())};
        const int got = swr_convert(resampler, outPlanes, capacity,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (got > 0)
            decodedFrames += got;
        if (got > 0)
            buffer.insert(buffer.end(), scratch.begin(), scratch.begin() + size_t(got) * 2);
    }
    av_frame_unref(frame);
    return true;
}

AudioDecoder::AudioDecoder(const QString& path) : d(std::make_unique<Impl>())
{
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->open(path))
        d->streamIndex = -1;
}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::isOpen() const
{
    return d->streamIndex >= 0;
}

bool AudioDecoder::atEnd() const
{
    return !isOpen() || d->inputEnded;
}

int64_t AudioDecoder::decodedFrames() const
{
    return d->decodedFrames;
}

void AudioDecoder::read(double time, float* out, int frames)
{
    if (frames < 1 || !out)
        return;
    std::fill(out, out + size_t(frames) * 2, 0.0f);
    const double end = time + double(frames) / kRate;
    if (!isOpen() || end <= 0)
        return;

    const double t = std::max(time, 0.0);
    const double windowEnd = d->bufferStart + d->bufferedFrames() / kRate;
    if (!d->bufferStartKnown || t < d->bufferStart - 0.01 || t > windowEnd + 0.5)
        d->seek(t);

    while (!d->inputEnded
           && (!d->bufferStartKnown || end > d->bufferStart + d->bufferedFrames() / kRate)) {
        if (!d->decodeOne())
            d->inputEnded = true;
    }

    const int64_t held = int64_t(d->buffer.size() / 2);
    for (int j = 0; j < frames; ++j) {
        const double source = time + double(j) / kRate;
        if (source < 0)
            continue;
        const int64_t index = int64_t(std::round((source - d->bufferStart) * kRate));
        if (index >= 0 && index < held) {
            out[2 * j] = d->buffer[size_t(index) * 2];
            out[2 * j + 1] = d->buffer[size_t(index) * 2 + 1];
        }
    }

    const double keepFrom = end - 0.25;
    if (keepFrom > d->bufferStart) {
        const int64_t drop = std::min(int64_t((keepFrom - d->bufferStart) * kRate), held);
        d->buffer.erase(d->buffer.begin(), d->buffer.begin() + drop * 2);
        d->bufferStart += double(drop) / kRate;
    }
}

} // namespace kavo
