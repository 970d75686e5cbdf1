#pragma once

// Undo and redo of whole drafts. A caller pushes the draft as it was before
// an edit; undo and redo exchange the current draft with a snapshot. Snapshots
// are cheap copies through Qt's implicit sharing.

#include "model/project.h"

#include <QList>
#include <QObject>

namespace kavo {

class History : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDepth = 100;

    explicit History(QObject* parent = nullptr);

    // Remembers the draft before an edit; the oldest snapshot goes beyond
    // kMaxDepth, and the redo stack is emptied.
    void push(const Project& before);
    // False, without a signal, when there is nothing to undo.
    bool undo(Project& current);
    bool redo(Project& current);
    void clear();

    bool canUndo() const { return !undoStack.isEmpty(); }
    bool canRedo() const { return !redoStack.isEmpty(); }

    QList<Project> undoStack; // oldest first
    QList<Project> redoStack; // most recent last

signals:
    void changed();
};

} // namespace kavo
