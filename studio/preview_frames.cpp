#include "studio/preview_frames.h"

#include "media/renderer.h"

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

namespace kavo {

namespace {

// The usual renderer: made on the worker from the first copy and kept, so
// its decoders survive between frames and edits.
PreviewFrames::RenderFunction draftRenderer()
{
    auto renderer = std::make_shared<std::unique_ptr<Renderer>>();
    return [renderer](const Project* changed, double time, QSize size) {
        if (!*renderer)
            *renderer = std::make_unique<Renderer>(changed ? *changed : Project());
        else if (changed)
            (*renderer)->setProject(*changed);
        return (*renderer)->renderFrame(time, size);
    };
}

} // namespace

PreviewFrames::PreviewFrames(QObject* parent)
    : QObject(parent)
    , render(draftRenderer())
{
}

PreviewFrames::~PreviewFrames()
{
    waitIdle();
}

void PreviewFrames::setRenderFunction(RenderFunction function)
{
    waitIdle();
    render = std::move(function);
}

void PreviewFrames::open(const Project& draft)
{
    const std::lock_guard lock(mutex);
    ++generation;
    pendingDraft = draft;
    draftDirty = true;
    showing = true;
}

void PreviewFrames::close()
{
    const std::lock_guard lock(mutex);
    ++generation;
    pendingDraft = Project();
    draftDirty = true;
    pendingTime = -1;
    showing = false;
}

void PreviewFrames::setDraft(const Project& draft)
{
    const std::lock_guard lock(mutex);
    pendingDraft = draft;
    draftDirty = true;
}

void PreviewFrames::request(double time, QSize size)
{
    {
        const std::lock_guard lock(mutex);
        if (!showing)
            return;
        pendingTime = time;
    }
    if (inFlight.exchange(true))
        return; // the running task renders the new pending time
    tasks.fetch_add(1);
    QThreadPool::globalInstance()->start([this, size] {
        work(size);
        tasks.fetch_sub(1); // the task's last touch of this object
    });
}

void PreviewFrames::work(QSize size)
{
    for (;;) {
        double time = 0;
        quint64 frameGeneration = 0;
        std::optional<Project> changed;
        {
            const std::lock_guard lock(mutex);
            if (pendingTime < 0) {
                // Cleared under the mutex that guards the pending time: a
                // request stored before this look is rendered here, one
                // stored after it finds the flag false and starts a task.
                inFlight.store(false);
                return;
            }
            time = pendingTime;
            pendingTime = -1;
            frameGeneration = generation;
            if (draftDirty) {
                changed = pendingDraft;
                draftDirty = false;
            }
        }
        const QImage frame = render(changed ? &*changed : nullptr, time, size);
        QMetaObject::invokeMethod(
            this, [this, frame, time, frameGeneration] { deliver(frame, time, frameGeneration); },
            Qt::QueuedConnection);
    }
}

void PreviewFrames::deliver(const QImage& frame, double time, quint64 frameGeneration)
{
    {
        const std::lock_guard lock(mutex);
        if (!showing || frameGeneration != generation)
            return;
    }
    emit frameReady(frame, time);
}

void PreviewFrames::waitIdle() const
{
    while (busy())
        QThread::msleep(5);
}

QSize PreviewFrames::frameSize(QSize renderSize)
{
    if (renderSize.isEmpty())
        return QSize(405, 720);
    return renderSize.scaled(720, 720, Qt::KeepAspectRatio);
}

} // namespace kavo
