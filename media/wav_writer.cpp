/*
 * Turns interleaved float samples into a WAV file: a 44-byte header, then the samples as 16-bit
 * integers, written in pieces. All of it goes through a QSaveFile, so path is replaced only once
 * commitAll has succeeded.
 */
#include "media/wav_writer.h"

#include "core/file_write.h"

#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kavo {

namespace {

void put16(QByteArray& bytes, quint16 value)
{
    char b[2];
    qToLittleEndian(value, b);
    bytes.append(b, 2);
}

void put32(QByteArray& bytes, quint32 value)
{
    char b[4];
    qToLittleEndian(value, b);
    bytes.append(b, 4);
}

} // namespace

bool writeWav16(const QString& path, const std::vector<float>& sound, QString* error)
{
    QSaveFile file(path);
    const auto fail = [&] {
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }

    // Two bytes per sample over both channels: one second is 96000 floats, so 192000 bytes.
    const quint32 dataSize = quint32(sound.size() * 2);
    QByteArray header;
    header.reserve(44);
    header.append("RIFF", 4);
    // RIFF counts what follows this field: the remaining 36 header bytes plus the data.
    put32(header, dataSize + 36);
    header.append("WAVEfmt ", 8);
    put32(header, 16);
    put16(header, 1);
    put16(header, 2);
    put32(header, 48000);
    put32(header, 192000);
    put16(header, 4);
    put16(header, 16);
    header.append("data", 4);
    put32(header, dataSize);
    if (!writeAll(file, header, error))
        return fail();

    std::vector<qint16> chunk(65536);
    for (size_t at = 0; at < sound.size(); at += chunk.size()) {
        const size_t count = std::min(chunk.size(), sound.size() - at);
        for (size_t i = 0; i < count; ++i) {
            // Clamping keeps the cast in qint16's range; 1.0 gives 32767, -1.0 gives -32767.
            const float x = std::clamp(sound[at + i], -1.0f, 1.0f);
            chunk[i] = qToLittleEndian(qint16(std::lround(double(x) * 32767.0)));
        }
        if (!writeAll(file, reinterpret_cast<const char*>(chunk.data()), qint64(count * 2), error))
            return fail();
    }
    return commitAll(file, error);
}

} // namespace kavo
