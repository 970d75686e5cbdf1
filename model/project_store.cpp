#include "model/project_store.h"

#include <QFileInfo>
#include <QUrl>

namespace kavo {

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
    return url.toLocalFile();
}

} // namespace kavo
