#pragma once

// Media for the Studio tests, made by the ffmpeg command-line tool at test
// time in a private folder.

#include <QString>
#include <QStringList>

namespace kavo::test {

// Runs ffmpeg -y <args> <outPath>; false (with ffmpeg's message in *error)
// when it fails.
bool ffmpegMake(const QStringList& args, const QString& outPath, QString* error = nullptr);

// A small test-pattern video of that length with a sine tone.
bool makeTestClip(const QString& path, double seconds, QString* error = nullptr);

// espeak-ng speaks text to a WAV file, and ffmpeg puts that speech as the
// sound of a small video clip at path (an .mp4).
bool makeSpokenClip(const QString& path, const QString& text, QString* error = nullptr);

} // namespace kavo::test
