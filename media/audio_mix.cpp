#include "media/audio_mix.h"

#include "media/audio_decoder.h"
#include "media/effects.h"
#include "model/project.h"
#include "model/project_store.h"
#include "model/timeline_edits.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

constexpr int kRate = 48000;
// Volume keyframes are evaluated every 10 ms, not per sample.
constexpr int kVolumeStep = 480;
// A source never reads more than this many frames for one block. Only a
// speed far outside anything the editor offers gets near it; the bound keeps
// such a draft from asking for an absurd buffer.
constexpr double kMaxReadFrames = 1 << 24;

bool hasVolumeKeys(const QJsonObject& raw)
{
    const QJsonObject volume = raw.value(QLatin1String("volume")).toObject();
    return !volume.value(QLatin1String("keyframes")).toArray().isEmpty();
}

// Video clips and audio clips share these fields under the same names.
template <typename Clip>
AudioSource sourceFor(const Clip& clip)
{
    AudioSource source;
    source.id = clip.id;
    source.path = ProjectStore::localPath(clip.assetID);
    source.start = clip.timelineRange.start;
    source.duration = clip.timelineRange.duration;
    source.sourceStart = clip.sourceStart;
    // A draft written elsewhere may hold any speed; past the editor's own
    // bound the sound plays at that bound (the read position would overflow).
    source.speed = clip.speed > 0 ? std::min(clip.speed, edit::kMaxSpeed) : 1.0;
    source.volume = clip.volume;
    source.volumeJson = clip.raw.value(QLatin1String("volume"));
    return source;
}

void addVideo(MixPlan& plan, const VideoClip& clip)
{
    if ((hasVolumeKeys(clip.raw) || clip.volume > 0.0001) && clip.timelineRange.duration > 0)
        plan.sources.push_back(sourceFor(clip));
}

double laneGain(const QJsonArray& lanes, int lane)
{
    if (lane < 0 || lane >= lanes.size())
        return 1.0;
    const QJsonValue value = lanes.at(lane);
    return value.isDouble() ? value.toDouble() : 1.0;
}

} // namespace

AudioSource::AudioSource() = default;
AudioSource::AudioSource(AudioSource&&) noexcept = default;
AudioSource& AudioSource::operator=(AudioSource&&) noexcept = default;
AudioSource::~AudioSource() = default;

MixPlan buildMixPlan(const Project& project)
{
    MixPlan plan;
    const QJsonArray lanes = project.raw.value(QLatin1String("audioLaneVolumes")).toArray();

    for (const VideoClip& clip : project.videoClips)
        addVideo(plan, clip);
    for (const Overlay& overlay : project.overlays)
        addVideo(plan, overlay.video);

    for (const AudioClip& clip : project.audioClips) {
        const double gain = laneGain(lanes, clip.lane);
        const bool keys = hasVolumeKeys(clip.raw);
        // A muted lane silences its clips even when they carry volume keys.
        if (!((keys || clip.volume * gain > 0.0001) && gain > 0.0001 && clip.timelineRange.duration > 0))
            continue;
        AudioSource source = sourceFor(clip);
        source.gain = gain;
        source.fadeIn = clip.fadeIn;
        source.fadeOut = clip.fadeOut;
        plan.sources.push_back(std::move(source));
    }
    return plan;
}

void mixAudio(MixPlan& plan, double time, int frames, float* out)
{
    if (frames < 1 || !out)
        return;
    std::fill(out, out + std::size_t(frames) * 2, 0.0f);
    const double blockEnd = time + double(frames) / kRate;

    for (AudioSource& source : plan.sources) {
        const double end = source.start + source.duration;
        if (!(time < end && source.start < blockEnd))
            continue;
        if (!source.opened) {
            source.opened = true;
            source.decoder = std::make_unique<AudioDecoder>(source.path);
        }
        if (!source.decoder || !source.decoder->isOpen())
            continue;

        // Bounded to the block before the cast: a long clip far from the
        // block would otherwise overflow int and be skipped as silent.
        const int first = int(std::max(0.0, std::ceil((source.start - time) * kRate)));
        const int last = int(std::min(std::ceil((end - time) * kRate), double(frames)));
        const int count = last - first;
        if (count < 1)
            continue;

        const double blockStart = time + double(first) / kRate;
        const double sourceTime = (blockStart - source.start) * source.speed + source.sourceStart;
        const int toRead = int(std::min(std::ceil(count * source.speed), kMaxReadFrames)) + 2;
        plan.scratch.resize(std::size_t(toRead) * 2);
        source.decoder->read(sourceTime, plan.scratch.data(), toRead);
        const float* s = plan.scratch.data();

        for (int j = 0; j < count; ++j) {
            const double tj = blockStart + double(j) / kRate;
            const double local = tj - source.start;
            if (j % kVolumeStep == 0)
                source.currentVolume = effects::numberOr(source.volumeJson, local, source.volume) * source.gain;
            // Keys at the ends of the number range give inf x 0: no level.
            double level = std::isfinite(source.currentVolume) ? source.currentVolume : 0.0;
            if (source.fadeIn > 0)
                level *= std::clamp(local / source.fadeIn, 0.0, 1.0);
            if (source.fadeOut > 0)
                level *= std::clamp((end - tj) / source.fadeOut, 0.0, 1.0);
            if (!std::isfinite(level))
                level = 0.0;

            const double p = j * source.speed;
            const int i = std::min(int(p), toRead - 1);
            const double f = p - i;
            const int i2 = std::min(i + 1, toRead - 1);
            float* o = out + std::size_t(first + j) * 2;
            for (int c = 0; c < 2; ++c) {
                const double a = s[std::size_t(i) * 2 + c];
                const float diff = s[std::size_t(i2) * 2 + c] - s[std::size_t(i) * 2 + c];
                o[c] = float(o[c] + level * (a + f * diff));
            }
        }
    }

    for (int k = 0; k < frames * 2; ++k)
        out[k] = std::isfinite(out[k]) ? std::clamp(out[k], -1.0f, 1.0f) : 0.0f;
}

} // namespace kavo
