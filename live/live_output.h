#pragma once

#include "core/stream_target.h"
#include "live/live_encoder.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

struct AVCodecParameters;
struct AVPacket;

namespace kavo {

// One place the encoded live stream goes: a streaming destination (FLV over
// RTMP or RTMPS) or the local recording (fragmented MP4). It never
// re-encodes: it writes references to the encoder's packets with its own
// timestamp base, from its own writer thread. A destination reconnects on its
// own until stopped; the recording ends at its first failure.
class LiveOutput : public QObject
{
    Q_OBJECT

public:
    enum class State { Connecting, Live, Reconnecting, Failed, Stopped };
    Q_ENUM(State)

    // The recording.
    LiveOutput(QString id, QString label, QString filePath, LiveEncoder::StreamParams params);
    // A streaming destination.
    LiveOutput(QString id, QString label, StreamTarget target, LiveEncoder::StreamParams params);
    ~LiveOutput() override;

    LiveOutput(const LiveOutput&) = delete;
    LiveOutput& operator=(const LiveOutput&) = delete;

    // The output reads Connecting from here on, and says so before returning.
    void start();
    // Any thread. Queues a new reference to the packet (nothing is copied).
    void push(const AVPacket* packet, bool isVideo);
    // Returns after the writer thread's last stateChanged, at most about
    // half a second into a destination's blocking name lookup (which FFmpeg's
    // interrupt callback can't reach): that writer is let go to end on its own
    // once the lookup returns, and stop() reports Stopped "Ended" itself. A
    // recording is always waited for, so its last report is the true one.
    void stop();

    QString id() const { return m_id; }
    QString label() const { return m_label; }
    QString filePath() const { return m_filePath; }
    bool isRecording() const { return m_recording; }
    State state() const { return State(m_state.load()); }
    qint64 bytesWritten() const { return m_bytesWritten.load(); }
    // How far into the stream the written pictures reach, in seconds.
    double writtenSeconds() const { return double(m_writtenMicroseconds.load()) / 1e6; }
    // Why a recording stopped, in FFmpeg's words ("No space left on device");
    // empty while it runs or once it ended well.
    QString failureReason() const;

    // The certificate authorities an RTMPS server must be signed by: a PEM
    // file, or empty (the default) for the system's trust store. Set before
    // start.
    void setTrustedCertificates(const QString& caFile) { m_caFile = caFile; }

    // FFmpeg's interrupt callback: non-zero once the stop flag is set.
    static int interruptCallback(void* stopFlag);

signals:
    void stateChanged(QString id, kavo::LiveOutput::State state, QString message);

private:
    // Everything one run of the writer thread uses, shared by the output and
    // that thread, so a writer let go by stop() still owns what it touches.
    class Writer;
    friend class Writer;

    std::shared_ptr<Writer> currentWriter() const;

    QString m_id;
    QString m_label;
    QString m_filePath;
    bool m_recording = false;
    QString m_serverUrl;
    QString m_path;
    QString m_key;
    QString m_caFile;

    // Own copies: a destination may reconnect after the session has already
    // deleted its encoder, so the encoder's parameters can't be borrowed.
    AVCodecParameters* m_videoParams = nullptr;
    AVCodecParameters* m_audioParams = nullptr;
    int m_fps = 30;
    int m_sampleRate = 48000;

    std::atomic<int> m_state{int(State::Stopped)};
    std::atomic<qint64> m_bytesWritten{0};
    std::atomic<qint64> m_writtenMicroseconds{0};
    mutable std::mutex m_failureLock;         // guards m_failureReason
    QString m_failureReason;

    mutable std::mutex m_writerLock;          // guards m_writer against push()
    std::shared_ptr<Writer> m_writer;
    std::thread m_thread;
};

} // namespace kavo
