#pragma once

// Compounds group audio clips, texts, overlays and stickers that move
// together. They live only in the draft's top-level JSON ("compounds"), as do
// stickers ("stickers"); Project::createCompound and Project::moveCompound
// (model/project.h) edit them. Ids are compared ignoring letter case.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kavo {

// Members in the order "audioIDs", "textIDs", "overlayIDs", "stickerIDs",
// "videoIDs"; an entry that is not a string counts as empty text.
QStringList compoundMemberIds(const QJsonObject& compound);

// The "id" of the first compound listing memberId; empty when none.
QString compoundContaining(const QJsonObject& draftJson, const QString& memberId);

// Removes every compound with that id; true when one was removed.
bool removeCompound(QJsonObject& draftJson, const QString& compoundId);

} // namespace kavo
