/*
 * Redirects the environment, names the application and then fills the draft store, in that order,
 * since saving relies on the folders the first two settle.
 */
#include "private_store.h"

#include "core/settings.h"
#include "model/project_store.h"

#include <QCoreApplication>

#include <cstdio>

namespace kavo::bench {

void usePrivateHome(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
}

void nameApplication()
{
    QCoreApplication::setOrganizationName("Oxeli");
    QCoreApplication::setApplicationName("Kavo Studio");
    setSyncFolderPath(QString());
}

QString storeDrafts(int count, const std::function<Project(int)>& make)
{
    QString lastId;
    for (int n = 0; n < count; ++n) {
        Project draft = make(n);
        QString error;
        // The first failed save ends the loop, leaving the earlier drafts stored. A count of 0
        // also returns an empty id, but prints nothing.
        if (!ProjectStore::save(draft, &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return QString();
        }
        lastId = draft.id;
    }
    return lastId;
}

} // namespace kavo::bench
