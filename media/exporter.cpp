#include "media/exporter.h"

#include "media/audio_mix.h"
#include "media/export_output.h"
#include "media/media_probe.h"
#include "media/mp4_muxer.h"
#include "media/renderer.h"
#include "media/still_picture.h"
#include "model/project.h"
#include "model/project_store.h"

#include <QImage>

#include <memory>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace kavo {

namespace {

constexpr int kRate = 48000;
// Frames made ahead of the encoder: enough to ride out a slow frame, few
// enough that memory stays a handful of pictures.
constexpr std::size_t kFramesAhead = 3;

// One step of the export: a picture (null after the last one) and the whole
// AAC frames of sound that go out after it.
struct Step {
    QImage picture;
    std::vector<float> sound;
};

// Makes the steps of an export in order: the draft's pictures and its mix.
class StepMaker {
public:
    StepMaker(const Project& project, int fps, int64_t frames, int64_t samples, int audioFrameSize)
        : renderer(project), plan(buildMixPlan(project)), fps(fps), frames(frames), samples(samples),
          audioFrameSize(audioFrameSize)
    {
    }

    bool done() const { return next > frames; }

    Step make(QSize size)
    {
        Step step;
        double until;
        if (next < frames) {
            step.picture = renderer.renderFrame(double(next) / fps, size);
            until = double(next + 1) / fps;
        } else {
            // After the last picture: the rest of the sound.
            until = double(frames) / fps + 1;
        }
        ++next;
        // Sound goes out in step with the pictures, so the interleaving
        // writer never holds long stretches of one stream.
        while (mixed < samples && until > double(mixed) / kRate) {
            const std::size_t at = step.sound.size();
            step.sound.resize(at + std::size_t(audioFrameSize) * 2);
            mixAudio(plan, double(mixed) / kRate, audioFrameSize, step.sound.data() + at);
            mixed += audioFrameSize;
        }
        return step;
    }

private:
    Renderer renderer;
    MixPlan plan;
    int fps;
    int64_t frames;
    int64_t samples;
    int audioFrameSize;
    int64_t next = 0;
    int64_t mixed = 0;
};

// The steps handed from the making thread to the encoding one, a few at most.
class StepQueue {
public:
    // False when the queue was stopped meanwhile.
    bool push(Step step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return stopped || steps.size() < kFramesAhead; });
        if (stopped)
            return false;
        steps.push_back(std::move(step));
        changed.notify_all();
        return true;
    }

    // False when stopped, or finished and empty.
    bool pop(Step* step)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return stopped || finished || !steps.empty(); });
        if (stopped || steps.empty())
            return false;
        *step = std::move(steps.front());
        steps.pop_front();
        changed.notify_all();
        return true;
    }

    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        changed.notify_all();
    }

    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        steps.clear();
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Step> steps;
    bool finished = false;
    bool stopped = false;
};

} // namespace

Exporter::Exporter(QObject* parent)
    : QObject(parent)
{
}

Exporter::~Exporter()
{
    cancel();
    wait();
}

void Exporter::cancel()
{
    cancelled.store(true);
}

void Exporter::wait()
{
    std::unique_lock<std::mutex> lock(runMutex);
    runEnded.wait(lock, [this] { return !running; });
}

bool Exporter::run(const Project& project, const ExportOptions& options, QString* error)
{
    {
        std::lock_guard<std::mutex> lock(runMutex);
        running = true;
    }
    struct EndOfRun {
        Exporter* self;
        ~EndOfRun()
        {
            // Notified under the lock: a waiting destructor may go on the
            // moment it sees the flag, and must not find the condition
            // variable still in use.
            std::lock_guard<std::mutex> lock(self->runMutex);
            self->running = false;
            self->runEnded.notify_all();
        }
    } endOfRun{this};

    cancelled.store(false);

    const double length = project.videoEnd() > 0 ? project.videoEnd() : project.duration();
    if (!(length > 0))
        return exportFailed(error, QStringLiteral("There's nothing on the timeline to export."));
    const QSize size(evenAtLeastTwo(project.renderSize.width()), evenAtLeastTwo(project.renderSize.height()));
    const int fps = project.frameRate;

    PendingOutput output(options.path);
    // Declared after the output, so the file is closed before an unfinished
    // one is removed.
    Muxer muxer;
    QString message;
    if (!muxer.open(output.temporaryPath(), size, fps, options.videoKbps, options.encoder, &message))
        return exportFailed(error, output.forTarget(message));
    encoderUsed = muxer.encoderUsed;

    const int64_t frames = int64_t(std::ceil(length * fps));
    const int64_t samples = int64_t(std::ceil(length * kRate));

    // Writes one step; false with message set when the encoder fails.
    auto write = [&](const Step& step, int64_t index) {
        if (!step.picture.isNull() && !muxer.writeVideo(step.picture, index, &message))
            return false;
        for (std::size_t at = 0; at < step.sound.size(); at += std::size_t(muxer.audioFrameSize) * 2) {
            if (!writeAudioFrame(muxer, step.sound.data() + at, &message))
                return false;
        }
        return true;
    };

    StepQueue queue;
    std::thread maker;
    // Stops and joins the making thread on every way out of run().
    struct Joiner {
        StepQueue& queue;
        std::thread& thread;
        ~Joiner()
        {
            queue.stop();
            if (thread.joinable())
                thread.join();
        }
    } joiner{queue, maker};

    std::unique_ptr<StepMaker> serial;
    const int audioFrameSize = muxer.audioFrameSize;
    if (options.renderAhead) {
        maker = std::thread([&, frames, samples, audioFrameSize] {
            // Made and destroyed on this thread: its decoders live here.
            StepMaker steps(project, fps, frames, samples, audioFrameSize);
            while (!steps.done() && !cancelled.load()) {
                if (!queue.push(steps.make(size)))
                    return;
            }
            queue.finish();
        });
    } else {
        serial = std::make_unique<StepMaker>(project, fps, frames, samples, audioFrameSize);
    }
    auto nextStep = [&](Step* step) {
        if (serial) {
            if (serial->done())
                return false;
            *step = serial->make(size);
            return true;
        }
        return queue.pop(step);
    };

    Step step;
    for (int64_t i = 0; i < frames; ++i) {
        if (cancelled.load())
            return exportFailed(error, QStringLiteral("Cancelled."));
        if (!nextStep(&step)) {
            if (cancelled.load())
                return exportFailed(error, QStringLiteral("Cancelled."));
            return exportFailed(error, QStringLiteral("Encoding failed: ") + ffmpegErrorText(AVERROR(EINVAL)));
        }
        if (!write(step, i))
            return exportFailed(error, message);
        step = Step();
        if (i % 5 == 0)
            emit progress(double(i) / double(frames));
    }
    // The sound after the last picture.
    if (nextStep(&step) && !write(step, frames))
        return exportFailed(error, output.forTarget(message));
    if (!muxer.finish(&message))
        return exportFailed(error, output.forTarget(message));
    if (!output.commit(error))
        return false;
    emit progress(1.0);
    return true;
}

bool exportStill(const QString& picturePath, double seconds, const QString& outputPath, QString* error)
{
    // Read as the clip's renderer reads it, so what opens here is what it shows.
    QString message;
    const QImage picture = readStillPicture(picturePath, &message);
    if (picture.isNull())
        return exportFailed(error, message);

    Project project = Project::create(QStringLiteral("Still"), QStringLiteral("9:16"));
    QSize size = picture.size();
    if (size.width() > 1920 || size.height() > 1920)
        size.scale(1920, 1920, Qt::KeepAspectRatio);
    project.renderSize = QSize(evenAtLeastTwo(size.width()), evenAtLeastTwo(size.height()));

    VideoClip clip;
    clip.id = QStringLiteral("still");
    clip.assetID = ProjectStore::toFileUrl(picturePath);
    clip.timelineRange = {0, seconds};
    clip.sourceStart = 0;
    clip.speed = 1;
    clip.volume = 1;
    project.videoClips.append(clip);

    Exporter exporter;
    return exporter.run(project, ExportOptions{outputPath, 0, QString()}, error);
}

} // namespace kavo
