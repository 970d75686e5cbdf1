#pragma once

// Draft storage: a class of static functions only, keeping no state between
// calls. Media references are the fully encoded text of local-file URLs;
// toFileUrl and localPath convert between them and paths and touch no shared
// state, so worker threads call them too.
//
// A draft is a folder named after its id holding "project.json" and "media",
// under the sync folder's "Projects" when the sync-folder setting names an
// existing folder, else under the application data's "Projects". Every call
// reads the setting afresh. Draft ids are UUID text (36 characters, no
// braces, either case); the store refuses any other id, and never reads,
// writes or deletes outside the projects root; a draft folder, project.json
// or "media" folder that is a link is never read as a draft nor written to.

#include <QList>
#include <QString>

#include <functional>

namespace kavo {

struct Project;

class ProjectStore {
public:
    ProjectStore() = delete;

    // Every draft whose folder holds a readable project.json, newest
    // modifiedAt first. Each carries the id of its folder.
    static QList<Project> list();
    // A default Project (empty id) when the draft can't be read; the reason
    // goes to error. The loaded draft's id is its folder's name, and media
    // that moved are looked for (relocateMedia).
    static Project load(const QString& id, QString* error = nullptr);
    // Stamps modifiedAt, adopts outside media when drafts live in the sync
    // folder, and replaces project.json in one step: a failed save keeps the
    // old file.
    static bool save(Project& project, QString* error = nullptr);
    // Deletes the draft folder with everything in it (links inside it are
    // removed, not followed). A draft that is already gone counts as removed.
    static bool remove(const QString& id);

    // The draft's folder, created; empty for an id that can't be a draft's.
    static QString draftFolder(const QString& id);
    static QString projectsRoot();
    // The sync folder itself when set and present (never created), else the
    // videos folder + "/Kavo" (created).
    static QString recordingsRoot();
    // Creates path with its missing parents, ignoring failure.
    static QString ensureFolder(const QString& path);

    // The media reference of a file: its absolute path as a local-file URL in
    // fully encoded form (spaces, '#', '?', '%' and non-ASCII letters escaped).
    static QString toFileUrl(const QString& path);

    // The local path of a media reference; a reference that is no local-file
    // URL (another scheme, a plain word) comes back unchanged. A missing file
    // named like a built-in sound effect resolves to that effect's copy.
    static QString localPath(const QString& reference);

    // Video clips, then overlays' videos, then audio clips, in list order.
    static void forEachMediaPath(Project& project, const std::function<void(QString&)>& visit);
    // With drafts in the sync folder: copies media from outside it into the
    // draft's "media" folder and repoints the references. A file of that
    // name already there is reused only when it holds the same bytes; else
    // the copy takes the first free name ("clip (2).mp4"). References into
    // the sync folder are never copied. Only media files that are not hidden
    // are copied.
    static void adoptMedia(Project& project);
    // Missing media are looked for by file name in the draft's "media", the
    // recordings root and its "Recordings" folder, then in the "Record_"
    // folders inside those three.
    static void relocateMedia(Project& project);
};

} // namespace kavo
