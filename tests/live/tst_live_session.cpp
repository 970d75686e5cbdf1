// The live session end to end: the engine's test picture and tone encoded
// once and sent to nginx-rtmp (RTMP and RTMPS through stunnel with a test
// authority), a destination on a closed port and the recording, all checked
// with ffprobe; the session's signals and rows; a recording that survives
// the program being killed.

#include "refusing_port.h"
#include "live/live_engine.h"
#include "rtmp_test_server.h"
#include "stream_probe.h"
#include "support/fresh_settings.h"
#include "support/process_helpers.h"
#include "support/test_ca.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kavo;
using namespace kavo::test;
using State = LiveOutput::State;

namespace {

// Runs whole LiveEngine sessions and compares what the engine says with what it leaves behind: the
// order of its signals, the rows shown while live, and the files on the server and on disk. RowLog
// and SignalOrder are attached before start(), because signals sent from inside it would otherwise
// be lost. The tests share one server, tunnel and authority and keep apart by stream key and
// folder. The program has a second mode, chosen in main(), in which it is only a recording session
// for the kill test to start and kill.
const QSize kCanvas(640, 360);
constexpr int kFps = 30;
constexpr double kGop = 2.0; // the encoder's regular key-frame interval

// An address that doesn't parse gives a target with just its id and name filled in. The name is
// the id in capitals, which is why a row for "one" is expected to be labelled "ONE".
LiveEngine::Target targetFor(const QString& id, const QString& url, const QString& key)
{
    const std::optional<StreamTarget> parsed = parseStreamTarget(url, key);
    LiveEngine::Target target;
    target.id = id;
    target.name = id.toUpper();
    if (parsed) {
        target.serverUrl = parsed->serverUrl;
        target.path = parsed->path;
        target.key = parsed->key;
        target.tls = parsed->tls;
    }
    return target;
}

// Every text the session's rows showed for each output, in order, without
// repeats (the rows go with the session, so the final reports aren't here).
struct RowLog
{
    QHash<QString, QStringList> messages;
    double maxKbps = 0;
    // The highest rate each output reached, so that a low reading at the end doesn't hide that
    // data flowed.
    QHash<QString, double> kbps;

    void attach(LiveEngine& engine)
    {
        // The engine is the context object, so the connection ends with the engine and not with
        // this log; the log has to be there whenever the engine emits.
        QObject::connect(&engine, &LiveEngine::outputsChanged, &engine, [this, &engine] {
            for (const LiveEngine::OutputStatus& row : engine.outputs()) {
                QStringList& list = messages[row.id];
                // Only a text equal to the one just before it is dropped. The signal also comes
                // when nothing but the rate changed, so "Live", "Live" becomes one entry, while a
                // later "Reconnecting…" after another text is kept.
                if (!row.message.isEmpty() && (list.isEmpty() || list.last() != row.message))
                    list << row.message;
                kbps[row.id] = std::max(kbps.value(row.id), row.kbps);
            }
        });
    }
};

// Names of the engine's signals in the order they came.
struct SignalOrder
{
    QStringList names;
    QString savedPath;
    // Stays at -1 until recordingSaved arrives.
    double savedDuration = -1;

    void attach(LiveEngine& engine)
    {
        QObject::connect(&engine, &LiveEngine::liveChanged, &engine,
                         [this](bool live) { names << (live ? "live" : "not live"); });
        QObject::connect(&engine, &LiveEngine::outputsChanged, &engine, [this] {
            // Rows refresh as often as timing has it, so a run of these signals counts once: live,
            // outputs, outputs is logged as live, outputs. Without this the exact lists compared
            // in the tests would vary from run to run.
            if (names.isEmpty() || names.last() != "outputs")
                names << "outputs";
        });
        QObject::connect(&engine, &LiveEngine::recordingSaved, &engine, [this](const QString& path, double duration) {
            names << "saved";
            savedPath = path;
            savedDuration = duration;
        });
    }
};

void runFor(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    // qWait() keeps the event loop going, so timers and queued signals in this thread still work;
    // a plain sleep would hold them up.
    while (timer.elapsed() < qint64(seconds * 1000))
        QTest::qWait(20);
}

// The child mode of this program: goes live with the test picture and the
// recording only, says so on standard output and waits to be killed.
int runLiveChild(int argc, char** argv, const QString& recordPath)
{
    QApplication app(argc, argv);
    LiveEngine engine;
    engine.setCanvas(kCanvas, kFps);
    engine.setTestPattern(true);
    engine.startCompositor();
    QString error;
    // No targets are given; the recording path alone is enough to go live.
    if (!engine.start({}, recordPath, 1500, QString(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("live\n");
    // Standard output to a pipe is buffered, so without the flush the parent wouldn't see the
    // line, and a kill would lose it.
    std::fflush(stdout);
    return app.exec();
}

// Two conditions together: -xerror makes ffmpeg fail on an error, and with -v error whatever it
// prints is a complaint, so the output must be empty too. The output pointer is read here and must
// not be null.
bool decodesToTheEnd(const QString& path, QString* output)
{
    return runProgram(QStringLiteral("ffmpeg"),
                      {"-v", "error", "-xerror", "-i", path, "-f", "null", "-"}, output, 60000)
        && output->trimmed().isEmpty();
}

} // namespace

class TestLiveSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startWithoutTargetsOrRecordingFails();
    void encoderThatWontOpenLeavesNothing();
    void signalsAndRowsOfOneSession();
    void threeDestinationsTheRecordingAndAClosedPort();
    void recordingSurvivesAKill();

private:
    QTemporaryDir m_dir{makeTempDir()};
    TestCa m_ca;
    RtmpTestServer m_rtmp;
    TlsTestTunnel m_tls;
};

void TestLiveSession::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_ca.create(m_dir.path(), &error), qPrintable(error));
    QVERIFY2(m_rtmp.start(&error), qPrintable(error));
    // Needs the server's port and the authority's certificate files, so it has to follow both
    // steps above.
    QVERIFY2(m_tls.start(m_rtmp.port(), m_ca.serverCertPath, m_ca.serverKeyPath, &error), qPrintable(error));
}

void TestLiveSession::startWithoutTargetsOrRecordingFails()
{
    LiveEngine engine;
    SignalOrder order;
    order.attach(engine);
    QString error;
    // Neither a target nor a recording path: the start has to fail with a message and without any
    // signal.
    QVERIFY(!engine.start({}, QString(), 1500, QString(), &error));
    QCOMPARE(error, QStringLiteral("Turn on a destination or recording first."));
    QVERIFY(!engine.isLive());
    QVERIFY(order.names.isEmpty());
}

void TestLiveSession::encoderThatWontOpenLeavesNothing()
{
    LiveEngine engine;
    engine.setCanvas(QSize(30000, 30000), kFps); // larger than any H.264 level or MPEG-4 allows
    SignalOrder order;
    order.attach(engine);
    QString error;
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("never/recording.mp4"));
    QVERIFY(!engine.start({}, path, 1500, QString(), &error));
    QVERIFY2(error.startsWith(QStringLiteral("No video encoder would open:\n")), qPrintable(error));
    QVERIFY(!engine.isLive());
    QVERIFY(engine.outputs().isEmpty());
    QVERIFY(order.names.isEmpty());
    // A failed encoder must not leave an empty recording behind, so the file may not appear before
    // an encoder has opened.
    QVERIFY(!QFileInfo::exists(path));
}

void TestLiveSession::signalsAndRowsOfOneSession()
{
    LiveEngine engine;
    engine.setCanvas(kCanvas, kFps);
    engine.setTestPattern(true);
    SignalOrder order;
    order.attach(engine);
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("Record_signals/session.mp4"));
    QString error;
    const QList<LiveEngine::Target> targets{targetFor("one", m_rtmp.url(), "signals")};
    QVERIFY2(engine.start(targets, path, 1500, QString(), &error), qPrintable(error));
    QVERIFY(engine.isLive());
    QVERIFY(engine.isCompositorRunning()); // started by going live
    // Checked straight after start() with no event loop run by the test in between, so both
    // signals have to come from within the call.
    QCOMPARE(order.names, QStringList({"live", "outputs"}));
    QVERIFY(!engine.encoderDescription().isEmpty());

    QList<LiveEngine::OutputStatus> rows = engine.outputs();
    // Destinations come first in the order given, then the recording; the rate check below relies
    // on the recording being row 1.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].id, QStringLiteral("one"));
    QCOMPARE(rows[0].label, QStringLiteral("ONE"));
    QVERIFY(!rows[0].recording);
    QCOMPARE(rows[1].id, QStringLiteral("recording"));
    QCOMPARE(rows[1].label, QStringLiteral("Recording"));
    QVERIFY(rows[1].recording);

    // Going live again changes nothing, whatever it is given.
    QVERIFY(engine.start({targetFor("two", m_rtmp.url(), "other")}, QString(), 1500, QString(), &error));
    QCOMPARE(engine.outputs().size(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(engine.elapsedSeconds() > 2.5, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(engine.outputs().at(1).kbps > 0, 3000);
    // Cleared so that the list holds only what stop() causes.
    order.names.clear();
    engine.stop();
    QCOMPARE(order.names, QStringList({"not live", "outputs", "saved"}));
    QCOMPARE(order.savedPath, path);
    // The lower limit comes from the wait for 2.5 s above. The wait for a rate can add up to 3 s,
    // about 5.5 s in all, which still fits under 6.
    QVERIFY2(order.savedDuration > 2.5 && order.savedDuration < 6, qPrintable(QString::number(order.savedDuration)));
    QVERIFY(engine.outputs().isEmpty());
    QVERIFY(engine.encoderDescription().isEmpty());
    QCOMPARE(engine.elapsedSeconds(), 0.0);
    // The preview goes on after the session.
    QVERIFY(engine.isCompositorRunning());
    // Stopping again does nothing.
    order.names.clear();
    engine.stop();
    QVERIFY(order.names.isEmpty());
}

void TestLiveSession::threeDestinationsTheRecordingAndAClosedPort()
{
    // Declared before the engine, so it outlives it and the port is held for the whole session.
    const kavo::test::RefusingPort refused;
    QVERIFY(refused.port() != 0);
    LiveEngine engine;
    engine.setCanvas(kCanvas, kFps);
    engine.setTestPattern(true);
    engine.setTrustedCertificates(m_ca.caCertPath);
    engine.startCompositor();
    RowLog rows;
    rows.attach(engine);

    // The four keys share this prefix, so one search for it in the rows covers them all; the
    // letter added to each tells the recordings apart.
    const QString secret = QStringLiteral("live_4815162342_sEcReT");
    const QList<LiveEngine::Target> targets{
        targetFor("alpha", m_rtmp.url(), secret + "a"),
        targetFor("bravo", m_rtmp.url(), secret + "b"),
        targetFor("charlie", QStringLiteral("rtmps://127.0.0.1:%1/live").arg(m_tls.port()), secret + "c"),
        targetFor("closed", QStringLiteral("rtmp://127.0.0.1:%1/live").arg(refused.port()), secret + "d")};
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("Record_main/Kavo Live.mp4"));
    QSignalSpy saved(&engine, &LiveEngine::recordingSaved);
    QString error;
    QElapsedTimer live;
    // Started before start() and read after stop(), so the measured time includes connecting and
    // closing and is a little longer than the media. The limits below allow for that.
    live.start();
    QVERIFY2(engine.start(targets, path, 1500, QString(), &error), qPrintable(error));
    runFor(10.0);
    engine.stop();
    const double seconds = live.elapsed() / 1000.0;

    // The closed port retried on the usual schedule; nobody else failed.
    const QStringList closed = rows.messages.value("closed");
    // The port refuses at once, so the first two texts come near 0 s and the next two near 2 s,
    // when the first retry fails and the wait doubles to 4 s. Ten seconds leave ample room for
    // these four.
    QVERIFY2(closed.size() >= 4, qPrintable(closed.join(" | ")));
    QCOMPARE(closed[0], QStringLiteral("Connecting…"));
    QVERIFY2(closed[1].endsWith(QStringLiteral(" — trying again in 2 s")), qPrintable(closed[1]));
    QCOMPARE(closed[2], QStringLiteral("Reconnecting…"));
    QVERIFY2(closed[3].endsWith(QStringLiteral(" — trying again in 4 s")), qPrintable(closed[3]));
    for (const QString id : {"alpha", "bravo", "charlie"}) {
        // The exact list matters: a drop, a retry or an error on a good destination would add a
        // text and fail here, showing that the closed port disturbed nobody else.
        QCOMPARE(rows.messages.value(id), QStringList({"Connecting…", "Live"}));
        QVERIFY2(rows.kbps.value(id) > 100, qPrintable(QStringLiteral("%1: %2 kbps").arg(id).arg(rows.kbps.value(id))));
    }
    QCOMPARE(rows.messages.value("recording"), QStringList({"Connecting…", "Recording"}));
    QVERIFY(rows.kbps.value("recording") > 100);
    for (auto it = rows.messages.cbegin(); it != rows.messages.cend(); ++it) {
        for (const QString& message : it.value())
            QVERIFY2(!message.contains(secret), qPrintable(message));
    }

    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().at(0).toString(), path);
    QVERIFY(std::abs(saved.first().at(1).toDouble() - seconds) < 1.0);

    // Every destination carries the whole session: a key frame is forced as
    // soon as it goes live, so it doesn't wait up to one GOP for the first.
    for (const QString key : {"a", "b", "c"}) {
        QTRY_COMPARE_WITH_TIMEOUT(m_rtmp.recordings(secret + key).size(), qsizetype(1), 5000);
        const ProbeReport report = probeFile(m_rtmp.recordings(secret + key).first());
        QString fault = liveStreamFault(report, kCanvas, kFps, seconds, kGop);
        QVERIFY2(fault.isEmpty(), qPrintable(key + ": " + fault));
        // Tighter than the check above, which allows a whole GOP. In a session of 10 s the file
        // must hold more than 9 s, while waiting for the next regular key frame could cost up to 2
        // s.
        QVERIFY2(report.duration > seconds - 1.0, qPrintable(QStringLiteral("%1: %2 of %3 s").arg(key).arg(report.duration).arg(seconds)));
    }
    QVERIFY(m_rtmp.recordings(secret + "d").isEmpty());
    const ProbeReport recording = probeFile(path);
    const QString fault = liveStreamFault(recording, kCanvas, kFps, seconds, kGop);
    QVERIFY2(fault.isEmpty(), qPrintable("recording: " + fault));
    QVERIFY2(recording.duration > seconds - 0.5, qPrintable(QString::number(recording.duration)));

    // Frame indexes never repeat, and sound ends with the picture.
    double lastVideo = -1, lastAudio = -1;
    for (const ProbedPacket& packet : recording.packets) {
        if (packet.video) {
            // Packets are taken in file order and each picture must be later than the last: 1.000
            // then 1.033 passes, 1.033 twice fails. The second condition lets the first picture
            // through whatever its time.
            QVERIFY2(packet.ptsTime > lastVideo || lastVideo < 0, qPrintable(QString::number(packet.ptsTime)));
            lastVideo = std::max(lastVideo, packet.ptsTime);
        } else {
            lastAudio = std::max(lastAudio, packet.ptsTime);
        }
    }
    // A tenth of a second is three frames at 30 fps.
    QVERIFY2(std::abs(lastVideo - lastAudio) < 0.1, qPrintable(QStringLiteral("%1 %2").arg(lastVideo).arg(lastAudio)));
}

void TestLiveSession::recordingSurvivesAKill()
{
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("Record_killed/Kavo Live.mp4"));
    QProcess child;
    // Keeps error output out of the line read below, which must be exactly "live".
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Starts this same program again; main() takes the two arguments as the child mode.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--live-child"), path});
    QVERIFY(child.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    while (!child.canReadLine() && timer.elapsed() < 15000)
        child.waitForReadyRead(200);
    QCOMPARE(child.readLine().trimmed(), QByteArray("live"));
    // Timed from the child's word that it is live, so encoder start-up isn't counted.
    QElapsedTimer live;
    live.start();
    runFor(7.0);
    ::kill(pid_t(child.processId()), SIGKILL);
    const double seconds = live.elapsed() / 1000.0;
    QVERIFY(child.waitForFinished(10000));
    // Shows that the child died from the signal and didn't exit by itself, which could have closed
    // the file properly.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QString output;
    QVERIFY2(decodesToTheEnd(path, &output), qPrintable(output));
    const ProbeReport report = probeFile(path);
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.videoCodec, QStringLiteral("h264"));
    double last = 0;
    for (const ProbedPacket& packet : report.packets)
        last = std::max(last, packet.ptsTime);
    // Up to three seconds may be lost with the kill: after 7 s the last packet must be at 4 s or
    // later.
    QVERIFY2(last >= seconds - 3.0, qPrintable(QStringLiteral("%1 s of %2 s").arg(last).arg(seconds)));
}

int main(int argc, char** argv)
{
    // Comes before the test setup, because the test runner would take these arguments for its own
    // options.
    if (argc == 3 && qstrcmp(argv[1], "--live-child") == 0)
        return runLiveChild(argc, argv, QString::fromLocal8Bit(argv[2]));
    // Done before the application object and the tests exist, so that none of them starts out on
    // the user's own settings.
    useFreshSettingsFolders();
    QApplication app(argc, argv);
    TestLiveSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_session.moc"
