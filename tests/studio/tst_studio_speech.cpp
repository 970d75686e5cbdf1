// The Studio page's speech commands end to end: the Captions and AI Trim
// dialogs opened from the page over a draft of spoken media, with the
// loopback speech-to-text stand-in, and every change one undo step.

#include "studio_fixture.h"
#include "studio_media.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "transcription_peer.h"

#include "assistant/assistant_chat.h"
#include "model/project_store.h"
#include "studio/caption_lines.h"
#include "studio/studio_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kavo;

namespace {

// initTestCase gives this one value to both the assistant's key setting and the peer, so the two
// sides agree on it.
const QString kKey = QStringLiteral("sk-test-studio-speech");

// Matches by prefix because some labels carry counts: "Remove" finds "Remove 1 caption" and "Cut"
// finds "Cut 1 (saves 4.0 s)". The first match wins, so a prefix must not also begin the text of
// an earlier button. Without a match the result is nullptr.
QPushButton* button(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text().startsWith(text))
            return b;
    }
    return nullptr;
}

// Calls script with the next modal dialog once it is shown (from within its
// own event loop), while the watch lives; seen tells whether one showed.
class WhenModal {
public:
    // Must be constructed before the click that opens the dialog: that click doesn't return until
    // the dialog closes, and the timer fires inside the dialog's loop. The lambda keeps this, so
    // the watch has to stay where it was built.
    explicit WhenModal(std::function<void(QDialog*)> script)
    {
        timer.setInterval(25);
        QObject::connect(&timer, &QTimer::timeout, [this, script] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // Stopped before the script runs: a click in the script can spin the event loop
                // again, and another tick would start the script a second time on the same dialog.
                timer.stop();
                seen = true;
                script(d);
            }
        });
        timer.start();
    }
    bool seen = false;

private:
    QTimer timer;
};

// The words are bare and lower case, while the full text has the capital and the punctuation that
// the tests expect to see in the captions. Times are seconds.
QJsonObject helloReply()
{
    return test::TranscriptionPeer::words({{"hello", 0.2, 0.5}, {"world", 0.6, 0.9}, {"again", 1.0, 1.4}},
                                          "Hello world, again.");
}

} // namespace

// The key, the peer and the spoken clip are made once and shared; the page, its scripted answers
// and the stored drafts are renewed before each test. Dialog tests start a WhenModal watch, click
// the page's button and check what the script collected after the dialog has closed.
class TestStudioSpeech : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FixedSecrets> secrets;
    std::unique_ptr<QTemporaryDir> dir;
    test::TranscriptionPeer peer;
    QString speech;
    std::unique_ptr<StudioPage> page;
    studiotest::ScriptedDialogs answers;

    // The same clip twice gives a main track of 5.5 s. The title is a text overlay that is not a
    // caption, so removing the captions must leave exactly one overlay.
    Project spokenDraft(const QString& name)
    {
        Project p = Project::create(name, QStringLiteral("9:16"));
        p.appendVideo(speech, 2.75);
        p.appendVideo(speech, 2.75);
        p.addText(0, QStringLiteral("Title"), 1);
        return p;
    }

    void open(Project& draft)
    {
        QVERIFY(ProjectStore::save(draft));
        page->openDraft(draft.id);
        QCOMPARE(page->project.id, draft.id);
    }

private slots:
    void initTestCase()
    {
        secrets = std::make_unique<test::FixedSecrets>(QStringList{QStringLiteral("assistant/chatGPTKey")});
        AssistantChat::setApiKey(AssistantChat::ChatGPT, kKey);
        QString error;
        QVERIFY2(peer.start(test::freePort(), kKey, &error), qPrintable(error));
        // Set after the start, because the peer's port is only picked at run time.
        qputenv("KAVO_OPENAI_URL", peer.origin().toUtf8());
        dir = std::make_unique<QTemporaryDir>(test::tempRoot() + QStringLiteral("/speech-XXXXXX"));
        QVERIFY(dir->isValid());
        speech = dir->filePath(QStringLiteral("hello.mp4"));
        // What the peer answers is scripted and doesn't depend on this sound: trimEndToEnd gets
        // other words for the same clip.
        QVERIFY2(test::makeSpokenClip(speech, QStringLiteral("Hello world, again."), &error), qPrintable(error));
    }

    void init()
    {
        QVERIFY(peer.reset());
        // Done before the page is built, so that no draft of an earlier test is in the store when
        // it starts.
        studiotest::removeAllDrafts();
        page = std::make_unique<StudioPage>(nullptr);
        answers = {};
        answers.installOn(*page);
        page->resize(1280, 800);
        page->show();
    }

    void cleanup() { page.reset(); }

    void nothingOpensWithoutADraft()
    {
        QVERIFY(!page->draftOpen);
        // Rejects a dialog that opens against expectation; otherwise the click below would never
        // return.
        WhenModal watch([](QDialog* d) { d->reject(); });
        QTest::mouseClick(button(*page, QStringLiteral("Captions")), Qt::LeftButton);
        QTest::mouseClick(button(*page, QStringLiteral("AI Trim")), Qt::LeftButton);
        // Time for about a dozen polls of the watch, so a dialog that shows late is noticed too.
        QTest::qWait(300);
        QVERIFY(!watch.seen);
        QString error;
        QCOMPARE(page->makeCaptions("en-US", 5, captions::Bold, {}, &error, {}, {}), 0);
        QCOMPARE(error, QStringLiteral("No draft is open."));
    }

    void captionsEndToEnd()
    {
        Project draft = spokenDraft(QStringLiteral("Captions"));
        open(draft);
        // One reply is enough for both clips: a single request covers the whole draft, and the
        // word times count from the draft's start.
        QVERIFY(peer.script({helloReply()}));
        QString made, restyled, removed;
        WhenModal watch([&](QDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Captions"));
            // Returns only when the captions are made, so the next line can read the new count
            // without waiting.
            QTest::mouseClick(button(*d, QStringLiteral("Make captions")), Qt::LeftButton);
            made = button(*d, QStringLiteral("Remove"))->text();
            // "Letters" is the third combo box of the form.
            d->findChildren<QComboBox*>()[2]->setCurrentIndex(2);
            // Captions are added behind the title, so the last overlay is the caption.
            restyled = page->project.textOverlays.last().text;
            QTest::mouseClick(button(*d, QStringLiteral("Remove")), Qt::LeftButton);
            removed = button(*d, QStringLiteral("No captions"))->text();
            QTest::mouseClick(button(*d, QStringLiteral("Close")), Qt::LeftButton);
        });
        QTest::mouseClick(button(*page, QStringLiteral("Captions")), Qt::LeftButton);
        QVERIFY(watch.seen);
        // Three words fit into one caption here; with a limit of one word, further down, the same
        // transcript gives three.
        QCOMPARE(made, QStringLiteral("Remove 1 caption"));
        QCOMPARE(restyled, QStringLiteral("HELLO WORLD, AGAIN."));
        QCOMPARE(removed, QStringLiteral("No captions yet"));
        QCOMPARE(captions::captionCount(page->project), 0);
        QCOMPARE(page->project.textOverlays.size(), 1);

        // Each change was one undo step.
        page->undo();
        // Undo runs backwards: first the removal, then the capitals, then the making of the
        // captions.
        QCOMPARE(page->project.textOverlays.last().text, QStringLiteral("HELLO WORLD, AGAIN."));
        page->undo();
        QCOMPARE(page->project.textOverlays.last().text, QStringLiteral("Hello world, again."));
        page->undo();
        QCOMPARE(captions::captionCount(page->project), 0);
        // Restyling, removing and undoing asked the peer for nothing more.
        QCOMPARE(peer.log().size(), 1);

        // The command of the editor tools uses the cached transcript.
        QString error;
        QCOMPARE(page->makeCaptions("en-US", 1, captions::Subtle, {}, &error, {}, {}), 3);
        QCOMPARE(captions::captionCount(page->project), 3);
        QCOMPARE(peer.log().size(), 1);
    }

    void trimEndToEnd()
    {
        Project draft = spokenDraft(QStringLiteral("Trim"));
        open(draft);
        const QJsonObject before = page->project.toJson();
        QVERIFY(peer.script({test::TranscriptionPeer::words({{"um", 0.125, 0.25}, {"so", 0.375, 1.25}},
                                                            "Um, so.")}));
        QStringList rows;
        QString cutText, status;
        WhenModal watch([&](QDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("AI Trim"));
            QTest::mouseClick(button(*d, QStringLiteral("Find cuts")), Qt::LeftButton);
            auto* list = d->findChild<QListWidget*>();
            for (int i = 0; i < list->count(); ++i)
                rows << list->item(i)->text();
            // Leaves only the pause checked, so the button counts one cut.
            list->item(0)->setCheckState(Qt::Unchecked);
            cutText = button(*d, QStringLiteral("Cut"))->text();
            QTest::mouseClick(button(*d, QStringLiteral("Cut")), Qt::LeftButton);
            for (QLabel* l : d->findChildren<QLabel*>()) {
                if (l->text().startsWith(QStringLiteral("Cut ")))
                    status = l->text();
            }
            QTest::mouseClick(button(*d, QStringLiteral("Close")), Qt::LeftButton);
        });
        QTest::mouseClick(button(*page, QStringLiteral("AI Trim")), Qt::LeftButton);
        QVERIFY(watch.seen);
        // The filler row ends where the next word starts (0.375, shown as 0.4), not at the end of
        // "um" (0.25). The pause starts 0.25 s after the last word ends at 1.25 and runs to the
        // draft's end at 5.5, which is 4.0 s.
        QCOMPARE(rows, (QStringList{"0.1 \u2013 0.4   \u201CUm,\u201D \u00B7 Filler words",
                                    "1.5 \u2013 5.5   4.0s pause \u00B7 Silences"}));
        QCOMPARE(cutText, QStringLiteral("Cut 1 (saves 4.0 s)"));
        QCOMPARE(status, QStringLiteral("Cut 4.0 s. Find cuts again to look at what's left."));
        // 5.5 s less the 4.0 s pause.
        QVERIFY(qAbs(page->project.videoEnd() - 1.5) < 1e-9);
        QCOMPARE(captions::language(), QStringLiteral("en-US"));

        // One undo restores the whole cut.
        page->undo();
        QJsonObject now = page->project.toJson();
        // The time stamp may differ after the undo, so it is left out on both sides.
        now.remove(QStringLiteral("modifiedAt"));
        QJsonObject was = before;
        was.remove(QStringLiteral("modifiedAt"));
        QCOMPARE(now, was);
    }

    // Opening another draft while its words are on the way: they never land
    // in the draft now open.
    void answerForAnotherDraftIsDropped()
    {
        Project first = spokenDraft(QStringLiteral("First"));
        Project second = spokenDraft(QStringLiteral("Second"));
        QVERIFY(ProjectStore::save(second));
        open(first);
        QJsonObject slow = helloReply();
        slow.insert("delay", 1.5);
        QVERIFY(peer.script({slow}));
        // Fires while makeCaptions waits below: the switch comes at 0.8 s, the delayed answer at
        // 1.5 s. The delay must stay clearly longer than the timer, or the answer would arrive
        // before the switch.
        QTimer::singleShot(800, page.get(), [&] { page->openDraft(second.id); });
        QString error;
        QCOMPARE(page->makeCaptions("en-US", 5, captions::Bold, {}, &error, {}, {}), 0);
        QCOMPARE(error, QStringLiteral("The draft changed while transcribing."));
        QCOMPARE(page->project.id, second.id);
        QCOMPARE(captions::captionCount(page->project), 0);
        // The request did reach the peer, so the error comes from the switch and not from an
        // earlier failure.
        QCOMPARE(peer.log().size(), 1);
    }

    void cleanupTestCase() { secrets.reset(); }
};

KAVO_GUI_TEST_MAIN(TestStudioSpeech)
#include "tst_studio_speech.moc"
