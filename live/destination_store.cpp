/*
 * Holds the destinations in one list, loaded from the settings at construction and written back
 * whole after each change. upsert, remove and setEnabled alter the list and end in save, which
 * stores it first and emits changed afterwards. Platform facts come from a fixed table that the
 * static functions read through platformRow. Keys stay outside the list: a record's id leads to
 * its secrets, which streamTarget and chatReady read afresh at each call.
 */
#include "live/destination_store.h"

#include "core/secret_store.h"
#include "live/chat/tiktok_relay.h"
#include "live/chat/twitch_lines.h"
#include "model/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <iterator>

namespace kavo {

namespace {

const QString kSettingsKey = QStringLiteral("destinations");

// Together these two names decide where the settings live. The constructor and save must use the
// same pair, and changing either leaves the stored list behind.
const QString kOrganisation = QStringLiteral("Oxeli");
const QString kApplication = QStringLiteral("Kavo Studio");

// Labels and hints are UTF-8 (the hints contain arrows) and must be read with fromUtf8; the ids
// are plain ASCII. An empty serverUrl means the platform has no default address.
struct Platform {
    const char* id;
    const char* label;
    const char* serverUrl;
    const char* keyHint;
};

// Twitch and YouTube default to their RTMPS ingest, so stream keys travel
// encrypted; an address the user typed is used as it stands.
const Platform kPlatforms[] = {
    {"twitch", "Twitch", "rtmps://ingest.global-contribute.live-video.net:443/app",
     "Twitch Creator Dashboard → Settings → Stream → Primary Stream key"},
    {"youtube", "YouTube", "rtmps://a.rtmps.youtube.com:443/live2",
     "YouTube Studio → Create → Go live → Stream → Stream key"},
    {"tiktok", "TikTok", "",
     "TikTok LIVE Producer (https://livecenter.tiktok.com/producer) → Server URL and Stream key — needs TikTok's LIVE access"},
    {"facebook", "Facebook", "rtmps://live-api-s.facebook.com:443/rtmp",
     "Facebook → Live Producer → Streaming software → Stream key"},
    {"kick", "Kick", "", "Kick → Dashboard → Settings → Stream URL and Stream Key"},
    {"custom", "Custom RTMP", "", "Any rtmp:// or rtmps:// server and its stream key"},
};

// Unknown ids fall through to the last row, so "custom" has to stay last. A stored id that is no
// longer in the table is then labelled "Custom RTMP" and has no default address.
const Platform& platformRow(const QString& id)
{
    for (const Platform& p : kPlatforms) {
        if (id == QLatin1String(p.id))
            return p;
    }
    return kPlatforms[std::size(kPlatforms) - 1];
}

// The fallback covers a missing key and a value of another type, such as a number. A stored empty
// string is still a string and comes back empty.
QString stringAt(const QJsonObject& o, const char* key, const QString& fallback = QString())
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

}  // namespace

QString Destination::displayName() const
{
    return name.isEmpty() ? DestinationStore::platformLabel(platform) : name;
}

std::optional<StreamTarget> Destination::streamTarget() const
{
    return parseStreamTarget(url, readSecret(DestinationStore::streamKeySecret(id)));
}

// The name or video id is tested before the secret, so the secret store is read only when the
// answer depends on it. Platforms other than these three report false.
bool Destination::chatReady() const
{
    if (platform == QLatin1String("twitch"))
        return !twitch::normalizeChannel(twitchChannel).isEmpty();
    if (platform == QLatin1String("youtube"))
        return !youtubeVideoID.trimmed().isEmpty() && !readSecret(DestinationStore::youtubeKeySecret(id)).isEmpty();
    if (platform == QLatin1String("tiktok"))
        return !tiktok::normalizeUser(tiktokUsername).isEmpty()
               && !readSecret(DestinationStore::eulerStreamKeySecret()).isEmpty();
    return false;
}

DestinationStore::DestinationStore(QObject* parent) : QObject(parent)
{
    const QSettings settings(kOrganisation, kApplication);
    // Missing or broken data gives a null document, whose array is empty, so the loop simply
    // doesn't run.
    const QJsonArray array = QJsonDocument::fromJson(settings.value(kSettingsKey).toByteArray()).array();
    for (const QJsonValue& value : array) {
        // An entry that isn't an object turns into an empty one, has no id and is skipped below.
        const QJsonObject o = value.toObject();
        Destination d;
        d.id = stringAt(o, "id");
        if (d.id.isEmpty())
            continue;
        d.platform = stringAt(o, "platform", QStringLiteral("custom"));
        d.name = stringAt(o, "name");
        d.url = stringAt(o, "url");
        const QJsonValue enabled = o.value(QLatin1String("enabled"));
        // A record without this field counts as enabled; only a stored false turns it off.
        d.enabled = enabled.isBool() ? enabled.toBool() : true;
        d.twitchChannel = stringAt(o, "twitchChannel");
        d.youtubeVideoID = stringAt(o, "youtubeVideoID");
        d.tiktokUsername = stringAt(o, "tiktokUsername");
        list.append(d);
    }
}

QList<Destination> DestinationStore::enabledDestinations() const
{
    QList<Destination> out;
    for (const Destination& d : list) {
        if (d.enabled)
            out.append(d);
    }
    return out;
}

// The whole record is replaced, its enabled flag included, so callers should start from a current
// copy.
void DestinationStore::upsert(const Destination& destination)
{
    bool found = false;
    for (Destination& d : list) {
        if (d.id == destination.id) {
            d = destination;
            found = true;
            break;
        }
    }
    if (!found)
        list.append(destination);
    save();
}

// The Euler Stream key is left in place because other TikTok destinations may still use it.
void DestinationStore::remove(const QString& id)
{
    list.removeIf([&id](const Destination& d) { return d.id == id; });
    removeSecret(streamKeySecret(id));
    removeSecret(youtubeKeySecret(id));
    save();
}

// An unknown id alters no record, yet the list is still saved and changed is still emitted.
void DestinationStore::setEnabled(const QString& id, bool on)
{
    for (Destination& d : list) {
        if (d.id == id)
            d.enabled = on;
    }
    save();
}

void DestinationStore::save()
{
    QJsonArray array;
    for (const Destination& d : list) {
        QJsonObject o;
        o.insert(QLatin1String("id"), d.id);
        o.insert(QLatin1String("platform"), d.platform);
        o.insert(QLatin1String("name"), d.name);
        o.insert(QLatin1String("url"), d.url);
        o.insert(QLatin1String("enabled"), d.enabled);
        o.insert(QLatin1String("twitchChannel"), d.twitchChannel);
        o.insert(QLatin1String("youtubeVideoID"), d.youtubeVideoID);
        o.insert(QLatin1String("tiktokUsername"), d.tiktokUsername);
        array.append(o);
    }
    {
        // The inner block destroys the QSettings object before the signal, which writes out its
        // pending value, so a listener that opens the settings finds the new list.
        QSettings settings(kOrganisation, kApplication);
        settings.setValue(kSettingsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    emit changed();
}

// Table order is also the order of the entries in the dialog's platform box.
QStringList DestinationStore::platforms()
{
    QStringList out;
    for (const Platform& p : kPlatforms)
        out << QLatin1String(p.id);
    return out;
}

QString DestinationStore::platformLabel(const QString& platform)
{
    return QString::fromUtf8(platformRow(platform).label);
}

QString DestinationStore::defaultServerUrl(const QString& platform)
{
    return QString::fromUtf8(platformRow(platform).serverUrl);
}

QString DestinationStore::keyHint(const QString& platform)
{
    return QString::fromUtf8(platformRow(platform).keyHint);
}

Destination DestinationStore::makeDestination(const QString& platform)
{
    Destination d;
    d.id = newId();
    d.platform = platform;
    d.name = platformLabel(platform);
    d.url = defaultServerUrl(platform);
    d.enabled = true;
    return d;
}

// The dialog spells out these same names, so a prefix must change in both places; keys already
// stored under the old name would no longer be found.
QString DestinationStore::streamKeySecret(const QString& id)
{
    return QStringLiteral("streamKey/") + id;
}

QString DestinationStore::youtubeKeySecret(const QString& id)
{
    return QStringLiteral("youtubeKey/") + id;
}

QString DestinationStore::eulerStreamKeySecret()
{
    return QStringLiteral("eulerStreamKey");
}

}  // namespace kavo
