/*
 * Builds the editing page and manages the one draft open on it, from creating or importing it to
 * saving, renaming, deleting and the final save at destruction. The member project is the working
 * copy: the timeline gets a pointer to it, and edits made here push it to history first, change
 * it, then call refreshAfterEdit. The autosave timer, the retry timer and the explicit saves meet
 * in saveOpenDraft, which clears unsavedChanges or shows the problem label. Opening another draft
 * first saves the current one, and project is replaced only after the new draft has loaded.
 */
#include "studio/studio_page.h"

#include "assistant/assistant_pane.h"

#include "core/settings.h"
#include "live/panel_builders.h"
#include "media/exporter.h"
#include "media/media_probe.h"
#include "media/renderer.h"
#include "model/project_store.h"
#include "studio/draft_list_delegate.h"
#include "studio/preview_frames.h"
#include "studio/preview_view.h"
#include "studio/timeline_view.h"

#include <QAction>
#include <QAudioSink>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace kavo {

namespace {

const QString kNoDraftMessage = QStringLiteral("Open a draft, or import a video to start.");
// How often a draft whose save failed is tried again without an edit.
constexpr int kSaveRetryMs = 30000;
// The drafts list keeps each draft's name beside its shown text.
constexpr int kDraftNameRole = Qt::UserRole + 1;

// The list's text of one draft: its name, then shape, length and date.
QString draftItemText(const Project& draft)
{
    // Whole seconds, rounded down: 75.9 becomes 75 and is shown as 1:15. Converting an infinite or
    // NaN double to an integer is undefined in C++, so such a duration counts as 0.
    const double duration = draft.duration();
    const long long s = std::isfinite(duration) ? (long long)duration : 0;
    // The name goes in last and in one pass: text typed by the user may hold
    // "%1", which a later arg() would fill in.
    const QString details = QStringLiteral("%1 · %2:%3 · %4")
                                .arg(draft.aspectRatio, QString::number(s / 60),
                                     QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0')),
                                     draft.modifiedAt.toLocalTime().toString(QStringLiteral("MMM d, h:mm ap")));
    // The name takes the first part and the details follow after a line break. A name can hold
    // line breaks too, so the text can't be split back into its parts; kDraftNameRole carries the
    // name for that.
    return draft.name + QLatin1Char('\n') + details;
}

} // namespace

// Widgets are made before the timers and connections that use them, and refreshInspector runs
// last, when all of them exist. Parents own the widgets, timers and frames, so the destructor
// doesn't delete these itself.
StudioPage::StudioPage(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    // The page's margins, the column's and the transport row's spacing are
    // kept tight: at the window's minimum width every pixel of the row of
    // buttons under the preview is needed.
    layout->setContentsMargins(8, 12, 8, 12);
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    split->addWidget(buildDraftsPanel());

    auto* editor = new QSplitter(Qt::Vertical, split);
    auto* column = new QWidget(editor);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(4, 0, 4, 0);
    nameEdit = new QLineEdit(column);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameEdit->setPlaceholderText(tr("Draft name"));
    nameEdit->setStyleSheet(
        QStringLiteral("font-size: 16px; font-weight: 700; background: transparent; border: none;"));
    columnLayout->addWidget(nameEdit);
    preview = new PreviewView(column);
    preview->setAspect(QSize(9, 16));
    preview->setMessage(kNoDraftMessage);
    columnLayout->addWidget(preview, 1);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(4);
    playButton = new QPushButton(kPlayText, column);
    playButton->setObjectName(QStringLiteral("playButton"));
    playButton->setToolTip(tr("Play / pause (Space)"));
    // The page's event filter sees the play button's events before the button handles them.
    playButton->installEventFilter(this);
    auto* splitButton = new QPushButton(QStringLiteral("Split  S"), column);
    auto* textButton = new QPushButton(QStringLiteral("+ Text"), column);
    auto* soundButton = new QPushButton(QStringLiteral("+ Sound ▾"), column);
    soundButton->setToolTip(tr("Add one of Kavo's sound effects at the playhead"));
    auto* captionsButton = new QPushButton(tr("Captions"), column);
    captionsButton->setToolTip(tr("Make captions from the speech in this draft"));
    auto* trimButton = new QPushButton(tr("AI Trim"), column);
    trimButton->setToolTip(tr("Find silences, filler words and repeated takes to cut"));
    timeLabel = new QLabel(QStringLiteral("0:00.0 / 0:00.0"), column);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setStyleSheet(QStringLiteral("font-family: Consolas, monospace; color: #9A9AA6;"));
    auto* exportButton = new QPushButton(tr("Export"), column);
    exportButton->setObjectName(QStringLiteral("Primary"));
    for (QPushButton* b : {playButton, splitButton, textButton, soundButton, captionsButton, trimButton})
        transport->addWidget(b);
    transport->addStretch(1);
    transport->addWidget(timeLabel);
    transport->addWidget(exportButton);
    columnLayout->addLayout(transport);
    // Answers of commands that aren't part of this build yet.
    statusLabel = new QLabel(column);
    statusLabel->setObjectName(QStringLiteral("studioStatus"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setWordWrap(true);
    statusLabel->setStyleSheet(QStringLiteral("color: #9A9AA6;"));
    // A hidden widget takes no room in its layout, so the row appears only once notYet has
    // something to say.
    statusLabel->hide();
    columnLayout->addWidget(statusLabel);
    editor->addWidget(column);

    auto* lanes = new QWidget(editor);
    auto* lanesLayout = new QVBoxLayout(lanes);
    lanesLayout->setContentsMargins(0, 0, 0, 0);
    lanesLayout->setSpacing(2);
    timeline = new TimelineView(lanes);
    lanesLayout->addWidget(timeline, 1);
    // A save that failed stays in view until one works: the changes are only
    // in memory meanwhile.
    saveProblem = new QLabel(lanes);
    saveProblem->setObjectName(QStringLiteral("saveProblem"));
    saveProblem->setTextFormat(Qt::PlainText);
    saveProblem->setWordWrap(true);
    saveProblem->setStyleSheet(QStringLiteral("color: #FF6B81;"));
    saveProblem->hide();
    lanesLayout->addWidget(saveProblem);
    editor->addWidget(lanes);
    editor->setStretchFactor(0, 3);
    editor->setStretchFactor(1, 1);
    split->addWidget(editor);

    split->addWidget(buildInspector());
    assistants = new AssistantPane(this, split);
    split->addWidget(assistants);
    split->setStretchFactor(1, 1);
    // Starting widths of drafts, editor, inspector and assistants, in the order they were added.
    // Only index 1, the editor, has a stretch factor, so it takes up the extra width when the
    // window grows.
    split->setSizes({220, 860, 260, 340});

    // Single shot, and starting it again while it runs begins the 800 ms anew, so a burst of
    // restarts ends in one save. saveRetry, by contrast, repeats until it is stopped.
    autosave = new QTimer(this);
    autosave->setSingleShot(true);
    autosave->setInterval(800);
    saveRetry = new QTimer(this);
    saveRetry->setInterval(kSaveRetryMs);
    tick = new QTimer(this);
    // About 30 ticks a second (1000 / 33).
    tick->setInterval(33);
    frames = new PreviewFrames(this);
    frames->setObjectName(QStringLiteral("previewFrames"));
    connect(frames, &PreviewFrames::frameReady, preview, [this](const QImage& frame) { preview->setImage(frame); });

    connect(playButton, &QPushButton::clicked, this, &StudioPage::togglePlay);
    connect(splitButton, &QPushButton::clicked, this, &StudioPage::splitAtPlayhead);
    connect(textButton, &QPushButton::clicked, this, &StudioPage::addText);
    connect(soundButton, &QPushButton::clicked, this, &StudioPage::showSoundMenu);
    connect(captionsButton, &QPushButton::clicked, this, &StudioPage::captionsDialog);
    connect(trimButton, &QPushButton::clicked, this, &StudioPage::trimDialog);
    connect(exportButton, &QPushButton::clicked, this, &StudioPage::exportVideo);
    connect(timeline, &TimelineView::seeked, this, &StudioPage::seek);
    connect(timeline, &TimelineView::aboutToEdit, this, &StudioPage::snapshotBeforeDrag);
    connect(timeline, &TimelineView::edited, this, &StudioPage::refreshAfterEdit);
    // Connected before refreshInspector on purpose: Qt runs slots in the order they were
    // connected, so typingText is already -1 when the inspector is rebuilt for the new selection.
    connect(timeline, &TimelineView::selectionChanged, this, [this] { typingText = -1; });
    connect(timeline, &TimelineView::selectionChanged, this, &StudioPage::refreshInspector);
    // A history change from elsewhere ends the current run of typing. One made while pushingTyping
    // is set belongs to the typing itself and must leave typingText alone.
    connect(&history, &History::changed, this, [this] {
        if (!pushingTyping)
            typingText = -1;
    });
    connect(timeline, &TimelineView::splitRequested, this, &StudioPage::splitAtPlayhead);
    connect(timeline, &TimelineView::deleteRequested, this, &StudioPage::deleteSelection);
    connect(nameEdit, &QLineEdit::editingFinished, this, &StudioPage::renameDraft);
    connect(autosave, &QTimer::timeout, this, &StudioPage::autosaveNow);
    // The retry acts only when changes are still unsaved and no autosave is pending; a pending one
    // would soon save the same draft anyway.
    connect(saveRetry, &QTimer::timeout, this, [this] {
        if (draftOpen && unsavedChanges && !autosave->isActive())
            autosaveNow();
    });
    connect(tick, &QTimer::timeout, this, &StudioPage::onPlaybackTick);

    refreshInspector();
}

// Playback stops first, then the draft is saved, then the export thread is joined. The save calls
// ProjectStore::save directly rather than saveOpenDraft, because there is no point in updating
// labels and list rows that are about to go; a failure is only logged.
StudioPage::~StudioPage()
{
    stopPlayback();
    if (autosave->isActive() || unsavedChanges) {
        autosave->stop();
        QString error;
        if (draftOpen && !ProjectStore::save(project, &error))
            qWarning("Kavo: couldn't save the draft: %s", error.toLocal8Bit().constData());
    }
    saveRetry->stop();
    // A running export works on its own copy; it is cancelled and its thread
    // joined here so nothing outlives the page that started it.
    if (exportThread) {
        // The thread runs the export inside its started handler, so quit() alone wouldn't
        // interrupt it: cancel() makes the run end early, quit() ends the event loop, and wait()
        // blocks until both are done. Only then may the exporter be deleted, since the run uses
        // it. The QThread is a child of the page and must not be destroyed while running.
        if (exporter)
            exporter->cancel();
        exportThread->quit();
        exportThread->wait();
        delete exporter;
        exporter = nullptr;
    }
    // frames is a child of the page and is destroyed only after this body, so its outstanding work
    // is waited for here.
    frames->waitIdle();
}

// Prompts, file choosers and menus of the page go through dialogs, so replacing it changes how
// later ones are answered. One already running isn't affected by design of the call order here:
// set it before the commands are used.
void StudioPage::setDialogs(const StudioDialogs& replacement)
{
    dialogs = replacement;
}

// Called from the constructor before the timeline and preview exist, so it may only create and
// connect widgets. The list is filled later by refreshDraftList.
QWidget* StudioPage::buildDraftsPanel()
{
    QFrame* panel = makePanel(this);
    auto* column = new QVBoxLayout(panel);
    column->addWidget(makeHeading(tr("Drafts"), panel));
    auto* buttons = new QHBoxLayout;
    auto* newButton = new QPushButton(tr("New"), panel);
    auto* importButton = new QPushButton(tr("Import…"), panel);
    buttons->addWidget(newButton);
    buttons->addWidget(importButton);
    column->addLayout(buttons);
    motionButton = new QPushButton(QStringLiteral("From Kavo Motion ▾"), panel);
    motionButton->setVisible(false); // refreshDraftsPanel shows it when the folder exists
    motionButton->setToolTip(
        tr("Graphics sent from Kavo Motion with “Add to Kavo” (the Motion folder of your sync folder)"));
    column->addWidget(motionButton);
    draftsList = new QListWidget(panel);
    // With this policy the context menu is made from the list's own actions, so adding
    // deleteAction to the list is what puts it there.
    draftsList->setContextMenuPolicy(Qt::ActionsContextMenu);
    draftsList->setItemDelegate(new DraftListDelegate(draftsList));
    draftsList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* deleteAction = new QAction(tr("Delete draft"), draftsList);
    draftsList->addAction(deleteAction);
    column->addWidget(draftsList, 1);
    auto* note = new QLabel(panel);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: #9A9AA6; font-size: 11px;"));
    const QString sync = syncFolderPath();
    note->setText(sync.isEmpty()
                      ? tr("Drafts are on this PC. Choose a sync folder in Settings to share them with the Mac "
                           "and iPhone.")
                      : tr("Synced with: ") + QDir::toNativeSeparators(sync));
    column->addWidget(note);

    connect(newButton, &QPushButton::clicked, this, &StudioPage::newDraft);
    connect(importButton, &QPushButton::clicked, this, &StudioPage::importMedia);
    connect(motionButton, &QPushButton::clicked, this, &StudioPage::showMotionMenu);
    // Connected to both activation and click, so one gesture can call it twice. The second call
    // does nothing, as openDraft returns at once for the draft already open.
    auto open = [this](QListWidgetItem* item) {
        if (item)
            openDraft(item->data(Qt::UserRole).toString());
    };
    connect(draftsList, &QListWidget::itemActivated, this, open);
    connect(draftsList, &QListWidget::itemClicked, this, open);
    connect(deleteAction, &QAction::triggered, this, &StudioPage::deleteDraft);
    return panel;
}

// Rebuilds the list from the store. Signals are blocked so that clearing the rows and marking the
// current one don't reach listeners as if the user had done it.
void StudioPage::refreshDraftList()
{
    // Stays empty with no draft open, and then no row is marked as current.
    const QString openId = draftOpen ? project.id : QString();
    const QSignalBlocker quiet(draftsList);
    draftsList->clear();
    for (const Project& draft : ProjectStore::list()) {
        auto* item = new QListWidgetItem(draftItemText(draft), draftsList);
        item->setData(Qt::UserRole, draft.id);
        item->setToolTip(draft.name); // whole, where the row shortens it
        item->setData(kDraftNameRole, draft.name);
        if (!openId.isEmpty() && draft.id == openId)
            draftsList->setCurrentItem(item);
    }
}

// Brings one row up to date after a save without reading all drafts again. takeItem hands the item
// to this function and insertItem gives it back to the list, so it must not be dropped in between.
void StudioPage::updateDraftRow()
{
    const QSignalBlocker quiet(draftsList);
    QListWidgetItem* item = nullptr;
    for (int row = 0; row < draftsList->count() && !item; ++row) {
        if (draftsList->item(row)->data(Qt::UserRole).toString() == project.id)
            item = draftsList->takeItem(row);
    }
    // The saved draft may have no row yet; it gets one here with the same roles that
    // refreshDraftList sets.
    if (!item) {
        item = new QListWidgetItem;
        item->setData(Qt::UserRole, project.id);
    }
    item->setText(draftItemText(project));
    item->setToolTip(project.name);
    item->setData(kDraftNameRole, project.name);
    // Just saved, so the newest: the list runs newest first.
    draftsList->insertItem(0, item);
    draftsList->setCurrentItem(item);
}

void StudioPage::refreshDraftsPanel()
{
    refreshDraftList();
    const QString sync = syncFolderPath();
    // Checked on each refresh, so the button follows a Motion folder that appears or goes away.
    motionButton->setVisible(!sync.isEmpty() && QFileInfo::exists(sync + QStringLiteral("/Motion")));
}

void StudioPage::newDraft()
{
    const std::optional<QString> shape =
        dialogs.chooseItem(this, tr("New draft"), tr("Shape"),
                           {QStringLiteral("9:16 — vertical"), QStringLiteral("16:9 — landscape"),
                            QStringLiteral("1:1 — square"), QStringLiteral("4:5 — portrait")});
    // No value means the choice was cancelled, and nothing has been created yet.
    if (!shape)
        return;
    // Keeps the part before the first space: "9:16 — vertical" gives "9:16". New entries in the
    // list must therefore start with the ratio and a space.
    const QString aspect = shape->section(QLatin1Char(' '), 0, 0);
    Project draft = Project::create(QStringLiteral("Untitled"), aspect);
    ProjectStore::save(draft); // a failure shows as the open's failure
    openDraft(draft.id);
}

// Switches the page to another draft in three stages: save the current one, load the new one into
// a local, then replace the state. A failure in either of the first two returns with the current
// draft still open and unchanged.
void StudioPage::openDraft(const QString& draftId)
{
    // Loading the same draft again would replace the edits in memory with the stored copy.
    if (draftOpen && project.id == draftId)
        return;
    stopPlayback();
    if (draftOpen && (autosave->isActive() || unsavedChanges)) {
        QString error;
        if (!saveOpenDraft(&error)) {
            // The open draft keeps its unsaved changes; the next change or
            // the retry tries again.
            dialogs.warn(this, tr("Couldn't save the draft"),
                         tr("“%1” couldn't be saved, so it stays open: %2").arg(project.name, error));
            return;
        }
        // Without this a pending autosave would fire later, when project already holds the other
        // draft.
        autosave->stop();
    }
    QString error;
    Project loaded = ProjectStore::load(draftId, &error);
    // An empty id is how a failed load is recognised.
    if (loaded.id.isEmpty()) {
        dialogs.warn(this, tr("Couldn't open the draft"), error);
        return;
    }
    project = std::move(loaded);
    draftOpen = true;
    // The still renderer and the history belong to the draft just left; an old snapshot must not
    // be restored into this one.
    dropStillRenderer();
    history.clear();
    nameEdit->setText(project.name);
    // A draft without a render size leaves the preview's shape as it was.
    if (!project.renderSize.isEmpty())
        preview->setAspect(project.renderSize);
    preview->setImage(QImage());
    // The timeline gets the address of the member, so edits must change project in place, and
    // deleteDraft passes nullptr when no draft is left.
    timeline->setProject(&project);
    timeline->setPlayhead(0);
    frames->open(project);
    refreshDraftList();
    refreshInspector();
    updateTimeLabel();
    requestFrame();
    emit titleChanged(project.name);
}

void StudioPage::importMedia()
{
    const QStringList files = dialogs.openFiles(
        this, tr("Import media"), QStandardPaths::writableLocation(QStandardPaths::MoviesLocation),
        tr("Video and audio (*.mp4 *.mov *.m4v *.mkv *.webm *.avi *.mp3 *.m4a *.wav *.aac *.flac *.ogg);;All "
           "files (*)"));
    if (files.isEmpty())
        return;
    // With no draft open, one is made and named after the first file: "trip.day1.mp4" gives
    // "trip.day1". It starts as 9:16 and turns 16:9 only if that file is wider than high, such as
    // 1920 by 1080; square, upright, sound-only or unreadable files keep 9:16.
    if (!draftOpen) {
        Project draft = Project::create(QFileInfo(files.first()).completeBaseName(), QStringLiteral("9:16"));
        const MediaInfo info = probeMedia(files.first());
        if (info.ok && info.size.width() > info.size.height()) {
            draft.aspectRatio = QStringLiteral("16:9");
            draft.renderSize = renderSizeFor(draft.aspectRatio, 1920);
        }
        ProjectStore::save(draft);
        openDraft(draft.id);
    }
    // If the new draft couldn't be opened, draftOpen is still false and addMedia returns without
    // doing anything.
    addMedia(files);
}

void StudioPage::addMedia(const QStringList& paths)
{
    if (!draftOpen)
        return;
    // One snapshot before the loop covers the whole batch, so the files share a single history
    // entry.
    history.push(project);
    QStringList failed;
    for (const QString& path : paths) {
        const MediaInfo info = probeMedia(path);
        QString refusal;
        // Video is appended to the track, with 3 seconds assumed when the probe gives no positive
        // duration; sound goes in at the playhead as music. A refused file is noted with its
        // reason and the loop carries on, so one bad file doesn't keep out the rest.
        if (!info.ok)
            refusal = info.error;
        else if (info.hasVideo)
            project.appendVideo(path, info.duration > 0 ? info.duration : 3.0, &refusal);
        else
            project.addAudio(path, info.duration, timeline->playhead(), QStringLiteral("music"), &refusal);
        if (!refusal.isEmpty())
            failed << QFileInfo(path).fileName() + QStringLiteral(": ") + refusal;
    }
    refreshAfterEdit();
    if (!failed.isEmpty())
        dialogs.warn(this, tr("Some files couldn't be added"), failed.join(QLatin1Char('\n')));
}

void StudioPage::deleteDraft()
{
    QListWidgetItem* item = draftsList->currentItem();
    if (!item)
        return;
    const QString id = item->data(Qt::UserRole).toString();
    // The draft's own name: the item's text may be shortened for display,
    // and a name may itself hold a line break.
    const QString name = item->data(kDraftNameRole).toString();
    if (!dialogs.confirm(this, tr("Delete draft"),
                         tr("Delete “%1”? Its media files stay where they are.").arg(name)))
        return;
    // The open draft is closed before its files are removed, with the timer stopped and both flags
    // cleared, so that no later save writes it back. The timeline is detached and the frames
    // closed because they were working on this project.
    if (draftOpen && project.id == id) {
        stopPlayback();
        autosave->stop(); // the pending save of a deleted draft is dropped
        unsavedChanges = false;
        draftOpen = false;
        project = Project();
        history.clear();
        dropStillRenderer();
        timeline->setProject(nullptr);
        frames->close();
        preview->setImage(QImage());
        refreshInspector();
        updateTimeLabel();
    }
    ProjectStore::remove(id);
    // Read from the store again, so the list shows what is really there, whatever came of the
    // removal.
    refreshDraftList();
}

// editingFinished comes on Enter and on loss of focus, often with nothing changed; the comparison
// keeps those from adding history entries. Surrounding spaces are trimmed, and a name of spaces
// alone becomes "Untitled".
void StudioPage::renameDraft()
{
    if (!draftOpen || nameEdit->text() == project.name)
        return;
    history.push(project);
    const QString name = nameEdit->text().trimmed();
    project.name = name.isEmpty() ? QStringLiteral("Untitled") : name;
    refreshAfterEdit();
    emit titleChanged(project.name);
}

// Runs from timers while the user works, so a failure opens no dialog: saveOpenDraft shows it in
// the label and it is logged here.
void StudioPage::autosaveNow()
{
    if (!draftOpen)
        return;
    QString error;
    if (!saveOpenDraft(&error))
        qWarning("Kavo: couldn't save the draft: %s", error.toLocal8Bit().constData());
}

// Saves at once, replacing any pending autosave. Returns false with no draft open or when the save
// fails; error may be null.
bool StudioPage::saveNow(QString* error)
{
    autosave->stop();
    if (!draftOpen) {
        if (error)
            *error = tr("No draft is open.");
        return false;
    }
    return saveOpenDraft(error);
}

// On success it clears the unsaved flag, the retry and the problem label, and moves the draft's
// row to the top. On failure unsavedChanges is left as it is, the label stays up and the retry
// runs. The caller decides whether to show a dialog as well.
bool StudioPage::saveOpenDraft(QString* error)
{
    QString reason;
    if (ProjectStore::save(project, &reason)) {
        unsavedChanges = false;
        saveRetry->stop();
        saveProblem->clear();
        saveProblem->hide();
        updateDraftRow();
        return true;
    }
    // The name is joined, not put in with arg(): it may hold "%1".
    const QString sentence = reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
    saveProblem->setText(tr("Couldn't save “") + project.name + tr("”: ") + sentence
                         + tr(" Your changes are kept."));
    saveProblem->show();
    // Starting a running timer would begin its 30 seconds again, so repeated failures could keep
    // pushing the retry back.
    if (!saveRetry->isActive())
        saveRetry->start();
    if (error)
        *error = reason;
    return false;
}

// Returns true when nothing is pending or the save worked, and false only after the user has been
// warned that changes will be lost.
bool StudioPage::saveBeforeQuit()
{
    // Either sign is enough: a running autosave means an edit is waiting, and unsavedChanges
    // covers one whose save has failed.
    if (!draftOpen || !(autosave->isActive() || unsavedChanges))
        return true;
    autosave->stop();
    QString error;
    if (saveOpenDraft(&error))
        return true;
    dialogs.warn(this, tr("Couldn't save the draft"),
                 tr("“%1” couldn't be saved before Kavo Studio closes, so its latest changes will be lost: %2")
                     .arg(project.name, error));
    return false;
}

void StudioPage::reloadAssistants()
{
    if (assistants)
        assistants->rebuildTabs();
}

double StudioPage::playhead() const
{
    return timeline->playhead();
}

void StudioPage::notYet(const QString& command)
{
    statusLabel->setText(tr("%1 isn't available in this build yet.").arg(command));
    statusLabel->show();
}

} // namespace kavo
