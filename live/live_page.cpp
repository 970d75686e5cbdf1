/*
 * Builds the live streaming page and wires its controls to the engine, the destination store, the
 * chat hub and the moment list. Three builder functions make the columns, and the constructor then
 * connects the engine's and stores' signals to the widgets they created, so the builders must run
 * first. Control goes one way through widget handlers, which call the engine and save some choices
 * in QSettings, and comes back through signals that update the widgets. Nothing is captured until
 * startPreview() hands the restored choices to the engine and starts the compositor. The
 * destructor silences the signals before it stops anything.
 */
#include "live/live_page.h"

#include "core/settings.h"
#include "live/destination_dialog.h"
#include "live/panel_builders.h"
#include "studio/preview_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// How long a chat message may wait for its row: a few batches a second keep
// the list current without a row's worth of work per message.
constexpr int kChatFlushMs = 250;

// The stored device choice (combo index − 1) as a combo index of a box
// holding "No …" and `devices` entries; an index past the list selects the
// last device.
int restoredIndex(const char* key, int devices)
{
    // With nothing stored, the first device is chosen if there is one (0, so combo index 1),
    // otherwise the "No …" entry (-1, so combo index 0). A stored 3 with two devices left gives
    // clamp(4, 0, 2) = 2, the last device. A stored -1 stays on "No …" even when devices exist.
    QSettings settings;
    const int stored = settings.value(QLatin1String(key), devices > 0 ? 0 : -1).toInt();
    return std::clamp(stored + 1, 0, devices);
}

void store(const char* key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(QLatin1String(key), value);
}

} // namespace

// The columns come before the connections because the builders assign preview, micMeter,
// chatStatusLabel and the other widgets that the connections below use as receivers or touch in
// their lambdas.
LivePage::LivePage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);
    splitter->addWidget(buildLeftColumn());
    splitter->addWidget(buildCenterColumn());
    splitter->addWidget(buildRightColumn());
    // Column 1, the preview, takes the extra width when the window grows; the side columns keep
    // roughly their starting sizes.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 900, 340});

    connect(&engine, &LiveEngine::previewFrame, preview, &PreviewView::setImage);
    // The peak is capped at full scale before it becomes a percentage for the meter's 0 to 100
    // range: 0.5 shows 50, and 1.7 shows 100 rather than a value QProgressBar would ignore as out
    // of range.
    connect(&engine, &LiveEngine::micLevel, this,
            [this](float peak) { micMeter->setValue(int(std::min(peak, 1.0f) * 100.0f)); });
    connect(&engine, &LiveEngine::outputsChanged, this, &LivePage::refreshOutputs);
    connect(&engine, &LiveEngine::recordingSaved, this, &LivePage::onRecordingSaved);
    connect(&engine, &LiveEngine::recordingFailed, this, &LivePage::onRecordingFailed);
    // The button text and the enabled states follow the engine's signal, not the click. The shape
    // box is locked while live because its handler calls setCanvas(), which would change the
    // canvas under a running stream.
    connect(&engine, &LiveEngine::liveChanged, this, [this](bool live) {
        liveButton->setText(live ? tr("End stream") : tr("Go live"));
        markButton->setEnabled(live);
        shapeBox->setEnabled(!live);
        emit liveChanged(live);
    });
    connect(&destinations, &DestinationStore::changed, this, &LivePage::refreshDestinations);
    connect(&chat, &ChatHub::message, this, &LivePage::onChatMessage);
    connect(&chat, &ChatHub::statusChanged, chatStatusLabel, &QLabel::setText);
    connect(&moments, &MomentList::changed, this, &LivePage::refreshMoments);

    auto* clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &LivePage::updateClock);
    clock->start(500);

    // The changed signal is connected only just above, so destinations that are in the store
    // already need this first fill by hand.
    refreshDestinations();
}

LivePage::~LivePage()
{
    // The window around the page may be half torn down already: the session's
    // last signals (live off, rows, the saved recording) must reach nobody.
    engine.blockSignals(true);
    chat.blockSignals(true);
    moments.blockSignals(true);
    destinations.blockSignals(true);
    // This comes after the blocking above because stopping can itself emit signals. The compositor
    // has its own stop call because startPreview() runs it without any stream.
    chat.stop();
    engine.stop();
    engine.stopCompositor();
}

// Initial values are set before the handlers are connected at the end, so restoring them neither
// opens a device nor writes the settings back. startPreview() later passes the camera, microphone,
// mirror and test picture choices to the engine; a control added here whose restored value matters
// needs the same step there.
QWidget* LivePage::buildLeftColumn()
{
    QFrame* panel = makePanel(this);
    auto* column = new QVBoxLayout(panel);

    column->addWidget(makeHeading(tr("Camera"), panel));
    cameraBox = new QComboBox(panel);
    cameraBox->setObjectName(QStringLiteral("cameraBox"));
    // Entry 0 means no device, so combo index and device index differ by one throughout this page.
    cameraBox->addItem(tr("No camera"));
    const QStringList cameras = LiveEngine::cameras();
    cameraBox->addItems(cameras);
    cameraBox->setCurrentIndex(restoredIndex("live/camera", int(cameras.size())));
    column->addWidget(cameraBox);
    mirrorCheck = new QCheckBox(tr("Mirror the camera"), panel);
    mirrorCheck->setObjectName(QStringLiteral("mirrorCheck"));
    mirrorCheck->setChecked(QSettings().value(QStringLiteral("live/mirror"), true).toBool());
    column->addWidget(mirrorCheck);
    column->addSpacing(8);

    column->addWidget(makeHeading(tr("Microphone"), panel));
    micBox = new QComboBox(panel);
    micBox->setObjectName(QStringLiteral("micBox"));
    micBox->addItem(tr("No microphone"));
    const QStringList microphones = LiveEngine::microphones();
    micBox->addItems(microphones);
    micBox->setCurrentIndex(restoredIndex("live/mic", int(microphones.size())));
    column->addWidget(micBox);
    micMeter = new QProgressBar(panel);
    micMeter->setObjectName(QStringLiteral("micMeter"));
    micMeter->setRange(0, 100);
    micMeter->setTextVisible(false);
    micMeter->setFixedHeight(6);
    column->addWidget(micMeter);
    muteCheck = new QCheckBox(tr("Mute"), panel);
    muteCheck->setObjectName(QStringLiteral("muteCheck"));
    column->addWidget(muteCheck);
    column->addSpacing(8);

    column->addWidget(makeHeading(tr("Scene"), panel));
    screenCheck = new QCheckBox(tr("Capture the screen"), panel);
    screenCheck->setObjectName(QStringLiteral("screenCheck"));
    if (!LiveEngine::screenCaptureAvailable()) {
        screenCheck->setEnabled(false);
        screenCheck->setToolTip(tr("Screen capture isn't available on this display."));
    }
    column->addWidget(screenCheck);
    layoutBox = new QComboBox(panel);
    layoutBox->setObjectName(QStringLiteral("layoutBox"));
    // The order is part of the contract: the handler below casts the index straight to
    // LiveEngine::Layout, and the screen checkbox relies on 0 being the camera alone and 1 showing
    // the screen with the camera. Reordering or inserting entries means changing those too.
    layoutBox->addItems({tr("Camera full"), tr("Screen + camera corner"), tr("Screen only")});
    column->addWidget(layoutBox);
    shapeBox = new QComboBox(panel);
    shapeBox->setObjectName(QStringLiteral("shapeBox"));
    // The ratio is kept as item data, apart from the translated label, so what setLiveShape()
    // receives doesn't depend on the interface language.
    shapeBox->addItem(tr("16:9 — landscape (Twitch, YouTube)"), QStringLiteral("16:9"));
    shapeBox->addItem(tr("9:16 — vertical (TikTok, Shorts)"), QStringLiteral("9:16"));
    // Any stored shape other than "9:16" falls back to landscape.
    shapeBox->setCurrentIndex(liveShape() == QLatin1String("9:16") ? 1 : 0);
    column->addWidget(shapeBox);
    titleEdit = new QLineEdit(panel);
    titleEdit->setObjectName(QStringLiteral("titleEdit"));
    titleEdit->setPlaceholderText(tr("Title on the stream (optional)"));
    column->addWidget(titleEdit);
    chatOverlayCheck = new QCheckBox(tr("Show chat on the stream"), panel);
    chatOverlayCheck->setObjectName(QStringLiteral("chatOverlayCheck"));
    column->addWidget(chatOverlayCheck);
    testPictureCheck = new QCheckBox(tr("Test picture when there's no camera"), panel);
    testPictureCheck->setObjectName(QStringLiteral("testPictureCheck"));
    // Starts checked only when no camera was found, so there is a picture to show even then. The
    // handler isn't connected yet; the engine learns of it in startPreview().
    testPictureCheck->setChecked(cameras.isEmpty());
    column->addWidget(testPictureCheck);
    column->addStretch();

    connect(cameraBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Choosing "No camera" (index 0) passes and stores -1, and the first camera (index 1)
        // passes and stores 0. restoredIndex() adds the one back.
        engine.openCamera(index - 1);
        store("live/camera", index - 1);
    });
    connect(micBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        engine.setMicrophone(index - 1);
        store("live/mic", index - 1);
    });
    connect(mirrorCheck, &QCheckBox::toggled, this, [this](bool on) {
        engine.setMirror(on);
        store("live/mirror", on);
    });
    connect(muteCheck, &QCheckBox::toggled, this, [this](bool on) { engine.setMuted(on); });
    connect(screenCheck, &QCheckBox::toggled, this, [this](bool on) {
        engine.setScreenCapture(on);
        // The camera-only layout wouldn't show the captured screen, so turning capture on moves to
        // the corner layout. Setting the index fires the layout box's own handler, which tells the
        // engine. A layout already showing the screen is kept, and turning capture off leaves the
        // layout alone.
        if (on && layoutBox->currentIndex() == 0)
            layoutBox->setCurrentIndex(1);
    });
    connect(layoutBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { engine.setLayout(LiveEngine::Layout(index)); });
    connect(shapeBox, &QComboBox::currentIndexChanged, this, [this] {
        // The shape is saved before liveCanvasSize() is read, so a size that depends on it is the
        // new one. The engine and the preview must get the same size, or the preview's frame
        // wouldn't match the picture.
        setLiveShape(shapeBox->currentData().toString());
        engine.setCanvas(liveCanvasSize(), liveFps());
        preview->setAspect(liveCanvasSize());
    });
    connect(titleEdit, &QLineEdit::textChanged, this, [this](const QString& text) { engine.setOverlayText(text); });
    connect(chatOverlayCheck, &QCheckBox::toggled, this, [this](bool on) { engine.setChatOverlay(on); });
    connect(testPictureCheck, &QCheckBox::toggled, this, [this](bool on) { engine.setTestPattern(on); });
    return panel;
}

QWidget* LivePage::buildCenterColumn()
{
    auto* centre = new QWidget(this);
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(8, 0, 8, 0);

    preview = new PreviewView(centre);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setAspect(liveCanvasSize());
    preview->setMessage(tr("Starting the preview…"));
    column->addWidget(preview, 1);

    auto* row = new QHBoxLayout;
    liveButton = new QPushButton(tr("Go live"), centre);
    liveButton->setObjectName(QStringLiteral("Primary"));
    // Ctrl+L belongs to the window's Live menu; a second equal shortcut here
    // would make both ambiguous, so neither would fire.
    liveButton->setToolTip(tr("Go live / end stream (Ctrl+L)"));
    row->addWidget(liveButton);
    recordCheck = new QCheckBox(tr("Record while live"), centre);
    recordCheck->setObjectName(QStringLiteral("recordCheck"));
    recordCheck->setChecked(liveRecord());
    row->addWidget(recordCheck);
    markButton = new QPushButton(tr("Mark moment  Ctrl+M"), centre);
    markButton->setObjectName(QStringLiteral("markButton"));
    // Stays off until the engine's liveChanged signal enables it, since a moment is marked in a
    // running stream.
    markButton->setEnabled(false);
    row->addWidget(markButton);
    row->addStretch();
    clockLabel = new QLabel(centre);
    clockLabel->setObjectName(QStringLiteral("clockLabel"));
    clockLabel->setStyleSheet(QStringLiteral("color: #FF1F4C; font-weight: 800;"));
    row->addWidget(clockLabel);
    column->addLayout(row);

    messageLabel = new QLabel(centre);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // QLabel would otherwise guess the format from the content, and a message that happens to
    // contain markup would be rendered instead of shown as written.
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setWordWrap(true);
    messageLabel->setStyleSheet(QStringLiteral("color: #9A9AA6;"));
    // The lines under "Go live" keep their room whether they show anything,
    // so the button never moves between states (a moved button gets the
    // click meant for it on the preview instead).
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for three lines plus two pixels: a line spacing of 16 gives a fixed height of 50. A
    // longer message is cut off rather than pushing the rows below it down.
    messageLabel->setFixedHeight(3 * messageLabel->fontMetrics().lineSpacing() + 2);
    column->addWidget(messageLabel);
    openRecordingButton = new QPushButton(tr("Open the recording in Studio"), centre);
    openRecordingButton->setObjectName(QStringLiteral("openRecordingButton"));
    QSizePolicy keepRoom = openRecordingButton->sizePolicy();
    // A hidden widget normally gives up its place in the layout; this keeps the space, so showing
    // the button later doesn't shift the lists below it.
    keepRoom.setRetainSizeWhenHidden(true);
    openRecordingButton->setSizePolicy(keepRoom);
    openRecordingButton->hide();
    column->addWidget(openRecordingButton, 0, Qt::AlignLeft);
    outputsList = new QListWidget(centre);
    outputsList->setObjectName(QStringLiteral("outputsList"));
    outputsList->setMaximumHeight(110);
    column->addWidget(outputsList);
    encoderLabel = new QLabel(centre);
    encoderLabel->setObjectName(QStringLiteral("encoderLabel"));
    encoderLabel->setTextFormat(Qt::PlainText);
    encoderLabel->setStyleSheet(QStringLiteral("color: #9A9AA6; font-size: 11px;"));
    encoderLabel->setFixedHeight(encoderLabel->fontMetrics().lineSpacing() + 2);
    column->addWidget(encoderLabel);

    connect(liveButton, &QPushButton::clicked, this, &LivePage::toggleLive);
    connect(recordCheck, &QCheckBox::toggled, this, [](bool on) { setLiveRecord(on); });
    connect(markButton, &QPushButton::clicked, this, &LivePage::markMoment);
    connect(openRecordingButton, &QPushButton::clicked, this, [this] {
        // The draft is named after the moment of the click, not the time the recording was made.
        const QString name = tr("Live ") + QLocale::system().toString(QDateTime::currentDateTime(), QStringLiteral("MMM d, h:mm ap"));
        // The range from 0 to recordingSeconds covers the whole recording. An empty id means there
        // is no draft to open, so openProject isn't emitted.
        const QString id = makeDraftFromRecording(name, 0, recordingSeconds);
        if (!id.isEmpty())
            emit openProject(id);
    });
    return centre;
}

QWidget* LivePage::buildRightColumn()
{
    QFrame* panel = makePanel(this);
    auto* column = new QVBoxLayout(panel);

    auto* header = new QHBoxLayout;
    header->addWidget(makeHeading(tr("Destinations"), panel));
    header->addStretch();
    auto* add = new QPushButton(tr("+ Add"), panel);
    add->setObjectName(QStringLiteral("addDestinationButton"));
    header->addWidget(add);
    column->addLayout(header);
    destinationsList = new QListWidget(panel);
    destinationsList->setObjectName(QStringLiteral("destinationsList"));
    destinationsList->setMaximumHeight(160);
    // Without this policy the list wouldn't emit customContextMenuRequested, and
    // showDestinationMenu() would never run.
    destinationsList->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(destinationsList);

    column->addWidget(makeHeading(tr("Chat"), panel));
    chatStatusLabel = new QLabel(tr("Chat shows here once you're live."), panel);
    chatStatusLabel->setObjectName(QStringLiteral("chatStatusLabel"));
    chatStatusLabel->setTextFormat(Qt::PlainText);
    chatStatusLabel->setWordWrap(true);
    chatStatusLabel->setStyleSheet(QStringLiteral("color: #9A9AA6; font-size: 11px;"));
    column->addWidget(chatStatusLabel);
    chatList = new QListWidget(panel);
    chatList->setObjectName(QStringLiteral("chatList"));
    chatList->setWordWrap(true);
    // setItemDelegate() doesn't take ownership, so the delegate is given the list as its parent
    // and is deleted with it.
    chatRows = new ChatRowDelegate(chatList);
    chatList->setItemDelegate(chatRows);
    // Rows are laid out 20 at a time with a return to the event loop in between, so a long chat
    // doesn't freeze the page while it is laid out.
    chatList->setLayoutMode(QListView::Batched);
    chatList->setBatchSize(20);
    column->addWidget(chatList, 2);
    chatFlushTimer = new QTimer(this);
    // Fires once per start, so a quiet chat causes no wakeups. Calling start() while it runs would
    // begin the interval again, and steady messages could then put off the flush indefinitely;
    // check isActive() before starting it.
    chatFlushTimer->setSingleShot(true);
    chatFlushTimer->setInterval(kChatFlushMs);
    connect(chatFlushTimer, &QTimer::timeout, this, &LivePage::flushChat);

    column->addWidget(makeHeading(tr("Moments"), panel));
    momentsList = new QListWidget(panel);
    momentsList->setObjectName(QStringLiteral("momentsList"));
    momentsList->setToolTip(tr("After the stream: double-click a moment to cut it in Studio, or queue moments and render them all."));
    column->addWidget(momentsList, 1);
    auto* buttons = new QHBoxLayout;
    // Doubled: a lone "&" would make the N a mnemonic and hide the ampersand.
    queueButton = new QPushButton(tr("Queue && next"), panel);
    queueButton->setObjectName(QStringLiteral("queueButton"));
    // Must come after the text is set: QAbstractButton::setText() replaces the shortcut with the
    // text's mnemonic, or clears it if there is none. Code that changes this button's text later
    // has to set the shortcut again.
    queueButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));
    queueButton->setToolTip(tr("Queue the selected moment for rendering and select the next one (Ctrl+Enter)"));
    buttons->addWidget(queueButton);
    renderButton = new QPushButton(tr("Render queued"), panel);
    renderButton->setObjectName(QStringLiteral("renderButton"));
    renderButton->setToolTip(tr("Render every queued moment to its own MP4"));
    buttons->addWidget(renderButton);
    column->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &LivePage::showPlatformMenu);
    // itemChanged fires for changes made by code as well as by the user, so a refill that edits
    // rows already in the list ends up here too unless the list's signals are blocked. The row's
    // UserRole data carries the destination's id, which is how a row is matched to the store.
    connect(destinationsList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        destinations.setEnabled(item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    connect(destinationsList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QString id = item->data(Qt::UserRole).toString();
        for (const Destination& destination : destinations.destinations()) {
            if (destination.id == id) {
                // editDestination() takes a reference, runs a modal dialog and may then change the
                // store, so it gets its own copy instead of an element of the list being walked.
                // The return matters for the same reason: the loop must not go on over a list that
                // may have changed.
                const Destination copy = destination;
                editDestination(copy);
                return;
            }
        }
    });
    connect(destinationsList, &QListWidget::customContextMenuRequested, this, &LivePage::showDestinationMenu);
    connect(momentsList, &QListWidget::itemDoubleClicked, this, &LivePage::openMomentDraft);
    connect(queueButton, &QPushButton::clicked, this, &LivePage::queueMomentAndNext);
    connect(renderButton, &QPushButton::clicked, this, &LivePage::renderQueuedMoments);
    return panel;
}

void LivePage::startPreview()
{
    // Makes repeated calls harmless: once the compositor runs, the handlers keep the engine up to
    // date, and running this again would needlessly reopen the camera.
    if (engine.isCompositorRunning())
        return;
    engine.setCanvas(liveCanvasSize(), liveFps());
    engine.setMirror(mirrorCheck->isChecked());
    engine.setTestPattern(testPictureCheck->isChecked());
    engine.openCamera(cameraBox->currentIndex() - 1);
    engine.setMicrophone(micBox->currentIndex() - 1);
    // Started last, so that its first pictures already have the right canvas, mirroring and
    // source.
    engine.startCompositor();
}

void LivePage::showPlatformMenu()
{
    QMenu menu;
    for (const QString& platform : DestinationStore::platforms()) {
        // The platform is captured by value because the action runs later, inside exec(), when the
        // loop's reference is gone. The new destination reaches the store only if its dialog is
        // accepted, so cancelling leaves nothing behind.
        menu.addAction(DestinationStore::platformLabel(platform), this,
                       [this, platform] { editDestination(DestinationStore::makeDestination(platform)); });
    }
    menu.exec(QCursor::pos());
}

void LivePage::showDestinationMenu(const QPoint& pos)
{
    QListWidgetItem* item = destinationsList->itemAt(pos);
    // Empty space and disabled rows get no menu, as there is no destination there to edit or
    // delete.
    if (!item || !(item->flags() & Qt::ItemIsEnabled))
        return;
    // The id is taken now because the list can be refilled, and this item deleted, while the menu
    // is open. The actions hold the id and look the destination up again, so Edit does nothing if
    // it has gone in the meantime.
    const QString id = item->data(Qt::UserRole).toString();
    QMenu menu;
    menu.addAction(tr("Edit…"), this, [this, id] {
        for (const Destination& destination : destinations.destinations()) {
            if (destination.id == id) {
                const Destination copy = destination;
                editDestination(copy);
                return;
            }
        }
    });
    menu.addAction(tr("Delete"), this, [this, id] { destinations.remove(id); });
    // The position is relative to the viewport, as itemAt() expects too, so it is mapped from the
    // viewport and not from the list widget, whose frame would offset it.
    menu.exec(destinationsList->viewport()->mapToGlobal(pos));
}

// Serves both new destinations from the platform menu and existing ones. exec() blocks here but
// keeps handling events, so the page can refresh while the dialog is open; the caller's reference
// must stay valid for that long.
void LivePage::editDestination(const Destination& destination)
{
    DestinationDialog dialog(destination, this);
    if (dialog.exec() == QDialog::Accepted) {
        const Destination edited = dialog.destination();
        destinations.upsert(edited);
    }
}

} // namespace kavo
