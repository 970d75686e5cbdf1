// The real Studio page over a real projects folder: the drafts panel and its
// texts, autosave, the editing commands and the inspector, each change one
// undo step, and the preview following the latest draft.

#include "studio_fixture.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "support/small_disk.h"

#include "app/theme.h"
#include "media/renderer.h"
#include "media/text_motion.h"
#include "model/compounds.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/preview_frames.h"
#include "studio/preview_view.h"
#include "studio/studio_page.h"
#include "studio/timeline_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <memory>
#include <stdexcept>

using kavo::Project;
using kavo::ProjectStore;
using kavo::StudioPage;
using kavo::TimelineView;
using namespace kavo::studiotest;

namespace {

// The draft's JSON without the save stamp, for comparing drafts.
QJsonObject content(const Project& p)
{
    QJsonObject o = p.toJson();
    o.remove(QStringLiteral("modifiedAt"));
    return o;
}

// Bundles a real page with scripted dialogs. Tests queue answers in items, fileAnswers and
// confirmations before calling the page, and afterwards read what was shown from asked and
// messages. A dialog whose queue is empty counts as cancelled, which several tests use on purpose.
struct Page {
    std::unique_ptr<StudioPage> page = std::make_unique<StudioPage>(nullptr);
    ScriptedDialogs answers;

    // The scripted answers go in before a test can call the page, because a real modal dialog
    // would block the test in its own event loop.
    Page()
    {
        answers.installOn(*page);
        page->resize(1280, 800);
    }
    TimelineView* timeline() const { return page->findChild<TimelineView*>(); }
    kavo::PreviewView* preview() const { return page->findChild<kavo::PreviewView*>(); }
    QListWidget* drafts() const { return page->findChild<QListWidget*>(); }
    template <typename T>
    T* child(const char* name) const
    {
        // Looks a widget up by object name and type. The result is null when either doesn't match,
        // and most callers use it without a check, so renaming a widget in the page means renaming
        // it here too.
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button(const QString& text) const
    {
        // The whole label has to match, spacing included: the split button is found as "Split  S"
        // with two spaces. The first match wins, and null means that no button has the text.
        for (QPushButton* b : page->findChildren<QPushButton*>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    QString status() const { return child<QLabel>("studioStatus")->text(); }
    // Selects through the timeline, as a click there would, so the inspector has to follow the
    // selection by itself. The kinds are those of TimelineView, and None goes with index -1.
    void select(int kind, int index) const { timeline()->setSelection({kind, index}); }
    // Opens a draft saved from draft.
    void open(Project& draft) const
    {
        // The draft must be on disk first, since openDraft takes only an id. Opening also starts a
        // fresh undo history, so the first undo in a test can't reach past this state. A failed
        // check here returns from this helper alone, not from the calling test.
        QVERIFY(ProjectStore::save(draft));
        page->openDraft(draft.id);
        QCOMPARE(page->project.id, draft.id);
    }
};

} // namespace

// Qt Test runs the private slots in order, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests share the media files and the projects folder, while each one
// makes its own Page.
class TestStudioPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every test and every data row. Checks such as "the list has one draft" depend on
    // this empty start, because the projects folder is the same for the whole run.
    void init() { removeAllDrafts(); }

    void scriptedDraftLife();
    void importWithoutADraftPicksTheShape_data();
    void importWithoutADraftPicksTheShape();
    void addMediaIsOneStep();
    void draftsListTexts_data();
    void draftsListTexts();
    void hostileDraftIdStaysInsideTheProjectsFolder();
    void openingTheOpenDraftKeepsItsHistory();
    void switchingDraftsWritesThePendingSave();
    void aFailedSaveIsNeverSilent();
    void changesOfAFailedSaveAreKept_data();
    void changesOfAFailedSaveAreKept();
    void fullDiskSaveIsShownAndRetried();
    void commands_data();
    void commands();
    void typingIsOneStepPerStretch();
    void inspectorKeepsValuesItCannotShow();
    void colours_data();
    void colours();
    void animationChoice();
    void previewShowsTheLatestDraft();
    void playheadStaysInsideAShorterDraft_data();
    void playheadStaysInsideAShorterDraft();
    void playButtonKeepsItsWidth();
    void speechCommandsOpenTheirDialogs();

private:
    // A draft with two 2 s clips, a text, a sound and an overlay, opened.
    void openRichDraft(Page& p, bool grouped = false);

    // Lives as long as the test object. The files are made once in initTestCase and then only
    // read, so a test must not change or delete them; one test even checks that deleting a draft
    // leaves them in place.
    QTemporaryDir media = kavo::test::makeTempDir();
    QString red, blue, wide, tone, picture, broken;
};

void TestStudioPage::initTestCase()
{
    QVERIFY(media.isValid());
    // The blank in the name is deliberate: a draft made by importing this file is expected to be
    // called "red clip", the file name without its suffix.
    red = media.filePath(QStringLiteral("red clip.mp4"));
    blue = media.filePath(QStringLiteral("blue.mp4"));
    wide = media.filePath(QStringLiteral("wide.mp4"));
    tone = media.filePath(QStringLiteral("tone.wav"));
    picture = media.filePath(QStringLiteral("still.png"));
    broken = media.filePath(QStringLiteral("broken.mp4"));
    QVERIFY(makeClip(red, QStringLiteral("red"), QSize(270, 480), 2));
    QVERIFY(makeClip(blue, QStringLiteral("blue"), QSize(270, 480), 2));
    // The one landscape file, 640x360. Importing it first has to give a 16:9 draft, while the
    // 270x480 clips give 9:16.
    QVERIFY(makeClip(wide, QStringLiteral("green"), QSize(640, 360), 1, false));
    // Two seconds of a plain tone with no picture, so importing it tests the path where a file has
    // sound but no shape to take over.
    QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=frequency=1000:duration=2")},
                      tone));
    QVERIFY(makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("color=c=yellow:s=320x240"), QStringLiteral("-frames:v"), QStringLiteral("1")},
                      picture));
    // Plain text under a video's suffix: the name looks like media, so the failure has to come
    // from reading the file. The QFile closes when the function returns, which puts the text on
    // disk before any test runs.
    QFile junk(broken);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("this is no video");
}

void TestStudioPage::openRichDraft(Page& p, bool grouped)
{
    // The two clips meet at 2 s and end at 4 s. The command rows rely on this: a split at 1.0
    // falls inside a clip, one at 2.0 on the cut and one at 9 past the end.
    Project draft = Project::create(QStringLiteral("Rich"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    draft.appendVideo(blue, 2);
    draft.addText(0.5, QStringLiteral("Hello"), 2);
    draft.addAudio(tone, 2, 1, QStringLiteral("music"));
    draft.addOverlay(red, 1, 1);
    // The group is made before the draft is opened, so it belongs to the starting state and not to
    // the history. Undoing an ungroup therefore has to bring it back.
    if (grouped)
        draft.createCompound(0.5, 2.5, QStringLiteral("Compound"));
    p.open(draft);
}

void TestStudioPage::scriptedDraftLife()
{
    Page p;
    // Connected before the first draft exists, so the signal sent by newDraft itself is counted.
    QSignalSpy titles(p.page.get(), &StudioPage::titleChanged);

    // New: the shape is asked; the draft is saved and opened.
    p.answers.items << QStringLiteral("16:9 — landscape");
    p.page->newDraft();
    QCOMPARE(p.answers.asked, QStringList{QStringLiteral("New draft")});
    QVERIFY(p.page->draftOpen);
    QCOMPARE(p.page->project.name, QStringLiteral("Untitled"));
    QCOMPARE(p.page->project.aspectRatio, QStringLiteral("16:9"));
    // Creating and opening are one action to the user, so the title may be announced only once for
    // both.
    QCOMPARE(titles.count(), 1);
    QCOMPARE(titles.last().at(0).toString(), QStringLiteral("Untitled"));
    QCOMPARE(p.drafts()->count(), 1);
    // The row is the name, a line break, then shape, length and time of the last change. The time
    // depends on when the test runs, so only the part before it is compared.
    QVERIFY2(p.drafts()->item(0)->text().startsWith(QStringLiteral("Untitled\n16:9 · 0:00 · ")),
             qPrintable(p.drafts()->item(0)->text()));
    QCOMPARE(p.drafts()->currentItem(), p.drafts()->item(0));
    QCOMPARE(p.child<QLineEdit>("nameEdit")->text(), QStringLiteral("Untitled"));
    QCOMPARE(p.preview()->currentAspect(), QSize(1920, 1080));

    // A cancelled New does nothing.
    p.page->newDraft();
    // The queue of items was used up by the first New, so this second one got no answer and no
    // draft may have been stored.
    QCOMPARE(ProjectStore::list().size(), 1);

    // Import into the open draft: a clip, a sound and a file that isn't media.
    p.answers.fileAnswers << QStringList{red, tone, broken};
    // The three files take three routes: the video goes to the clip track, the tone to the sounds
    // as music, and the unreadable file into a message. One bad file must not stop the others from
    // being added.
    p.page->importMedia();
    QCOMPARE(p.page->project.videoClips.size(), 1);
    QCOMPARE(p.page->project.audioClips.size(), 1);
    QCOMPARE(p.page->project.audioClips.at(0).kind, QStringLiteral("music"));
    QCOMPARE(p.answers.messages.size(), 1);
    QCOMPARE(p.answers.messages.last().kind, QStringLiteral("warn"));
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Some files couldn't be added"));
    // A message has one line per failed file, "name: reason". With a single failure there is no
    // line break, which also shows that the reason was cut to one line.
    QVERIFY2(p.answers.lastText().startsWith(QStringLiteral("broken.mp4: ")), qPrintable(p.answers.lastText()));
    QVERIFY(!p.answers.lastText().contains(QLatin1Char('\n')));
    QCOMPARE(p.child<QLabel>("timeLabel")->text(), QStringLiteral("0:00.0 / 0:02.0"));

    // Rename: blanks around the name go, the edit keeps what was typed.
    auto* name = p.child<QLineEdit>("nameEdit");
    // QLineEdit::setText doesn't send editingFinished, so the tests send it by hand to stand for
    // pressing Enter or leaving the box.
    name->setText(QStringLiteral("  Beach <b>day</b>  "));
    emit name->editingFinished();
    QCOMPARE(p.page->project.name, QStringLiteral("Beach <b>day</b>"));
    QCOMPARE(name->text(), QStringLiteral("  Beach <b>day</b>  "));
    QCOMPARE(titles.last().at(0).toString(), QStringLiteral("Beach <b>day</b>"));
    // A name of blanks only is empty once trimmed and falls back to "Untitled". That is an undo
    // step of its own, so the undo below returns to the Beach name and not to the one before it.
    name->setText(QStringLiteral("   "));
    emit name->editingFinished();
    QCOMPARE(p.page->project.name, QStringLiteral("Untitled"));
    p.page->undo();
    QCOMPARE(p.page->project.name, QStringLiteral("Beach <b>day</b>"));
    // The box and the title follow the undo, so leaving the box keeps it.
    QCOMPARE(name->text(), QStringLiteral("Beach <b>day</b>"));
    QCOMPARE(titles.last().at(0).toString(), QStringLiteral("Beach <b>day</b>"));
    // Leaving the box commits whatever it holds. Had the undo left the blanks in it, this would
    // rename the draft to "Untitled" again.
    emit name->editingFinished();
    QCOMPARE(p.page->project.name, QStringLiteral("Beach <b>day</b>"));

    // Autosave: nothing is written at once, everything 800 ms after the last change.
    const QString id = p.page->project.id;
    // The stored copy still has its first name although the open draft has been renamed several
    // times. This holds only while less than 800 ms have passed since the last change, so no slow
    // step may go in above it.
    QCOMPARE(ProjectStore::load(id).name, QStringLiteral("Untitled"));
    QVERIFY(waitFor([&] { return ProjectStore::load(id).name == QStringLiteral("Beach <b>day</b>"); }, 3000));
    QCOMPARE(ProjectStore::load(id).videoClips.size(), 1);
    // The panel has to follow the autosave without being asked: the row now has the new name and
    // the 2 s of the imported clip.
    QVERIFY(waitFor([&] { return p.drafts()->item(0)->text().startsWith(QStringLiteral("Beach <b>day</b>\n16:9 · 0:02 · ")); }));

    // Delete: asked by name; the open draft closes and its media stay.
    p.drafts()->setCurrentRow(0);
    p.answers.confirmations << false;
    // The list's first action is the delete command and works on the current row, which is why the
    // row is set first. The queued false stands for refusing the question, so the draft stays
    // open.
    p.drafts()->actions().at(0)->trigger();
    QVERIFY(p.page->draftOpen);
    QCOMPARE(p.answers.messages.last().text,
             QStringLiteral("Delete “Beach <b>day</b>”? Its media files stay where they are."));
    QCOMPARE(p.drafts()->actions().at(0)->text(), QStringLiteral("Delete draft"));
    p.answers.confirmations << true;
    p.drafts()->actions().at(0)->trigger();
    QCOMPARE(p.answers.messages.last().kind, QStringLiteral("confirm"));
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Delete draft"));
    QVERIFY(!p.page->draftOpen);
    QCOMPARE(p.drafts()->count(), 0);
    QVERIFY(ProjectStore::list().isEmpty());
    // Deleting a draft removes its own folder only; the imported file lies elsewhere and has to
    // survive.
    QVERIFY(QFile::exists(red));
    QVERIFY(p.preview()->currentImage().isNull());
    QCOMPARE(p.preview()->currentMessage(), QStringLiteral("Open a draft, or import a video to start."));
    QCOMPARE(p.child<QLabel>("timeLabel")->text(), QStringLiteral("0:00.0 / 0:00.0"));
    // Undo does nothing now, and the dropped autosave never brings it back.
    p.page->undo();
    QVERIFY(!p.page->draftOpen);
    // Waits a little longer than the 800 ms autosave delay. A save still pending for the deleted
    // draft would have fired by then and put it back in the list.
    QTest::qWait(900);
    QVERIFY(ProjectStore::list().isEmpty());
}

void TestStudioPage::importWithoutADraftPicksTheShape_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QSize>("renderSize");
    QTest::newRow("landscape video") << "wide.mp4" << "wide" << "16:9" << QSize(1920, 1080);
    QTest::newRow("portrait video") << "red clip.mp4" << "red clip" << "9:16" << QSize(1080, 1920);
    // A sound has no picture size to go by, so the draft gets the 9:16 default.
    QTest::newRow("sound") << "tone.wav" << "tone" << "9:16" << QSize(1080, 1920);
    // The draft is made and named after the file even though nothing in the file can be read, so a
    // failed first import still leaves an open draft.
    QTest::newRow("unreadable") << "broken.mp4" << "broken" << "9:16" << QSize(1080, 1920);
}

void TestStudioPage::importWithoutADraftPicksTheShape()
{
    QFETCH(QString, first);
    QFETCH(QString, name);
    QFETCH(QString, aspect);
    QFETCH(QSize, renderSize);
    Page p;
    // Only a file answer is queued, no shape. The page has to work the shape out from the first
    // file, and the check on asked shows that no second question came up.
    p.answers.fileAnswers << QStringList{media.filePath(first)};
    p.page->importMedia();
    QCOMPARE(p.answers.asked, QStringList{QStringLiteral("Import media")});
    QVERIFY(p.page->draftOpen);
    QCOMPARE(p.page->project.name, name);
    QCOMPARE(p.page->project.aspectRatio, aspect);
    QCOMPARE(p.page->project.renderSize, renderSize);
    QCOMPARE(ProjectStore::list().size(), 1);

    // Cancelling the file dialog does nothing at all.
    Page q;
    // This page has no queued file answer, so its dialog is cancelled. It shares the projects
    // folder with the first page, hence the one draft that is still listed.
    q.page->importMedia();
    QVERIFY(!q.page->draftOpen);
    QCOMPARE(ProjectStore::list().size(), 1);
}

void TestStudioPage::addMediaIsOneStep()
{
    Page p;
    Project draft = Project::create(QStringLiteral("Adds"), QStringLiteral("9:16"));
    p.open(draft);
    // Taken after opening, when the history is empty. However many steps follow, undoing them all
    // has to lead back to exactly this content.
    const QJsonObject before = content(p.page->project);

    // Nothing readable: still one step, and undo gives the same draft back.
    p.page->addMedia({broken, media.filePath(QStringLiteral("missing.mp4"))});
    QCOMPARE(p.answers.messages.size(), 1);
    // Two failed files give two lines in one message box, so there is one line break.
    QCOMPARE(p.answers.lastText().count(QLatin1Char('\n')), 1);
    QVERIFY(p.answers.lastText().contains(QStringLiteral("missing.mp4: ")));
    // Takes back the step in which nothing was added, so the history is at its start again for the
    // next part.
    p.page->undo();
    QCOMPARE(content(p.page->project), before);

    // A picture is a 3 s clip; sound goes to the playhead as music.
    p.page->addMedia({picture, red});
    // Clips are appended in the order given: the picture fills 0 to 3 s and the red clip starts at
    // 3 s, which makes the draft 5 s long.
    QCOMPARE(p.page->project.videoClips.size(), 2);
    QCOMPARE(p.page->project.videoClips.at(0).timelineRange.duration, 3.0);
    QCOMPARE(p.page->project.videoClips.at(1).timelineRange.start, 3.0);
    // The playhead is put at 4 s, inside the 5 s draft and on no clip edge, so a sound that landed
    // at the start, at a cut or at the end would be noticed.
    p.page->seek(4.0);
    p.page->addMedia({tone});
    QCOMPARE(p.page->project.audioClips.size(), 1);
    QCOMPARE(p.page->project.audioClips.at(0).timelineRange.start, 4.0);
    // The length is read from the file and not given by the test, so it is compared with some
    // tolerance.
    QVERIFY(qAbs(p.page->project.audioClips.at(0).timelineRange.duration - 2.0) < 0.05);
    // Two undos for two calls: the first removes the sound, the second the picture and the clip
    // together.
    p.page->undo();
    p.page->undo();
    QCOMPARE(content(p.page->project), before);
}

void TestStudioPage::draftsListTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("shown");
    // Lengths are cut down to whole seconds, never rounded up: 59.99 s shows as 0:59, and 83.9 s
    // becomes 83, which is 1:23. Seconds have two digits and minutes aren't padded.
    QTest::newRow("59.99 s") << "Long one" << 59.99 << "0:59";
    QTest::newRow("83.9 s") << "Long one" << 83.9 << "1:23";
    QTest::newRow("600 s") << "Long one" << 600.0 << "10:00";
    QTest::newRow("empty") << "Long one" << 0.0 << "0:00";
    // Names are shown as typed, never filled in like a message template.
    QTest::newRow("percent one") << "Promo 50%1 off" << 83.9 << "1:23";
    // With chained QString::arg calls, a "%2" inside the name would be taken as the place for the
    // next value. A name made of markers shows at once if the row is built that way.
    QTest::newRow("every marker") << "%1%2%3%4%5 %9" << 0.0 << "0:00";
    // The row has a line break of its own after the name. One inside the name must come through
    // unchanged and must not be taken for it.
    QTest::newRow("two lines") << "Two\nlines" << 0.0 << "0:00";
}

void TestStudioPage::draftsListTexts()
{
    QFETCH(QString, name);
    QFETCH(double, seconds);
    QFETCH(QString, shown);
    Project draft = Project::create(name, QStringLiteral("4:5"));
    // At 0 no clip is added, so this row is a draft with an empty track and not one with a clip of
    // no length.
    if (seconds > 0)
        draft.appendVideo(red, seconds);
    QVERIFY(ProjectStore::save(draft));
    Page p;
    p.page->refreshDraftsPanel();
    QCOMPARE(p.drafts()->count(), 1);
    // Read after the save, because the row has to show the stamp that was stored. It is formatted
    // in local time just as the panel does it, so a change to the panel's format has to be made
    // here too.
    const QString when = draft.modifiedAt.toLocalTime().toString(QStringLiteral("MMM d, h:mm ap"));
    QCOMPARE(p.drafts()->item(0)->text(), name + QStringLiteral("\n4:5 · ") + shown + QStringLiteral(" · ") + when);
    // The row keeps the draft's id as item data, since the visible text can't identify it: two
    // drafts may share name, shape, length and minute.
    QCOMPARE(p.drafts()->item(0)->data(Qt::UserRole).toString(), draft.id);
    // Filling the list opens nothing.
    QVERIFY(!p.page->draftOpen);

    // Delete asks about the draft by its own name.
    p.drafts()->setCurrentRow(0);
    p.answers.confirmations << false;
    p.drafts()->actions().at(0)->trigger();
    QCOMPARE(p.answers.lastText(),
             QStringLiteral("Delete “") + name + QStringLiteral("”? Its media files stay where they are."));
    QCOMPARE(ProjectStore::list().size(), 1);
}

// The folder's own name has to count as the id, whatever the JSON says. Joined to the projects
// folder, "../.." would point two levels up, so a delete that used it would take far more than
// this draft, the file next to the projects folder included.
void TestStudioPage::hostileDraftIdStaysInsideTheProjectsFolder()
{
    // A folder made by another device whose project.json claims the id
    // "../..", next to a file outside the projects folder that must survive.
    const QString root = ProjectStore::projectsRoot();
    const QString outside = QDir(root).absoluteFilePath(QStringLiteral("../keep-me.txt"));
    QVERIFY(writeFile(outside, "precious"));
    const QString folderId = QStringLiteral("0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B");
    QVERIFY(QDir().mkpath(root + QLatin1Char('/') + folderId + QStringLiteral("/media")));
    QJsonObject json = Project::create(QStringLiteral("Sneaky"), QStringLiteral("9:16")).toJson();
    // Everything else in the JSON is a normal draft, so the id alone decides how this test goes.
    json.insert(QStringLiteral("id"), QStringLiteral("../.."));
    QVERIFY(writeFile(root + QLatin1Char('/') + folderId + QStringLiteral("/project.json"),
                                  QJsonDocument(json).toJson()));

    Page p;
    p.page->refreshDraftsPanel();
    QCOMPARE(p.drafts()->count(), 1);
    // From here on the id is the folder's name: in the list, in openDraft and in the opened
    // project. The delete below therefore can't get hold of the other value.
    QCOMPARE(p.drafts()->item(0)->data(Qt::UserRole).toString(), folderId);
    p.page->openDraft(folderId);
    QVERIFY(p.page->draftOpen);
    QCOMPARE(p.page->project.id, folderId);

    p.drafts()->setCurrentRow(0);
    p.answers.confirmations << true;
    p.drafts()->actions().at(0)->trigger();
    QVERIFY(!p.page->draftOpen);
    // The delete has to remove exactly this folder. The next two checks show that the file beside
    // the projects folder and the projects folder itself are still there.
    QVERIFY(!QFileInfo::exists(root + QLatin1Char('/') + folderId));
    QVERIFY(QFileInfo::exists(outside));
    QVERIFY(QFileInfo::exists(root));
    // The file lies outside the projects folder, where removing the drafts before the next test
    // doesn't reach, so the test tidies it up itself.
    QFile::remove(outside);
}

void TestStudioPage::openingTheOpenDraftKeepsItsHistory()
{
    Page p;
    openRichDraft(p);
    // This changes the draft in memory only; the stored copy is still called "Rich" until the
    // autosave runs. A reload in the next step would therefore show the old name.
    p.page->applyEdit([](Project& d) { d.name = QStringLiteral("Edited"); });
    QSignalSpy titles(p.page.get(), &StudioPage::titleChanged);
    p.page->openDraft(p.page->project.id);
    QCOMPARE(p.page->project.name, QStringLiteral("Edited")); // not reloaded from disk
    QCOMPARE(titles.count(), 0);
    p.page->undo();
    QCOMPARE(p.page->project.name, QStringLiteral("Rich"));

    // A draft that isn't there: a warning, and the open draft stays.
    p.page->openDraft(QStringLiteral("6F1C2A34-8B0D-4E55-9C1A-0123456789AB"));
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Couldn't open the draft"));
    QVERIFY(!p.answers.lastText().isEmpty());
    QCOMPARE(p.page->project.name, QStringLiteral("Rich"));
    // The redo step has survived as well, so an open that fails touches neither the draft nor its
    // history.
    p.page->redo();
    QCOMPARE(p.page->project.name, QStringLiteral("Edited"));
}

void TestStudioPage::switchingDraftsWritesThePendingSave()
{
    Page p;
    Project other = Project::create(QStringLiteral("Other"), QStringLiteral("1:1"));
    QVERIFY(ProjectStore::save(other));
    openRichDraft(p);
    const QString first = p.page->project.id;
    // The edit only starts the autosave timer. Opening another draft straight away has to write
    // the change before this draft is let go.
    p.page->applyEdit([](Project& d) { d.name = QStringLiteral("Written on switch"); });
    p.page->openDraft(other.id);
    QCOMPARE(p.page->project.id, other.id);
    // Read without waiting: the write has to be finished when openDraft returns, not left to a
    // timer that would by then belong to the other draft.
    QCOMPARE(ProjectStore::load(first).name, QStringLiteral("Written on switch"));
    // A fresh history: undo doesn't reach into the other draft.
    p.page->undo();
    QCOMPARE(p.page->project.name, QStringLiteral("Other"));
}

void TestStudioPage::aFailedSaveIsNeverSilent()
{
    Page p;
    Project other = Project::create(QStringLiteral("Other"), QStringLiteral("1:1"));
    QVERIFY(ProjectStore::save(other));
    openRichDraft(p);
    const QString id = p.page->project.id;
    p.page->applyEdit([](Project& d) { d.name = QStringLiteral("Unsaved"); });
    // The draft's folder is replaced by a file: nothing can be written there.
    const QString folder = ProjectStore::projectsRoot() + QLatin1Char('/') + id;
    // With a plain file where the folder should be, project.json can't be created inside it. This
    // makes every save fail until the file is removed.
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(writeFile(folder, "in the way"));

    QString error;
    QVERIFY(!p.page->saveNow(&error));
    QVERIFY(!error.isEmpty());

    // A further edit after the failure changes the name, so the message below has to use the draft
    // as it is now and not as it was when saving first failed.
    p.page->applyEdit([](Project& d) { d.name = QStringLiteral("Still unsaved"); });
    p.page->openDraft(other.id);
    QCOMPARE(p.answers.messages.last().kind, QStringLiteral("warn"));
    QCOMPARE(p.answers.messages.last().title, QStringLiteral("Couldn't save the draft"));
    QVERIFY2(p.answers.lastText().startsWith(QStringLiteral("“Still unsaved” couldn't be saved, so it stays open: ")),
             qPrintable(p.answers.lastText()));
    // Switching is refused while the changes can't be written, because the open page is then the
    // only place that has them.
    QCOMPARE(p.page->project.id, id);
    QCOMPARE(p.page->project.name, QStringLiteral("Still unsaved"));

    // Once the folder can be written again, switching works.
    QVERIFY(QFile::remove(folder));
    // The same call that was refused now goes through. The draft's folder is gone altogether, so
    // the save has to make it again.
    p.page->openDraft(other.id);
    QCOMPARE(p.page->project.id, other.id);
    QCOMPARE(ProjectStore::load(id).name, QStringLiteral("Still unsaved"));

    QString none;
    // A page without a draft has nothing to save. It reports false with a reason of its own
    // instead of passing for a success.
    Page empty;
    QVERIFY(!empty.page->saveNow(&none));
    QCOMPARE(none, QStringLiteral("No draft is open."));
}

// A save that failed (the autosave's own, or saveNow) with no edit after it
// leaves no timer running; the changes must still be written on a switch or
// when the page goes, never dropped.
void TestStudioPage::changesOfAFailedSaveAreKept_data()
{
    QTest::addColumn<bool>("byAutosave");
    QTest::newRow("autosave") << true;
    QTest::newRow("save now") << false;
}

void TestStudioPage::changesOfAFailedSaveAreKept()
{
    QFETCH(bool, byAutosave);
    // Held by pointer so that the page can be destroyed in the middle of the test, which is the
    // second moment when kept changes have to be written.
    auto p = std::make_unique<Page>();
    Project other = Project::create(QStringLiteral("Other"), QStringLiteral("1:1"));
    QVERIFY(ProjectStore::save(other));
    openRichDraft(*p);
    const QString id = p->page->project.id;
    const QString folder = ProjectStore::projectsRoot() + QLatin1Char('/') + id;
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(writeFile(folder, "in the way"));

    p->page->applyEdit([](Project& d) { d.name = QStringLiteral("Kept"); });
    if (byAutosave) {
        // ignoreMessage also expects the warning: the test fails if it never comes. The pattern
        // covers only the fixed beginning, since the reason after it depends on the system.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Kavo: couldn't save the draft: ")));
        QTimer* autosave = nullptr;
        for (QTimer* t : p->page->findChildren<QTimer*>()) {
            // The timer has no name to look for, so it is known by being single-shot with 800 ms.
            // If the page's autosave delay changes, this number has to change with it.
            if (t->isSingleShot() && t->interval() == 800)
                autosave = t;
        }
        QVERIFY(autosave && autosave->isActive());
        // A single-shot timer turns inactive when it fires, so this waits until the autosave has
        // made its attempt, which fails because of the file in the way.
        QVERIFY(waitFor([&] { return !autosave->isActive(); }, 5000));
    } else {
        QString error;
        QVERIFY(!p->page->saveNow(&error));
    }

    // The switch tries the write again; it fails, so the draft stays open.
    p->page->openDraft(other.id);
    QCOMPARE(p->page->project.id, id);
    QCOMPARE(p->answers.messages.last().title, QStringLiteral("Couldn't save the draft"));

    // Writable again: the page going away writes the changes.
    QVERIFY(QFile::remove(folder));
    // Destroying the page is the last chance to write. No timer is running and no edit has come
    // since the failure, so the page must remember by itself that changes are unsaved.
    p.reset();
    QCOMPARE(ProjectStore::load(id).name, QStringLiteral("Kept"));
}

// A real small file system that fills up while a draft is open: every save
// fails with the system's reason, the page says so and keeps the changes,
// the stored draft stays whole and listed, and once space is back the next
// save (by an edit or by the retry) clears the line.
void TestStudioPage::fullDiskSaveIsShownAndRetried()
{
    // Put in place over the projects folder before the page exists, so everything the page stores
    // goes to the small disk. Where such a disk can't be mounted, the test is skipped with the
    // reason.
    kavo::test::SmallDisk disk(ProjectStore::projectsRoot(), 512);
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.why()));
    Page p;
    // isVisible is false for a child of a hidden window. Without showing the page, the waits for
    // the problem line to appear could never succeed.
    p.page->show();
    openRichDraft(p);
    const QString id = p.page->project.id;
    const QString path = ProjectStore::projectsRoot() + QLatin1Char('/') + id + QStringLiteral("/project.json");
    QFile stored(path);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // The stored bytes from before the disk fills up. They are compared after the failed saves to
    // show that a failure neither cuts the file short nor replaces part of it.
    const QByteArray before = stored.readAll();
    stored.close();
    auto* problem = p.child<QLabel>("saveProblem");
    QVERIFY(problem && !problem->isVisible());
    QTimer* retry = nullptr;
    for (QTimer* t : p.page->findChildren<QTimer*>()) {
        // The retry timer is known by repeating every 30 s, unlike the single-shot autosave, so a
        // new interval in the page has to be entered here too.
        if (!t->isSingleShot() && t->interval() == 30000)
            retry = t;
    }
    QVERIFY(retry);

    QVERIFY(disk.fill());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Kavo: couldn't save the draft: ")));
    // The "%1" in the name checks that the problem line, like the drafts list, inserts names as
    // typed.
    p.page->applyEdit([](Project& d) { d.name = QStringLiteral("Full 50%1"); });
    const QString shown = QStringLiteral("Couldn't save “Full 50%1”: No space left on device. Your changes are kept.");
    QVERIFY(waitFor([&] { return problem->isVisible(); }, 5000));
    QCOMPARE(problem->text(), shown);
    // Plain text, so that a name with tags in it is shown literally and not read as markup.
    QCOMPARE(problem->textFormat(), Qt::PlainText);
    QVERIFY(retry->isActive());

    QString error;
    QVERIFY(!p.page->saveNow(&error));
    // saveNow hands back the bare reason. The draft's name and the promise that changes are kept
    // are added by the page's line.
    QCOMPARE(error, QStringLiteral("No space left on device"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), before);
    stored.close();
    QCOMPARE(ProjectStore::list().size(), 1);
    QCOMPARE(p.drafts()->count(), 1);
    QCOMPARE(p.page->project.name, QStringLiteral("Full 50%1"));

    // Space back, no edit: the retry writes the draft (sooner than 30 s here).
    disk.release();
    // The shorter interval applies to the running timer at once. No edit is made here, so only the
    // retry can write the draft and hide the line.
    retry->setInterval(50);
    QVERIFY(waitFor([&] { return !problem->isVisible(); }, 5000));
    QCOMPARE(ProjectStore::load(id).name, QStringLiteral("Full 50%1"));
    // After a successful write there is nothing left to retry, so the timer has to stop.
    QVERIFY(!retry->isActive());
    QVERIFY(p.drafts()->item(0)->text().startsWith(QStringLiteral("Full 50%1\n")));

    // Full again: the next edit's autosave shows it, the one after space is
    // back clears it.
    QVERIFY(disk.fill());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Kavo: couldn't save the draft: ")));
    p.page->applyEdit([](Project& d) { d.name = QStringLiteral("Again"); });
    QVERIFY(waitFor([&] { return problem->isVisible(); }, 5000));
    disk.release();
    // At 60 s the retry can't fire within the 5 s wait below, so only the autosave of the next
    // edit can clear the line. No events run between freeing the disk and this call, so the retry
    // can't get in first.
    retry->setInterval(60000);
    p.page->applyEdit([](Project& d) { d.name = QStringLiteral("Saved"); });
    QVERIFY(waitFor([&] { return !problem->isVisible(); }, 5000));
    QCOMPARE(ProjectStore::load(id).name, QStringLiteral("Saved"));
    p.page.reset();
}

void TestStudioPage::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("steps"); // 1 or 0
    QTest::addColumn<QString>("message"); // a message box's text, empty: none

    QTest::newRow("split inside a clip") << "split 1.0" << 1 << "";
    // There is already a cut at 2.0 between the two clips, so splitting there must not leave a
    // clip of no length or an empty undo step.
    QTest::newRow("split at a cut") << "split 2.0" << 0 << "";
    QTest::newRow("split past the end") << "split 9" << 0 << "";
    QTest::newRow("delete a clip") << "delete clip" << 1 << "";
    QTest::newRow("delete the overlay") << "delete overlay" << 1 << "";
    QTest::newRow("delete the text") << "delete text" << 1 << "";
    QTest::newRow("delete the sound") << "delete audio" << 1 << "";
    QTest::newRow("delete nothing") << "delete none" << 0 << "";
    QTest::newRow("group a text") << "group text" << 1 << "";
    QTest::newRow("group a clip") << "group clip" << 0
                                  << "Select a text, a sound or an overlay: everything over the same stretch of "
                                     "time is grouped with it and then moves as one.";
    QTest::newRow("ungroup a grouped text") << "ungroup grouped" << 1 << "";
    QTest::newRow("ungroup a loose text") << "ungroup text" << 0 << "";
    QTest::newRow("add text") << "add text" << 1 << "";
    QTest::newRow("add text, empty track") << "add text empty" << 0
                                           << "Add a video first — text sits over the footage.";
    QTest::newRow("speed") << "speed 2" << 1 << "";
    // Leaving the speed box untouched still records a step, but the draft in it is the same as
    // before. The history check at the end therefore treats this row separately.
    QTest::newRow("speed left unchanged") << "speed same" << 1 << "";
    QTest::newRow("clip volume") << "volume 0.5" << 1 << "";
    QTest::newRow("sound volume") << "audio volume 1.5" << 1 << "";
    QTest::newRow("text content") << "text content" << 1 << "";
    QTest::newRow("text size") << "text size 64" << 1 << "";
    QTest::newRow("text colour") << "text colour" << 1 << "";
    QTest::newRow("text height") << "text height 0.25" << 1 << "";
    QTest::newRow("animation recipe") << "animation hype" << 1 << "";
    QTest::newRow("animation custom") << "animation custom" << 0 << "";
    QTest::newRow("rename") << "rename" << 1 << "";
    // An edit that fails halfway has to count for nothing: the draft is as before and there is no
    // step to undo.
    QTest::newRow("an edit that throws") << "throwing edit" << 0 << "";
    QTest::newRow("an edit through applyEdit") << "edit" << 1 << "";
}

// Each row runs one command on a fresh page and checks its direct effect in its own branch. All
// rows then share the check at the end: one undo restores the start, a second changes nothing
// more, and for rows with a step a redo brings the result back.
void TestStudioPage::commands()
{
    QFETCH(QString, command);
    QFETCH(int, steps);
    QFETCH(QString, message);

    Page p;
    if (command == QLatin1String("add text empty")) {
        Project draft = Project::create(QStringLiteral("Empty"), QStringLiteral("9:16"));
        p.open(draft);
    } else {
        openRichDraft(p, command == QLatin1String("ungroup grouped"));
    }
    const QJsonObject before = content(p.page->project);
    const TimelineView::Selection text{TimelineView::Text, 0};
    auto* speed = p.child<QDoubleSpinBox>("speedBox");
    auto* volume = p.child<QDoubleSpinBox>("volumeBox");

    if (command.startsWith(QLatin1String("split "))) {
        // Takes what follows the first blank in the row's command, so "split 2.0" seeks to 2.0
        // before splitting.
        p.page->seek(command.section(QLatin1Char(' '), 1).toDouble());
        p.page->splitAtPlayhead();
    } else if (command.startsWith(QLatin1String("delete "))) {
        const QString what = command.section(QLatin1Char(' '), 1);
        // "none" matches no kind and becomes None, which is then selected with index -1, so the
        // page is asked to delete while nothing is selected.
        const int kind = what == QLatin1String("clip")      ? TimelineView::Clip
                         : what == QLatin1String("overlay") ? TimelineView::Overlay
                         : what == QLatin1String("text")    ? TimelineView::Text
                         : what == QLatin1String("audio")   ? TimelineView::Audio
                                                            : TimelineView::None;
        p.select(kind, kind == TimelineView::None ? -1 : 0);
        // Sent as the timeline sends it, so the connection to the page is tested along with the
        // delete. The selection has to be empty afterwards, or its index would point at a removed
        // or different item.
        emit p.timeline()->deleteRequested();
        QCOMPARE(p.timeline()->selection(), (TimelineView::Selection{TimelineView::None, -1}));
    } else if (command == QLatin1String("group text")) {
        p.select(TimelineView::Text, 0);
        p.page->groupSelection();
        // Groups are kept in the project's raw JSON and refer to items by id, so membership is
        // looked up there and not on the text itself.
        QVERIFY(!kavo::compoundContaining(p.page->project.raw, p.page->project.textOverlays.at(0).id).isEmpty());
    } else if (command == QLatin1String("group clip")) {
        p.select(TimelineView::Clip, 0);
        p.page->groupSelection();
    } else if (command.startsWith(QLatin1String("ungroup"))) {
        p.select(TimelineView::Text, 0);
        p.page->ungroupSelection();
    } else if (command.startsWith(QLatin1String("add text"))) {
        p.page->seek(1.0);
        p.page->addText();
        if (steps) {
            QCOMPARE(p.page->project.textOverlays.size(), 2);
            // The index comes from the selection, because the place of a new text in the list
            // isn't assumed. It also shows that the new text was selected.
            const int index = p.timeline()->selection().index;
            QCOMPARE(p.timeline()->selection().kind, int(TimelineView::Text));
            QCOMPARE(p.page->project.textOverlays.at(index).text, QStringLiteral("Your text"));
            QCOMPARE(p.page->project.textOverlays.at(index).timelineRange.start, 1.0);
            QCOMPARE(p.child<QStackedWidget>("inspectorStack")->currentIndex(), 2);
            // The placeholder is selected in the box, so the first key typed replaces it. Page 2
            // of the inspector is the one for texts, page 1 the one for clips.
            QCOMPARE(p.child<QPlainTextEdit>("textEdit")->textCursor().selectedText(), QStringLiteral("Your text"));
        }
    } else if (command.startsWith(QLatin1String("speed"))) {
        p.select(TimelineView::Clip, 0);
        QCOMPARE(p.child<QStackedWidget>("inspectorStack")->currentIndex(), 1);
        // For "speed same" the value isn't touched; only the commit signal follows, as when
        // someone tabs through the box.
        if (command != QLatin1String("speed same"))
            speed->setValue(2);
        emit speed->editingFinished();
        if (command == QLatin1String("speed 2")) {
            QCOMPARE(p.page->project.videoClips.at(0).speed, 2.0);
            // Two seconds at double speed last one, and the next clip closes up from 2 s to 1 s so
            // that no gap is left.
            QCOMPARE(p.page->project.videoClips.at(0).timelineRange.duration, 1.0);
            QCOMPARE(p.page->project.videoClips.at(1).timelineRange.start, 1.0);
        }
    } else if (command == QLatin1String("volume 0.5")) {
        p.select(TimelineView::Clip, 0);
        volume->setValue(0.5);
        emit volume->editingFinished();
        QCOMPARE(p.page->project.videoClips.at(0).volume, 0.5);
    } else if (command == QLatin1String("audio volume 1.5")) {
        p.select(TimelineView::Audio, 0);
        // The inspector shares its speed and volume boxes between clips and sounds, but speed
        // doesn't apply to a sound.
        QVERIFY(!speed->isEnabled());
        volume->setValue(1.5);
        emit volume->editingFinished();
        QCOMPARE(p.page->project.audioClips.at(0).volume, 1.5);
    } else if (command == QLatin1String("text content")) {
        p.timeline()->setSelection(text);
        // The text box applies every change as it happens, so unlike the other fields it needs no
        // editingFinished.
        p.child<QPlainTextEdit>("textEdit")->setPlainText(QStringLiteral("Bye"));
        QCOMPARE(p.page->project.textOverlays.at(0).text, QStringLiteral("Bye"));
    } else if (command == QLatin1String("text size 64")) {
        p.timeline()->setSelection(text);
        auto* size = p.child<QDoubleSpinBox>("textSizeBox");
        size->setValue(64);
        emit size->editingFinished();
        QCOMPARE(p.page->project.textOverlays.at(0).fontSize, 64.0);
    } else if (command == QLatin1String("text colour")) {
        p.timeline()->setSelection(text);
        auto* colour = p.child<QLineEdit>("colourEdit");
        colour->setText(QStringLiteral("#00ff00"));
        emit colour->editingFinished();
        // Typed in lower case and stored in upper case, so a colour has one spelling in the file.
        QCOMPARE(p.page->project.textOverlays.at(0).colorHex, QStringLiteral("#00FF00"));
    } else if (command == QLatin1String("text height 0.25")) {
        p.timeline()->setSelection(text);
        auto* height = p.child<QDoubleSpinBox>("textHeightBox");
        height->setValue(0.25);
        emit height->editingFinished();
        QCOMPARE(p.page->project.textOverlays.at(0).transform.position.y(), 0.25);
    } else if (command.startsWith(QLatin1String("animation "))) {
        p.timeline()->setSelection(text);
        auto* box = p.child<QComboBox>("animationBox");
        const int item = box->findData(command.section(QLatin1Char(' '), 1));
        QVERIFY(item >= 0);
        box->setCurrentIndex(item);
        // setCurrentIndex doesn't send activated, which Qt keeps for a choice made by the user, so
        // it is sent by hand.
        emit box->activated(item);
    } else if (command == QLatin1String("rename")) {
        auto* name = p.child<QLineEdit>("nameEdit");
        name->setText(QStringLiteral("Renamed"));
        emit name->editingFinished();
        QCOMPARE(p.page->project.name, QStringLiteral("Renamed"));
    } else if (command == QLatin1String("throwing edit")) {
        // The exception has to reach the caller while the name and the cleared clips are taken
        // back. The shared check at the end compares the whole draft, so anything left of the
        // half-done edit would show.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.page->applyEdit([](Project& d) {
            d.name = QStringLiteral("half done");
            d.videoClips.clear();
            throw std::runtime_error("bad arguments");
        }));
    } else if (command == QLatin1String("edit")) {
        p.select(TimelineView::Text, 0);
        p.page->applyEdit([](Project& d) { d.removeText(0); });
        // The selected text is gone after the edit. The selection has to go with it, or the
        // inspector would look up index 0 in an empty list.
        QCOMPARE(p.timeline()->selection().kind, int(TimelineView::None));
        QVERIFY(p.page->project.textOverlays.isEmpty());
    } else {
        QFAIL(qPrintable(command));
    }

    if (message.isEmpty()) {
        QVERIFY2(p.answers.messages.isEmpty(), qPrintable(p.answers.lastText()));
    } else {
        QCOMPARE(p.answers.messages.size(), 1);
        QCOMPARE(p.answers.lastText(), message);
    }
    const QJsonObject after = content(p.page->project);
    if (steps == 0)
        QCOMPARE(after, before);
    p.page->undo();
    QCOMPARE(content(p.page->project), before);
    // Exactly one step: a second undo finds nothing more.
    p.page->undo();
    QCOMPARE(content(p.page->project), before);
    // "speed same" is left out because its step doesn't change the content, so comparing before
    // and after would fail although the step is there.
    if (steps == 1 && command != QLatin1String("speed same")) {
        QVERIFY(after != before);
        p.page->redo();
        QCOMPARE(content(p.page->project), after);
    }
}

// Typing in the text box is one undo step per stretch of typing: a long
// title doesn't push the earlier edits out of the history, and leaving the
// box, selecting something else or another edit ends a stretch.
void TestStudioPage::typingIsOneStepPerStretch()
{
    Page p;
    openRichDraft(p);
    p.page->show();
    p.page->activateWindow();
    // Key events and the loss of focus that ends a stretch need a really active window, so the
    // test waits for it before typing.
    QVERIFY(QTest::qWaitForWindowActive(p.page.get()));
    p.page->seek(0.2);
    p.page->addText();
    const int index = p.timeline()->selection().index;
    auto* edit = p.child<QPlainTextEdit>("textEdit");
    edit->setFocus();
    // Counted after adding the text, so the numbers below cover the typing and the size change
    // only.
    const int before = p.page->editHistory().undoStack.size();
    const QString title = QStringLiteral("A title of a hundred characters, typed one key at a time into the box!!")
                              .leftJustified(100, QLatin1Char('.'));
    // The placeholder is selected first, so the typed title replaces it instead of being added to
    // it.
    edit->selectAll();
    QTest::keyClicks(edit, title);
    QCOMPARE(p.page->project.textOverlays.at(index).text, title);
    // A hundred key presses and one new entry on the undo stack.
    QCOMPARE(p.page->editHistory().undoStack.size(), before + 1);

    // Leaving the box ends the stretch; the next one is a step of its own.
    p.child<QLineEdit>("nameEdit")->setFocus();
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral(" more"));
    // Another edit ends it too.
    auto* size = p.child<QDoubleSpinBox>("textSizeBox");
    size->setValue(size->value() + 4);
    emit size->editingFinished();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("!"));
    // The four steps are the title, " more", the size and "!". Setting the focus to the name box
    // split the first two, and the size change split the typing on either side of it.
    QCOMPARE(p.page->editHistory().undoStack.size(), before + 4);

    p.page->undo();
    QCOMPARE(p.page->project.textOverlays.at(index).text, title + QStringLiteral(" more"));
    p.page->undo();
    QCOMPARE(p.page->project.textOverlays.at(index).fontSize, size->value() - 4);
    p.page->undo();
    QCOMPARE(p.page->project.textOverlays.at(index).text, title);
    p.page->undo();
    QCOMPARE(p.page->project.textOverlays.at(index).text, QStringLiteral("Your text"));
    p.page->undo();
    // The fifth undo reaches the step before the typing, the one that added the text, and leaves
    // only the draft's first text.
    QCOMPARE(p.page->project.textOverlays.size(), 1);

    // Selecting another text ends the stretch as well.
    p.page->redo();
    p.page->redo();
    p.select(TimelineView::Text, 0);
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    const int atFirst = p.page->editHistory().undoStack.size();
    QTest::keyClicks(edit, QStringLiteral("xy"));
    p.select(TimelineView::Text, index);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, QStringLiteral("z"));
    // One step for "xy" in the first text and one for "z" in the other. Without the split, a
    // single undo would reach into two different texts.
    QCOMPARE(p.page->editHistory().undoStack.size(), atFirst + 2);
    QCOMPARE(p.page->project.textOverlays.at(0).text, QStringLiteral("Helloxy"));
    QCOMPARE(p.page->project.textOverlays.at(index).text, title + QStringLiteral("z"));
}

void TestStudioPage::inspectorKeepsValuesItCannotShow()
{
    // Values another app wrote outside the controls' ranges.
    Project draft = Project::create(QStringLiteral("Foreign"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    draft.addText(0, QStringLiteral("Big"), 2);
    // Set on the model and not through the page, so these values get into the draft without
    // passing the controls' limits.
    draft.textOverlays[0].fontSize = 400;
    draft.addAudio(tone, 2, 0, QStringLiteral("music"));
    draft.audioClips[0].volume = 3;
    draft.videoClips[0].speed = 1.234;
    Page p;
    p.open(draft);

    p.select(TimelineView::Text, 0);
    auto* colour = p.child<QLineEdit>("colourEdit");
    colour->setText(QStringLiteral("blue"));
    emit colour->editingFinished();
    auto* size = p.child<QDoubleSpinBox>("textSizeBox");
    emit size->editingFinished(); // left without a change
    QCOMPARE(p.page->project.textOverlays.at(0).colorHex, QStringLiteral("#0000FF"));
    // The size box can't show 400. Neither changing the colour nor leaving the size box may write
    // the box's limited value back over the stored one.
    QCOMPARE(p.page->project.textOverlays.at(0).fontSize, 400.0);

    p.select(TimelineView::Audio, 0);
    auto* volume = p.child<QDoubleSpinBox>("volumeBox");
    // The box stops at 2.0 while the draft has 3. Leaving it unchanged keeps the 3; only a value
    // really entered, the 1.5 below, replaces it.
    QCOMPARE(volume->value(), 2.0);
    emit volume->editingFinished();
    QCOMPARE(p.page->project.audioClips.at(0).volume, 3.0);
    volume->setValue(1.5);
    emit volume->editingFinished();
    QCOMPARE(p.page->project.audioClips.at(0).volume, 1.5);

    p.select(TimelineView::Clip, 0);
    auto* speed = p.child<QDoubleSpinBox>("speedBox");
    // A QDoubleSpinBox rounds to its number of decimals; with two, 1.234 would come back as 1.23.
    // Committing without a change must therefore leave the stored speed alone.
    emit speed->editingFinished();
    QCOMPARE(p.page->project.videoClips.at(0).speed, 1.234);
}

void TestStudioPage::colours_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("name") << "red" << "#FF0000";
    QTest::newRow("lower-case hex") << "#ff8800" << "#FF8800";
    // In the short form each digit is doubled: F, 8 and 0 become FF, 88 and 00.
    QTest::newRow("short hex") << "#f80" << "#FF8800";
    // Qt reads eight digits as alpha first, so 80 is the alpha and FF8800 the colour. Only the
    // colour is stored.
    QTest::newRow("with alpha") << "#80FF8800" << "#FF8800";
    QTest::newRow("blanks around") << "  #00ff00 " << "#00FF00";
    // Text that isn't a colour falls back to white and doesn't keep the previous colour, as does
    // an empty box.
    QTest::newRow("not a colour") << "nonsense" << "#FFFFFF";
    QTest::newRow("empty") << "" << "#FFFFFF";
}

void TestStudioPage::colours()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    Page p;
    openRichDraft(p);
    p.select(TimelineView::Text, 0);
    auto* colour = p.child<QLineEdit>("colourEdit");
    QCOMPARE(colour->text(), QStringLiteral("#FFFFFF"));
    colour->setText(typed);
    emit colour->editingFinished();
    QCOMPARE(p.page->project.textOverlays.at(0).colorHex, stored);
    QCOMPARE(colour->text(), stored); // the inspector shows what was stored
}

void TestStudioPage::animationChoice()
{
    Page p;
    openRichDraft(p);
    p.select(TimelineView::Text, 0);
    auto* box = p.child<QComboBox>("animationBox");
    QCOMPARE(box->currentText(), QStringLiteral("None"));
    // The box lists the recipes and two entries more: None at the top, with the recipes following
    // from index 1, and Custom for motions that match no recipe.
    QCOMPARE(box->count(), kavo::TextMotion::recipeNames().size() + 2);
    QCOMPARE(box->itemText(1), QStringLiteral("Hype"));

    const int slam = box->findData(QStringLiteral("slam"));
    box->setCurrentIndex(slam);
    emit box->activated(slam);
    QCOMPARE(p.page->project.textOverlays.at(0).raw.value(QStringLiteral("motion")).toObject(),
             kavo::TextMotion::fromRecipe(QStringLiteral("slam"))->toJson());
    QCOMPARE(box->currentText(), QStringLiteral("Slam"));

    // A customised motion shows Custom; choosing Custom keeps it.
    p.page->applyEdit([](Project& d) {
        // Qt's JSON objects are copied out, so the changed motion has to be inserted again. A
        // different stagger is enough for it to stop matching the recipe.
        QJsonObject motion = d.textOverlays[0].raw.value(QStringLiteral("motion")).toObject();
        motion.insert(QStringLiteral("stagger"), 0.5);
        d.textOverlays[0].raw.insert(QStringLiteral("motion"), motion);
    });
    p.select(TimelineView::Text, 0);
    QCOMPARE(box->currentText(), QStringLiteral("Custom"));
    const QJsonObject custom = content(p.page->project);
    const int customItem = box->findData(QStringLiteral("custom"));
    emit box->activated(customItem);
    QCOMPARE(content(p.page->project), custom);

    // None removes the motion.
    box->setCurrentIndex(0);
    emit box->activated(0);
    // The key is removed altogether rather than left with an empty object, so the draft looks as
    // if it had never had a motion.
    QVERIFY(!p.page->project.textOverlays.at(0).raw.contains(QStringLiteral("motion")));
    QCOMPARE(box->currentText(), QStringLiteral("None"));
}

void TestStudioPage::previewShowsTheLatestDraft()
{
    Page p;
    openRichDraft(p);
    auto* frames = p.page->findChild<kavo::PreviewFrames*>();
    QVERIFY(frames);
    // Counts the frames delivered from here on, to compare with the number of edits.
    QSignalSpy shown(frames, &kavo::PreviewFrames::frameReady);
    p.page->seek(1.0);
    // A burst of edits, each asking for a frame, while frames render.
    for (int i = 0; i < 50; ++i) {
        p.page->applyEdit([i](Project& d) {
            d.textOverlays[0].colorHex = i % 2 ? QStringLiteral("#00FF00") : QStringLiteral("#FF00FF");
            d.textOverlays[0].fontSize = 40 + i;
        });
    }
    QVERIFY(waitFor([&] { return !frames->busy(); }));
    // Gives a frame that has just finished time to reach the view, since idle frames alone don't
    // show that the image was handed over.
    QTest::qWait(50);
    QVERIFY(shown.count() >= 1);
    // Fifty edits and one seek ask for at most 51 frames. Fewer are fine, since requests may be
    // skipped while a frame renders, but the last one may not.
    QVERIFY(shown.count() <= 51);
    const QImage latest = p.preview()->currentImage();
    QCOMPARE(latest.size(), QSize(405, 720));
    kavo::Renderer renderer(p.page->project);
    // A fresh renderer draws the final draft, after edit 49 with green text at size 89, and the
    // two images must match pixel for pixel. A frame left over from an earlier edit would differ
    // in colour or size.
    QCOMPARE(latest, renderer.renderFrame(1.0, QSize(405, 720)));
}

void TestStudioPage::playheadStaysInsideAShorterDraft_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("delete") << "delete";
    QTest::newRow("cut") << "cut";
    QTest::newRow("undo") << "undo";
}

// After an edit that shortens the draft, the playhead and the time label
// are inside it again.
void TestStudioPage::playheadStaysInsideAShorterDraft()
{
    QFETCH(QString, edit);
    Page p;
    Project draft = Project::create(QStringLiteral("Shorter"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    p.open(draft);
    // All three rows make a 4 s draft with the playhead at its end, then get back to 2 s by a
    // different way: undo, deleting the second clip, or cutting out a range.
    if (edit == QLatin1String("undo")) {
        p.page->applyEdit([this](Project& d) { d.appendVideo(blue, 2); });
        p.page->seek(4);
        p.page->undo();
    } else {
        p.page->applyEdit([this](Project& d) { d.appendVideo(blue, 2); });
        p.page->seek(4);
        if (edit == QLatin1String("delete")) {
            p.select(TimelineView::Clip, 1);
            p.page->deleteSelection();
        } else {
            // The range is a start and a length: 2 s from 2.0 on, which is the whole second clip.
            p.page->applyEdit([](Project& d) { d.deleteRanges({{2.0, 2.0}}); });
        }
    }
    QCOMPARE(p.page->project.duration(), 2.0);
    // The playhead moves from 4 s to the new end at 2 s; it neither stays outside the draft nor
    // jumps back to the start.
    QCOMPARE(p.page->playhead(), 2.0);
    QCOMPARE(p.child<QLabel>("timeLabel")->text(), QStringLiteral("0:02.0 / 0:02.0"));
}

// Play and Pause take the same room, so the buttons beside them don't move.
void TestStudioPage::playButtonKeepsItsWidth()
{
    // The application's look, where buttons are as wide as their text.
    kavo::applyTheme(*qApp);
    // Takes the style sheet off again even when a failed check leaves the function early, so the
    // other tests run without the theme.
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    Page p;
    Project draft = Project::create(QStringLiteral("Wide"), QStringLiteral("9:16"));
    draft.appendVideo(red, 2);
    p.open(draft);
    p.page->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.page.get()));
    auto* play = p.child<QPushButton>("playButton");
    QPushButton* split = p.button(QStringLiteral("Split  S"));
    QVERIFY(play && split);
    // Lets the first layout settle, so that the width and position noted below are the final ones.
    QTest::qWait(20);
    const int width = play->width();
    const int splitAt = split->x();
    p.page->togglePlay();
    QCOMPARE(play->text(), StudioPage::kPauseText);
    QVERIFY(waitFor([&] { return play->width() == width && split->x() == splitAt; }, 300));
    // A new layout may come only after the events have run, so the wait above can succeed too
    // early. Checking again after 50 ms catches a button that moves late.
    QTest::qWait(50);
    QCOMPARE(play->width(), width);
    QCOMPARE(split->x(), splitAt);
    p.page->stopPlayback();
    QCOMPARE(play->text(), StudioPage::kPlayText);
}

void TestStudioPage::speechCommandsOpenTheirDialogs()
{
    Page p;
    openRichDraft(p);
    for (const QString& command : {QStringLiteral("Captions"), QStringLiteral("AI Trim")}) {
        QString title;
        // The dialog is modal: close it from inside its own event loop.
        std::function<void()> closeIt = [&] {
            // Null until the dialog is up, and then the function sets itself to run again after 20
            // ms. Once the dialog is there, its title is noted and it is closed as if cancelled.
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                title = d->windowTitle();
                d->reject();
            } else {
                QTimer::singleShot(20, closeIt);
            }
        };
        // Has to be scheduled before the click, because click returns only after the modal dialog
        // has closed. closeIt therefore also outlives the timers that refer to it.
        QTimer::singleShot(0, closeIt);
        p.button(command)->click();
        // The title stays empty if no dialog came up, so this also shows that the command opened
        // one.
        QCOMPARE(title, command);
    }
    // Cancelling either dialog is no error, so the page has nothing to report.
    QVERIFY(p.answers.messages.isEmpty());
}

// Supplies the main function for this test class. The include after it is needed because a
// Q_OBJECT class declared in a .cpp file gets its moc output from there.
KAVO_GUI_TEST_MAIN(TestStudioPage)
#include "tst_studio_page.moc"
