#pragma once

// The output file of an export job and its temporary twin. The job writes
// into temporaryPath(); commit() moves it over the target in one step. A job
// that ends without commit leaves the target as it was and no partial file.

#include <QString>

#include <cstdint>

namespace kavo {

class Muxer;

class PendingOutput {
public:
    explicit PendingOutput(const QString& target);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const QString& temporaryPath() const { return temporary; }
    // Messages that name the temporary file name the target instead.
    QString forTarget(const QString& message) const;
    bool commit(QString* error);

private:
    QString target;
    QString temporary;
    bool committed = false;
};

// A side of an encoded picture: rounded down to even, at least 2.
int evenAtLeastTwo(int side);

// Puts message into error (when given) and returns false.
bool exportFailed(QString* error, const QString& message);

// Sends one whole AAC frame of interleaved stereo float to the muxer's sound
// track at audioSamplesWritten and advances it.
bool writeAudioFrame(Muxer& muxer, const float* interleaved, QString* error);

} // namespace kavo
