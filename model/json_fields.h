#pragma once

// Lenient readers and writers of draft JSON. Drafts are written by other
// devices too, so a missing key or a value of another JSON type never fails a
// read: it yields the caller's fallback.

#include <QDateTime>
#include <QJsonObject>
#include <QPointF>
#include <QString>

namespace kavo {
namespace json {

// The value when it is a JSON string (an empty one too), else fallback.
QString stringOr(const QJsonObject& object, const char* key, const QString& fallback);
// The value when it is a JSON number, else fallback.
double doubleOr(const QJsonObject& object, const char* key, double fallback);
// A number rounded to the nearest int (a whole one as it is); fallback when
// the value is no number, not finite or out of int range.
int intOr(const QJsonObject& object, const char* key, int fallback);
// The value when it is a JSON bool (numbers do not count), else fallback.
bool boolOr(const QJsonObject& object, const char* key, bool fallback);

// Dates are seconds since referenceDate(). A number n reads as the reference
// date plus trunc(n * 1000) ms; fallback when it is no number, not finite or
// more than 1e11 seconds either way.
QDateTime dateOr(const QJsonObject& object, const char* key, const QDateTime& fallback);
double secondsSinceReference(const QDateTime& date);
// 2001-01-01T00:00:00.000 UTC.
const QDateTime& referenceDate();

// Animated values: a plain number, {"base": number, "keyframes": [...]} or
// {"base": [x, y], "keyframes": [...]}. The readers give the base only.
double baseNumber(const QJsonObject& object, const char* key, double fallback);
// Only the object form counts; a bare [x, y] array gives fallback. A
// coordinate that is not a number takes that coordinate of fallback.
QPointF basePair(const QJsonObject& object, const char* key, QPointF fallback);

QJsonObject animated(double value);
QJsonObject animatedPair(QPointF value);
// Replace "base" under key, keeping every other key of the object and its
// keyframes; "keyframes": [] is added only when missing.
void setBase(QJsonObject& object, const char* key, double value);
void setBasePair(QJsonObject& object, const char* key, QPointF value);

// {"position", "scale", "rotation", "opacity"}, every member animated.
QJsonObject transformObject(QPointF position, double scale, double rotation, double opacity);

} // namespace json

// A new id: upper-case UUID text without braces (36 characters).
QString newId();

} // namespace kavo
