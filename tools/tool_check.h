#pragma once

// The arguments of a call held against what the catalogue showed the model
// for that tool: a value of another JSON type, a choice that isn't listed,
// a number that isn't finite or a required argument that is missing would
// otherwise read as a default and change the draft in a way nobody asked
// for. The model gets a sentence per argument instead and can try again.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace kavo::toolcheck {

// One sentence for each argument that the descriptor's input schema (and
// the shapes its descriptions promise for untyped arguments) refuses,
// joined by a space; empty when the arguments fit. catalogue is the whole
// tool list: "motion" of "add_text" takes the fields of "set_text_motion".
QString problems(const QJsonObject& descriptor, const QJsonArray& catalogue, const QJsonObject& args);

} // namespace kavo::toolcheck
