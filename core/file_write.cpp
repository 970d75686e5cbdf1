/*
 * Writes bytes through Qt file devices and turns a failure into false plus a readable reason.
 * writeAll, commitAll and closeAll clear errno, call the device, and let reasonOf choose between
 * the device's own text, errno and a fixed sentence. replaceFile chains the steps: open, writeAll,
 * then commitAll.
 */
#include "core/file_write.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>

namespace kavo {

namespace {

// The device's own text when it has one; a short write often leaves none
// ("Unknown error"), and then the system's reason is in errno.
QString reasonOf(const QFileDevice& file, int savedErrno)
{
    const QString own = file.errorString();
    if (file.error() != QFileDevice::NoError && !own.isEmpty() && own != QLatin1String("Unknown error"))
        return own;
    if (savedErrno != 0)
        return qt_error_string(savedErrno);
    return QStringLiteral("The file couldn't be written completely.");
}

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool writeAll(QFileDevice& file, const char* data, qint64 size, QString* error)
{
    // Cleared so that a value left by an earlier call can't be reported as the cause of this
    // failure.
    errno = 0;
    if (file.write(data, size) == size && file.error() == QFileDevice::NoError)
        return true;
    return fail(error, reasonOf(file, errno));
}

bool writeAll(QFileDevice& file, const QByteArray& bytes, QString* error)
{
    return writeAll(file, bytes.constData(), bytes.size(), error);
}

bool commitAll(QSaveFile& file, QString* error)
{
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = reasonOf(file, errno);
        file.cancelWriting();
        return fail(error, reason);
    }
    if (!file.commit())
        return fail(error, reasonOf(file, errno));
    return true;
}

bool closeAll(QFile& file, QString* error)
{
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        // Taken before close(), which can change both the device's error and errno.
        const QString reason = reasonOf(file, errno);
        file.close();
        return fail(error, reason);
    }
    file.close();
    // close() returns nothing, so a failure in it shows only through error().
    if (file.error() != QFileDevice::NoError)
        return fail(error, reasonOf(file, errno));
    return true;
}

bool replaceFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, reasonOf(file, errno));
    if (!writeAll(file, bytes, error)) {
        // writeAll doesn't cancel on failure, so it is done here; commitAll cancels by itself when
        // its flush fails.
        file.cancelWriting();
        return false;
    }
    return commitAll(file, error);
}

} // namespace kavo
