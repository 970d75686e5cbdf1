// The assistant pane beside the real Studio page, its chat panels driving
// conversations against the loopback stand-in of both chat services, and
// the Higgsfield panel's view of its client.

#include "api_fake.h"
#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"

#include "assistant/assistant_chat.h"
#include "assistant/assistant_pane.h"
#include "assistant/chat_panel.h"
#include "assistant/higgsfield.h"
#include "assistant/higgsfield_panel.h"
#include "assistant/panel_waits.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace kavo;
using kavo::test::ApiFake;
using kavo::test::FakeAnswer;

namespace {

const QByteArray kMessages = "/v1/messages";
const QByteArray kCompletions = "/v1/chat/completions";
const QByteArray kModels = "/v1/models";

// Answers every tool call itself, so the chat panel can be tested without a
// draft.
class StubHost : public ToolHost {
public:
    QJsonArray tools() override { return EditorTools(nullptr).tools(); }
    QJsonObject call(const QString& name, const QJsonObject&) override
    {
        return wire::toolResult(name + QStringLiteral(" done."), false);
    }
};

void enable(bool claude, bool chatGPT, bool higgsfield)
{
    AssistantChat::setEnabled(AssistantChat::Claude, claude);
    AssistantChat::setEnabled(AssistantChat::ChatGPT, chatGPT);
    AssistantChat::setEnabled(AssistantChat::Higgsfield, higgsfield);
}

QStringList tabTitles(QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

bool waitFor(const std::function<bool()>& test, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!test()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Sends and waits for the turn to end: its steps run on from the event loop.
bool sendAndWait(AssistantChat& chat, const QString& text)
{
    chat.send(text);
    return waitFor([&chat] { return !chat.busy(); });
}

// The panel shows a change at once or catches up shortly after; this waits
// until the transcript holds every line of the idle conversation.
bool caughtUp(QListWidget* transcript, const AssistantChat& chat)
{
    return waitFor([&] {
        const int shown = transcript->count();
        return !chat.busy() && shown == chat.lines().size()
            && (shown == 0 || transcript->item(shown - 1)->text() != QStringLiteral("…"));
    });
}

QStringList itemTexts(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

class TestAssistantPane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void tabsFollowTheSwitches_data();
    void tabsFollowTheSwitches();
    void enablingOnePluginShowsThePane();
    void conversationSurvivesARebuild();
    void transcriptLinesAndColours();
    void busyShowsEllipsisAndStop();
    void transcriptAppendsNewLines();
    void ctrlReturnSendsAndStops();
    void emptyPromptAddsNothing();
    void typedModelIsTakenOnEnter();
    void savedModelMissingFromTheList();
    void rebuildWaitsForAWaitingHandler();
    void rebuildWaitsForAnyNestedWaitOfAHandler();
    void chatEditsTheDraftInOneUndoStep();

    void higgsfieldSignedOut();
    void higgsfieldStatusTable_data();
    void higgsfieldStatusTable();
    void higgsfieldLengthFollowsTheMode();

private:
    ApiFake fake;
    std::unique_ptr<test::FixedSecrets> secrets;
};

void TestAssistantPane::initTestCase()
{
    QVERIFY(fake.listen());
    // Read once by the program, before the first request.
    qputenv("KAVO_ANTHROPIC_URL", fake.origin().toUtf8());
    qputenv("KAVO_OPENAI_URL", fake.origin().toUtf8());
    secrets = std::make_unique<test::FixedSecrets>(
        QStringList{"assistant/claudeKey", "assistant/chatGPTKey", "higgsfield/tokens"});
    AssistantChat::setApiKey(AssistantChat::Claude, QStringLiteral("sk-ant-test-pane"));
    AssistantChat::setApiKey(AssistantChat::ChatGPT, QStringLiteral("sk-proj-test-pane"));
}

void TestAssistantPane::cleanupTestCase()
{
    enable(false, false, false);
    secrets.reset();
}

void TestAssistantPane::init()
{
    fake.reset();
    fake.requests.clear();
    QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")).remove(QStringLiteral("assistant/claudeModel"));
    QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")).remove(QStringLiteral("assistant/chatGPTModel"));
}

void TestAssistantPane::tabsFollowTheSwitches_data()
{
    QTest::addColumn<bool>("claude");
    QTest::addColumn<bool>("chatGPT");
    QTest::addColumn<bool>("higgsfield");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("none") << false << false << false << QStringList{};
    QTest::newRow("all") << true << true << true << QStringList{"Claude", "ChatGPT", "Higgsfield"};
    QTest::newRow("ChatGPT and Higgsfield") << false << true << true << QStringList{"ChatGPT", "Higgsfield"};
    QTest::newRow("Claude and Higgsfield") << true << false << true << QStringList{"Claude", "Higgsfield"};
    QTest::newRow("Higgsfield") << false << false << true << QStringList{"Higgsfield"};
}

void TestAssistantPane::tabsFollowTheSwitches()
{
    QFETCH(bool, claude);
    QFETCH(bool, chatGPT);
    QFETCH(bool, higgsfield);
    QFETCH(QStringList, titles);
    enable(higgsfield, chatGPT, claude); // a different set first, so the rebuild has work to do
    StudioPage page(nullptr);
    page.resize(1400, 800);
    page.show();
    enable(claude, chatGPT, higgsfield);
    page.reloadAssistants();
    AssistantPane* pane = page.assistantPane();
    QVERIFY(pane);
    QCOMPARE(tabTitles(pane->tabWidget()), titles);
    QCOMPARE(pane->isVisible(), !titles.isEmpty());
    const QStringList names{"Claude", "ChatGPT", "Higgsfield"};
    for (int i = 0; i < titles.size(); ++i) {
        const int provider = int(names.indexOf(titles.at(i)));
        QCOMPARE(pane->tabWidget()->tabBar()->tabTextColor(i), QColor(AssistantChat::providerColor(provider)));
        QVERIFY(provider == 2 ? qobject_cast<HiggsfieldPanel*>(pane->tabWidget()->widget(i)) != nullptr
                              : qobject_cast<ChatPanel*>(pane->tabWidget()->widget(i)) != nullptr);
    }
}

void TestAssistantPane::enablingOnePluginShowsThePane()
{
    enable(false, false, false);
    StudioPage page(nullptr);
    page.show();
    AssistantPane* pane = page.assistantPane();
    QVERIFY(!pane->isVisible());
    QCOMPARE(pane->tabWidget()->count(), 0);
    enable(false, true, false);
    page.reloadAssistants();
    QVERIFY(pane->isVisible());
    QCOMPARE(tabTitles(pane->tabWidget()), QStringList{"ChatGPT"});
    QCOMPARE(pane->tabWidget()->tabBar()->tabTextColor(0), QColor(AssistantChat::providerColor(1)));
    // The old panels go on the next turn of the event loop, not under the caller.
    QPointer<QWidget> old = pane->tabWidget()->widget(0);
    page.reloadAssistants();
    QVERIFY(old);
    QTRY_VERIFY(!old);
}

void TestAssistantPane::conversationSurvivesARebuild()
{
    enable(true, false, false);
    StudioPage page(nullptr);
    page.show();
    AssistantPane* pane = page.assistantPane();
    AssistantChat* chat = pane->chat(AssistantChat::Claude);
    QVERIFY(chat);
    fake.enqueue(kMessages, ApiFake::claudeText(QStringLiteral("Hello there.")));
    QVERIFY(sendAndWait(*chat, QStringLiteral("hi")));
    QCOMPARE(chat->lines().size(), 2);

    enable(false, false, false);
    page.reloadAssistants();
    QVERIFY(!pane->isVisible());
    enable(true, false, false);
    page.reloadAssistants();
    QCOMPARE(pane->chat(AssistantChat::Claude), chat);
    auto* panel = qobject_cast<ChatPanel*>(pane->tabWidget()->widget(0));
    QVERIFY(panel);
    auto* transcript = panel->findChild<QListWidget*>("transcript");
    QCOMPARE(itemTexts(transcript), (QStringList{"You: hi", "Hello there."}));
}

void TestAssistantPane::transcriptLinesAndColours()
{
    StubHost host;
    AssistantChat chat(AssistantChat::Claude, &host);
    const QString accent = AssistantChat::providerColor(0);
    ChatPanel panel(&chat, accent);
    fake.enqueue(kMessages, ApiFake::claudeTools({{"t1", "get_timeline", QJsonObject{}}}));
    fake.enqueue(kMessages, ApiFake::claudeText(QStringLiteral("All <b>done</b>.")));
    QVERIFY(sendAndWait(chat, QStringLiteral("look")));
    // A failing request leaves a note.
    fake.enqueue(kMessages, FakeAnswer{500, R"({"error":{"type":"api_error","message":"Overloaded"}})"});
    QVERIFY(sendAndWait(chat, QStringLiteral("again")));

    auto* transcript = panel.findChild<QListWidget*>("transcript");
    QVERIFY(caughtUp(transcript, chat));
    QVERIFY(transcript->count() >= 5);
    QCOMPARE(transcript->item(0)->text(), QString("You: look"));
    QCOMPARE(transcript->item(0)->foreground().color(), QColor("#F2F2F5"));
    QVERIFY(transcript->item(1)->text().startsWith(QStringLiteral("⚙ ")));
    QCOMPARE(transcript->item(1)->foreground().color(), QColor("#9A9AA6"));
    QCOMPARE(transcript->item(2)->text(), QString("All <b>done</b>."));
    QCOMPARE(transcript->item(2)->foreground().color(), QColor(accent));
    QCOMPARE(transcript->item(3)->text(), QString("You: again"));
    const QListWidgetItem* note = transcript->item(transcript->count() - 1);
    QCOMPARE(note->foreground().color(), QColor("#FFC83D"));
    QVERIFY(!note->text().isEmpty());
    QCOMPARE(transcript->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(transcript->wordWrap());
}

void TestAssistantPane::busyShowsEllipsisAndStop()
{
    StubHost host;
    AssistantChat chat(AssistantChat::ChatGPT, &host);
    const QString accent = AssistantChat::providerColor(1);
    ChatPanel panel(&chat, accent);
    auto* transcript = panel.findChild<QListWidget*>("transcript");
    auto* send = panel.findChild<QPushButton*>("sendButton");
    QCOMPARE(send->text(), QString("Send  Ctrl+Enter"));
    QCOMPARE(panel.findChild<QPlainTextEdit*>("prompt")->placeholderText(),
             QStringLiteral("Ask ChatGPT to edit — “cut the silences”, “make the titles yellow”…"));

    // What the panel shows while the request waits, seen from inside the
    // turn's nested loop; then Stop is clicked there.
    QStringList seen;
    fake.onRequest = [&](const test::RecordedRequest& request) {
        if (request.path() != kCompletions)
            return;
        QTimer::singleShot(20, &panel, [&] {
            const QListWidgetItem* last = transcript->item(transcript->count() - 1);
            seen << QString::number(chat.busy()) << last->text() << last->foreground().color().name(QColor::HexRgb)
                 << send->text();
            send->click();
        });
    };
    fake.enqueue(kCompletions, FakeAnswer{200, {}, "application/json", true});
    panel.findChild<QPlainTextEdit*>("prompt")->setPlainText(QStringLiteral("wait"));
    send->click();
    QCOMPARE(panel.findChild<QPlainTextEdit*>("prompt")->toPlainText(), QString());
    QVERIFY(waitFor([&] { return !seen.isEmpty() && !chat.busy(); }));
    fake.onRequest = nullptr;
    QCOMPARE(seen, (QStringList{"1", QStringLiteral("…"), QColor(accent).name(QColor::HexRgb), "Stop"}));
    QVERIFY(caughtUp(transcript, chat));
    QCOMPARE(send->text(), QString("Send  Ctrl+Enter"));
    QVERIFY(transcript->item(transcript->count() - 1)->text() != QStringLiteral("…"));
}

// A reply asking for a thousand tool calls adds a thousand lines: the lines
// already shown stay as they are, and only a new chat starts over.
void TestAssistantPane::transcriptAppendsNewLines()
{
    StubHost host;
    AssistantChat chat(AssistantChat::ChatGPT, &host);
    ChatPanel panel(&chat, AssistantChat::providerColor(1));
    auto* transcript = panel.findChild<QListWidget*>("transcript");
    fake.enqueue(kCompletions, ApiFake::openaiText(QStringLiteral("First.")));
    QVERIFY(sendAndWait(chat, QStringLiteral("one")));
    QVERIFY(caughtUp(transcript, chat));
    QCOMPARE(itemTexts(transcript), (QStringList{"You: one", "First."}));
    // A mark on the shown lines, which a transcript built again would lose.
    for (int i = 0; i < transcript->count(); ++i)
        transcript->item(i)->setData(Qt::UserRole + 1, i + 1);

    QList<std::tuple<QString, QString, QJsonObject>> calls;
    for (int i = 0; i < 1000; ++i)
        calls.append({QStringLiteral("call_%1").arg(i), QStringLiteral("seek"), QJsonObject{{"time", i}}});
    fake.enqueue(kCompletions, ApiFake::openaiTools(calls));
    fake.enqueue(kCompletions, ApiFake::openaiText(QStringLiteral("Second.")));
    QVERIFY(sendAndWait(chat, QStringLiteral("two")));
    QVERIFY(caughtUp(transcript, chat));
    QStringList expected{"You: one", "First.", "You: two"};
    for (int i = 0; i < 1000; ++i)
        expected.append(QStringLiteral("⚙ seek"));
    expected.append(QStringLiteral("Second."));
    QCOMPARE(itemTexts(transcript), expected);
    QCOMPARE(transcript->item(0)->data(Qt::UserRole + 1).toInt(), 1);
    QCOMPARE(transcript->item(1)->data(Qt::UserRole + 1).toInt(), 2);

    panel.findChild<QPushButton*>("newChatButton")->click();
    QTRY_COMPARE(transcript->count(), 0);
    fake.enqueue(kCompletions, ApiFake::openaiText(QStringLiteral("Fresh.")));
    QVERIFY(sendAndWait(chat, QStringLiteral("three")));
    QVERIFY(caughtUp(transcript, chat));
    QCOMPARE(itemTexts(transcript), (QStringList{"You: three", "Fresh."}));
    QVERIFY(!transcript->item(0)->data(Qt::UserRole + 1).isValid());
}

void TestAssistantPane::ctrlReturnSendsAndStops()
{
    StubHost host;
    AssistantChat chat(AssistantChat::Claude, &host);
    QWidget window;
    auto* panel = new ChatPanel(&chat, AssistantChat::providerColor(0), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* prompt = panel->findChild<QPlainTextEdit*>("prompt");
    prompt->setFocus();
    QTRY_VERIFY(prompt->hasFocus());

    fake.enqueue(kMessages, ApiFake::claudeText(QStringLiteral("Sure.")));
    QTest::keyClicks(prompt, QStringLiteral("trim it"));
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(prompt->toPlainText(), QString());
    QVERIFY(waitFor([&] { return chat.lines().size() == 2; }));
    QCOMPARE(chat.lines().at(0).text, QString("trim it"));

    // Typing while busy is kept; the shortcut stops the turn.
    bool stopped = false;
    fake.onRequest = [&](const test::RecordedRequest& request) {
        if (request.path() != kMessages)
            return;
        QTimer::singleShot(20, panel, [&] {
            QTest::keyClicks(prompt, QStringLiteral("next"));
            QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
            stopped = true;
        });
    };
    fake.enqueue(kMessages, FakeAnswer{200, {}, "application/json", true});
    QTest::keyClicks(prompt, QStringLiteral("more"));
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return stopped && !chat.busy(); }));
    fake.onRequest = nullptr;
    QCOMPARE(prompt->toPlainText(), QString("next"));
    QCOMPARE(chat.lines().at(2).text, QString("more"));
}

void TestAssistantPane::emptyPromptAddsNothing()
{
    StubHost host;
    AssistantChat chat(AssistantChat::Claude, &host);
    QWidget window;
    auto* panel = new ChatPanel(&chat, AssistantChat::providerColor(0), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* prompt = panel->findChild<QPlainTextEdit*>("prompt");
    prompt->setFocus();
    QTRY_VERIFY(prompt->hasFocus());
    QTest::keyClicks(prompt, QStringLiteral("   "));
    QTest::keyClick(prompt, Qt::Key_Return, Qt::ControlModifier);
    QTest::qWait(50);
    QCOMPARE(chat.lines().size(), 0);
    QCOMPARE(panel->findChild<QListWidget*>("transcript")->count(), 0);
    for (const auto& request : fake.requests)
        QVERIFY(request.path() != kMessages);
}

void TestAssistantPane::typedModelIsTakenOnEnter()
{
    StubHost host;
    AssistantChat chat(AssistantChat::Claude, &host);
    ChatPanel panel(&chat, AssistantChat::providerColor(0));
    const QString before = chat.model();
    auto* box = panel.findChild<QComboBox*>("modelBox");
    QVERIFY(box->isEditable());
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("claude-custom-7"));
    QCOMPARE(chat.model(), before);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(chat.model(), QString("claude-custom-7"));
    QCOMPARE(box->currentText(), QString("claude-custom-7"));
    QCOMPARE(box->currentData().toString(), QString("claude-custom-7"));
    // Entering the id in use changes nothing and leaves no duplicate entry.
    const int count = box->count();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QStringLiteral("claude-custom-7"));
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(box->count(), count);
}

void TestAssistantPane::savedModelMissingFromTheList()
{
    StubHost host;
    AssistantChat chat(AssistantChat::Claude, &host);
    fake.enqueue(kModels,
                 QJsonObject{{"data", QJsonArray{QJsonObject{{"id", "claude-b"}, {"display_name", "B"}},
                                                 QJsonObject{{"id", "claude-a"}, {"display_name", "A"}}}},
                             {"has_more", false}});
    chat.refreshModels();
    QVERIFY(waitFor([&] { return !chat.loadingModels(); }));
    QCOMPARE(chat.models().size(), 2);
    // An id the list lacks (typed earlier, or saved before the list changed).
    chat.setModel(QStringLiteral("claude-saved-1"));
    ChatPanel panel(&chat, AssistantChat::providerColor(0));
    auto* box = panel.findChild<QComboBox*>("modelBox");
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QString("B"));
    QCOMPARE(box->itemData(0).toString(), QString("claude-b"));
    QCOMPARE(box->itemText(2), QString("claude-saved-1"));
    QCOMPARE(box->itemData(2).toString(), QString("claude-saved-1"));
    QCOMPARE(box->currentIndex(), 2);
    // Picking from the list takes the item's id, not its label.
    box->setCurrentIndex(1);
    emit box->activated(1);
    QCOMPARE(chat.model(), QString("claude-a"));
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->currentText(), QString("A"));
}

// A panel handler that waits in a nested loop (a download, a message box)
// while the settings are accepted: the old panels stay until it returns.
void TestAssistantPane::rebuildWaitsForAWaitingHandler()
{
    enable(true, false, true);
    StudioPage page(nullptr);
    page.show();
    AssistantPane* pane = page.assistantPane();
    QPointer<QWidget> chatPanel = pane->tabWidget()->widget(0);
    QPointer<QWidget> higgsPanel = pane->tabWidget()->widget(1);
    bool stillThere = false;
    {
        PanelWait wait;
        QEventLoop loop;
        QTimer::singleShot(0, &page, [&] {
            enable(false, true, true);
            page.reloadAssistants();
        });
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        stillThere = chatPanel && higgsPanel && tabTitles(pane->tabWidget()) == QStringList{"Claude", "Higgsfield"};
    }
    QVERIFY(stillThere);
    QCOMPARE(tabTitles(pane->tabWidget()), (QStringList{"ChatGPT", "Higgsfield"}));
    QTRY_VERIFY(!chatPanel && !higgsPanel);
}

// The same without any mark on the handler: whatever a handler of either
// panel runs that waits (here a nested loop under the chat panel's New chat
// click, run from the program's main loop), the panels outlive it, and the
// rebuild follows once the program is back in its main loop.
void TestAssistantPane::rebuildWaitsForAnyNestedWaitOfAHandler()
{
    enable(true, false, true);
    StudioPage page(nullptr);
    page.show();
    AssistantPane* pane = page.assistantPane();
    QPointer<QWidget> chatPanel = pane->tabWidget()->widget(0);
    QPointer<QWidget> higgsPanel = pane->tabWidget()->widget(1);
    auto* newChat = chatPanel->findChild<QPushButton*>("newChatButton");
    QVERIFY(newChat);
    bool aliveAfterTheWait = false;
    connect(newChat, &QPushButton::clicked, this, [&] {
        QEventLoop wait;
        QTimer::singleShot(0, &page, [&] {
            enable(false, true, true);
            page.reloadAssistants();
        });
        QTimer::singleShot(200, &wait, &QEventLoop::quit);
        wait.exec();
        aliveAfterTheWait = chatPanel && higgsPanel;
    });
    QEventLoop mainLoop;
    QTimer::singleShot(0, &mainLoop, [&] {
        newChat->click();
        mainLoop.quit();
    });
    mainLoop.exec();
    QVERIFY(aliveAfterTheWait);
    QTRY_COMPARE(tabTitles(pane->tabWidget()), (QStringList{"ChatGPT", "Higgsfield"}));
    QTRY_VERIFY(!chatPanel && !higgsPanel);
}

void TestAssistantPane::chatEditsTheDraftInOneUndoStep()
{
    enable(true, false, false);
    Project draft = Project::create(QStringLiteral("Pane draft"), QStringLiteral("9:16"));
    QVERIFY(ProjectStore::save(draft));
    StudioPage page(nullptr);
    page.show();
    page.openDraft(draft.id);
    QVERIFY(page.draftOpen);
    const int textsBefore = int(page.project.textOverlays.size());

    AssistantPane* pane = page.assistantPane();
    auto* panel = qobject_cast<ChatPanel*>(pane->tabWidget()->widget(0));
    QVERIFY(panel);
    fake.enqueue(kMessages,
                 ApiFake::claudeTools({{"tu1", "add_text", QJsonObject{{"text", "Big news"}, {"start", 0}, {"end", 2}}}}));
    fake.enqueue(kMessages, ApiFake::claudeText(QStringLiteral("Added the title.")));
    panel->findChild<QPlainTextEdit*>("prompt")->setPlainText(QStringLiteral("add a title"));
    panel->findChild<QPushButton*>("sendButton")->click();
    AssistantChat* chat = pane->chat(AssistantChat::Claude);
    QVERIFY(waitFor([&] { return !chat->busy() && chat->lines().size() >= 3; }));

    auto* transcript = panel->findChild<QListWidget*>("transcript");
    QVERIFY(caughtUp(transcript, *chat));
    const QStringList texts = itemTexts(transcript);
    QVERIFY2(texts.size() >= 3 && texts.at(1).startsWith(QStringLiteral("⚙ ")), qPrintable(texts.join(" | ")));
    // The tool's answer went back to the model as a success.
    const QJsonArray sent = fake.requests.last().json().value("messages").toArray();
    const QJsonObject answer = sent.at(sent.size() - 1).toObject().value("content").toArray().at(0).toObject();
    QCOMPARE(answer.value("type").toString(), QString("tool_result"));
    QVERIFY2(!answer.value("is_error").toBool(), QJsonDocument(answer).toJson().constData());
    QCOMPARE(int(page.project.textOverlays.size()), textsBefore + 1);
    page.undo();
    QCOMPARE(int(page.project.textOverlays.size()), textsBefore);
    ProjectStore::remove(draft.id);
}

void TestAssistantPane::higgsfieldSignedOut()
{
    Higgsfield client;
    client.signOut();
    StudioPage page(nullptr);
    HiggsfieldPanel panel(&client, &page);
    QCOMPARE(panel.findChild<QPushButton*>("signInButton")->text(), QString("Sign in to Higgsfield"));
    QCOMPARE(panel.findChild<QLabel*>("statusLabel")->text(),
             QString("Sign in with your Higgsfield account to generate pictures and video."));
    QVERIFY(!panel.findChild<QPushButton*>("generateButton")->isEnabled());
    QSignalSpy changes(&client, &Higgsfield::changed);
    QTest::qWait(400);
    QCOMPARE(client.state, int(Higgsfield::SignedOut)); // no connection was tried
    QCOMPARE(changes.count(), 0);
}

void TestAssistantPane::higgsfieldStatusTable_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<int>("tools");
    QTest::addColumn<QString>("shown");
    QTest::newRow("signing in") << 1 << "Waiting for the browser…" << 0 << "Waiting for the browser…";
    QTest::newRow("connecting") << 2 << "ignored" << 0 << "Connecting…";
    QTest::newRow("connected") << 3 << "" << 12 << "Connected · 12 tools";
    QTest::newRow("failed, markup kept as text") << 4 << "<b>Refused</b> by server" << 0 << "<b>Refused</b> by server";
    QTest::newRow("unknown") << 9 << "x" << 0 << "";
}

void TestAssistantPane::higgsfieldStatusTable()
{
    QFETCH(int, state);
    QFETCH(QString, statusText);
    QFETCH(int, tools);
    QFETCH(QString, shown);
    Higgsfield client;
    StudioPage page(nullptr);
    HiggsfieldPanel panel(&client, &page);
    client.state = state;
    client.statusText = statusText;
    client.toolNames.clear();
    for (int i = 0; i < tools; ++i)
        client.toolNames << QStringLiteral("tool_%1").arg(i, 2, 10, QLatin1Char('0'));
    emit client.changed();
    auto* status = panel.findChild<QLabel*>("statusLabel");
    QCOMPARE(status->text(), shown);
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QCOMPARE(panel.findChild<QLabel*>("creditsLabel")->textFormat(), Qt::PlainText);
}

void TestAssistantPane::higgsfieldLengthFollowsTheMode()
{
    Higgsfield client;
    StudioPage page(nullptr);
    HiggsfieldPanel panel(&client, &page);
    auto* mode = panel.findChild<QComboBox*>("modeBox");
    auto* length = panel.findChild<QSpinBox*>("lengthSpin");
    auto* shape = panel.findChild<QComboBox*>("shapeBox");
    QCOMPARE(mode->itemText(0), QString("Video"));
    QCOMPARE(mode->itemText(1), QString("Image"));
    QCOMPARE(length->minimum(), 2);
    QCOMPARE(length->maximum(), 15);
    QCOMPARE(length->value(), 5);
    QCOMPARE(length->suffix(), QString(" s"));
    QCOMPARE(shape->count(), 4);
    QCOMPARE(shape->itemText(3), QString("4:5"));
    QVERIFY(length->isEnabled());
    mode->setCurrentIndex(1);
    QVERIFY(!length->isEnabled());
    QVERIFY(shape->isEnabled()); // not connected: the shape stays open
}

KAVO_GUI_TEST_MAIN(TestAssistantPane)
#include "tst_assistant_pane.moc"
