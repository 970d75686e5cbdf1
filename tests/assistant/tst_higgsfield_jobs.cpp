// The Higgsfield client against a generative-media MCP server built from the
// MCP SDK (tests/assistant/mcp_media_server.cjs): tool roles, model choices
// and credits after connecting, every way a generation ends, a chat turn
// beside a polling generation, downloads of files made by ffmpeg, and results
// put into a draft on a real Studio page.

#include "assistant/higgsfield.h"
#include "assistant/higgsfield_results.h"

#include "api_fake.h"
#include "assistant/assistant_chat.h"

#include "support/fixed_secrets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "core/settings.h"
#include "media/media_probe.h"
#include "model/project.h"
#include "model/project_store.h"
#include "studio/studio_page.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>

using kavo::Higgsfield;
using namespace kavo::test;

namespace {

const QString kToken = QStringLiteral("media-test-token");
constexpr int kPollMs = 120;
constexpr int kPollLimitMs = 800;

QStringList folderEntries()
{
    return QDir(Higgsfield::downloadFolder()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestHiggsfieldJobs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void connectingFindsRolesModelsAndCredits();
    void generationsEnd_data();
    void generationsEnd();
    void pollingWaitsBetweenStatusCalls();
    void argumentsFollowTheToolSchema();
    void nothingStartsWithoutPromptOrTool();
    void withoutStatusToolAJobIdEndsAtOnce();
    void secondGenerationDoesNotTakeTheFirstOnesUpdates();
    void generationsPollSideBySide();
    void signOutEndsAPollingGeneration();
    void chatTurnEndsWhileAGenerationPolls_data();
    void chatTurnEndsWhileAGenerationPolls();
    void downloads_data();
    void downloads();
    void sizeCapCountsUnannouncedBytes();
    void resultsGoIntoTheDraft_data();
    void resultsGoIntoTheDraft();
    void failedAddsLeaveNothingBehind_data();
    void failedAddsLeaveNothingBehind();

private:
    QJsonArray calls() const;
    QStringList callNames() const;
    void post(const QString& path, const QJsonObject& body = {}) const;
    QUrl file(const QString& name) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/files/%2").arg(m_port).arg(name));
    }
    void connectClient(Higgsfield& client);

    ServerProcess m_server;
    quint16 m_port = 0;
    QTemporaryDir m_files;
    std::unique_ptr<FixedSecrets> m_secrets;
    QStringList m_downloadsBefore;
    ApiFake m_chatApi;
};

void TestHiggsfieldJobs::initTestCase()
{
    const QString node = findProgram(QStringLiteral("node"));
    const QString ffmpeg = findProgram(QStringLiteral("ffmpeg"));
    if (node.isEmpty() || ffmpeg.isEmpty())
        QSKIP("Needs node and ffmpeg.");
    m_files.~QTemporaryDir();
    new (&m_files) QTemporaryDir(makeTempDir());
    QVERIFY(m_files.isValid());
    const auto make = [&](const QStringList& args, const QString& name) {
        QString output;
        const bool ok = runProgram(ffmpeg, QStringList{"-v", "error", "-y"} + args + QStringList{m_files.filePath(name)},
                                   &output);
        if (!ok)
            qWarning("%s", qPrintable(output));
        return ok;
    };
    QVERIFY(make({"-f", "lavfi", "-i", "testsrc=size=96x64", "-frames:v", "1"}, "still.png"));
    QVERIFY(make({"-f", "lavfi", "-i", "testsrc=size=96x64", "-frames:v", "1", "-c:v", "libwebp"}, "still.webp"));
    QVERIFY(make({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=1.2", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p"},
                 "clip.mp4"));
    QVERIFY(QFile::copy(m_files.filePath("clip.mp4"), m_files.filePath("video.MP4")));
    QVERIFY(QFile::copy(m_files.filePath("clip.mp4"), m_files.filePath("result")));
    QFile corrupt(m_files.filePath("corrupt.png"));
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    corrupt.write(QByteArray(4096, 'x'));
    corrupt.close();

    m_port = freePort();
    // Read once by the client: set before its first use.
    qputenv("KAVO_HIGGSFIELD_MCP_URL", QStringLiteral("http://127.0.0.1:%1/mcp").arg(m_port).toUtf8());
    Higgsfield::setPollTimingForTests(kPollMs, kPollLimitMs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), qEnvironmentVariable("KAVO_TEST_NODE_MODULES",
                                                                 QStringLiteral(KAVO_SOURCE_DIR "/tests/node/node_modules")));
    QString error;
    QVERIFY2(m_server.start(node,
                            {QStringLiteral(KAVO_SOURCE_DIR "/tests/assistant/mcp_media_server.cjs"),
                             QString::number(m_port), kToken, m_files.path()},
                            {m_port}, &error, 20000, {}, env),
             qPrintable(error));
    m_secrets = std::make_unique<FixedSecrets>(
        QStringList{QStringLiteral("higgsfield/tokens"), QStringLiteral("assistant/claudeKey")});
    QDir().mkpath(Higgsfield::downloadFolder());
    QVERIFY(m_chatApi.listen());
    qputenv("KAVO_ANTHROPIC_URL", m_chatApi.origin().toUtf8());
    kavo::AssistantChat::setApiKey(kavo::AssistantChat::Claude, QStringLiteral("sk-ant-test-key"));
}

void TestHiggsfieldJobs::init()
{
    post("/test/reset");
    post("/test/tools", {{"set", "full"}});
    kavo::settings().remove(QStringLiteral("higgsfield"));
    Higgsfield writer;
    writer.saveTokens(kavo::OAuthTokens{kToken, QString(), QDateTime::currentDateTimeUtc().addDays(1)});
    m_downloadsBefore = folderEntries();
}

void TestHiggsfieldJobs::cleanupTestCase()
{
    if (m_secrets) {
        Higgsfield writer;
        writer.saveTokens(std::nullopt);
    }
    m_secrets.reset();
}

QJsonArray TestHiggsfieldJobs::calls() const
{
    kavo::HttpClient client;
    return QJsonDocument::fromJson(
               client.request("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/test/calls").arg(m_port)), {}, {}, 10).body)
        .array();
}

QStringList TestHiggsfieldJobs::callNames() const
{
    QStringList names;
    for (const QJsonValue& call : calls())
        names << call.toObject().value("name").toString();
    return names;
}

void TestHiggsfieldJobs::post(const QString& path, const QJsonObject& body) const
{
    kavo::HttpClient client;
    client.postJson(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)), {}, body, 10);
}

// A job's status calls run from timers: wait for every job to end.
static bool jobsEnded(Higgsfield& client)
{
    return QTest::qWaitFor(
        [&] {
            return std::none_of(client.jobs.cbegin(), client.jobs.cend(),
                                [](const Higgsfield::Job& job) { return job.state == 0; });
        },
        60000);
}

static void generateAndWait(Higgsfield& client, const QString& prompt, const QString& aspect, int seconds)
{
    client.generate(prompt, aspect, seconds);
    QVERIFY(jobsEnded(client));
}

void TestHiggsfieldJobs::connectClient(Higgsfield& client)
{
    client.connectServer();
    QCOMPARE(client.state, int(Higgsfield::Connected));
    post("/test/reset");
}

void TestHiggsfieldJobs::connectingFindsRolesModelsAndCredits()
{
    kavo::settings().setValue("higgsfield/model", "veo-3");
    Higgsfield client;
    QCOMPARE(client.state, int(Higgsfield::Connecting));
    QCOMPARE(client.model, QStringLiteral("veo-3"));
    client.connectServer();
    QCOMPARE(client.state, int(Higgsfield::Connected));
    QCOMPARE(client.toolNames,
             (QStringList{"generate_image", "generate_video", "get_balance", "job_status", "list_models"}));
    QCOMPARE(client.roles, (QHash<int, QString>{{0, "generate_image"}, {1, "generate_video"}, {2, "generate_video"},
                                                {3, "list_models"}, {4, "get_balance"}, {6, "job_status"}}));
    QCOMPARE(client.accountText, QStringLiteral("120"));
    // Video mode: the choices come from the tool's schema, and the saved
    // model is one of them, so it stays.
    QCOMPARE(client.modelChoices, (QStringList{"kling-2", "veo-3"}));
    QCOMPARE(client.model, QStringLiteral("veo-3"));
    QVERIFY(client.modelHasAspectRatio());
    QCOMPARE(callNames(), (QStringList{"get_balance"}));

    // Pictures: no enum in the schema, so the model-list tool is asked, and
    // a saved model not among its answers gives way to the first one.
    post("/test/reset");
    int signals_ = 0;
    connect(&client, &Higgsfield::changed, this, [&] { ++signals_; });
    client.setMode(0);
    QCOMPARE(client.modelChoices, (QStringList{"flux-pro", "seedream-3"}));
    QCOMPARE(client.model, QStringLiteral("flux-pro"));
    QCOMPARE(kavo::settings().value("higgsfield/model").toString(), QStringLiteral("flux-pro"));
    QVERIFY(!client.modelHasAspectRatio());
    QCOMPARE(callNames(), (QStringList{"list_models"}));
    const int after = signals_;
    client.setMode(0);
    QCOMPARE(signals_, after);
    QCOMPARE(callNames().size(), 1);

    client.setModel("seedream-3");
    QCOMPARE(kavo::settings().value("higgsfield/model").toString(), QStringLiteral("seedream-3"));

    // Signing out forgets what the connection found, but not the jobs.
    client.signOut();
    QVERIFY(client.roles.isEmpty());
    QVERIFY(client.modelChoices.isEmpty());
    QVERIFY(client.accountText.isEmpty());
    QVERIFY(client.currentTool().isEmpty());
}

void TestHiggsfieldJobs::generationsEnd_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message"); // a prefix for the state 2 of a job that ran out of time
    QTest::addColumn<QString>("media");   // the file the link names
    QTest::addColumn<int>("statusCalls"); // -1: at least one, at most one per interval
    QTest::addColumn<QString>("credits"); // empty: the balance is not asked again

    QTest::newRow("link at once") << 0 << "now still.png" << 1 << "" << "still.png" << 0 << "110";
    QTest::newRow("link in the text") << 0 << "text still.webp" << 1 << "" << "still.webp" << 0 << "110";
    QTest::newRow("after polling") << 1 << "poll 3 clip.mp4" << 1 << "" << "clip.mp4" << 3 << "110";
    QTest::newRow("status says failed") << 1 << "fail 2" << 3 << R"({"status":"FAILED","reason":"nsfw filter"})" << ""
                                        << 2 << "";
    QTest::newRow("status answers an error") << 1 << "status-error" << 3 << "The job was lost." << "" << 1 << "";
    QTest::newRow("status answers HTTP 500") << 1 << "status-500" << 3 << "The server answered with HTTP 500." << ""
                                             << 1 << "";
    QTest::newRow("generation refused") << 1 << "refuse" << 3 << "That prompt was refused." << "" << 0 << "";
    QTest::newRow("no job id") << 1 << "no-id" << 2 << "Your video is on its way." << "" << 0 << "120";
    QTest::newRow("polling runs out of time") << 1 << "never" << 2 << R"({"status":"processing","polls":)" << "" << -1
                                              << "120";
}

void TestHiggsfieldJobs::generationsEnd()
{
    QFETCH(int, mode);
    QFETCH(QString, prompt);
    QFETCH(int, state);
    QFETCH(QString, message);
    QFETCH(QString, media);
    QFETCH(int, statusCalls);
    QFETCH(QString, credits);

    Higgsfield client;
    connectClient(client);
    client.setMode(mode);
    post("/test/reset");
    QStringList messages;
    connect(&client, &Higgsfield::changed, this, [&] {
        if (!client.jobs.isEmpty() && (messages.isEmpty() || messages.last() != client.jobs.first().message))
            messages << client.jobs.first().message;
    });
    generateAndWait(client, QStringLiteral("  ") + prompt + QStringLiteral("\n"), QStringLiteral("9:16"), 5);

    QCOMPARE(client.jobs.size(), 1);
    const Higgsfield::Job& job = client.jobs.first();
    QCOMPARE(job.prompt, prompt);
    QCOMPARE(job.mode, mode);
    QCOMPARE(job.state, state);
    if (QTest::currentDataTag() == QLatin1String("polling runs out of time"))
        QVERIFY2(job.message.startsWith(message), qPrintable(job.message));
    else
        QCOMPARE(job.message, message);
    QCOMPARE(job.media, media.isEmpty() ? QList<QUrl>{} : QList<QUrl>{file(media)});
    QCOMPARE(messages.first(), QStringLiteral("Starting…"));
    if (statusCalls != 0)
        QCOMPARE(messages.value(1), QStringLiteral("Generating… 0s"));

    const QStringList names = callNames();
    const int polled = int(names.count("job_status"));
    if (statusCalls < 0)
        QVERIFY2(polled >= 1 && polled <= kPollLimitMs / kPollMs + 1, qPrintable(QString::number(polled)));
    else
        QCOMPARE(polled, statusCalls);
    QCOMPARE(names.contains("get_balance"), !credits.isEmpty());
    QCOMPARE(client.accountText, credits.isEmpty() ? QStringLiteral("120") : credits);
}

void TestHiggsfieldJobs::pollingWaitsBetweenStatusCalls()
{
    Higgsfield client;
    connectClient(client);
    generateAndWait(client, "poll 2 clip.mp4", "16:9", 5);
    QCOMPARE(client.jobs.first().state, 1);
    const QJsonArray log = calls();
    QCOMPARE(log.size(), 4); // generation, two status calls, balance
    const auto at = [&](int i) { return log.at(i).toObject().value("ms").toDouble(); };
    QVERIFY2(at(1) - at(0) >= kPollMs - 10, qPrintable(QString::number(at(1) - at(0))));
    QVERIFY2(at(2) - at(1) >= kPollMs - 10, qPrintable(QString::number(at(2) - at(1))));
    QCOMPARE(log.at(1).toObject().value("args").toObject(),
             QJsonObject({{"generation_id", log.at(1).toObject().value("args").toObject().value("generation_id")}}));
    QVERIFY(log.at(1).toObject().value("args").toObject().value("generation_id").toString().startsWith("gen-"));
}

void TestHiggsfieldJobs::argumentsFollowTheToolSchema()
{
    Higgsfield client;
    connectClient(client);
    generateAndWait(client, "now clip.mp4", "16:9", 7);
    QCOMPARE(calls().first().toObject().value("args").toObject(),
             QJsonObject({{"prompt", "now clip.mp4"}, {"model", "kling-2"}, {"aspect_ratio", "16:9"}, {"duration", 7}}));

    // The picture tool declares seconds but no aspect: neither is sent.
    client.setMode(0);
    post("/test/reset");
    generateAndWait(client, "now still.png", "16:9", 7);
    QCOMPARE(calls().first().toObject().value("name").toString(), QStringLiteral("generate_image"));
    QCOMPARE(calls().first().toObject().value("args").toObject(),
             QJsonObject({{"prompt", "now still.png"}, {"model", "flux-pro"}}));

    // A generator that declares nothing gets the prompt alone.
    post("/test/tools", {{"set", "plain"}});
    client.connectServer();
    QCOMPARE(client.currentTool().value("name").toString(), QStringLiteral("create"));
    post("/test/reset");
    generateAndWait(client, "now still.png", "9:16", 5);
    QCOMPARE(calls().first().toObject().value("args").toObject(), QJsonObject({{"prompt", "now still.png"}}));
    QCOMPARE(client.jobs.first().state, 1);
}

void TestHiggsfieldJobs::nothingStartsWithoutPromptOrTool()
{
    Higgsfield client;
    int signals_ = 0;
    connect(&client, &Higgsfield::changed, this, [&] { ++signals_; });
    client.generate("now still.png", "9:16", 5); // not connected: no tool
    QCOMPARE(signals_, 0);
    connectClient(client);
    signals_ = 0;
    client.generate(" \n\t ", "9:16", 5);
    QCOMPARE(signals_, 0);
    QVERIFY(client.jobs.isEmpty());
    QVERIFY(calls().isEmpty());
}

void TestHiggsfieldJobs::withoutStatusToolAJobIdEndsAtOnce()
{
    post("/test/tools", {{"set", "no-status"}});
    Higgsfield client;
    connectClient(client);
    QVERIFY(!client.roles.contains(6));
    generateAndWait(client, "poll 1 clip.mp4", "9:16", 5);
    QCOMPARE(client.jobs.first().state, 2);
    QVERIFY(client.jobs.first().message.contains("generation_id"));
    QCOMPARE(callNames(), (QStringList{"generate_video", "get_balance"}));
}

void TestHiggsfieldJobs::secondGenerationDoesNotTakeTheFirstOnesUpdates()
{
    Higgsfield client;
    connectClient(client);
    // The second starts while the first waits for its slow answer, and ends
    // inside that wait; the first one's updates still find its own job.
    QTimer::singleShot(80, &client, [&] { client.generate("poll 2 still.png", "9:16", 5); });
    client.generate("slow 500 clip.mp4", "9:16", 5);
    QVERIFY(jobsEnded(client));
    QCOMPARE(client.jobs.size(), 2);
    QCOMPARE(client.jobs.at(0).prompt, QStringLiteral("poll 2 still.png"));
    QCOMPARE(client.jobs.at(0).media, QList<QUrl>{file("still.png")});
    QCOMPARE(client.jobs.at(1).prompt, QStringLiteral("slow 500 clip.mp4"));
    QCOMPARE(client.jobs.at(1).state, 1);
    QCOMPARE(client.jobs.at(1).media, QList<QUrl>{file("clip.mp4")});
    QCOMPARE(client.findJob(client.jobs.at(1).id), &client.jobs[1]);
    QVERIFY(!client.findJob("nothing"));
}

// A second generation started while the first waits between its status
// calls: both poll side by side, each at its own interval; the first doesn't
// stall until the second has ended.
void TestHiggsfieldJobs::generationsPollSideBySide()
{
    constexpr int kGapMs = 400;
    Higgsfield client;
    connectClient(client);
    Higgsfield::setPollTimingForTests(kGapMs, 60000);
    QTimer::singleShot(100, &client, [&] { client.generate("poll 3 still.png", "9:16", 5); });
    client.generate("poll 5 clip.mp4", "9:16", 5);
    const bool ended = jobsEnded(client);
    Higgsfield::setPollTimingForTests(kPollMs, kPollLimitMs);
    QVERIFY(ended);
    QCOMPARE(client.jobs.size(), 2);
    QCOMPARE(client.jobs.at(0).state, 1);
    QCOMPARE(client.jobs.at(1).state, 1);

    // Status calls by server job, in the order they came.
    QHash<QString, QList<double>> polls;
    for (const QJsonValue& value : calls()) {
        const QJsonObject call = value.toObject();
        if (call.value("name").toString() == QLatin1String("job_status"))
            polls[call.value("args").toObject().value("generation_id").toString()] << call.value("ms").toDouble();
    }
    QCOMPARE(polls.size(), 2);
    QList<double> first;
    QList<double> second;
    for (const QList<double>& times : polls)
        (times.size() == 5 ? first : second) = times;
    QCOMPARE(first.size(), 5);
    QCOMPARE(second.size(), 3);
    QVERIFY2(first.first() < second.last(), "the first generation waited for the second one to end");
    for (const QList<double>* times : {&first, &second})
        for (qsizetype i = 1; i < times->size(); ++i)
            QVERIFY2(times->at(i) - times->at(i - 1) >= kGapMs - 10, qPrintable(QString::number(times->at(i) - times->at(i - 1))));
}

// Signing out while a generation polls ends it at its next look: no status
// call goes out signed out, and the job says why it stopped.
void TestHiggsfieldJobs::signOutEndsAPollingGeneration()
{
    Higgsfield client;
    connectClient(client);
    // Polling doesn't run out of time before the sign-out, however slow the machine.
    Higgsfield::setPollTimingForTests(kPollMs, 600000);
    client.generate("poll 5000 clip.mp4", "9:16", 5);
    QVERIFY(QTest::qWaitFor([&] { return callNames().count("job_status") >= 1; }, 30000));
    client.signOut();
    const qsizetype polled = callNames().count("job_status");
    const bool ended = jobsEnded(client);
    Higgsfield::setPollTimingForTests(kPollMs, kPollLimitMs);
    QVERIFY(ended);
    QCOMPARE(client.jobs.first().state, 3);
    QCOMPARE(client.jobs.first().message, QStringLiteral("Signed out of Higgsfield."));
    QTest::qWait(3 * kPollMs);
    QCOMPARE(callNames().count("job_status"), polled);
    QVERIFY(!client.isSignedIn());
}

// A chat turn waits for its reply while a generation, started meanwhile,
// polls: the reply is shown (or Stop ends the turn) while the generation
// still runs, and the generation polls on afterwards.
void TestHiggsfieldJobs::chatTurnEndsWhileAGenerationPolls_data()
{
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("lastRole");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("the reply arrives") << false << int(kavo::AssistantChat::AnswerLine) << "Hi.";
    QTest::newRow("Stop is clicked") << true << int(kavo::AssistantChat::NoteLine) << "Stopped.";
}

void TestHiggsfieldJobs::chatTurnEndsWhileAGenerationPolls()
{
    QFETCH(bool, stop);
    QFETCH(int, lastRole);
    QFETCH(QString, lastLine);
    Higgsfield client;
    connectClient(client);
    // Polling doesn't run out of time before the generation is ended below.
    Higgsfield::setPollTimingForTests(kPollMs, 600000);
    m_chatApi.reset();
    m_chatApi.enqueue("/v1/messages", FakeAnswer{200, {}, "application/json", true});
    kavo::AssistantChat chat(kavo::AssistantChat::Claude, nullptr);
    const auto answer = [this] {
        m_chatApi.releaseHeld(
            FakeAnswer{200, QJsonDocument(ApiFake::claudeText(QStringLiteral("Hi."))).toJson(), "application/json", false});
    };
    // The generation starts once the turn's request waits at the service.
    m_chatApi.onRequest = [&](const kavo::test::RecordedRequest&) {
        QTimer::singleShot(0, &client, [&client] { client.generate(QStringLiteral("never"), "9:16", 5); });
    };
    const auto unhook = qScopeGuard([this] { m_chatApi.onRequest = nullptr; });
    // Each look at the job's status is followed by the next "Generating…".
    int looks = -1;
    connect(&client, &Higgsfield::changed, this, [&] {
        if (client.jobs.isEmpty() || !client.jobs.first().message.startsWith(QStringLiteral("Generating…")))
            return;
        ++looks;
        if (looks == 1) // it has polled once: the turn's end comes now
            QTimer::singleShot(0, &chat, [&] { stop ? chat.stop() : answer(); });
    });
    bool ended = false;
    int looksAtEnd = -1;
    int jobStateAtEnd = -1;
    QList<kavo::ChatLine> linesAtEnd;
    connect(&chat, &kavo::AssistantChat::changed, this, [&] {
        if (ended || chat.busy() || chat.lines().size() < 2)
            return;
        ended = true;
        looksAtEnd = looks;
        jobStateAtEnd = client.jobs.isEmpty() ? -1 : client.jobs.first().state;
        linesAtEnd = chat.lines();
    });
    // A turn that waits behind the generation would wait for good: a
    // sign-out ends the generation at last.
    QTimer::singleShot(30000, &client, [&client] { client.signOut(); });
    QTimer::singleShot(0, &chat, [&chat] { chat.send(QStringLiteral("hello")); });
    QVERIFY(QTest::qWaitFor([&] { return ended; }, 60000));
    QCOMPARE(jobStateAtEnd, 0);
    QVERIFY(looksAtEnd >= 1);
    QCOMPARE(linesAtEnd.last().role, lastRole);
    QCOMPARE(linesAtEnd.last().text, lastLine);

    QVERIFY(QTest::qWaitFor([&] { return looks > looksAtEnd; }, 30000));
    client.signOut();
    QVERIFY(jobsEnded(client));
    answer(); // a reply still held after a Stop changes nothing
    QTest::qWait(100);
    QCOMPARE(chat.lines().size(), linesAtEnd.size());
    QCOMPARE(client.jobs.first().message, QStringLiteral("Signed out of Higgsfield."));
}

void TestHiggsfieldJobs::downloads_data()
{
    QTest::addColumn<QString>("link");  // relative: a file of the test server
    QTest::addColumn<QString>("error"); // empty: saved
    QTest::addColumn<QString>("extension");
    QTest::newRow("capital MP4 with a query") << "video.MP4?sig=abc" << "" << "mp4";
    QTest::newRow("a picture") << "still.png" << "" << "png";
    QTest::newRow("no extension") << "result" << "That link isn't a picture or video Kavo Studio can add." << "";
    QTest::newRow("a long extension") << "clip.verylong" << "That link isn't a picture or video Kavo Studio can add."
                                      << "";
    QTest::newRow("plain http elsewhere") << "http://example.com/a.mp4"
                                          << "Only https links (or http from a server on this computer) are downloaded." << "";
    QTest::newRow("a data link") << "data:video/mp4;base64,AAAA"
                                 << "Only https links (or http from a server on this computer) are downloaded." << "";
    QTest::newRow("missing") << "missing.png" << "HTTP 404" << "";
    QTest::newRow("larger than 2 GiB") << "huge.mp4" << "The file is larger than 2.00 GiB." << "";
    QTest::newRow("cut short") << "short.mp4" << "*" << "";
    QTest::newRow("not a picture") << "corrupt.png" << "The downloaded file isn't a picture or video that can be read."
                                   << "";
}

void TestHiggsfieldJobs::downloads()
{
    QFETCH(QString, link);
    QFETCH(QString, error);
    QFETCH(QString, extension);
    Higgsfield client;
    const QUrl url = link.contains(QLatin1Char(':')) ? QUrl(link) : file(link);
    QString why;
    const QString path = client.download(url, &why);
    if (error.isEmpty()) {
        QVERIFY2(!path.isEmpty(), qPrintable(why));
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(Higgsfield::downloadFolder()).absoluteFilePath());
        QVERIFY2(QRegularExpression(QStringLiteral("^higgsfield-[0-9a-f]{8}\\.") + extension + "$")
                     .match(QFileInfo(path).fileName())
                     .hasMatch(),
                 qPrintable(path));
        QVERIFY(kavo::probeMedia(path).ok);
        QFile::remove(path);
    } else {
        QVERIFY(path.isEmpty());
        if (error == QLatin1String("*"))
            QVERIFY(!why.isEmpty());
        else
            QCOMPARE(why, error);
    }
    // Nothing else is left in the folder, no half-written file either.
    QCOMPARE(folderEntries(), m_downloadsBefore);
}

void TestHiggsfieldJobs::sizeCapCountsUnannouncedBytes()
{
    // A body without a length is counted as it arrives.
    const auto dir = makeTempDir();
    const QString path = dir.filePath(QStringLiteral("stream.mp4"));
    kavo::HttpClient client;
    QString error;
    QVERIFY(!client.getToFile(file("stream.mp4"), path, &error, 100 * 1024));
    QCOMPARE(error, QStringLiteral("The file is larger than 100.00 KiB."));
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY2(client.getToFile(file("stream.mp4"), path, &error, 256 * 1024), qPrintable(error));
    QCOMPARE(QFileInfo(path).size(), 256 * 1024);
}

void TestHiggsfieldJobs::resultsGoIntoTheDraft_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<double>("seconds");
    QTest::newRow("PNG") << 0 << "now still.png" << 3.0;
    QTest::newRow("WebP") << 0 << "text still.webp" << 3.0;
    QTest::newRow("MP4") << 1 << "now clip.mp4" << 1.2;
}

void TestHiggsfieldJobs::resultsGoIntoTheDraft()
{
    QFETCH(int, mode);
    QFETCH(QString, prompt);
    QFETCH(double, seconds);
    Higgsfield client;
    connectClient(client);
    client.setMode(mode);
    generateAndWait(client, prompt, "9:16", 5);
    QCOMPARE(client.jobs.first().state, 1);
    const QUrl link = client.jobs.first().media.first();

    kavo::StudioPage page(nullptr);
    QStringList warnings;
    kavo::StudioDialogs dialogs = kavo::StudioDialogs::standard();
    dialogs.warn = [&](QWidget*, const QString& title, const QString& text) { warnings << title + ": " + text; };
    page.setDialogs(dialogs);
    QString error;
    QVERIFY(!kavo::addResultToDraft(client, page, client.jobs.first().id, link, &error));
    QCOMPARE(error, QStringLiteral("Open or make a draft first."));
    QCOMPARE(folderEntries(), m_downloadsBefore);

    kavo::Project draft = kavo::Project::create(QStringLiteral("Generated"), QStringLiteral("9:16"));
    QVERIFY(kavo::ProjectStore::save(draft));
    page.openDraft(draft.id);
    QVERIFY(page.draftOpen);
    QVERIFY2(kavo::addResultToDraft(client, page, client.jobs.first().id, link, &error), qPrintable(error));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QCOMPARE(page.project.videoClips.size(), 1);
    QVERIFY(qAbs(page.project.videoClips.first().timelineRange.duration - seconds) < 0.1);
    const QString added = kavo::ProjectStore::localPath(page.project.videoClips.first().assetID);
    QVERIFY2(QRegularExpression("/higgsfield-[0-9a-f]{8}\\.mp4$").match(added).hasMatch(), qPrintable(added));
    if (mode == 0) {
        // The picture stays beside its clip, under the same base name.
        const QString picture = added.left(added.size() - 3) + QFileInfo(link.path()).suffix();
        QVERIFY2(QFile::exists(picture), qPrintable(picture));
    }
    QCOMPARE(client.jobs.first().added, QList<QUrl>{link});

    // One undo step takes it out again.
    page.undo();
    QCOMPARE(page.project.videoClips.size(), 0);
    kavo::ProjectStore::remove(draft.id);
    for (const QString& name : folderEntries())
        if (!m_downloadsBefore.contains(name))
            QFile::remove(QDir(Higgsfield::downloadFolder()).filePath(name));
}

void TestHiggsfieldJobs::failedAddsLeaveNothingBehind_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("error");
    QTest::newRow("not a picture") << "now corrupt.png"
                                   << "Couldn't download it: The downloaded file isn't a picture or video that can be read.";
    QTest::newRow("cut short") << "now short.mp4" << "Couldn't download it: *";
}

void TestHiggsfieldJobs::failedAddsLeaveNothingBehind()
{
    QFETCH(QString, prompt);
    QFETCH(QString, error);
    Higgsfield client;
    connectClient(client);
    client.setMode(0);
    generateAndWait(client, prompt, "9:16", 5);
    QCOMPARE(client.jobs.first().state, 1);

    kavo::StudioPage page(nullptr);
    kavo::Project draft = kavo::Project::create(QStringLiteral("Generated"), QStringLiteral("9:16"));
    QVERIFY(kavo::ProjectStore::save(draft));
    page.openDraft(draft.id);
    QString why;
    QVERIFY(!kavo::addResultToDraft(client, page, client.jobs.first().id, client.jobs.first().media.first(), &why));
    if (error.endsWith(QLatin1Char('*')))
        QVERIFY2(why.startsWith(error.chopped(1)) && why.size() > error.size(), qPrintable(why));
    else
        QCOMPARE(why, error);
    QCOMPARE(page.project.videoClips.size(), 0);
    QVERIFY(client.jobs.first().added.isEmpty());
    QCOMPARE(folderEntries(), m_downloadsBefore);
    kavo::ProjectStore::remove(draft.id);
}

KAVO_GUI_TEST_MAIN(TestHiggsfieldJobs)
#include "tst_higgsfield_jobs.moc"
