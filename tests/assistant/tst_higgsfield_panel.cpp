// The Higgsfield panel over a real client: the enable rules and result rows
// it reads back from the client, and a finished result added to the draft
// from its row against the MCP SDK media server
// (tests/assistant/mcp_media_server.cjs), also while the pane is rebuilt.

#include "assistant/assistant_chat.h"
#include "assistant/assistant_pane.h"
#include "assistant/higgsfield.h"
#include "assistant/higgsfield_panel.h"

#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "core/settings.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace kavo;
using namespace kavo::test;

namespace {

// The server gets this on its command line and init() saves it as the client's token, so both
// sides read the one constant.
const QString kToken = QStringLiteral("media-test-token");

// Collects the rows from top to bottom, so one comparison checks their number and order as well as
// their text.
QStringList rowTexts(QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Higgsfield's panel alone, the pane's first tab, until a test turns a chat
// on and accepts the settings.
void enableHiggsfieldAlone()
{
    // Both tests that call this end with Claude turned on, so the chats are switched off here
    // rather than assumed to be off. Those tests then take the panel from tab 0.
    AssistantChat::setEnabled(AssistantChat::Claude, false);
    AssistantChat::setEnabled(AssistantChat::ChatGPT, false);
    AssistantChat::setEnabled(AssistantChat::Higgsfield, true);
}

} // namespace

// One server process, port and media folder are shared by all the tests, while each test builds
// its own client or page. Anything a test changes on the server must therefore be put back before
// the next one runs.
class TestHiggsfieldPanel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void enableRules_data();
    void enableRules();
    void rowsAndGlyphs();
    void resultAddedFromItsRow();
    void settingsAcceptedDuringADownload();
    void settingsAcceptedWhileMakeWaits();

private:
    ServerProcess m_server;
    quint16 m_port = 0;
    QTemporaryDir m_files;
    // Null until initTestCase() has got past its skip and the server start, which is what
    // cleanupTestCase() tests for.
    std::unique_ptr<FixedSecrets> m_secrets;
};

void TestHiggsfieldPanel::initTestCase()
{
    const QString node = findProgram(QStringLiteral("node"));
    const QString ffmpeg = findProgram(QStringLiteral("ffmpeg"));
    if (node.isEmpty() || ffmpeg.isEmpty())
        QSKIP("Needs node and ffmpeg.");
    // The member already made a directory when the test object was constructed. Its destructor is
    // run by hand to drop that one, and a new object is built in the same storage; nothing may use
    // m_files between these two lines.
    m_files.~QTemporaryDir();
    new (&m_files) QTemporaryDir(makeTempDir());
    QVERIFY(m_files.isValid());
    QString output;
    // Makes 1.2 seconds at 25 frames a second, so 30 frames, in the folder the server is started
    // with. The tests' prompts name this clip.mp4. Width and height are even, as yuv420p with
    // libx264 requires.
    QVERIFY2(runProgram(ffmpeg,
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=1.2", "-c:v",
                         "libx264", "-pix_fmt", "yuv420p", m_files.filePath("clip.mp4")},
                        &output),
             qPrintable(output));
    m_port = freePort();
    // The same port goes into the client's address and the server's arguments, and the address is
    // set before the first client is made.
    qputenv("KAVO_HIGGSFIELD_MCP_URL", QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port).toUtf8());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Goes into a copy of the environment meant for the server process alone. The modules in the
    // source tree are used only when KAVO_TEST_NODE_MODULES is not set.
    env.insert(QStringLiteral("NODE_PATH"), qEnvironmentVariable("KAVO_TEST_NODE_MODULES",
                                                                 QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules")));
    QString error;
    QVERIFY2(m_server.start(node,
                            {QStringLiteral(KAVO_SOURCE_DIR "/tests/assistant/mcp_media_server.cjs"),
                             QString::number(m_port), kToken, m_files.path()},
                            {m_port}, &error, 20000, {}, env),
             qPrintable(error));
    // Has to exist before the first init(), which saves tokens under this key.
    m_secrets = std::make_unique<FixedSecrets>(QStringList{QStringLiteral("higgsfield/tokens")});
    QDir().mkpath(Higgsfield::downloadFolder());
}

// Runs before every test function and every data row, so settings stored under this name by an
// earlier one do not carry over. The token is written through a separate client before the test
// makes its own. It has no refresh token, so its one day of validity has to cover the run.
void TestHiggsfieldPanel::init()
{
    kavo::settings().remove(QStringLiteral("higgsfield"));
    Higgsfield writer;
    writer.saveTokens(OAuthTokens{kToken, QString(), QDateTime::currentDateTimeUtc().addDays(1)});
}

void TestHiggsfieldPanel::cleanupTestCase()
{
    // Qt Test calls this even when initTestCase() skipped or failed; no tokens were written then,
    // so there is nothing to clear. Otherwise they are cleared while m_secrets still exists, and
    // only then is it released.
    if (m_secrets) {
        Higgsfield writer;
        writer.saveTokens(std::nullopt);
    }
    m_secrets.reset();
}

// Mode 1 is video and 0 is picture. The four rows are every combination: "generate" follows the
// connection alone, and "length" follows the mode alone.
void TestHiggsfieldPanel::enableRules_data()
{
    QTest::addColumn<bool>("connect");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("generate");
    QTest::addColumn<bool>("length");
    QTest::newRow("not connected, video") << false << 1 << false << true;
    QTest::newRow("not connected, picture") << false << 0 << false << false;
    QTest::newRow("connected, video") << true << 1 << true << true;
    QTest::newRow("connected, picture") << true << 0 << true << false;
}

void TestHiggsfieldPanel::enableRules()
{
    QFETCH(bool, connect);
    QFETCH(int, mode);
    QFETCH(bool, generate);
    QFETCH(bool, length);
    Higgsfield client;
    if (connect) {
        client.connectServer();
        QCOMPARE(client.state, int(Higgsfield::Connected));
    }
    // Connection and mode are settled before the panel is built, so the panel has to read them
    // from the client at construction instead of waiting for a change signal.
    client.setMode(mode);
    StudioPage page(nullptr);
    HiggsfieldPanel panel(&client, &page);
    QCOMPARE(panel.findChild<QPushButton*>("generateButton")->isEnabled(), generate);
    QCOMPARE(panel.findChild<QSpinBox*>("lengthSpin")->isEnabled(), length);
    // The box lists video first, so its index is the reverse of the client's mode: mode 1 is index
    // 0 and mode 0 is index 1.
    QCOMPARE(panel.findChild<QComboBox*>("modeBox")->currentIndex(), mode == 1 ? 0 : 1);
    // The shape stays selectable while not connected; once connected, the chosen model decides.
    QCOMPARE(panel.findChild<QComboBox*>("shapeBox")->isEnabled(), !connect || client.modelHasAspectRatio());
    auto* models = panel.findChild<QComboBox*>("modelBox");
    // The panel is never shown here, so isVisible() would be false for every child. isVisibleTo()
    // tells whether the box would appear if the panel did.
    QCOMPARE(models->isVisibleTo(&panel), !client.modelChoices.isEmpty());
    if (connect) {
        QVERIFY(panel.findChild<QLabel*>("creditsLabel")->text().startsWith("Credits: "));
        QCOMPARE(models->currentText(), client.model);
    }
}

void TestHiggsfieldPanel::rowsAndGlyphs()
{
    Higgsfield client;
    StudioPage page(nullptr);
    HiggsfieldPanel panel(&client, &page);
    const QUrl a("http://127.0.0.1:1/files/a%20b.png");
    const QUrl b("http://127.0.0.1:1/files/c.mp4");
    // The fourth value is the job's state, and the last two are its media links and those already
    // added. Rows come from links: "d" has two and gives two rows, "n" is finished with none and
    // gives no row, and the other three give one each, so five jobs make 1 + 2 + 1 + 1 + 0 = 5
    // rows.
    client.jobs = {
        {"r", "<b>run</b>", 1, 0, "Waiting", {}, {}},
        {"d", "cat", 0, 1, "", {a, b}, {b}},
        {"e", "dog", 1, 2, QString(250, 'm'), {}, {}},
        {"f", "owl", 1, 3, "Refused", {}, {}},
        {"n", "none", 1, 1, "", {}, {}},
    };
    // The jobs were assigned directly, so the signal has to be sent by hand for the panel to
    // rebuild its list.
    emit client.changed();
    auto* list = panel.findChild<QListWidget*>("resultList");
    // Markup in a prompt stays literal text, "a%20b.png" is shown decoded as "a b.png", and the
    // 250-character answer is cut to 200.
    QCOMPARE(rowTexts(list), (QStringList{
                                 QStringLiteral("⏳ <b>run</b> — Waiting"),
                                 QStringLiteral("＋ double-click to add · cat\na b.png"),
                                 QStringLiteral("✓ added · cat\nc.mp4"),
                                 QStringLiteral("? dog — no picture or video link in the answer: ") + QString(200, 'm'),
                                 QStringLiteral("✕ owl — Refused"),
                             }));
    // A media row keeps its link in UserRole + 1 and its job's id in UserRole, so both rows of "d"
    // lead back to the same job.
    QCOMPARE(list->item(1)->data(Qt::UserRole + 1).toUrl(), a);
    QCOMPARE(list->item(2)->data(Qt::UserRole).toString(), QString("d"));
    QVERIFY(list->item(0)->data(Qt::UserRole + 1).toUrl().isEmpty());
    // Rows without media do nothing on a double-click (no box, no download).
    for (int row : {0, 3, 4})
        emit list->itemDoubleClicked(list->item(row));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestHiggsfieldPanel::resultAddedFromItsRow()
{
    AssistantChat::setEnabled(AssistantChat::Higgsfield, true);
    StudioPage page(nullptr);
    page.show();
    Higgsfield* client = page.assistantPane()->higgsfieldClient();
    client->connectServer();
    QCOMPARE(client->state, int(Higgsfield::Connected));
    client->setMode(1);
    client->generate("now clip.mp4", "9:16", 5);
    QCOMPARE(client->jobs.first().state, 1);

    Project draft = Project::create(QStringLiteral("Generated"), QStringLiteral("9:16"));
    QVERIFY(ProjectStore::save(draft));
    page.openDraft(draft.id);
    QVERIFY(page.draftOpen);
    QTabWidget* tabs = page.assistantPane()->tabWidget();
    // The chats are not switched off in this test, so the panel is taken from the last tab, not
    // from tab 0.
    auto* panel = qobject_cast<HiggsfieldPanel*>(tabs->widget(tabs->count() - 1));
    QVERIFY(panel);
    auto* list = panel->findChild<QListWidget*>("resultList");
    QCOMPARE(list->count(), 1);
    QVERIFY(list->item(0)->text().startsWith(QStringLiteral("＋ double-click to add · ")));
    // The handler returns only after the download is done, so the clip and the row's new mark can
    // be checked at once.
    emit list->itemDoubleClicked(list->item(0));
    QCOMPARE(page.project.videoClips.size(), 1);
    QVERIFY(list->item(0)->text().startsWith(QStringLiteral("✓ added · ")));
    // One undo must take the added clip out again.
    page.undo();
    QCOMPARE(page.project.videoClips.size(), 0);
    ProjectStore::remove(draft.id);
}

void TestHiggsfieldPanel::settingsAcceptedDuringADownload()
{
    enableHiggsfieldAlone();
    StudioPage page(nullptr);
    page.show();
    Higgsfield* client = page.assistantPane()->higgsfieldClient();
    client->connectServer();
    client->setMode(1);
    client->generate("now clip.mp4", "9:16", 5);
    QCOMPARE(client->jobs.first().state, 1);
    Project draft = Project::create(QStringLiteral("Generated"), QStringLiteral("9:16"));
    QVERIFY(ProjectStore::save(draft));
    page.openDraft(draft.id);
    QTabWidget* tabs = page.assistantPane()->tabWidget();
    // A QPointer turns null when the panel is deleted, which is how the rebuild is noticed below.
    QPointer<HiggsfieldPanel> panel = qobject_cast<HiggsfieldPanel*>(tabs->widget(0));
    QVERIFY(panel);
    auto* list = panel->findChild<QListWidget*>("resultList");
    // Accepted while the download waits in its nested loop.
    QTimer::singleShot(0, &page, [&] {
        AssistantChat::setEnabled(AssistantChat::Claude, true);
        page.reloadAssistants();
    });
    emit list->itemDoubleClicked(list->item(0));
    // The clip must arrive although the rebuild was requested midway. The list is not read again,
    // since it goes away with the old panel.
    QCOMPARE(page.project.videoClips.size(), 1);
    // Keeps processing events until the old panel is gone. The two tabs are then Claude and the
    // new Higgsfield panel.
    QTRY_VERIFY(!panel);
    QCOMPARE(tabs->count(), 2);
    ProjectStore::remove(draft.id);
}

// Switching "Make" to "Image" asks the server for the picture models from
// inside the combo box's handler; the settings are accepted while that call
// waits. The panel, and the combo box whose signal is still being sent, must
// outlive the handler: the rebuild comes once the program is back in its
// main loop.
void TestHiggsfieldPanel::settingsAcceptedWhileMakeWaits()
{
    enableHiggsfieldAlone();
    StudioPage page(nullptr);
    page.show();
    Higgsfield* client = page.assistantPane()->higgsfieldClient();
    client->connectServer();
    QCOMPARE(client->state, int(Higgsfield::Connected));
    client->setMode(1);
    QTabWidget* tabs = page.assistantPane()->tabWidget();
    QPointer<HiggsfieldPanel> panel = qobject_cast<HiggsfieldPanel*>(tabs->widget(0));
    QVERIFY(panel);
    auto* modeBox = panel->findChild<QComboBox*>("modeBox");

    kavo::HttpClient web;
    const QUrl slow(QStringLiteral("http://127.0.0.1:%1/test/slow-models").arg(m_port));
    // The delay is set after connecting. With the models held back for 1500 ms and the settings
    // accepted at 300 ms, about 1200 ms of waiting remain in which a premature deletion would
    // show.
    web.postJson(slow, {}, {{"ms", 1500}}, 10);
    bool listed = false;
    bool deletedUnderItsHandler = false;
    connect(client, &Higgsfield::changed, this, [&] { listed = listed || client->modelChoices.contains("flux-pro"); });
    // If the panel dies before the picture models have arrived, its handler is still waiting for
    // them, so this records the failure.
    connect(panel, &QObject::destroyed, this, [&] { deletedUnderItsHandler = !listed; });
    // The program's main loop, from which the user's click is handled.
    QEventLoop mainLoop;
    // Changing the box from inside exec() gives the handler an outer loop to return to, with the
    // models call waiting in a loop nested within it. quit() is reached only after
    // setCurrentIndex() has returned.
    QTimer::singleShot(0, &mainLoop, [&] {
        modeBox->setCurrentIndex(1);
        mainLoop.quit();
    });
    QTimer::singleShot(300, &page, [&] {
        AssistantChat::setEnabled(AssistantChat::Claude, true);
        page.reloadAssistants();
    });
    mainLoop.exec();
    // The server is shared, so the delay is taken off before the checks, where a failure would
    // leave the function early.
    web.postJson(slow, {}, {{"ms", 0}}, 10);
    QVERIFY(listed);
    QVERIFY(!deletedUnderItsHandler);
    QCOMPARE(client->mode, 0);
    QTRY_VERIFY(!panel);
    QCOMPARE(tabs->count(), 2);
}

KAVO_GUI_TEST_MAIN(TestHiggsfieldPanel)
#include "tst_higgsfield_panel.moc"
