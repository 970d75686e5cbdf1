#pragma once

// Differences between two JSON documents, one line per place that differs:
// "path: before -> after", with "(absent)" for a missing key. Paths read like
// videoClips[1].transform.scale. Used to show that a round trip changed only
// what the writer is meant to change.

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

namespace kavo::test {

QStringList jsonDifferences(const QJsonValue& before, const QJsonValue& after);
QString compactJson(const QJsonValue& value);

} // namespace kavo::test
