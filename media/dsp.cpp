/*
 * Reworks whole stereo sounds in memory to add reverberation, change the pitch or change the
 * length. Each function takes a finished buffer and returns a new one, and nothing is kept between
 * calls. Pitch shifting is built on stretching: the sound is made longer or shorter at the same
 * pitch, then resampled to its old length, which moves the pitch. Counts and positions are in
 * frames, one left and one right sample, so buffer indices are twice as large.
 */
#include "media/dsp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kavo::dsp {

namespace {

constexpr int kRate = 48000;
constexpr int kWindow = 2048;
// Half a window, so each inner stretch of output is covered by two overlapping windows.
constexpr int kHop = 1024;
constexpr int kSearch = 480;
constexpr int kSearchStep = 4;
// 256 points 8 frames apart compare a span of 2048 frames, one whole window, at an eighth of the
// cost.
constexpr int kMatchPoints = 256;
constexpr int kMatchStride = 8;
constexpr int kMinimumFrames = 4096;

// Tunings from the classic 44.1 kHz reverb, scaled to our rate.
int scaledDelay(int tuning)
{
    // Truncates: 1557 becomes 1694 frames.
    return int(double(tuning) * kRate / 44100.0);
}

} // namespace

std::vector<float> reverb(const std::vector<float>& sound, double rt60, double wet)
{
    const size_t n = sound.size() / 2;
    std::vector<float> out(sound.size(), 0.0f);
    if (n == 0 || rt60 <= 0)
        return sound;
    static const int combTunings[] = {1557, 1617, 1491, 1422};
    static const int allPassTunings[] = {225, 556};
    std::vector<float> acc(n);
    for (int c = 0; c < 2; ++c) {
        // The right channel's combs are 23 frames longer, so the two tails differ and the reverb
        // sounds wide.
        const int spread = c == 0 ? 0 : 23;
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int tuning : combTunings) {
            const int d = spread + scaledDelay(tuning);
            // The gain per trip round the line that adds up to -60 dB after rt60 seconds. With d =
            // 1694 and rt60 = 1 it is about 0.78; longer lines get a smaller gain, so all four
            // combs die away together.
            const float g = float(std::pow(10.0, -3.0 * d / (rt60 * kRate)));
            std::vector<float> line(size_t(d), 0.0f);
            size_t k = 0;
            for (size_t j = 0; j < n; ++j) {
                // The slot is read before it is overwritten, so y is what went in d frames ago.
                const float y = line[k];
                line[k] = y * g + sound[2 * j + size_t(c)];
                acc[j] += 0.25f * y;
                if (++k == size_t(d))
                    k = 0;
            }
        }
        // These run in series on acc in place, the second taking the first's output, so they must
        // follow the finished comb sum.
        for (int tuning : allPassTunings) {
            const int d = scaledDelay(tuning);
            std::vector<float> line(size_t(d), 0.0f);
            size_t k = 0;
            for (size_t j = 0; j < n; ++j) {
                const float s = line[k];
                const float x = acc[j];
                line[k] = 0.5f * s + x;
                acc[j] = s - 0.5f * x;
                if (++k == size_t(d))
                    k = 0;
            }
        }
        const float wetGain = float(wet);
        // The dry sound never goes below half at wet = 1; wet = 0.4 keeps 0.8 of it.
        const float dryGain = float(1.0 - 0.5 * wet);
        for (size_t j = 0; j < n; ++j)
            out[2 * j + size_t(c)] = wetGain * acc[j] + dryGain * sound[2 * j + size_t(c)];
    }
    return out;
}

std::vector<float> pitchShift(const std::vector<float>& sound, double cents)
{
    if (std::abs(cents) < 1)
        return sound;
    // 1200 cents give r = 2: the stretch doubles the length, and stepping two frames at a time
    // brings it back an octave higher.
    const double r = std::pow(2.0, cents / 1200.0);
    const std::vector<float> s = timeStretch(sound, r);
    const size_t n = sound.size() / 2;
    const size_t m = s.size() / 2;
    std::vector<float> out(sound.size(), 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const double p = double(i) * r;
        const size_t e = size_t(p);
        // Interpolation needs frame e + 1 as well; past that the output stays at zero.
        if (e + 1 >= m)
            break;
        const float f = float(p - double(e));
        for (size_t c = 0; c < 2; ++c)
            out[2 * i + c] = (1.0f - f) * s[2 * e + c] + f * s[2 * (e + 1) + c];
    }
    return out;
}

std::vector<float> timeStretch(const std::vector<float>& sound, double ratio)
{
    const int64_t n = int64_t(sound.size() / 2);
    if (n < kMinimumFrames || ratio <= 0)
        return sound;
    const int64_t length = int64_t(double(n) * ratio);
    // The last window starts before length but can run almost a whole window past it, hence the
    // spare room, cut off at the end.
    std::vector<float> out(size_t(length + kWindow) * 2, 0.0f);
    std::vector<float> weight(size_t(length + kWindow), 0.0f);

    std::vector<float> window(kWindow);
    for (int k = 0; k < kWindow; ++k)
        window[size_t(k)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * k / (kWindow - 1)));

    // The similarity search reads a mono sum; zero outside the sound.
    std::vector<float> mono(static_cast<size_t>(n));
    for (int64_t f = 0; f < n; ++f)
        mono[size_t(f)] = sound[size_t(2 * f)] + sound[size_t(2 * f + 1)];
    const auto monoAt = [&](int64_t f) { return f >= 0 && f < n ? mono[size_t(f)] : 0.0f; };

    int64_t previous = 0;
    for (int64_t h = 0; kHop * h < length; ++h) {
        const int64_t position = kHop * h;
        // Output windows sit a fixed hop apart while input ones advance by kHop / ratio: at ratio
        // 2, window 3 is written at 3072 and read from about 1536.
        const int64_t nominal = int64_t((double(kHop) / ratio) * double(h));
        // Every window lies inside the input: one reaching past its end adds
        // nothing there, and the output it should have covered drops out.
        // Near the end the search keeps its full width below the last start
        // that fits, so it still finds the continuation in phase.
        const int64_t last = n - kWindow;
        const int64_t highest = std::min<int64_t>(nominal + kSearch, last);
        const int64_t lowest = std::max<int64_t>(0, highest - 2 * kSearch);
        // The minimum length keeps last at 2048 or more, so lowest stays below highest, as
        // std::clamp requires.
        int64_t start = std::clamp<int64_t>(nominal, lowest, highest);
        if (h > 0) {
            double best = 0;
            bool first = true;
            // Where the previous window would simply have run on. The candidate most like this
            // spot joins it with the waves in step.
            const int64_t reference = previous + kHop;
            for (int64_t candidate = lowest; candidate <= highest; candidate += kSearchStep) {
                double score = 0;
                for (int m = 0; m < kMatchPoints; ++m)
                    score += double(monoAt(reference + kMatchStride * m)) * double(monoAt(candidate + kMatchStride * m));
                if (first || score > best) {
                    best = score;
                    start = candidate;
                    first = false;
                }
            }
        }
        previous = start;
        for (int k = 0; k < kWindow; ++k) {
            const int64_t f = start + k;
            if (f < 0 || f >= n)
                continue;
            const float w = window[size_t(k)];
            out[size_t(2 * (position + k))] += w * sound[size_t(2 * f)];
            out[size_t(2 * (position + k) + 1)] += w * sound[size_t(2 * f + 1)];
            weight[size_t(position + k)] += w;
        }
    }

    out.resize(size_t(length) * 2);
    for (int64_t f = 0; f < length; ++f) {
        const float w = weight[size_t(f)];
        // Dividing by the summed windows evens out the level. At the very edges the sum is near
        // zero, and dividing would blow up noise.
        if (w > 0.001f) {
            out[size_t(2 * f)] /= w;
            out[size_t(2 * f + 1)] /= w;
        }
    }
    return out;
}

} // namespace kavo::dsp
