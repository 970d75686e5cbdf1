#include "live/live_output.h"

#include "media/ffmpeg_log.h"
#include "media/media_probe.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <optional>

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

// How long stop() waits for a destination's writer before letting it go.
// Everything FFmpeg does on the network answers the interrupt callback at
// once, except the blocking name lookup.
constexpr std::chrono::milliseconds kStopWait{500};

} // namespace

class LiveOutput::Writer
{
public:
    explicit Writer(LiveOutput& output)
        : m_owner(&output)
        , m_id(output.m_id)
        , m_recording(output.m_recording)
        , m_filePath(output.m_filePath)
        , m_serverUrl(output.m_serverUrl)
        , m_path(output.m_path)
        , m_key(output.m_key)
        , m_caFile(output.m_caFile)
        , m_videoParams(copyParameters(output.m_videoParams))
        , m_audioParams(copyParameters(output.m_audioParams))
        , m_fps(output.m_fps)
        , m_sampleRate(output.m_sampleRate)
    {
    }
    ~Writer()
    {
        closeMuxer(false);
        dropQueue();
        avcodec_parameters_free(&m_videoParams);
        avcodec_parameters_free(&m_audioParams);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The thread's whole life; the last thing it touches is this object.
    void runThread()
    {
        run();
        std::lock_guard lock(m_ownerLock);
        m_finished = true;
        m_finishedCondition.notify_all();
    }

    void push(const AVPacket* packet, bool isVideo)
    {
        if (stopRequested())
            return;
        AVPacket* ref = av_packet_clone(packet);
        if (!ref)
            return;
        {
            std::lock_guard lock(m_queueLock);
            // A stalled connection: drop the whole backlog rather than grow,
            // and resume at the next key frame.
            if (m_queue.size() > size_t(kQueueSecondsOfFrames) * size_t(std::max(m_fps, 1))) {
                dropQueue();
                m_waitingForKeyFrame = true;
            }
            m_queue.push_back({ref, isVideo});
        }
        m_queueCondition.notify_one();
    }

    void requestStop()
    {
        {
            std::lock_guard lock(m_queueLock);
            m_stopRequested.store(true);
        }
        m_queueCondition.notify_all();
    }

    bool isFinished()
    {
        std::lock_guard lock(m_ownerLock);
        return m_finished;
    }

    // True once the thread has made its last report; waits at most limit,
    // or for good without one.
    bool waitUntilFinished(std::optional<std::chrono::milliseconds> limit)
    {
        std::unique_lock lock(m_ownerLock);
        const auto finished = [this] { return m_finished; };
        if (!limit) {
            m_finishedCondition.wait(lock, finished);
            return true;
        }
        return m_finishedCondition.wait_for(lock, *limit, finished);
    }

    // The output lets go: nothing more reaches it. Returns whether the thread
    // had made its last report already.
    bool release()
    {
        std::lock_guard lock(m_ownerLock);
        m_owner = nullptr;
        return m_finished;
    }

private:
    struct Entry
    {
        AVPacket* packet = nullptr;
        bool isVideo = false;
    };

    bool stopRequested() const { return m_stopRequested.load(); }
    void run();
    bool open(QString* error);
    QString closeMuxer(bool writeTrailer);
    void report(State state, const QString& message);
    void countBytes(int size);
    void countWritten(qint64 microseconds);
    void reportFailure(const QString& reason, const QString& message);
    void dropQueue(); // caller holds the queue lock (or is the last owner)
    bool waitForStop(std::chrono::milliseconds delay);

    std::mutex m_ownerLock; // guards m_owner and m_finished
    std::condition_variable m_finishedCondition;
    LiveOutput* m_owner;
    bool m_finished = false;

    const QString m_id;
    const bool m_recording;
    const QString m_filePath;
    const QString m_serverUrl;
    const QString m_path;
    const QString m_key;
    const QString m_caFile;
    AVCodecParameters* m_videoParams;
    AVCodecParameters* m_audioParams;
    const int m_fps;
    const int m_sampleRate;

    std::atomic<bool> m_stopRequested{false};
    std::mutex m_queueLock;
    std::condition_variable m_queueCondition;
    std::deque<Entry> m_queue;
    bool m_waitingForKeyFrame = true;
    bool m_haveBase = false;
    qint64 m_basePts = 0;

    AVFormatContext* m_muxer = nullptr;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
};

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
    avcodec_parameters_free(&m_videoParams);
    avcodec_parameters_free(&m_audioParams);
}

std::shared_ptr<LiveOutput::Writer> LiveOutput::currentWriter() const
{
    std::lock_guard lock(m_writerLock);
    return m_writer;
}

void LiveOutput::start()
{
    if (m_thread.joinable()) {
        if (!currentWriter()->isFinished())
            return;
        // A writer that ended Failed has finished but must still be joined.
        m_thread.join();
    }
    auto writer = std::make_shared<Writer>(*this);
    {
        std::lock_guard lock(m_writerLock);
        m_writer = writer;
    }
    m_state.store(int(State::Connecting));
    emit stateChanged(m_id, State::Connecting, QStringLiteral("Connecting…"));
    m_thread = std::thread([writer] { writer->runThread(); });
}

void LiveOutput::stop()
{
    if (!m_thread.joinable())
        return;
    const std::shared_ptr<Writer> writer = currentWriter();
    writer->requestStop();
    // A recording has no lookup to sit in, and its last report (saved or
    // not) must be the true one, so it is always waited for.
    if (writer->waitUntilFinished(m_recording ? std::nullopt : std::optional(kStopWait))) {
        m_thread.join();
        return;
    }
    if (writer->release()) {
        m_thread.join();
        return;
    }
    // Stuck in a name lookup: the writer ends on its own once it returns
    // (the stop flag then fails the connection) and reports nothing more.
    m_thread.detach();
    m_state.store(int(State::Stopped));
    emit stateChanged(m_id, State::Stopped, QStringLiteral("Ended"));
}

QString LiveOutput::failureReason() const
{
    std::lock_guard lock(m_failureLock);
    return m_failureReason;
}

int LiveOutput::interruptCallback(void* stopFlag)
{
    return static_cast<const std::atomic<bool>*>(stopFlag)->load() ? 1 : 0;
}

void LiveOutput::push(const AVPacket* packet, bool isVideo)
{
    const State now = state();
    if (!packet || now == State::Failed || now == State::Stopped)
        return;
    if (const std::shared_ptr<Writer> writer = currentWriter())
        writer->push(packet, isVideo);
}

void LiveOutput::Writer::dropQueue()
{
    for (Entry& entry : m_queue)
        av_packet_free(&entry.packet);
    m_queue.clear();
}

void LiveOutput::Writer::report(State state, const QString& message)
{
    std::lock_guard lock(m_ownerLock);
    if (!m_owner)
        return;
    m_owner->m_state.store(int(state));
    emit m_owner->stateChanged(m_id, state, message);
}

void LiveOutput::Writer::countBytes(int size)
{
    std::lock_guard lock(m_ownerLock);
    if (m_owner)
        m_owner->m_bytesWritten.fetch_add(size);
}

void LiveOutput::Writer::countWritten(qint64 microseconds)
{
    std::lock_guard lock(m_ownerLock);
    if (m_owner)
        m_owner->m_writtenMicroseconds.store(std::max(m_owner->m_writtenMicroseconds.load(), microseconds));
}

// A recording's end: the reason is kept for the page's last word on it,
// before the state says Failed, so whoever sees Failed finds the reason.
void LiveOutput::Writer::reportFailure(const QString& reason, const QString& message)
{
    {
        std::lock_guard lock(m_ownerLock);
        if (m_owner) {
            std::lock_guard failure(m_owner->m_failureLock);
            m_owner->m_failureReason = reason;
        }
    }
    report(State::Failed, message);
}

bool LiveOutput::Writer::waitForStop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(m_queueLock);
    m_queueCondition.wait_for(lock, delay, [this] { return stopRequested(); });
    dropQueue();
    return stopRequested();
}

bool LiveOutput::Writer::open(QString* error)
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

QString LiveOutput::Writer::closeMuxer(bool writeTrailer)
{
    if (!m_muxer)
        return {};
    // The trailer writes the recording's last fragment, and closing flushes
    // what is still buffered: either can fail on a full disk.
    int ret = 0;
    if (writeTrailer && m_muxer->pb)
        ret = av_write_trailer(m_muxer);
    if (!(m_muxer->oformat->flags & AVFMT_NOFILE)) {
        const int closed = avio_closep(&m_muxer->pb);
        if (ret >= 0 && closed < 0)
            ret = closed;
    }
    avformat_free_context(m_muxer);
    m_muxer = nullptr;
    return ret < 0 ? ffmpegErrorText(ret) : QString();
}

void LiveOutput::Writer::run()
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
        // start() has said Connecting already.
        if (attempt > 0)
            report(State::Reconnecting, QStringLiteral("Reconnecting…"));
        if (m_recording)
            QDir().mkpath(QFileInfo(m_filePath).absolutePath());

        QString error;
        if (!open(&error)) {
            closeMuxer(false);
            if (stopRequested())
                return report(State::Stopped, error);
            if (m_recording)
                return reportFailure(error, error);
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
            // The end of this picture on the recording's clock (pictures are
            // one frame index apart), counted once the muxer has taken it.
            const qint64 pictureEnd = entry.isVideo ? av_rescale_q(packet->pts + 1, videoTimeBase, AVRational{1, 1000000}) : -1;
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
            countBytes(size);
            if (pictureEnd >= 0)
                countWritten(pictureEnd);
        }

        const QString closeError = closeMuxer(!failed);
        // A recording whose end didn't reach the disk is not saved, even
        // when it was stopped; what was written stays.
        if (m_recording && (failed || !closeError.isEmpty())) {
            const QString reason = failed ? writeError : closeError;
            return reportFailure(reason, QStringLiteral("Recording stopped: ") + reason);
        }
        if (!failed || stopRequested())
            return cleanEnd();

        attempt = 1;
        report(State::Reconnecting, QStringLiteral("Connection dropped (%1) — reconnecting").arg(writeError));
        if (waitForStop(kDropRetryDelay))
            return cleanEnd();
    }
}

} // namespace kavo
