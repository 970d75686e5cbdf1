#pragma once

// The modal dialog that adds or edits one stream destination: platform,
// name, server, stream key and the chat settings of the platforms whose chat
// is read. It edits a copy of the record; the caller stores it after Save.
// Keys go to the secret store on Save and never into the record.

#include "live/destination_store.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace kavo {

// A masked line edit with a trailing "Show" action that reveals the text.
QLineEdit* makeSecretField(QWidget* parent, const QString& placeholder);

class DestinationDialog : public QDialog
{
    Q_OBJECT

public:
    DestinationDialog(const Destination& destination, QWidget* parent);

    const Destination& destination() const { return edited; }

public slots:
    void updatePlatformFields();
    void tryAccept();

private:
    Destination edited;
    QComboBox* platformBox = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLineEdit* serverEdit = nullptr;
    QLineEdit* keyEdit = nullptr;
    QLabel* keyHintLabel = nullptr;
    QLabel* errorLabel = nullptr;
    QWidget* twitchGroup = nullptr;
    QWidget* youtubeGroup = nullptr;
    QWidget* tiktokGroup = nullptr;
    QLineEdit* twitchChannelEdit = nullptr;
    QLineEdit* youtubeKeyEdit = nullptr;
    QLineEdit* videoIdEdit = nullptr;
    QLineEdit* tiktokUserEdit = nullptr;
    QLineEdit* eulerKeyEdit = nullptr;
};

} // namespace kavo
