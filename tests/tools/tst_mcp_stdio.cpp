// The whole road from a protocol client to the editor and back: this
// program serves the editor tools over MCP's stdio transport on the fixture
// draft (started with --serve-mcp <draft id>), and the test drives it with
// the MCP TypeScript SDK's own client: the tool list, then a table of calls
// whose results the SDK has parsed as tools/call results.

#include "mcp_stdio_server.h"
#include "tools_fixture.h"

#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"
#include "support/fresh_settings.h"
#include "support/process_helpers.h"
#include "tools/tool_host.h"
#include "tools/tool_result.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cstring>

using namespace kavo;
using namespace kavo::toolstest;

// Runs one program in two roles: as the test it saves a fixture draft, starts a Node client script
// and hands it the path of this same executable; started with --serve-mcp it opens that draft and
// answers tool calls. The client leaves a JSON record of the server's name, the tool list and the
// call results, which the test checks against a host in its own process and a table of replies.
// Finally the stored draft is loaded again to see which edits reached the disk. Both roles must
// therefore resolve the same settings folders, and the draft must be saved before the client
// starts.
class TestMcpStdio : public QObject {
    Q_OBJECT

    FixtureMedia media;

private slots:
    void initTestCase() { QVERIFY(media.make()); }
    void sdkClientRoundTrip();
};

void TestMcpStdio::sdkClientRoundTrip()
{
    const QString node = test::findProgram("node");
    QVERIFY2(!node.isEmpty(), "node isn't installed (scripts/setup.sh installs it)");
    QString modules = qEnvironmentVariable("KAVO_TEST_NODE_MODULES");
    if (modules.isEmpty())
        modules = QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules");
    QVERIFY2(QFile::exists(modules + "/@modelcontextprotocol/sdk/package.json"),
             qPrintable("The pinned JavaScript packages aren't installed in " + modules + " (scripts/setup.sh)"));

    // The server is a separate process and gets only the draft's id, so the draft has to be on
    // disk before the client runs.
    Project draft = fixtureDraft(media);
    QVERIFY(ProjectStore::save(draft));
    const auto dir = test::makeTempDir();
    QVERIFY(dir.isValid());
    const QString out = dir.filePath("round-trip.json");
    QString output;
    const bool ok = test::runProgram(node,
                                     {QStringLiteral(KAVO_SOURCE_DIR "/tests/tools/mcp_round_trip.mjs"), modules, out,
                                      QCoreApplication::applicationFilePath(), "--serve-mcp", draft.id},
                                     &output, 120000);
    // The client's own output becomes the failure message, since a failure inside Node or the
    // server can't be seen from here otherwise.
    QVERIFY2(ok, qPrintable(output));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject trip = QJsonDocument::fromJson(file.readAll()).object();

    QCOMPARE(trip["server"].toObject()["name"].toString(), QStringLiteral("kavo-editor-tools"));
    // The descriptors arrive as the host gives them.
    StudioPage page(nullptr);
    // No draft is opened on this page, so the tool list may not depend on one. Comparing the
    // arrays checks the order of the tools too.
    EditorTools host(&page);
    QCOMPARE(trip["tools"].toArray(), host.tools());

    struct Expected {
        const char* text; // a prefix when it ends in "…"
        bool isError;
    };
    // The rows stand in the order in which the client script makes its calls; row i is matched
    // with call i, so a call added there needs a row at the same place here.
    const Expected expected[] = {
        {"Fixture · 9:16 (1080×1920) · 9.00 s · playhead 0.00 s\nMain track:\n  [0] C0C0C0C0-0000-4000-8000-000000000000  0.00–2.00…", false},
        {"CCCCCCCC-0000-4000-8000-0000000000E2  3.00–5.00  T2  welcome to the show", false},
        {"The edit at 1.00 s (160×284).", false},
        {"The frame is now 1:1.", false},
        {"Added text …", false},
        {"Give ranges with start < end.", true},
        {"Unknown preset — see list_text_motions.", true},
        {"The first clip has nothing before it to transition from.", true},
        {"Kavo Studio for Windows doesn't have 'no_such_tool' yet.", true},
        {"\u201cspeed\u201d must be a number (got the string \"2\").", true},
        {"\u201cratio\u201d is required: one of 9:16, 1:1, 16:9, 4:5, 3:4.", true},
        {"\u201ctime\u201d must be within 24 hours, -86400 to 86400 s (got the number 1e+21).", true},
        {"A text can hold at most 5,000 characters.", true},
        {"The arguments weren't a JSON object.", true},
        {"Saved.", false},
    };
    const QJsonArray calls = trip["calls"].toArray();
    // Checked before the loop, since the loop indexes the table by the number of recorded calls; a
    // mismatch ends the test here.
    QCOMPARE(calls.size(), int(std::size(expected)));
    for (int i = 0; i < calls.size(); ++i) {
        const QJsonObject call = calls.at(i).toObject();
        const QJsonObject result = call["result"].toObject();
        const QString text = wire::toolResultText(result);
        const QString want = QString::fromUtf8(expected[i].text);
        const QString name = call["name"].toString();
        // U+2026 is a single QChar, so chopping one character leaves the prefix: "Added text …"
        // accepts whatever begins with "Added text ", which leaves room for text that differs from
        // run to run.
        if (want.endsWith(QChar(0x2026)))
            QVERIFY2(text.startsWith(want.chopped(1)), qPrintable(name + ": " + text));
        else
            QVERIFY2(text == want, qPrintable(name + ": " + text));
        QCOMPARE(wire::toolResultIsError(result), expected[i].isError);
        // A successful result must leave the isError key out altogether; a key holding false would
        // pass the line above but fails here.
        QVERIFY2(!result.contains("isError") || expected[i].isError, qPrintable(name));
    }
    // Call 2 is the frame request. A 9:16 picture 160 wide comes to 160 × 1920 / 1080 = 284.4,
    // hence 284 high.
    const auto picture = wire::toolResultPictures(calls.at(2).toObject()["result"].toObject());
    QCOMPARE(picture.size(), 1);
    QCOMPARE(QImage::fromData(QByteArray::fromBase64(picture.at(0).second.toLatin1()), "PNG").size(), QSize(160, 284));

    // The server's edits reached the stored draft; its failures didn't.
    const Project saved = ProjectStore::load(draft.id);
    QCOMPARE(saved.aspectRatio, QStringLiteral("1:1"));
    // The call that gave the speed as the string "2" was refused, so the first clip still plays at
    // 1.
    QCOMPARE(saved.videoClips.at(0).speed, 1.0);
    QCOMPARE(saved.duration(), 9.0);
    // The fixture's two texts and the one added over the wire; the refused texts left nothing
    // behind.
    QCOMPARE(saved.textOverlays.size(), 3);
    QCOMPARE(saved.textOverlays.last().text, QStringLiteral("Over the wire"));
    QCOMPARE(saved.videoClips.size(), 3);
}

int main(int argc, char* argv[])
{
    // As the server, the program shares the test's settings folders (they
    // come in its environment) and opens the draft it is given.
    const bool serve = argc == 3 && std::strcmp(argv[1], "--serve-mcp") == 0;
    // Only the test role makes new folders. A server that did so too would look in folders of its
    // own and not find the draft saved for it.
    if (!serve)
        test::useFreshSettingsFolders();
    QApplication app(argc, argv);
    // Qt builds settings and data paths from these names, so they are set ahead of the branch, the
    // same for both roles.
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    if (serve) {
        Page page;
        page.page->openDraft(QString::fromLatin1(argv[2]));
        // Serving takes the place of the event loop call and its result is the exit code; the page
        // lives in this block until serving ends.
        return serveMcpOverStdio(*page.tools);
    }
    TestMcpStdio test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mcp_stdio.moc"
