#pragma once

// The Claude or ChatGPT tab of the assistant pane: the model box, the
// transcript, the prompt and Send/Stop. It mirrors its conversation: every
// visible change comes from refresh() after the conversation's changed
// signal, and clicks only call the conversation. Long waits (a turn, a model
// list) run in calls posted with the conversation as context, so they never
// hold a pointer to a panel that a rebuild of the pane may delete.

#include <QString>
#include <QWidget>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kavo {

class AssistantChat;

class ChatPanel : public QWidget {
    Q_OBJECT
public:
    // chat is not owned and outlives the panel (the pane owns it); accent is
    // the provider's colour as #RRGGBB.
    ChatPanel(AssistantChat* chat, const QString& accent, QWidget* parent = nullptr);

    void refresh();

private:
    void sendOrStop();
    void pickModel(int index);

    AssistantChat* chat;
    QString accent;
    QListWidget* transcript = nullptr;
    QPlainTextEdit* prompt = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* newChatButton = nullptr;
    QComboBox* modelBox = nullptr;
};

} // namespace kavo
