#include "studio/studio_page.h"

#include "live/panel_builders.h"
#include "model/project.h"
#include "model/project_store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QVBoxLayout>

namespace kavo {

StudioPage::StudioPage(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);

    QFrame* drafts = makePanel(this);
    auto* draftsColumn = new QVBoxLayout(drafts);
    draftsColumn->addWidget(makeHeading(tr("Drafts"), drafts));
    draftsList = new QListWidget(drafts);
    draftsColumn->addWidget(draftsList, 1);
    connect(draftsList, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openDraft(item->data(Qt::UserRole).toString()); });
    layout->addWidget(drafts);

    QFrame* editor = makePanel(this);
    auto* editorColumn = new QVBoxLayout(editor);
    draftLabel = new QLabel(tr("No draft open."), editor);
    draftLabel->setObjectName(QStringLiteral("Big"));
    editorColumn->addWidget(draftLabel);
    statusLabel = new QLabel(editor);
    statusLabel->setObjectName(QStringLiteral("studioStatus"));
    statusLabel->setWordWrap(true);
    editorColumn->addWidget(statusLabel);
    editorColumn->addStretch(1);
    layout->addWidget(editor, 1);
}

void StudioPage::refreshDraftsPanel()
{
    const QSignalBlocker quiet(draftsList);
    draftsList->clear();
    for (const Project& draft : ProjectStore::list()) {
        auto* item = new QListWidgetItem(draft.name, draftsList);
        item->setData(Qt::UserRole, draft.id);
        if (draft.id == openId)
            draftsList->setCurrentItem(item);
    }
}

void StudioPage::openDraft(const QString& draftId)
{
    if (!openId.isEmpty() && draftId == openId)
        return;
    QString error;
    const Project draft = ProjectStore::load(draftId, &error);
    if (draft.id.isEmpty()) {
        QMessageBox::warning(this, tr("Couldn't open the draft"), error);
        return;
    }
    openId = draft.id;
    draftLabel->setText(draft.name);
    refreshDraftsPanel();
    emit titleChanged(draft.name);
}

void StudioPage::newDraft() { notYet(tr("New draft")); }
void StudioPage::importMedia() { notYet(tr("Import media")); }
void StudioPage::reloadAssistants() { notYet(tr("The assistant pane")); }
void StudioPage::undo() { notYet(tr("Undo")); }
void StudioPage::redo() { notYet(tr("Redo")); }
void StudioPage::splitAtPlayhead() { notYet(tr("Split at playhead")); }
void StudioPage::addText() { notYet(tr("Add text")); }
void StudioPage::groupSelection() { notYet(tr("Group into a compound")); }
void StudioPage::ungroupSelection() { notYet(tr("Ungroup")); }
void StudioPage::exportVideo() { notYet(tr("Export")); }
void StudioPage::togglePlay() { notYet(tr("Playback")); }

void StudioPage::notYet(const QString& command)
{
    statusLabel->setText(tr("%1 isn't available in this build yet.").arg(command));
}

} // namespace kavo
