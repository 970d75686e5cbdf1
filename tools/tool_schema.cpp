/*
 * Builds the JSON that describes a tool and its arguments. The property builders share typed(),
 * and toolSpec() wraps a set of properties into a descriptor, whose "inputSchema" is the part that
 * toolcheck::problems() walks.
 */
#include "tools/tool_schema.h"

#include <QJsonArray>

namespace kavo {

namespace {

QJsonObject typed(const char* type, const QString& description)
{
    QJsonObject schema{{QStringLiteral("type"), QLatin1String(type)}};
    if (!description.isEmpty())
        schema.insert(QStringLiteral("description"), description);
    return schema;
}

} // namespace

QJsonObject numberProp(const QString& description)
{
    return typed("number", description);
}

QJsonObject stringProp(const QString& description)
{
    return typed("string", description);
}

QJsonObject enumProp(const QStringList& values, const QString& description)
{
    // The type stays "string" beside the choices, so code that reads schemas has to look for
    // "enum" first.
    QJsonObject schema = typed("string", description);
    schema.insert(QStringLiteral("enum"), QJsonArray::fromStringList(values));
    return schema;
}

QJsonObject toolSpec(const QString& name, const QString& description, const QJsonObject& properties,
                     const QStringList& required)
{
    QJsonObject input{{QStringLiteral("type"), QStringLiteral("object")}, {QStringLiteral("properties"), properties}};
    // checkMembers() reads an absent "required" as an empty list, so leaving it out demands
    // nothing.
    if (!required.isEmpty())
        input.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("inputSchema"), input}};
}

} // namespace kavo
