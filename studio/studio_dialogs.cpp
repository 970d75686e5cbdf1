/*
 * Fills the set of dialog callbacks with Qt's own modal dialogs, so each call blocks until the
 * user answers. The question, information and warning boxes go through one helper and differ in
 * icon, buttons and how the result is read. The callbacks capture nothing, so the returned set can
 * be copied and single entries replaced.
 */
#include "studio/studio_dialogs.h"

#include <QCursor>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace kavo {

namespace {

int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preferred)
{
    QMessageBox box(icon, title, text, buttons, parent);
    // By default QMessageBox guesses the format, and a text that looks like HTML would be rendered
    // as such.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(preferred);
    return box.exec();
}

} // namespace

StudioDialogs StudioDialogs::standard()
{
    StudioDialogs d;
    d.openFiles = [](QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, title, folder, filter);
    };
    d.saveFile = [](QWidget* parent, const QString& title, const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, proposed, filter);
    };
    d.chooseItem = [](QWidget* parent, const QString& title, const QString& label,
                      const QStringList& items) -> std::optional<QString> {
        bool ok = false;
        // The list starts at item 0 and can't be typed into. Only ok tells a cancel apart, since a
        // string may come back either way.
        const QString item = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
        if (!ok)
            return std::nullopt;
        return item;
    };
    d.confirm = [](QWidget* parent, const QString& title, const QString& text) {
        // No is the default button, so pressing Enter at once declines; any result but Yes counts
        // as false.
        return showBox(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No)
            == QMessageBox::Yes;
    };
    d.inform = [](QWidget* parent, const QString& title, const QString& text) {
        showBox(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
    };
    d.warn = [](QWidget* parent, const QString& title, const QString& text) {
        showBox(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
    };
    d.runMenu = [](QMenu& menu) { return menu.exec(QCursor::pos()); };
    return d;
}

} // namespace kavo
