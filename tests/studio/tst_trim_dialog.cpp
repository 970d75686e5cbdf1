// The AI Trim dialog and the busy dialog, driven through their real widgets,
// over a draft of spoken media and the loopback speech-to-text stand-in.

#include "fake_editor_host.h"
#include "studio_media.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "transcription_peer.h"

#include "assistant/assistant_chat.h"
#include "studio/busy_dialog.h"
#include "studio/caption_lines.h"
#include "studio/trim_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kavo;

namespace {

// Runs the trim dialog and the busy dialog as real widgets and checks what a user would see:
// labels, tick boxes, enabled states and whether a window closes. One set-up step makes a spoken
// clip, starts a local transcription peer and points the app at it through an environment
// variable. A test then builds a draft from that clip, scripts the peer's next answer, clicks
// "Find cuts" and reads the widgets back. The script must be in place before the click, because
// the click returns only once the search has ended.
const QString kKey = QStringLiteral("sk-test-trim");

// Matches the whole label, so it finds a button only while that exact text is showing. It returns
// null when nothing matches.
QPushButton* button(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QPushButton* buttonStarting(QWidget& w, const QString& text)
{
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text().startsWith(text))
            return b;
    }
    return nullptr;
}

// The status label: the word-wrapped plain-text label that is not the hint.
QLabel* status(QWidget& w)
{
    // An empty style sheet is what tells the status label from the hint. Giving the status label a
    // style sheet of its own would make this return null or another label.
    for (QLabel* l : w.findChildren<QLabel*>()) {
        if (l->wordWrap() && l->styleSheet().isEmpty())
            return l;
    }
    return nullptr;
}

QStringList rows(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Two takes of one sentence with a filler, a pause and a quiet end, on times
// that are exact in binary, so the shown figures never sit on a rounding tie.
QJsonObject takesReply()
{
    // The first take ends at 1.25 and the second starts at 2.625, a gap of 1.375 s. The last word
    // ends at 3.75, leaving 1.75 s of quiet in a 5.5 s draft. The sentence text supplies capitals
    // and punctuation, which is why the list shows "Um," for the word "um".
    return test::TranscriptionPeer::words({{"um", 0.125, 0.25},
                                           {"we", 0.375, 0.5},
                                           {"make", 0.625, 0.75},
                                           {"videos", 0.875, 1.25},
                                           {"we", 2.625, 2.75},
                                           {"make", 2.875, 3.0},
                                           {"videos", 3.125, 3.25},
                                           {"daily", 3.375, 3.75}},
                                          "Um, we make videos. We make videos daily.");
}

} // namespace

class TestTrimDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FixedSecrets> secrets;
    // Holds the generated clip. QTemporaryDir deletes the folder when it is destroyed, so it has
    // to outlive every draft that points at the clip.
    std::unique_ptr<QTemporaryDir> dir;
    test::TranscriptionPeer peer;
    // Path of the clip, filled in by initTestCase() and read by host().
    QString speech;

    // The spoken clip twice on the main track, 5.5 s in all.
    std::unique_ptr<test::FakeEditorHost> host()
    {
        auto h = std::make_unique<test::FakeEditorHost>();
        h->draft = Project::create(QStringLiteral("Takes"), QStringLiteral("9:16"));
        h->draft.appendVideo(speech, 2.75);
        h->draft.appendVideo(speech, 2.75);
        return h;
    }

private slots:
    void initTestCase()
    {
        // Created before the key is set and kept until cleanupTestCase(), so it is in place for
        // all the tests.
        secrets = std::make_unique<test::FixedSecrets>(QStringList{QStringLiteral("assistant/chatGPTKey")});
        AssistantChat::setApiKey(AssistantChat::ChatGPT, kKey);
        QString error;
        // The peer gets the same key that was just stored for the app.
        QVERIFY2(peer.start(test::freePort(), kKey, &error), qPrintable(error));
        qputenv("KAVO_OPENAI_URL", peer.origin().toUtf8());
        dir = std::make_unique<QTemporaryDir>(test::tempRoot() + QStringLiteral("/trim-XXXXXX"));
        QVERIFY(dir->isValid());
        speech = dir->filePath(QStringLiteral("takes.mp4"));
        QVERIFY2(test::makeSpokenClip(speech, QStringLiteral("We make videos. We make videos daily."), &error),
                 qPrintable(error));
    }

    // Runs before each test and each data row, so the log counts below cover one test's requests
    // only.
    void init() { QVERIFY(peer.reset()); }

    void busyDialogRefusesToClose()
    {
        BusyDialog d(nullptr);
        d.show();
        // The flag is set directly, with no work running, so the refusal is shown to depend on it
        // alone.
        d.busy = true;
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QVERIFY(!d.close());
        QVERIFY(d.isVisible());
        d.busy = false;
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    void findTickAndCut()
    {
        // Written before the dialog is built, so the language box has a saved choice to show.
        QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio"))
            .setValue(QStringLiteral("captions/language"), QStringLiteral("de-DE"));
        auto h = host();
        // A copy taken before any change, to compare with the draft after undo.
        const Project before = h->draft;
        TrimDialog dialog(h.get(), nullptr);
        dialog.show();
        auto* language = dialog.findChild<QComboBox*>();
        QCOMPARE(language->currentText(), QStringLiteral("Deutsch"));
        language->setCurrentIndex(0); // English, so "um" is a filler
        auto* list = dialog.findChild<QListWidget*>();
        QPushButton* cut = button(dialog, QStringLiteral("Cut selected"));
        QVERIFY(cut && !cut->isEnabled());

        QVERIFY(peer.script({takesReply()}));
        QTest::mouseClick(button(dialog, QStringLiteral("Find cuts")), Qt::LeftButton);
        QCOMPARE(captions::language(), QStringLiteral("en-US"));
        QCOMPARE(rows(list), (QStringList{"0.1 \u2013 0.4   \u201CUm,\u201D \u00B7 Filler words",
                                          "0.1 \u2013 2.6   Um, we make videos. \u00B7 Repeated takes",
                                          "1.4 \u2013 2.5   1.1s pause \u00B7 Silences",
                                          "4.0 \u2013 5.5   1.5s pause \u00B7 Silences"}));
        QCOMPARE(list->item(1)->toolTip(),
                 QStringLiteral("You said this again right after \u2014 keeping the later take"));
        for (int i = 0; i < list->count(); ++i)
            QCOMPARE(list->item(i)->checkState(), Qt::Checked);
        QCOMPARE(status(dialog)->text(), QStringLiteral("4 suggestions. Untick what you want to keep."));
        // Overlapping suggestions count once in the seconds saved.
        QCOMPARE(cut->text(), QStringLiteral("Cut 4 (saves 4.0 s)"));
        QVERIFY(cut->isEnabled());

        // The pause at 1.4 to 2.5 lies wholly inside the repeated take at 0.1 to 2.6, so unticking
        // it lowers the count but not the seconds.
        list->item(2)->setCheckState(Qt::Unchecked);
        QCOMPARE(cut->text(), QStringLiteral("Cut 3 (saves 4.0 s)"));
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        QCOMPARE(cut->text(), QStringLiteral("Cut selected"));
        QVERIFY(!cut->isEnabled());
        // The third row stays unticked, yet its span still goes because the second row covers it.
        list->item(0)->setCheckState(Qt::Checked);
        list->item(1)->setCheckState(Qt::Checked);
        list->item(3)->setCheckState(Qt::Checked);

        QTest::mouseClick(cut, Qt::LeftButton);
        QCOMPARE(status(dialog)->text(), QStringLiteral("Cut 4.0 s. Find cuts again to look at what's left."));
        QCOMPARE(list->count(), 0);
        QCOMPARE(cut->text(), QStringLiteral("Cut selected"));
        QVERIFY(!cut->isEnabled());
        // Three ticked rows reach the host as a single edit, which is what lets one undo restore
        // them all.
        QCOMPARE(h->edits, 1);
        // The main track keeps at least 0.1 s before a cut, so the first cut
        // starts at 0.1 rather than 0.095.
        QVERIFY2(qAbs(h->draft.videoEnd() - 1.475) < 1e-9, qPrintable(QString::number(h->draft.videoEnd(), 'g', 17)));

        // One undo brings the whole cut back.
        QVERIFY(h->history.undo(h->draft));
        QCOMPARE(h->draft.toJson(), before.toJson());
        QVERIFY(!h->history.canUndo());
        QCOMPARE(peer.log().size(), 1);
    }

    void statusTexts_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("no words") << test::TranscriptionPeer::words({}, "") << "No speech was detected in this draft.";
        // The word ends at 4.5, leaving 1.0 s of quiet before the draft ends at 5.5, enough for
        // one suggestion. In the next row the word runs to 5.5 and no such tail is left. The 0.125
        // s lead-in yields no suggestion in either row.
        QTest::newRow("one suggestion")
            << test::TranscriptionPeer::words({{"so", 0.125, 4.5}}, "So") << "1 suggestion. Untick what you want to keep.";
        QTest::newRow("nothing to cut")
            << test::TranscriptionPeer::words({{"so", 0.125, 5.5}}, "So") << "Nothing to cut \u2014 it's already tight.";
        QTest::newRow("service error as plain text")
            << QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", QJsonObject{{"message", "<i>no</i>"}}}}}}
            << "<i>no</i>";
    }

    void statusTexts()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, text);
        auto h = host();
        TrimDialog dialog(h.get(), nullptr);
        dialog.show();
        QVERIFY(peer.script({answer}));
        QTest::mouseClick(button(dialog, QStringLiteral("Find cuts")), Qt::LeftButton);
        QCOMPARE(status(dialog)->text(), text);
        // With rich text the tags in the service's message would be read as markup instead of
        // being shown as they came.
        QCOMPARE(status(dialog)->textFormat(), Qt::PlainText);
        // Searching alone must leave the draft unedited, whatever the answer.
        QCOMPARE(h->edits, 0);
    }

    void busyWhileFindingCuts()
    {
        auto h = host();
        TrimDialog dialog(h.get(), nullptr);
        dialog.show();
        QVERIFY(peer.script({takesReply()}));
        QTest::mouseClick(button(dialog, QStringLiteral("Find cuts")), Qt::LeftButton);
        auto* list = dialog.findChild<QListWidget*>();
        QCOMPARE(list->count(), 4);

        // A second run with a slow answer: meanwhile the dialog refuses to
        // close, and the old suggestions can't be cut.
        h->draft.videoClips[0].volume = 0.9; // new media: a new upload
        QJsonObject slow = takesReply();
        slow.insert("delay", 1.5);
        QVERIFY(peer.script({slow}));
        bool checked = false;
        // Armed before the click, since the click below blocks while events keep running. At 700
        // ms the answer, held back for 1.5 s, is still pending. A failed QVERIFY in here leaves
        // only the lambda, so "checked" stays false and the test fails after the click as well.
        QTimer::singleShot(700, &dialog, [&] {
            QVERIFY(dialog.busy);
            QVERIFY(!list->isEnabled());
            QVERIFY(!buttonStarting(dialog, QStringLiteral("Cut"))->isEnabled());
            QVERIFY(!button(dialog, QStringLiteral("Find cuts"))->isEnabled());
            QVERIFY(!button(dialog, QStringLiteral("Close"))->isEnabled());
            QTest::keyClick(&dialog, Qt::Key_Escape);
            dialog.close();
            QVERIFY(dialog.isVisible());
            checked = true;
        });
        QTest::mouseClick(button(dialog, QStringLiteral("Find cuts")), Qt::LeftButton);
        QVERIFY(checked);
        QVERIFY(!dialog.busy);
        QVERIFY(list->isEnabled());
        QVERIFY(dialog.isVisible());
        QCOMPARE(list->count(), 4);
        // One request per run: the changed volume made the second search upload again.
        QCOMPARE(peer.log().size(), 2);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    void slowUploadKeepsTheDialogOpen()
    {
        auto h = host();
        TrimDialog dialog(h.get(), nullptr);
        dialog.show();
        QJsonObject slow = takesReply();
        slow.insert("delay", 1.5);
        QVERIFY(peer.script({slow}));
        bool tried = false;
        // Unlike the test above, this is the dialog's first search, so there are no earlier
        // suggestions. Both ways of closing are tried at 800 ms, inside the 1.5 s delay, and the
        // outcome is kept in "tried" to be checked after the click returns.
        QTimer::singleShot(800, &dialog, [&] {
            QTest::keyClick(&dialog, Qt::Key_Escape);
            dialog.close();
            tried = dialog.isVisible() && !dialog.findChild<QListWidget*>()->isEnabled();
        });
        QTest::mouseClick(button(dialog, QStringLiteral("Find cuts")), Qt::LeftButton);
        QVERIFY(tried);
        QCOMPARE(dialog.findChild<QListWidget*>()->count(), 4);
        // close() returns true only if the dialog accepts it, so this shows the refusal ends with
        // the search.
        QVERIFY(dialog.close());
    }

    void cleanupTestCase() { secrets.reset(); }
};

// The test class declares Q_OBJECT in a .cpp file, so its moc output has to be included after it,
// as the next line does.
KAVO_GUI_TEST_MAIN(TestTrimDialog)
#include "tst_trim_dialog.moc"
