#pragma once

// TikTok LIVE events as the Euler Stream relay forwards them (JSON over a
// WebSocket, often several in one frame), read into plain records. The
// relay's shapes vary, so each field is looked up in one or two fixed places.
// Every number from the relay is untrusted: one that doesn't fit converts to
// no value.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kavo::tiktok {

struct Gift {
    int giftId = 0;
    QString giftName;      // "a gift" when the event names none
    int diamondCount = 0;  // coins of one gift
    int repeatCount = 1;   // sent so far in this streak, at least 1
    bool streakable = false;
    bool repeatEnd = false;
    QString groupId;
};

struct Event {
    enum Kind : int { Chat = 0, Gift = 1, Follow = 2, Subscribe = 3, ViewerCount = 4, StreamEnd = 5 };

    int kind = Kind::Chat;
    QString author;  // nickname, else user
    QString user;    // unique id
    QString text;    // Chat only
    tiktok::Gift gift;
    int viewerCount = 0;
    QString msgId;
};

QList<Event> parseFrame(const QByteArray& frame);
std::optional<Event> parseEvent(const QJsonObject& event);
// "WebcastChatMessage" and "chat" both give "chat".
QString eventType(const QString& name);
// A number truncated toward zero, or a string that is a whole decimal int;
// nothing for anything else, a non-finite number or one outside the int range.
std::optional<int> jsonInt(const QJsonValue& value);
// A string as it is, a number as its integer digits (truncated toward zero;
// empty when not finite or outside 64 bits), anything else empty.
QString jsonText(const QJsonValue& value);

}  // namespace kavo::tiktok
