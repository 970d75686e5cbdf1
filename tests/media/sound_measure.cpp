/*
 * Makes and measures interleaved stereo float sound, so tests can check pitch and loudness without
 * comparing samples. Positions are frames, with frame i at indices 2i and 2i + 1, and ranges that
 * run past the buffer are cut at its end.
 */
#include "sound_measure.h"

#include <cmath>

namespace kavo::test {

// The first rising crossing only marks the start, so the later ones count whole periods up to the
// last: 600 periods over 28800 frames at 48000 give 1000 Hz. Fewer than two crossings give 0.
double toneFrequency(const std::vector<float>& sound, long from, long to, double rate)
{
    long first = -1, last = -1, crossings = 0;
    for (long i = from + 1; i < to && size_t(2 * i) < sound.size(); ++i) {
        if (sound[size_t(2 * (i - 1))] < 0 && sound[size_t(2 * i)] >= 0) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    if (crossings < 1)
        return 0;
    return crossings * rate / double(last - first);
}

// Channel 0 is left and 1 is right. An empty range gives 0 instead of dividing by zero. Whole
// periods of a sine of level 0.5 give about 0.354.
double channelRms(const std::vector<float>& sound, int channel, long from, long to)
{
    double sum = 0;
    long count = 0;
    for (long i = from; i < to && size_t(2 * i + 1) < sound.size(); ++i) {
        const double s = sound[size_t(2 * i + channel)];
        sum += s * s;
        ++count;
    }
    return count ? std::sqrt(sum / count) : 0;
}

std::vector<float> sineTone(double frequency, double seconds, double level, double rate)
{
    const size_t frames = size_t(seconds * rate);
    std::vector<float> sound(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        sound[2 * i] = sound[2 * i + 1] = float(level * std::sin(2 * M_PI * frequency * double(i) / rate));
    return sound;
}

} // namespace kavo::test
