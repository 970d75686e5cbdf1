/*
 * Lays out the widgets of one chat tab and keeps them in step with the conversation it is given.
 * Clicks and Ctrl+Enter end in calls on that conversation; its changed signal comes back through
 * conversationChanged(), which either refreshes at once or leaves a mark for the catchUp timer.
 * refresh() then updates the model box, the transcript and the button. The first two compare the
 * conversation with the shown fields, so an unchanged part is left alone.
 */
#include "assistant/chat_panel.h"

#include "assistant/assistant_chat.h"

#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo {

namespace {

const QString kSendText = QStringLiteral("Send  Ctrl+Enter");
// A thousand changes spread over one second lead to about 25 refreshes (1000 / 40) instead of a
// thousand.
constexpr int kCatchUpMs = 40;

} // namespace

// Ends with a refresh() because a rebuilt pane hands a new panel a conversation that may already
// hold lines.
ChatPanel::ChatPanel(AssistantChat* chat, const QString& accent, QWidget* parent)
    : QWidget(parent), chat(chat), accent(accent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);

    auto* top = new QHBoxLayout;
    modelBox = new QComboBox(this);
    modelBox->setObjectName(QStringLiteral("modelBox"));
    modelBox->setEditable(true);
    modelBox->setToolTip(tr("Model"));
    newChatButton = new QPushButton(tr("New chat"), this);
    newChatButton->setObjectName(QStringLiteral("newChatButton"));
    top->addWidget(modelBox, 1);
    top->addWidget(newChatButton, 0);
    layout->addLayout(top);

    transcript = new QListWidget(this);
    transcript->setObjectName(QStringLiteral("transcript"));
    transcript->setWordWrap(true);
    transcript->setSelectionMode(QAbstractItemView::NoSelection);
    transcript->setStyleSheet(QStringLiteral("QListWidget { color: %1; }").arg(accent));
    layout->addWidget(transcript, 1);

    prompt = new QPlainTextEdit(this);
    prompt->setObjectName(QStringLiteral("prompt"));
    const QString name = chat->provider() != AssistantChat::Claude ? QStringLiteral("ChatGPT") : QStringLiteral("Claude");
    prompt->setPlaceholderText(
        QStringLiteral("Ask %1 to edit — “cut the silences”, “make the titles yellow”…").arg(name));
    prompt->setMaximumHeight(80);
    prompt->setStyleSheet(QStringLiteral("QPlainTextEdit { color: %1; border-color: %1; }").arg(accent));
    layout->addWidget(prompt, 0);

    sendButton = new QPushButton(kSendText, this);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #0A0A0C; font-weight: 700; border: none; }").arg(accent));
    layout->addWidget(sendButton, 0);

    connect(sendButton, &QPushButton::clicked, this, &ChatPanel::sendOrStop);
    auto* sendAction = new QAction(this);
    sendAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));
    // The shortcut acts only while the focus is in this panel or one of its children, so the same
    // keys in the other chat tab don't clash with it.
    sendAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(sendAction);
    connect(sendAction, &QAction::triggered, this, &ChatPanel::sendOrStop);
    connect(newChatButton, &QPushButton::clicked, chat, &AssistantChat::clear);
    // An editable box changes its current text on every keystroke; a typed id
    // counts only once Enter commits it, which Qt reports as an activation,
    // as it does a pick from the list.
    connect(modelBox, qOverload<int>(&QComboBox::activated), this, &ChatPanel::pickModel);
    // Restarted only after a refresh that had something to show. Once 40 ms pass without a change
    // the timer stays idle, and the next change is shown at once.
    catchUp = new QTimer(this);
    catchUp->setSingleShot(true);
    catchUp->setInterval(kCatchUpMs);
    connect(catchUp, &QTimer::timeout, this, [this] {
        if (!changedMeanwhile)
            return;
        changedMeanwhile = false;
        refresh();
        catchUp->start();
    });
    connect(chat, &AssistantChat::changed, this, &ChatPanel::conversationChanged);

    // The conversation, not the panel, is the timer's context: the call still happens if the panel
    // is replaced within the 200 ms, and is dropped if the conversation goes first.
    QTimer::singleShot(200, chat, [chat] { chat->refreshModels(); });
    refresh();
}

// With changes at 0, 10 and 30 ms, the first refreshes at once, the other two only set the mark,
// and a single refresh at about 40 ms shows both.
void ChatPanel::conversationChanged()
{
    if (catchUp->isActive()) {
        changedMeanwhile = true;
        return;
    }
    refresh();
    catchUp->start();
}

void ChatPanel::sendOrStop()
{
    // Decided by the conversation's state and not by the button's label, which may lag by one
    // catch-up interval. Stopping leaves the text in the prompt untouched.
    if (chat->busy()) {
        chat->stop();
        return;
    }
    const QString text = prompt->toPlainText();
    prompt->clear();
    chat->send(text);
}

void ChatPanel::pickModel(int index)
{
    if (index < 0)
        return;
    // Listed models carry their id as item data. A typed entry has none, so its trimmed text is
    // taken as the id.
    QString id = modelBox->itemData(index, Qt::UserRole).toString();
    if (id.isEmpty())
        id = modelBox->itemText(index).trimmed();
    if (!id.isEmpty() && id != chat->model())
        chat->setModel(id);
    else
        refresh(); // an entry the box inserted itself goes again
}

void ChatPanel::refresh()
{
    refreshModelBox();
    refreshTranscript();
    sendButton->setText(chat->busy() ? tr("Stop") : kSendText);
}

// Runs with every refresh, so it must leave the box alone when neither the model nor the list
// changed: a rebuild would wipe an id the user is typing.
void ChatPanel::refreshModelBox()
{
    const QString model = chat->model();
    if (modelBoxFilled && model == shownModel && chat->models() == shownModels)
        return;
    modelBoxFilled = true;
    shownModel = model;
    shownModels = chat->models();
    // Holds back the box's signals for the intermediate selections that clearing and refilling go
    // through.
    const QSignalBlocker blocker(modelBox);
    modelBox->clear();
    bool listed = false;
    for (const auto& [id, label] : shownModels) {
        modelBox->addItem(label, id);
        listed = listed || id == model;
    }
    // A model outside the list, such as a typed id, gets an entry of its own, so the loop below
    // finds it.
    if (!listed)
        modelBox->addItem(model, model);
    for (int i = 0; i < modelBox->count(); ++i) {
        if (modelBox->itemData(i, Qt::UserRole).toString() == model) {
            modelBox->setCurrentIndex(i);
            break;
        }
    }
}

void ChatPanel::refreshTranscript()
{
    const QList<ChatLine>& lines = chat->lines();
    // Lines are only ever added, until a new chat starts another list.
    if (chat->conversationNumber() != shownConversation || lines.size() < shownLines) {
        transcript->clear();
        shownConversation = chat->conversationNumber();
        shownLines = 0;
        // clear() removed the ellipsis row too; a flag left set would have a later step take off a
        // row that isn't there.
        ellipsisShown = false;
    }
    const bool busy = chat->busy();
    if (shownLines == lines.size() && ellipsisShown == busy)
        return;
    if (ellipsisShown) {
        // takeItem() hands the row's ownership to the caller, hence the delete.
        delete transcript->takeItem(transcript->count() - 1);
        ellipsisShown = false;
    }
    for (; shownLines < lines.size(); ++shownLines) {
        const ChatLine& line = lines.at(shownLines);
        QString text = line.text;
        QString colour = accent;
        switch (line.role) {
        case AssistantChat::UserLine:
            text = QStringLiteral("You: ") + line.text;
            colour = QStringLiteral("#F2F2F5");
            break;
        case AssistantChat::ToolLine:
            text = QStringLiteral("⚙ ") + line.text;
            colour = QStringLiteral("#9A9AA6");
            break;
        case AssistantChat::NoteLine:
            colour = QStringLiteral("#FFC83D");
            break;
        default:
            break;
        }
        auto* item = new QListWidgetItem(text, transcript);
        item->setForeground(QColor(colour));
    }
    if (busy) {
        auto* item = new QListWidgetItem(QStringLiteral("…"), transcript);
        item->setForeground(QColor(accent));
        ellipsisShown = true;
    }
    // Reached only when rows changed, so a refresh with nothing new doesn't pull a reader back
    // down.
    transcript->scrollToBottom();
}

} // namespace kavo
