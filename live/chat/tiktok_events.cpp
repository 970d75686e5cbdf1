/*
 * Turns a frame of relay JSON into a list of typed events. parseFrame() unwraps the frame into
 * single objects and hands each to parseEvent(), which gets a plain type name from eventType(),
 * reads the user and message id, then fills in the fields of that kind. Values are read through
 * jsonText() and jsonInt(), which accept numbers as well as strings, so an odd or missing field
 * leads to a fallback or drops that one event, not the whole frame.
 */
#include "live/chat/tiktok_events.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace kavo::tiktok {

namespace {

QJsonObject objectAt(const QJsonObject& object, QLatin1String key)
{
    // A missing or non-object value gives an empty object, so lookups can be nested without
    // checks.
    return object.value(key).toObject();
}

// Accepts true, any non-zero number, "1" and "true" in exactly that spelling; everything else, a
// missing field included, means the streak has not ended.
bool readRepeatEnd(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString())
        return value.toString() == QLatin1String("1") || value.toString() == QLatin1String("true");
    return false;
}

// Tries the evidence in order: the type, the display texts, then the action number. "follow" wins
// when "share" appears too, and the action counts only when neither word is found.
bool isFollow(const QString& type, const QJsonObject& data)
{
    if (type == QLatin1String("follow"))
        return true;
    const QJsonObject displayText = objectAt(objectAt(data, QLatin1String("common")), QLatin1String("displayText"));
    // The spaces keep the end of one field and the start of the next from forming a word together.
    const QString text = (jsonText(displayText.value(QLatin1String("displayType"))) + QLatin1Char(' ')
                          + jsonText(displayText.value(QLatin1String("defaultPattern"))) + QLatin1Char(' ')
                          + jsonText(data.value(QLatin1String("displayType"))))
                             .toLower();
    if (text.contains(QLatin1String("follow")))
        return true;
    // Has to precede the action test, or a share carrying action 1 would pass as a follow.
    if (text.contains(QLatin1String("share")))
        return false;
    return jsonInt(data.value(QLatin1String("action"))) == 1;
}

}  // namespace

QString jsonText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double d = std::trunc(value.toDouble());
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return QString();
        // Printed as an integer because the default format for a double would turn 1234567 into
        // "1.23457e+06".
        return QString::number(static_cast<qint64>(d));
    }
    return QString();
}

// Returns nullopt, not 0, for an unusable value, so callers can tell a real zero from a missing
// field and try another place. 3.9 gives 3 and "12" gives 12, but "12.5" gives nothing.
std::optional<int> jsonInt(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double d = std::trunc(value.toDouble());
        // Checked before the cast, since converting an out-of-range double to int is undefined
        // behaviour.
        if (!std::isfinite(d) || d > std::numeric_limits<int>::max() || d < std::numeric_limits<int>::min())
            return std::nullopt;
        return static_cast<int>(d);
    }
    if (value.isString()) {
        bool ok = false;
        const int n = value.toString().toInt(&ok, 10);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Reduces different spellings to one: "WebcastRoomUserSeqMessage" and "room_user_seq" both become
// "roomuserseq". The prefix and suffix are matched with their capitals, before lowercasing.
QString eventType(const QString& name)
{
    QStringView rest(name);
    if (rest.startsWith(QLatin1String("Webcast")))
        rest = rest.mid(7);
    if (rest.endsWith(QLatin1String("Message")))
        rest.chop(7);
    QString out;
    out.reserve(rest.size());
    for (const QChar c : rest) {
        if (c.isLetter())
            out += c.toLower();
    }
    return out;
}

std::optional<Event> parseEvent(const QJsonObject& event)
{
    const QJsonValue typeValue = event.value(QLatin1String("type"));
    const QString name = typeValue.isString() ? typeValue.toString() : event.value(QLatin1String("method")).toString();
    const QJsonValue dataValue = event.value(QLatin1String("data"));
    // An event without a data object is read as flat, with its fields beside the type.
    const QJsonObject data = dataValue.isObject() ? dataValue.toObject() : event;

    const QJsonObject userObject = objectAt(data, QLatin1String("user"));
    Event out;
    out.user = jsonText(userObject.value(QLatin1String("uniqueId")));
    const QString nickname = jsonText(userObject.value(QLatin1String("nickname")));
    // Stays empty when both names are missing, which drops chats, gifts, follows and subscriptions
    // below; viewer counts and stream ends need no author.
    out.author = nickname.isEmpty() ? out.user : nickname;
    out.msgId = jsonText(objectAt(data, QLatin1String("common")).value(QLatin1String("msgId")));
    if (out.msgId.isEmpty())
        out.msgId = jsonText(data.value(QLatin1String("msgId")));

    const QString type = eventType(name);
    if (type == QLatin1String("chat")) {
        out.text = jsonText(data.value(QLatin1String("comment")));
        if (out.text.isEmpty() || out.author.isEmpty())
            return std::nullopt;
        out.kind = Event::Chat;
        return out;
    }
    if (type == QLatin1String("gift")) {
        const QJsonValue details = data.value(QLatin1String("giftDetails"));
        // Gift fields are looked up in this object and at the top level of data, so either layout
        // works.
        const QJsonObject g = details.isObject() ? details.toObject() : objectAt(data, QLatin1String("gift"));
        std::optional<int> giftType = jsonInt(g.value(QLatin1String("giftType")));
        if (!giftType)
            giftType = jsonInt(data.value(QLatin1String("giftType")));
        std::optional<int> repeat = jsonInt(data.value(QLatin1String("repeatCount")));
        if (!repeat)
            repeat = jsonInt(data.value(QLatin1String("comboCount")));
        // Missing, zero and negative counts become 1. A repeatCount of 0 is still a value, so
        // comboCount isn't tried and the result is 1.
        out.gift.repeatCount = repeat && *repeat >= 2 ? *repeat : 1;
        out.gift.giftName = jsonText(g.value(QLatin1String("giftName")));
        if (out.gift.giftName.isEmpty())
            out.gift.giftName = jsonText(data.value(QLatin1String("giftName")));
        if (out.gift.giftName.isEmpty())
            out.gift.giftName = QStringLiteral("a gift");
        std::optional<int> giftId = jsonInt(data.value(QLatin1String("giftId")));
        if (!giftId)
            giftId = jsonInt(g.value(QLatin1String("id")));
        out.gift.giftId = giftId.value_or(0);
        std::optional<int> diamonds = jsonInt(g.value(QLatin1String("diamondCount")));
        if (!diamonds)
            diamonds = jsonInt(data.value(QLatin1String("diamondCount")));
        out.gift.diamondCount = diamonds.value_or(0);
        // An absent giftType compares unequal to 1, so the gift isn't streakable.
        out.gift.streakable = giftType == 1;
        out.gift.repeatEnd = readRepeatEnd(data.value(QLatin1String("repeatEnd")));
        out.gift.groupId = jsonText(data.value(QLatin1String("groupId")));
        if (out.author.isEmpty())
            return std::nullopt;
        out.kind = Event::Gift;
        return out;
    }
    if (type == QLatin1String("social") || type == QLatin1String("follow")) {
        if (!isFollow(type, data) || out.author.isEmpty())
            return std::nullopt;
        out.kind = Event::Follow;
        return out;
    }
    if (type == QLatin1String("subnotify") || type == QLatin1String("subscribe")
        || (type == QLatin1String("member") && jsonInt(data.value(QLatin1String("action"))) == 3)) {
        if (out.author.isEmpty())
            return std::nullopt;
        out.kind = Event::Subscribe;
        return out;
    }
    if (type == QLatin1String("roomuserseq")) {
        std::optional<int> count = jsonInt(data.value(QLatin1String("viewerCount")));
        if (!count)
            count = jsonInt(data.value(QLatin1String("totalUser")));
        // Without a count the event is dropped, so a missing number never shows as 0 viewers.
        if (!count)
            return std::nullopt;
        out.kind = Event::ViewerCount;
        out.viewerCount = *count;
        return out;
    }
    if (type == QLatin1String("streamend")
        || (type == QLatin1String("control") && jsonInt(data.value(QLatin1String("action"))) == 3)) {
        out.kind = Event::StreamEnd;
        return out;
    }
    return std::nullopt;
}

QList<Event> parseFrame(const QByteArray& frame)
{
    const QJsonDocument document = QJsonDocument::fromJson(frame);
    QJsonArray events;
    // Three shapes are accepted: an object with a messages array, a bare array, and a single event
    // object. Invalid JSON matches none of them and gives an empty list.
    if (document.isObject() && document.object().value(QLatin1String("messages")).isArray())
        events = document.object().value(QLatin1String("messages")).toArray();
    else if (document.isArray())
        events = document.array();
    else if (document.isObject())
        events.append(document.object());
    QList<Event> out;
    for (const QJsonValue& value : events) {
        if (!value.isObject())
            continue;
        if (auto event = parseEvent(value.toObject()))
            out.append(*event);
    }
    return out;
}

}  // namespace kavo::tiktok
