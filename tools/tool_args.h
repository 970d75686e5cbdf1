#pragma once

// How the editor tools read a model's arguments and write their replies.
// Every call has been held against its tool's schema before the tool runs
// (tools/tool_check.h), so a value given has the type asked for; a missing
// optional argument reads as the tool's default. Replies use one fixed
// number layout that the model reads back.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kavo::toolargs {

// The number when the value is a JSON number, else fallback.
double number(const QJsonObject& args, const char* key, double fallback);
// A whole JSON number within the int range, else fallback.
int integer(const QJsonObject& args, const char* key, int fallback);
// The string when the value is a JSON string, else fallback.
QString string(const QJsonObject& args, const char* key, const QString& fallback = {});
// The boolean when the value is a JSON boolean, else fallback.
bool boolean(const QJsonObject& args, const char* key, bool fallback);
// The strings of an array value (other elements as empty strings); empty
// when the value is no array.
QStringList strings(const QJsonObject& args, const char* key);

// Times, durations and lengths: fixed, two decimals ("12.50", "0.00").
QString fixed2(double value);
// Speeds, volumes, levels: the shortest text that reads back the same ("1.5").
QString shortest(double value);
// "s" unless count is exactly 1.
QString plural(qint64 count);

} // namespace kavo::toolargs
