#pragma once

// Driving the real windows from a test: answering the modal dialogs that a
// call opens, and finding menu actions by their visible texts.

#include <QString>

#include <functional>
#include <memory>

class QAction;
class QTimer;
class QMainWindow;
class QWidget;

namespace kavo::test {

// Calls answer with the next modal widget that opens (from within its event
// loop), when one opens within timeoutMs and while the watch lives; seen()
// tells afterwards whether it did.
class ModalWatch {
public:
    ModalWatch(std::function<void(QWidget*)> answer, int timeoutMs);
    ~ModalWatch();
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;
    bool seen() const { return seen_; }

private:
    QTimer* poll_;
    bool seen_ = false;
};

std::unique_ptr<ModalWatch> whenModal(std::function<void(QWidget*)> answer, int timeoutMs = 5000);

// The action of menu (its title with the '&') whose text is item; null when
// there is none.
QAction* menuAction(QMainWindow& window, const QString& menu, const QString& item);

} // namespace kavo::test
