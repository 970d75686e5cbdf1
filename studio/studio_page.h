#pragma once

// The Studio page as the main window sees it: the drafts panel, opening a
// draft (which announces its name through titleChanged) and the editing
// commands of the menus. The editor itself is not part of this build yet; its
// commands say so on the page instead of doing nothing silently.

#include <QWidget>

class QLabel;
class QListWidget;

namespace kavo {

class StudioPage : public QWidget {
    Q_OBJECT
public:
    explicit StudioPage(QWidget* parent);

public slots:
    void refreshDraftsPanel();
    void newDraft();
    void importMedia();
    void openDraft(const QString& draftId);
    void reloadAssistants();
    void undo();
    void redo();
    void splitAtPlayhead();
    void addText();
    void groupSelection();
    void ungroupSelection();
    void exportVideo();
    void togglePlay();

signals:
    void titleChanged(const QString& name);

private:
    void notYet(const QString& command);

    QString openId; // empty while no draft is open
    QListWidget* draftsList = nullptr;
    QLabel* draftLabel = nullptr;
    QLabel* statusLabel = nullptr;
};

} // namespace kavo
