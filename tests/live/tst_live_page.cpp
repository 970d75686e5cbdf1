// The Live page, offscreen: its widgets and texts, the device boxes restored
// from the settings, the controls reaching the engine, destinations added,
// edited, switched and deleted through the real dialog with their keys in
// the session's keyring; and a whole stream against nginx-rtmp (RTMPS
// through stunnel) with Twitch chat from a loopback fake, the recording,
// a draft made from it and queued moments rendered to clips.

#include "core/secret_store.h"
#include "live/canvas_painter.h"
#include "live/destination_dialog.h"
#include "live/live_page.h"
#include "live/panel_builders.h"
#include "model/project.h"
#include "model/project_store.h"
#include "page_widgets.h"
#include "rtmp_test_server.h"
#include "stream_probe.h"
#include "studio/preview_view.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "support/test_ca.h"
#include "synthetic_camera.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>

using namespace kavo;
using namespace kavo::test;

namespace {

// Asks the separate secret-tool program, not readSecret(), so a key is checked through a second
// path into the keyring. A stored secret's name attribute is "Kavo Studio/" plus the app's own
// name for it, such as "Kavo Studio/streamKey/<id>". Callers judge only the printed text: an
// absent secret shows as empty output.
QString secretToolLookup(const QString& name)
{
    QString output;
    runProgram(QStringLiteral("secret-tool"), {"lookup", "name", QStringLiteral("Kavo Studio/") + name}, &output, 20000);
    return output;
}

// Whether the settings file holds the text anywhere.
bool settingsHold(const QString& text)
{
    QSettings settings;
    // Pending changes go to disk first. The file is then read as raw text, so a value counts
    // wherever it stands, under any group or key name.
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
}

// Runs `act` on the next modal dialog (or popup menu) once it is shown.
void onNextModal(std::function<void(QWidget*)> act)
{
    // Parented to the application, so a test that fails before the dialog
    // opens doesn't leave it firing into the next test.
    auto* timer = new QTimer(QTest::currentTestFunction() ? QCoreApplication::instance() : nullptr);
    // Polling is needed because exec() of a dialog or menu blocks the test in its own event loop,
    // where only timers and other events still run. So onNextModal() has to be called before the
    // code that opens the dialog.
    timer->setInterval(20);
    // Gives up after 20 seconds, so a dialog that doesn't open leaves no watcher behind.
    QTimer::singleShot(20000, timer, &QObject::deleteLater);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        // A popup menu isn't a modal widget, so it is asked for separately, and first: with a menu
        // open over a dialog, the menu is what gets handled.
        QWidget* modal = QApplication::activePopupWidget();
        if (!modal)
            modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before `act` runs, because `act` may click something that spins an event loop
        // again. A timer still ticking there would run the same action on the next dialog.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

// Picks the action whose text matches exactly. A failing QVERIFY or QFAIL here marks the running
// test as failed but returns only from this helper, so the caller goes on.
void triggerMenuItem(QWidget* popup, const QString& text)
{
    auto* menu = qobject_cast<QMenu*>(popup);
    QVERIFY(menu);
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            // Triggering an action from code doesn't close its menu. Closing it ends the menu's
            // event loop and lets the blocked call that opened it return.
            menu->close();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
}

// The fields of an open destination dialog.
struct DialogFields
{
    QDialog* dialog;
    // The fields are told apart only by their position among the dialog's child line edits. Adding
    // or reordering a line edit in the dialog shifts the accessors below.
    QList<QLineEdit*> edits; // name, server, key, then the chat fields
    QComboBox* platform;
    // Holds plain pointers into the dialog and owns nothing, so use it only while the dialog
    // exists.
    explicit DialogFields(QWidget* w)
        : dialog(qobject_cast<QDialog*>(w)), edits(w->findChildren<QLineEdit*>()), platform(w->findChild<QComboBox*>())
    {
    }
    // QList::value() gives a null pointer past the end, so a dialog with fewer line edits yields
    // null here instead of an out-of-range access.
    QLineEdit* name() const { return edits.value(0); }
    QLineEdit* server() const { return edits.value(1); }
    QLineEdit* key() const { return edits.value(2); }
    QLineEdit* twitchChannel() const { return edits.value(3); }
    // Clicks the real button, so the dialog's own checks run. A refused entry leaves the dialog
    // open, and the caller then has to cancel() it to unblock whoever opened it.
    void save() const { dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click(); }
    void cancel() const { dialog->reject(); }
};

// Compares red, green and blue separately, limits included, and ignores alpha. With white and a
// tolerance of 40, every channel must be at least 215.
bool near(QRgb pixel, QColor expected, int tolerance = 16)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once at the
// start and init() before each test. The servers are shared by the whole run, while the settings
// start empty each time; the keyring isn't reset, so tests that write keys there have to mind what
// they leave.
class TestLivePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void widgetTreeAndTexts();
    void noCameraOffersOnlyNoCamera();
    void deviceBoxesRestoreClamped_data();
    void deviceBoxesRestoreClamped();
    void controlsReachTheEngine();
    void dialogFollowsThePlatform();
    void destinationsThroughTheDialog();
    void chatKeysOnlyForTheirPlatform();
    void goingLiveNeedsSomethingToSend();
    void wholeStream();

private:
    void pushChat(const QString& line);

    // Members are destroyed in reverse order. Being first, the directory with the certificates
    // goes last, after the servers, and the TLS tunnel goes before the RTMP server it forwards to.
    QTemporaryDir m_dir{makeTempDir()};
    TestCa m_ca;
    RtmpTestServer m_rtmp;
    TlsTestTunnel m_tls;
    ServerProcess m_twitch;
    quint16 m_twitchPort = 0;
};

// The order matters: the tunnel needs both the certificate files made by m_ca and the port the
// RTMP server got when it started.
void TestLivePage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_ca.create(m_dir.path(), &error), qPrintable(error));
    QVERIFY2(m_rtmp.start(&error), qPrintable(error));
    QVERIFY2(m_tls.start(m_rtmp.port(), m_ca.serverCertPath, m_ca.serverKeyPath, &error), qPrintable(error));
    // Twitch chat from a loopback fake: the channel "tagged" plays a run of
    // chat lines (one with bits, some hostile) as soon as it is joined.
    m_twitchPort = freePort();
    // The fake gets a copy of the whole environment with NODE_PATH added, so Node finds its
    // modules outside the script's folder. KAVO_TEST_NODE_MODULES names that place; unset or
    // empty, the copy in the source tree is used.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString modules = env.value(QStringLiteral("KAVO_TEST_NODE_MODULES"));
    if (modules.isEmpty())
        modules = QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules");
    env.insert(QStringLiteral("NODE_PATH"), modules);
    QVERIFY2(m_twitch.start(findProgram(QStringLiteral("node")),
                            {QStringLiteral(KAVO_SOURCE_DIR "/tests/live/chat/twitch_fake.cjs"), QString::number(m_twitchPort)},
                            {m_twitchPort}, &error, 15000, QString(), env),
             qPrintable(error));
    // Set in this process's own environment, where it stays for the tests that follow. It has to
    // be there before a page goes live with a Twitch channel.
    qputenv("KAVO_TWITCH_CHAT_URL", QStringLiteral("ws://127.0.0.1:%1").arg(m_twitchPort).toUtf8());
}

// Qt Test also calls this before each data row, so the rows of deviceBoxesRestoreClamped() don't
// see each other's stored indexes.
void TestLivePage::init()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

// Makes the chat fake send one more raw IRC line to the channel "tagged". It waits up to 5 seconds
// for the HTTP reply but doesn't check it; the caller sees the effect by polling the chat list.
void TestLivePage::pushChat(const QString& line)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("channel"), QStringLiteral("tagged"));
    query.addQueryItem(QStringLiteral("line"), line);
    QNetworkAccessManager network;
    // Full encoding keeps the spaces and the "#" of an IRC line inside the query value. The query
    // is inserted last, so no later arg() can take percent escapes such as %20 for place markers.
    QNetworkReply* reply = network.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/push?%2").arg(m_twitchPort).arg(query.toString(QUrl::FullyEncoded)))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(5000);
    reply->deleteLater();
}

void TestLivePage::widgetTreeAndTexts()
{
    // Declared before the page, so the cameras outlive it. The two cameras plus the fixed "No
    // camera" row make the three entries counted below.
    SyntheticCameras cameras;
    LivePage page(nullptr);
    auto* cameraBox = child<QComboBox>(&page, "cameraBox");
    QVERIFY(cameraBox);
    QCOMPARE(cameraBox->count(), 3);
    QCOMPARE(cameraBox->itemText(0), QStringLiteral("No camera"));
    QCOMPARE(cameraBox->itemText(2), QStringLiteral("Test camera B"));
    QCOMPARE(cameraBox->currentIndex(), 1); // the first camera without a stored choice
    QVERIFY(!child<QCheckBox>(&page, "testPictureCheck")->isChecked());
    QCOMPARE(child<QComboBox>(&page, "micBox")->itemText(0), QStringLiteral("No microphone"));
    QVERIFY(child<QCheckBox>(&page, "mirrorCheck")->isChecked());
    QCOMPARE(child<QProgressBar>(&page, "micMeter")->maximum(), 100);

    auto* screen = child<QCheckBox>(&page, "screenCheck");
    QVERIFY(!screen->isEnabled()); // offscreen: no screen to grab
    QCOMPARE(screen->toolTip(), QStringLiteral("Screen capture isn't available on this display."));
    auto* layout = child<QComboBox>(&page, "layoutBox");
    QCOMPARE(layout->itemText(1), QStringLiteral("Screen + camera corner"));
    auto* shape = child<QComboBox>(&page, "shapeBox");
    QCOMPARE(shape->itemData(0).toString(), QStringLiteral("16:9"));
    QCOMPARE(shape->itemData(1).toString(), QStringLiteral("9:16"));
    QCOMPARE(child<QLineEdit>(&page, "titleEdit")->placeholderText(), QStringLiteral("Title on the stream (optional)"));

    auto* live = child<QPushButton>(&page, "Primary");
    QCOMPARE(live->text(), QStringLiteral("Go live"));
    // If the button held the sequence as well, Qt would find the shortcut ambiguous and trigger
    // neither of the two.
    QVERIFY(live->shortcut().isEmpty()); // Ctrl+L is the window's Live menu's alone
    QCOMPARE(live->toolTip(), QStringLiteral("Go live / end stream (Ctrl+L)"));
    auto* mark = child<QPushButton>(&page, "markButton");
    QCOMPARE(mark->text(), QStringLiteral("Mark moment  Ctrl+M"));
    QVERIFY(!mark->isEnabled());
    QVERIFY(mark->shortcut().isEmpty());
    QVERIFY(child<QCheckBox>(&page, "recordCheck")->isChecked());
    QVERIFY(child<QPushButton>(&page, "openRecordingButton")->isHidden());
    auto* queue = child<QPushButton>(&page, "queueButton");
    QCOMPARE(queue->shortcut(), QKeySequence(QStringLiteral("Ctrl+Return")));
    auto* render = child<QPushButton>(&page, "renderButton");
    QCOMPARE(render->text(), QStringLiteral("Render queued"));
    QVERIFY(render->isEnabled());
    QVERIFY(!render->toolTip().contains(QStringLiteral("Ctrl")));

    auto* preview = page.findChild<PreviewView*>();
    QVERIFY(preview);
    QCOMPARE(preview->currentMessage(), QStringLiteral("Starting the preview…"));
    QCOMPARE(child<QLabel>(&page, "chatStatusLabel")->text(), QStringLiteral("Chat shows here once you're live."));
    // These labels show text from outside, such as destination names. With Qt's default format, a
    // name holding markup would be rendered as rich text.
    for (const char* name : {"chatStatusLabel", "messageLabel", "encoderLabel"})
        QCOMPARE(child<QLabel>(&page, name)->textFormat(), Qt::PlainText);

    QStringList headings;
    for (QLabel* heading : page.findChildren<QLabel*>(QStringLiteral("Heading")))
        headings << heading->text();
    // Sorted so the check covers which headings exist, not the order in which the panels create
    // them.
    headings.sort();
    QCOMPARE(headings, QStringList({"CAMERA", "CHAT", "DESTINATIONS", "MICROPHONE", "MOMENTS", "SCENE"}));
    QCOMPARE(page.findChildren<QFrame*>(QStringLiteral("Panel")).size(), 2);
    // makePanel() returns a frame without a layout, so the caller installs its own. A widget can
    // hold only one, and a second setLayout() would be refused.
    QFrame* panel = makePanel(nullptr);
    QVERIFY(!panel->layout());
    delete panel;

    auto* destinations = child<QListWidget>(&page, "destinationsList");
    // The empty list still has one row, a hint, so the row count isn't the number of destinations.
    // Without item flags the hint can't be selected or checked like a real row.
    QCOMPARE(destinations->count(), 1);
    QCOMPARE(destinations->item(0)->text(), QStringLiteral("No destinations yet — + Add one"));
    QCOMPARE(destinations->item(0)->flags(), Qt::NoItemFlags);
}

void TestLivePage::noCameraOffersOnlyNoCamera()
{
    LivePage page(nullptr);
    auto* cameraBox = child<QComboBox>(&page, "cameraBox");
    QCOMPARE(cameraBox->count(), 1);
    QCOMPARE(cameraBox->currentText(), QStringLiteral("No camera"));
    // With no camera to show, the test picture starts switched on; widgetTreeAndTexts() sees it
    // off when cameras exist.
    QVERIFY(child<QCheckBox>(&page, "testPictureCheck")->isChecked());
}

void TestLivePage::deviceBoxesRestoreClamped_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("index");
    // The settings hold the camera's index, with -1 for none, and the box has "No camera" in
    // front. So the row is the stored value plus one, clamped to 0..2: 7 gives 8 and ends at 2, -5
    // gives -4 and ends at 0, and 1 gives 2.
    QTest::newRow("past the list: the last camera") << 7 << 2;
    QTest::newRow("below none: no camera") << -5 << 0;
    QTest::newRow("none") << -1 << 0;
    QTest::newRow("the second camera") << 1 << 2;
}

void TestLivePage::deviceBoxesRestoreClamped()
{
    QFETCH(int, stored);
    QFETCH(int, index);
    QSettings().setValue(QStringLiteral("live/camera"), stored);
    QSettings().setValue(QStringLiteral("live/mic"), stored);
    SyntheticCameras cameras;
    LivePage page(nullptr);
    QCOMPARE(child<QComboBox>(&page, "cameraBox")->currentIndex(), index);
    // The number of microphones depends on the machine, so the expected row is worked out by the
    // same plus-one-and-clamp rule instead of being listed in the data.
    const int microphones = int(LiveEngine::microphones().size());
    QCOMPARE(child<QComboBox>(&page, "micBox")->currentIndex(), std::clamp(stored + 1, 0, microphones));
    // The restored choice reaches the engine only with the preview.
    QCOMPARE(cameras.openIndex(), -1);
    page.startPreview();
    // Goes back from row to camera index: row 2 opens camera 1, and row 0 gives -1, meaning no
    // camera is open.
    QCOMPARE(cameras.openIndex(), index - 1);
}

void TestLivePage::controlsReachTheEngine()
{
    SyntheticCameras cameras;
    LivePage page(nullptr);
    page.startPreview();
    LiveEngine& engine = page.liveEngine();
    QVERIFY(engine.isCompositorRunning());
    QCOMPARE(cameras.openIndex(), 0);

    auto* cameraBox = child<QComboBox>(&page, "cameraBox");
    // A change in the box takes effect at once in both places: row 2 opens camera 1, and 1 is what
    // gets stored, not the row number.
    cameraBox->setCurrentIndex(2);
    QCOMPARE(cameras.openIndex(), 1);
    QCOMPARE(QSettings().value(QStringLiteral("live/camera")).toInt(), 1);
    cameraBox->setCurrentIndex(0);
    QCOMPARE(cameras.openIndex(), -1);
    QCOMPARE(QSettings().value(QStringLiteral("live/camera")).toInt(), -1);

    child<QCheckBox>(&page, "mirrorCheck")->setChecked(false);
    QCOMPARE(QSettings().value(QStringLiteral("live/mirror")).toBool(), false);

    // Switching the screen on moves "Camera full" to the corner layout only.
    auto* screen = child<QCheckBox>(&page, "screenCheck");
    auto* layout = child<QComboBox>(&page, "layoutBox");
    // The box is disabled offscreen, but that blocks only user input. setChecked() still changes
    // it and emits the signal the page listens to.
    screen->setChecked(true);
    QCOMPARE(layout->currentIndex(), 1);
    QCOMPARE(engine.layout(), LiveEngine::Layout::ScreenWithCamera);
    screen->setChecked(false);
    // Switching the screen off doesn't undo the layout change, so the corner layout stays chosen.
    QCOMPARE(layout->currentIndex(), 1);
    // Row 2 was picked by hand, so switching the screen on again must leave it alone; only "Camera
    // full" gives way.
    layout->setCurrentIndex(2);
    screen->setChecked(true);
    QCOMPARE(layout->currentIndex(), 2);
    QCOMPARE(engine.layout(), LiveEngine::Layout::Screen);

    auto* meter = child<QProgressBar>(&page, "micMeter");
    // Emitted on the engine's behalf, so no microphone is needed. 1.7 would be 170 percent, and
    // QProgressBar ignores values outside its range, so without a cap before setValue() the bar
    // would keep its old level. 0.259 gives 25.9 and shows as 25, cut off and not rounded.
    emit engine.micLevel(1.7f);
    QCOMPARE(meter->value(), 100);
    emit engine.micLevel(0.259f);
    QCOMPARE(meter->value(), 25);

    // The shape goes to the settings, the engine and the preview.
    auto* shape = child<QComboBox>(&page, "shapeBox");
    shape->setCurrentIndex(1);
    QCOMPARE(QSettings().value(QStringLiteral("live/shape")).toString(), QStringLiteral("9:16"));
    QCOMPARE(engine.canvasSize(), QSize(1080, 1920));
    QCOMPARE(page.findChild<PreviewView*>()->currentAspect(), QSize(1080, 1920));
    QVERIFY(engine.isCompositorRunning());

    // A second preview start changes nothing.
    QSettings().setValue(QStringLiteral("live/shape"), QStringLiteral("16:9"));
    // The stored shape was changed behind the page's back just now. Had this call read the
    // settings again, the canvas would turn back to landscape.
    page.startPreview();
    QCOMPARE(engine.canvasSize(), QSize(1080, 1920));
}

void TestLivePage::dialogFollowsThePlatform()
{
    Destination destination = DestinationStore::makeDestination(QStringLiteral("twitch"));
    DestinationDialog dialog(destination, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit destination"));
    DialogFields fields(&dialog);
    QCOMPARE(fields.name()->text(), QStringLiteral("Twitch"));
    const QString twitchUrl = fields.server()->text();
    QVERIFY(!twitchUrl.isEmpty());
    // The row is looked up in DestinationStore::platforms(), so the box has to list the platforms
    // in that same order.
    fields.platform->setCurrentIndex(int(DestinationStore::platforms().indexOf(QStringLiteral("youtube"))));
    QCOMPARE(fields.name()->text(), QStringLiteral("YouTube"));
    QCOMPARE(fields.server()->text(), DestinationStore::defaultServerUrl(QStringLiteral("youtube")));
    fields.platform->setCurrentIndex(int(DestinationStore::platforms().indexOf(QStringLiteral("tiktok"))));
    QVERIFY(fields.server()->text().isEmpty()); // TikTok has no default server
    QCOMPARE(fields.name()->text(), QStringLiteral("TikTok"));
    // Until now name and server still held the old platform's defaults and were replaced along
    // with it. Once the user has typed something of their own, changing the platform must not
    // overwrite it.
    fields.server()->setText(QStringLiteral("rtmp://example.test/app"));
    fields.name()->setText(QStringLiteral("Mine"));
    fields.platform->setCurrentIndex(0);
    QCOMPARE(fields.server()->text(), QStringLiteral("rtmp://example.test/app"));
    QCOMPARE(fields.name()->text(), QStringLiteral("Mine"));

    // The show action reveals the key and hides it again.
    QLineEdit* key = fields.key();
    QCOMPARE(key->echoMode(), QLineEdit::Password);
    QAction* show = key->actions().value(0);
    QVERIFY(show);
    QCOMPARE(show->text(), QStringLiteral("Show"));
    show->trigger();
    QCOMPARE(key->echoMode(), QLineEdit::Normal);
    show->trigger();
    QCOMPARE(key->echoMode(), QLineEdit::Password);

    Destination blank;
    // Only the id is filled in, and the dialog treats this as a new destination. The one from
    // makeDestination() above, with its name and server already set, counts as an edit.
    blank.id = QStringLiteral("blank");
    DestinationDialog add(blank, nullptr);
    QCOMPARE(add.windowTitle(), QStringLiteral("Add destination"));
}

void TestLivePage::destinationsThroughTheDialog()
{
    LivePage page(nullptr);
    // The page needs a real size and has to be shown, because the context menu further down is
    // opened at a row's laid-out position.
    page.resize(1500, 900);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* list = child<QListWidget>(&page, "destinationsList");
    DestinationStore& store = page.destinationStore();

    // Add through the platform menu, with a key pasted with a zero-width space.
    onNextModal([](QWidget* popup) { triggerMenuItem(popup, QStringLiteral("Twitch")); });
    bool filled = false;
    // The menu and the dialog after it need a watcher each. This one is armed by a zero timer,
    // which first fires inside the event loop started by showPlatformMenu(), so it starts ticking
    // after the watcher for the menu.
    QTimer::singleShot(0, &page, [&] {
        onNextModal([&](QWidget* w) {
            DialogFields fields(w);
            // U+200B isn't whitespace to QString::trimmed(), so trimming alone would leave it in
            // the key. The lookup below expects the key without it.
            fields.key()->setText(QStringLiteral("live_secret_1\u200B"));
            fields.twitchChannel()->setText(QStringLiteral("somebody"));
            filled = true;
            fields.save();
        });
    });
    // Returns only after the menu and the dialog have both closed, so `filled` is settled and the
    // locals captured by reference are still alive when used.
    page.showPlatformMenu();
    QVERIFY(filled);
    QCOMPARE(store.destinations().size(), 1);
    const QString id = store.destinations().first().id;
    QCOMPARE(store.destinations().first().twitchChannel, QStringLiteral("somebody"));
    QCOMPARE(secretToolLookup(QStringLiteral("streamKey/") + id), QStringLiteral("live_secret_1"));
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Twitch"));
    // The row carries the destination's id, which ties it to the store whatever its text says.
    QCOMPARE(list->item(0)->data(Qt::UserRole).toString(), id);
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    // The destination itself is kept in the settings, but its key belongs in the keyring alone and
    // must not show up in the file.
    QVERIFY(!settingsHold(QStringLiteral("live_secret_1")));

    // A bad address with a key is refused and keeps the dialog open.
    QString error;
    onNextModal([&](QWidget* w) {
        DialogFields fields(w);
        fields.server()->setText(QStringLiteral("http://example.test/app"));
        fields.save();
        // The dialog has no accessor for its error label, so it is found by a word in its text. An
        // empty `error` afterwards means no such label appeared.
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->text().contains(QStringLiteral("valid")))
                error = label->text();
        QVERIFY(w->isVisible());
        fields.cancel();
    });
    // Emitting the signal stands in for the double click. The call blocks until the dialog closes,
    // which is why the watcher is armed first.
    emit list->itemDoubleClicked(list->item(0));
    QCOMPARE(error, QStringLiteral("That isn't a valid rtmp:// or rtmps:// address."));
    QCOMPARE(store.destinations().first().url, DestinationStore::defaultServerUrl(QStringLiteral("twitch")));

    // Edit: a new name and the key cleared (which deletes it).
    onNextModal([](QWidget* w) {
        DialogFields fields(w);
        // The outer spaces are trimmed on saving, as the check of the stored name shows.
        fields.name()->setText(QStringLiteral("  Main channel "));
        fields.key()->clear();
        fields.save();
    });
    emit list->itemDoubleClicked(list->item(0));
    QCOMPARE(store.destinations().first().name, QStringLiteral("Main channel"));
    QVERIFY(secretToolLookup(QStringLiteral("streamKey/") + id).isEmpty());
    // The server address is still set, but one missing part is enough for the hint and the grey
    // text, and the hint names both.
    QCOMPARE(list->item(0)->text(), QStringLiteral("Main channel  — add a server and stream key"));
    QCOMPARE(list->item(0)->foreground().color(), QColor(0x9A, 0x9A, 0xA6));

    // Switching the row off.
    list->item(0)->setCheckState(Qt::Unchecked);
    QVERIFY(!store.destinations().first().enabled);
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);

    // Right-click on nothing shows no menu; on the row, "Delete" removes it.
    writeSecret(QStringLiteral("streamKey/") + id, QStringLiteral("again"));
    onNextModal([](QWidget* popup) { triggerMenuItem(popup, QStringLiteral("Delete")); });
    page.showDestinationMenu(list->visualItemRect(list->item(0)).center());
    QVERIFY(store.destinations().isEmpty());
    QVERIFY(secretToolLookup(QStringLiteral("streamKey/") + id).isEmpty());
    QCOMPARE(list->item(0)->text(), QStringLiteral("No destinations yet — + Add one"));
    page.showDestinationMenu(QPoint(5, 150)); // returns at once: nothing under it
}

void TestLivePage::chatKeysOnlyForTheirPlatform()
{
    // The one Euler Stream key is shared by every TikTok destination.
    FixedSecrets fixed({QStringLiteral("eulerStreamKey")});
    // Clears the shared key first, so the emptiness check after the Facebook save can't trip over
    // an earlier value.
    writeSecret(QStringLiteral("eulerStreamKey"), QString());
    Destination facebook = DestinationStore::makeDestination(QStringLiteral("facebook"));
    {
        DestinationDialog dialog(facebook, nullptr);
        DialogFields fields(&dialog);
        fields.key()->setText(QStringLiteral("fb_key "));
        // The chat fields are found by placeholder, not position. Whichever of them the dialog has
        // is filled in, although Facebook uses neither, to show that saving skips keys of other
        // platforms.
        for (QLineEdit* edit : fields.edits)
            if (edit->placeholderText() == QStringLiteral("YouTube Data API key")
                || edit->placeholderText() == QStringLiteral("Euler Stream API key"))
                edit->setText(QStringLiteral("not for facebook"));
        // The dialog isn't shown or run with exec() here. The click is handled at once, so the
        // result and the keyring can be checked right after it.
        fields.save();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.destination().platform, QStringLiteral("facebook"));
    }
    QCOMPARE(secretToolLookup(QStringLiteral("streamKey/") + facebook.id), QStringLiteral("fb_key"));
    QVERIFY(secretToolLookup(QStringLiteral("youtubeKey/") + facebook.id).isEmpty());
    QVERIFY(readSecret(QStringLiteral("eulerStreamKey")).isEmpty());

    Destination tiktok = DestinationStore::makeDestination(QStringLiteral("tiktok"));
    {
        DestinationDialog dialog(tiktok, nullptr);
        DialogFields fields(&dialog);
        // This destination has no server and no stream key, yet it can be saved, and its chat key
        // is stored. The name "eulerStreamKey" carries no destination id, which is what makes the
        // key shared.
        for (QLineEdit* edit : fields.edits)
            if (edit->placeholderText() == QStringLiteral("Euler Stream API key"))
                edit->setText(QStringLiteral(" euler_1 "));
        fields.save();
    }
    QCOMPARE(secretToolLookup(QStringLiteral("eulerStreamKey")), QStringLiteral("euler_1"));
    // init() clears only the settings, so the key written to the keyring has to be removed here.
    writeSecret(QStringLiteral("streamKey/") + facebook.id, QString());
}

void TestLivePage::goingLiveNeedsSomethingToSend()
{
    LivePage page(nullptr);
    auto* message = child<QLabel>(&page, "messageLabel");
    // Recording is on by default and would be enough to go live, so it is switched off to reach
    // the refusals.
    child<QCheckBox>(&page, "recordCheck")->setChecked(false);
    page.toggleLive();
    QVERIFY(!page.isLive());
    QCOMPARE(message->text(), QStringLiteral("Add a destination first (+ Add), or turn on Record while live."));
    // The second refusal differs from the first: a destination exists now, but it is switched off
    // and has no key, so there is still nothing to send to.
    Destination off = DestinationStore::makeDestination(QStringLiteral("kick"));
    off.enabled = false;
    page.destinationStore().upsert(off);
    page.toggleLive();
    QVERIFY(!page.isLive());
    QCOMPARE(message->text(), QStringLiteral("Turn on a destination with a server and stream key, or Record while live."));
    page.destinationStore().remove(off.id);
}

// One long test, because the later parts need what the stream leaves behind: the recording, the
// moments and the queue. Waits use QTRY macros or the engine's elapsed time, so the event loop
// keeps running while the stream is on.
void TestLivePage::wholeStream()
{
    // Collects the texts of message boxes, which are then quoted in the failure messages and
    // expected to be empty near the end.
    MessageBoxCatcher boxes;
    LivePage page(nullptr);
    // The tunnel's certificate is signed by the test's own authority, which the system doesn't
    // know. It has to be trusted before going live, or the RTMPS connection fails its certificate
    // check.
    page.liveEngine().setTrustedCertificates(m_ca.caCertPath);
    page.startPreview();
    DestinationStore& store = page.destinationStore();

    // Both outputs end at the same RTMP server, one directly and one through the tunnel. The
    // suffixes "t" and "s" tell their recordings apart there.
    const QString key = QStringLiteral("page_key_31337");
    Destination twitch = DestinationStore::makeDestination(QStringLiteral("twitch"));
    twitch.url = m_rtmp.url();
    twitch.twitchChannel = QStringLiteral("tagged");
    store.upsert(twitch);
    writeSecret(DestinationStore::streamKeySecret(twitch.id), key + "t");
    Destination custom = DestinationStore::makeDestination(QStringLiteral("custom"));
    // The markup in the name is deliberate: the outputs list has to show it letter for letter.
    custom.name = QStringLiteral("Backup <b>RTMPS</b>");
    custom.url = QStringLiteral("rtmps://127.0.0.1:%1/live").arg(m_tls.port());
    store.upsert(custom);
    writeSecret(DestinationStore::streamKeySecret(custom.id), key + "s");
    // Switched on but without a stream key. It must be left out and named in the message without
    // keeping the other two from starting.
    Destination keyless = DestinationStore::makeDestination(QStringLiteral("kick"));
    store.upsert(keyless);

    auto* message = child<QLabel>(&page, "messageLabel");
    auto* outputs = child<QListWidget>(&page, "outputsList");
    auto* encoder = child<QLabel>(&page, "encoderLabel");
    auto* clock = child<QLabel>(&page, "clockLabel");
    auto* shape = child<QComboBox>(&page, "shapeBox");
    auto* chatList = child<QListWidget>(&page, "chatList");
    QSignalSpy liveChanged(&page, &LivePage::liveChanged);

    page.toggleLive();
    QVERIFY2(page.isLive(), qPrintable(boxes.texts.join(" | ")));
    QCOMPARE(liveChanged.size(), 1);
    QCOMPARE(child<QPushButton>(&page, "Primary")->text(), QStringLiteral("End stream"));
    QVERIFY(!shape->isEnabled());
    QVERIFY(child<QPushButton>(&page, "markButton")->isEnabled());
    QCOMPARE(message->text(), QStringLiteral("Left out (no server or key): Kick"));

    // Rows: "… — live · N kbps" for both destinations, "recording" for the file.
    auto rowsLive = [&] {
        // Counts the matching rows by adding each bool to an int. The pattern wants a first digit
        // from 1 to 9, so a row at "0 kbps" doesn't count as live yet. Exactly three rows also
        // means the keyless destination got none.
        int live = 0;
        for (int i = 0; i < outputs->count(); ++i) {
            const QString text = outputs->item(i)->text();
            live += text.contains(QRegularExpression(QStringLiteral(" — live · [1-9][0-9]* kbps$")));
        }
        return live == 2 && outputs->count() == 3
            && outputs->item(2)->text() == QStringLiteral("Recording — recording");
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowsLive(), 15000);
    // The first 25 characters are the 19 of the name, the 3 of " — " and then "liv", so the check
    // stops before the changing bitrate.
    QCOMPARE(outputs->item(1)->text().left(25), QStringLiteral("Backup <b>RTMPS</b> — liv"));
    QVERIFY(encoder->text().startsWith(QStringLiteral("Encoder: ")));
    QTRY_VERIFY_WITH_TIMEOUT(clock->text().startsWith(QStringLiteral("● LIVE  00:00:0")), 3000);
    const QString firstClock = clock->text();
    QTRY_VERIFY_WITH_TIMEOUT(clock->text() != firstClock, 3000);

    // The chat of the Twitch destination, its bits message bold and highlighted.
    QTRY_VERIFY_WITH_TIMEOUT(chatList->count() >= 5, 15000);
    // The bits message is looked for by its text, so its place among the other chat lines doesn't
    // matter.
    bool bold = false;
    for (int i = 0; i < chatList->count(); ++i) {
        QListWidgetItem* row = chatList->item(i);
        QVERIFY(!row->text().isEmpty());
        if (row->text().contains(QStringLiteral("great stream"))) {
            bold = row->font().bold() && row->foreground().color() == QColor(255, 200, 61);
        }
        QCOMPARE(row->toolTip(), QStringLiteral("Twitch"));
    }
    QVERIFY(bold);
    QVERIFY(!child<QLabel>(&page, "chatStatusLabel")->text().isEmpty());
    // The overlay gets the chat: the box shows on the canvas with the overlay on.
    child<QCheckBox>(&page, "chatOverlayCheck")->setChecked(true);
    const QImage withChat = page.liveEngine().compose(0);
    const QRectF area = chatBoxArea(withChat.size());
    // Samples one column 30 pixels inside the box's left edge, every fourth row, and counts the
    // dark pixels, those with no channel above 110. Lettering may cover some samples, so more than
    // five are enough.
    int boxPixels = 0;
    for (int y = int(area.top()); y < int(area.bottom()); y += 4)
        boxPixels += !near(withChat.pixel(int(area.left()) + 30, y), Qt::white, 40) && near(withChat.pixel(int(area.left()) + 30, y), Qt::black, 110);
    QVERIFY2(boxPixels > 5, qPrintable(QString::number(boxPixels)));
    // A raw IRC line: the nick before "!" becomes the name, and what follows the second colon is
    // the text, shown after two spaces as "zed  one more".
    pushChat(QStringLiteral(":zed!zed@x PRIVMSG #tagged :one more"));
    QTRY_VERIFY_WITH_TIMEOUT(chatList->item(chatList->count() - 1)->text() == QStringLiteral("zed  one more"), 5000);

    // The 100 bits marked a gift moment; two more by hand, at about 4 s and 6.5 s.
    auto* momentsList = child<QListWidget>(&page, "momentsList");
    QCOMPARE(momentsList->count(), 1);
    QVERIFY(momentsList->item(0)->text().endsWith(QStringLiteral("   gift")));
    QCOMPARE(momentsList->item(0)->foreground().color(), QColor(255, 200, 61));
    QTRY_VERIFY_WITH_TIMEOUT(page.liveEngine().elapsedSeconds() > 4.0, 6000);
    page.markMoment();
    QCOMPARE(message->text(), QStringLiteral("Moment marked."));
    QTRY_VERIFY_WITH_TIMEOUT(page.liveEngine().elapsedSeconds() > 6.5, 5000);
    page.markMoment();
    QCOMPARE(momentsList->count(), 3);
    page.renderQueuedMoments(); // nothing queued yet: silent
    // Each call queues the selected moment and moves on to the next. Two calls therefore take the
    // gift and the first hand-marked moment and leave the third.
    page.queueMomentAndNext();
    page.queueMomentAndNext();
    QCOMPARE(child<QPushButton>(&page, "renderButton")->text(), QStringLiteral("Render queued (2)"));
    page.renderQueuedMoments();
    // While the stream runs, the queue is kept and only explained, since clips are cut from the
    // finished recording.
    QCOMPARE(message->text(), QStringLiteral("Queued moments render once the stream has ended and the recording is saved."));
    QTRY_VERIFY_WITH_TIMEOUT(page.liveEngine().elapsedSeconds() > 9, 5000);

    page.toggleLive();
    QVERIFY(!page.isLive());
    QCOMPARE(liveChanged.size(), 2);
    QVERIFY(shape->isEnabled());
    QVERIFY(clock->text().isEmpty());
    QCOMPARE(outputs->count(), 0);
    QVERIFY(encoder->text().isEmpty());
    // Read straight after toggleLive(), so ending the stream has to finish the file before it
    // returns.
    const QString recording = page.savedRecording();
    QVERIFY(!recording.isEmpty());
    // The length is given in minutes. The stream ran for at least 9 seconds, or 0.15 minutes, and
    // anything under a minute starts with "0.".
    QVERIFY2(message->text().startsWith(QStringLiteral("Stream recorded (0.")), qPrintable(message->text()));
    QVERIFY(message->text().endsWith(QStringLiteral(" min) — saved in ") + QDir::toNativeSeparators(recording)));
    const QFileInfo file(recording);
    QVERIFY(file.absolutePath().startsWith(ProjectStore::recordingsRoot() + QStringLiteral("/Record_")));
    QVERIFY(file.fileName().startsWith(QStringLiteral("Kavo Live ")));
    const ProbeReport report = probeFile(recording);
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.videoCodec, QStringLiteral("h264"));
    QCOMPARE(report.audioCodec, QStringLiteral("aac"));
    QString boxesOut;
    QVERIFY(runProgram(QStringLiteral("ffprobe"), {"-v", "trace", "-i", recording}, &boxesOut, 60000));
    // At trace level ffprobe logs each MP4 box it reads. A "moof" box begins a movie fragment; a
    // file written in fragments stays playable up to the last complete one if writing is cut
    // short.
    QVERIFY2(boxesOut.contains(QStringLiteral("type:'moof'")), "the recording isn't fragmented");
    // Polled, because the server may finish writing its files a little after the page has ended
    // the stream.
    for (const QString& suffix : {QStringLiteral("t"), QStringLiteral("s")})
        QTRY_VERIFY_WITH_TIMEOUT(!m_rtmp.recordings(key + suffix).isEmpty(), 5000);

    // Open the recording in Studio: a draft playing it from the start.
    auto* open = child<QPushButton>(&page, "openRecordingButton");
    QVERIFY(!open->isHidden());
    QSignalSpy opened(&page, &LivePage::openProject);
    open->click();
    QCOMPARE(opened.size(), 1);
    // The signal's first argument is the id of a project already saved, so the draft can be loaded
    // from the store. It is removed again below to leave none behind.
    const Project draft = ProjectStore::load(opened.first().first().toString());
    QCOMPARE(draft.videoClips.size(), 1);
    QCOMPARE(ProjectStore::localPath(draft.videoClips.first().assetID), recording);
    QVERIFY(draft.name.startsWith(QStringLiteral("Live ")));
    QCOMPARE(draft.aspectRatio, QStringLiteral("16:9"));
    ProjectStore::remove(draft.id);

    // Cancelling during the first clip leaves both queued and says nothing.
    onNextModal([](QWidget* w) {
        auto* progress = qobject_cast<QProgressDialog*>(w);
        QVERIFY(progress);
        // As the user does: the dialog's Cancel button.
        QTimer::singleShot(50, progress, [progress] {
            // Runs 50 ms after the dialog was found, so that the rendering is under way. With the
            // dialog as its context object, the callback is dropped if the dialog is destroyed
            // first.
            auto* button = progress->findChild<QPushButton*>();
            QVERIFY(button);
            button->click();
        });
    });
    const QString before = message->text();
    page.renderQueuedMoments();
    QCOMPARE(page.momentList().queuedMoments().size(), 2);
    QCOMPARE(message->text(), before);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(" | ")));

    // Rendering both: files named after the recording and the time labels.
    page.renderQueuedMoments();
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(" | ")));
    const QString clips = file.absolutePath() + QStringLiteral("/Clips");
    QCOMPARE(message->text(), QStringLiteral("Rendered 2 clips into ") + QDir::toNativeSeparators(clips));
    // Rendering empties the queue but keeps the moments themselves; all three are still listed.
    QVERIFY(page.momentList().queuedMoments().isEmpty());
    QCOMPARE(child<QPushButton>(&page, "renderButton")->text(), QStringLiteral("Render queued"));
    // The gift and the first marked moment were queued; the last one wasn't.
    QCOMPARE(page.momentList().moments().size(), 3);
    for (const Moment& moment : page.momentList().moments().mid(0, 2)) {
        // Rebuilds the expected file name: the recording's name without its last suffix, a space,
        // then the time label with dots for colons, so 00:00:04 becomes "00.00.04.mp4". Colons
        // aren't allowed in Windows file names.
        const QString clip = clips + QLatin1Char('/') + file.completeBaseName() + QLatin1Char(' ')
            + moment.timeLabel().replace(QLatin1Char(':'), QLatin1Char('.')) + QStringLiteral(".mp4");
        const ProbeReport probed = probeFile(clip);
        QVERIFY2(probed.ok, qPrintable(clip + ": " + probed.error));
        QCOMPARE(probed.videoCodec, QStringLiteral("h264"));
        // A clip may last 45 seconds at most, with 0.05 seconds of slack for frame and container
        // rounding. This stream is much shorter, so its clips are too.
        QVERIFY2(probed.duration > 0.5 && probed.duration <= 45.05, qPrintable(QString::number(probed.duration)));
    }

    // A moment double-clicked after the stream opens as a draft of its window.
    opened.clear();
    // Row 1 is the first moment marked by hand, a little after 4 seconds.
    emit momentsList->itemDoubleClicked(momentsList->item(1));
    QCOMPARE(opened.size(), 1);
    const Project momentDraft = ProjectStore::load(opened.first().first().toString());
    QVERIFY(momentDraft.name.startsWith(QStringLiteral("Moment 00:00:0")));
    // The moment's window reaches back further than the few seconds recorded before it, so its
    // start is cut to 0 and doesn't go negative.
    QCOMPARE(momentDraft.videoClips.first().sourceStart, 0.0);
    ProjectStore::remove(momentDraft.id);
}

// The class with Q_OBJECT is declared in this .cpp, so its generated moc code has to be included
// here, after the declaration. Without it the meta-object is missing and the program doesn't link.
KAVO_GUI_TEST_MAIN(TestLivePage)
#include "tst_live_page.moc"
