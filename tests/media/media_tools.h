#pragma once

// Helpers for media tests: fixtures are made by the ffmpeg command-line tool
// at test time and results are read back by ffprobe and ffmpeg.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace kavo::test {

// Runs a program to its end; true when it exits with 0. Its output goes to
// *out when given, its error output into *err.
bool runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr,
             QString* err = nullptr, int timeoutMs = 180000);

// ffmpeg -y <args> <outPath>; fails the calling test with ffmpeg's message.
bool makeMedia(const QStringList& args, const QString& outPath);

// ffprobe's JSON of the file: format and streams, plus whatever extra asks for.
QJsonObject ffprobe(const QString& path, const QStringList& extra = {});

// The file's sound as ffmpeg decodes it: 48 kHz interleaved stereo float.
std::vector<float> ffmpegDecodeAudio(const QString& path);

// A raw file written through a QFile, for fixtures that are not media.
bool writeFile(const QString& path, const QByteArray& bytes);

} // namespace kavo::test
