/*
 * Lets a test answer a dialog that blocks the calling code, by polling from a 10 ms timer that
 * still fires inside the dialog's own event loop, and finds menu actions by exact text.
 */
#include "gui_helpers.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace kavo::test {

ModalWatch::ModalWatch(std::function<void(QWidget*)> answer, int timeoutMs)
    : poll_(new QTimer)
{
    // A dialog already open when the watch starts is remembered, so it isn't taken for the new
    // one.
    const QWidget* before = QApplication::activeModalWidget();
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(poll_, &QTimer::timeout, poll_, [this, before, deadline, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before && modal->isVisible()) {
            // Stopped before answer runs: answer may spin an event loop, where another tick would
            // call it a second time.
            poll_->stop();
            seen_ = true;
            answer(modal);
        } else if (deadline.hasExpired()) {
            poll_->stop();
        }
    });
    poll_->start(10);
}

ModalWatch::~ModalWatch()
{
    delete poll_;
}

std::unique_ptr<ModalWatch> whenModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    return std::make_unique<ModalWatch>(std::move(answer), timeoutMs);
}

QAction* menuAction(QMainWindow& window, const QString& menu, const QString& item)
{
    for (QAction* top : window.menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == item)
                return action;
        }
    }
    return nullptr;
}

} // namespace kavo::test
