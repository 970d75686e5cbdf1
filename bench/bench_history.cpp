// Undo snapshots and ripple deletes on a large draft (1,000 main-track clips,
// 3,000 texts).
//
//   push+edit   History::push of the draft, then the first edit after it,
//               which is where the implicitly shared lists get copied.
//   deleteRanges  500 ripple-delete ranges at once, on a fresh copy.
//
// Each is reported against the cost of a snapshot taken the obvious other
// way, writing the draft to JSON and reading it back (what a history of saved
// documents would pay), and the ratio of the two is printed.

#include "model/history.h"
#include "model/json_fields.h"
#include "model/project.h"

#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kavo;

namespace {

Project bigDraft()
{
    QRandomGenerator rng(2026);
    Project p = Project::create("Bench", "9:16");
    for (int i = 0; i < 1000; ++i) {
        VideoClip c;
        c.id = newId();
        c.assetID = "file:///media/clip%20" + QString::number(i) + ".mp4";
        c.timelineRange.duration = 1 + rng.generateDouble() * 2;
        c.raw.insert("transform", json::transformObject(QPointF(0, 0), 1, 0, 1));
        p.videoClips.append(c);
    }
    p.relayout();
    const double end = p.videoEnd();
    for (int i = 0; i < 3000; ++i) {
        TextOverlay t;
        t.id = newId();
        t.text = "Caption line " + QString::number(i);
        t.timelineRange = {rng.generateDouble() * (end - 3), 0.5 + rng.generateDouble() * 2};
        t.isCaption = true;
        t.raw.insert("transform", json::transformObject(QPointF(0, -0.3), 1, 0, 1));
        p.textOverlays.append(t);
    }
    return p;
}

QList<TimeRange> ranges(const Project& p)
{
    QRandomGenerator rng(7);
    QList<TimeRange> out;
    for (int i = 0; i < 500; ++i)
        out.append({rng.generateDouble() * p.videoEnd(), 0.2 + rng.generateDouble() * 1.8});
    return out;
}

// Median wall time of one run of `work`, in microseconds.
double medianMicros(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[runs / 2];
}

void report(const char* name, double ours, double peer)
{
    std::printf("%-14s %10.1f us   JSON snapshot %10.1f us   ratio %.3f\n", name, ours, peer, ours / peer);
}

} // namespace

int main()
{
    const Project draft = bigDraft();
    const QList<TimeRange> cuts = ranges(draft);

    Project sink;
    const double jsonSnapshot = medianMicros(20, [&] { sink = Project::fromJson(draft.toJson()); });

    // 250 runs: the history fills past its 100 snapshots and starts dropping.
    History history;
    Project current = draft;
    int which = 0;
    const double pushEdit = medianMicros(250, [&] {
        history.push(current);
        current.trimTail(which++ % 1000, 0.01);
    });
    report("push+edit", pushEdit, jsonSnapshot);

    double removed = 0;
    const double ripple = medianMicros(20, [&] {
        Project copy = draft;
        removed = copy.deleteRanges(cuts);
    });
    report("deleteRanges", ripple, jsonSnapshot);
    std::printf("(500 ranges removed %.1f s of %.1f s; history holds %lld snapshots)\n", removed,
                draft.duration(), static_cast<long long>(history.undoStack.size()));
    return 0;
}
