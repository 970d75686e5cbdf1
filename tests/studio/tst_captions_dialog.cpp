// The Captions dialog driven through its real widgets over a draft of spoken
// media and the loopback speech-to-text stand-in: make, restyle, remove, stop.

#include "fake_editor_host.h"
#include "studio_media.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "transcription_peer.h"

#include "assistant/assistant_chat.h"
#include "studio/caption_lines.h"
#include "studio/captions_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kavo;

namespace {

// Goes both to the peer and to the stored ChatGPT key, so the dialog's request carries the key the
// peer was started with.
const QString kKey = QStringLiteral("sk-test-captions");

// Matches by prefix because some captions change with the state: the remove button reads "No
// captions yet", "Remove 1 caption" or "Remove 2 captions". The first match wins, and a text that
// no button starts with gives null, which most callers dereference at once.
QPushButton* buttonStarting(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text().startsWith(text))
            return b;
    }
    return nullptr;
}

// The combo box of a form row, by its label.
QComboBox* combo(QWidget& w, const QString& label)
{
    auto* form = w.findChild<QFormLayout*>();
    for (int r = 0; r < form->rowCount(); ++r) {
        // A form row without a label has no item in the label role, so the item is tested before
        // its widget is asked for. The label must match in full, unlike the button texts.
        auto* l = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)
                                            ? form->itemAt(r, QFormLayout::LabelRole)->widget()
                                            : nullptr);
        if (l && l->text() == label)
            return qobject_cast<QComboBox*>(form->itemAt(r, QFormLayout::FieldRole)->widget());
    }
    return nullptr;
}

// The status line has no name to look up, so it is recognised by its properties: the first label
// that wraps words and has no style sheet of its own. Giving it a style sheet, or adding another
// plain wrapping label ahead of it, would break the tests that read it.
QLabel* status(QWidget& w)
{
    for (QLabel* l : w.findChildren<QLabel*>()) {
        if (l->wordWrap() && l->styleSheet().isEmpty())
            return l;
    }
    return nullptr;
}

// The timed words carry no punctuation while the full text does. Captions such as "Hello world,
// this" therefore show that the dialog takes the punctuation from the text and the timing from the
// words.
QJsonObject helloReply()
{
    return test::TranscriptionPeer::words(
        {{"hello", 0.2, 0.5}, {"world", 0.6, 0.9}, {"this", 1.0, 1.2}, {"is", 1.3, 1.4}, {"a", 1.5, 1.6},
         {"test", 1.7, 2.0}},
        "Hello world, this is a test.");
}

// Each call opens the same organisation and application pair afresh. QSettings objects for one
// pair in one process see each other's changes, so a value written here reaches the dialog and the
// other way round.
QSettings store() { return QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")); }

} // namespace

// One peer, one API key and one spoken clip serve the whole run, while each test builds its own
// host and dialog. A click on Make captions returns when the run is over, so the status can be
// checked on the next line. Anything that must happen during a run has to be queued on a timer
// before the click.
class TestCaptionsDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FixedSecrets> secrets;
    // Owns the folder with the clip, which QTemporaryDir deletes when it is destroyed, so it is
    // kept for as long as the tests use the path in speech.
    std::unique_ptr<QTemporaryDir> dir;
    test::TranscriptionPeer peer;
    QString speech;

    // The title takes text overlay 0, so captions made later start at overlay 1. It also shows
    // that counting and removing captions leave ordinary text alone. The dialog gets a bare
    // pointer to the host, so the caller keeps the returned object in a variable declared before
    // the dialog.
    std::unique_ptr<test::FakeEditorHost> host()
    {
        auto h = std::make_unique<test::FakeEditorHost>();
        h->draft = Project::create(QStringLiteral("Spoken"), QStringLiteral("9:16"));
        h->draft.appendVideo(speech, 3);
        h->draft.addText(0, QStringLiteral("My title"), 2);
        return h;
    }

private slots:
    void initTestCase()
    {
        // Has to exist before setApiKey stores the key on the next line.
        secrets = std::make_unique<test::FixedSecrets>(QStringList{QStringLiteral("assistant/chatGPTKey")});
        AssistantChat::setApiKey(AssistantChat::ChatGPT, kKey);
        QString error;
        QVERIFY2(peer.start(test::freePort(), kKey, &error), qPrintable(error));
        // The origin is read after the peer has started on its port, and the variable is set
        // before any dialog is built, so requests go to the loopback peer.
        qputenv("KAVO_OPENAI_URL", peer.origin().toUtf8());
        dir = std::make_unique<QTemporaryDir>(test::tempRoot() + QStringLiteral("/captions-XXXXXX"));
        QVERIFY(dir->isValid());
        speech = dir->filePath(QStringLiteral("hello.mp4"));
        QVERIFY2(test::makeSpokenClip(speech, QStringLiteral("Hello world, this is a test."), &error),
                 qPrintable(error));
    }

    void init()
    {
        // Clears what the previous test left in the peer, so the log sizes checked below count the
        // requests of one test. The settings are emptied for the same reason: the dialog stores
        // its choices there.
        QVERIFY(peer.reset());
        store().clear();
    }

    void startingState()
    {
        // Written before the dialog is built, because the checks below expect it to open with
        // these saved values.
        store().setValue("captions/language", "en-GB");
        store().setValue("captions/words", 14);
        store().setValue("captions/case", "upper");
        store().setValue("captions/noPunctuation", true);
        auto h = host();
        CaptionsDialog dialog(h.get(), nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Captions"));
        QCOMPARE(combo(dialog, "Spoken language")->currentText(), QStringLiteral("English"));
        QCOMPARE(combo(dialog, "Spoken language")->count(), 5);
        QCOMPARE(combo(dialog, "Look")->currentText(), QStringLiteral("Bold"));
        auto* slider = dialog.findChild<QSlider*>();
        // The slider holds a position, not a word count: position 5 stands for 14 words and is
        // labelled "Sentence", position 1 for 2 words and position 2 for 3.
        QCOMPARE(slider->value(), 5);
        QVERIFY(dialog.findChild<QLabel*>() != nullptr);
        QCOMPARE(dialog.wordsPerCaption(), 14);
        QCOMPARE(combo(dialog, "Letters")->currentText(), QStringLiteral("UPPERCASE"));
        QVERIFY(dialog.findChild<QCheckBox*>()->isChecked());
        QPushButton* remove = buttonStarting(dialog, QStringLiteral("No captions yet"));
        QVERIFY(remove && !remove->isEnabled());
        // The dialog is not shown in this test, so isVisible() would be false for every button.
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(buttonStarting(dialog, QStringLiteral("Stop"))->isHidden());
        // The label beside the slider follows it.
        bool sawSentence = false, sawTwo = false;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            sawSentence |= l->text() == QLatin1String("Sentence");
        slider->setValue(1);
        for (QLabel* l : dialog.findChildren<QLabel*>())
            sawTwo |= l->text() == QLatin1String("2");
        QVERIFY(sawSentence && sawTwo);

        // With no captions, a new letter case is only stored.
        combo(dialog, "Letters")->setCurrentIndex(1);
        QCOMPARE(store().value("captions/case").toString(), QStringLiteral("lower"));
        QCOMPARE(h->edits, 0);
    }

    void makeRestyleRemove()
    {
        auto h = host();
        CaptionsDialog dialog(h.get(), nullptr);
        dialog.show();
        combo(dialog, "Look")->setCurrentIndex(1); // Boxed
        dialog.findChild<QSlider*>()->setValue(2); // 3 words
        // The reply is queued before the click, since the request is sent and answered while the
        // click is still being handled.
        QVERIFY(peer.script({helloReply()}));
        QTest::mouseClick(buttonStarting(dialog, QStringLiteral("Make captions")), Qt::LeftButton);
        // Six words at three to a caption make two captions.
        QCOMPARE(status(dialog)->text(), QStringLiteral("Added 2 captions."));
        QCOMPARE(captions::captionCount(h->draft), 2);
        QCOMPARE(h->draft.textOverlays[1].text, QStringLiteral("Hello world, this"));
        QCOMPARE(h->draft.textOverlays[1].backgroundHex, std::optional<QString>(QStringLiteral("#000000")));
        QCOMPARE(h->draft.textOverlays[2].text, QStringLiteral("is a test."));
        // Both captions go in as a single edit, so one undo takes them back together.
        QCOMPARE(h->edits, 1);
        // The pointer is kept because the same button is relabelled later. After the removal its
        // text no longer starts with "Remove", and a new lookup would find nothing.
        QPushButton* remove = buttonStarting(dialog, QStringLiteral("Remove"));
        QCOMPARE(remove->text(), QStringLiteral("Remove 2 captions"));
        QVERIFY(remove->isEnabled());
        QCOMPARE(store().value("captions/language").toString(), QStringLiteral("en-US"));
        QCOMPARE(store().value("captions/words").toInt(), 3);

        // Again on the unchanged draft: no upload, and the first look stays.
        combo(dialog, "Look")->setCurrentIndex(2); // Subtle
        dialog.findChild<QSlider*>()->setValue(5); // a sentence
        QTest::mouseClick(buttonStarting(dialog, QStringLiteral("Make captions")), Qt::LeftButton);
        // A limit of 14 words holds all six in one caption. The count of 1, not 3, shows that a
        // new run replaces the earlier captions.
        QCOMPARE(status(dialog)->text(), QStringLiteral("Added 1 caption."));
        // Still the one request from the first run: the transcript is reused, which is why no
        // second reply was scripted.
        QCOMPARE(peer.log().size(), 1);
        QCOMPARE(captions::captionCount(h->draft), 1);
        QCOMPARE(h->draft.textOverlays[1].fontSize, 26.0);
        QCOMPARE(remove->text(), QStringLiteral("Remove 1 caption"));

        // Restyling is one undo step.
        const int edits = h->edits;
        combo(dialog, "Letters")->setCurrentIndex(2);
        QCOMPARE(h->edits, edits + 1);
        QCOMPARE(h->draft.textOverlays[1].text, QStringLiteral("HELLO WORLD, THIS IS A TEST."));
        dialog.findChild<QCheckBox*>()->setChecked(true);
        QCOMPARE(h->draft.textOverlays[1].text, QStringLiteral("HELLO WORLD THIS IS A TEST"));
        // Takes back the punctuation change alone. The capitals stay because the letter case was
        // an edit of its own, and the comma and full stop return.
        QVERIFY(h->history.undo(h->draft));
        QCOMPARE(h->draft.textOverlays[1].text, QStringLiteral("HELLO WORLD, THIS IS A TEST."));

        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(status(dialog)->text(), QStringLiteral("Removed the captions."));
        QCOMPARE(remove->text(), QStringLiteral("No captions yet"));
        QVERIFY(!remove->isEnabled());
        QCOMPARE(h->draft.textOverlays.size(), 1);
        QCOMPARE(h->draft.textOverlays[0].text, QStringLiteral("My title"));
    }

    void noSpeech()
    {
        auto h = host();
        CaptionsDialog dialog(h.get(), nullptr);
        dialog.show();
        QVERIFY(peer.script({test::TranscriptionPeer::words({}, "")}));
        QTest::mouseClick(buttonStarting(dialog, QStringLiteral("Make captions")), Qt::LeftButton);
        QCOMPARE(status(dialog)->text(), QStringLiteral("No speech was detected in this draft."));
        QCOMPARE(h->edits, 0);
        QVERIFY(!buttonStarting(dialog, QStringLiteral("No captions yet"))->isEnabled());
    }

    void stopDuringAStalledUpload()
    {
        auto h = host();
        CaptionsDialog dialog(h.get(), nullptr);
        dialog.show();
        QVERIFY(peer.script({QJsonObject{{"stall", true}}}));
        bool during = false;
        // Armed before the click, which does not return until the run ends. The lambda collects
        // its findings in a flag because a failing QVERIFY inside it would return from the lambda
        // alone. The flag starts as false, so a timer that never fires fails the test too.
        QTimer::singleShot(800, &dialog, [&] {
            QPushButton* stop = buttonStarting(dialog, QStringLiteral("Stop"));
            // Letters stays enabled during a run, unlike Look, because a case chosen then still
            // applies to the captions being made.
            during = dialog.busy && stop->isVisible() && !buttonStarting(dialog, "Make captions")->isEnabled()
                && !buttonStarting(dialog, "Close")->isEnabled() && !combo(dialog, "Look")->isEnabled()
                && combo(dialog, "Letters")->isEnabled()
                && status(dialog)->text() == QStringLiteral("Transcribing\u2026");
            // Esc is refused while busy.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            during = during && dialog.isVisible();
            // Comes after the Esc check, since stopping ends the busy state in which Esc is
            // refused.
            QTest::mouseClick(stop, Qt::LeftButton);
        });
        QTest::mouseClick(buttonStarting(dialog, QStringLiteral("Make captions")), Qt::LeftButton);
        QVERIFY(during);
        QCOMPARE(status(dialog)->text(), QStringLiteral("Stopped."));
        QVERIFY(!dialog.busy);
        QVERIFY(buttonStarting(dialog, QStringLiteral("Stop"))->isHidden());
        QVERIFY(buttonStarting(dialog, QStringLiteral("Make captions"))->isEnabled());
        QVERIFY(buttonStarting(dialog, QStringLiteral("Close"))->isEnabled());
        QVERIFY(combo(dialog, "Spoken language")->isEnabled());
        QVERIFY(combo(dialog, "Look")->isEnabled());
        QVERIFY(dialog.findChild<QSlider*>()->isEnabled());
        QCOMPARE(h->edits, 0);
        // The request had reached the peer, so the run was stopped while waiting for the reply and
        // not before sending.
        QCOMPARE(peer.log().size(), 1);
    }

    // A letter case chosen while the transcript is on its way applies to the
    // captions it makes.
    void formatChosenDuringTheRunApplies()
    {
        auto h = host();
        CaptionsDialog dialog(h.get(), nullptr);
        dialog.show();
        QJsonObject slow = helloReply();
        slow.insert("delay", 1.5);
        QVERIFY(peer.script({slow}));
        // Fires while the delayed reply is still outstanding, so the new case arrives after the
        // run has begun and before the captions exist.
        QTimer::singleShot(700, &dialog, [&] { combo(dialog, "Letters")->setCurrentIndex(2); });
        QTest::mouseClick(buttonStarting(dialog, QStringLiteral("Make captions")), Qt::LeftButton);
        QCOMPARE(status(dialog)->text(), QStringLiteral("Added 2 captions."));
        // With the settings cleared the dialog uses its default of five words, so six words split
        // into five and one.
        QCOMPARE(h->draft.textOverlays[1].text, QStringLiteral("HELLO WORLD, THIS IS A"));
        QCOMPARE(h->draft.textOverlays[2].text, QStringLiteral("TEST."));
    }

    void serviceTextIsPlain()
    {
        AssistantChat::setApiKey(AssistantChat::ChatGPT, QString());
        auto h = host();
        CaptionsDialog dialog(h.get(), nullptr);
        dialog.show();
        QTest::mouseClick(buttonStarting(dialog, QStringLiteral("Make captions")), Qt::LeftButton);
        QCOMPARE(status(dialog)->text(), QStringLiteral("Captions use OpenAI's speech-to-text. Add your OpenAI API "
                                                        "key in Settings \u203A Plugins first."));
        // Plain text keeps markup in a message from being rendered as rich text.
        QCOMPARE(status(dialog)->textFormat(), Qt::PlainText);
        // The missing key is noticed before anything is sent.
        QCOMPARE(peer.log().size(), 0);
        // The key is stored once for the whole class, so it is put back for any test that runs
        // after this one.
        AssistantChat::setApiKey(AssistantChat::ChatGPT, kKey);
    }

    void cleanupTestCase() { secrets.reset(); }
};

KAVO_GUI_TEST_MAIN(TestCaptionsDialog)
#include "tst_captions_dialog.moc"
