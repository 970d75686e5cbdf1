// Draft storage against real folders: a private HOME and XDG folders per run,
// so the application-data and videos folders are temporary too.

#include "core/settings.h"
#include "model/project.h"
#include "model/project_store.h"
#include "support/small_disk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtConcurrent>

#include <sys/resource.h>
#include <cerrno>
#include <csignal>

using namespace kavo;

namespace {

// None clears the setting, Present makes the folder, Missing sets the path of a folder that isn't
// there, and Linked sets a symbolic link to a real folder. The data tables carry the values as
// int, so the enum needs no meta type declaration.
enum class Sync { None, Present, Missing, Linked };

// Makes the parent folders and replaces a file that is already there. QVERIFY2 returns from this
// helper only: when the open fails the case is marked as failed, but the caller runs on without
// the file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Gives empty bytes both for an empty file and for one that can't be opened, so a comparison with
// non-empty bytes also proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The 36-character form without braces, in capitals. Used as a folder name it passes the store's
// id check, so a case that rejects such a folder does so for another reason.
QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Project draftWith(const QStringList& videoPaths, const QStringList& audioPaths = {})
{
    Project project = Project::create(QStringLiteral("Draft"), QStringLiteral("9:16"));
    for (const QString& path : videoPaths) {
        VideoClip clip;
        clip.id = upperUuid();
        clip.assetID = path.contains(QLatin1Char(':')) && !path.startsWith(QLatin1Char('/'))
            ? path
            : ProjectStore::toFileUrl(path);
        clip.timelineRange = {0, 1};
        project.videoClips.append(clip);
    }
    for (const QString& path : audioPaths) {
        AudioClip clip;
        clip.id = upperUuid();
        clip.assetID = ProjectStore::toFileUrl(path);
        clip.timelineRange = {0, 1};
        project.audioClips.append(clip);
    }
    return project;
}

} // namespace

// Qt Test calls the private slots one by one and runs init() before each case and each data row.
// The member "home" is a temporary directory apart from the one in main(): it holds Sync, SyncLink
// and "outside", while the application-data and videos folders lie under the directory main() sets
// up.
class DraftStorageTest : public QObject {
    Q_OBJECT

    QTemporaryDir home;
    // The path last handed out by useSync(), not resolved: in the Linked state it is the link. It
    // is filled in for None too, although the setting is then empty, and for Missing it names a
    // folder that doesn't exist.
    QString sync;

    QString appData() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }
    // Qt takes this from user-dirs.dirs in the configuration folder and falls back to Videos under
    // HOME. Both are private here, so init() can delete the whole folder.
    QString videos() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    }

    // Removes what an earlier state left before building the new one, so it can be called
    // repeatedly within a case. The setting is written last, once the folder or link is in place.
    void useSync(Sync state)
    {
        sync = home.filePath(QStringLiteral("Sync"));
        QDir(sync).removeRecursively();
        QFile::remove(home.filePath(QStringLiteral("SyncLink")));
        if (state == Sync::Present || state == Sync::Linked)
            QDir().mkpath(sync);
        // Sync folders are often links to a larger disk: every path the store
        // builds then differs from the resolved one.
        if (state == Sync::Linked) {
            QVERIFY(QFile::link(sync, home.filePath(QStringLiteral("SyncLink"))));
            sync = home.filePath(QStringLiteral("SyncLink"));
        }
        // Missing stores the path as well. That is what tells it apart from None: a sync folder is
        // configured, but the store has to notice that it isn't there.
        setSyncFolderPath(state == Sync::None ? QString() : sync);
    }

private slots:
    // Qt Test calls this by its name before every data row. relocation() also calls it directly,
    // because it goes through two states within one row.
    void init()
    {
        // Every case starts from empty user folders.
        QDir(appData()).removeRecursively();
        QDir(videos()).removeRecursively();
        QDir(home.filePath(QStringLiteral("Sync"))).removeRecursively();
        // The link lies beside the Sync folder, so removing that folder doesn't take it away. A
        // leftover link would make the next QFile::link() fail, as it doesn't replace an existing
        // name.
        QFile::remove(home.filePath(QStringLiteral("SyncLink")));
        QDir(home.filePath(QStringLiteral("outside"))).removeRecursively();
        // The setting outlives a case, so it is cleared here. Cases that never call useSync() rely
        // on this to work in the local folders.
        setSyncFolderPath(QString());
    }

    // Also serves listLoadSaveRemove(), so a state added here is run through the whole life of a
    // draft as well.
    void roots_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("no sync folder") << int(Sync::None);
        QTest::newRow("sync folder") << int(Sync::Present);
        QTest::newRow("sync folder gone") << int(Sync::Missing);
        QTest::newRow("sync folder through a link") << int(Sync::Linked);
    }
    // Both roots move together: with a usable sync folder the drafts go to its Projects folder and
    // the recordings to the folder itself, otherwise to application data and to Kavo under the
    // videos folder. Asking for a root also creates it, which the isDir() checks prove, since
    // init() has just deleted the local ones.
    void roots()
    {
        QFETCH(int, state);
        useSync(Sync(state));
        const bool synced = Sync(state) == Sync::Present || Sync(state) == Sync::Linked;
        // For the Linked state this expects the path through the link, not the resolved one. Draft
        // paths are compared as text in these tests, so a root that came back resolved would no
        // longer match.
        const QString projects = synced ? sync + QStringLiteral("/Projects") : appData() + QStringLiteral("/Projects");
        QCOMPARE(ProjectStore::projectsRoot(), projects);
        QVERIFY(QFileInfo(projects).isDir());
        const QString recordings = synced ? sync : videos() + QStringLiteral("/Kavo");
        QCOMPARE(ProjectStore::recordingsRoot(), recordings);
        QVERIFY(QFileInfo(recordings).isDir());
        // A sync folder that has gone away is never made again.
        if (Sync(state) == Sync::Missing)
            QVERIFY(!QFileInfo::exists(sync));
    }

    void listLoadSaveRemove_data() { roots_data(); }
    void listLoadSaveRemove()
    {
        QFETCH(int, state);
        useSync(Sync(state));
        Project older = Project::create(QStringLiteral("Older"), QStringLiteral("9:16"));
        Project newer = Project::create(QStringLiteral("Newer"), QStringLiteral("16:9"));
        QVERIFY(ProjectStore::save(older));
        // The list is ordered by modifiedAt, newest first, and QDateTime counts in milliseconds.
        // Without the pause both saves could get the same stamp, and neither the order nor the
        // strict comparison below would be certain.
        QTest::qWait(5);
        QVERIFY(ProjectStore::save(newer));

        const QList<Project> listed = ProjectStore::list();
        QCOMPARE(listed.size(), 2);
        QCOMPARE(listed.at(0).name, QStringLiteral("Newer"));
        QCOMPARE(listed.at(1).name, QStringLiteral("Older"));
        QVERIFY(listed.at(0).modifiedAt > listed.at(1).modifiedAt);

        QString error;
        const Project loaded = ProjectStore::load(newer.id, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(loaded.id, newer.id);
        // The size follows from the "16:9" given to create(), so it shows that the content came
        // back and not just the id taken from the folder.
        QCOMPARE(loaded.renderSize, QSize(1920, 1080));
        QCOMPARE(ProjectStore::draftFolder(newer.id), ProjectStore::projectsRoot() + QLatin1Char('/') + newer.id);

        QVERIFY(ProjectStore::remove(older.id));
        QVERIFY(!QFileInfo::exists(ProjectStore::projectsRoot() + QLatin1Char('/') + older.id));
        // A draft that is already gone (deleted on another device) is removed.
        QVERIFY(ProjectStore::remove(older.id));
        QCOMPARE(ProjectStore::list().size(), 1);
        // A failed load hands back a project with an empty id, which is how callers tell it from a
        // real draft. The message in "error" is extra.
        QVERIFY(ProjectStore::load(older.id, &error).id.isEmpty());
        QVERIFY(!error.isEmpty());
    }

    // Only UUID-named folders with a project.json that holds an object are
    // drafts; the rest are passed over without being touched.
    void listSkipsWhatIsNoDraft()
    {
        // Sets up six folders of which only the last is a draft, so a list of size one proves that
        // each of the other five was passed over.
        const QString root = ProjectStore::projectsRoot();
        const QString noFile = upperUuid();
        QDir().mkpath(root + QLatin1Char('/') + noFile);
        writeFile(root + QStringLiteral("/not-a-draft/project.json"), R"({"id":"not-a-draft"})");
        // QUuid itself reads the form with braces, so parsing the name is not enough to decide:
        // the folder name has to be the plain form.
        const QString braced = QUuid::createUuid().toString(QUuid::WithBraces);
        writeFile(root + QLatin1Char('/') + braced + QStringLiteral("/project.json"), "{}");
        // Valid JSON, but an array and not an object. The parser has nothing to complain about
        // here, so load() needs a message of its own for this case.
        const QString array = upperUuid();
        writeFile(root + QLatin1Char('/') + array + QStringLiteral("/project.json"), "[1, 2]");
        const QString broken = upperUuid();
        writeFile(root + QLatin1Char('/') + broken + QStringLiteral("/project.json"), "{\"id\": ");
        // A document without an id (or with an empty one) is still a draft:
        // its folder names it.
        const QString lower = QUuid::createUuid().toString(QUuid::WithoutBraces);
        writeFile(root + QLatin1Char('/') + lower + QStringLiteral("/project.json"), R"({"id": "", "name": "Lower"})");

        const QList<Project> listed = ProjectStore::list();
        QCOMPARE(listed.size(), 1);
        // The id keeps the letter case of the folder. Turned into capitals it would name another
        // folder on a case-sensitive file system, and later saves would go there.
        QCOMPARE(listed.at(0).id, lower);
        QCOMPARE(listed.at(0).name, QStringLiteral("Lower"));

        QString error;
        QVERIFY(ProjectStore::load(array, &error).id.isEmpty());
        QCOMPARE(error, QStringLiteral("That project.json isn't a draft."));
        QVERIFY(ProjectStore::load(broken, &error).id.isEmpty());
        QVERIFY(!error.isEmpty());
        // "no error occurred" is the text of QJsonParseError when parsing went well. Finding it
        // here would mean that the message was taken from the wrong place.
        QVERIFY(error != QStringLiteral("no error occurred"));
        QVERIFY(QFileInfo(root + QLatin1Char('/') + noFile).isDir());
    }

    // Each id would lead somewhere else if it were simply joined to the root, or is not a plain
    // UUID. An empty id and "." both give the root itself, and "../victim" gives a neighbour of
    // Projects.
    void idsStayInsideTheRoot_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent") << QStringLiteral("..");
        QTest::newRow("sibling") << QStringLiteral("../victim");
        QTest::newRow("nested") << QStringLiteral("a/b");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        // This is the very path useSync() will set, so the id names a folder that exists while the
        // test runs.
        QTest::newRow("absolute") << home.filePath(QStringLiteral("Sync"));
        QTest::newRow("no uuid") << QStringLiteral("holiday");
        QTest::newRow("braces") << QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
        QTest::newRow("uuid then parent") << QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF/..");
        // In a regular expression "$" also matches just before a final newline, so a pattern
        // closed with it would let this id through. The match has to cover the whole text.
        QTest::newRow("uuid with newline") << QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF\n");
    }
    // Puts readable project.json files where the bad ids would lead, so a load that followed one
    // would succeed and be noticed. Then load, save, remove and draftFolder each have to refuse
    // the id, and the files and folder listings must be as before.
    void idsStayInsideTheRoot()
    {
        QFETCH(QString, id);
        useSync(Sync::Present);
        const QString root = ProjectStore::projectsRoot();
        // Something worth protecting around the root, and a draft the
        // "uuid then parent" id would reach.
        writeFile(sync + QStringLiteral("/victim/project.json"), R"({"id":"victim"})");
        writeFile(sync + QStringLiteral("/project.json"), R"({"id":"sync"})");
        writeFile(sync + QStringLiteral("/keep.txt"), "keep");
        writeFile(root + QStringLiteral("/project.json"), R"({"id":"root"})");
        // Taken after projectsRoot() has made the Projects folder, so that folder is in both
        // listings and only a change made by the calls below can show up.
        const QStringList before = QDir(sync).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        QString error;
        QVERIFY(ProjectStore::load(id, &error).id.isEmpty());
        QVERIFY(!error.isEmpty());
        Project project = Project::create(QStringLiteral("Evil"), QStringLiteral("9:16"));
        project.id = id;
        QVERIFY(!ProjectStore::save(project, &error));
        QVERIFY(!error.isEmpty());
        // Unlike a well-formed id whose folder is already gone, which counts as removed, a
        // malformed id makes remove() fail.
        QVERIFY(!ProjectStore::remove(id));
        QVERIFY(ProjectStore::draftFolder(id).isEmpty());

        QCOMPARE(QDir(sync).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QCOMPARE(readFile(sync + QStringLiteral("/victim/project.json")), QByteArray(R"({"id":"victim"})"));
        QCOMPARE(readFile(sync + QStringLiteral("/project.json")), QByteArray(R"({"id":"sync"})"));
        QCOMPARE(readFile(root + QStringLiteral("/project.json")), QByteArray(R"({"id":"root"})"));
        // The failed save must not leave even an empty folder behind, so the listing takes in
        // folders as well as files.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("project.json")});
    }

    // A draft folder that is a link to another folder is not a draft: deleting
    // it must not empty the folder it points at.
    void linkedDraftFolderIsLeftAlone()
    {
        // The id is well formed and the target holds a JSON object, which would be enough for a
        // draft. The link is therefore the one reason for remove(), load() and list() to turn it
        // down.
        const QString root = ProjectStore::projectsRoot();
        const QString elsewhere = home.filePath(QStringLiteral("outside/precious"));
        writeFile(elsewhere + QStringLiteral("/project.json"), "{}");
        const QString id = upperUuid();
        QVERIFY(QFile::link(elsewhere, root + QLatin1Char('/') + id));
        QVERIFY(!ProjectStore::remove(id));
        QVERIFY(ProjectStore::load(id).id.isEmpty());
        QVERIFY(ProjectStore::list().isEmpty());
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/project.json")));
    }

    // A synced draft may hold links made on another device: the store reads no
    // draft through one and writes nothing through one.
    void linksInsideADraft_data()
    {
        // The first row makes the whole draft unreadable, the other two only concern its media.
        // The last link points at a file that doesn't exist, so an ordinary existence check would
        // take the name as free and a write would create the target.
        QTest::addColumn<QString>("entry");  // the link, in the draft folder
        QTest::addColumn<QString>("target"); // where it points, in "outside"
        QTest::newRow("project.json") << QStringLiteral("project.json") << QStringLiteral("settings.json");
        QTest::newRow("media folder") << QStringLiteral("media") << QStringLiteral("folder");
        // A copy of the clip must not be created where the link points.
        QTest::newRow("dangling media file")
            << QStringLiteral("media/clip.mp4") << QStringLiteral("folder/autostart.mp4");
    }
    void linksInsideADraft()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        useSync(Sync::Present);
        const QString outside = home.filePath(QStringLiteral("outside"));
        // A JSON object: read through the link it would open as a draft and
        // be autosaved over.
        const QByteArray settings = R"({"name": "Settings of another app"})";
        writeFile(outside + QStringLiteral("/settings.json"), settings);
        QDir().mkpath(outside + QStringLiteral("/folder"));
        writeFile(outside + QStringLiteral("/clip.mp4"), "clip");
        // The clip is named clip.mp4, the same as the link in the "dangling media file" row, so
        // copying it into the draft would go for exactly that name.
        Project project = draftWith({outside + QStringLiteral("/clip.mp4")});
        const QString reference = project.videoClips.at(0).assetID;
        const QString folder = ProjectStore::projectsRoot() + QLatin1Char('/') + project.id;
        const QString link = folder + QLatin1Char('/') + entry;
        // Makes the draft folder, and "media" as well when the link goes inside it. For the "media
        // folder" row "media" must not be made, since the link itself takes that name.
        QDir().mkpath(QFileInfo(link).absolutePath());
        QVERIFY(QFile::link(outside + QLatin1Char('/') + target, link));

        QString error;
        if (entry == QLatin1String("project.json")) {
            QVERIFY(ProjectStore::load(project.id, &error).id.isEmpty());
            QVERIFY(!error.isEmpty());
            QVERIFY(ProjectStore::list().isEmpty());
            // Without this the message left by load() would satisfy the check after save().
            error.clear();
            QVERIFY(!ProjectStore::save(project, &error));
            QVERIFY(!error.isEmpty());
        } else {
            // The draft itself saves; its media stay where they are.
            QVERIFY2(ProjectStore::save(project, &error), qPrintable(error));
            QCOMPARE(project.videoClips.at(0).assetID, reference);
            QCOMPARE(ProjectStore::load(project.id).videoClips.at(0).assetID, reference);
        }
        QCOMPARE(readFile(outside + QStringLiteral("/settings.json")), settings);
        // Covers both media rows: no clip.mp4 came through the linked folder, and no autostart.mp4
        // through the dangling link.
        QVERIFY(QDir(outside + QStringLiteral("/folder")).isEmpty());

        // Removal takes away the links themselves and leaves their targets. It also works for the
        // draft whose project.json is a link, although that one can't be loaded.
        QVERIFY(ProjectStore::remove(project.id));
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(readFile(outside + QStringLiteral("/settings.json")), settings);
        QVERIFY(QFileInfo(outside + QStringLiteral("/folder")).isDir());
    }

    void copiedDraftIsItsOwn()
    {
        Project original = Project::create(QStringLiteral("Original"), QStringLiteral("9:16"));
        QVERIFY(ProjectStore::save(original));
        const QString root = ProjectStore::projectsRoot();
        const QString copyId = upperUuid();
        // The copy's file still holds the id of the original, as when a user duplicates the folder
        // in a file manager. If the stored id counted, saving the copy would write over the
        // original.
        writeFile(root + QLatin1Char('/') + copyId + QStringLiteral("/project.json"),
                  readFile(root + QLatin1Char('/') + original.id + QStringLiteral("/project.json")));
        const QByteArray originalFile = readFile(root + QLatin1Char('/') + original.id + QStringLiteral("/project.json"));

        QStringList ids;
        for (const Project& listed : ProjectStore::list())
            ids << listed.id;
        // Both ids are random and the two drafts carry the same stamp, so the list gives no order
        // to rely on. Both sides are sorted before they are compared.
        ids.sort();
        QStringList expected{original.id, copyId};
        expected.sort();
        QCOMPARE(ids, expected);

        Project copy = ProjectStore::load(copyId);
        QCOMPARE(copy.id, copyId);
        copy.name = QStringLiteral("Copy");
        QVERIFY(ProjectStore::save(copy));
        QCOMPARE(readFile(root + QLatin1Char('/') + original.id + QStringLiteral("/project.json")), originalFile);
        const QJsonObject written = QJsonDocument::fromJson(readFile(root + QLatin1Char('/') + copyId + QStringLiteral("/project.json"))).object();
        // Saving replaces the copied id in the file, so from then on document and folder agree.
        QCOMPARE(written.value(QLatin1String("id")).toString(), copyId);
        QVERIFY(ProjectStore::remove(copyId));
        QCOMPARE(ProjectStore::load(original.id).name, QStringLiteral("Original"));
    }

    void savedFileIsIndentedAndStamped()
    {
        Project project = Project::create(QStringLiteral("Stamp"), QStringLiteral("9:16"));
        // A stamp from 1970 can't pass the check below, so save() has to set a new one in the
        // project it is given and not just in the file.
        project.modifiedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QVERIFY(ProjectStore::save(project));
        QVERIFY(project.modifiedAt >= before.addMSecs(-1));
        const QByteArray file = readFile(ProjectStore::draftFolder(project.id) + QStringLiteral("/project.json"));
        // Four spaces are the indentation QJsonDocument uses for its indented form. Compact output
        // would have neither the line break nor the space after the colon.
        QVERIFY(file.contains("\n    \"name\": \"Stamp\""));
        // An exact match: the stamp must be written with its milliseconds, or the loaded value
        // would be earlier than the one in memory.
        QCOMPARE(ProjectStore::load(project.id).modifiedAt, project.modifiedAt);
    }

    // The write is cut short by a file-size limit (which binds even for
    // root): the save reports it and the earlier project.json stays whole.
    void failedSaveKeepsTheOldFile()
    {
        Project project = Project::create(QStringLiteral("Small"), QStringLiteral("9:16"));
        QVERIFY(ProjectStore::save(project));
        const QString path = ProjectStore::draftFolder(project.id) + QStringLiteral("/project.json");
        const QByteArray old = readFile(path);

        // 200000 characters take at least as many bytes in the file, well over the limit of 64 *
        // 1024 = 65536, so the write must break off partway.
        project.name = QString(200000, QLatin1Char('x'));
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that save() can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays as it was, so an ordinary user may
        // raise the soft limit again afterwards.
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        QString error;
        const bool ok = ProjectStore::save(project, &error);
        // Put back before the first check, because a failing QVERIFY returns at once and the limit
        // would then hold for the remaining cases and for the test log.
        setrlimit(RLIMIT_FSIZE, &saved);

        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(path), old);
        // A partly written temporary file must not stay beside the draft.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("project.json")});
    }

    // A real file system that fills up: the buffered write fails only when
    // it is flushed, and that must stop the save before the old draft is
    // replaced. Once space is back, the next save works.
    void fullDiskKeepsTheDraft()
    {
        // Asked for first because this creates the folder that the small disk is then mounted on.
        // Drafts saved from here on go to that disk.
        const QString root = ProjectStore::projectsRoot();
        test::SmallDisk disk(root, 256);
        // Mounting may not be possible where the tests run. The case is then skipped with the
        // reason and not counted as a failure.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        Project project = Project::create(QStringLiteral("Kept whole"), QStringLiteral("9:16"));
        // Larger than a page, smaller than the file's write buffer.
        for (int i = 0; i < 12; ++i)
            project.addText(i, QStringLiteral("Line %1").arg(i), 1);
        QVERIFY(ProjectStore::save(project));
        const QString path = root + QLatin1Char('/') + project.id + QStringLiteral("/project.json");
        const QByteArray old = readFile(path);
        // Guards the premise of the case: above 4096 bytes the draft needs more than one page, and
        // below 16384 it stays in the write buffer until the flush. If the format grows or shrinks
        // out of this range, the check fails here and the number of lines has to be adjusted.
        QVERIFY(old.size() > 4096 && old.size() < 16384);

        QVERIFY(disk.fill());
        project.name = QStringLiteral("Edited on a full disk");
        QString error;
        QVERIFY(!ProjectStore::save(project, &error));
        // Compares with the system's own text for ENOSPC, so the cause of the failed flush must
        // reach the caller and not a general message.
        QCOMPARE(error, qt_error_string(ENOSPC));
        QCOMPARE(readFile(path), old);
        // Hidden files are listed too, since a temporary file may have a name that starts with a
        // dot. A leftover would also take up room on a disk that is already full.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("project.json")});
        const QList<Project> listed = ProjectStore::list();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.at(0).name, QStringLiteral("Kept whole"));

        disk.release();
        QVERIFY2(ProjectStore::save(project, &error), qPrintable(error));
        QCOMPARE(ProjectStore::load(project.id).name, QStringLiteral("Edited on a full disk"));
    }

    // With a sync folder in use, saving copies outside media into the draft's "media" folder and
    // rewrites the references in the project passed in. The case covers which files are copied,
    // how names are chosen, and that a second save leaves everything alone.
    void adoption()
    {
        useSync(Sync::Present);
        const QString outside = home.filePath(QStringLiteral("outside"));
        writeFile(outside + QStringLiteral("/a/clip.mp4"), "first");
        writeFile(outside + QStringLiteral("/b/clip.mp4"), "second");
        writeFile(outside + QStringLiteral("/c/clip.mp4"), "first");
        // Five bytes like "first", but different ones. A comparison by size alone would take the
        // two for the same footage.
        writeFile(outside + QStringLiteral("/d/clip.mp4"), "FIRST");
        writeFile(outside + QStringLiteral("/song.wav"), "song");
        writeFile(outside + QStringLiteral("/notes.txt"), "private");
        writeFile(outside + QStringLiteral("/.hidden.mp4"), "hidden");
        writeFile(outside + QStringLiteral("/.thumb.png"), "thumbnail");
        writeFile(sync + QStringLiteral("/Footage/in-sync.mp4"), "synced");
        // A sibling whose name merely starts like the sync folder's is outside it.
        writeFile(sync + QStringLiteral("2/neighbour.mp4"), "neighbour");

        // The checks below go by index: 0 and 1 are the clips in a and b, 2 the text file, 3 and 4
        // the hidden files, 5 the synced one, 6 the neighbour, 7 the web address, 8 the plain
        // words, 9 the missing file, 10 and 11 the clips in c and d.
        Project project = draftWith({outside + QStringLiteral("/a/clip.mp4"), outside + QStringLiteral("/b/clip.mp4"),
                                     outside + QStringLiteral("/notes.txt"), outside + QStringLiteral("/.hidden.mp4"),
                                     outside + QStringLiteral("/.thumb.png"), sync + QStringLiteral("/Footage/in-sync.mp4"),
                                     sync + QStringLiteral("2/neighbour.mp4"), QStringLiteral("https://example.com/x.mp4"),
                                     QStringLiteral("just words"), outside + QStringLiteral("/missing.mp4"),
                                     outside + QStringLiteral("/c/clip.mp4"), outside + QStringLiteral("/d/clip.mp4")},
                                    {outside + QStringLiteral("/song.wav")});
        const QList<VideoClip> before = project.videoClips;
        QVERIFY(ProjectStore::save(project));
        const QString media = ProjectStore::draftFolder(project.id) + QStringLiteral("/media");

        QCOMPARE(project.videoClips.at(0).assetID, ProjectStore::toFileUrl(media + QStringLiteral("/clip.mp4")));
        // Same name, other footage: a copy under a free name, never the
        // first file's copy, which stays as it was.
        QCOMPARE(project.videoClips.at(1).assetID, ProjectStore::toFileUrl(media + QStringLiteral("/clip (2).mp4")));
        QCOMPARE(readFile(media + QStringLiteral("/clip.mp4")), QByteArray("first"));
        QCOMPARE(readFile(media + QStringLiteral("/clip (2).mp4")), QByteArray("second"));
        // The same bytes elsewhere share the copy; the same size alone does not.
        QCOMPARE(project.videoClips.at(10).assetID, ProjectStore::toFileUrl(media + QStringLiteral("/clip.mp4")));
        QCOMPARE(project.videoClips.at(11).assetID, ProjectStore::toFileUrl(media + QStringLiteral("/clip (3).mp4")));
        QCOMPARE(readFile(media + QStringLiteral("/clip (3).mp4")), QByteArray("FIRST"));
        // Left as they were: not media, hidden, already in the sync folder, not a local file, or
        // not there to be copied.
        for (int i : {2, 3, 4, 5, 7, 8, 9})
            QCOMPARE(project.videoClips.at(i).assetID, before.at(i).assetID);
        QCOMPARE(project.videoClips.at(6).assetID, ProjectStore::toFileUrl(media + QStringLiteral("/neighbour.mp4")));
        QCOMPARE(project.audioClips.at(0).assetID, ProjectStore::toFileUrl(media + QStringLiteral("/song.wav")));
        QStringList copied = QDir(media).entryList(QDir::Files | QDir::Hidden);
        // Sorted by character code, where the space (0x20) comes before the dot (0x2E). That is
        // why "clip (2).mp4" stands before "clip.mp4" in the expected list.
        copied.sort();
        const QStringList expectedCopies{QStringLiteral("clip (2).mp4"), QStringLiteral("clip (3).mp4"),
                                         QStringLiteral("clip.mp4"), QStringLiteral("neighbour.mp4"),
                                         QStringLiteral("song.wav")};
        QCOMPARE(copied, expectedCopies);
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/a/clip.mp4")));

        // References into "media" are never copied again: saving once more
        // changes nothing.
        const QList<VideoClip> adopted = project.videoClips;
        QVERIFY(ProjectStore::save(project));
        for (int i = 0; i < adopted.size(); ++i)
            QCOMPARE(project.videoClips.at(i).assetID, adopted.at(i).assetID);
        copied = QDir(media).entryList(QDir::Files | QDir::Hidden);
        copied.sort();
        QCOMPARE(copied, expectedCopies);

        // The saved file holds the rewritten references too.
        const Project loaded = ProjectStore::load(project.id);
        QCOMPARE(loaded.videoClips.at(0).assetID, project.videoClips.at(0).assetID);
    }

    void noAdoptionOffTheSyncFolder_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("no sync folder") << int(Sync::None);
        QTest::newRow("sync folder gone") << int(Sync::Missing);
    }
    // Copying into the draft is tied to a usable sync folder. A configured one that is gone counts
    // as none: the draft is saved locally and its clip keeps pointing at the outside file.
    void noAdoptionOffTheSyncFolder()
    {
        QFETCH(int, state);
        useSync(Sync(state));
        const QString clip = home.filePath(QStringLiteral("outside/clip.mp4"));
        writeFile(clip, "x");
        Project project = draftWith({clip});
        const QString reference = project.videoClips.at(0).assetID;
        QVERIFY(ProjectStore::save(project));
        QCOMPARE(project.videoClips.at(0).assetID, reference);
        QVERIFY(!QFileInfo::exists(ProjectStore::draftFolder(project.id) + QStringLiteral("/media/clip.mp4")));
    }

    // In a place, the leading M stands for the draft's "media" folder and R for the recordings
    // root. An empty winner means that the reference comes back unchanged. Where two places
    // compete, the losing one is listed and written first, so the result can't come from the order
    // of creation.
    void relocation_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QStringList>("places"); // where copies of the file lie
        QTest::addColumn<QString>("winner");      // the one the draft must point at
        const QString posix = QStringLiteral("file:///home/other/Videos/take%201.mp4");
        QTest::newRow("media before recordings")
            << posix << QStringList{QStringLiteral("R/take 1.mp4"), QStringLiteral("M/take 1.mp4")} << QStringLiteral("M/take 1.mp4");
        QTest::newRow("recordings root before its Recordings")
            << posix << QStringList{QStringLiteral("R/Recordings/take 1.mp4"), QStringLiteral("R/take 1.mp4")} << QStringLiteral("R/take 1.mp4");
        QTest::newRow("direct before Record_ folders")
            << posix << QStringList{QStringLiteral("M/Record_2026/take 1.mp4"), QStringLiteral("R/Recordings/take 1.mp4")}
            << QStringLiteral("R/Recordings/take 1.mp4");
        QTest::newRow("Record_ inside the recordings root")
            << posix << QStringList{QStringLiteral("R/Record_2026-12-20 20-00/take 1.mp4")} << QStringLiteral("R/Record_2026-12-20 20-00/take 1.mp4");
        QTest::newRow("Record_ inside Recordings, any letter case")
            << posix << QStringList{QStringLiteral("R/Recordings/RECORD_old/take 1.mp4")} << QStringLiteral("R/Recordings/RECORD_old/take 1.mp4");
        QTest::newRow("no deeper than one Record_ level")
            << posix << QStringList{QStringLiteral("R/Record_a/deeper/take 1.mp4")} << QString();
        QTest::newRow("other folders are not searched")
            << posix << QStringList{QStringLiteral("R/Clips/take 1.mp4")} << QString();
        QTest::newRow("written on Windows")
            << QStringLiteral("file:///C:/Users/Maker/Videos/take%201.mp4") << QStringList{QStringLiteral("R/take 1.mp4")} << QStringLiteral("R/take 1.mp4");
        // %5C is an escaped backslash, so the path reads C:\Users\Maker\take 1.mp4. On this
        // platform a backslash doesn't separate folders, and the file name is found only if the
        // store splits there itself.
        QTest::newRow("Windows backslashes")
            << QStringLiteral("file:///C:%5CUsers%5CMaker%5Ctake%201.mp4") << QStringList{QStringLiteral("M/take 1.mp4")} << QStringLiteral("M/take 1.mp4");
        QTest::newRow("written on macOS")
            << QStringLiteral("file:///Users/maker/Movies/Kavo/take%201.mp4") << QStringList{QStringLiteral("R/Record_x/take 1.mp4")} << QStringLiteral("R/Record_x/take 1.mp4");
        QTest::newRow("not a file URL") << QStringLiteral("https://example.com/take%201.mp4") << QStringList{QStringLiteral("M/take 1.mp4")} << QString();
    }
    void relocation()
    {
        QFETCH(QString, reference);
        QFETCH(QStringList, places);
        QFETCH(QString, winner);
        for (int state : {int(Sync::None), int(Sync::Present)}) {
            // Clears the copies and drafts of the first pass. Qt Test ran init() just once for
            // this row, so the second state would otherwise start with leftovers.
            init();
            useSync(Sync(state));
            Project project = Project::create(QStringLiteral("Moved"), QStringLiteral("9:16"));
            VideoClip clip;
            clip.id = upperUuid();
            clip.assetID = reference;
            clip.timelineRange = {0, 1};
            project.videoClips.append(clip);
            // Saved while no copy exists anywhere. Even with a sync folder there is nothing to
            // adopt, and the file on disk keeps the foreign reference that load() must then
            // resolve.
            QVERIFY(ProjectStore::save(project));
            QCOMPARE(project.videoClips.at(0).assetID, reference);

            const QString media = ProjectStore::draftFolder(project.id) + QStringLiteral("/media");
            const QString recordings = ProjectStore::recordingsRoot();
            // Swaps the leading letter for the real folder: "R/take 1.mp4" becomes the recordings
            // root followed by "/take 1.mp4". The spot is taken by value because replace() changes
            // the string it works on.
            auto place = [&](QString spot) {
                return spot.replace(0, 1, spot.startsWith(QLatin1Char('M')) ? media : recordings);
            };
            for (const QString& spot : places)
                writeFile(place(spot), "moved");

            const Project loaded = ProjectStore::load(project.id);
            QCOMPARE(loaded.videoClips.at(0).assetID, winner.isEmpty() ? reference : ProjectStore::toFileUrl(place(winner)));
            // Relocation is written only by a later save.
            QCOMPARE(ProjectStore::load(project.id).videoClips.at(0).assetID, loaded.videoClips.at(0).assetID);
            // Reads the raw file, since load() would relocate the reference again and hide whether
            // the file had been changed.
            const QJsonObject onDisk = QJsonDocument::fromJson(readFile(ProjectStore::draftFolder(project.id) + QStringLiteral("/project.json"))).object();
            QCOMPARE(onDisk.value(QLatin1String("videoClips")).toArray().at(0).toObject().value(QLatin1String("assetID")).toString(), reference);
        }
    }

    // A file of an earlier sound-effect library resolves to the current
    // copy, made once even when several threads ask at the same time.
    void builtInSoundEffects()
    {
        const QString reference = QStringLiteral("file:///Users/maker/Library/SoundFX/whoosh-v1.caf");
        const QString copy = appData() + QStringLiteral("/SoundFX/whoosh-v2.wav");
        // init() has removed the application data, so the copy really has to be made by the calls
        // below.
        QVERIFY(!QFileInfo::exists(copy));
        // Sixteen zeros: only their number matters, as the mapped function ignores its argument.
        // blockingMapped() spreads the calls over the thread pool and returns when the last one is
        // done.
        QList<int> askers(16);
        const QList<QString> answers = QtConcurrent::blockingMapped(askers, [&](int) {
            return ProjectStore::localPath(reference);
        });
        for (const QString& answer : answers)
            QCOMPARE(answer, copy);
        QFile resource(QStringLiteral(":/sfx/whoosh-v2.wav"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QCOMPARE(readFile(copy), resource.readAll());
        // One file and no hidden leftovers: threads that lost the race must not leave temporary or
        // numbered copies behind.
        QCOMPARE(QDir(QFileInfo(copy).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("whoosh-v2.wav")});
        // Not a library name: the missing path comes back.
        QCOMPARE(ProjectStore::localPath(QStringLiteral("file:///gone/whoosh.caf")), QStringLiteral("/gone/whoosh.caf"));

        // A save into the sync folder adopts the copy.
        useSync(Sync::Present);
        // The reference contains a colon and no leading slash, so draftWith() passes it on
        // unchanged and the save has to resolve it to the library copy first.
        Project project = draftWith({reference});
        QVERIFY(ProjectStore::save(project));
        const QString media = ProjectStore::draftFolder(project.id) + QStringLiteral("/media");
        // The copy comes from below the hidden .local folder that main() sets up, and is still
        // adopted. Only a dot at the start of the file's own name keeps media out, as with
        // .hidden.mp4 in adoption().
        QCOMPARE(project.videoClips.at(0).assetID, ProjectStore::toFileUrl(media + QStringLiteral("/whoosh-v2.wav")));
        QCOMPARE(readFile(media + QStringLiteral("/whoosh-v2.wav")), readFile(copy));
    }

    void localPathOfReferences_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain word") << QStringLiteral("clip") << QStringLiteral("clip");
        QTest::newRow("other scheme") << QStringLiteral("https://example.com/a.mp4") << QStringLiteral("https://example.com/a.mp4");
        // %C3%A9 are the two UTF-8 bytes of a single character, so the escapes must be decoded as
        // bytes before they are read as text.
        QTest::newRow("encoded") << QStringLiteral("file:///tmp/My%20Clip%20%C3%A9.mp4") << QStringLiteral("/tmp/My Clip \u00e9.mp4");
    }
    void localPathOfReferences()
    {
        QFETCH(QString, reference);
        QFETCH(QString, path);
        QCOMPARE(ProjectStore::localPath(reference), path);
    }
};

// Written out instead of using a Qt Test main macro, because the environment has to be changed
// before the application object exists.
int main(int argc, char** argv)
{
    // Private user folders before Qt reads any of them.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    // Hidden, like the usual ~/.local/share.
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QCoreApplication app(argc, argv);
    // Qt builds the application-data path from these two names, so they must be set before a test
    // asks for it.
    QCoreApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    // Declared after the application and the temporary home, so it is destroyed first, while both
    // still exist.
    DraftStorageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_draft_storage.moc"
