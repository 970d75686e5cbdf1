// Peak memory and time of HttpClient::getToFile on a 1 GiB download from a
// local nginx, against curl fetching the same file to disk in the same run.
//
// The client streams the body to disk, so its peak resident memory should
// grow by a few megabytes, not by the file's size. Printed: the file size,
// the client's peak growth, curl's peak resident size, the ratios, and the
// wall times. Usage: bench_http_download [size in MiB, default 1024]

#include "core/http_client.h"

#include "support/nginx_server.h"
#include "support/process_helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

namespace {

// "VmHWM" (peak) or "VmRSS" (now) of this process, in KiB.
long statusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Writing 5 to clear_refs resets the peak to the current size (Linux).
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    const qint64 size = mib * 1024 * 1024;

    QTemporaryDir dir = kavo::test::makeTempDir();
    QDir(dir.path()).mkpath(QStringLiteral("www"));
    {
        // A sparse file: nginx serves zeros without a gigabyte of disk reads.
        QFile big(dir.filePath(QStringLiteral("www/big.bin")));
        if (!big.open(QIODevice::WriteOnly) || !big.resize(size)) {
            std::fprintf(stderr, "can't make the source file\n");
            return 1;
        }
    }

    const quint16 port = kavo::test::freePort();
    kavo::test::NginxServer nginx;
    kavo::test::NginxServer::Config config;
    config.http = QStringLiteral("server { listen 127.0.0.1:%1; root %2/www; }").arg(port).arg(dir.path());
    QString error;
    if (!nginx.start(dir.filePath(QStringLiteral("nginx")), config, {port}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/big.bin").arg(port));

    // Ours.
    const QString ours = dir.filePath(QStringLiteral("ours.bin"));
    kavo::HttpClient client;
    const long before = statusKiB("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    const bool ok = client.getToFile(url, ours, &error);
    const double oursSeconds = clock.elapsed() / 1000.0;
    const long oursPeakGrowth = statusKiB("VmHWM:") - before;
    if (!ok || QFileInfo(ours).size() != size) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(error));
        return 1;
    }
    QFile::remove(ours);

    // curl, the natural peer, writing to disk too.
    const QString theirs = dir.filePath(QStringLiteral("curl.bin"));
    clock.restart();
    QString curlOutput;
    if (!kavo::test::runProgram(QStringLiteral("curl"),
                                {QStringLiteral("-sS"), QStringLiteral("-o"), theirs, url.toString()}, &curlOutput,
                                600000)) {
        std::fprintf(stderr, "curl failed: %s\n", qPrintable(curlOutput));
        return 1;
    }
    const double curlSeconds = clock.elapsed() / 1000.0;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);  // curl is the only child waited for so far
    const long curlPeak = children.ru_maxrss;
    QFile::remove(theirs);

    std::printf("file size                 %10.1f MiB\n", size / 1048576.0);
    std::printf("getToFile peak growth     %10.1f MiB  (%.4f of the file size)\n", oursPeakGrowth / 1024.0,
                double(oursPeakGrowth) * 1024.0 / double(size));
    std::printf("curl peak resident size   %10.1f MiB\n", curlPeak / 1024.0);
    std::printf("peak growth / curl peak   %10.2f\n", curlPeak > 0 ? double(oursPeakGrowth) / double(curlPeak) : 0.0);
    std::printf("time: getToFile %.2f s, curl %.2f s, ratio %.2f\n", oursSeconds, curlSeconds,
                curlSeconds > 0 ? oursSeconds / curlSeconds : 0.0);
    return 0;
}
