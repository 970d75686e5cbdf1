#include "media/voice_effects.h"

#include "media/audio_decoder.h"
#include "media/dsp.h"
#include "media/media_input.h"
#include "media/media_probe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kavo {

namespace {

constexpr int kRate = 48000;
constexpr double kLongestSeconds = 1200.0;

const QString kNoSound = QStringLiteral("There's no sound in that file.");
const QString kTooLong = QStringLiteral("Voice effects work on sounds up to 20 minutes.");

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// A 55 Hz square gate: full level in the first half of each period, 0.16 in the second.
void robotGate(std::vector<float>& sound)
{
    const size_t n = sound.size() / 2;
    for (size_t i = 0; i < n; ++i) {
        const double s = std::sin(double(i) * 2.0 * M_PI * 55.0 / kRate);
        const float m = float((s >= 0 ? 1.0 : -0.4) * 0.6 + 0.4);
        sound[2 * i] *= m;
        sound[2 * i + 1] *= m;
    }
}

// Band-limited to a small horn's range, then driven into saturation.
void megaphone(std::vector<float>& sound)
{
    const double a = std::exp(-2.0 * M_PI * 3200.0 / kRate);
    const double b = std::exp(-2.0 * M_PI * 450.0 / kRate);
    const size_t n = sound.size() / 2;
    for (size_t c = 0; c < 2; ++c) {
        double lp = 0, hp = 0, lpPrevious = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = sound[2 * i + c];
            lp = (1 - a) * x + a * lp;
            hp = b * (hp + lp - lpPrevious);
            lpPrevious = lp;
            sound[2 * i + c] = float(std::tanh(6 * hp) * 0.55 * 0.4 + hp * 0.6);
        }
    }
}

// The whole sound of a decoder whose length is not known in advance.
// False when it runs past the longest sound we take.
bool readToEnd(AudioDecoder& decoder, std::vector<float>& buffer)
{
    std::vector<float> block(size_t(kRate) * 2);
    for (int64_t b = 0; !decoder.atEnd() || b == 0; ++b) {
        if (double(b) >= kLongestSeconds + 1)
            return false;
        decoder.read(double(b), block.data(), kRate);
        buffer.insert(buffer.end(), block.begin(), block.end());
    }
    // The last block runs past the end; keep what was decoded.
    const size_t decoded = size_t(std::max<int64_t>(decoder.decodedFrames(), 0)) * 2;
    if (decoded < buffer.size())
        buffer.resize(decoded);
    return double(buffer.size() / 2) <= kLongestSeconds * kRate;
}

// Whether the file itself says how long it is. FFmpeg guesses the length of
// raw streams (ADTS AAC, MP3 without a header) from their bit rate; such a
// guess can be far off either way, so it counts as unknown and the sound is
// decoded to its end instead.
bool durationIsStated(const QString& path)
{
    AVFormatContext* ctx = nullptr;
    if (openMediaInput(path, &ctx) < 0)
        return false;
    const bool stated = ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0
        && ctx->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;
    avformat_close_input(&ctx);
    return stated;
}

} // namespace

QStringList voiceEffectNames()
{
    return {"none", "chipmunk", "deepVoice", "robot", "echo", "megaphone", "helium", "giant"};
}

std::vector<float> processVoiceEffect(const std::vector<float>& sound, const QString& effect)
{
    std::vector<float> out;
    if (effect == QLatin1String("chipmunk")) {
        out = dsp::pitchShift(sound, 700);
    } else if (effect == QLatin1String("helium")) {
        out = dsp::pitchShift(sound, 1000);
    } else if (effect == QLatin1String("deepVoice")) {
        out = dsp::pitchShift(sound, -500);
    } else if (effect == QLatin1String("giant")) {
        out = dsp::reverb(dsp::pitchShift(sound, -800), 3.5, 0.25);
    } else if (effect == QLatin1String("echo")) {
        out = dsp::reverb(sound, 2.6, 0.45);
    } else if (effect == QLatin1String("robot")) {
        out = dsp::pitchShift(sound, -200);
        robotGate(out);
    } else if (effect == QLatin1String("megaphone")) {
        out = sound;
        megaphone(out);
    } else {
        out = sound;
    }
    for (float& s : out)
        s = std::clamp(s, -1.0f, 1.0f);
    return out;
}

bool applyVoiceEffect(const QString& inPath, const QString& effect, const QString& outWavPath, QString* error)
{
    const MediaInfo info = probeMedia(inPath);
    if (!info.ok) {
        setError(error, info.error);
        return false;
    }
    if (!info.hasAudio) {
        setError(error, kNoSound);
        return false;
    }
    const double duration = durationIsStated(inPath) ? info.duration : 0.0;
    if (duration > kLongestSeconds) {
        setError(error, kTooLong);
        return false;
    }

    AudioDecoder decoder(inPath);
    if (!decoder.isOpen()) {
        setError(error, kNoSound);
        return false;
    }
    std::vector<float> buffer;
    if (duration > 0) {
        const int64_t frames = int64_t(duration * kRate);
        buffer.assign(size_t(frames) * 2, 0.0f);
        for (int64_t b = 0; b * kRate < frames; ++b) {
            const int64_t count = std::min<int64_t>(kRate, frames - b * kRate);
            decoder.read(double(b), buffer.data() + size_t(b * kRate) * 2, int(count));
        }
    } else if (!readToEnd(decoder, buffer)) {
        setError(error, kTooLong);
        return false;
    }
    if (decoder.decodedFrames() == 0 || buffer.empty()) {
        setError(error, kNoSound);
        return false;
    }

    return writeWav16(outWavPath, processVoiceEffect(buffer, effect), error);
}

} // namespace kavo
