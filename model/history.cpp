/*
 * Keeps whole drafts on two stacks: push records one, while undo and redo move the current draft
 * to the opposite stack and take back the newest snapshot.
 */
#include "model/history.h"

#include <utility>

namespace kavo {

History::History(QObject* parent)
    : QObject(parent)
{
}

void History::push(const Project& before)
{
    undoStack.append(before);
    while (undoStack.size() > kMaxDepth)
        undoStack.removeFirst();
    // These drafts followed from the state the new edit replaces.
    redoStack.clear();
    emit changed();
}

bool History::undo(Project& current)
{
    if (undoStack.isEmpty())
        return false;
    redoStack.append(current);
    current = undoStack.takeLast();
    emit changed();
    return true;
}

bool History::redo(Project& current)
{
    if (redoStack.isEmpty())
        return false;
    undoStack.append(current);
    current = redoStack.takeLast();
    emit changed();
    return true;
}

void History::clear()
{
    undoStack.clear();
    redoStack.clear();
    emit changed();
}

} // namespace kavo
