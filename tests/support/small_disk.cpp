/*
 * Mounts a tmpfs over a folder, fills it through one filler file and unmounts it at the end. The
 * constructor reports failure through why_ and leaves mounted_ false, which also makes the
 * destructor do nothing. Call fill() only when isMounted() is true, since it writes to whatever
 * file system holds the folder.
 */
#include "support/small_disk.h"

#include "support/process_helpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/statvfs.h>
#include <unistd.h>

namespace kavo::test {

namespace {

QString fillerPath(const QString& folder)
{
    return folder + QStringLiteral("/.filler");
}

} // namespace

SmallDisk::SmallDisk(const QString& folder, int kib)
    : folder_(QDir(folder).absolutePath())
{
    if (geteuid() != 0) {
        why_ = QStringLiteral("mounting a small file system needs root");
        return;
    }
    const QString mount = findProgram(QStringLiteral("mount"));
    if (mount.isEmpty()) {
        why_ = QStringLiteral("the mount program isn't installed");
        return;
    }
    QDir().mkpath(folder_);
    QString output;
    if (!runProgram(mount, {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                            QStringLiteral("size=%1k,mode=0755").arg(kib), QStringLiteral("tmpfs"), folder_},
                    &output, 20000)) {
        why_ = QStringLiteral("couldn't mount a tmpfs: ") + output.trimmed();
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    if (!mounted_)
        return;
    const QString umount = findProgram(QStringLiteral("umount"));
    if (!runProgram(umount, {folder_}, nullptr, 20000))
        runProgram(umount, {QStringLiteral("-l"), folder_}, nullptr, 20000);
}

bool SmallDisk::fill()
{
    QFile filler(fillerPath(folder_));
    // Unbuffered writes reach the file system at once, so a full disk shows as a short or failed
    // write. Append lets a repeated call extend the existing filler.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // Ever smaller pieces, so even the last part-page is taken.
    for (qint64 piece = 64 * 1024; piece >= 1; piece /= 8) {
        // The pieces run 65536, 8192, 1024, 128, 16 and 2 bytes, each size repeated until a write
        // falls short.
        const QByteArray bytes(piece, 'x');
        while (filler.write(bytes) == piece) {
        }
    }
    filler.close();
    struct statvfs stats {};
    // Writes can also stop for other reasons, so the file system's own count of available blocks
    // decides.
    return statvfs(QFile::encodeName(folder_).constData(), &stats) == 0 && stats.f_bavail == 0;
}

void SmallDisk::release()
{
    QFile::remove(fillerPath(folder_));
}

} // namespace kavo::test
