// One Studio preview frame at 405 x 720 through the page's frame worker, for
// a draft with one clip, one overlay and three animated texts: cold (a new
// worker whose renderer opens its decoders) and warm (the next frame of a
// running worker), against the ffmpeg command line seeking the clip and
// scaling one frame to the same size.

#include "media/text_motion.h"
#include "model/project.h"
#include "studio/preview_frames.h"

#include "support/peer_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace kavo;

namespace {

constexpr double kAt = 4.0;

Project fixtureDraft(const QString& clip, const QString& overlay)
{
    Project draft = Project::create(QStringLiteral("Preview bench"), QStringLiteral("9:16"));
    draft.appendVideo(clip, 10);
    draft.addOverlay(overlay, 8, 1);
    const QStringList recipes{QStringLiteral("hype"), QStringLiteral("typewriter"), QStringLiteral("slam")};
    for (int i = 0; i < recipes.size(); ++i) {
        const int index = draft.addText(kAt - 1, QStringLiteral("Animated title number %1").arg(i + 1), 4);
        draft.textOverlays[index].transform.position.setY(0.3 - 0.3 * i);
        draft.textOverlays[index].raw.insert(QStringLiteral("motion"),
                                             TextMotion::fromRecipe(recipes.at(i))->toJson());
    }
    return draft;
}

// Seconds from a request to the frame on the GUI thread.
double frameSeconds(PreviewFrames& frames, double time)
{
    QEventLoop loop;
    bool got = false;
    const auto connection = QObject::connect(&frames, &PreviewFrames::frameReady, &loop, [&] {
        got = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    frames.request(time, QSize(405, 720));
    loop.exec();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    QObject::disconnect(connection);
    return got ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    const QString overlay = dir.filePath("overlay.mp4");
    if (bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1080x1920:rate=30:duration=10",
                                   "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "60", clip})
            < 0
        || bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=540x960:rate=30:duration=10",
                                      "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "60", overlay})
            < 0)
        return 1;
    const Project draft = fixtureDraft(clip, overlay);

    const double cold = bench::bestOf(3, [&] {
        PreviewFrames frames;
        frames.open(draft);
        return frameSeconds(frames, kAt);
    });
    PreviewFrames frames;
    frames.open(draft);
    frameSeconds(frames, kAt);
    int step = 0;
    const double warm = bench::bestOf(30, [&] { return frameSeconds(frames, kAt + (++step) / 30.0); });
    const double peer = bench::bestOf(5, [&] {
        return bench::timedRun("ffmpeg", {"-v", "error", "-ss", QString::number(kAt), "-i", clip, "-frames:v", "1",
                                          "-s", "405x720", "-f", "null", "-"});
    });
    bench::report("preview frame 405x720, cold", cold, "ffmpeg", peer);
    bench::report("preview frame 405x720, warm", warm, "ffmpeg", peer);
    std::printf("warm frame: %.1f ms (goal: under 15 ms and within 1.5x the peer)\n", warm * 1000);
    return 0;
}
