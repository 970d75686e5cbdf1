#include "core/settings.h"

#include <algorithm>

namespace kavo {

namespace {

const QString kOrganisation = QStringLiteral("Oxeli");
const QString kApplication = QStringLiteral("Kavo Studio");

// QSettings objects are reentrant, not thread-safe, but separate objects on
// the same store share its values inside the process at once (unsaved
// changes included). So each accessor uses its own short-lived object and
// never touches the GUI thread's shared one.
QVariant read(const QString& key, const QVariant& fallback)
{
    return QSettings(kOrganisation, kApplication).value(key, fallback);
}

void write(const QString& key, const QVariant& value)
{
    QSettings(kOrganisation, kApplication).setValue(key, value);
}

int readClamped(const QString& key, int fallback, int low, int high)
{
    // A stored text that is no number reads as 0, which the clamp lifts.
    return std::clamp(read(key, fallback).toInt(), low, high);
}

}  // namespace

QSettings& settings()
{
    static QSettings shared(kOrganisation, kApplication);
    return shared;
}

QString syncFolderPath()
{
    return read(QStringLiteral("syncFolder"), QString()).toString();
}

void setSyncFolderPath(const QString& path)
{
    write(QStringLiteral("syncFolder"), path);
}

QString liveShape()
{
    return read(QStringLiteral("live/shape"), QStringLiteral("16:9")).toString();
}

void setLiveShape(const QString& shape)
{
    write(QStringLiteral("live/shape"), shape);
}

QSize liveCanvasSize()
{
    return liveShape() == QLatin1String("9:16") ? QSize(1080, 1920) : QSize(1920, 1080);
}

int liveFps()
{
    return readClamped(QStringLiteral("live/fps"), 30, 15, 60);
}

int liveVideoKbps()
{
    return readClamped(QStringLiteral("live/videoKbps"), 6000, 500, 20000);
}

void setLiveVideoKbps(int kbps)
{
    write(QStringLiteral("live/videoKbps"), kbps);
}

QString liveEncoder()
{
    return read(QStringLiteral("live/encoder"), QString()).toString();
}

void setLiveEncoder(const QString& encoderId)
{
    write(QStringLiteral("live/encoder"), encoderId);
}

bool liveRecord()
{
    return read(QStringLiteral("live/record"), true).toBool();
}

void setLiveRecord(bool on)
{
    write(QStringLiteral("live/record"), on);
}

}  // namespace kavo
