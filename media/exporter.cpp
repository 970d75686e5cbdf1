#include "media/exporter.h"

#include "media/audio_mix.h"
#include "media/export_output.h"
#include "media/mp4_muxer.h"
#include "media/renderer.h"
#include "media/still_picture.h"
#include "model/project.h"
#include "model/project_store.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavo {

namespace {

constexpr int kRate = 48000;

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

    Renderer renderer(project);
    MixPlan plan = buildMixPlan(project);
    std::vector<float> buffer(std::size_t(muxer.audioFrameSize) * 2);

    const int64_t frames = int64_t(std::ceil(length * fps));
    const int64_t samples = int64_t(std::ceil(length * kRate));

    // Sound goes out in step with the pictures, so the interleaving writer
    // never holds long stretches of one stream.
    auto writeAudioUpTo = [&](double t) {
        while (muxer.audioSamplesWritten < samples && t > double(muxer.audioSamplesWritten) / kRate) {
            mixAudio(plan, double(muxer.audioSamplesWritten) / kRate, muxer.audioFrameSize, buffer.data());
            if (!writeAudioFrame(muxer, buffer.data(), &message))
                return false;
        }
        return true;
    };

    for (int64_t i = 0; i < frames; ++i) {
        if (cancelled.load())
            return exportFailed(error, QStringLiteral("Cancelled."));
        const QImage picture = renderer.renderFrame(double(i) / fps, size);
        if (!muxer.writeVideo(picture, i, &message) || !writeAudioUpTo(double(i + 1) / fps))
            return exportFailed(error, message);
        if (i % 5 == 0)
            emit progress(double(i) / double(frames));
    }
    if (!writeAudioUpTo(length + 1) || !muxer.finish(&message))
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
