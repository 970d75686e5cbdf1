#pragma once

// Draft storage: a class of static functions only, keeping no state between
// calls. Media references are the fully encoded text of local-file URLs;
// toFileUrl and localPath convert between them and paths and touch no shared
// state, so worker threads call them too.

#include <QString>

namespace kavo {

class ProjectStore {
public:
    ProjectStore() = delete;

    // The media reference of a file: its absolute path as a local-file URL in
    // fully encoded form (spaces, '#', '?', '%' and non-ASCII letters escaped).
    static QString toFileUrl(const QString& path);

    // The local path of a media reference; a reference that is no local-file
    // URL (another scheme, a plain word) comes back unchanged.
    static QString localPath(const QString& reference);
};

} // namespace kavo
