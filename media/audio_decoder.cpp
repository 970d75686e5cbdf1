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
    // The buffer begins with the stream's first sound: anything earlier is
    // silence, not a reason to seek again.
    bool bufferAtStreamStart = false;
    int64_t decodedFrames = 0;

    // What the resampler was set up for; a frame that differs rebuilds it.
    AVChannelLayout resamplerLayout{};
    int resamplerRate = 0;
    int resamplerFormat = -1;

    ~Impl()
    {
        av_channel_layout_uninit(&resamplerLayout);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const QString& path);
    void seek(double t);
    bool decodeOne();
    bool setUpResampler(const AVChannelLayout& layout, int format, int rate);
    void append(const uint8_t** input, int samples);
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
    if (!setUpResampler(codec->ch_layout, codec->sample_fmt, codec->sample_rate))
        return false;
    timeBase = av_q2d(st->time_base);
    startTime = fileOrigin(format, st);
    streamIndex = index;
    return true;
}

bool AudioDecoder::Impl::setUpResampler(const AVChannelLayout& given, int format, int rate)
{
    AVChannelLayout layout{};
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&given) == 0)
        av_channel_layout_default(&layout, std::max(given.nb_channels, 1));
    else if (av_channel_layout_copy(&layout, &given) < 0)
        return false;
    swr_free(&resampler);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const bool ok = rate > 0 && format >= 0
                    && swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_FLT, kRate, &layout,
                                           AVSampleFormat(format), rate, 0, nullptr)
                           >= 0
                    && resampler && swr_init(resampler) >= 0;
    av_channel_layout_uninit(&resamplerLayout);
    resamplerLayout = layout;
    resamplerRate = rate;
    resamplerFormat = format;
    if (!ok)
        swr_free(&resampler);
    return ok;
}

void AudioDecoder::Impl::append(const uint8_t** input, int samples)
{
    const int capacity = swr_get_out_samples(resampler, samples);
    if (capacity <= 0)
        return;
    std::vector<float> scratch(size_t(capacity) * 2, 0.0f);
    uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(scratch.data())};
    const int got = swr_convert(resampler, outPlanes, capacity, input, samples);
    if (got > 0) {
        decodedFrames += got;
        buffer.insert(buffer.end(), scratch.begin(), scratch.begin() + size_t(got) * 2);
    }
}

void AudioDecoder::Impl::seek(double t)
{
    // Lossy codecs rebuild each frame from the one before it, so the first
    // frame after a seek is wrong. Landing a little early lets the decoder
    // settle before t; the buffer is indexed by time, so the extra frames
    // are simply skipped.
    const int64_t target = int64_t((t - kSeekPreroll) / timeBase) + startTime;
    // A time before the stream's first sound (the file's origin may lie
    // before it), or one the demuxer refuses, reads from the start.
    seekStream(format, streamIndex, target);
    const AVStream* st = format->streams[streamIndex];
    bufferAtStreamStart = st->start_time != AV_NOPTS_VALUE && target <= st->start_time;
    avcodec_flush_buffers(codec);
    if (resampler) {
        swr_close(resampler);
        swr_init(resampler);
    }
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
    // Channel layout and rate may change within a file (5.1 then stereo at a
    // TV recording's ad break); a resampler set up for other input would
    // read past the frame's planes or play at the wrong speed.
    const bool sameLayout = frame->ch_layout.nb_channels == resamplerLayout.nb_channels
                            && (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                                || av_channel_layout_compare(&frame->ch_layout, &resamplerLayout) == 0);
    if (!resampler || !sameLayout || frame->sample_rate != resamplerRate || frame->format != resamplerFormat) {
        // What the old one still holds belongs before this frame.
        if (resampler)
            append(nullptr, 0);
        if (!setUpResampler(frame->ch_layout, frame->format, frame->sample_rate)) {
            av_frame_unref(frame);
            return false;
        }
    }
    append(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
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
    if (!d->bufferStartKnown || (t < d->bufferStart - 0.01 && !d->bufferAtStreamStart) || t > windowEnd + 0.5)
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
        if (drop > 0)
            d->bufferAtStreamStart = false;
    }
}

} // namespace kavo
