#pragma once

// Microphone bytes in whatever format the device opened with, turned into
// 48 kHz interleaved stereo float: a mono input feeds both channels and the
// sample rate is converted linearly, carried across buffers.

#include <QAudioFormat>
#include <QByteArray>

#include <vector>

namespace kavo {

class MicConverter
{
public:
    // A new device: the rate phase and any partial frame start afresh; the
    // previous input sample stays, so the first output joins smoothly.
    void reset(const QAudioFormat& format);

    // Appends the converted samples to out and sets *peak to the largest
    // absolute input sample of this buffer. Bytes that don't make a whole
    // input frame are kept for the next call, so no later sample shifts.
    // False (nothing appended) when the format has no known sample type.
    bool convert(const QByteArray& bytes, std::vector<float>& out, float* peak);

    const QAudioFormat& format() const { return m_format; }

private:
    QAudioFormat m_format;
    QByteArray m_partial;
    double m_phase = 0.0;
    float m_previousLeft = 0.0f;
    float m_previousRight = 0.0f;
};

} // namespace kavo
