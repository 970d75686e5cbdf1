#pragma once

// For tests that drive the Live page's widgets: its children by object name,
// and the message boxes it opens.

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace kavo::test {

// The child of that object name, with a warning naming it when missing.
template <typename T>
T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Closes every message box that shows up, keeping its text, so a failing
// step can't hang the test on a modal box.
struct MessageBoxCatcher
{
    QStringList texts;
    QTimer timer;
    MessageBoxCatcher();
};

} // namespace kavo::test
