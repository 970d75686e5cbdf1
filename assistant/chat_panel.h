#pragma once

// The Claude or ChatGPT tab of the assistant pane: the model box, the
// transcript, the prompt and Send/Stop. It mirrors its conversation: every
// visible change comes from refresh() after the conversation's changed
// signal, and clicks only call the conversation, which never waits. A turn
// may add a thousand lines, one at a time: the transcript appends what is
// new instead of being built again.

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;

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
    // A change shows at once after a quiet spell; while changes pour in (a
    // reply's thousand tool calls) the widgets catch up at most every
    // kCatchUpMs, since each line added lays the whole list out again.
    void conversationChanged();

    void sendOrStop();
    void pickModel(int index);
    void refreshModelBox();
    void refreshTranscript();

    AssistantChat* chat;
    QString accent;
    QListWidget* transcript = nullptr;
    QPlainTextEdit* prompt = nullptr;
    QPushButton* sendButton = nullptr;
    QPushButton* newChatButton = nullptr;
    QComboBox* modelBox = nullptr;
    // What the widgets show now, to change only what differs.
    QString shownModel;
    QList<QPair<QString, QString>> shownModels;
    bool modelBoxFilled = false;
    quint64 shownConversation = 0;
    int shownLines = 0;
    bool ellipsisShown = false;
    QTimer* catchUp = nullptr;
    bool changedMeanwhile = false;
};

} // namespace kavo
