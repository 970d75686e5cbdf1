#include "live/live_output.h"

#include "media/ffmpeg_log.h"
#include "media/media_probe.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

namespace kavo {

namespace {

// About five seconds of stream at the usual packet rates, video and audio
// counted together.
constexpr int kQueueSecondsOfFrames = 12;
constexpr int kMaxRetryExponent = 5;
constexpr int kMaxRetrySeconds = 30;
constexpr std::chrono::seconds kDropRetryDelay{2};

AVCodecParameters* copyParameters(const AVCodecParameters* source)
{
    if (!source)
        return nullptr;
    AVCodecParameters* copy = avcodec_parameters_alloc();
    if (copy && avcodec_parameters_copy(copy, source) < 0)
        avcodec_parameters_free(&copy);
    return copy;
}

class Options
{
public:
    Options() = default;
    ~Options() { av_dict_free(&m_dict); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    void set(const char* key, const QString& value) { av_dict_set(&m_dict, key, value.toUtf8().constData(), 0); }
    AVDictionary** get() { return &m_dict; }

private:
    AVDictionary* m_dict = nullptr;
};

int retryDelaySeconds(int attempt)
{
    return std::min(1 << std::min(attempt, kMaxRetryExponent), kMaxRetrySeconds);
}

} // namespace

LiveOutput::LiveOutput(QString id, QString label, QString filePath, LiveEncoder::StreamParams params)
    : m_id(std::move(id))
    , m_label(std::move(label))
    , m_filePath(std::move(filePath))
    , m_recording(true)
    , m_videoParams(copyParameters(params.video))
    , m_audioParams(copyParameters(params.audio))
    , m_fps(params.fps)
    , m_sampleRate(params.sampleRate)
{
    silenceFfmpegLog();
}

LiveOutput::LiveOutput(QString id, QString label, StreamTarget target, LiveEncoder::StreamParams params)
    : m_id(std::move(id))
    , m_label(std::move(label))
    , m_serverUrl(std::move(target.serverUrl))
    , m_path(std::move(target.path))
    , m_key(std::move(target.key))
    , m_videoParams(copyParameters(params.video))
    , m_audioParams(copyParameters(params.audio))
    , m_fps(params.fps)
    , m_sampleRate(params.sampleRate)
{
    silenceFfmpegLog();
}

LiveOutput::~LiveOutput()
{
    stop();
    std::lock_guard lock(m_queueLock);
    dropQueue();
    avcodec_parameters_free(&m_videoParams);
    avcodec_parameters_free(&m_audioParams);
}

void LiveOutput::start()
{
    if (m_running.load())
        return;
    // A writer that ended Failed has finished but must still be joined.
    if (m_thread.joinable())
        m_thread.join();
    m_stopRequested.store(false);
    m_running.store(true);
    m_thread = std::thread([this] {
        run();
        m_running.store(false);
    });
}

void LiveOutput::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_queueLock);
        m_stopRequested.store(true);
    }
    m_queueCondition.notify_all();
    m_thread.join();
    std::lock_guard lock(m_queueLock);
    dropQueue();
}

int LiveOutput::interruptCallback(void* stopFlag)
{
    return static_cast<const std::atomic<bool>*>(stopFlag)->load() ? 1 : 0;
}

void LiveOutput::push(const AVPacket* packet, bool isVideo)
{
    const State now = state();
    if (!packet || stopRequested() || now == State::Failed || now == State::Stopped)
        return;
    AVPacket* ref = av_packet_clone(packet);
    if (!ref)
        return;
    {
        std::lock_guard lock(m_queueLock);
        // A stalled connection: drop the whole backlog rather than grow, and
        // resume at the next key frame.
        if (m_queue.size() > size_t(kQueueSecondsOfFrames) * size_t(std::max(m_fps, 1))) {
            dropQueue();
            m_waitingForKeyFrame = true;
        }
        m_queue.push_back({ref, isVideo});
    }
    m_queueCondition.notify_one();
}

void LiveOutput::dropQueue()
{
    for (Entry& entry : m_queue)
        av_packet_free(&entry.packet);
    m_queue.clear();
}

void LiveOutput::report(State state, const QString& message)
{
    m_state.store(int(state));
    emit stateChanged(m_id, state, message);
}

bool LiveOutput::waitForStop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_queueLock);
    m_queueCondition.wait_for(lock, delay, [this] { return stopRequested(); });
    dropQueue();
    return stopRequested();
}

bool LiveOutput::open(QString* error)
{
    auto fail = [&](int code) {
        *error = ffmpegErrorText(code);
        return false;
    };
    if (!m_videoParams || !m_audioParams || m_fps <= 0 || m_sampleRate <= 0)
        return fail(AVERROR(EINVAL));

    const QByteArray url = (m_recording ? m_filePath : m_serverUrl).toUtf8();
    int ret = avformat_alloc_output_context2(&m_muxer, nullptr, m_recording ? "mp4" : "flv", url.constData());
    if (ret < 0 || !m_muxer)
        return fail(ret < 0 ? ret : AVERROR(ENOMEM));
    // Each fragment reaches the file as soon as it is complete, so a crash
    // loses at most the fragment being written (files otherwise buffer a
    // quarter megabyte, many seconds at low rates).
    if (m_recording)
        m_muxer->flush_packets = 1;
    if (!m_recording) {
        m_muxer->interrupt_callback.callback = &LiveOutput::interruptCallback;
        m_muxer->interrupt_callback.opaque = &m_stopRequested;
    }

    auto addStream = [&](const AVCodecParameters* params, AVRational timeBase, int* index) {
        AVStream* stream = avformat_new_stream(m_muxer, nullptr);
        if (!stream)
            return AVERROR(ENOMEM);
        const int copied = avcodec_parameters_copy(stream->codecpar, params);
        if (copied < 0)
            return copied;
        stream->codecpar->codec_tag = 0;
        stream->time_base = timeBase;
        *index = stream->index;
        return 0;
    };
    if ((ret = addStream(m_videoParams, AVRational{1, m_fps}, &m_videoIndex)) < 0)
        return fail(ret);
    if ((ret = addStream(m_audioParams, AVRational{1, m_sampleRate}, &m_audioIndex)) < 0)
        return fail(ret);

    if (!(m_muxer->oformat->flags & AVFMT_NOFILE)) {
        Options options;
        if (!m_recording) {
            options.set("rtmp_app", m_path);
            options.set("rtmp_playpath", m_key);
            options.set("rtmp_live", QStringLiteral("live"));
            options.set("rw_timeout", QStringLiteral("10000000"));
            options.set("tcp_nodelay", QStringLiteral("1"));
            // The stream key goes only to a server that proves who it is.
            options.set("tls_verify", QStringLiteral("1"));
            if (!m_caFile.isEmpty())
                options.set("ca_file", m_caFile);
        }
        ret = avio_open2(&m_muxer->pb, url.constData(), AVIO_FLAG_WRITE,
                         m_recording ? nullptr : &m_muxer->interrupt_callback, options.get());
        if (ret < 0)
            return fail(ret);
    }

    Options header;
    if (m_recording)
        header.set("movflags", QStringLiteral("+frag_keyframe+empty_moov+default_base_moof"));
    else
        header.set("flvflags", QStringLiteral("no_duration_filesize"));
    if ((ret = avformat_write_header(m_muxer, header.get())) < 0)
        return fail(ret);

    std::lock_guard lock(m_queueLock);
    m_waitingForKeyFrame = true;
    return true;
}

void LiveOutput::closeMuxer(bool writeTrailer)
{
    if (!m_muxer)
        return;
    if (writeTrailer && m_muxer->pb)
        av_write_trailer(m_muxer);
    if (!(m_muxer->oformat->flags & AVFMT_NOFILE))
        avio_closep(&m_muxer->pb);
    avformat_free_context(m_muxer);
    m_muxer = nullptr;
}

void LiveOutput::run()
{
    const AVRational videoTimeBase{1, m_fps};
    const AVRational audioTimeBase{1, m_sampleRate};
    int attempt = 0;

    auto cleanEnd = [this] {
        report(State::Stopped, m_recording ? QStringLiteral("Saved") : QStringLiteral("Ended"));
    };
    if (stopRequested())
        return cleanEnd();

    for (;;) {
        report(attempt == 0 ? State::Connecting : State::Reconnecting,
               attempt == 0 ? QStringLiteral("Connecting…") : QStringLiteral("Reconnecting…"));
        if (m_recording)
            QDir().mkpath(QFileInfo(m_filePath).absolutePath());

        QString error;
        if (!open(&error)) {
            closeMuxer(false);
            if (stopRequested())
                return report(State::Stopped, error);
            if (m_recording)
                return report(State::Failed, error);
            ++attempt;
            const int delay = retryDelaySeconds(attempt);
            report(State::Reconnecting, QStringLiteral("%1 — trying again in %2 s").arg(error).arg(delay));
            if (waitForStop(std::chrono::seconds(delay)))
                return cleanEnd();
            continue;
        }

        {
            std::lock_guard lock(m_queueLock);
            dropQueue();
            m_waitingForKeyFrame = true;
            m_haveBase = false;
        }
        report(State::Live, m_recording ? QStringLiteral("Recording") : QStringLiteral("Live"));

        bool failed = false;
        QString writeError;
        for (;;) {
            Entry entry;
            qint64 base = 0;
            {
                std::unique_lock lock(m_queueLock);
                m_queueCondition.wait(lock, [this] { return stopRequested() || !m_queue.empty(); });
                if (m_queue.empty())
                    break;
                entry = m_queue.front();
                m_queue.pop_front();
                if (m_waitingForKeyFrame) {
                    if (!entry.isVideo || !(entry.packet->flags & AV_PKT_FLAG_KEY)) {
                        av_packet_free(&entry.packet);
                        continue;
                    }
                    m_waitingForKeyFrame = false;
                    // After an overflow the base stays: the muxer only takes
                    // timestamps that keep rising.
                    if (!m_haveBase) {
                        m_basePts = entry.packet->pts;
                        m_haveBase = true;
                    }
                }
                base = m_basePts;
            }

            AVPacket* packet = entry.packet;
            const AVRational timeBase = entry.isVideo ? videoTimeBase : audioTimeBase;
            const qint64 offset = entry.isVideo ? base : av_rescale_q(base, videoTimeBase, audioTimeBase);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= offset;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= offset;
            if (packet->pts == AV_NOPTS_VALUE || packet->dts == AV_NOPTS_VALUE || packet->pts < 0
                || packet->dts < 0) {
                av_packet_free(&packet);
                continue;
            }
            const int index = entry.isVideo ? m_videoIndex : m_audioIndex;
            av_packet_rescale_ts(packet, timeBase, m_muxer->streams[index]->time_base);
            packet->stream_index = index;
            const int size = packet->size;
            const int ret = av_interleaved_write_frame(m_muxer, packet);
            av_packet_free(&packet);
            if (ret < 0) {
                writeError = ffmpegErrorText(ret);
                failed = true;
                break;
            }
            m_bytesWritten.fetch_add(size);
        }

        closeMuxer(!failed);
        if (!failed || stopRequested())
            return cleanEnd();
        if (m_recording)
            return report(State::Failed, QStringLiteral("Recording stopped: ") + writeError);

        attempt = 1;
        report(State::Reconnecting, QStringLiteral("Connection dropped (%1) — reconnecting").arg(writeError));
        if (waitForStop(kDropRetryDelay))
            return cleanEnd();
    }
}

} // namespace kavo
