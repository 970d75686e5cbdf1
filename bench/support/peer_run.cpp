/*
 * Runs a peer program as a child process, timing it from before its launch to its exit, and prints
 * the comparison line.
 */
#include "peer_run.h"

#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>

namespace kavo::bench {

double timedRun(const QString& program, const QStringList& args)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    // Starting is limited to 30 seconds, but the run itself has no limit, so long encodes are not
    // cut off.
    if (!process.waitForStarted(30000) || !process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

void report(const QString& name, double ours, const QString& peerName, double peer)
{
    // A failed peer, at -1, prints a ratio of 0.
    std::printf("%-40s ours %8.3f s   %-10s %8.3f s   ratio %6.2f\n", qPrintable(name), ours, qPrintable(peerName),
                peer, peer > 0 ? ours / peer : 0.0);
    std::fflush(stdout);
}

} // namespace kavo::bench
