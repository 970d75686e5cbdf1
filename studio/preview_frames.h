#pragma once

// The Studio's preview frames, rendered off the GUI thread by one task on
// Qt's global thread pool at a time. Requests coalesce: while a frame
// renders, later requests only overwrite the pending time, so the preview
// skips frames instead of queueing them.
//
// The worker never reads the page's draft: the GUI thread hands over a copy
// (setDraft) whenever the draft changes, and the worker takes that copy under
// the same mutex. Every request carries the generation it was made in;
// opening or closing a draft starts a new generation, and a frame of an older
// one, or one that arrives while no draft is open, is dropped.

#include "model/project.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kavo {

class PreviewFrames : public QObject {
    Q_OBJECT
public:
    // Renders one frame on the worker. changedDraft is the draft when it
    // changed since the last call (always on the first), else null.
    using RenderFunction = std::function<QImage(const Project* changedDraft, double time, QSize size)>;

    explicit PreviewFrames(QObject* parent = nullptr);
    // Waits for a running frame to finish.
    ~PreviewFrames() override;

    // Replaces the renderer (tests). Call while idle, before the first request.
    void setRenderFunction(RenderFunction render);

    // A new draft is shown: new generation, its copy handed over.
    void open(const Project& draft);
    // No draft is shown: new generation; frames still rendering are dropped.
    void close();
    // The shown draft changed: the next frame renders this copy.
    void setDraft(const Project& draft);
    // Asks for the frame at time; the frame size is fixed for a task that
    // this call starts and kept by a task already running.
    void request(double time, QSize size);

    bool busy() const { return inFlight.load() || tasks.load() > 0; }
    // Sleeps in 5 ms steps until no task runs.
    void waitIdle() const;

    // The preview's frame size for a render size: the largest that fits
    // 720 x 720 with the aspect kept (a smaller size is scaled up).
    static QSize frameSize(QSize renderSize);

signals:
    // On the GUI thread: the frame of the current draft, at the latest time
    // requested when it started.
    void frameReady(const QImage& frame, double time);

private:
    void work(QSize size);
    void deliver(const QImage& frame, double time, quint64 generation);

    std::mutex mutex;            // guards everything down to `generation`
    double pendingTime = -1;     // -1: nothing pending
    bool draftDirty = true;
    Project pendingDraft;
    quint64 generation = 0;
    bool showing = false;        // a draft is open (GUI thread only)
    std::atomic<bool> inFlight{false}; // a task will look at the pending time again
    // Tasks not yet finished with this object: one clears inFlight under the
    // mutex and still unlocks it afterwards, so waiting for the flag alone
    // could let the object go while its mutex is being released.
    std::atomic<int> tasks{0};
    RenderFunction render;       // used by the worker only while it runs
};

} // namespace kavo
