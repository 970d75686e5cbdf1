#pragma once

// The places a live stream goes, kept in the settings as a JSON list (key
// "destinations"), and the fixed table of platforms with their labels,
// default ingest addresses and where-to-find-the-key hints.
//
// Keys never enter the list: a destination's stream key is the secret
// "streamKey/" + id, a YouTube destination's API key "youtubeKey/" + id, and
// the Euler Stream key of every TikTok destination the one secret
// "eulerStreamKey" (core/secret_store.h). Nothing here shows or logs a key.

#include "core/stream_target.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavo {

struct Destination {
    QString id;
    QString platform = QStringLiteral("custom");  // an id of DestinationStore::platforms(), compared exactly
    QString name;            // empty: show the platform's label
    QString url;             // RTMP(S) server address as typed, without the key
    bool enabled = true;
    QString twitchChannel;   // for chat
    QString youtubeVideoID;  // for chat
    QString tiktokUsername;  // for chat

    QString displayName() const;
    // The server and the stored stream key, parsed; empty when either is
    // missing or the address isn't a valid rtmp:// or rtmps:// one.
    std::optional<StreamTarget> streamTarget() const;
    // Whether the chat of this destination can be read (its platform's chat
    // fields and keys are there). Never touches the network.
    bool chatReady() const;
};

class DestinationStore : public QObject {
    Q_OBJECT
public:
    // Loads the stored list; a value that can't be read loads as an empty
    // list, and records without an id are dropped.
    explicit DestinationStore(QObject* parent = nullptr);

    const QList<Destination>& destinations() const { return list; }
    QList<Destination> enabledDestinations() const;

    // Replaces the record with the same id in its place, or appends it.
    void upsert(const Destination& destination);
    // Removes the records with this id and their stream and YouTube keys.
    void remove(const QString& id);
    void setEnabled(const QString& id, bool on);
    // Writes the list and emits changed (every change above ends here).
    void save();

    static QStringList platforms();
    static QString platformLabel(const QString& platform);
    static QString defaultServerUrl(const QString& platform);
    static QString keyHint(const QString& platform);
    // A new record (new id) with the platform's label and default address;
    // not yet in the store.
    static Destination makeDestination(const QString& platform);

    // The secret names of a destination's keys.
    static QString streamKeySecret(const QString& id);
    static QString youtubeKeySecret(const QString& id);
    static QString eulerStreamKeySecret();

signals:
    void changed();

private:
    QList<Destination> list;
};

}  // namespace kavo
