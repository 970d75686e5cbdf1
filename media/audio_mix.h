#pragma once

// The sound of a draft as one stream: 48 kHz, interleaved stereo, float in
// [-1, 1]. A plan is a snapshot of everything that sounds, built once per
// playback or job; it owns the decoders, so it is the thing that moves forward
// through the timeline, block after block, on one thread.

#include <QJsonValue>
#include <QString>

#include <memory>
#include <vector>

namespace kavo {

class AudioDecoder;
struct Project;

struct AudioSource {
    QString id;
    QString path;
    double start = 0;
    double duration = 0;
    double sourceStart = 0;
    double speed = 1;
    double gain = 1;
    double volume = 1;
    double currentVolume = 1;
    double fadeIn = 0;
    double fadeOut = 0;
    QJsonValue volumeJson;
    std::unique_ptr<AudioDecoder> decoder;
    bool opened = false;

    AudioSource();
    AudioSource(AudioSource&&) noexcept;
    AudioSource& operator=(AudioSource&&) noexcept;
    ~AudioSource();
};

struct MixPlan {
    std::vector<AudioSource> sources;
    std::vector<float> scratch;
};

// Opens no file: decoders open when the mix first reaches their source.
MixPlan buildMixPlan(const Project& project);

// Writes exactly frames * 2 floats: the mix of [time, time + frames / 48000).
void mixAudio(MixPlan& plan, double time, int frames, float* out);

} // namespace kavo
