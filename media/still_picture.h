#pragma once

// Pictures used as still clips. FFmpeg's frame decoder reads some picture
// formats badly or not at all (no EXIF orientation, no WebP animation, no
// HEIF here, and pictures Qt reads that it can't), so a picture is read by
// Qt's image reader, or by libheif for HEIF/HEIC, and turned upright as the
// file says. The probe, the still-clip export and the renderer's clips all
// read pictures through this one reader.

#include <QImage>
#include <QSize>
#include <QString>

struct AVFormatContext;

namespace kavo {

// The sentence for a picture that can't be read.
QString unreadablePictureText();

// True when the file's first bytes say HEIF or HEIC.
bool isHeifFile(const QString& path);

// True when FFmpeg opened the file with one of its single-picture demuxers.
bool isPictureFormat(const AVFormatContext* format);

// True when Qt's image reader (or libheif) recognises the file's content.
bool canReadStillPicture(const QString& path);

// The picture, upright, in Format_ARGB32_Premultiplied or Format_RGB32; a null
// image and *error set when it can't be read. Animated pictures give their
// first frame.
QImage readStillPicture(const QString& path, QString* error = nullptr);

// How a file is read as a clip: by FFmpeg as a video, or as a still picture.
// `format` is FFmpeg's opened file (null when FFmpeg couldn't open it);
// `videoSize` its picture stream's size (empty when there is none).
bool readsAsStillPicture(const QString& path, const AVFormatContext* format, QSize videoSize);

} // namespace kavo
