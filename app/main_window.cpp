#include "app/main_window.h"

#include "app/settings_dialog.h"
#include "app/website.h"
#include "live/live_page.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

namespace kavo {

namespace {

const QString appTitle = QStringLiteral("Kavo Studio");

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(appTitle);
    resize(1500, 900);
    // Small enough for a 1280 × 720 screen, and no smaller than the pages
    // need to show every control whole (the Studio with its assistant pane
    // is the wider of the two).
    setMinimumSize(1280, 640);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(central);
    // Scoped to the strip itself: bare declarations would cascade to the tab
    // buttons and, being closer than the application sheet, hide the accent
    // underline of the checked tab.
    header->setObjectName(QStringLiteral("Header"));
    header->setStyleSheet(QStringLiteral("QWidget#Header { background: #0A0A0C; border-bottom: 1px solid #1E1E24; }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 6, 16, 0);
    headerRow->addWidget(new QLabel(
        QStringLiteral("<span style='color:#FF1F4C; font-weight:900; font-size:16px;'>KAVO</span>"
                       "<span style='font-weight:700; font-size:16px;'> STUDIO</span>"),
        header));
    headerRow->addSpacing(24);
    liveTab = new QPushButton(QStringLiteral("LIVE"), header);
    studioTab = new QPushButton(QStringLiteral("STUDIO"), header);
    for (QPushButton* tab : {liveTab, studioTab}) {
        tab->setObjectName(QStringLiteral("Tab"));
        tab->setCheckable(true);
        headerRow->addWidget(tab);
    }
    liveTab->setToolTip(tr("Live (Ctrl+1)"));
    studioTab->setToolTip(tr("Studio (Ctrl+2)"));
    headerRow->addStretch(1);
    column->addWidget(header, 0);

    stack = new QStackedWidget(central);
    livePage = new LivePage(stack);
    studioPage = new StudioPage(stack);
    stack->addWidget(livePage);
    stack->addWidget(studioPage);
    column->addWidget(stack, 1);
    setCentralWidget(central);

    connect(liveTab, &QPushButton::clicked, this, &MainWindow::showLive);
    connect(studioTab, &QPushButton::clicked, this, &MainWindow::showStudio);
    connect(livePage, &LivePage::openProject, this, &MainWindow::openDraftFromLive);
    connect(livePage, &LivePage::liveChanged, this, &MainWindow::setLiveTabState);
    connect(studioPage, &StudioPage::titleChanged, this, &MainWindow::setDraftTitle);

    buildMenus();

    showLive();
}

void MainWindow::showLive()
{
    stack->setCurrentWidget(livePage);
    liveTab->setChecked(true);
    studioTab->setChecked(false);
    livePage->startPreview();
    setWindowTitle(appTitle);
}

void MainWindow::showStudio()
{
    stack->setCurrentWidget(studioPage);
    liveTab->setChecked(false);
    studioTab->setChecked(true);
    studioPage->refreshDraftsPanel();
}

void MainWindow::showStudioWithLatestDraft()
{
    showStudio();
    const QList<Project> drafts = ProjectStore::list();
    if (!drafts.isEmpty())
        studioPage->openDraft(drafts.first().id);
}

void MainWindow::openDraftFromLive(const QString& draftId)
{
    showStudio();
    studioPage->openDraft(draftId);
}

void MainWindow::setLiveTabState(bool live)
{
    liveTab->setText(live ? QStringLiteral("● LIVE") : QStringLiteral("LIVE"));
}

void MainWindow::setDraftTitle(const QString& name)
{
    setWindowTitle(name + QStringLiteral(" — ") + appTitle);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (livePage->isLive()) {
        // The pages end the stream and keep the recording when the window goes.
        const auto answer = QMessageBox::question(this, tr("End the stream?"),
                                                  tr("You're live. Quitting ends the stream (the recording is kept)."),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    // Written while the window is still up, so a failure can be told before
    // the program quits.
    studioPage->saveBeforeQuit();
    event->accept();
}

void MainWindow::openSettings()
{
    SettingsDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        studioPage->reloadAssistants();
}

void MainWindow::buildMenus()
{
    // Commands that act on the draft but need the Studio in front first.
    // std::invoke rather than (studioPage->*command)(): g++ 12's vptr check
    // instruments that form inside a closure with a null pointer and stops a
    // sanitizer build at the first such command.
    auto onStudio = [this](void (StudioPage::*command)()) {
        return [this, command] {
            showStudio();
            std::invoke(command, studioPage);
        };
    };

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("New draft…"), QKeySequence::New, this, onStudio(&StudioPage::newDraft));
    file->addAction(tr("Import media…"), QKeySequence(QStringLiteral("Ctrl+I")), this, onStudio(&StudioPage::importMedia));
    file->addAction(tr("Export…"), QKeySequence(QStringLiteral("Ctrl+E")), this, onStudio(&StudioPage::exportVideo));
    file->addSeparator();
    file->addAction(tr("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")), this, &MainWindow::openSettings);
    file->addSeparator();
    file->addAction(tr("Exit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(tr("Undo"), QKeySequence::Undo, studioPage, &StudioPage::undo);
    edit->addAction(tr("Redo"), QKeySequence::Redo, studioPage, &StudioPage::redo);
    edit->addSeparator();
    QAction* split = edit->addAction(tr("Split at playhead"), QKeySequence(QStringLiteral("S")), studioPage,
                                     &StudioPage::splitAtPlayhead);
    // A bare letter must not fire while typing in the pages' text fields.
    split->setShortcutContext(Qt::WidgetShortcut);
    edit->addAction(tr("Add text"), QKeySequence(QStringLiteral("Ctrl+T")), this, onStudio(&StudioPage::addText));
    edit->addSeparator();
    edit->addAction(tr("Group into a compound"), QKeySequence(QStringLiteral("Ctrl+G")), studioPage,
                    &StudioPage::groupSelection);
    edit->addAction(tr("Ungroup"), QKeySequence(QStringLiteral("Ctrl+Shift+G")), studioPage,
                    &StudioPage::ungroupSelection);

    QMenu* live = menuBar()->addMenu(tr("&Live"));
    live->addAction(tr("Go live / End stream"), QKeySequence(QStringLiteral("Ctrl+L")), this, [this] {
        showLive();
        livePage->toggleLive();
    });
    live->addAction(tr("Mark moment"), QKeySequence(QStringLiteral("Ctrl+M")), livePage, &LivePage::markMoment);
    live->addAction(tr("Queue moment && next"), livePage, &LivePage::queueMomentAndNext);
    live->addAction(tr("Render queued moments"), livePage, &LivePage::renderQueuedMoments);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(tr("Live"), QKeySequence(QStringLiteral("Ctrl+1")), this, &MainWindow::showLive);
    view->addAction(tr("Studio"), QKeySequence(QStringLiteral("Ctrl+2")), this, &MainWindow::showStudio);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("Kavo website"), this, [this] { openWebsite(this); });

    auto* play = new QShortcut(QKeySequence(Qt::Key_Space), studioPage);
    play->setContext(Qt::WidgetWithChildrenShortcut);
    connect(play, &QShortcut::activated, studioPage, &StudioPage::togglePlay);
}

} // namespace kavo
