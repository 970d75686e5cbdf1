/*
 * Turns JSON arguments into C++ values and numbers into reply text. The scalar readers share one
 * pattern: look the key up, test the JSON type, and give back the caller's fallback on a mismatch.
 * Nothing is converted between types, so the string "5" does not read as 5. No state is kept, so
 * calls can come in any order.
 */
#include "tools/tool_args.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>
#include <limits>

namespace kavo::toolargs {

double number(const QJsonObject& args, const char* key, double fallback)
{
    const QJsonValue v = args.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

int integer(const QJsonObject& args, const char* key, int fallback)
{
    const QJsonValue v = args.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // These tests come before the cast because converting a double outside the int range is
    // undefined behaviour. 3.0 gives 3, while 3.5 and 3e9 give the fallback.
    if (!std::isfinite(d) || d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(d);
}

QString string(const QJsonObject& args, const char* key, const QString& fallback)
{
    const QJsonValue v = args.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

bool boolean(const QJsonObject& args, const char* key, bool fallback)
{
    const QJsonValue v = args.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

QStringList strings(const QJsonObject& args, const char* key)
{
    QStringList out;
    for (const QJsonValue& v : args.value(QLatin1String(key)).toArray())
        out.append(v.toString());
    return out;
}

QString fixed2(double value)
{
    QString text = QString::number(value, 'f', 2);
    // A value that rounds to zero from below would read "-0.00".
    if (text == QLatin1String("-0.00"))
        text = QStringLiteral("0.00");
    return text;
}

QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString plural(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

} // namespace kavo::toolargs
