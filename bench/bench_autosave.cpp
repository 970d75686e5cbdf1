// An autosave of the open draft on the Studio page with 100 stored drafts
// of 60 clips and 200 captions each: the time the GUI thread is busy per
// save, against writing the same draft's JSON through QSaveFile by hand
// (the least any save can cost). Medians of many saves.

#include "core/file_write.h"
#include "model/json_fields.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"

#include "support/peer_run.h"
#include "support/private_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kavo;

namespace {

Project storedDraft(int n)
{
    Project project = Project::create(QStringLiteral("Draft %1").arg(n), QStringLiteral("9:16"));
    for (int i = 0; i < 60; ++i) {
        VideoClip clip;
        clip.id = newId();
        clip.assetID = ProjectStore::toFileUrl(QStringLiteral("/elsewhere/clip-%1-%2.mp4").arg(n).arg(i));
        clip.timelineRange = {double(i) * 2, 2};
        project.videoClips.append(clip);
    }
    for (int i = 0; i < 200; ++i) {
        TextOverlay caption;
        caption.id = newId();
        caption.text = QStringLiteral("Caption number %1 of the draft").arg(i);
        caption.isCaption = true;
        caption.timelineRange = {double(i) * 0.6, 0.5};
        project.textOverlays.append(caption);
    }
    return project;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QApplication app(argc, argv);
    bench::nameApplication();

    const QString openId = bench::storeDrafts(100, storedDraft);
    if (openId.isEmpty())
        return 1;

    StudioPage page(nullptr);
    page.openDraft(openId);
    if (page.project.id != openId) {
        std::fprintf(stderr, "the draft didn't open\n");
        return 1;
    }
    constexpr int kSaves = 21;
    std::vector<double> ours;
    for (int i = 0; i < kSaves; ++i) {
        page.applyEdit([i](Project& d) { d.textOverlays[i].text += QLatin1Char('!'); });
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!page.saveNow(&error)) {
            std::fprintf(stderr, "autosave failed: %s\n", qPrintable(error));
            return 1;
        }
        ours.push_back(double(timer.nsecsElapsed()) / 1e9);
    }

    const QString target = home.filePath(QStringLiteral("by-hand.json"));
    std::vector<double> floor;
    for (int i = 0; i < kSaves; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray bytes = QJsonDocument(page.project.toJson()).toJson(QJsonDocument::Indented);
        QString error;
        if (!replaceFile(target, bytes, &error)) {
            std::fprintf(stderr, "the write by hand failed: %s\n", qPrintable(error));
            return 1;
        }
        floor.push_back(double(timer.nsecsElapsed()) / 1e9);
    }
    bench::report("autosave, 100 drafts x (60 clips + 200 captions)", median(ours), "JSON+QSaveFile",
                  median(floor));
    std::printf("autosave median %.1f ms on the GUI thread\n", median(ours) * 1000);
    return 0;
}
