// Exports against the ffmpeg command line doing the same decode, cover scale
// and H.264/AAC encode with the same encoder settings (x264, 12000 kbps, a key
// frame every 2 s, no B-frames, +faststart), in the same run:
// - 10 s at 1080 x 1920 of a draft with one landscape clip and one title;
// - 60 s of a draft with three clips, a dissolve between the first two and
//   two animated texts, against ffmpeg scaling and joining the three clips
//   (it draws no transition and no text: those are ours alone).
// Then renderFrame at the export size and at the preview's 405 x 720 against
// ffmpeg decoding and scaling the same clip to that size.
// Ours and the peer take turns, each going first in turn, so a change in the
// machine's load favours neither; each side's best round counts.

#include "media/exporter.h"
#include "media/renderer.h"
#include "model/json_fields.h"
#include "model/project.h"
#include "model/project_store.h"

#include "support/peer_run.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace kavo;

namespace {

constexpr int kFps = 30;
constexpr int kSeconds = 10;
constexpr int kLongClipSeconds = 20;

// The encoder settings the exporter uses, for the peer.
const QStringList kPeerEncode{"-r", "30", "-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-b:v",
                              "12000k", "-g", "60", "-bf", "0", "-forced-idr", "1", "-pix_fmt", "yuv420p",
                              "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart"};

bool makeClip(const QString& source, int seconds, int hz, const QString& path)
{
    return bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                                      QStringLiteral("%1=size=1920x1080:rate=%2:duration=%3").arg(source).arg(kFps).arg(seconds),
                                      "-f", "lavfi", "-i",
                                      QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(hz).arg(seconds),
                                      "-c:v", "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "60", "-c:a",
                                      "aac", "-shortest", path})
           >= 0;
}

VideoClip clipAt(const QString& path, double start, double duration)
{
    VideoClip video;
    video.id = newId();
    video.assetID = ProjectStore::toFileUrl(path);
    video.timelineRange = {start, duration};
    return video;
}

Project draftOf(const QString& clip)
{
    Project project = Project::create(QStringLiteral("Bench"), QStringLiteral("9:16"));
    project.videoClips = {clipAt(clip, 0, kSeconds)};
    TextOverlay title;
    title.id = newId();
    title.text = QStringLiteral("Ten seconds of testing");
    title.timelineRange = {0, double(kSeconds)};
    project.textOverlays = {title};
    return project;
}

TextOverlay animatedText(const QString& text, double start, double duration, const char* extra)
{
    QJsonObject object = QJsonDocument::fromJson(extra).object();
    object.insert(QLatin1String("id"), newId());
    object.insert(QLatin1String("text"), text);
    object.insert(QLatin1String("timelineRange"), QJsonObject{{"start", start}, {"duration", duration}});
    return TextOverlay::fromJson(object);
}

// Three clips one after another, the second dissolving in, and two texts
// moving word by word and letter by letter.
Project longDraftOf(const QStringList& clips)
{
    Project project = Project::create(QStringLiteral("Bench long"), QStringLiteral("9:16"));
    for (int i = 0; i < clips.size(); ++i)
        project.videoClips.append(clipAt(clips.at(i), i * kLongClipSeconds, kLongClipSeconds));
    project.videoClips[1].raw.insert(QLatin1String("transitionIn"), QJsonObject{{"kind", "dissolve"}, {"duration", 0.5}});
    project.textOverlays = {
        animatedText(QStringLiteral("Sixty seconds of three clips"), 0, 30,
                     R"({"fontSize": 30, "transform": {"position": {"base": [0, 0.3]}},
                         "motion": {"presetID": "rise", "unit": "word", "stagger": 0.12, "loopID": "wave"}})"),
        animatedText(QStringLiteral("and a second text"), 30, 30,
                     R"({"fontSize": 24, "backgroundHex": "#FFD60A", "colorHex": "#000000",
                         "transform": {"position": {"base": [0, -0.3]}},
                         "motion": {"presetID": "pop", "unit": "character", "box": "wipe"}})"),
    };
    return project;
}

// Each side's best of `rounds`, the two taking turns at going first.
std::pair<double, double> alternated(int rounds, const std::function<double()>& ours,
                                     const std::function<double()>& peer)
{
    double bestOurs = -1, bestPeer = -1;
    auto keep = [](double t, double& best) {
        if (t >= 0 && (best < 0 || t < best))
            best = t;
    };
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            keep(ours(), bestOurs);
            keep(peer(), bestPeer);
        } else {
            keep(peer(), bestPeer);
            keep(ours(), bestOurs);
        }
    }
    return {bestOurs, bestPeer};
}

double exportSeconds(const Project& project, const QString& out)
{
    QElapsedTimer timer;
    timer.start();
    Exporter exporter;
    QString error;
    if (!exporter.run(project, {out, 12000, QStringLiteral("libx264")}, &error)) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
        return -1.0;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

double renderSeconds(const Project& project, QSize size, int frames)
{
    Renderer renderer(project);
    renderer.renderFrame(0, size); // opens the decoder
    QElapsedTimer timer;
    timer.start();
    for (int i = 1; i <= frames; ++i) {
        if (renderer.renderFrame(double(i) / kFps, size).isNull())
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    const QStringList longClips{dir.filePath("a.mp4"), dir.filePath("b.mp4"), dir.filePath("c.mp4")};
    if (!makeClip("testsrc2", kSeconds, 440, clip) || !makeClip("testsrc2", kLongClipSeconds, 330, longClips[0])
        || !makeClip("smptehdbars", kLongClipSeconds, 550, longClips[1])
        || !makeClip("testsrc", kLongClipSeconds, 660, longClips[2]))
        return 1;
    const Project project = draftOf(clip);

    {
        const auto [ours, peer] = alternated(
            2, [&] { return exportSeconds(project, dir.filePath("ours.mp4")); },
            [&] {
                return bench::timedRun("ffmpeg", QStringList{"-y", "-v", "error", "-i", clip, "-vf",
                                                             "scale=-2:1920:flags=bicubic,crop=1080:1920"}
                                                     + kPeerEncode + QStringList{dir.filePath("peer.mp4")});
            });
        bench::report("export 10 s at 1080x1920", ours, "ffmpeg", peer);
    }
    {
        const Project longDraft = longDraftOf(longClips);
        QStringList inputs;
        QString graph;
        for (int i = 0; i < longClips.size(); ++i) {
            inputs << "-i" << longClips.at(i);
            graph += QStringLiteral("[%1:v]scale=-2:1920:flags=bicubic,crop=1080:1920[v%1];").arg(i);
        }
        graph += QStringLiteral("[v0][0:a][v1][1:a][v2][2:a]concat=n=3:v=1:a=1[v][a]");
        const auto [ours, peer] = alternated(
            2, [&] { return exportSeconds(longDraft, dir.filePath("ours-long.mp4")); },
            [&] {
                return bench::timedRun("ffmpeg", QStringList{"-y", "-v", "error"} + inputs
                                                     + QStringList{"-filter_complex", graph, "-map", "[v]", "-map", "[a]"}
                                                     + kPeerEncode + QStringList{dir.filePath("peer-long.mp4")});
            });
        bench::report("export 60 s, 3 clips, dissolve, 2 texts", ours, "ffmpeg", peer);
    }

    struct Case {
        const char* name;
        QSize size;
        QString scale;
    };
    const Case cases[] = {
        {"renderFrame 1080x1920, 299 frames", QSize(1080, 1920), "scale=-2:1920,crop=1080:1920"},
        {"renderFrame 405x720, 299 frames", QSize(405, 720), "scale=-2:720,crop=405:720"},
    };
    const int frames = kFps * kSeconds - 1;
    for (const Case& c : cases) {
        const auto [perFrame, peer] = alternated(
            2, [&] { return renderSeconds(project, c.size, frames); },
            [&] {
                const double s = bench::timedRun("ffmpeg", {"-v", "error", "-i", clip, "-an", "-vf", c.scale, "-pix_fmt",
                                                            "bgra", "-f", "null", "-"});
                // It decodes one picture more than we time.
                return s < 0 ? s : s * frames / (frames + 1);
            });
        bench::report(c.name, perFrame, "ffmpeg", peer);
    }
    return 0;
}
