/*
 * Reads and writes single fields of the draft's JSON. The readers return the caller's fallback
 * when a field is missing or has the wrong type, so a damaged file still loads with usable values.
 * Animated values are objects with a "base" and a "keyframes" array: animated and animatedPair
 * build new ones, while setBase and setBasePair change the base of one that may already exist.
 */
#include "model/json_fields.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QUuid>

#include <cmath>
#include <limits>

namespace kavo {
namespace json {

namespace {

QJsonValue valueAt(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key));
}

// Beyond this a date's milliseconds no longer fit comfortably in QDateTime's
// range arithmetic; such values come only from damaged files.
constexpr double kMaxDateSeconds = 1e11;

} // namespace

// An empty string is still a string and is returned as it is; the fallback doesn't replace it.
QString stringOr(const QJsonObject& object, const char* key, const QString& fallback)
{
    const QJsonValue v = valueAt(object, key);
    return v.isString() ? v.toString() : fallback;
}

double doubleOr(const QJsonObject& object, const char* key, double fallback)
{
    const QJsonValue v = valueAt(object, key);
    return v.isDouble() ? v.toDouble() : fallback;
}

int intOr(const QJsonObject& object, const char* key, int fallback)
{
    const QJsonValue v = valueAt(object, key);
    if (!v.isDouble())
        return fallback;
    const double rounded = std::round(v.toDouble());
    // Checked before the cast, because converting a double outside int's range is undefined
    // behaviour.
    if (!std::isfinite(rounded) || rounded < double(std::numeric_limits<int>::min())
        || rounded > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(rounded);
}

bool boolOr(const QJsonObject& object, const char* key, bool fallback)
{
    const QJsonValue v = valueAt(object, key);
    return v.isBool() ? v.toBool() : fallback;
}

// The number counts seconds from referenceDate, negative for earlier dates. Parts of a millisecond
// are cut toward zero: 1.2345 becomes 1234 ms.
QDateTime dateOr(const QJsonObject& object, const char* key, const QDateTime& fallback)
{
    const QJsonValue v = valueAt(object, key);
    if (!v.isDouble())
        return fallback;
    const double seconds = v.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxDateSeconds)
        return fallback;
    return referenceDate().addMSecs(qint64(std::trunc(seconds * 1000.0)));
}

// The inverse of dateOr, to the millisecond; an invalid date gives 0, since msecsTo returns 0 for
// it.
double secondsSinceReference(const QDateTime& date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

const QDateTime& referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0, 0, 0), Qt::UTC);
    return reference;
}

// Accepts both a plain number and an animated object. For other types toObject gives an empty
// object, so the lookup ends in the fallback.
double baseNumber(const QJsonObject& object, const char* key, double fallback)
{
    const QJsonValue v = valueAt(object, key);
    if (v.isDouble())
        return v.toDouble();
    const QJsonValue base = v.toObject().value(QLatin1String("base"));
    return base.isDouble() ? base.toDouble() : fallback;
}

QPointF basePair(const QJsonObject& object, const char* key, QPointF fallback)
{
    const QJsonValue base = valueAt(object, key).toObject().value(QLatin1String("base"));
    if (!base.isArray())
        return fallback;
    const QJsonArray pair = base.toArray();
    if (pair.size() != 2)
        return fallback;
    const QJsonValue x = pair.at(0);
    const QJsonValue y = pair.at(1);
    // Each coordinate falls back alone: [0.2, "x"] with fallback (0.5, 0.5) gives (0.2, 0.5).
    return QPointF(x.isDouble() ? x.toDouble() : fallback.x(),
                   y.isDouble() ? y.toDouble() : fallback.y());
}

QJsonObject animated(double value)
{
    return QJsonObject{{QLatin1String("base"), value}, {QLatin1String("keyframes"), QJsonArray()}};
}

QJsonObject animatedPair(QPointF value)
{
    return QJsonObject{{QLatin1String("base"), QJsonArray{value.x(), value.y()}},
                       {QLatin1String("keyframes"), QJsonArray()}};
}

namespace {

// Changes only the base, so existing keyframes and other keys of the field survive. A missing
// field or a plain number is replaced by a new object with empty keyframes.
void storeBase(QJsonObject& object, const char* key, const QJsonValue& base)
{
    const QLatin1String name(key);
    QJsonObject field = object.value(name).toObject();
    field.insert(QLatin1String("base"), base);
    if (!field.contains(QLatin1String("keyframes")))
        field.insert(QLatin1String("keyframes"), QJsonArray());
    // field is a copy, so the change takes effect only once it is inserted again.
    object.insert(name, field);
}

} // namespace

void setBase(QJsonObject& object, const char* key, double value)
{
    storeBase(object, key, value);
}

void setBasePair(QJsonObject& object, const char* key, QPointF value)
{
    storeBase(object, key, QJsonArray{value.x(), value.y()});
}

QJsonObject transformObject(QPointF position, double scale, double rotation, double opacity)
{
    return QJsonObject{{QLatin1String("position"), animatedPair(position)},
                       {QLatin1String("scale"), animated(scale)},
                       {QLatin1String("rotation"), animated(rotation)},
                       {QLatin1String("opacity"), animated(opacity)}};
}

} // namespace json

// A random UUID in upper case with hyphens and no braces.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace kavo
