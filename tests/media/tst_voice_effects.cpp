/*
 * Checks the WAV writer and the voice effects built on it, by the bytes on disk and by measuring
 * the decoded sound. Small inputs are generated with ffmpeg, run through writeWav16 or
 * applyVoiceEffect, and the output is read back raw or through ffmpegDecodeAudio. Failures matter
 * as much as results: a refused or failed call must give the right message, leave no new file and
 * keep an older one intact. Samples are interleaved stereo at 48000 Hz, so a vector's size is
 * halved to get frames, and a second takes 192000 bytes.
 */
#include "media/voice_effects.h"
#include "media/media_probe.h"

#include "media_tools.h"
#include "sound_measure.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

using namespace kavo;
using namespace kavo::test;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// against known contents or sizes.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Limits the size of files this process may write, for as long as it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that the code under test can report.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        // False if the system refused the limit; the test must look at this before relying on it.
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
    bool active = false;

private:
    rlimit saved{};
};

} // namespace

class TestVoiceEffects : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    // Builds the shared inputs: a 3 s tone at 44100 Hz, which also has to be resampled, a video
    // with no sound stream, and bytes that are no media at all.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "aac"},
                          path("tone.m4a")));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=duration=1", "-c:v", "libx264"}, path("silent.mp4")));
        QVERIFY(writeFile(path("junk.mp3"), QByteArray(3000, 'j')));
    }

    void headerBytesAreExact()
    {
        // One second of silence: 48000 frames of two samples.
        const std::vector<float> second(48000 * 2, 0.0f);
        QString error;
        QVERIFY2(writeWav16(path("second.wav"), second, &error), qPrintable(error));
        const QByteArray bytes = readAll(path("second.wav"));
        // 48000 frames * 2 channels * 2 bytes = 192000 bytes of sound after a 44-byte header.
        QCOMPARE(bytes.size(), 44 + 192000);
        QCOMPARE(bytes.left(44).toHex(' '),
                 QByteArray("52 49 46 46 24 ee 02 00 57 41 56 45 66 6d 74 20 10 00 00 00 01 00 02 00 "
                            "80 bb 00 00 00 ee 02 00 04 00 10 00 64 61 74 61 00 ee 02 00"));
        // ffprobe reads the file independently, so the header is also checked by a reader other
        // than this test.
        const QJsonObject probe = ffprobe(path("second.wav"));
        const QJsonObject stream = probe.value("streams").toArray().at(0).toObject();
        QCOMPARE(stream.value("codec_name").toString(), QString("pcm_s16le"));
        QCOMPARE(stream.value("sample_rate").toString(), QString("48000"));
        QCOMPARE(stream.value("channels").toInt(), 2);
    }

    void samplesAreRoundedAndClamped_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<int>("stored");
        // Samples are scaled by 32767 and limited to that on both sides, so -32768 is not
        // produced. Half scale is 16383.5 and rounds away from zero, to 16384 or -16384.
        QTest::newRow("over full scale") << 1.2f << 32767;
        QTest::newRow("under full scale") << -1.2f << -32767;
        QTest::newRow("half") << 0.5f << 16384;
        QTest::newRow("minus half") << -0.5f << -16384;
        QTest::newRow("zero") << 0.0f << 0;
        QTest::newRow("tiny") << 1e-6f << 0;
        QTest::newRow("full") << 1.0f << 32767;
    }
    void samplesAreRoundedAndClamped()
    {
        QFETCH(float, sample);
        QFETCH(int, stored);
        QString error;
        // One stereo frame holds the sample and its negative: 44 + 4 = 48 bytes, with the left
        // value at 44 and the right at 46.
        QVERIFY2(writeWav16(path("one.wav"), {sample, -sample}, &error), qPrintable(error));
        const QByteArray bytes = readAll(path("one.wav"));
        QCOMPARE(bytes.size(), 48);
        const auto at = [&](int offset) {
            // The low byte comes first. The quint8 casts keep a byte above 127 from spreading its
            // sign into the high bits, and qint16 then restores the sign of the whole value.
            return int(qint16(quint8(bytes[offset]) | (quint8(bytes[offset + 1]) << 8)));
        };
        QCOMPARE(at(44), stored);
        QCOMPARE(at(46), sample == 0.0f ? 0 : -stored);
    }

    void unwritablePlaceLeavesNothing()
    {
        QString error;
        const QString target = path("no/such/folder/out.wav");
        QVERIFY(!writeWav16(target, {0.1f, 0.1f}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(target));
    }

    // A disk that fills up mid-file: the error is reported and an older
    // file at the same place survives untouched.
    void failedWriteLeavesNoBrokenFile()
    {
        // A folder of its own lets the listing at the end show whatever the writer left behind.
        QTemporaryDir local;
        const QString target = local.filePath("voice.wav");
        QVERIFY(writeFile(target, "older take"));
        // One second comes to 192044 bytes, so the 50000-byte limit cuts the write off part-way.
        const std::vector<float> sound(48000 * 2, 0.25f);
        QString error;
        // Starts as true, so the check below passes only if the writer itself reports failure.
        bool written = true;
        {
            // The inner block lifts the limit before the checks run, so it covers the write and
            // nothing else.
            FileSizeLimit limit(50000);
            if (!limit.active)
                QSKIP("file size limits are not available here");
            written = writeWav16(target, sound, &error);
        }
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(target), QByteArray("older take"));
        // Hidden files are listed too, so a leftover temporary file would be noticed.
        QCOMPARE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"voice.wav"});
    }

    // A real small file system, full from the start or filling up half-way
    // through the sound: the effect fails with the system's reason, and an
    // earlier take at that place survives untouched.
    void fullDiskSaysWhy_data()
    {
        QTest::addColumn<bool>("fullFirst");
        QTest::newRow("full before the write") << true;
        QTest::newRow("fills up mid-file") << false;
    }
    void fullDiskSaysWhy()
    {
        QFETCH(bool, fullFirst);
        QTemporaryDir local(path("disk-XXXXXX"));
        SmallDisk disk(local.path(), 128);
        // Where the disk cannot be mounted the test is skipped with the reason, not failed.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QString target = local.filePath("voice.wav");
        // The older take has to be written before the disk is filled, while there is still room
        // for it.
        QVERIFY(writeFile(target, "older take"));
        if (fullFirst)
            QVERIFY(disk.fill());
        QString error;
        QVERIFY(!applyVoiceEffect(path("tone.m4a"), QStringLiteral("chipmunk"), target, &error));
        // Expects the system's own text for a full disk, so a general "could not write" message
        // would not pass.
        QCOMPARE(error, qt_error_string(ENOSPC));
        QCOMPARE(readAll(target), QByteArray("older take"));
        disk.release();
        QCOMPARE(QDir(local.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"voice.wav"});
    }

    void effectsMoveTheTone_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<double>("frequency");
        // The expected pitches are whole semitones from 440 Hz: 440 * 2^(7/12) = 659.26, 10
        // semitones up give 783.99 and 5 down give 329.63.
        QTest::newRow("chipmunk") << "chipmunk" << 659.26;
        QTest::newRow("helium") << "helium" << 783.99;
        QTest::newRow("deep voice") << "deepVoice" << 329.63;
        QTest::newRow("none") << "none" << 440.0;
        // Names are case-sensitive, and an unknown one leaves the sound as it is instead of
        // failing.
        QTest::newRow("unknown name") << "Chipmunk" << 440.0;
    }
    void effectsMoveTheTone()
    {
        QFETCH(QString, effect);
        QFETCH(double, frequency);
        const QString out = path(effect + ".wav");
        QString error;
        QVERIFY2(applyVoiceEffect(path("tone.m4a"), effect, out, &error), qPrintable(error));
        const std::vector<float> sound = ffmpegDecodeAudio(out);
        // The pitch moves but the length stays: 144000 frames, give or take 48, which is 1 ms.
        QVERIFY2(std::abs(long(sound.size() / 2) - 3 * 48000) <= 48, qPrintable(QString::number(sound.size() / 2)));
        // Measures from 0.25 s to 2.5 s, away from both ends of the sound.
        const double got = toneFrequency(sound, 12000, 120000);
        // 1% is well under a semitone, which is about 6%, so a neighbouring pitch fails.
        QVERIFY2(std::abs(got - frequency) < frequency * 0.01, qPrintable(QString::number(got)));
        // The generated tone is mono, so this makes sure the second channel is filled as well.
        QVERIFY(channelRms(sound, 1, 12000, 120000) > 0.05);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("picture only") << "silent.mp4" << "There's no sound in that file.";
        QTest::newRow("not media") << "junk.mp3" << QString();  // the probe's own sentence
        QTest::newRow("missing") << "gone.m4a" << "No such file or directory";
        QTest::newRow("empty sound") << "empty.wav" << "There's no sound in that file.";
    }
    void refusals()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        // Writing no samples succeeds and gives a file without sound; the error pointer may be
        // null.
        QVERIFY(writeWav16(path("empty.wav"), {}, nullptr));
        const QString out = path("refused.wav");
        QString got;
        QVERIFY(!applyVoiceEffect(path(file), "echo", out, &got));
        // An empty expectation stands for the message probeMedia gives, fetched here so that its
        // wording is not repeated in the table.
        if (error.isEmpty()) {
            error = probeMedia(path(file)).error;
            QVERIFY(!error.isEmpty());
        }
        QCOMPARE(got, error);
        // The rows share this output path, so a file left by one refusal would also fail the rows
        // after it.
        QVERIFY(!QFileInfo::exists(out));
    }

    // A stream written without its length is decoded to its end.
    void unknownDurationIsReadToTheEnd()
    {
        QByteArray streamed;
        // Writing to a pipe keeps ffmpeg from going back to fill in the duration once it is known.
        QVERIFY(runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3.5", "-c:a",
                                   "libvorbis", "-f", "matroska", "-"},
                        &streamed));
        QVERIFY(writeFile(path("streamed.mkv"), streamed));
        // Makes sure the input really states no duration; otherwise the test would prove nothing.
        QCOMPARE(ffprobe(path("streamed.mkv")).value("format").toObject().value("duration").toString(), QString());

        QString error;
        QVERIFY2(applyVoiceEffect(path("streamed.mkv"), "none", path("streamed.wav"), &error), qPrintable(error));
        const std::vector<float> sound = ffmpegDecodeAudio(path("streamed.wav"));
        QVERIFY2(std::abs(double(sound.size() / 2) / 48000 - 3.5) < 0.05,
                 qPrintable(QString::number(sound.size() / 2)));
        // Looks for the tone between 3.0 and 3.25 s, near the end of the 3.5 s, where a sound cut
        // short or padded with silence would fail.
        QVERIFY(channelRms(sound, 0, 48000 * 3, 48000 * 3 + 12000) > 0.05);
    }

    // Raw ADTS AAC states no length; FFmpeg's guess from the first frames'
    // bit rate is far off when the loudness changes. The guess is ignored.
    void guessedDurationIsUnknown_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("loudFrom");
        // Quiet first: the guess is four times too long.
        QTest::newRow("quiet, then loud") << "sine=frequency=300:duration=2,volume=0.01[a];"
                                             "anoisesrc=duration=8:amplitude=0.5[b];[a][b]concat=n=2:v=0:a=1"
                                          << 10.0 << 2.5;
        // Loud first: the guess is less than half, the speech at the end lost.
        QTest::newRow("loud, then quiet, then loud")
            << "anoisesrc=duration=8:amplitude=0.5[a];sine=frequency=300:duration=48,volume=0.01[b];"
               "anoisesrc=duration=4:amplitude=0.5[c];[a][b][c]concat=n=3:v=0:a=1"
            << 60.0 << 56.5;
    }
    void guessedDurationIsUnknown()
    {
        QFETCH(QString, filter);
        QFETCH(double, seconds);
        QFETCH(double, loudFrom);
        QTemporaryDir local;
        const QString in = local.filePath("memo.aac");
        QVERIFY(makeMedia({"-filter_complex", filter, "-c:a", "aac", "-f", "adts"}, in));
        const double guessed = ffprobe(in).value("format").toObject().value("duration").toString().toDouble();
        // The guess must be more than 5 s off, or the input would not exercise the case.
        QVERIFY2(std::abs(guessed - seconds) > 5, qPrintable(QString::number(guessed)));

        const QString out = local.filePath("out.wav");
        QString error;
        QVERIFY2(applyVoiceEffect(in, "none", out, &error), qPrintable(error));
        const std::vector<float> sound = ffmpegDecodeAudio(out);
        QVERIFY2(std::abs(double(sound.size() / 2) / 48000 - seconds) < 0.1,
                 qPrintable(QString::number(double(sound.size() / 2) / 48000)));
        const auto at = [](double t) { return size_t(t * 48000); };
        // Listens for one second from half a second into the last loud part: the noise starts at 2
        // s in the first row and at 8 + 48 = 56 s in the second.
        QVERIFY(channelRms(sound, 0, at(loudFrom), at(loudFrom + 1)) > 0.1);
    }

    void twentyMinutesIsTheLimit_data()
    {
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<bool>("accepted");
        // The limit is inclusive: exactly 1200 s passes, and a tenth of a second more is refused.
        QTest::newRow("1200 s") << "1200" << true;
        QTest::newRow("1200.1 s") << "1200.1" << false;
    }
    void twentyMinutesIsTheLimit()
    {
        QFETCH(QString, seconds);
        QFETCH(bool, accepted);
        QTemporaryDir local;
        const QString in = local.filePath("long.wav");
        // 8000 Hz mono with 8-bit samples keeps twenty minutes of input to about 9.6 MB.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "sine=frequency=200:sample_rate=8000", "-t", seconds, "-ac", "1",
                           "-c:a", "pcm_u8"},
                          in));
        const QString out = local.filePath("out.wav");
        QString error;
        QCOMPARE(applyVoiceEffect(in, "none", out, &error), accepted);
        if (accepted) {
            QVERIFY(error.isEmpty());
            // The length is exact to the byte: 44 + 1200 * 192000 = 230400044. The qint64 operands
            // match the type of size(), as QCOMPARE wants both sides alike.
            QCOMPARE(QFileInfo(out).size(), qint64(44) + qint64(1200) * 192000);
        } else {
            QCOMPARE(error, QString("Voice effects work on sounds up to 20 minutes."));
            QVERIFY(!QFileInfo::exists(out));
        }
    }
};

// No pictures are drawn here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestVoiceEffects)
#include "tst_voice_effects.moc"
