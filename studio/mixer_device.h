#pragma once

// The pull device through which the audio output plays a draft: every read
// mixes the next stretch of the draft's sound straight into the output's
// buffer. The device never ends; past the draft it gives silence until the
// page stops playback. After open, only the output's reading thread uses it.

#include "media/audio_mix.h"

#include <QIODevice>

namespace kavo {

class MixerDevice : public QIODevice {
    Q_OBJECT
public:
    // 48 kHz interleaved stereo float, 8 bytes a frame.
    static constexpr int kRate = 48000;
    static constexpr int kBytesPerFrame = 8;

    MixerDevice(MixPlan plan, double position, QObject* parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1048576; }

    // Seconds on the draft's timeline of the next sample to deliver.
    double position() const { return position_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    MixPlan plan;
    double position_ = 0;
};

} // namespace kavo
