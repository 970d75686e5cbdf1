#pragma once

// Tool results in the form a Model Context Protocol "tools/call" returns:
// {"content": [items...], "isError": true only on failure}. The editor tools
// build them, the assistants convert them for their services, and results
// from outside servers are read with the same readers.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace kavo::wire {

// One text item; "isError": true is added only for a failure (false is
// never written).
QJsonObject toolResult(const QString& text, bool isError);
// A text item followed by an image item holding png in standard Base64.
// The bytes are not checked.
QJsonObject toolResultWithPicture(const QString& text, const QByteArray& png);

// The texts of the text items joined by a line feed; a text item without a
// string "text" still takes its (empty) line.
QString toolResultText(const QJsonObject& result);
// (MIME type, Base64 data) of each image item in order; a missing or
// non-string MIME type reads as "image/png", the data stays as stored.
QList<QPair<QString, QString>> toolResultPictures(const QJsonObject& result);
// Only a JSON true in "isError" says the tool failed.
bool toolResultIsError(const QJsonObject& result);

} // namespace kavo::wire
