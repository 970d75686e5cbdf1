// The main window driven through its real menus, tab buttons and shortcuts,
// with the pages it holds.

#include "gui_helpers.h"
#include "support/gui_test_main.h"

#include "app/main_window.h"
#include "assistant/assistant_chat.h"
#include "assistant/assistant_pane.h"
#include "app/theme.h"
#include "live/live_page.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QDesktopServices>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <memory>

using kavo::LivePage;
using kavo::MainWindow;
using kavo::StudioPage;
using kavo::test::menuAction;
using kavo::test::whenModal;

namespace {

// A draft saved in this test program's private application-data folder.
QString saveDraft(const QString& name)
{
    kavo::Project draft = kavo::Project::create(name, QStringLiteral("9:16"));
    QString error;
    // A failed save is only logged and the id is returned all the same, so the failure shows up in
    // the calling test's own checks.
    if (!kavo::ProjectStore::save(draft, &error))
        qWarning("couldn't save the draft: %s", qPrintable(error));
    return draft.id;
}

// Tests share one drafts folder, and a failed check returns before the clean-up at a test's end.
// Tests that count drafts or need none therefore call this first.
void removeAllDrafts()
{
    for (const kavo::Project& draft : kavo::ProjectStore::list())
        kavo::ProjectStore::remove(draft.id);
}

// Receives the addresses that the window hands to the system browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot with this name: QDesktopServices calls the handler through the meta-object
    // by the text "open".
    void open(const QUrl& url) { opened << url; }
};

// A fresh main window with shortcuts to its parts. window must stay the first member, because the
// initialisers after it search inside it in declaration order. The other pointers belong to the
// window and are valid as long as the Shell is.
struct Shell {
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
    QStackedWidget* stack = window->findChild<QStackedWidget*>();
    LivePage* live = window->findChild<LivePage*>();
    StudioPage* studio = window->findChild<StudioPage*>();
    // Looked up once, while the window is new. On the air the tab reads "● LIVE", so a later
    // tab("LIVE") would find nothing, while this pointer stays good.
    QPushButton* liveTab = tab(QStringLiteral("LIVE"));
    QPushButton* studioTab = tab(QStringLiteral("STUDIO"));

    // Both tabs share the object name "Tab", so the visible text tells them apart. Null when no
    // text matches.
    QPushButton* tab(const QString& text) const
    {
        for (QPushButton* b : window->findChildren<QPushButton*>(QStringLiteral("Tab"))) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    bool onLive() const { return stack->currentWidget() == live; }
    bool onStudio() const { return stack->currentWidget() == studio; }
    // Compares both buttons, so two checked tabs fail as well as none: tabsShow(true) needs Live
    // checked and Studio unchecked.
    bool tabsShow(bool livePage) const { return liveTab->isChecked() == livePage && studioTab->isChecked() == !livePage; }
    // The accent line under a tab, as the window draws it inside the header.
    static bool underlined(QPushButton* tab)
    {
        // Renders the button and samples the middle pixel of its bottom row, so the accent line
        // has to reach that row in exactly this colour.
        const QImage picture = tab->grab().toImage();
        return picture.pixelColor(picture.width() / 2, picture.height() - 1) == QColor(0xFF, 0x1F, 0x4C);
    }
    bool tabsDrawn(bool livePage) const { return underlined(liveTab) == livePage && underlined(studioTab) == !livePage; }
    // What the last Studio command reported on the page.
    QString studioReport() const { return studio->findChild<QLabel*>(QStringLiteral("studioStatus"))->text(); }
    QString liveReport() const { return live->findChild<QLabel*>(QStringLiteral("messageLabel"))->text(); }
    QListWidget* moments() const { return live->findChild<QListWidget*>(QStringLiteral("momentsList")); }
    // Runs the command without a key press, so the window needs neither focus nor to be shown.
    // QVERIFY2 returns from the function it stands in: trigger must stay void, and after a missing
    // action the calling test goes on.
    void trigger(const QString& menu, const QString& item) const
    {
        QAction* action = menuAction(*window, menu, item);
        QVERIFY2(action, qPrintable(menu + QStringLiteral(" › ") + item));
        action->trigger();
    }
};

} // namespace

// Each test builds its own Shell, but drafts and settings live outside the window and outlast it,
// so tests that change them put them back or clear them first.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // The window as the program shows it, with the application's look.
    void initTestCase() { kavo::applyTheme(*qApp); }
    void startsOnLiveWithPreview();
    // Qt Test runs menuActions once for each row that this function adds.
    void menuActions_data();
    void menuActions();
    void tabButtonsStayInStep();
    void viewShortcutsSwitchPages();
    void bareKeysActOnlyWhereTheyBelong();
    void liveMenuDrivesMoments();
    void ctrlLGoesLiveOnce();
    void liveFlagShowsOnTabFromAnyPage();
    void titleFollowsDraftAndLivePage();
    void draftFromLiveOpensStudio();
    void draftFromLiveThatIsGoneWarns();
    void studioShowsTheStoredDrafts();
    void latestDraftOpensForScreenshot();
    void settingsRebuildsAssistantsOnlyWhenAccepted();
    void closingWhileLiveAsks_data();
    void closingWhileLiveAsks();
    void closingWhenNotLiveDoesNotAsk();
    void closingWarnsWhenTheLastSaveFails();
    void websiteOpensOnlyWebAddresses_data();
    void websiteOpensOnlyWebAddresses();
};

void TestMainWindow::startsOnLiveWithPreview()
{
    Shell s;
    QCOMPARE(s.window->windowTitle(), QStringLiteral("Kavo Studio"));
    QCOMPARE(s.window->size(), QSize(1500, 900));
    QVERIFY(s.onLive());
    QVERIFY(s.tabsShow(true));
    QCOMPARE(s.stack->indexOf(s.live), 0);
    QCOMPARE(s.stack->indexOf(s.studio), 1);
    // The preview was started: the compositor runs.
    QVERIFY(s.live->liveEngine().isCompositorRunning());
}

// A row is one command: where the menu has it, its shortcut, the page in front before and after,
// and the dialog title or report to expect.
void TestMainWindow::menuActions_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("startOnStudio");
    QTest::addColumn<bool>("endOnStudio");
    QTest::addColumn<QString>("modalTitle");   // the dialog the command opens, empty: none
    QTest::addColumn<QString>("studioReport"); // what the Studio page says, empty: nothing

    // An empty sequence is compared like any other, so a row with none also checks that the action
    // has no shortcut.
    const QKeySequence none;
    // Commands that need the Studio in front bring it forward first.
    QTest::newRow("new draft") << "&File" << "New draft…" << QKeySequence(QKeySequence::New) << false << true
                               << "New draft" << "";
    QTest::newRow("import") << "&File" << "Import media…" << QKeySequence("Ctrl+I") << false << true
                            << "Import media" << "";
    QTest::newRow("export") << "&File" << "Export…" << QKeySequence("Ctrl+E") << false << true << "Export" << "";
    // Without a draft open the editing commands do nothing.
    QTest::newRow("add text") << "&Edit" << "Add text" << QKeySequence("Ctrl+T") << false << true << "" << "";
    // The others act on the Studio page from wherever the window is.
    QTest::newRow("undo") << "&Edit" << "Undo" << QKeySequence(QKeySequence::Undo) << false << false << "" << "";
    QTest::newRow("redo") << "&Edit" << "Redo" << QKeySequence(QKeySequence::Redo) << false << false << "" << "";
    QTest::newRow("split") << "&Edit" << "Split at playhead" << QKeySequence("S") << false << false << "" << "";
    QTest::newRow("group") << "&Edit" << "Group into a compound" << QKeySequence("Ctrl+G") << false << false << ""
                           << "";
    QTest::newRow("ungroup") << "&Edit" << "Ungroup" << QKeySequence("Ctrl+Shift+G") << false << false << "" << "";
    QTest::newRow("view live") << "&View" << "Live" << QKeySequence("Ctrl+1") << true << false << "" << "";
    QTest::newRow("view studio") << "&View" << "Studio" << QKeySequence("Ctrl+2") << false << true << "" << "";
    QTest::newRow("mark moment stays") << "&Live" << "Mark moment" << QKeySequence("Ctrl+M") << true << true << ""
                                       << "";
    // The text is compared as the action stores it, so the doubled "&&" that shows as a single "&"
    // is written out here.
    QTest::newRow("queue stays") << "&Live" << "Queue moment && next" << none << true << true << "" << "";
    QTest::newRow("render stays") << "&Live" << "Render queued moments" << none << true << true << "" << "";
    QTest::newRow("go live from studio") << "&Live" << "Go live / End stream" << QKeySequence("Ctrl+L") << true
                                         << false << "" << "";
}

void TestMainWindow::menuActions()
{
    QFETCH(QString, menu);
    QFETCH(QString, item);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, startOnStudio);
    QFETCH(bool, endOnStudio);
    QFETCH(QString, modalTitle);
    QFETCH(QString, studioReport);

    // The rows expect no draft to be open, and the last check below wants the store empty.
    removeAllDrafts();
    Shell s;
    if (startOnStudio)
        s.window->showStudio();
    QAction* action = menuAction(*s.window, menu, item);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), shortcut);
    QString title;
    // Armed before the trigger, which doesn't return while a modal dialog is running; the callback
    // closes the dialog from inside that wait. Rows without a dialog watch for 300 ms, the others
    // for up to 5 s.
    auto seen = whenModal(
        [&](QWidget* modal) {
            title = modal->windowTitle();
            modal->close();
        },
        modalTitle.isEmpty() ? 300 : 5000);
    action->trigger();

    // title stays empty unless a dialog was answered, so an unexpected dialog fails here and a
    // wrong one fails on the next line.
    QCOMPARE(seen->seen(), !modalTitle.isEmpty());
    QCOMPARE(title, modalTitle);
    QCOMPARE(s.onStudio(), endOnStudio);
    QVERIFY(s.tabsShow(!endOnStudio));
    if (studioReport.isEmpty())
        QVERIFY2(s.studioReport().isEmpty(), qPrintable(s.studioReport()));
    else
        QVERIFY2(s.studioReport().startsWith(studioReport), qPrintable(s.studioReport()));
    // A cancelled New or Import leaves no draft behind.
    QVERIFY(kavo::ProjectStore::list().isEmpty());
}

void TestMainWindow::tabButtonsStayInStep()
{
    Shell s;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));

    // tabsDrawn looks at painted pixels while tabsShow reads the checked state. Both are tested,
    // since a button can hold the right state and still be drawn wrongly.
    QVERIFY(s.tabsDrawn(true));
    QTest::mouseClick(s.studioTab, Qt::LeftButton);
    QVERIFY(s.onStudio());
    QVERIFY(s.tabsShow(false));
    QVERIFY(s.tabsDrawn(false));
    // Clicking the checked tab again must not leave both tabs unchecked.
    QTest::mouseClick(s.studioTab, Qt::LeftButton);
    QVERIFY(s.onStudio());
    QVERIFY(s.tabsShow(false));

    QTest::mouseClick(s.liveTab, Qt::LeftButton);
    QVERIFY(s.onLive());
    QVERIFY(s.tabsShow(true));
    QVERIFY(s.tabsDrawn(true));
    QTest::mouseClick(s.liveTab, Qt::LeftButton);
    QVERIFY(s.onLive());
    QVERIFY(s.tabsShow(true));
}

void TestMainWindow::viewShortcutsSwitchPages()
{
    Shell s;
    s.window->show();
    // Shortcuts are matched only in an active window, so being exposed isn't enough here.
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));

    QTest::keyClick(s.window.get(), Qt::Key_2, Qt::ControlModifier);
    QVERIFY(s.onStudio());
    QVERIFY(s.tabsShow(false));
    QTest::keyClick(s.window.get(), Qt::Key_1, Qt::ControlModifier);
    QVERIFY(s.onLive());
    QVERIFY(s.tabsShow(true));
}

void TestMainWindow::bareKeysActOnlyWhereTheyBelong()
{
    // Long enough that playback is still running between the two presses.
    kavo::Project draft = kavo::Project::create(QStringLiteral("Keys"), QStringLiteral("9:16"));
    // The file doesn't exist: the test watches the play button's text, not a picture.
    draft.appendVideo(QStringLiteral("/nonexistent/clip.mp4"), 60);
    QVERIFY(kavo::ProjectStore::save(draft));
    const QString id = draft.id;
    Shell s;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    s.studio->openDraft(id);
    auto* play = s.studio->findChild<QPushButton*>(QStringLiteral("playButton"));
    QVERIFY(play);
    // Remembered instead of spelled out, so the later comparisons mean "unchanged" whatever the
    // stopped text is.
    const QString stopped = play->text();

    s.window->showLive();
    s.live->setFocus();
    // The draft is open in the Studio but the Live page is in front: Space there must not start
    // playback.
    QTest::keyClick(s.live, Qt::Key_Space);
    QCOMPARE(play->text(), stopped);
    // The bare S of "Split at playhead" belongs to its menu, not the window.
    s.window->showStudio();
    s.studio->setFocus();
    QTest::keyClick(s.studio, Qt::Key_S);
    QVERIFY2(s.studioReport().isEmpty(), qPrintable(s.studioReport()));

    s.studio->setFocus();
    // With the Studio focused the same key does act: the first press plays and the second returns
    // the button to its stopped text.
    QTest::keyClick(s.studio, Qt::Key_Space);
    QCOMPARE(play->text(), QStringLiteral("❚❚  Pause"));
    QTest::keyClick(s.studio, Qt::Key_Space);
    QCOMPARE(play->text(), stopped);
    kavo::ProjectStore::remove(id);
}

void TestMainWindow::liveMenuDrivesMoments()
{
    Shell s;
    // Set up before the first toggle, so that going live and ending the stream are both counted.
    QSignalSpy liveSpy(s.live, &LivePage::liveChanged);
    s.trigger("&Live", "Mark moment");
    QCOMPARE(s.moments()->count(), 0); // nothing to mark off the air

    s.trigger("&Live", "Go live / End stream");
    QVERIFY(s.live->isLive());
    QCOMPARE(liveSpy.count(), 1);
    s.trigger("&Live", "Mark moment");
    s.trigger("&Live", "Mark moment"); // too close to the first
    QCOMPARE(s.moments()->count(), 1);
    // The second press came at once and was dropped. After 2.1 s the next one counts, so three
    // presses on the air give two moments.
    QTest::qWait(2100);
    s.trigger("&Live", "Mark moment");
    QCOMPARE(s.moments()->count(), 2);
    QCOMPARE(s.liveReport(), QStringLiteral("Moment marked."));

    // With nothing selected the first moment is queued and the next selected.
    s.trigger("&Live", "Queue moment && next");
    // The tick mark at the front of the row's text shows that the moment is queued.
    QVERIFY(s.moments()->item(0)->text().startsWith(QStringLiteral("✓ ")));
    QCOMPARE(s.moments()->currentRow(), 1);

    // Still on the air, so the command answers with a message that says when rendering will
    // happen.
    s.trigger("&Live", "Render queued moments");
    QCOMPARE(s.liveReport(),
             QStringLiteral("Queued moments render once the stream has ended and the recording is saved."));

    s.trigger("&Live", "Go live / End stream");
    QVERIFY(!s.live->isLive());
    QCOMPARE(liveSpy.count(), 2);
    // The second emission is the one for ending the stream, and its first argument is the new
    // state.
    QCOMPARE(liveSpy.at(1).at(0).toBool(), false);
}

void TestMainWindow::ctrlLGoesLiveOnce()
{
    // The page's live button names Ctrl+L but leaves the shortcut to the
    // Live menu: two equal shortcuts would be ambiguous and neither would fire.
    Shell s;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QSignalSpy liveSpy(s.live, &LivePage::liveChanged);
    QTest::keyClick(s.window.get(), Qt::Key_L, Qt::ControlModifier);
    // The count shows that one press makes one change. A press handled twice would switch the
    // stream on and off again, giving two signals and a page that isn't live.
    QTRY_COMPARE(liveSpy.count(), 1);
    QVERIFY(s.live->isLive());
    QTest::keyClick(s.window.get(), Qt::Key_L, Qt::ControlModifier);
    QTRY_COMPARE(liveSpy.count(), 2);
    QVERIFY(!s.live->isLive());
}

void TestMainWindow::liveFlagShowsOnTabFromAnyPage()
{
    Shell s;
    s.window->showStudio();
    // Toggled on the page itself while the Studio is in front: the tab's text must follow, and the
    // window must not jump to Live.
    s.live->toggleLive();
    QCOMPARE(s.liveTab->text(), QStringLiteral("● LIVE"));
    QVERIFY(s.onStudio());
    s.live->toggleLive();
    QCOMPARE(s.liveTab->text(), QStringLiteral("LIVE"));
}

void TestMainWindow::titleFollowsDraftAndLivePage()
{
    Shell s;
    s.window->showStudio();
    // The test emits the page's signal itself, so the title can be checked without a stored draft.
    emit s.studio->titleChanged(QStringLiteral("Beach day"));
    QCOMPARE(s.window->windowTitle(), QStringLiteral("Beach day — Kavo Studio"));
    s.window->showLive();
    QCOMPARE(s.window->windowTitle(), QStringLiteral("Kavo Studio"));
}

void TestMainWindow::draftFromLiveOpensStudio()
{
    const QString id = saveDraft(QStringLiteral("Stream highlights"));
    Shell s;
    // Stands for the Live page asking for a draft to be opened. The checks follow directly, so the
    // window has to react within the emit.
    emit s.live->openProject(id);
    QVERIFY(s.onStudio());
    QVERIFY(s.tabsShow(false));
    QCOMPARE(s.window->windowTitle(), QStringLiteral("Stream highlights — Kavo Studio"));
    kavo::ProjectStore::remove(id);
}

void TestMainWindow::draftFromLiveThatIsGoneWarns()
{
    Shell s;
    QString title;
    // Has to be watching before the emit below, because the warning blocks until it is closed.
    auto seen = whenModal([&](QWidget* modal) {
        title = modal->windowTitle();
        modal->close();
    });
    // An id under which no draft was stored. The window still moves to the Studio, but its title
    // names no draft.
    emit s.live->openProject(QStringLiteral("6F1C2A34-8B0D-4E55-9C1A-0123456789AB"));
    QVERIFY(seen->seen());
    QCOMPARE(title, QStringLiteral("Couldn't open the draft"));
    QVERIFY(s.onStudio());
    QCOMPARE(s.window->windowTitle(), QStringLiteral("Kavo Studio"));
}

void TestMainWindow::studioShowsTheStoredDrafts()
{
    removeAllDrafts();
    Shell s;
    // Saved after the window was built: showing the Studio lists it.
    const QString id = saveDraft(QStringLiteral("Made elsewhere"));
    QTest::mouseClick(s.studioTab, Qt::LeftButton);
    auto* drafts = s.studio->findChild<QListWidget*>();
    QCOMPARE(drafts->count(), 1);
    // A row carries its draft's id under Qt::UserRole, so this checks which draft is listed and
    // not just that there is one.
    QCOMPARE(drafts->item(0)->data(Qt::UserRole).toString(), id);
    kavo::ProjectStore::remove(id);
}

void TestMainWindow::latestDraftOpensForScreenshot()
{
    removeAllDrafts();
    {
        Shell s;
        s.window->showStudioWithLatestDraft(); // no drafts: the empty Studio
        QVERIFY(s.onStudio());
        QCOMPARE(s.window->windowTitle(), QStringLiteral("Kavo Studio"));
    }
    for (const char* name : {"First", "Second", "Third"}) {
        saveDraft(QString::fromLatin1(name));
        // Keeps the modification times apart, as the order of the list depends on them.
        QTest::qWait(20);
    }
    // Saving the oldest one again makes it the most recently modified.
    kavo::Project first = kavo::ProjectStore::list().last();
    // The list runs from newest to oldest: Third, Second, First. Saving First again moves it to
    // the front, so the title must name First; picking the draft created last would give Third.
    QCOMPARE(first.name, QStringLiteral("First"));
    QVERIFY(kavo::ProjectStore::save(first));
    const QString newest = first.name;

    Shell s;
    s.window->showStudioWithLatestDraft();
    QVERIFY(s.onStudio());
    QVERIFY(s.tabsShow(false));
    QCOMPARE(s.window->windowTitle(), newest + QStringLiteral(" — Kavo Studio"));
    removeAllDrafts();
}

void TestMainWindow::settingsRebuildsAssistantsOnlyWhenAccepted()
{
    // Turns on one assistant so that the pane has a single tab to follow. The setting outlasts the
    // window and is turned off again at the end.
    kavo::AssistantChat::setEnabled(kavo::AssistantChat::Claude, true);
    Shell s;
    kavo::AssistantPane* pane = s.studio->assistantPane();
    QVERIFY(pane);
    QCOMPARE(pane->tabWidget()->count(), 1);
    // A rebuild makes new panels; a cancelled dialog keeps the old one.
    QPointer<QWidget> panel = pane->tabWidget()->widget(0);
    QCOMPARE(menuAction(*s.window, "&File", "Settings…")->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    auto seen = whenModal([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    s.trigger("&File", "Settings…");
    QVERIFY(seen->seen());
    // Gives a deferred deletion time to run. Without the wait, an old panel already marked for
    // deletion would still look alive below.
    QTest::qWait(20);
    QVERIFY(panel);
    QCOMPARE(pane->tabWidget()->widget(0), panel.data());

    // A watch answers one dialog, so the second opening needs a new one.
    seen = whenModal([](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Settings"));
        qobject_cast<QDialog*>(dialog)->accept();
    });
    s.trigger("&File", "Settings…");
    QVERIFY(seen->seen());
    // The QPointer turns null once the old panel is destroyed, which proves the rebuild. The check
    // retries because the deletion may wait for the event loop.
    QTRY_VERIFY(!panel);
    QCOMPARE(pane->tabWidget()->count(), 1);
    QCOMPARE(pane->tabWidget()->tabText(0), QStringLiteral("Claude"));
    QVERIFY2(s.studioReport().isEmpty(), qPrintable(s.studioReport()));
    kavo::AssistantChat::setEnabled(kavo::AssistantChat::Claude, false);
}

void TestMainWindow::closingWhileLiveAsks_data()
{
    // Closing the window and choosing Exit are crossed with both answers, so the two ways out have
    // to behave alike.
    QTest::addColumn<bool>("throughExit");
    QTest::addColumn<bool>("answerYes");
    QTest::newRow("close, No") << false << false;
    QTest::newRow("close, Yes") << false << true;
    QTest::newRow("File › Exit, No") << true << false;
    QTest::newRow("File › Exit, Yes") << true << true;
}

void TestMainWindow::closingWhileLiveAsks()
{
    QFETCH(bool, throughExit);
    QFETCH(bool, answerYes);

    Shell s;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    s.live->toggleLive();

    QString title, text;
    auto seen = whenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        // Clicking the box's own button ends its event loop, which lets the blocked close or Exit
        // carry on with that answer.
        box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    if (throughExit)
        s.trigger("&File", "Exit");
    else
        s.window->close();

    QVERIFY(seen->seen());
    QCOMPARE(title, QStringLiteral("End the stream?"));
    QCOMPARE(text, QStringLiteral("You're live. Quitting ends the stream (the recording is kept)."));
    // Yes hides the window and No keeps it. The Shell still owns the window after it closes, so it
    // can be asked here.
    QCOMPARE(s.window->isVisible(), !answerYes);
    QVERIFY(s.live->isLive()); // the question itself stops nothing
}

void TestMainWindow::closingWhenNotLiveDoesNotAsk()
{
    Shell s;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    auto seen = whenModal([](QWidget* modal) { modal->close(); }, 300);
    QVERIFY(s.window->close());
    // Longer than the watch's 300 ms, so a question that came up shortly after the close would be
    // noticed too.
    QTest::qWait(400);
    QVERIFY(!seen->seen());
}

// The open draft's last changes can't be written when the window closes:
// the user is told why before the program goes, and the window still closes.
void TestMainWindow::closingWarnsWhenTheLastSaveFails()
{
    removeAllDrafts();
    Shell s;
    s.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.window.get()));
    // The "%1" in the name is deliberate test data: if the warning filled in its texts one after
    // another, a later one could land inside the name. The check below wants "50%1 off" unchanged.
    const QString id = saveDraft(QStringLiteral("Closing 50%1 off"));
    s.studio->openDraft(id);
    QCOMPARE(s.studio->project.id, id);
    // Leaves the open draft with a new name. The warning must quote this one, not the name the
    // draft was first saved under.
    s.studio->applyEdit([](kavo::Project& d) { d.name = QStringLiteral("Last words 50%1 off"); });
    // The draft's folder is replaced by a file: nothing can be written there.
    const QString folder = kavo::ProjectStore::projectsRoot() + QLatin1Char('/') + id;
    // The folder has to go first, since a file can't be created under the name of an existing
    // directory.
    QVERIFY(QDir(folder).removeRecursively());
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString title;
    QString text;
    auto seen = whenModal([&](QWidget* modal) {
        // The text is read only from a message box, but whatever opened is closed, so that the
        // close below can't hang.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            title = box->windowTitle();
            text = box->text();
        }
        modal->close();
    });
    // True means that the close was accepted, although the save failed.
    QVERIFY(s.window->close());
    QVERIFY(seen->seen());
    QCOMPARE(title, QStringLiteral("Couldn't save the draft"));
    QVERIFY2(text.startsWith(QStringLiteral("“Last words 50%1 off” couldn't be saved before Kavo Studio closes")),
             qPrintable(text));
    // The system's own reason: the path now leads through a plain file where a folder is needed.
    QVERIFY2(text.endsWith(QStringLiteral(": Not a directory")), qPrintable(text));
    // Takes the blocking file away again, so that later tests find the drafts folder without it.
    QVERIFY(QFile::remove(folder));
}

void TestMainWindow::websiteOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("opened"); // empty: refused with a message
    // An invalid QVariant stands for no stored setting, in which case the built-in address is
    // expected.
    QTest::newRow("built-in") << QVariant() << "https://kavo.studio/";
    QTest::newRow("stored https") << QVariant("https://example.org/kavo") << "https://example.org/kavo";
    // Spaces around the stored address are dropped before it is opened.
    QTest::newRow("stored http, spaces") << QVariant("  http://example.org/ ") << "http://example.org/";
    QTest::newRow("local file") << QVariant("file:///etc/passwd") << "";
    QTest::newRow("other scheme") << QVariant("javascript:alert(1)") << "";
    QTest::newRow("not an address") << QVariant("kavo website") << "";
}

void TestMainWindow::websiteOpensOnlyWebAddresses()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, opened);

    // Writes the setting directly, under the names the window has to read it from. A row without a
    // value removes the key, so nothing from the row before is left.
    QSettings settings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio"));
    if (stored.isValid())
        settings.setValue(QStringLiteral("help/website"), stored);
    else
        settings.remove(QStringLiteral("help/website"));
    // Written out before the window exists, so the command sees this row's value.
    settings.sync();

    UrlCatcher catcher;
    // The refused schemes get the catcher as well: if one were opened by mistake, it would show up
    // in the list instead of reaching the desktop.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");

    Shell s;
    QString warning;
    auto seen = whenModal([&](QWidget* modal) {
        warning = qobject_cast<QMessageBox*>(modal)->text();
        modal->close();
    }, 1000);
    s.trigger("&Help", "Kavo website");
    if (!opened.isEmpty()) {
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(opened)});
    } else {
        QTRY_VERIFY(seen->seen());
        QVERIFY(catcher.opened.isEmpty());
        QVERIFY2(warning.contains(QStringLiteral("https://")), qPrintable(warning));
    }
    // The handlers point at a local object, so they must be gone before it is destroyed.
    for (const char* scheme : {"http", "https", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

KAVO_GUI_TEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
