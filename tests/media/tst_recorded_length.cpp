// How much of a recording plays, read back from the file: a fragmented MP4
// made by the ffmpeg CLI the way the live recording is written (H.264
// without B-frames, a fragment per key frame), whole and cut
// short at several places, against what ffprobe actually decodes from it.

#include "media/media_probe.h"
#include "media/recorded_length.h"
#include "support/process_helpers.h"

#include <QFile>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

constexpr double kFrame = 1.0 / 30.0;

// How long the pictures ffprobe decodes from the file last, from the first
// one's start to the last one's end.
double decodedLength(const QString& path)
{
    QString output;
    runProgram(QStringLiteral("ffprobe"),
               {"-v", "quiet", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "default=nw=1:nk=1", path},
               &output, 60000);
    double first = 1e9, last = -1e9;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double t = line.trimmed().toDouble(&ok);
        if (ok) {
            first = std::min(first, t);
            last = std::max(last, t);
        }
    }
    return last >= first ? last - first + kFrame : 0.0;
}

} // namespace

class TestRecordedLength : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cutShort_data();
    void cutShort();
    void filesThatHoldNothing();

private:
    QTemporaryDir m_dir{makeTempDir()};
    QString m_whole;
    QByteArray m_bytes;
};

void TestRecordedLength::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_whole = m_dir.filePath(QStringLiteral("whole.mp4"));
    QString output;
    QVERIFY2(runProgram(QStringLiteral("ffmpeg"),
                        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000", "-t", "12", "-c:v", "libx264", "-g", "60", "-bf", "0", "-c:a",
                         "aac", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-flush_packets", "1",
                         m_whole},
                        &output),
             qPrintable(output));
    QFile file(m_whole);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_bytes = file.readAll();
}

void TestRecordedLength::cutShort_data()
{
    QTest::addColumn<double>("fraction");
    QTest::newRow("whole") << 1.0;
    QTest::newRow("inside the first fragment") << 0.05;
    QTest::newRow("a quarter") << 0.25;
    QTest::newRow("half") << 0.5;
    QTest::newRow("in the last fragment") << 0.9;
}

void TestRecordedLength::cutShort()
{
    QFETCH(double, fraction);
    const QString path = m_dir.filePath(QStringLiteral("cut %1.mp4").arg(fraction));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(m_bytes.left(qsizetype(m_bytes.size() * fraction))) > 0);
        QVERIFY(file.flush());
    }
    const double truth = decodedLength(path);
    const RecordedLength length = readRecordedLength(path);
    QVERIFY2(length.ok, qPrintable(length.error));
    QVERIFY2(std::abs(length.seconds - truth) <= kFrame + 1e-3,
             qPrintable(QStringLiteral("read %1 s, decodes %2 s").arg(length.seconds).arg(truth)));
    if (fraction == 1.0)
        QVERIFY(std::abs(length.seconds - 12.0) < 0.05);
    else // the container's own duration promises the cut fragment whole
        QVERIFY2(probeMedia(path).duration > truth + 0.5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(probeMedia(path).duration).arg(truth)));
}

void TestRecordedLength::filesThatHoldNothing()
{
    const RecordedLength missing = readRecordedLength(m_dir.filePath(QStringLiteral("never.mp4")));
    QVERIFY(!missing.ok);
    QVERIFY(missing.error.endsWith(QStringLiteral("never.mp4 isn't there.")));

    const QString text = m_dir.filePath(QStringLiteral("notes.mp4"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a recording at all\n");
    file.close();
    const RecordedLength unreadable = readRecordedLength(text);
    QVERIFY(!unreadable.ok);
    QVERIFY(!unreadable.error.isEmpty());
    QCOMPARE(unreadable.seconds, 0.0);

    // Only the header reached the disk.
    const QString header = m_dir.filePath(QStringLiteral("header.mp4"));
    QFile head(header);
    QVERIFY(head.open(QIODevice::WriteOnly));
    head.write(m_bytes.left(m_bytes.indexOf("moof") - 4));
    head.close();
    const RecordedLength empty = readRecordedLength(header);
    QCOMPARE(empty.seconds, 0.0);
}

QTEST_GUILESS_MAIN(TestRecordedLength)
#include "tst_recorded_length.moc"
