// The Studio timeline with 500 elements (200 main-track clips, 100 overlays on
// three layers, 100 texts on two lanes, 100 audio clips on two lanes), fitted
// to a 1500 px wide view so that every element is on screen.
//
//   paint     one full paint of the view into a picture
//   hit test  one hit test at a point of a row (the mean over a sweep)
//
// The paint is reported beside its natural floor, painting 500 plain filled
// rectangles into a picture of the same size with the same painter settings,
// and the ratio of the two is printed. Goals: paint under 4 ms, hit test
// under 0.1 ms.

#include "model/json_fields.h"
#include "model/project.h"
#include "studio/timeline_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kavo;

namespace {

constexpr int kWidth = 1500;
constexpr int kHeight = 340;

Project draft()
{
    QRandomGenerator rng(2026);
    Project p = Project::create("Bench", "9:16");
    for (int i = 0; i < 200; ++i) {
        VideoClip c;
        c.id = newId();
        c.assetID = "file:///media/clip%20" + QString::number(i) + ".mp4";
        c.timelineRange.duration = 1 + rng.generateDouble() * 2;
        c.speed = i % 7 == 0 ? 1.5 : 1;
        p.videoClips.append(c);
    }
    p.relayout();
    const double end = p.videoEnd();
    for (int i = 0; i < 100; ++i) {
        Overlay o;
        o.video.id = newId();
        o.video.assetID = "file:///media/overlay" + QString::number(i) + ".mov";
        o.video.timelineRange = {rng.generateDouble() * (end - 3), 1 + rng.generateDouble() * 2};
        o.layer = 1 + i % 3;
        p.overlays.append(o);
    }
    for (int i = 0; i < 100; ++i) {
        TextOverlay t;
        t.id = newId();
        t.text = "Caption line number " + QString::number(i);
        t.timelineRange = {rng.generateDouble() * (end - 3), 0.5 + rng.generateDouble() * 2};
        t.isCaption = i % 2 == 0;
        t.lane = i % 2;
        p.textOverlays.append(t);
    }
    for (int i = 0; i < 100; ++i) {
        AudioClip a;
        a.id = newId();
        a.title = "Music " + QString::number(i);
        a.timelineRange = {rng.generateDouble() * (end - 3), 2 + rng.generateDouble() * 4};
        a.lane = i % 2;
        p.audioClips.append(a);
    }
    return p;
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

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Project p = draft();
    TimelineView view(nullptr);
    view.resize(kWidth, kHeight);
    view.setProject(&p);
    view.setPlayhead(p.duration() / 2);

    QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const double paint = medianMicros(200, [&] { view.render(&canvas); });

    // The floor: the same number of plain filled rectangles, one per element,
    // laid out as the view lays its items out.
    QList<QRect> rects;
    for (const TimelineView::Row& row : view.rows()) {
        const auto add = [&](int kind, int n, auto inRow) {
            for (int i = 0; i < n; ++i) {
                if (inRow(i))
                    rects.append(view.itemRect(kind, i, row));
            }
        };
        switch (row.kind) {
        case TimelineView::Clip:
            add(row.kind, int(p.videoClips.size()), [](int) { return true; });
            break;
        case TimelineView::Overlay:
            add(row.kind, int(p.overlays.size()), [&](int i) { return p.overlays[i].layer == row.index; });
            break;
        case TimelineView::Text:
            add(row.kind, int(p.textOverlays.size()), [&](int i) { return p.textOverlays[i].lane == row.index; });
            break;
        case TimelineView::Audio:
            add(row.kind, int(p.audioClips.size()), [&](int i) { return p.audioClips[i].lane == row.index; });
            break;
        default:
            break;
        }
    }
    const double floor = medianMicros(200, [&] {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(canvas.rect(), QColor(0x14, 0x14, 0x18));
        for (const QRect& r : rects)
            painter.fillRect(r, QColor(0xB8, 0x1F, 0x43));
    });

    // A sweep of points across every row, items and gaps alike.
    std::vector<QPoint> points;
    for (const TimelineView::Row& row : view.rows()) {
        for (int x = 0; x < kWidth; x += 15)
            points.emplace_back(x, row.rect.center().y());
    }
    int hits = 0;
    const double sweep = medianMicros(50, [&] {
        for (const QPoint& pt : points)
            hits += view.hitTest(pt).kind != TimelineView::None;
    });
    const double hit = sweep / double(points.size());

    std::printf("elements       %d (%lld plain rectangles drawn by the floor)\n", 500, (long long)rects.size());
    std::printf("paint          %10.1f us   plain rectangles %10.1f us   ratio %.2f   (goal < 4000 us)\n", paint,
                floor, paint / floor);
    std::printf("hit test       %10.2f us   over %zu points, %d hits   (goal < 100 us)\n", hit, points.size(),
                hits);
    return 0;
}
