#pragma once

// A microphone made of a function of time: a QIODevice that, every 10 ms of
// a monotonic clock, makes the 48 kHz interleaved stereo float samples due
// since its last delivery readable and says so with readyRead, as a capture
// device does. Give it to LiveEngine::useMicrophoneDevice with a float,
// stereo, 48 kHz format.

#include <QElapsedTimer>
#include <QIODevice>
#include <QTimer>

#include <functional>

namespace kavo::test {

class FedMicrophone : public QIODevice
{
public:
    // The value of sample n (both channels), n counted from the clock's start.
    using Signal = std::function<float(qint64 n)>;

    FedMicrophone(const QElapsedTimer& clock, Signal signal);

    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void feed();

    const QElapsedTimer& m_clock;
    Signal m_signal;
    QByteArray m_pending;
    QTimer m_timer;
    qint64 m_next = 0;
};

// A flash and a click at the same moments: for the first 100 ms of every
// odd second of a clock the camera shows white, and the microphone plays a
// 20 ms 1 kHz burst from the same instant; between them quiet noise.
bool flashing(qint64 ms);
float clickTrack(qint64 sample);

} // namespace kavo::test
