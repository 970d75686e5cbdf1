/*
 * Turns a function of the sample number into a live stereo stream: a timer tick compares the clock
 * with the number of samples made so far, appends the missing ones to a byte buffer, and reads
 * take them from its front. The clock alone decides how many samples are due, so a late tick
 * delays samples but loses none.
 */
#include "support/fed_microphone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kavo::test {

FedMicrophone::FedMicrophone(const QElapsedTimer& clock, Signal signal)
    : m_clock(clock)
    , m_signal(std::move(signal))
{
    open(QIODevice::ReadOnly);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { feed(); });
    m_timer.start();
}

qint64 FedMicrophone::bytesAvailable() const
{
    return m_pending.size() + QIODevice::bytesAvailable();
}

qint64 FedMicrophone::readData(char* data, qint64 max)
{
    const qint64 n = std::min<qint64>(max, m_pending.size());
    std::memcpy(data, m_pending.constData(), size_t(n));
    m_pending.remove(0, n);
    return n;
}

void FedMicrophone::feed()
{
    // At 25 ms due is 1200; with 480 samples already made, this tick makes the other 720.
    const qint64 due = m_clock.nsecsElapsed() * 48000 / 1'000'000'000;
    if (due <= m_next)
        return;
    std::vector<float> block;
    block.reserve(size_t(due - m_next) * 2);
    for (; m_next < due; ++m_next) {
        const float v = m_signal(m_next);
        block.push_back(v);
        block.push_back(v);
    }
    m_pending.append(reinterpret_cast<const char*>(block.data()), qsizetype(block.size() * sizeof(float)));
    emit readyRead();
}

bool flashing(qint64 ms)
{
    const qint64 phase = ms % 2000;
    return phase >= 1000 && phase < 1100;
}

float clickTrack(qint64 sample)
{
    // The cycle is two seconds; the burst covers samples 48000 to 48959, starting where flashing()
    // turns true at 1000 ms.
    const qint64 phase = sample % 96000;
    if (phase >= 48000 && phase < 48960)
        return 0.8f * float(std::sin(2 * M_PI * 1000.0 * double(phase - 48000) / 48000.0));
    // Quiet noise, so the sound is never exactly silent.
    quint32 x = quint32(sample) * 2654435761u;
    x ^= x >> 13;
    return float(x & 0xff) / 255.0f * 0.01f;
}

} // namespace kavo::test
