#pragma once

// The modal questions and messages of the Studio page behind one small seam,
// so tests can answer them without driving native dialogs. The standard set
// shows Qt's dialogs; every message box shows its text as plain text, since
// draft names and file names may hold anything.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace kavo {

struct StudioDialogs {
    // Files to open; empty when cancelled.
    std::function<QStringList(QWidget* parent, const QString& title, const QString& folder, const QString& filter)>
        openFiles;
    // A file to write; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& proposed, const QString& filter)>
        saveFile;
    // One of items (the first preselected); none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QStringList& items)>
        chooseItem;
    // A Yes/No question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> confirm;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> inform;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    // Opens the menu at the mouse cursor and returns the chosen action, or null.
    std::function<QAction*(QMenu& menu)> runMenu;

    static StudioDialogs standard();
};

} // namespace kavo
