#pragma once

#include <QString>

#include <vector>

namespace kavo {

// Writes 48 kHz stereo 16-bit PCM. The file appears only when every byte was
// written; on failure the file's own error text goes to *error and nothing
// is left at path.
bool writeWav16(const QString& path, const std::vector<float>& sound, QString* error);

} // namespace kavo
