#pragma once

// The right-hand pane of the Studio page: one tab per enabled plug-in, in
// the fixed order Claude, ChatGPT, Higgsfield, hidden when none is on. The
// pane owns the editor tools both chat assistants edit the draft through,
// and the conversations and the Higgsfield client, which outlive every
// rebuild of the tabs: a rebuild makes new panels for the same objects.

#include <QWidget>

#include <memory>

class QTabWidget;
class QTimer;

namespace kavo {

class AssistantChat;
class Higgsfield;
class StudioPage;
class ToolHost;

class AssistantPane : public QWidget {
    Q_OBJECT
public:
    // studio is not owned; the pane is one of its children.
    AssistantPane(StudioPage* studio, QWidget* parent);
    ~AssistantPane() override;

    // Makes the tabs match the plug-in switches. Asked for inside a nested
    // event loop (a wait that some panel handler may have started: a model
    // list, a download, a message box), the rebuild is deferred until the
    // program is back in its main loop, so no panel is deleted under its own
    // running handler.
    void rebuildTabs();

    QTabWidget* tabWidget() const { return tabs; }
    AssistantChat* chat(int provider) const;
    Higgsfield* higgsfieldClient() const { return higgsfield; }

private:
    void addTab(int provider, QWidget* panel);
    void rebuildIfPending();

    StudioPage* studio;
    QTabWidget* tabs = nullptr;
    std::unique_ptr<ToolHost> tools;
    AssistantChat* claudeChat = nullptr;
    AssistantChat* chatGPTChat = nullptr;
    Higgsfield* higgsfield = nullptr;
    bool rebuildPending = false;
    QTimer* retry = nullptr; // looks again for a deferred rebuild

};

} // namespace kavo
