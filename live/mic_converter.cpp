/*
 * Decodes raw input frames to float and resamples them by walking an output position through the
 * gap between the previous input frame and the current one. reset must supply a format first;
 * convert then needs the buffers in stream order, because leftover bytes, phase and previous frame
 * carry over between calls. A format it can't use is refused before any of that state changes.
 */
#include "live/mic_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavo {

namespace {

int bytesPerSample(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8: return 1;
    case QAudioFormat::Int16: return 2;
    case QAudioFormat::Int32: return 4;
    case QAudioFormat::Float: return 4;
    default: return 0;
    }
}

float sampleAt(const char* data, QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        // Unsigned samples rest at 128: 0 gives -1.0 and 128 gives 0.0.
        return (float(static_cast<unsigned char>(*data)) - 128.0f) / 128.0f;
    case QAudioFormat::Int16: {
        qint16 v;
        std::memcpy(&v, data, sizeof v);
        return float(v) / 32768.0f;
    }
    case QAudioFormat::Int32: {
        qint32 v;
        std::memcpy(&v, data, sizeof v);
        return float(double(v) * (1.0 / 2147483648.0));
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, data, sizeof v);
        return v;
    }
    default:
        return 0.0f;
    }
}

} // namespace

void MicConverter::reset(const QAudioFormat& format)
{
    m_format = format;
    m_partial.clear();
    m_phase = 0.0;
}

bool MicConverter::convert(const QByteArray& bytes, std::vector<float>& out, float* peak)
{
    *peak = 0.0f;
    const QAudioFormat::SampleFormat sampleFormat = m_format.sampleFormat();
    const int sampleBytes = bytesPerSample(sampleFormat);
    if (sampleBytes == 0 || m_format.sampleRate() <= 0)
        return false;
    const int channels = std::max(m_format.channelCount(), 1);
    const int frameBytes = sampleBytes * channels;

    m_partial.append(bytes);
    const qsizetype frames = m_partial.size() / frameBytes;
    // Input frames per output frame: 0.5 at 24 kHz, 2.0 at 96 kHz.
    const double step = double(m_format.sampleRate()) / 48000.0;
    const char* data = m_partial.constData();
    out.reserve(out.size() + size_t(double(frames) / step + 2) * 2);
    for (qsizetype i = 0; i < frames; ++i) {
        const char* frame = data + i * frameBytes;
        const float left = sampleAt(frame, sampleFormat);
        const float right = channels >= 2 ? sampleAt(frame + sampleBytes, sampleFormat) : left;
        *peak = std::max({*peak, std::fabs(left), std::fabs(right)});
        // Phase 0 is the previous frame, 1 the current one. With step 0.5 an input frame yields
        // two outputs, at 0 and 0.5; with step 2.0 every second frame yields none.
        while (m_phase < 1.0) {
            const float p = float(m_phase);
            out.push_back(m_previousLeft + (left - m_previousLeft) * p);
            out.push_back(m_previousRight + (right - m_previousRight) * p);
            m_phase += step;
        }
        m_phase -= 1.0;
        m_previousLeft = left;
        m_previousRight = right;
    }
    // Ten bytes of 16-bit stereo hold two frames; the last two bytes stay.
    m_partial.remove(0, frames * frameBytes);
    return true;
}

} // namespace kavo
