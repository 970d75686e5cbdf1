#pragma once

// When things happen in a recorded stream, read back by ffprobe: the video
// packets with their key-frame flags, the moments the picture turns bright
// (a flash) and the moments the sound turns loud (a click). For checking a
// live stream's timing from the outside.

#include <QList>
#include <QString>

namespace kavo::test {

struct RecordedVideo
{
    QList<double> frames;     // presentation times of the video packets, rising
    QList<double> keyFrames;  // those of the key frames
    double frameRate = 0.0;   // the stream's nominal rate
};

// False with *error when ffprobe can't read the file.
bool readRecordedVideo(const QString& path, RecordedVideo* video, QString* error);

// Onsets in seconds of stream time: a flash is a frame whose mean luma is
// above 200 after one below 100; a click is a 10 ms block of sound whose peak
// is above 0.25 after a block below 0.05.
struct FlashesAndClicks
{
    QList<double> flashes;
    QList<double> clicks;
};
bool readFlashesAndClicks(const QString& path, FlashesAndClicks* found, QString* error);

// For each flash, the nearest click minus the flash, in seconds (positive:
// the sound comes late); flashes without a click within half a second are
// left out.
QList<double> clickOffsets(const FlashesAndClicks& found);

} // namespace kavo::test
