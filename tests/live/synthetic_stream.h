#pragma once

#include "live/live_encoder.h"
#include "live/live_output.h"

#include <QImage>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace kavo::test {

// Every state report of one output, recorded on the writer thread. The
// reports live as long as the output's connection needs them, so a test that
// returns early (its log going away before the output) can't be written into
// after it is gone.
class StateLog
{
public:
    void attach(LiveOutput& output);
    QList<QPair<LiveOutput::State, QString>> reports() const;
    QStringList messages() const;
    // Runs the event loop until a report matches or the time is up.
    bool waitFor(const std::function<bool(LiveOutput::State, const QString&)>& match, int timeoutMs) const;
    bool waitForState(LiveOutput::State state, int timeoutMs) const;

private:
    struct Reports
    {
        QMutex lock;
        QList<QPair<LiveOutput::State, QString>> list;
    };
    std::shared_ptr<Reports> m_reports = std::make_shared<Reports>();
};

// A live session in miniature: a moving canvas and a 440 Hz tone encoded
// once by LiveEncoder and fanned out to every output, with a key frame
// requested whenever an output goes live, as the engine does.
class SyntheticStream
{
public:
    bool open(QSize size, int fps, QString* error, int kbps = 1200);
    LiveEncoder& encoder() { return m_encoder; }
    LiveEncoder::StreamParams params() const { return m_encoder.streamParams(); }

    void addOutput(const std::shared_ptr<LiveOutput>& output);
    // Off: outputs wait for the encoder's regular key frame (every 2 s).
    void setKeyFrameOnLive(bool on) { m_keyFrameOnLive = on; }
    // Encodes `seconds` of picture and sound; paced to the wall clock when
    // realTime, else as fast as the encoder goes.
    void run(double seconds, bool realTime);
    // Flushes the encoder; its last packets go to every output.
    void finish();

    qint64 framesEncoded() const { return m_frame; }

private:
    QImage canvasFor(qint64 frame) const;

    LiveEncoder m_encoder;
    QSize m_size;
    int m_fps = 30;
    qint64 m_frame = 0;
    qint64 m_samples = 0;
    std::atomic<bool> m_keyFrameRequest{false};
    bool m_keyFrameOnLive = true;
    std::vector<std::shared_ptr<LiveOutput>> m_outputs;
    std::vector<float> m_audio;
};

} // namespace kavo::test
