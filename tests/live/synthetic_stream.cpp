/*
 * Makes a live stream out of drawn frames and a sine tone, and logs what its outputs report. run()
 * encodes picture and sound once, and the encoder's packet sink passes each packet to every
 * output. State changes arrive through direct connections on the thread that emits them, so the
 * log is guarded by a mutex and the key frame request is an atomic flag that run() picks up.
 * open() has to succeed before run(), which needs its size and rate; finish() comes after the last
 * run().
 */
#include "synthetic_stream.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>

#include <cmath>

namespace kavo::test {

void StateLog::attach(LiveOutput& output)
{
    // The lambda holds the shared reports, not the StateLog, so it stays valid after the log is
    // destroyed.
    QObject::connect(&output, &LiveOutput::stateChanged, &output,
                     [reports = m_reports](const QString&, LiveOutput::State state, const QString& message) {
                         QMutexLocker lock(&reports->lock);
                         reports->list.append({state, message});
                     }, Qt::DirectConnection);
}

QList<QPair<LiveOutput::State, QString>> StateLog::reports() const
{
    QMutexLocker lock(&m_reports->lock);
    return m_reports->list;
}

QStringList StateLog::messages() const
{
    QStringList texts;
    // Read through a const copy: a non-const one would detach from the list
    // the writer thread appends to.
    const auto list = reports();
    for (const auto& report : list)
        texts << report.second;
    return texts;
}

bool StateLog::waitFor(const std::function<bool(LiveOutput::State, const QString&)>& match, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Each round scans a copy from the first report on, so a state reached before the call
        // matches at once and `match` runs without the lock held.
        const auto list = reports();
        for (const auto& report : list) {
            if (match(report.first, report.second))
                return true;
        }
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool StateLog::waitForState(LiveOutput::State state, int timeoutMs) const
{
    return waitFor([state](LiveOutput::State s, const QString&) { return s == state; }, timeoutMs);
}

bool SyntheticStream::open(QSize size, int fps, QString* error, int kbps)
{
    m_size = size;
    m_fps = fps;
    if (!m_encoder.open(size, fps, kbps, QString(), error))
        return false;
    m_encoder.packetSink = [this](const AVPacket* packet, bool isVideo) {
        for (const auto& output : m_outputs)
            output->push(packet, isVideo);
    };
    return true;
}

void SyntheticStream::addOutput(const std::shared_ptr<LiveOutput>& output)
{
    QObject::connect(output.get(), &LiveOutput::stateChanged, output.get(),
                     [this](const QString&, LiveOutput::State state, const QString&) {
                         if (state == LiveOutput::State::Live && m_keyFrameOnLive)
                             m_keyFrameRequest.store(true);
                     }, Qt::DirectConnection);
    m_outputs.push_back(output);
}

QImage SyntheticStream::canvasFor(qint64 frame) const
{
    // Calm motion (no scene cut), so key frames come only when asked for and
    // every 2 s.
    QImage canvas(m_size, QImage::Format_RGB32);
    canvas.fill(QColor(60, 80, 110));
    QPainter painter(&canvas);
    const int side = m_size.height() / 6;
    painter.fillRect(int(frame * 4 % (m_size.width() - side)), m_size.height() / 3, side, side, QColor(230, 200, 40));
    painter.fillRect(0, m_size.height() - side / 2, int(frame % m_fps) * m_size.width() / m_fps, side / 4,
                     QColor(200, 60, 60));
    return canvas;
}

void SyntheticStream::run(double seconds, bool realTime)
{
    const qint64 frames = qint64(std::llround(seconds * m_fps));
    QElapsedTimer clock;
    clock.start();
    for (qint64 i = 0; i < frames; ++i) {
        if (realTime) {
            // Due times count from the start of the run, so oversleeping on one frame doesn't add
            // up over the following ones.
            const qint64 due = (i * 1000) / m_fps;
            while (clock.elapsed() < due)
                QThread::msleep(1);
        }
        // exchange() reads and clears the flag in one step; a request arriving during the encoding
        // stays set for the next frame.
        m_encoder.encodeVideo(canvasFor(m_frame), m_frame, m_keyFrameRequest.exchange(false));
        ++m_frame;
        // Audio follows the video clock, as the engine's mix does.
        const qint64 targetSamples = (m_frame * 48000) / m_fps;
        // Counting from the running total keeps rounding from drifting: at 144 fps the first three
        // frames get 333, 333 and 334 samples, exactly 1000 together.
        const int count = int(targetSamples - m_samples);
        m_audio.resize(size_t(count) * 2);
        for (int s = 0; s < count; ++s) {
            const float v = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * double(m_samples + s) / 48000.0));
            m_audio[size_t(s) * 2] = v;
            m_audio[size_t(s) * 2 + 1] = v;
        }
        m_samples = targetSamples;
        m_encoder.encodeAudio(m_audio.data(), count);
    }
}

void SyntheticStream::finish()
{
    m_encoder.flush();
}

} // namespace kavo::test
