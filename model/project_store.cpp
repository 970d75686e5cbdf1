#include "model/project_store.h"

#include "core/file_write.h"
#include "core/settings.h"
#include "media/sound_effects.h"
#include "model/project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace kavo {

namespace {

// Draft ids are the names of their folders, so only UUID text (no braces,
// either case) is accepted: anything else could name a path outside the root.
bool isDraftId(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return pattern.match(id).hasMatch();
}

// The sync-folder setting, cleaned, when it names an existing folder; empty
// otherwise, so a sync folder that has gone away counts as none.
QString liveSyncFolder()
{
    const QString setting = syncFolderPath();
    if (setting.isEmpty())
        return QString();
    const QFileInfo info(setting);
    if (!info.isDir())
        return QString();
    return QDir::cleanPath(info.absoluteFilePath());
}

// Compares whole path components: "/u/Sync2/x.mp4" is not inside "/u/Sync".
bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (p == f)
        return true;
    return p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}

// A draft folder strictly below the projects root once links are resolved:
// a draft folder that is a link to somewhere else is never followed.
bool liesInRoot(const QString& folder, const QString& root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    const QFileInfo info(folder);
    if (info.isSymLink())
        return false;
    // A folder not made yet is judged by where it will be made: the root's
    // own path may run through a link (a sync folder moved to another disk).
    const QString resolved = info.exists() ? info.canonicalFilePath()
                                           : canonicalRoot + QLatin1Char('/') + info.fileName();
    return resolved.startsWith(canonicalRoot + QLatin1Char('/'))
        && QFileInfo(resolved).dir().canonicalPath() == canonicalRoot;
}

// Byte for byte, so two different takes that happen to share a name and a
// size are told apart.
bool sameContent(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray x = first.read(kChunk);
        const QByteArray y = second.read(kChunk);
        if (x.isEmpty() || x != y)
            return false;
    }
    return second.atEnd();
}

// The copy of source in the draft's media folder: one already there under
// its name (or a numbered name) that holds the same bytes, else a new copy
// under the first free name ("clip (2).mp4"). Reusing a different file of
// the same name would show another take on every device and lose the
// original reference. Empty when nothing could be copied.
QString adoptedCopy(const QFileInfo& source, const QString& media)
{
    const QString base = source.completeBaseName();
    const QString suffix = source.suffix().isEmpty() ? QString() : QLatin1Char('.') + source.suffix();
    // A bound keeps a folder full of same-named takes from scanning forever.
    constexpr int kMostNumbered = 10000;
    for (int n = 1; n <= kMostNumbered; ++n) {
        const QString name = n == 1 ? source.fileName() : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        const QString target = media + QLatin1Char('/') + name;
        const QFileInfo existing(target);
        // A link (perhaps made on another device) is neither written
        // through nor stepped over: the reference stays where it was.
        if (existing.isSymLink())
            return QString();
        if (!existing.exists())
            return QFile::copy(source.absoluteFilePath(), target) ? target : QString();
        if (existing.isFile() && sameContent(source.absoluteFilePath(), target))
            return target;
    }
    return QString();
}

// The folder of a draft id, or empty when the id can't name one.
QString draftPath(const QString& id)
{
    if (!isDraftId(id))
        return QString();
    const QString root = ProjectStore::projectsRoot();
    const QString folder = root + QLatin1Char('/') + id;
    return liesInRoot(folder, root) ? folder : QString();
}

// A synced draft can hold links made on another device; the store neither
// reads a draft through one nor writes through one.
bool isLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

// The types the Studio imports and draws; only these are copied into a
// synced draft.
bool isMediaFile(const QFileInfo& info)
{
    static const QStringList suffixes = {
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"), QStringLiteral("mkv"),
        QStringLiteral("webm"), QStringLiteral("avi"), QStringLiteral("mp3"), QStringLiteral("m4a"),
        QStringLiteral("wav"), QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg"),
        QStringLiteral("caf"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("heic"), QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp"),
        QStringLiteral("tif"), QStringLiteral("tiff")};
    // A hidden file is a setting or a cache, never media. (Folders are not
    // looked at: the sound library's copies live in a hidden data folder.)
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'))
        && suffixes.contains(info.suffix().toLower());
}

// The last component of a path written on any system: references made on
// Windows may hold backslashes.
QString portableFileName(const QString& path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Where relocation looks for a moved file: the search folders themselves,
// then the "Record_" folders inside them. Each folder's file names are read
// once, when a missing file is first looked for, not once per missing file.
class MediaSearch {
public:
    explicit MediaSearch(const QStringList& folders)
        : paths(folders)
    {
    }

    QString findDirect(const QString& name)
    {
        if (!directListed) {
            directListed = true;
            for (const QString& folder : paths)
                direct.push_back(listing(folder));
        }
        return firstIn(direct, name);
    }

    QString findInRecords(const QString& name)
    {
        if (!recordsListed) {
            recordsListed = true;
            for (const QString& folder : paths) {
                const QStringList names = QDir(folder).entryList({QStringLiteral("Record_*")},
                                                                 QDir::Dirs | QDir::NoDotAndDotDot);
                for (const QString& record : names)
                    records.push_back(listing(folder + QLatin1Char('/') + record));
            }
        }
        return firstIn(records, name);
    }

private:
    struct Folder {
        QString path;
        QSet<QString> files;
    };

    static Folder listing(const QString& path)
    {
        const QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden);
        return {path, QSet<QString>(names.begin(), names.end())};
    }

    static QString firstIn(const std::vector<Folder>& folders, const QString& name)
    {
        for (const Folder& folder : folders) {
            if (folder.files.contains(name))
                return folder.path + QLatin1Char('/') + name;
        }
        return QString();
    }

    QStringList paths;
    std::vector<Folder> direct;
    std::vector<Folder> records;
    bool directListed = false;
    bool recordsListed = false;
};

// The path of a local-file reference, empty for any other. References are
// written fully encoded ("file:///a%20b.mp4"); that common form is decoded
// directly, which a list of many drafts with many media notices, and every
// other form goes through QUrl.
QString localFileOf(const QString& reference)
{
    const QLatin1String plainPrefix("file:///");
    if (reference.startsWith(plainPrefix) && !reference.contains(QLatin1Char('?'))
        && !reference.contains(QLatin1Char('#'))) {
        const QString path = QUrl::fromPercentEncoding(reference.mid(plainPrefix.size() - 1).toUtf8());
        if (!path.contains(QChar(0)))
            return path;
    }
    const QUrl url = QUrl::fromEncoded(reference.toUtf8(), QUrl::TolerantMode);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// Whether files exist, answered from one listing of each folder: a drafts
// list asks about every media file of every draft, mostly in a few folders.
// A folder that can't be listed is asked file by file.
class FileExistence {
public:
    bool exists(const QString& path)
    {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            return QFileInfo::exists(path);
        const QString folder = path.left(cut);
        auto known = folders.find(folder);
        if (known == folders.end()) {
            Listing listing;
            const QDir dir(folder);
            if (dir.exists()) {
                listing.readable = dir.isReadable();
                const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
                listing.names = QSet<QString>(names.begin(), names.end());
            }
            known = folders.insert(folder, listing);
        }
        if (!known->readable)
            return QFileInfo::exists(path);
        return known->names.contains(path.mid(cut + 1));
    }

private:
    struct Listing {
        bool readable = true; // a folder that is missing lists as empty
        QSet<QString> names;
    };
    QHash<QString, Listing> folders;
};

// What every draft's relocation shares within one call: the recordings
// folders searched after the draft's own "media" folder, and the listings
// of the folders media are in.
struct SharedSearch {
    MediaSearch recordings;
    FileExistence files;
};

SharedSearch sharedSearch()
{
    const QString recordings = ProjectStore::recordingsRoot();
    return SharedSearch{MediaSearch({recordings, recordings + QStringLiteral("/Recordings")}), FileExistence()};
}

// Looks for moved media in the draft's own folder first, then in the shared
// recordings folders; the "Record_" folders come after all of those.
void relocateIn(Project& project, const QString& folder, SharedSearch& shared)
{
    MediaSearch own({folder + QStringLiteral("/media")});
    ProjectStore::forEachMediaPath(project, [&](QString& reference) {
        const QString path = localFileOf(reference);
        if (path.isEmpty() || shared.files.exists(path))
            return;
        const QString name = portableFileName(path);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return;
        // A built-in sound effect that moved resolves to its current copy
        // when played; the reference stays as it is.
        // (Their names end in "-v<number>.caf" or ".wav"; the pattern is
        // only matched against names that can be one.)
        const bool mayBeEffect = (name.endsWith(QLatin1String(".caf")) || name.endsWith(QLatin1String(".wav")))
            && name.contains(QLatin1String("-v"));
        const QString effect = mayBeEffect ? legacySoundEffectPath(name) : QString();
        if (!effect.isEmpty() && QFileInfo::exists(effect))
            return;
        QString found = own.findDirect(name);
        if (found.isEmpty())
            found = shared.recordings.findDirect(name);
        if (found.isEmpty())
            found = own.findInRecords(name);
        if (found.isEmpty())
            found = shared.recordings.findInRecords(name);
        if (!found.isEmpty())
            reference = ProjectStore::toFileUrl(found);
    });
}

// Reads the draft of a folder under root (already checked by the caller).
Project loadFolder(const QString& folder, const QString& id, SharedSearch& shared, QString* error)
{
    QFile file(folder + QStringLiteral("/project.json"));
    if (isLink(file.fileName())) {
        if (error)
            *error = QStringLiteral("That draft's project.json is a link to another file, so it isn't opened.");
        return Project();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return Project();
    }
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parsed);
    if (parsed.error != QJsonParseError::NoError) {
        if (error)
            *error = parsed.errorString();
        return Project();
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("That project.json isn't a draft.");
        return Project();
    }
    Project draft = Project::fromJson(document.object());
    // The folder names the draft: an id inside the file may be missing, or be
    // the one of the draft this folder was copied from.
    draft.id = id;
    relocateIn(draft, folder, shared);
    return draft;
}

} // namespace

QString ProjectStore::ensureFolder(const QString& path)
{
    if (!path.isEmpty())
        QDir().mkpath(path);
    return path;
}

QString ProjectStore::projectsRoot()
{
    const QString sync = liveSyncFolder();
    const QString base = sync.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : sync;
    return ensureFolder(base + QStringLiteral("/Projects"));
}

QString ProjectStore::recordingsRoot()
{
    const QString sync = liveSyncFolder();
    if (!sync.isEmpty())
        return sync;
    return ensureFolder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                        + QStringLiteral("/Kavo"));
}

QString ProjectStore::draftFolder(const QString& id)
{
    return ensureFolder(draftPath(id));
}

QList<Project> ProjectStore::list()
{
    QList<Project> drafts;
    const QString rootPath = projectsRoot();
    const QDir root(rootPath);
    SharedSearch shared = sharedSearch();
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        if (!isDraftId(name))
            continue;
        const QString folder = root.filePath(name);
        if (!QFileInfo(folder + QStringLiteral("/project.json")).isFile() || !liesInRoot(folder, rootPath))
            continue;
        Project draft = loadFolder(folder, name, shared, nullptr);
        if (!draft.id.isEmpty())
            drafts.append(std::move(draft));
    }
    std::stable_sort(drafts.begin(), drafts.end(), [](const Project& a, const Project& b) {
        return a.modifiedAt > b.modifiedAt;
    });
    return drafts;
}

Project ProjectStore::load(const QString& id, QString* error)
{
    const QString folder = draftPath(id);
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("That draft can't be found.");
        return Project();
    }
    SharedSearch shared = sharedSearch();
    return loadFolder(folder, id, shared, error);
}

bool ProjectStore::save(Project& project, QString* error)
{
    const QString folder = draftPath(project.id);
    if (folder.isEmpty()) {
        if (error)
            *error = QStringLiteral("This draft has no valid id, so it can't be saved.");
        return false;
    }
    project.modifiedAt = QDateTime::currentDateTimeUtc();
    adoptMedia(project);
    ensureFolder(folder);

    // QSaveFile writes to the file a link points at.
    QSaveFile file(folder + QStringLiteral("/project.json"));
    if (isLink(file.fileName())) {
        if (error)
            *error = QStringLiteral("That draft's project.json is a link to another file, so it isn't written.");
        return false;
    }
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = QJsonDocument(project.toJson()).toJson(QJsonDocument::Indented);
    // A short write or a failed flush (a full disk, a size limit) must never
    // be committed: that would replace a good draft with a truncated one.
    if (!writeAll(file, bytes, error)) {
        file.cancelWriting();
        return false;
    }
    return commitAll(file, error);
}

bool ProjectStore::remove(const QString& id)
{
    const QString folder = draftPath(id);
    if (folder.isEmpty())
        return false;
    // A draft that is already gone counts as removed.
    return QDir(folder).removeRecursively();
}

void ProjectStore::forEachMediaPath(Project& project, const std::function<void(QString&)>& visit)
{
    for (VideoClip& clip : project.videoClips)
        visit(clip.assetID);
    for (Overlay& overlay : project.overlays)
        visit(overlay.video.assetID);
    for (AudioClip& clip : project.audioClips)
        visit(clip.assetID);
}

void ProjectStore::adoptMedia(Project& project)
{
    const QString sync = liveSyncFolder();
    if (sync.isEmpty() || !isInside(projectsRoot(), sync))
        return;
    const QString folder = draftPath(project.id);
    if (folder.isEmpty())
        return;
    const QString media = folder + QStringLiteral("/media");
    if (isLink(media))
        return;
    ensureFolder(media);

    forEachMediaPath(project, [&](QString& reference) {
        const QString path = localPath(reference);
        if (path == reference)
            return;
        const QFileInfo source(path);
        if (!source.exists() || isInside(source.absoluteFilePath(), sync) || !isMediaFile(source))
            return;
        const QString target = adoptedCopy(source, media);
        if (!target.isEmpty())
            reference = toFileUrl(target);
    });
}

void ProjectStore::relocateMedia(Project& project)
{
    const QString folder = draftFolder(project.id);
    if (folder.isEmpty())
        return;
    SharedSearch shared = sharedSearch();
    relocateIn(project, folder, shared);
}

QString ProjectStore::toFileUrl(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    return QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded));
}

QString ProjectStore::localPath(const QString& reference)
{
    const QUrl url = QUrl::fromEncoded(reference.toUtf8(), QUrl::TolerantMode);
    if (!url.isLocalFile())
        return reference;
    const QString path = url.toLocalFile();
    if (QFileInfo::exists(path))
        return path;
    // Drafts made with earlier versions of the sound-effect library name
    // files that no longer exist; the library knows their current copies.
    const QString effect = legacySoundEffectPath(portableFileName(path));
    return effect.isEmpty() ? path : effect;
}

} // namespace kavo
