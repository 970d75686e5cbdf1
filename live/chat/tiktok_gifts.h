#pragma once

// The bookkeeping that turns the relay's event stream into what a viewer
// expects to see: each event once (the relay repeats some), and a gift streak
// once, with its final count, rather than once per repeat.

#include "live/chat/tiktok_events.h"

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>

#include <deque>

namespace kavo::tiktok {

struct SentGift {
    QString author;
    Gift gift;
};

// The ids of the last 500 events.
struct RecentIds {
    std::deque<QString> order;  // oldest first
    QSet<QString> seen;
    int limit = 500;

    // True when the event is new. An empty id and "0" are always new and
    // never stored.
    bool insert(const QString& id);
};

struct GiftCombos {
    // Streak key "user|giftId|groupId" → the streak's latest event and when it came.
    QHash<QString, QPair<SentGift, QDateTime>> pending;
    // Streak key → when the sweep showed that streak, so its late end shows nothing.
    QHash<QString, QDateTime> flushed;

    // The gifts to show now for one gift event.
    QList<SentGift> update(const Gift& gift, const QString& user, const QString& author, const QDateTime& nowUtc);
    // Streaks idle for 12 s or more, sorted by author.
    QList<SentGift> sweep(const QDateTime& nowUtc);
};

QString streakKey(const QString& user, int giftId, const QString& groupId);

// The coins of a shown gift: repeatCount × diamondCount, in 64 bits, clamped
// to 0 .. the int maximum (the relay's numbers are untrusted).
int giftAmount(const Gift& gift);
// "sent Rose", "sent Rose ×5 · 5 coins", "sent Rose · 1 coin".
QString giftText(const Gift& gift);

}  // namespace kavo::tiktok
