// The live outputs against a real RTMP server (nginx with its RTMP module,
// recording what arrives) and RTMPS through stunnel with a test authority.

#include "core/stream_target.h"
#include "live/live_output.h"
#include "media/media_probe.h"

#include "rtmp_test_server.h"
#include "stream_probe.h"
#include "synthetic_stream.h"
#include "support/process_helpers.h"
#include "support/test_ca.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kavo::LiveOutput;
using kavo::StreamTarget;
using State = kavo::LiveOutput::State;
using namespace kavo::test;

namespace {

// Drives LiveOutput objects directly with a synthetic stream and judges them by two things: the
// state reports gathered in a StateLog and the files the RTMP server records. The server, tunnel
// and authority from initTestCase are shared, so stream keys keep the recordings apart; the drop
// test runs a server of its own because it stops and restarts it. A log is attached before its
// output starts, or the first reports could be missed, and an output is stopped before its
// recorded files are judged.
const QSize kSize(640, 360);
constexpr int kFps = 30;

// As "Go live" makes it from a destination's address and key.
StreamTarget target(const QString& url, const QString& key)
{
    // value() throws if the address doesn't parse, so a bad address ends the test here instead of
    // going on with an empty target.
    return kavo::parseStreamTarget(url, key).value();
}

// Used to show that a stream key doesn't leak into the texts a user sees. An empty log passes too,
// so the callers wait for certain reports first.
bool noMessageHolds(const StateLog& log, const QString& text)
{
    for (const QString& message : log.messages())
        if (message.contains(text))
            return false;
    return true;
}

} // namespace

class TestLiveRtmp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneEncodeToEveryDestinationAndTheRecording();
    void certificateThatCantBeTrustedNeverGoesLive_data();
    void certificateThatCantBeTrustedNeverGoesLive();
    void droppedServerIsReportedAndTheNextFileStartsAtAKeyFrame();

private:
    // The folder is declared first and so destroyed last, after the tunnel and the server that use
    // files or ports set up from it.
    QTemporaryDir m_dir{makeTempDir()};
    TestCa m_ca;
    RtmpTestServer m_rtmp;
    TlsTestTunnel m_tls;
};

void TestLiveRtmp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_ca.create(m_dir.path(), &error), qPrintable(error));
    QVERIFY2(m_rtmp.start(&error), qPrintable(error));
    // The tunnel comes last: it needs the server's port and the certificate files the authority
    // has just written.
    QVERIFY2(m_tls.start(m_rtmp.port(), m_ca.serverCertPath, m_ca.serverKeyPath, &error), qPrintable(error));
}

void TestLiveRtmp::oneEncodeToEveryDestinationAndTheRecording()
{
    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));

    struct Destination
    {
        QString key;
        QString url;
    };
    const QList<Destination> destinations{
        {QStringLiteral("alpha"), m_rtmp.url()},
        {QStringLiteral("bravo"), m_rtmp.url()},
        {QStringLiteral("charlie"), m_rtmp.url()},
        {QStringLiteral("delta"), QStringLiteral("rtmps://127.0.0.1:%1/live").arg(m_tls.port())}};
    // The test doesn't create the Record_1 folder, so a saved file also shows that the folder was
    // made on the way.
    const QString recordingPath = QDir(m_dir.path()).filePath(QStringLiteral("Record_1/session.mp4"));

    std::vector<std::shared_ptr<LiveOutput>> outputs;
    std::vector<std::unique_ptr<StateLog>> logs;
    for (const Destination& d : destinations) {
        auto output = std::make_shared<LiveOutput>(d.key, d.key.toUpper(), target(d.url, d.key), stream.params());
        output->setTrustedCertificates(m_ca.caCertPath);
        outputs.push_back(output);
    }
    outputs.push_back(std::make_shared<LiveOutput>(QStringLiteral("recording"), QStringLiteral("Recording"),
                                                   recordingPath, stream.params()));
    for (const auto& output : outputs) {
        // Held by pointer so that a log keeps its address after attach() while the vector grows.
        logs.push_back(std::make_unique<StateLog>());
        logs.back()->attach(*output);
        stream.addOutput(output);
        output->start();
    }
    // No media is fed until every output is live. One that joined late would miss packets, and the
    // byte counts compared below would no longer match.
    for (size_t i = 0; i < outputs.size(); ++i)
        QVERIFY2(logs[i]->waitForState(State::Live, 15000),
                 qPrintable(outputs[i]->id() + QStringLiteral(": ") + logs[i]->messages().join(QStringLiteral(" | "))));

    const double seconds = 4.0;
    stream.run(seconds, true);
    stream.finish();
    for (const auto& output : outputs)
        output->stop();

    for (size_t i = 0; i < outputs.size(); ++i) {
        const auto last = logs[i]->reports().last();
        QCOMPARE(last.first, State::Stopped);
        QCOMPARE(last.second, outputs[i]->isRecording() ? QStringLiteral("Saved") : QStringLiteral("Ended"));
        QVERIFY(outputs[i]->bytesWritten() > 0);
    }
    // Every destination received the same stream, but for what a stop cuts
    // off: a destination doesn't wait for its last queued packets.
    for (int i = 1; i < destinations.size(); ++i) {
        // Measured against the first destination; the recording, last in outputs, is outside this
        // loop. If alpha wrote 800000 bytes, 760000 gives 0.95 and passes, while 700000 gives
        // 0.875 and fails.
        const double ratio = double(outputs[size_t(i)]->bytesWritten()) / double(outputs[0]->bytesWritten());
        QVERIFY2(ratio > 0.9 && ratio < 1.1, qPrintable(QStringLiteral("%1: %2").arg(outputs[size_t(i)]->id()).arg(ratio)));
    }

    for (const Destination& d : destinations) {
        // The server finishes its file in its own time after the connection ends, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_rtmp.recordings(d.key).size(), qsizetype(1), 5000);
        const ProbeReport report = probeFile(m_rtmp.recordings(d.key).first());
        const QString fault = liveStreamFault(report, kSize, kFps, seconds, 0.35);
        QVERIFY2(fault.isEmpty(), qPrintable(d.key + QStringLiteral(": ") + fault));
    }
    // The limit is tighter than the 0.35 above, as a destination may lose its last queued packets
    // at a stop.
    const QString fault = liveStreamFault(probeFile(recordingPath), kSize, kFps, seconds, 0.2);
    QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("recording: ") + fault));
}

void TestLiveRtmp::certificateThatCantBeTrustedNeverGoesLive_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("trustTestAuthority");
    QTest::addColumn<QString>("key");
    // Each row breaks one condition: here the address is right but the test authority isn't passed
    // on; in the next the authority is passed on but the address is another. Separate keys let
    // each row check its own recordings.
    QTest::newRow("signed by an authority the system doesn't trust")
        << QStringLiteral("127.0.0.1") << false << QStringLiteral("untrusted-authority");
    QTest::newRow("trusted, but for another address")
        << QStringLiteral("127.0.0.2") << true << QStringLiteral("untrusted-name");
}

void TestLiveRtmp::certificateThatCantBeTrustedNeverGoesLive()
{
    QFETCH(QString, host);
    QFETCH(bool, trustTestAuthority);
    QFETCH(QString, key);
    const quint16 port = host == QStringLiteral("127.0.0.1") ? m_tls.port() : m_tls.otherAddressPort();

    SyntheticStream stream;
    QString error;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    auto output = std::make_shared<LiveOutput>(
        QStringLiteral("dest"), QStringLiteral("Secure"),
        target(QStringLiteral("rtmps://%1:%2/live").arg(host).arg(port), key), stream.params());
    if (trustTestAuthority)
        output->setTrustedCertificates(m_ca.caCertPath);
    StateLog log;
    log.attach(*output);
    stream.addOutput(output);
    output->start();
    // Reaching the retry text proves that the connection was tried and refused, so the checks
    // below don't pass merely because nothing had happened yet.
    QVERIFY(log.waitFor([](State, const QString& m) { return m.endsWith(QStringLiteral(" — trying again in 2 s")); },
                        10000));
    // Media is offered while the output waits for its retry; none of it may be written.
    stream.run(1.0, false);
    output->stop();

    // Looks through the whole log, so even a brief Live state fails.
    for (const auto& report : log.reports())
        QVERIFY2(report.first != State::Live, "went live on a certificate that can't be trusted");
    QCOMPARE(output->bytesWritten(), qint64(0));
    QVERIFY(m_rtmp.recordings(key).isEmpty());
    QVERIFY(noMessageHolds(log, key));
}

void TestLiveRtmp::droppedServerIsReportedAndTheNextFileStartsAtAKeyFrame()
{
    RtmpTestServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));

    SyntheticStream stream;
    QVERIFY2(stream.open(kSize, kFps, &error), qPrintable(error));
    const QString key = QStringLiteral("phoenix");
    auto output = std::make_shared<LiveOutput>(QStringLiteral("dest"), QStringLiteral("Phoenix"),
                                               target(server.url(), key), stream.params());
    StateLog log;
    log.attach(*output);
    stream.addOutput(output);
    output->start();
    QVERIFY(log.waitForState(State::Live, 10000));
    stream.run(2.0, true);

    server.stop();
    // Pins both ends of the text and leaves the reason in the brackets open, since it depends on
    // how the connection broke.
    auto dropped = [](State s, const QString& m) {
        return s == State::Reconnecting && m.startsWith(QStringLiteral("Connection dropped ("))
            && m.endsWith(QStringLiteral(") — reconnecting"));
    };
    QElapsedTimer timer;
    timer.start();
    // The stream keeps running during the wait, as in a real broadcast. The zero timeout only
    // looks at the log, between steps of 0.2 s.
    while (!log.waitFor(dropped, 0) && timer.elapsed() < 15000)
        stream.run(0.2, true);
    QVERIFY2(log.waitFor(dropped, 0), qPrintable(log.messages().join(QStringLiteral(" | "))));

    // Counts Live reports instead of waiting for the state, because the one from the first
    // connection stays in the log and would satisfy a plain wait.
    auto livesNow = [&log] {
        const auto reports = log.reports();
        return std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.first == State::Live; });
    };
    QVERIFY2(server.start(&error), qPrintable(error));
    QCOMPARE(livesNow(), qsizetype(1));
    timer.restart();
    while (livesNow() < 2 && timer.elapsed() < 20000)
        stream.run(0.2, true);
    QCOMPARE(livesNow(), qsizetype(2));
    // Gives the second connection enough media for the two seconds its file is checked for.
    stream.run(2.0, true);
    stream.finish();
    output->stop();
    server.stop();

    const QStringList files = server.recordings(key);
    // One file per connection: the first ends at the drop, and the last is the one begun after the
    // reconnect.
    QCOMPARE(files.size(), 2);
    const ProbeReport report = probeFile(files.last());
    const QString fault = liveStreamFault(report, kSize, kFps, 2.0, 0.5);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(noMessageHolds(log, key));
}

QTEST_MAIN(TestLiveRtmp)
#include "tst_live_rtmp.moc"
