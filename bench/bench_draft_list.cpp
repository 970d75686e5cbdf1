// ProjectStore::list over 100 drafts of 300 elements each (100 clips, 100
// sounds and 100 texts whose media have moved), with 30 "Record_" folders
// that relocation searches, against the floor of reading and parsing the
// same project.json files.

#include "model/json_fields.h"
#include "model/project.h"
#include "model/project_store.h"

#include "support/peer_run.h"
#include "support/private_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

using namespace kavo;

namespace {

Project bigDraft(int n)
{
    Project project = Project::create(QStringLiteral("Draft %1").arg(n), QStringLiteral("9:16"));
    for (int i = 0; i < 100; ++i) {
        VideoClip clip;
        clip.id = newId();
        clip.assetID = ProjectStore::toFileUrl(QStringLiteral("/elsewhere/clip-%1-%2.mp4").arg(n).arg(i));
        clip.timelineRange = {double(i), 1};
        project.videoClips.append(clip);
        AudioClip sound;
        sound.id = newId();
        sound.assetID = ProjectStore::toFileUrl(QStringLiteral("/elsewhere/sound-%1-%2.wav").arg(n).arg(i));
        sound.timelineRange = {double(i), 1};
        project.audioClips.append(sound);
        TextOverlay text;
        text.id = newId();
        text.text = QStringLiteral("Line %1").arg(i);
        text.timelineRange = {double(i), 1};
        project.textOverlays.append(text);
    }
    return project;
}

double listSeconds(int expected)
{
    QElapsedTimer timer;
    timer.start();
    const QList<Project> drafts = ProjectStore::list();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return drafts.size() == expected ? seconds : -1;
}

double parseSeconds(const QString& root)
{
    QElapsedTimer timer;
    timer.start();
    int parsed = 0;
    QDirIterator it(root, {QStringLiteral("project.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(file.readAll()).isObject())
            ++parsed;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return parsed > 0 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::usePrivateHome(home);
    QCoreApplication app(argc, argv);
    bench::nameApplication();

    if (bench::storeDrafts(100, bigDraft).isEmpty())
        return 1;
    const QString recordings = ProjectStore::recordingsRoot();
    for (int r = 0; r < 30; ++r)
        QDir().mkpath(recordings + QStringLiteral("/Record_2026-12-%1 20-00").arg(r, 2, 10, QLatin1Char('0')));

    const double ours = bench::bestOf(3, [] { return listSeconds(100); });
    const double floor = bench::bestOf(3, [] { return parseSeconds(ProjectStore::projectsRoot()); });
    bench::report("list 100 drafts x 300 elements", ours, "read+parse", floor);
    return 0;
}
