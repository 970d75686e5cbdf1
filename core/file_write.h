#pragma once

// Writing files so that a failure is never taken for success. QFileDevice
// buffers small writes, and QSaveFile::commit() renames its temporary file
// even when flushing that buffer failed (a full disk), which would replace a
// good file with an empty or cut one. These helpers flush and look at the
// result before anything is committed or closed, and give the system's
// reason ("No space left on device") instead of "Unknown error".

#include <QByteArray>
#include <QString>

class QFile;
class QFileDevice;
class QSaveFile;

namespace kavo {

// Writes all size bytes; false with the reason in *error otherwise.
bool writeAll(QFileDevice& file, const char* data, qint64 size, QString* error);
bool writeAll(QFileDevice& file, const QByteArray& bytes, QString* error);
// Flushes, checks, then commits. On failure the writing is cancelled, the
// old file stays as it was and *error holds the reason.
bool commitAll(QSaveFile& file, QString* error);
// Flushes, checks and closes a plain file; false with the reason otherwise.
bool closeAll(QFile& file, QString* error);
// Replaces path with bytes in one step (through QSaveFile): either the whole
// new content is there afterwards or the old file is untouched.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error);

} // namespace kavo
