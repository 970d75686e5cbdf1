// Synthesises the built-in sound-effect library: one WAV file per effect
// (RIFF/WAVE, 16-byte fmt chunk, 32-bit float, mono, 48 kHz) and the
// catalogue index.json, into the folder given on the command line.
//
// The build runs this on every fresh build tree instead of keeping binary
// sound files in the repository. Every effect draws its noise from its own
// fixed seed and the arithmetic is plain IEEE double, so the same source
// always makes the same files.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Sets both the time step of every synthesis loop and the rate field in the WAV header, so a
// change lengthens the buffers and keeps pitch and duration as they were.
constexpr int kRate = 48000;
constexpr double kPi = std::numbers::pi;
// -1.5 dBFS: clear of the -1 dBFS ceiling after float rounding.
const double kPeak = std::pow(10.0, -1.5 / 20.0);

using Buffer = std::vector<double>;

// splitmix64: tiny, well mixed and fully specified, so the noise is the same
// on every compiler and standard library.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        // Only the state carries over between calls, and its unsigned addition wraps harmlessly.
        // The lines below mix a copy, so the number of earlier draws alone decides which value
        // comes next from a given seed.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    double noise() { return range(-1, 1); }

private:
    std::uint64_t state_;
};

// Topology-preserving state-variable filter: stays stable while its cutoff
// sweeps, which the whooshes and risers do on every sample.
class Svf {
public:
    struct Out {
        double low, band, high;
    };
    // Advances the filter by one sample, so call it once per sample, in order, with a separate Svf
    // for each signal. All three outputs come from the same step; a caller picks the one it wants.
    Out process(double x, double cutoff, double q)
    {
        // The tangent below runs to infinity at half the sample rate, 24000 Hz. The clamp stops at
        // 21600 Hz, and the lower bound keeps the coefficient above zero.
        cutoff = std::clamp(cutoff, 10.0, kRate * 0.45);
        const double g = std::tan(kPi * cutoff / kRate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = x - ic2_;
        const double v1 = a1 * ic1_ + a2 * v3;
        const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
        // The two integrator states are stored for the next sample only after v1 and v2 have both
        // been worked out from the old ones.
        ic1_ = 2 * v1 - ic1_;
        ic2_ = 2 * v2 - ic2_;
        return {v2, v1, x - k * v1 - v2};
    }

private:
    double ic1_ = 0, ic2_ = 0;
};

// Eases from 0 at a to 1 at b with no slope at either end, and holds those values outside. It
// needs a and b to differ, as their distance is the divisor. With 0.93 and 1.0, x = 0.965 gives u
// = 0.5 and a result of 0.5.
double smoothstep(double a, double b, double x)
{
    const double u = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

// A sine whose frequency follows f(t); the phase is integrated so sweeps stay smooth.
class Oscillator {
public:
    double sine(double frequency)
    {
        // The value is read before the phase moves on, so a new oscillator starts at exactly 0.
        const double v = std::sin(phase_);
        phase_ += 2 * kPi * frequency / kRate;
        // One subtraction is enough as long as the frequency stays below the sample rate, since a
        // step is then shorter than a full turn.
        if (phase_ > 2 * kPi)
            phase_ -= 2 * kPi;
        return v;
    }
    // A few odd and even harmonics: a soft, tone-like timbre for the jingles.
    double tone(double frequency, const double* harmonics, int count)
    {
        double v = 0;
        for (int h = 0; h < count; ++h)
            v += harmonics[h] * std::sin(phase_ * (h + 1));
        phase_ += 2 * kPi * frequency / kRate;
        // Taking out whole turns leaves every harmonic where it was, because each runs at a whole
        // multiple of the phase. A non-integer multiple would jump here.
        if (phase_ > 2 * kPi * 64)
            phase_ = std::fmod(phase_, 2 * kPi);
        return v;
    }

private:
    double phase_ = 0;
};

Buffer whoosh(int n, Random& rng)
{
    Buffer x(n);
    Svf band, body;
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        // The sweep tops out where u to the power 0.8 is 0.5, at u of about 0.42, which is also
        // where the envelope peaks. The centre frequency goes from 220 Hz up to 220 * 14 = 3080 Hz
        // there and back down.
        const double sweep = std::sin(kPi * std::pow(u, 0.8));
        const double fc = 220 * std::pow(14.0, sweep);
        const double env = u < 0.42 ? std::pow(u / 0.42, 2) : std::pow((1 - u) / 0.58, 1.6);
        // One draw feeds both filters, so the low layer is the same noise an octave down. A draw
        // for each would change the sound and every later value.
        const double w = rng.noise();
        x[i] = env * (band.process(w, fc, 1.4).band + 0.35 * body.process(w, fc * 0.5, 0.7).low);
    }
    return x;
}

Buffer swish(int n, Random& rng)
{
    Buffer x(n);
    Svf band;
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        // Climbs from 1400 Hz to 1400 * 5 = 7000 Hz at 60% of the length and then stays there,
        // while the loudness already falls from 32% on.
        const double fc = 1400 * std::pow(5.0, std::sin(kPi * 0.5 * std::min(u / 0.6, 1.0)));
        const double env = u < 0.32 ? std::pow(u / 0.32, 1.5) : std::pow((1 - u) / 0.68, 2.2);
        x[i] = env * band.process(rng.noise(), fc, 1.8).band;
    }
    return x;
}

Buffer pop(int n, Random& rng)
{
    Buffer x(n);
    Oscillator osc;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // The pitch drops from 1160 Hz towards 260 Hz with a 12 ms time constant, so most of the
        // fall is over before the 22 ms decay has faded the tone.
        const double f = 260 + 900 * std::exp(-t / 0.012);
        const double env = smoothstep(0, 0.001, t) * std::exp(-t / 0.022);
        const double click = t < 0.0015 ? rng.noise() * (1 - t / 0.0015) * 0.3 : 0;
        x[i] = env * osc.sine(f) + click;
    }
    return x;
}

// Takes a generator it doesn't use, because every maker must fit the function pointer in Effect.
// The pitch rises here, from 380 Hz towards 1330 Hz, the reverse of pop.
Buffer bubble(int n, Random&)
{
    Buffer x(n);
    Oscillator osc;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double f = 380 + 950 * (1 - std::exp(-t / 0.028));
        const double env = smoothstep(0, 0.004, t) * std::exp(-t / 0.038);
        x[i] = env * osc.sine(f);
    }
    return x;
}

Buffer tick(int n, Random& rng)
{
    Buffer x(n);
    Oscillator a, b;
    Svf hp;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        // The noise is shaped before the filter, not after it, so the high-pass also removes the
        // low end of the burst's own sudden start.
        const double burst = hp.process(rng.noise() * std::exp(-t / 0.0012), 2500, 0.7).high;
        x[i] = burst + 0.8 * a.sine(3200) * std::exp(-t / 0.004) + 0.4 * b.sine(1850) * std::exp(-t / 0.006);
    }
    return x;
}

Buffer typekey(int n, Random& rng)
{
    Buffer x(n);
    Oscillator body, ring;
    Svf hp;
    const double release = 0.045;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double tr = t - release;
        double noise = std::exp(-t / 0.0018);
        double thud = std::exp(-t / 0.012);
        double clack = std::exp(-t / 0.005);
        // By 45 ms the first click's noise has decayed by exp(-25), so what is heard of noise from
        // here on is the release alone. The thud isn't struck again.
        if (tr >= 0) { // the key coming back up: a second, softer click
            noise += 0.45 * std::exp(-tr / 0.0015);
            clack += 0.3 * std::exp(-tr / 0.004);
        }
        x[i] = hp.process(rng.noise() * noise, 1600, 0.7).high + 0.6 * thud * body.sine(210)
               + 0.3 * clack * ring.sine(1450);
    }
    return x;
}

Buffer impact(int n, Random& rng)
{
    Buffer x(n);
    Oscillator osc;
    Svf lp;
    for (int i = 0; i < n; ++i) {
        // The boom slides from 157 Hz down towards 42 Hz.
        const double t = double(i) / kRate;
        const double f = 42 + 115 * std::exp(-t / 0.06);
        const double boom = smoothstep(0, 0.002, t) * std::exp(-t / 0.24) * osc.sine(f);
        const double hit = lp.process(rng.noise(), 900, 0.8).low * std::exp(-t / 0.035);
        // The tanh bounds the sum to within -1 and 1 and rounds off its peaks, which thickens the
        // start while the decaying tail passes almost unshaped.
        x[i] = std::tanh(1.6 * (boom + 0.9 * hit));
    }
    return x;
}

Buffer slam(int n, Random& rng)
{
    Buffer x(n);
    Oscillator osc;
    Svf band;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double f = 68 + 150 * std::exp(-t / 0.03);
        const double thump = smoothstep(0, 0.0015, t) * std::exp(-t / 0.09) * osc.sine(f);
        const double crack = band.process(rng.noise(), 1600, 0.7).band * std::exp(-t / 0.018);
        // Driven harder than impact, 2.2 against 1.6, so the attack is flattened more.
        x[i] = std::tanh(2.2 * (thump + 1.2 * crack));
    }
    return x;
}

Buffer glitch(int n, Random& rng)
{
    Buffer x(n, 0.0);
    int i = 0;
    while (i < n) {
        // Slices last 12 to 35 ms, roughly 576 to 1680 samples. The length is never 0, so the
        // outer loop always moves forward.
        const int len = int(rng.range(0.012, 0.035) * kRate);
        // unit() stays below 1, so this gives 0 to 3, each equally likely; 3 lands in the default
        // branch. All five values are drawn for every slice, even those its kind ignores.
        const int kind = int(rng.unit() * 4);
        const double amp = rng.range(0.4, 1.0);
        const double f = rng.range(180, 2200);
        const int hold = 1 + int(rng.unit() * 24); // sample-and-hold: the crushed sound
        double held = 0;
        // The second condition cuts the last slice off at the end of the buffer.
        for (int j = 0; j < len && i + j < n; ++j) {
            const double t = double(j) / kRate;
            double v = 0;
            switch (kind) {
            case 0: v = std::sin(2 * kPi * f * t) >= 0 ? 1 : -1; break;
            case 1:
                // A new value is drawn every hold samples and repeated in between. With hold at 24
                // that is 2000 values a second.
                if (j % hold == 0)
                    held = rng.noise();
                v = held;
                break;
            // Rounding to quarters leaves nine levels from -1 to 1. The squared time term makes
            // the pitch climb as f * (1 + 40 * t), to 2.4 times f at 35 ms.
            case 2: v = std::round(4 * std::sin(2 * kPi * f * (1 + 20 * t) * t)) / 4; break;
            default: v = 0; break; // a dropout
            }
            x[i + j] = amp * v;
        }
        i += len;
    }
    return x;
}

Buffer riser(int n, Random& rng)
{
    Buffer x(n);
    Oscillator osc;
    Svf band;
    const double harmonics[] = {1, 0.5, 0.33, 0.25};
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        // Rises evenly in pitch, from 180 Hz to 1800 Hz, and the noise band follows an octave
        // above it. The envelope grows until 93% of the length and then closes quickly.
        const double f = 180 * std::pow(10.0, u);
        const double env = std::pow(u, 1.6) * (1 - smoothstep(0.93, 1.0, u));
        const double air = band.process(rng.noise(), 2 * f, 2.0).band;
        x[i] = env * (0.6 * osc.tone(f, harmonics, 4) + 0.8 * air);
    }
    return x;
}

// ratio multiplies the bell's base frequency; decay is the time in seconds in which the partial
// falls to about 37%.
struct Partial {
    double ratio, amp, decay;
};

Buffer bell(int n, double f0, const std::vector<Partial>& partials)
{
    Buffer x(n, 0.0);
    for (const Partial& p : partials) {
        // Each partial needs its own oscillator, since the phase has to run on without a break at
        // that partial's frequency.
        Oscillator osc;
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            x[i] += p.amp * std::exp(-t / p.decay) * osc.sine(f0 * p.ratio);
        }
    }
    for (int i = 0; i < n; ++i)
        x[i] *= smoothstep(0, 0.002, double(i) / kRate);
    return x;
}

Buffer ding(int n, Random&)
{
    // The partials at 1 and 1.003 lie about 3 Hz apart and beat slowly against each other. Higher
    // partials die away sooner, so the tone mellows as it rings.
    return bell(n, 1046.5,
                {{1, 1, 0.34}, {1.003, 0.4, 0.3}, {2.0, 0.45, 0.2}, {2.76, 0.35, 0.15}, {4.07, 0.2, 0.1}, {5.4, 0.12, 0.07}});
}

Buffer sparkle(int n, Random& rng)
{
    Buffer x(n, 0.0);
    // The effect must last longer than the 0.12 s taken off below; a shorter one would give
    // negative start times and indexes before the buffer. At 0.7 s, grains start between 0 and
    // 0.58 s, which leaves the last one twice the longest decay to ring out.
    const double span = double(n) / kRate;
    for (int g = 0; g < 30; ++g) {
        // Denser at the start, thinning out towards the end.
        const double start = std::pow(rng.unit(), 1.6) * (span - 0.12);
        const double f = rng.range(3000, 9000);
        const double decay = rng.range(0.02, 0.06);
        // Later grains are quieter: one starting at 0.35 s of 0.7 s has half the level of one at
        // the start.
        const double amp = (1 - start / span) * rng.range(0.4, 1.0);
        const int first = int(start * kRate);
        Oscillator osc;
        for (int i = first; i < n; ++i) {
            const double t = double(i - first) / kRate;
            x[i] += amp * smoothstep(0, 0.001, t) * std::exp(-t / decay) * osc.sine(f);
        }
    }
    Svf hp;
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        x[i] += 0.08 * (1 - u) * hp.process(rng.noise(), 7000, 0.7).high;
    }
    return x;
}

Buffer swell(int n, Random& rng)
{
    Buffer x(n);
    Svf lp;
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        // The cutoff opens from 400 Hz to 4000 Hz by 88% of the length, where the envelope also
        // peaks; the last 12% only fades.
        const double fc = 400 * std::pow(10.0, std::min(u / 0.88, 1.0));
        const double env = u < 0.88 ? std::pow(u / 0.88, 2.2) : std::pow((1 - u) / 0.12, 1.5);
        x[i] = env * lp.process(rng.noise(), fc, 0.9).low;
    }
    return x;
}

Buffer shine(int n, Random& rng)
{
    Buffer x(n, 0.0);
    const double freqs[] = {2637, 3136, 3951, 4699, 5274, 6272};
    for (double f : freqs) {
        Oscillator osc;
        // Rate and phase are drawn per tone, so the six shimmer out of step instead of pulsing
        // together.
        const double rate = rng.range(9, 14);
        const double phase = rng.range(0, 2 * kPi);
        for (int i = 0; i < n; ++i) {
            const double u = double(i) / n;
            const double t = double(i) / kRate;
            const double tremolo = 0.6 + 0.4 * std::sin(2 * kPi * rate * t + phase);
            // The tremolo lies between 0.2 and 1, and dividing by the six tones keeps their sum
            // within -1 and 1. A tone added to the list needs a new divisor.
            x[i] += tremolo * osc.sine(f * (1 + 0.08 * u)) / 6;
        }
    }
    Svf hp;
    for (int i = 0; i < n; ++i) {
        const double u = double(i) / n;
        const double env = smoothstep(0, 0.16, u) * std::pow(1 - u, 1.3);
        // The envelope goes on after all tones are summed, so tones and noise swell and fade as
        // one.
        x[i] = env * (x[i] + 0.15 * hp.process(rng.noise(), 8000, 0.7).high);
    }
    return x;
}

// start and length are in seconds. The length must be above 0, because jingle divides by it.
struct Note {
    double frequency, start, length;
    double bend = 0; // semitones the pitch slides over the note
    double vibrato = 0; // depth in semitones, 5.5 Hz
};

Buffer jingle(int n, const std::vector<Note>& notes, const std::vector<double>& harmonics, double decay)
{
    Buffer x(n, 0.0);
    for (const Note& note : notes) {
        Oscillator osc;
        const int first = int(note.start * kRate);
        // A note running past the effect's duration is cut off here before its own fade is done,
        // so the duration in kEffects has to cover the last note's end.
        const int last = std::min(n, int((note.start + note.length) * kRate));
        for (int i = first; i < last; ++i) {
            const double t = double(i - first) / kRate;
            const double u = t / note.length;
            // The vibrato grows in between 20% and 60% of the note, so the attack is on pitch. A
            // bend of -1.5 ends at 2^(-1.5/12), or 0.917 times the starting frequency.
            const double semis = note.bend * u + note.vibrato * std::sin(2 * kPi * 5.5 * t) * smoothstep(0.2, 0.6, u);
            const double f = note.frequency * std::pow(2.0, semis / 12);
            const double env = smoothstep(0, 0.006, t) * std::exp(-t / decay) * (1 - smoothstep(0.82, 1.0, u));
            // Notes are added, so they may overlap or sound together as a chord.
            x[i] += env * osc.tone(f, harmonics.data(), int(harmonics.size()));
        }
    }
    return x;
}

const std::vector<double> kBright = {1, 0.45, 0.25, 0.12};
const std::vector<double> kBrass = {1, 0.8, 0.6, 0.45, 0.3, 0.2};

Buffer verdictDown(int n, Random&)
{
    // The second note enters at 0.2 s while the first, 0.22 s long, is finishing its fade, which
    // ties them together. The last ends at 0.84 s, inside the 0.85 s in the table.
    return jingle(n, {{392.0, 0.0, 0.22}, {311.1, 0.2, 0.22}, {261.6, 0.4, 0.44}}, kBright, 0.3);
}

Buffer verdictMid(int n, Random&)
{
    return jingle(n, {{392.0, 0.0, 0.18}, {392.0, 0.18, 0.4}}, kBright, 0.3);
}

Buffer verdictUp(int n, Random&)
{
    return jingle(n, {{523.3, 0.0, 0.15}, {659.3, 0.13, 0.15}, {784.0, 0.26, 0.53}}, kBright, 0.35);
}

Buffer verdictZevk(int n, Random&)
{
    // The last two notes start together and form a chord with a slight vibrato and no bend.
    return jingle(n,
                  {{523.3, 0.0, 0.12}, {659.3, 0.1, 0.12}, {784.0, 0.2, 0.12}, {1046.5, 0.3, 0.78, 0, 0.25},
                   {1318.5, 0.3, 0.78, 0, 0.25}},
                  kBright, 0.45);
}

Buffer verdictPloon(int n, Random&)
{
    // The sad slide: four falling notes, the last one drooping with a wobble.
    return jingle(n,
                  {{293.7, 0.0, 0.3, -0.5}, {277.2, 0.3, 0.3, -0.5}, {261.6, 0.6, 0.3, -0.5},
                   {246.9, 0.9, 0.6, -1.5, 0.5}},
                  kBrass, 0.9);
}

// id names the file and both strings go into index.json unescaped, so neither may hold a quote or
// backslash. The volume is only listed in the index; it doesn't scale the samples.
struct Effect {
    const char* id;
    const char* name;
    double duration;
    double volume;
    Buffer (*make)(int, Random&);
};

// The position in this table decides an effect's seed. Adding an entry at the end leaves the
// others as they are, while inserting or reordering changes the noise of those that move.
const Effect kEffects[] = {
    {"whoosh", "Whoosh", 0.6, 0.19, whoosh},
    {"swish", "Swish", 0.28, 0.165, swish},
    {"pop", "Pop", 0.1, 0.33, pop},
    {"bubble", "Bubble", 0.13, 0.155, bubble},
    {"tick", "Tick", 0.04, 0.36, tick},
    {"typekey", "Key", 0.07, 0.33, typekey},
    {"impact", "Impact", 0.8, 0.13, impact},
    {"slam", "Slam", 0.4, 0.13, slam},
    {"glitch", "Glitch", 0.3, 0.12, glitch},
    {"riser", "Riser", 1.3, 0.16, riser},
    {"ding", "Ding", 0.9, 0.1, ding},
    {"sparkle", "Sparkle", 0.7, 0.1, sparkle},
    {"swell", "Swell", 0.9, 0.175, swell},
    {"shine", "Shine", 0.95, 0.12, shine},
    {"verdict-down", "Verdict: low", 0.85, 0.16, verdictDown},
    {"verdict-mid", "Verdict: mid", 0.6, 0.17, verdictMid},
    {"verdict-up", "Verdict: high", 0.8, 0.16, verdictUp},
    {"verdict-zevk", "Verdict: Zevk", 1.1, 0.17, verdictZevk},
    {"verdict-ploon", "Verdict: Ploon", 1.5, 0.18, verdictPloon},
};

// Fades at both ends (so no effect starts or stops with a click), the mean
// taken out under the fade window (so the faded result has no DC), then the
// peak set just under the ceiling.
std::vector<float> finish(Buffer x)
{
    const int n = int(x.size());
    // A quarter of the length at most, so the two fades can't meet even in a very short effect.
    // The 0.04 s tick has 1920 samples and still gets both fades in full.
    const int fadeIn = std::min(n / 4, int(0.002 * kRate));
    const int fadeOut = std::min(n / 4, int(0.008 * kRate));
    Buffer w(n, 1.0);
    for (int i = 0; i < fadeIn; ++i)
        w[i] = 0.5 - 0.5 * std::cos(kPi * i / fadeIn);
    for (int i = 0; i < fadeOut; ++i)
        w[n - 1 - i] = 0.5 - 0.5 * std::cos(kPi * i / fadeOut);

    double weighted = 0, weights = 0;
    for (int i = 0; i < n; ++i) {
        weighted += x[i] * w[i];
        weights += w[i];
    }
    // Weighted by the window, because the plain mean would leave a remainder once the fades are
    // applied. With this offset the windowed samples sum to zero.
    const double offset = weights > 0 ? weighted / weights : 0;
    double peak = 0;
    for (int i = 0; i < n; ++i) {
        x[i] = (x[i] - offset) * w[i];
        peak = std::max(peak, std::abs(x[i]));
    }
    std::vector<float> out(n);
    // A silent buffer gets gain 0 and stays silent instead of dividing by zero.
    const double gain = peak > 0 ? kPeak / peak : 0;
    for (int i = 0; i < n; ++i)
        out[i] = float(x[i] * gain);
    return out;
}

// Shifts put the lowest byte first, as WAV requires, whatever the byte order of the machine.
void putU32(std::string& s, std::uint32_t v)
{
    for (int b = 0; b < 4; ++b)
        s.push_back(char((v >> (8 * b)) & 0xFF));
}

void putU16(std::string& s, std::uint16_t v)
{
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "sfx_generator: can't write %s\n", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a short write, and closing can fail too when the last buffered
    // bytes can't be stored, so both results count.
    return std::fclose(f) == 0 && ok;
}

std::string wav(const std::vector<float>& samples)
{
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 4);
    std::string s;
    s.append("RIFF");
    // The size counts everything after this field: 4 bytes for WAVE, 24 for the format chunk and 8
    // for the data header. For 0.6 s that is 28800 samples, 115200 data bytes and 115236 here.
    putU32(s, 36 + dataBytes);
    s.append("WAVE");
    s.append("fmt ");
    putU32(s, 16);
    putU16(s, 3); // IEEE float
    putU16(s, 1);
    putU32(s, kRate);
    putU32(s, kRate * 4);
    putU16(s, 4);
    putU16(s, 32);
    s.append("data");
    putU32(s, dataBytes);
    for (float v : samples) {
        std::uint32_t bits;
        // Copies the bit pattern; a cast would convert the sample to an integer.
        std::memcpy(&bits, &v, 4);
        putU32(s, bits);
    }
    return s;
}

std::string number(double v)
{
    char text[32];
    // Ten digits hide binary rounding, so 0.165 is printed as 0.165. The program never sets a
    // locale, so the decimal sign is the point JSON needs.
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfx_generator <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string index = "{\n  \"effects\": [\n";
    std::uint64_t seed = 0x4B41564F53465831ull;
    for (const Effect& e : kEffects) {
        Random rng(seed++);
        // Rounded, since a product just below a whole number would otherwise lose a sample.
        const int n = int(std::llround(e.duration * kRate));
        const std::string file = std::string(e.id) + "-v2.wav";
        // The folder must exist already. The first failure ends the run with code 1, leaving the
        // sounds written so far; the index comes last, so it is only written once every sound it
        // lists is in place.
        if (!writeFile(folder + "/" + file, wav(finish(e.make(n, rng)))))
            return 1;
        // Compares addresses to find the first entry, which gets no comma before it.
        if (&e != kEffects)
            index += ",\n";
        index += "    {\"id\": \"" + std::string(e.id) + "\", \"name\": \"" + e.name + "\", \"duration\": "
                 + number(e.duration) + ", \"volume\": " + number(e.volume) + ", \"file\": \"" + file + "\"}";
    }
    index += "\n  ],\n  \"version\": 2\n}\n";
    return writeFile(folder + "/index.json", index) ? 0 : 1;
}
