#pragma once

// Running the command-line peers a benchmark is measured against.

#include <QString>
#include <QStringList>

namespace kavo::bench {

// Runs a program to its end and returns the wall-clock seconds it took, or a
// negative number when it failed (its error output is printed).
double timedRun(const QString& program, const QStringList& args);

// Best (smallest) of `rounds` timings of a callable returning seconds.
template <typename F>
double bestOf(int rounds, F&& run)
{
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        const double t = run();
        if (t >= 0 && (best < 0 || t < best))
            best = t;
    }
    return best;
}

// Prints one line "name: ours s, peer s, ratio x" (ratio = ours / peer).
void report(const QString& name, double ours, const QString& peerName, double peer);

} // namespace kavo::bench
