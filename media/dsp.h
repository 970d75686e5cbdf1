#pragma once

// Signal-processing building blocks of the voice effects. Sound buffers are
// interleaved stereo float at 48 kHz.

#include <vector>

namespace kavo::dsp {

// Four parallel combs and two all-passes per channel; rt60 is the decay time
// to -60 dB in seconds, wet the share of reverberated sound. Same length.
std::vector<float> reverb(const std::vector<float>& sound, double rt60, double wet);

// Pitch moved by `cents`, duration kept. Same length.
std::vector<float> pitchShift(const std::vector<float>& sound, double cents);

// About ratio times as long, pitch kept (overlap-add with a similarity search).
// Sounds shorter than 4096 frames come back unchanged.
std::vector<float> timeStretch(const std::vector<float>& sound, double ratio);

} // namespace kavo::dsp
