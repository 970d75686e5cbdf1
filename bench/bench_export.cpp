// A 10 s 1080 x 1920 export of a draft with one landscape clip and one title,
// against the ffmpeg command line doing the same decode, cover scale and
// H.264/AAC encode with the same encoder settings (x264, 12000 kbps, a key
// frame every 2 s, no B-frames, +faststart), in the same run. Then one
// renderFrame at the export size and at the preview's 405 x 720 against
// ffmpeg decoding and scaling the same clip to that size.

#include "media/exporter.h"
#include "media/renderer.h"
#include "model/json_fields.h"
#include "model/project.h"
#include "model/project_store.h"

#include "support/peer_run.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace kavo;

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 10;

Project draftOf(const QString& clip)
{
    Project project = Project::create(QStringLiteral("Bench"), QStringLiteral("9:16"));
    VideoClip video;
    video.id = newId();
    video.assetID = ProjectStore::toFileUrl(clip);
    video.timelineRange = {0, double(kSeconds)};
    project.videoClips = {video};
    TextOverlay title;
    title.id = newId();
    title.text = QStringLiteral("Ten seconds of testing");
    title.timelineRange = {0, double(kSeconds)};
    project.textOverlays = {title};
    return project;
}

double renderSecondsPerFrame(const Project& project, QSize size, int frames)
{
    Renderer renderer(project);
    renderer.renderFrame(0, size); // opens the decoder
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= frames; ++i) {
        if (renderer.renderFrame(double(i) / kFps, size).isNull())
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9 / frames;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    if (bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                                   QStringLiteral("testsrc2=size=1920x1080:rate=%1:duration=%2").arg(kFps).arg(kSeconds),
                                   "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(kSeconds),
                                   "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac",
                                   "-shortest", clip})
        < 0)
        return 1;
    const Project project = draftOf(clip);

    const QString ours = dir.filePath("ours.mp4");
    const double exportOurs = bench::bestOf(2, [&] {
        QElapsedTimer timer;
        timer.start();
        Exporter exporter;
        QString error;
        if (!exporter.run(project, {ours, 12000, QStringLiteral("libx264")}, &error)) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
            return -1.0;
        }
        return double(timer.nsecsElapsed()) / 1e9;
    });
    const double exportPeer = bench::bestOf(2, [&] {
        return bench::timedRun("ffmpeg", {"-y", "-v", "error", "-i", clip, "-vf",
                                          "scale=-2:1920:flags=bicubic,crop=1080:1920", "-r", "30", "-c:v", "libx264",
                                          "-preset", "medium", "-profile:v", "high", "-b:v", "12000k", "-g", "60",
                                          "-bf", "0", "-forced-idr", "1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
                                          "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart",
                                          dir.filePath("peer.mp4")});
    });
    bench::report("export 10 s at 1080x1920", exportOurs, "ffmpeg", exportPeer);

    struct Case {
        const char* name;
        QSize size;
        QString scale;
    };
    const Case cases[] = {
        {"renderFrame 1080x1920 (per frame)", QSize(1080, 1920), "scale=-2:1920,crop=1080:1920"},
        {"renderFrame 405x720 (per frame)", QSize(405, 720), "scale=-2:720,crop=405:720"},
    };
    const int frames = kFps * kSeconds - 1;
    for (const Case& c : cases) {
        const double perFrame = bench::bestOf(2, [&] { return renderSecondsPerFrame(project, c.size, frames); });
        const double peer = bench::bestOf(2, [&] {
            return bench::timedRun("ffmpeg", {"-v", "error", "-i", clip, "-an", "-vf", c.scale, "-pix_fmt", "bgra",
                                              "-f", "null", "-"});
        });
        bench::report(c.name, perFrame, "ffmpeg", peer / (frames + 1));
    }
    return 0;
}
