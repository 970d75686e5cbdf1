#include "assistant/assistant_pane.h"

#include "assistant/assistant_chat.h"
#include "assistant/chat_panel.h"
#include "assistant/higgsfield.h"
#include "assistant/higgsfield_panel.h"
#include "assistant/panel_waits.h"
#include "tools/tool_host.h"

#include <QColor>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace kavo {

AssistantPane::AssistantPane(StudioPage* studio, QWidget* parent)
    : QWidget(parent), studio(studio)
{
    setObjectName(QStringLiteral("assistantPane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QTabWidget(this);
    // Every plug-in's tab stays in view: the pane is never made narrower than
    // its tabs, rather than hiding one behind scroll arrows.
    tabs->setUsesScrollButtons(false);
    layout->addWidget(tabs);
    tools = std::make_unique<EditorTools>(studio);
    connect(&PanelWaits::instance(), &PanelWaits::allEnded, this, &AssistantPane::rebuildIfPending);
    rebuildTabs();
}

// The conversations are children of the pane and hold a plain pointer to
// its tools, so they go first.
AssistantPane::~AssistantPane()
{
    delete claudeChat;
    delete chatGPTChat;
}

AssistantChat* AssistantPane::chat(int provider) const
{
    return provider == AssistantChat::Claude ? claudeChat : provider == AssistantChat::ChatGPT ? chatGPTChat : nullptr;
}

namespace {

// How often a deferred rebuild looks whether the waits have ended.
constexpr int kRetryMs = 50;

// Panel handlers run from the program's main event loop (level 1, or the
// top of a test's own stack at level 0). A rebuild asked for from a deeper
// loop runs inside some wait, and whatever started that wait, a combo-box
// handler, a click, a message box, may still be on the stack under it: the
// panels it runs on must outlive it, so the rebuild waits until the program
// is back in its main loop.
bool insideANestedWait()
{
    return QThread::currentThread()->loopLevel() > 1 || PanelWaits::instance().any();
}

} // namespace

void AssistantPane::rebuildIfPending()
{
    if (rebuildPending && !insideANestedWait())
        rebuildTabs();
}

void AssistantPane::rebuildTabs()
{
    if (insideANestedWait()) {
        // Looked at again from the event loop: the first time that happens
        // outside every nested wait, nothing of a panel is on the stack.
        rebuildPending = true;
        if (!retry) {
            retry = new QTimer(this);
            retry->setInterval(kRetryMs);
            connect(retry, &QTimer::timeout, this, &AssistantPane::rebuildIfPending);
        }
        retry->start();
        return;
    }
    rebuildPending = false;
    if (retry)
        retry->stop();
    while (tabs->count() > 0) {
        QWidget* panel = tabs->widget(0);
        tabs->removeTab(0);
        panel->deleteLater();
    }
    if (AssistantChat::isEnabled(AssistantChat::Claude)) {
        if (!claudeChat)
            claudeChat = new AssistantChat(AssistantChat::Claude, tools.get(), this);
        addTab(AssistantChat::Claude,
               new ChatPanel(claudeChat, AssistantChat::providerColor(AssistantChat::Claude)));
    }
    if (AssistantChat::isEnabled(AssistantChat::ChatGPT)) {
        if (!chatGPTChat)
            chatGPTChat = new AssistantChat(AssistantChat::ChatGPT, tools.get(), this);
        addTab(AssistantChat::ChatGPT,
               new ChatPanel(chatGPTChat, AssistantChat::providerColor(AssistantChat::ChatGPT)));
    }
    if (AssistantChat::isEnabled(AssistantChat::Higgsfield)) {
        if (!higgsfield)
            higgsfield = new Higgsfield(this);
        addTab(AssistantChat::Higgsfield, new HiggsfieldPanel(higgsfield, studio));
    }
    setVisible(tabs->count() > 0);
}

void AssistantPane::addTab(int provider, QWidget* panel)
{
    const int index = tabs->addTab(panel, AssistantChat::providerName(provider));
    tabs->tabBar()->setTabTextColor(index, QColor(AssistantChat::providerColor(provider)));
}

} // namespace kavo
