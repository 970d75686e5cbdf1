#pragma once

// A modal dialog that can't be closed while its owner runs a long operation
// inside it (the operation waits in nested event loops, so the dialog keeps
// handling input meanwhile): Esc and the window's close box are refused while
// busy. accept() is left alone: an owner disables its accepting button while busy.

#include <QDialog>

namespace kavo {

class BusyDialog : public QDialog {
    Q_OBJECT
public:
    explicit BusyDialog(QWidget* parent);

    bool busy = false;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace kavo
