#pragma once

// Shared by the Studio page tests: media made by the ffmpeg command line, and
// a scripted stand-in for the page's dialogs that answers from a queue and
// keeps every message it was shown.

#include "studio/studio_dialogs.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kavo {
class StudioPage;
}

namespace kavo::studiotest {

// ffmpeg -y <args> <out>; false (with ffmpeg's words as a test warning) when
// it fails.
bool makeMedia(const QStringList& args, const QString& out);
// A video of the given size and length: a solid colour with a 1 kHz tone
// (hasSound) or without sound.
bool makeClip(const QString& out, const QString& colour, QSize size, double seconds, bool hasSound = true);

struct Message {
    QString kind; // "inform", "warn" or "confirm"
    QString title;
    QString text;
};

// Answers the page's dialogs; an unanswered question is cancelled.
struct ScriptedDialogs {
    QList<Message> messages;
    QList<QStringList> fileAnswers;      // openFiles
    QStringList saveAnswers;             // saveFile
    QStringList proposed;                // the file name each saveFile proposed
    QList<std::optional<QString>> items; // chooseItem
    QList<bool> confirmations;           // confirm
    QStringList menuChoices;             // runMenu: the text of the action to take
    QStringList menuSeen;                // the texts of the last menu shown
    QStringList asked;                   // titles of every question asked

    StudioDialogs dialogs();
    void installOn(StudioPage& page);
    QString lastText() const { return messages.isEmpty() ? QString() : messages.last().text; }
};

// A plain file with these bytes.
bool writeFile(const QString& path, const QByteArray& bytes);

// Every draft of the store, removed.
void removeAllDrafts();

// Runs the event loop until test() holds or timeoutMs passes.
bool waitFor(const std::function<bool()>& test, int timeoutMs = 10000);

} // namespace kavo::studiotest
