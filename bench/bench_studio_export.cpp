// A 10 s 1080 x 1920 export started from the Studio page (its worker thread,
// progress dialog and completion) against the same export run by calling
// kavo::Exporter directly, in the same run. The page should add nothing that
// shows: within 5 % of the direct call.

#include "media/exporter.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"

#include "support/peer_run.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdio>

using namespace kavo;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // The page keeps its drafts in the application data folder: a private one.
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));

    const QString clip = home.filePath("clip.mp4");
    if (bench::timedRun("ffmpeg", {"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1080x1920:rate=30:duration=10",
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:v",
                                   "libx264", "-preset", "fast", "-pix_fmt", "yuv420p", "-g", "60", "-c:a", "aac",
                                   "-shortest", clip})
        < 0)
        return 1;
    Project draft = Project::create(QStringLiteral("Bench export"), QStringLiteral("9:16"));
    draft.appendVideo(clip, 10);
    draft.addText(0, QStringLiteral("Ten seconds through the page"), 10);
    if (!ProjectStore::save(draft))
        return 1;

    StudioPage page(nullptr);
    page.openDraft(draft.id);
    QString outcome;
    QEventLoop loop;
    StudioDialogs dialogs = StudioDialogs::standard();
    const QString pageOut = home.filePath("page.mp4");
    dialogs.saveFile = [&](QWidget*, const QString&, const QString&, const QString&) { return pageOut; };
    dialogs.inform = [&](QWidget*, const QString& title, const QString&) {
        outcome = title;
        loop.quit();
    };
    dialogs.warn = [&](QWidget*, const QString& title, const QString& text) {
        outcome = title + QStringLiteral(": ") + text;
        loop.quit();
    };
    page.setDialogs(dialogs);

    auto throughPage = [&] {
        QElapsedTimer timer;
        timer.start();
        page.exportVideo();
        loop.exec();
        if (outcome != QStringLiteral("Exported")) {
            std::fprintf(stderr, "page export failed: %s\n", qPrintable(outcome));
            return -1.0;
        }
        return double(timer.nsecsElapsed()) / 1e9;
    };
    auto direct = [&] {
        QElapsedTimer timer;
        timer.start();
        Exporter exporter;
        QString error;
        ExportOptions options;
        options.path = home.filePath("direct.mp4");
        if (!exporter.run(page.project, options, &error)) {
            std::fprintf(stderr, "direct export failed: %s\n", qPrintable(error));
            return -1.0;
        }
        return double(timer.nsecsElapsed()) / 1e9;
    };
    // Alternated, each going first in turn, so a change in the machine's load
    // or a warm cache favours neither.
    double ours = -1, peer = -1;
    for (int round = 0; round < 4; ++round) {
        double a = 0, b = 0;
        if (round % 2 == 0) {
            a = throughPage();
            b = direct();
        } else {
            b = direct();
            a = throughPage();
        }
        if (a >= 0 && (ours < 0 || a < ours))
            ours = a;
        if (b >= 0 && (peer < 0 || b < peer))
            peer = b;
    }
    bench::report("export 10 s 1080x1920 through the page", ours, "Exporter::run", peer);
    return 0;
}
