#pragma once

// File › Settings…: the sync folder, the live encoder, bit rate and record
// switch, the assistant plug-ins and their API keys. Everything is read when
// the dialog opens and written only when OK is pressed.

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kavo {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent);

private:
    // One plug-in row: its switch, and for the chat providers a masked key field.
    void addPluginRow(QFormLayout* form, int provider, QCheckBox*& box, QLineEdit** keyEdit,
                      const QString& placeholder);
    void chooseFolder();
    void setFolder(const QString& folder);
    void save();

    QLabel* folderLabel = nullptr;
    QString syncFolder;
    QComboBox* encoderBox = nullptr;
    QSpinBox* kbpsBox = nullptr;
    QCheckBox* recordBox = nullptr;
    std::array<QCheckBox*, 3> pluginBoxes{};
    std::array<QLineEdit*, 2> keyEdits{};
};

} // namespace kavo
