#include "studio/mixer_device.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kavo {

MixerDevice::MixerDevice(MixPlan plan, double position, QObject* parent)
    : QIODevice(parent)
    , plan(std::move(plan))
    , position_(position)
{
}

qint64 MixerDevice::readData(char* data, qint64 maxSize)
{
    // mixAudio takes an int count of frames; an output never asks for more
    // than a few hundred milliseconds, but a huge request must not wrap.
    const qint64 frames = std::min<qint64>(maxSize / kBytesPerFrame, INT_MAX / 2);
    if (frames <= 0)
        return 0;
    // The output's buffer has no alignment promise for floats.
    if (reinterpret_cast<quintptr>(data) % alignof(float) == 0) {
        mixAudio(plan, position_, int(frames), reinterpret_cast<float*>(data));
    } else {
        std::vector<float> block(size_t(frames) * 2);
        mixAudio(plan, position_, int(frames), block.data());
        std::memcpy(data, block.data(), block.size() * sizeof(float));
    }
    position_ += double(frames) / kRate;
    return frames * kBytesPerFrame;
}

} // namespace kavo
