// The live outputs against local peers: the fragmented MP4 recording (on
// disk, through a pipe that stalls, in a process that gets killed) and
// destinations whose server refuses or never answers.

#include "refusing_port.h"
#include "core/stream_target.h"
#include "live/live_output.h"
#include "media/media_probe.h"

#include "support/process_helpers.h"
#include "stream_probe.h"
#include "synthetic_stream.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMetaEnum>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

using kavo::LiveOutput;
using kavo::StreamTarget;
using State = kavo::LiveOutput::State;
using namespace kavo::test;

namespace {

// Parent and child processes run the same executable, so a file recorded in a child is probed
// against the same size and rate.
const QSize kSize(320, 240);
constexpr int kFps = 30;
// Holds the path to record to. When it is set, main() records instead of running the tests.
const char* kChildVariable = "KAVO_TEST_RECORDING_CHILD";
// A size in bytes; unset or not a number reads as 0, which means no limit.
const char* kChildFileLimitVariable = "KAVO_TEST_RECORDING_FILE_LIMIT";

// Runs in a child process: records a stream in real time until killed, or
// until the recording fails (a file size limit makes every write past it
// fail, as a full disk does). Prints each second and the failure.
int recordInChild(const QString& path)
{
    const qint64 limit = qEnvironmentVariable(kChildFileLimitVariable).toLongLong();
    // SIGXFSZ ends a process by default. It is ignored before the limit is set, so that a write
    // past the limit returns EFBIG and the output can report it.
    if (limit > 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit applies to regular files, so printing into the parent's pipe goes on working
        // after the recording has hit it.
        const rlimit bytes{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &bytes);
    }
    SyntheticStream stream;
    QString error;
    if (!stream.open(kSize, kFps, &error))
        return 2;
    auto output = std::make_shared<LiveOutput>(QStringLiteral("recording"), QStringLiteral("Recording"), path,
                                               stream.params());
    StateLog log;
    // Attached before start(), which already reports Connecting.
    log.attach(*output);
    stream.addOutput(output);
    output->start();
    if (!log.waitForState(State::Live, 10000))
        return 3;
    // The state is looked at once per encoded second, so the loop may run on for up to a second
    // after the failure.
    for (int second = 1; output->state() != State::Failed; ++second) {
        stream.run(1.0, true);
        printf("seconds %d\n", second);
        // Stdout is a pipe here and buffered in blocks: without the flush the parent would not see
        // the seconds while it waits for them, and a kill would lose them.
        fflush(stdout);
    }
    printf("failed: %s\n", qPrintable(log.reports().last().second));
    fflush(stdout);
    output->stop();
    return 0;
}

const char* kSlowLookupChildVariable = "KAVO_TEST_SLOW_LOOKUP_CHILD";
// The parent passes this same name to the shim. The .test domain is reserved, so no real host
// answers to it.
const char* kSlowHost = "slow-lookup.kavo.test";

// Gives the enum's key as written in the code, such as "Connecting". The parent process compares
// these words literally, so renaming a state changes what it must expect.
QString stateName(State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(int(state)));
}

int lookUpSlowlyInChild();

// As "Go live" makes it from a destination's address and key.
StreamTarget target(const QString& url, const QString& key)
{
    // The result is unwrapped without a test, so pass only addresses the parser accepts.
    return kavo::parseStreamTarget(url, key).value();
}

// A pipe whose reader can be held still: the writer blocks once the pipe's
// buffer is full, as it does on a stalled connection.
class StallablePipe
{
public:
    explicit StallablePipe(const QString& path) : m_path(path)
    {
        // mkfifo() also fails when the path exists already. Then ok() is false, no thread runs,
        // and the joins further down are skipped.
        m_ok = ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0;
        // Started in the constructor's body, when every member exists; m_data is declared after
        // m_reader and would not be ready in the initializer list.
        if (m_ok)
            m_reader = std::thread([this] { read(); });
    }
    ~StallablePipe()
    {
        // Has to come before the join: a paused reader loops in its sleep and would never finish.
        m_paused.store(false);
        // A test that ended before anything opened the pipe for writing
        // leaves the reader waiting in open(): a writer that comes and goes
        // releases it.
        const int fd = ::open(m_path.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK, opening a pipe nobody reads fails at once instead of blocking. A
        // negative fd therefore just means there is no reader left to release.
        if (fd >= 0)
            ::close(fd);
        if (m_reader.joinable())
            m_reader.join();
    }
    bool ok() const { return m_ok; }
    void setPaused(bool paused) { m_paused.store(paused); }
    // Waits for the writer to close the pipe.
    QByteArray takeAll()
    {
        // A reader still paused would never reach the end of the data, and the join would wait
        // forever.
        m_paused.store(false);
        if (m_reader.joinable())
            m_reader.join();
        // m_data has no lock. The reader thread alone touches it until it is joined, so it may be
        // read only from here on.
        return m_data;
    }

private:
    void read()
    {
        // Blocks until something opens the pipe for writing.
        const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDONLY);
        if (fd < 0)
            return;
        char buffer[65536];
        for (;;) {
            // The pause is looked at between reads only, so a read already waiting when it is set
            // still takes its chunk, at most 64 KiB.
            while (m_paused.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means the last writer has closed the pipe, which is the normal end; a read
            // error ends the loop as well.
            if (n <= 0)
                break;
            m_data.append(buffer, int(n));
        }
        ::close(fd);
    }

    QString m_path;
    bool m_ok = false;
    // Starts paused, so nothing is taken out of the pipe before the test allows it.
    std::atomic<bool> m_paused{true};
    std::thread m_reader;
    QByteArray m_data;
};

// Runs in a child whose name lookups of kSlowHost the preloaded shim slows
// down: stops a destination while its writer sits in that lookup and
// deletes it, then waits for the lookup to return. Prints what it saw.
int lookUpSlowlyInChild()
{
    const QString lookupLog = qEnvironmentVariable("KAVO_SLOW_LOOKUP_LOG");
    // Counts finished lines in the shim's log. The newline is part of the search, so a line still
    // being written doesn't count, and a log that can't be opened yet counts as 0.
    const auto lookups = [&lookupLog](const char* line) {
        QFile file(lookupLog);
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count(QByteArray(line) + '\n')) : 0;
    };
    SyntheticStream stream;
    QString error;
    if (!stream.open(kSize, kFps, &error))
        return 2;
    const kavo::test::RefusingPort refusing;
    auto output = std::make_shared<LiveOutput>(
        QStringLiteral("dest"), QStringLiteral("Slow"),
        target(QStringLiteral("rtmp://%1:%2/live").arg(QLatin1String(kSlowHost)).arg(refusing.port()),
               QStringLiteral("k")),
        stream.params());
    StateLog log;
    log.attach(*output);
    output->start();
    printf("after start: %s\n", qPrintable(stateName(output->state())));
    QElapsedTimer waited;
    waited.start();
    // stop() has to fall inside the lookup, so this waits until the shim has logged its start.
    // After 10 s it goes on regardless, and the counts printed at the end tell the parent.
    while (lookups("started") == 0 && waited.elapsed() < 10000)
        QThread::msleep(20);
    QElapsedTimer timer;
    timer.start();
    output->stop();
    const qint64 stopMs = timer.elapsed();
    // Read now because the output is released on the next line; the log is a separate object and
    // can still be asked afterwards.
    const QString state = stateName(output->state());
    output.reset(); // the writer still sits in the lookup
    printf("stop took %lld ms\nstate: %s\n", static_cast<long long>(stopMs), qPrintable(state));
    const auto reports = log.reports();
    for (const auto& [reported, message] : reports)
        printf("report: %s %s\n", qPrintable(stateName(reported)), qPrintable(message));

    // Once the lookup returns, the writer gives up instead of connecting
    // or looking the host up again.
    waited.restart();
    while (lookups("ended") == 0 && waited.elapsed() < 30000)
        QThread::msleep(20);
    // Time for a writer that carried on to give itself away, by a second lookup or by another
    // report in the counts below.
    QThread::msleep(1500);
    printf("lookups started %d, ended %d\n", lookups("started"), lookups("ended"));
    printf("reports after stop: %d\n", int(log.reports().size()));
    fflush(stdout);
    return 0;
}

} // namespace

// The tests share one temporary folder but each uses file names of its own, so none picks up what
// another left there.
class TestLiveOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordingStartsAtAKeyFrame_data();
    void recordingStartsAtAKeyFrame();
    void recordingThatCantStartFails_data();
    void recordingThatCantStartFails();
    void recordingThatFailsWhileWritingKeepsItsFragments();
    void recordingOfAKilledProcessStillPlays();
    void stalledWriterResumesAtAKeyFrameOnTheSameTimeline();
    void refusedConnectionRetriesWithGrowingDelays();
    void stopDuringAHangingConnection_data();
    void stopDuringAHangingConnection();
    void stopBeforeStartAndPushAfterStop();
    void stopDuringASlowNameLookup();
    void recordingWhoseEndFailsIsNotSaved();

private:
    QTemporaryDir m_dir{makeTempDir()};
};

// QTest runs this before the other slots and skips them all if it fails.
void TestLiveOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A queued connection stores copies of the signal's arguments, for which State has to be a
    // known meta type.
    qRegisterMetaType<kavo::LiveOutput::State>();
}

void TestLiveOutput::recordingStartsAtAKeyFrame_data()
{
    QTest::addColumn<double>("preroll");        // encoded before the output exists
    QTest::addColumn<bool>("keyFrameOnLive");
    QTest::addColumn<double>("seconds");        // encoded once the output is live
    // Second row: 0.5 s + 3.0 s are 105 frames. With a key frame every 60, frames 60 to 104 are
    // written, and 45 frames at 30 fps last 1.5 s.
    QTest::addColumn<double>("expectedDuration");
    QTest::newRow("key frame as soon as live") << 0.0 << true << 2.0 << 2.0;
    // Frames 15..59 are no key frames: the file starts at frame 60, rebased to 0.
    QTest::newRow("joins in the middle of a key-frame interval") << 0.5 << false << 3.0 << 1.5;
}

void TestLiveOutput::recordingStartsAtAKeyFrame()
{
    QFETCH(double, preroll);
    QFETCH(bool, keyFrameOnLive);
    QFETCH(double, seconds);
    QFETCH(double, expectedDuration);

    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    stream.setKeyFrameOnLive(keyFrameOnLive);
    // Puts the encoder partway into a key-frame interval before there is an output to receive
    // anything.
    stream.run(preroll, false);

    // Nothing here creates "nested/folders", so the output has to make the missing folders itself.
    const QString path = m_dir.filePath(QStringLiteral("nested/folders/%1.mp4").arg(QTest::currentDataTag()));
    auto output = std::make_shared<LiveOutput>(QStringLiteral("recording"), QStringLiteral("Recording"), path,
                                               stream.params());
    StateLog log;
    log.attach(*output);
    // The session listens on the GUI thread through a queued connection.
    QStringList queued;
    connect(output.get(), &LiveOutput::stateChanged, this,
            [&queued](const QString& id, State, const QString& message) { queued << id + QLatin1Char(':') + message; },
            Qt::QueuedConnection);
    stream.addOutput(output);
    // Being added to the stream doesn't start an output; only start() does.
    QCOMPARE(output->state(), State::Stopped);
    output->start();
    QVERIFY(log.waitForState(State::Live, 10000));
    stream.run(seconds, false);
    stream.finish();
    output->stop();

    const QList<QPair<State, QString>> expected{
        {State::Connecting, QStringLiteral("Connecting…")},
        {State::Live, QStringLiteral("Recording")},
        {State::Stopped, QStringLiteral("Saved")}};
    // The whole list is compared, so an extra or repeated report fails the test too.
    QCOMPARE(log.reports(), expected);
    QCOMPARE(output->state(), State::Stopped);
    // The queued calls are delivered by this thread's event loop, which QTRY_COMPARE runs while it
    // waits.
    QTRY_COMPARE(queued, (QStringList{QStringLiteral("recording:Connecting…"), QStringLiteral("recording:Recording"),
                                      QStringLiteral("recording:Saved")}));
    QVERIFY(output->bytesWritten() > 0);
    // The counter stays below the file's size, so it can't stand in for the length of the file.
    QVERIFY(output->bytesWritten() < QFileInfo(path).size());

    const ProbeReport report = probeFile(path);
    const QString fault = liveStreamFault(report, kSize, kFps, expectedDuration, 0.15);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    for (const ProbedPacket& packet : report.packets)
        QVERIFY2(packet.ptsTime >= 0.0, "a packet from before the first key frame was written");
}

void TestLiveOutput::recordingThatCantStartFails_data()
{
    // A regular file in the place of a folder: making "sub" beneath it fails with ENOTDIR.
    QFile blocker(m_dir.filePath(QStringLiteral("a-file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::newRow("folder can't be made") << blocker.fileName() + QStringLiteral("/sub/take.mp4") << AVERROR(ENOTDIR);
    // The Linux device /dev/full can be opened, but each write to it fails with ENOSPC, so this
    // row fails after opening and not before.
    QTest::newRow("disk full from the start") << QStringLiteral("/dev/full") << AVERROR(ENOSPC);
}

void TestLiveOutput::recordingThatCantStartFails()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    // Declared outside the block so that the reports can still be read after the local handle to
    // the output is gone.
    StateLog log;
    {
        auto output = std::make_shared<LiveOutput>(QStringLiteral("recording"), QStringLiteral("Recording"), path,
                                                   stream.params());
        log.attach(*output);
        stream.addOutput(output);
        output->start();
        QVERIFY(log.waitForState(State::Failed, 10000));
        QCOMPARE(output->state(), State::Failed);
        // A failed output ignores what comes after; its writer has ended but
        // is still joined when the output goes away.
        stream.run(0.5, false);
        QCOMPARE(output->bytesWritten(), qint64(0));
    }
    // A recording that fails before it was live reports the bare error text. The prefix "Recording
    // stopped: " belongs to failures after that point.
    const QList<QPair<State, QString>> expected{{State::Connecting, QStringLiteral("Connecting…")},
                                                {State::Failed, kavo::ffmpegErrorText(code)}};
    QCOMPARE(log.reports(), expected);
}

void TestLiveOutput::recordingThatFailsWhileWritingKeepsItsFragments()
{
    const QString path = m_dir.filePath(QStringLiteral("cut-short.mp4"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildVariable), path);
    env.insert(QLatin1String(kChildFileLimitVariable), QStringLiteral("200000"));
    child.setProcessEnvironment(env);
    // Starts this same executable; the variables set above send main() into recordInChild().
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    QVERIFY(child.waitForFinished(60000));
    const QString printed = QString::fromLocal8Bit(child.readAllStandardOutput());
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(printed.contains(QStringLiteral("failed: Recording stopped: ") + kavo::ffmpegErrorText(AVERROR(EFBIG))),
             qPrintable(printed));

    // The kernel still writes the part of a block that fits, so the file ends exactly at the
    // limit. It also shows that the failure neither deletes nor shortens the recording.
    QCOMPARE(QFileInfo(path).size(), qint64(200000));
    const ProbeReport report = probeFile(path);
    QVERIFY2(report.ok, qPrintable(report.error));
    // More than 60 packets, video and audio together, so that the checks below have real content
    // to look at.
    QVERIFY(report.packets.size() > 2 * kFps);
    // The file's own duration is passed as the expected one, with no tolerance: where the limit
    // cuts is not known beforehand, so length is left out of the check.
    const QString fault = liveStreamFault(report, kSize, kFps, report.duration, 0.0);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestLiveOutput::recordingOfAKilledProcessStillPlays()
{
    const QString path = m_dir.filePath(QStringLiteral("killed.mp4"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildVariable), path);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    // Two regular key-frame intervals and a half.
    QElapsedTimer timer;
    timer.start();
    // Ends with the child's fifth second or after 30 s; the state check that follows catches a
    // child that ended by itself.
    while (!child.readAllStandardOutput().contains("seconds 5") && timer.elapsed() < 30000)
        child.waitForReadyRead(200);
    // The kill has to be what ends the recording. SIGKILL can't be handled, so the child gets no
    // chance to write a trailer or close the file.
    QVERIFY2(child.state() == QProcess::Running, "the recording process ended early");
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(5000));

    // After 5 s the fragments starting at 0 s and 2 s are complete, while the one from 4 s is
    // still open, hence 4 s expected.
    const ProbeReport report = probeFile(path);
    QVERIFY2(report.ok, qPrintable(report.error));
    // Everything up to the last complete fragment (fragments start at key
    // frames, every 2 s) is readable.
    const QString fault = liveStreamFault(report, kSize, kFps, 4.0, 1.05);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestLiveOutput::stalledWriterResumesAtAKeyFrameOnTheSameTimeline()
{
    const QString pipePath = m_dir.filePath(QStringLiteral("stall.pipe"));
    // The pipe must exist before the output opens that path, or the output would create an
    // ordinary file there. A pipe can't seek either, so the recording has to be written strictly
    // front to back.
    StallablePipe pipe(pipePath);
    QVERIFY(pipe.ok());

    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    auto output = std::make_shared<LiveOutput>(QStringLiteral("recording"), QStringLiteral("Recording"), pipePath,
                                               stream.params());
    StateLog log;
    log.attach(*output);
    stream.addOutput(output);
    output->start();
    // Live has to be reached while the reader is still paused, so what is written up to then must
    // fit into the pipe's buffer.
    QVERIFY(log.waitForState(State::Live, 10000));

    // The reader holds still: the writer blocks once the pipe is full and the
    // queue overflows (more than 12 s × fps entries) while it waits.
    stream.run(10.0, false);
    // The limit is 12 × 30 = 360 entries. 10 s bring 300 video packets, and the audio packets
    // queued among them take the count past it. The 3 s after this give the writer fresh packets
    // to resume with.
    pipe.setPaused(false);
    stream.run(3.0, false);
    stream.finish();
    output->stop();
    // A dropped backlog is no failure: the recording still ends as saved.
    QCOMPARE(log.reports().last(), qMakePair(State::Stopped, QStringLiteral("Saved")));

    const QString file = m_dir.filePath(QStringLiteral("stall.mp4"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // takeAll() returns only once the output has closed the pipe, so it must come after stop().
    out.write(pipe.takeAll());
    out.close();

    const ProbeReport report = probeFile(file);
    // All 13 s are expected although a stretch is missing, because packets after the gap keep
    // their own times instead of moving up.
    const QString fault = liveStreamFault(report, kSize, kFps, 13.0, 0.2);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // Somewhere a stretch was dropped; what follows begins with a key frame
    // at its own time on the session's timeline.
    double previous = -1.0;
    bool gap = false;
    for (const ProbedPacket& packet : report.packets) {
        if (!packet.video)
            continue;
        // At 30 fps neighbouring frames are about 0.033 s apart, so half a second means some 15
        // frames are missing. Audio is skipped above, as it would hide a gap in the video.
        if (previous >= 0.0 && packet.ptsTime - previous > 0.5) {
            gap = true;
            QVERIFY2(packet.key, "writing resumed at a frame that isn't a key frame");
            QVERIFY2(packet.ptsTime > 2.0, "the timestamps started over after the gap");
        }
        previous = packet.ptsTime;
    }
    QVERIFY2(gap, "the backlog was never dropped");
}

void TestLiveOutput::refusedConnectionRetriesWithGrowingDelays()
{
    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    const kavo::test::RefusingPort refusing;
    QVERIFY(refusing.port() != 0);
    const quint16 port = refusing.port();
    const QString key = QStringLiteral("secret-key-4711");
    auto output = std::make_shared<LiveOutput>(QStringLiteral("dest"), QStringLiteral("Custom"),
                                               target(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port), key),
                                               stream.params());
    // Constructed from a StreamTarget the output is a destination; constructed from a path, as in
    // the other tests, it is a recording.
    QCOMPARE(output->isRecording(), false);
    QCOMPARE(output->label(), QStringLiteral("Custom"));
    StateLog log;
    log.attach(*output);
    output->start();
    // The delay doubles from 2 s to 4 s. Waiting for the second one takes a little over 2 s and
    // leaves the output at the start of its 4 s pause.
    QVERIFY(log.waitFor([](State, const QString& m) { return m.endsWith(QStringLiteral(" — trying again in 4 s")); },
                        15000));

    const QString refused = kavo::ffmpegErrorText(AVERROR(ECONNREFUSED));
    const QList<QPair<State, QString>> expected{
        {State::Connecting, QStringLiteral("Connecting…")},
        {State::Reconnecting, refused + QStringLiteral(" — trying again in 2 s")},
        {State::Reconnecting, QStringLiteral("Reconnecting…")},
        {State::Reconnecting, refused + QStringLiteral(" — trying again in 4 s")}};
    QCOMPARE(log.reports(), expected);

    // Inside the 4 s wait: stop ends it at once.
    QElapsedTimer timer;
    timer.start();
    output->stop();
    // A stop() that sat out the pause would need nearly 4 s, so one second tells the two apart.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QStringLiteral("stop took %1 ms").arg(timer.elapsed())));
    // Destinations finish with "Ended", recordings with "Saved".
    QCOMPARE(log.reports().last(), qMakePair(State::Stopped, QStringLiteral("Ended")));
    QCOMPARE(output->state(), State::Stopped);
    // The stream key must appear in no message, the one from stop() included.
    for (const QString& message : log.messages())
        QVERIFY(!message.contains(key));
}

void TestLiveOutput::stopDuringAHangingConnection_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("interruptedCode");
    QTest::newRow("rtmp") << QStringLiteral("rtmp") << AVERROR_EXIT;
    // FFmpeg's TLS layer reports the interrupted handshake as an I/O error.
    QTest::newRow("rtmps") << QStringLiteral("rtmps") << AVERROR(EIO);
}

void TestLiveOutput::stopDuringAHangingConnection()
{
    QFETCH(QString, scheme);
    QFETCH(int, interruptedCode);
    // The kernel completes the TCP handshake; nothing ever answers after it.
    QTcpServer silent;
    // Port 0 lets the system pick a free one, which serverPort() then returns.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));

    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    auto output = std::make_shared<LiveOutput>(
        QStringLiteral("dest"), QStringLiteral("Hanging"),
        target(QStringLiteral("%1://127.0.0.1:%2/live").arg(scheme).arg(silent.serverPort()), QStringLiteral("k")),
        stream.params());
    StateLog log;
    log.attach(*output);
    output->start();
    // Connecting from the moment it is started, not once its thread runs.
    QCOMPARE(output->state(), State::Connecting);
    // The report is there without any waiting, so start() makes it before it returns.
    QCOMPARE(log.reports(), (QList<QPair<State, QString>>{{State::Connecting, QStringLiteral("Connecting…")}}));
    // Long enough for the writer to get into the handshake; still Connecting afterwards means it
    // neither failed nor gave up by itself.
    QTest::qWait(1500);
    QCOMPARE(output->state(), State::Connecting);

    QElapsedTimer timer;
    timer.start();
    output->stop();
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QStringLiteral("stop took %1 ms").arg(timer.elapsed())));
    const auto last = log.reports().last();
    QCOMPARE(last.first, State::Stopped);
    // The state is Stopped, but the text is the error of the interrupted connection and not
    // "Ended", which is reported when stop() falls into a pause between attempts.
    QCOMPARE(last.second, kavo::ffmpegErrorText(interruptedCode));
}

void TestLiveOutput::stopBeforeStartAndPushAfterStop()
{
    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    const QString path = m_dir.filePath(QStringLiteral("short.mp4"));
    auto output = std::make_shared<LiveOutput>(QStringLiteral("recording"), QStringLiteral("Recording"), path,
                                               stream.params());
    StateLog log;
    log.attach(*output);
    // Stopping an output that never started reports nothing and must not keep the start() below
    // from working.
    output->stop();
    QVERIFY(log.reports().isEmpty());
    stream.addOutput(output);
    output->start();
    QVERIFY(log.waitForState(State::Live, 10000));
    stream.run(1.0, false);
    output->stop();
    const qint64 bytes = output->bytesWritten();
    const qint64 size = QFileInfo(path).size();
    // The output is still registered with the stream, so packets go on arriving; the counter and
    // the file must stay as they are.
    stream.run(1.0, false);
    output->stop();
    QCOMPARE(output->bytesWritten(), bytes);
    QCOMPARE(QFileInfo(path).size(), size);
    // Connecting, Live and Stopped. A fourth entry would come from the second stop() or from the
    // late packets.
    QCOMPARE(log.reports().size(), 3);
}

void TestLiveOutput::stopDuringASlowNameLookup()
{
    // FFmpeg looks the host up with a blocking call that its interrupt
    // callback can't reach; a shim makes that lookup take 4 s.
    const QString shim = QStringLiteral(KAVO_BUILD_DIR "/tests/live/preload_slow_lookup.so");
    QVERIFY2(QFileInfo::exists(shim), qPrintable(shim));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main() asks only whether this variable is set, not what it holds.
    env.insert(QLatin1String(kSlowLookupChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_PRELOAD"), shim);
    env.insert(QStringLiteral("KAVO_SLOW_LOOKUP_HOST"), QLatin1String(kSlowHost));
    env.insert(QStringLiteral("KAVO_SLOW_LOOKUP_MS"), QStringLiteral("4000"));
    // The file through which the shim tells the child when a lookup starts and ends.
    env.insert(QStringLiteral("KAVO_SLOW_LOOKUP_LOG"), m_dir.filePath(QStringLiteral("lookups.log")));
    // A sanitizer runtime wants to be the first library loaded; the shim
    // comes first here on purpose.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already in the environment are kept, joined with a colon.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    QVERIFY(child.waitForFinished(60000));
    const QString printed = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(printed + QString::fromLocal8Bit(child.readAllStandardError())));

    const QRegularExpressionMatch took = QRegularExpression(QStringLiteral("stop took (\\d+) ms")).match(printed);
    QVERIFY2(took.hasMatch(), qPrintable(printed));
    // The lookup takes 4000 ms, so a stop() that waited for it could not stay below 1000.
    QVERIFY2(took.captured(1).toInt() < 1000, qPrintable(printed));
    // "Stopped" is reported while the writer is still in the lookup. One lookup started and ended,
    // and no third report, show that it did nothing more afterwards.
    const QStringList expected{
        QStringLiteral("after start: Connecting"),
        QStringLiteral("state: Stopped"),
        QStringLiteral("report: Connecting Connecting…"),
        QStringLiteral("report: Stopped Ended"),
        QStringLiteral("lookups started 1, ended 1"),
        QStringLiteral("reports after stop: 2"),
    };
    QStringList lines = printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The measured time differs from run to run, so its line is taken out before the exact
    // comparison.
    lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("stop took")); });
    QCOMPARE(lines, expected);
}

void TestLiveOutput::recordingWhoseEndFailsIsNotSaved()
{
    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    const QString path = m_dir.filePath(QStringLiteral("end-fails.mp4"));
    auto output = std::make_shared<LiveOutput>(QStringLiteral("recording"), QStringLiteral("Recording"), path,
                                               stream.params());
    StateLog log;
    log.attach(*output);
    stream.addOutput(output);
    output->start();
    QVERIFY(log.waitForState(State::Live, 10000));
    // One key-frame interval reaches the disk as a fragment; the half second
    // after it waits in the muxer for the trailer.
    stream.run(2.5, false);
    // Polls until the counter stays the same for 100 ms, for 10 s at most; starting from -1
    // guarantees at least one round. Only then is the size on disk settled enough to serve as the
    // limit.
    qint64 written = -1;
    for (int i = 0; i < 100 && output->bytesWritten() != written; ++i) {
        written = output->bytesWritten();
        QTest::qWait(100);
    }
    const qint64 onDisk = QFileInfo(path).size();
    QVERIFY(onDisk > 0);

    // The disk is full from here on, as if it filled just before stop.
    rlimit before{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    // Handler and limit apply to this whole process, because the writer is a thread here and not a
    // child.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. A hard limit, once lowered, can't be raised again without
    // privileges, and the old one is needed back.
    const rlimit full{rlim_t(onDisk), before.rlim_max};
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &full) == 0);
    // Writes what the muxer still holds, and that runs into the limit. The results are checked
    // only after limit and handler are restored: a failing check returns at once and would leave
    // later tests unable to write.
    output->stop();
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, previousHandler);

    QCOMPARE(log.reports().last(),
             qMakePair(State::Failed, QStringLiteral("Recording stopped: ") + kavo::ffmpegErrorText(AVERROR(EFBIG))));
    QCOMPARE(output->state(), State::Failed);
    // What had reached the disk stays, and plays.
    QCOMPARE(QFileInfo(path).size(), onDisk);
    const ProbeReport report = probeFile(path);
    QVERIFY2(report.ok, qPrintable(report.error));
    // Only the fragment from 0 to 2 s had reached the disk; the half second after it is lost.
    const QString fault = liveStreamFault(report, kSize, kFps, 2.0, 0.1);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

int main(int argc, char** argv)
{
    // Both child modes are settled before TestLiveOutput exists, so a child runs no tests and
    // starts no further children.
    if (qEnvironmentVariableIsSet(kSlowLookupChildVariable)) {
        QGuiApplication app(argc, argv);
        return lookUpSlowlyInChild();
    }
    const QString childPath = qEnvironmentVariable(kChildVariable);
    // An empty path counts as unset, and the tests run as usual.
    if (!childPath.isEmpty()) {
        QGuiApplication app(argc, argv);
        return recordInChild(childPath);
    }
    // What QTEST_MAIN would do, written out because the child modes have to branch off first.
    QGuiApplication app(argc, argv);
    TestLiveOutput test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_live_output.moc"
