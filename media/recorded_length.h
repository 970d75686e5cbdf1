#pragma once

#include <QString>

namespace kavo {

// How much of a recording can be played: the end of its last complete
// picture, read from the file itself. A recording cut short (a full disk, a
// crash) holds fragments whose headers promise more samples than reached the
// disk, so the container's own duration overstates it; this doesn't.
struct RecordedLength
{
    bool ok = false;
    QString error;        // a sentence when the file can't be read
    double seconds = 0.0; // 0 when it holds no complete picture
};

RecordedLength readRecordedLength(const QString& path);

} // namespace kavo
