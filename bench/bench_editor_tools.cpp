// The editor tools on the real Studio page, each against its natural peer
// measured in the same run:
//
//   get_frame 480 / 1080   a tool call on a three-clip grainy 1080 x 1920 draft
//                          against the ffmpeg CLI decoding, scaling and
//                          writing the same frame as PNG (goals: 0.3 s, 1 s)
//   auto_sound_design      300 captions animated by character, against the
//                          library call on a copy of the draft (goal: 0.5 s)
//   style_texts            1,000 texts restyled, against the same loop over
//                          a copy of the draft (goal: 0.5 s)
//   burst of 50 edits      tool calls, each one undo step, against the same
//                          model edits with a History push and no page
//   100 undo snapshots     resident memory they add, against keeping the
//                          same drafts as project.json documents

#include "media/sound_effects.h"
#include "model/history.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include "support/peer_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <vector>

using namespace kavo;

namespace {

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

double medianSeconds(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(seconds(work));
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[size_t(runs / 2)];
}

double residentMiB()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

bool expectOk(const QJsonObject& result, const char* what)
{
    if (wire::toolResultIsError(result)) {
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(wire::toolResultText(result)));
        return false;
    }
    return true;
}

// Texts for the draft, captions or titles, spread over its length.
void addTexts(Project& p, int count, bool captions, double length)
{
    for (int i = 0; i < count; ++i) {
        const int index = p.addText(length * i / count, QStringLiteral("Caption number %1 of the set").arg(i),
                                    std::max(length / count, 0.2));
        p.textOverlays[index].isCaption = captions;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));

    QStringList clips;
    for (int i = 0; i < 3; ++i) {
        const QString clip = home.filePath(QStringLiteral("clip%1.mp4").arg(i));
        if (bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i",
                                       QStringLiteral("testsrc2=size=1080x1920:rate=30:duration=%1").arg(2 + i), "-f",
                                       "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                                       // Grain, as phone footage has: the hard case for PNG.
                                       "-vf", "noise=alls=24:allf=t", "-c:v",
                                       "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac",
                                       "-shortest", clip})
            < 0)
            return 1;
        clips << clip;
    }
    Project draft = Project::create(QStringLiteral("Bench tools"), QStringLiteral("9:16"));
    for (int i = 0; i < 3; ++i)
        draft.appendVideo(clips.at(i), 2 + i);
    draft.addText(0.5, QStringLiteral("A title over the clip"), 8);
    if (!ProjectStore::save(draft))
        return 1;

    StudioPage page(nullptr);
    page.openDraft(draft.id);
    EditorTools tools(&page);

    // get_frame at 3.5 s (the middle of the second clip) against ffmpeg
    // seeking in that clip's file to the same point.
    for (int width : {480, 1080}) {
        const QJsonObject args{{"time", 3.5}, {"width", width}};
        if (!expectOk(tools.call("get_frame", args), "get_frame"))
            return 1;
        const double ours = medianSeconds(9, [&] { tools.call("get_frame", args); });
        const QString png = home.filePath("peer.png");
        const double peer = bench::bestOf(5, [&] {
            return bench::timedRun("ffmpeg", {"-y", "-v", "error", "-ss", "1.5", "-i", clips.at(1), "-frames:v", "1",
                                              "-vf", QStringLiteral("scale=%1:-2").arg(width), png});
        });
        bench::report(QStringLiteral("get_frame width %1").arg(width), ours, "ffmpeg", peer);
    }

    // 300 captions animated by character, then their sounds.
    {
        Project captions = page.project;
        addTexts(captions, 300, true, 9);
        page.applyEdit([&](Project& p) { p = captions; });
        if (!expectOk(tools.call("set_text_motion", {{"target", "captions"}, {"preset", "pop"}, {"unit", "character"}}),
                      "set_text_motion"))
            return 1;
        const QJsonObject args{{"target", "captions"}};
        QJsonObject result;
        const double ours = medianSeconds(5, [&] { result = tools.call("auto_sound_design", args); });
        if (!expectOk(result, "auto_sound_design"))
            return 1;
        QStringList ids;
        for (const TextOverlay& t : page.project.textOverlays) {
            if (t.isCaption)
                ids << t.id;
        }
        const Project animated = page.project;
        const double peer = medianSeconds(5, [&] {
            Project copy = animated;
            addTextSounds(copy, ids, 1);
        });
        bench::report(QStringLiteral("auto_sound_design, 300 captions (%1)").arg(wire::toolResultText(result)), ours,
                      "library", peer);
    }

    // 1,000 texts restyled in one step.
    {
        Project many = page.project;
        many.textOverlays.clear();
        addTexts(many, 1000, false, 9);
        page.applyEdit([&](Project& p) { p = many; });
        const QJsonObject args{{"target", "all"}, {"size", 48}, {"color", "#FFD60A"}, {"shadow", 0.5}, {"y", -0.3}};
        QJsonObject result;
        const double ours = medianSeconds(5, [&] { result = tools.call("style_texts", args); });
        if (!expectOk(result, "style_texts"))
            return 1;
        const Project base = page.project;
        const double peer = medianSeconds(5, [&] {
            Project copy = base;
            for (TextOverlay& t : copy.textOverlays) {
                t.fontSize = 48;
                t.colorHex = QStringLiteral("#FFD60A");
                t.shadow = 0.5;
                t.transform.position.setY(-0.3);
            }
        });
        bench::report(QStringLiteral("style_texts, 1,000 texts"), ours, "loop", peer);
    }

    // A burst of 50 edits, then the memory of a full undo history.
    {
        const QList<QPair<QString, QJsonObject>> edits{
            {"set_clip", {{"clip", 1}, {"volume", 0.8}}},
            {"add_text", {{"text", "More"}, {"start", 1}, {"end", 2}}},
            {"style_texts", {{"target", "titles"}, {"size", 40}}},
            {"set_look", {{"clip", "all"}, {"brightness", 0.1}}},
            {"update_texts", {{"updates", QJsonArray{QJsonObject{{"id", page.project.textOverlays.first().id},
                                                                  {"start", 0.2}}}}}},
        };
        const double before = residentMiB();
        const double ours = seconds([&] {
            for (int i = 0; i < 50; ++i)
                tools.call(edits.at(i % edits.size()).first, edits.at(i % edits.size()).second);
        });
        Project bare = page.project;
        History history;
        const double peer = seconds([&] {
            for (int i = 0; i < 50; ++i) {
                history.push(bare);
                bare.textOverlays[0].fontSize = 40 + i % 3;
                bare.videoClips[1].volume = 0.8;
            }
        });
        bench::report(QStringLiteral("burst of 50 edits"), ours, "model", peer);

        for (int i = 0; i < 60; ++i)
            tools.call(edits.at(i % edits.size()).first, edits.at(i % edits.size()).second);
        const double grown = residentMiB() - before;
        const double documents =
            double(QJsonDocument(page.project.toJson()).toJson(QJsonDocument::Compact).size()) * 100 / (1024.0 * 1024.0);
        std::printf("100 undo snapshots of a %lld-text draft: %.1f MiB resident added (history %lld deep); the same "
                    "drafts as project.json documents: %.1f MiB; ratio %.2f\n",
                    static_cast<long long>(page.project.textOverlays.size()), grown,
                    static_cast<long long>(page.editHistory().undoStack.size()), documents,
                    documents > 0 ? grown / documents : 0.0);
    }
    return 0;
}
