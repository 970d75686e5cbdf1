/*
 * Checks every 50 ms for an active modal message box, records its title and text, and closes it
 * with the OK result.
 */
#include "page_widgets.h"

#include <QApplication>
#include <QMessageBox>

namespace kavo::test {

MessageBoxCatcher::MessageBoxCatcher()
{
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->windowTitle() + QStringLiteral(": ") + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    timer.start();
}

} // namespace kavo::test
