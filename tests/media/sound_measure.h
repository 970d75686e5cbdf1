#pragma once

#include <vector>

namespace kavo::test {

// Frequency of a steady tone on the left channel of an interleaved stereo
// buffer, from its rising zero crossings between two frame positions.
double toneFrequency(const std::vector<float>& sound, long from, long to, double rate = 48000);

// Root mean square of one channel between two frame positions.
double channelRms(const std::vector<float>& sound, int channel, long from, long to);

// An interleaved stereo sine tone.
std::vector<float> sineTone(double frequency, double seconds, double level = 0.5, double rate = 48000);

} // namespace kavo::test
