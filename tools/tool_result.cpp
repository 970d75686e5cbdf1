/*
 * Builds tool results as JSON and reads them back. The two builders put their items under
 * "content"; the text and picture readers fetch them through items() and choose by typeOf(),
 * passing over items of other types. Nothing is kept between calls, and malformed parts read as
 * empty values or defaults.
 */
#include "tools/tool_result.h"

#include <QJsonArray>
#include <QJsonValue>

namespace kavo::wire {

namespace {

QJsonObject textItem(const QString& text)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

// Results from outside servers may hold anything under "content"; what is
// not an array of objects reads as nothing rather than failing.
QList<QJsonObject> items(const QJsonObject& result)
{
    QList<QJsonObject> out;
    // An entry that isn't an object becomes an empty one, whose type is empty too, so both readers
    // skip it.
    for (const QJsonValue& v : result.value(QLatin1String("content")).toArray())
        out.append(v.toObject());
    return out;
}

QString typeOf(const QJsonObject& item)
{
    return item.value(QLatin1String("type")).toString();
}

} // namespace

QJsonObject toolResult(const QString& text, bool isError)
{
    QJsonObject result{{QStringLiteral("content"), QJsonArray{textItem(text)}}};
    if (isError)
        result.insert(QStringLiteral("isError"), true);
    return result;
}

QJsonObject toolResultWithPicture(const QString& text, const QByteArray& png)
{
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing.
    const QJsonObject image{{QStringLiteral("type"), QStringLiteral("image")},
                            {QStringLiteral("mimeType"), QStringLiteral("image/png")},
                            {QStringLiteral("data"), QString::fromLatin1(png.toBase64())}};
    return QJsonObject{{QStringLiteral("content"), QJsonArray{textItem(text), image}}};
}

QString toolResultText(const QJsonObject& result)
{
    QStringList texts;
    for (const QJsonObject& item : items(result)) {
        if (typeOf(item) == QLatin1String("text"))
            texts.append(item.value(QLatin1String("text")).toString());
    }
    return texts.join(QLatin1Char('\n'));
}

QList<QPair<QString, QString>> toolResultPictures(const QJsonObject& result)
{
    QList<QPair<QString, QString>> pictures;
    for (const QJsonObject& item : items(result)) {
        if (typeOf(item) != QLatin1String("image"))
            continue;
        const QJsonValue mime = item.value(QLatin1String("mimeType"));
        // The type is tested with isString() because toString() alone would turn a missing one
        // into an empty string.
        pictures.append({mime.isString() ? mime.toString() : QStringLiteral("image/png"),
                         item.value(QLatin1String("data")).toString()});
    }
    return pictures;
}

bool toolResultIsError(const QJsonObject& result)
{
    return result.value(QLatin1String("isError")).toBool(false);
}

} // namespace kavo::wire
