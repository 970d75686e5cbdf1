/*
 * Ties the close event and reject() to one flag, so both are dropped until the owner clears busy.
 */
#include "studio/busy_dialog.h"

#include <QCloseEvent>

namespace kavo {

BusyDialog::BusyDialog(QWidget* parent)
    : QDialog(parent)
{
}

void BusyDialog::closeEvent(QCloseEvent* event)
{
    if (busy) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void BusyDialog::reject()
{
    if (busy)
        return;
    QDialog::reject();
}

} // namespace kavo
