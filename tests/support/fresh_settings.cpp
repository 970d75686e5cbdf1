/*
 * Creates one subfolder per XDG variable in a new temporary folder and points the process's
 * environment at them. A second call replaces the static holder, which deletes the earlier
 * folders, so paths from the first call stop being valid.
 */
#include "fresh_settings.h"

#include "process_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace kavo::test {

QString useFreshSettingsFolders()
{
    const QString base = tempRoot();
    // Lives until exit: the settings store writes to it on destruction.
    static std::unique_ptr<QTemporaryDir> root;
    root = std::make_unique<QTemporaryDir>(base + QStringLiteral("/settings-XXXXXX"));
    const QString path = root->path();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = path + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    return path;
}

} // namespace kavo::test
