// The speech tools against the loopback speech-to-text stand-in: the
// transcript and cut suggestions in their reply layout, captions as one
// undo step with their arguments clamped and read, the service's failures
// as error results, and an answer that arrives after the user opened
// another draft never landing anywhere.

#include "tools_fixture.h"

#include "assistant/assistant_chat.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/caption_lines.h"
#include "studio/studio_page.h"
#include "studio/transcription_peer.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kavo;
using namespace kavo::toolstest;

namespace {

// The same key is stored for the assistant and handed to the peer, so both ends of each request
// agree on it.
const QString kKey = QStringLiteral("sk-test-speech-tools");

// Three timed words and the full text they came from. Punctuation stands only in the full text, so
// a caption such as "WORLD," shows that the tool matched the two.
QJsonObject helloReply()
{
    return test::TranscriptionPeer::words({{"hello", 0.2, 0.5}, {"world", 0.6, 0.9}, {"again", 1.0, 1.4}},
                                          "Hello world, again.");
}

} // namespace

// Each test scripts the peer's next answer, runs one tool through the page's tool host, then
// checks the reply, the peer's log of requests or the state of the draft. Secrets, peer and media
// last for the whole run, while the page and its draft are new for each test, so undo depth starts
// from a freshly opened draft.
class TestSpeechTools : public QObject {
    Q_OBJECT

    std::unique_ptr<test::FixedSecrets> secrets;
    test::TranscriptionPeer peer;
    FixtureMedia media;
    std::unique_ptr<Page> p;

    QJsonObject call(const QString& name, const QJsonObject& args = {}) { return p->tools->call(name, args); }

private slots:
    void initTestCase()
    {
        // The fixed secrets have to be in place before the key is stored, and they are released
        // only after the last page is gone.
        secrets = std::make_unique<test::FixedSecrets>(QStringList{QStringLiteral("assistant/chatGPTKey")});
        AssistantChat::setApiKey(AssistantChat::ChatGPT, kKey);
        QString error;
        QVERIFY2(peer.start(test::freePort(), kKey, &error), qPrintable(error));
        // The origin is known only once the peer has started on its free port, and the variable is
        // set before any page exists.
        qputenv("KAVO_OPENAI_URL", peer.origin().toUtf8());
        QVERIFY(media.make());
    }
    void init()
    {
        QVERIFY(peer.reset());
        // Drafts outlive the page that saved them, such as the "Second" one below, so the store is
        // emptied before each test.
        for (const Project& draft : ProjectStore::list())
            ProjectStore::remove(draft.id);
        p = std::make_unique<Page>();
        Project draft = fixtureDraft(media);
        QVERIFY(p->open(draft));
    }
    // The page goes away here, before the next init() deletes the drafts it had open.
    void cleanup() { p.reset(); }
    void cleanupTestCase() { secrets.reset(); }

    void transcriptLinesAndCache();
    void trimsInAnyLanguage();
    void captionsAreOneStep_data();
    void captionsAreOneStep();
    void serviceFailureIsAnErrorResult();
    void answerForAnotherDraftIsDropped_data();
    void answerForAnotherDraftIsDropped();
};

void TestSpeechTools::transcriptLinesAndCache()
{
    QVERIFY(peer.script({helloReply()}));
    const QJsonObject r = call("get_transcript", {{"language", "en-US"}});
    QVERIFY2(!wire::toolResultIsError(r), qPrintable(wire::toolResultText(r)));
    // The line runs from the start of the first word, 0.20, to the end of the last, 1.40, with the
    // text taken from the full transcript.
    QCOMPARE(wire::toolResultText(r), QString::fromUtf8("[0.20\u20131.40] Hello world, again."));
    QCOMPARE(peer.log().size(), 1);
    // The region is dropped on the way out: "en-US" reaches the service as "en".
    QCOMPARE(peer.log().at(0).toObject()["language"].toString(), QStringLiteral("en"));
    QCOMPARE(peer.log().at(0).toObject()["problems"].toArray(), QJsonArray());
    // Same sound, same language: no second upload.
    QCOMPARE(wire::toolResultText(call("get_transcript")), QString::fromUtf8("[0.20\u20131.40] Hello world, again."));
    QCOMPARE(peer.log().size(), 1);
    // Reading a transcript must not leave an undo step, since it changes nothing in the draft.
    QCOMPARE(p->undoDepth(), 0);

    // Nothing said.
    QVERIFY(peer.script({test::TranscriptionPeer::words({}, "")}));
    // Another language makes the tool ask the service again, so the empty answer is used and not
    // the English transcript from above.
    QCOMPARE(wire::toolResultText(call("get_transcript", {{"language", "de-DE"}})),
             QStringLiteral("No speech was detected."));
}

void TestSpeechTools::trimsInAnyLanguage()
{
    QVERIFY(peer.script({test::TranscriptionPeer::words({{"Um,", 0.1, 0.4}, {"hello", 0.5, 0.8}, {"there", 0.9, 1.2},
                                                          {"friends", 6.0, 6.5}},
                                                         "Um, hello there. friends")}));
    // "en" isn't a caption language, but trims pass it on as it is.
    const QJsonObject r = call("suggest_trims", {{"language", "en"}});
    QVERIFY2(!wire::toolResultIsError(r), qPrintable(wire::toolResultText(r)));
    QCOMPARE(peer.log().at(0).toObject()["language"].toString(), QStringLiteral("en"));
    // "Um," lasts from 0.1 to 0.4; the cut starts 0.03 s earlier and runs to the next word at 0.5.
    // The pause from 1.2 to 6.0 keeps 0.15 s on each side, giving 1.35–5.85. The last word ends at
    // 6.5, and the tail is cut from 0.25 s later to the end at 9.00; its 2.25 s reads as 2.3s in
    // the label.
    QCOMPARE(wire::toolResultText(r),
             QString::fromUtf8("0.07\u20130.50 (0.43 s)  Filler words  \u201cUm,\u201d  \u2014 Filler word\n"
                               "1.35\u20135.85 (4.50 s)  Silences  4.5s pause  \u2014 Long pause\n"
                               "6.75\u20139.00 (2.25 s)  Silences  2.3s pause  \u2014 Dead air after you finish"));
    QCOMPARE(p->undoDepth(), 0);

    // Tight speech leaves nothing to cut.
    p = std::make_unique<Page>();
    Project other = fixtureDraft(media, "Tight");
    QVERIFY(p->open(other));
    const QStringList alphabet = QStringLiteral("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo "
                                                "lima mike november oscar papa quebec romeo")
                                     .split(' ');
    // Eighteen words, each 0.45 s long and 0.05 s apart. The first starts at 0 and the last ends
    // at 8.95, so no pause, lead-in or tail is long enough to suggest.
    QList<std::tuple<QString, double, double>> words;
    for (int i = 0; i < alphabet.size(); ++i)
        words.append({alphabet.at(i), 0.5 * i, 0.5 * i + 0.45});
    QVERIFY(peer.script({test::TranscriptionPeer::words(words, alphabet.join(' '))}));
    QCOMPARE(wire::toolResultText(call("suggest_trims")),
             QString::fromUtf8("Nothing to cut \u2014 the speech is already tight."));
}

void TestSpeechTools::captionsAreOneStep_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("texts");
    // Zero is raised to one word per caption, so three words make three captions.
    QTest::newRow("0 words per caption is 1") << R"({"words_per_caption": 0, "letters": "upper"})"
                                              << "Added 3 captions." << QStringList{"HELLO", "WORLD,", "AGAIN."};
    // Forty takes in all three words at once, and no_punctuation removes both the comma and the
    // full stop.
    QTest::newRow("40 is a sentence") << R"({"words_per_caption": 40, "no_punctuation": true})"
                                      << "Added 1 caption." << QStringList{"Hello world again"};
    // With no count in the arguments the stored setting of 2 applies: two words in the first
    // caption and the remaining one in the second.
    QTest::newRow("without words per caption, the saved choice")
        << R"({"letters": "lower"})" << "Added 2 captions."
        << QStringList{"hello world,", "again."};
}

void TestSpeechTools::captionsAreOneStep()
{
    QFETCH(QString, args);
    QFETCH(QString, reply);
    QFETCH(QStringList, texts);
    // Set for each row before the call, so the row that relies on the saved choice doesn't depend
    // on the rows before it.
    captions::setWordsPerLine(2);
    QVERIFY(peer.script({helloReply()}));
    const QJsonObject r = call("add_captions", QJsonDocument::fromJson(args.toUtf8()).object());
    QVERIFY2(!wire::toolResultIsError(r), qPrintable(wire::toolResultText(r)));
    QCOMPARE(wire::toolResultText(r), reply);
    // However many captions were made, a single undo takes them back.
    QCOMPARE(p->undoDepth(), 1);
    QStringList made;
    for (const TextOverlay& t : p->page->project.textOverlays) {
        if (t.isCaption)
            made << t.text;
    }
    // The fixture's caption gave way to the new ones.
    QCOMPARE(made, texts);
    // The title is also a text overlay but not a caption, so it must survive the replacement and
    // keep its first place.
    QVERIFY(p->page->project.textOverlays.first().id == kTitle);
}

void TestSpeechTools::serviceFailureIsAnErrorResult()
{
    QVERIFY(peer.script({QJsonObject{{"status", 401}, {"json", QJsonObject{{"error", QJsonObject{{"message", "Bad key."}}}}}}}));
    // The whole draft is compared as bytes, so even a caption removed ahead of the failed request
    // would show.
    const QByteArray before = p->json();
    const QJsonObject r = call("add_captions", {{"style", "BOXED"}});
    QVERIFY(wire::toolResultIsError(r));
    QVERIFY(!wire::toolResultText(r).isEmpty());
    QCOMPARE(p->json(), before);
    QCOMPARE(p->undoDepth(), 0);

    // This failure has a body that isn't JSON, so the tool must build its message without an error
    // object to read.
    QVERIFY(peer.script({QJsonObject{{"status", 500}, {"raw", "down"}}}));
    const QJsonObject t = call("get_transcript");
    QVERIFY(wire::toolResultIsError(t));
    QVERIFY(!wire::toolResultText(t).isEmpty());
}

void TestSpeechTools::answerForAnotherDraftIsDropped_data()
{
    QTest::addColumn<QString>("tool");
    QTest::newRow("add_captions") << "add_captions";
    QTest::newRow("get_transcript") << "get_transcript";
    QTest::newRow("suggest_trims") << "suggest_trims";
}

void TestSpeechTools::answerForAnotherDraftIsDropped()
{
    QFETCH(QString, tool);
    Project second = fixtureDraft(media, "Second");
    // Saved first because openDraft() is given only the id.
    QVERIFY(ProjectStore::save(second));
    QJsonObject slow = helloReply();
    slow.insert("delay", 1.5);
    QVERIFY(peer.script({slow}));
    // The switch has to land between the request and its delayed answer. The timer can fire only
    // if the tool keeps the event loop running while it waits inside call().
    QTimer::singleShot(800, p->page.get(), [&] { p->page->openDraft(second.id); });
    const QJsonObject r = call(tool);
    QVERIFY(wire::toolResultIsError(r));
    QCOMPARE(wire::toolResultText(r), QStringLiteral("The draft changed while transcribing."));
    QCOMPARE(p->page->project.id, second.id);
    // One caption means that the late answer neither added captions to the second draft nor
    // replaced the one it came with.
    QCOMPARE(captions::captionCount(p->page->project), 1); // the fixture's own
    QCOMPARE(p->undoDepth(), 0);
}

KAVO_GUI_TEST_MAIN(TestSpeechTools)
#include "tst_speech_tools.moc"
