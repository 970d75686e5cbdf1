#pragma once

#include "media/wav_writer.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kavo {

// "none" first, then the effects in the order the inspector shows them.
QStringList voiceEffectNames();

// Renders the named effect of the sound in inPath into a new 16-bit WAV at
// outWavPath. Sounds up to 20 minutes.
bool applyVoiceEffect(const QString& inPath, const QString& effect, const QString& outWavPath, QString* error);

// The effect applied to a 48 kHz interleaved stereo buffer; same length,
// samples clamped to [-1, 1]. Unknown names (and "none") change nothing.
std::vector<float> processVoiceEffect(const std::vector<float>& sound, const QString& effect);

} // namespace kavo
