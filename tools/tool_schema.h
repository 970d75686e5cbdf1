#pragma once

// Builders of the pieces of tool descriptors. Integer, boolean, array,
// object, record and free schemas are written out where the catalogue
// needs them.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kavo {

// {"type": "number"}, with "description" only when it is not empty.
QJsonObject numberProp(const QString& description = {});
// {"type": "string"}, with "description" only when it is not empty.
QJsonObject stringProp(const QString& description = {});
// A string schema with "enum" (written even when empty) in list order.
QJsonObject enumProp(const QStringList& values, const QString& description = {});
// {"name", "description", "inputSchema": {"type": "object", "properties",
// "required" only when not empty}}.
QJsonObject toolSpec(const QString& name, const QString& description, const QJsonObject& properties,
                     const QStringList& required = {});

} // namespace kavo
