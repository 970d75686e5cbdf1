/*
 * Checks the audio decoder against ffmpeg's own decode of the same files. The fixtures are
 * generated once into a temporary folder; tests then open a decoder, read blocks at chosen times
 * and compare them with the reference or with silence. Blocks are interleaved 48 kHz stereo
 * whatever the file holds, so resampling, channel conversion and seeking are all covered. Several
 * tests keep one decoder across reads, because where the last read ended is part of what they
 * test.
 */
#include "media/audio_decoder.h"

#include "media_tools.h"
#include "sound_measure.h"

#include <QFile>

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace {

// The error and the loudness of the reference are kept side by side: a small error means little
// unless the reference itself is loud enough.
struct Difference
{
    double rms = 0;
    double reference = 0;  // rms of the reference, so silence cannot pass
};

// Compares `frames` frames read at `time` with ffmpeg's decode at the same
// place, ignoring the first and last few frames of a block where resampling
// after a seek may differ slightly.
Difference compareBlock(const std::vector<float>& got, const std::vector<float>& reference, double time, int frames)
{
    Difference d;
    // The time is rounded to the nearest frame, so 1.5 s is frame 72000 and a product just below a
    // whole number doesn't slip back by one.
    const int64_t first = int64_t(std::lround(time * 48000));
    int counted = 0;
    // Frames 32 to frames - 33 are compared, 4736 of a 4800-frame block. The block must be longer
    // than 64 frames, or the averages below divide by zero.
    for (int j = 32; j < frames - 32; ++j) {
        const int64_t k = first + j;
        // Places outside the reference count as silence, so a block may reach past either end of
        // the file.
        const float want = (k >= 0 && size_t(2 * k + 1) < reference.size()) ? reference[size_t(2 * k)] : 0.0f;
        const float wantR = (k >= 0 && size_t(2 * k + 1) < reference.size()) ? reference[size_t(2 * k + 1)] : 0.0f;
        d.rms += std::pow(got[size_t(2 * j)] - want, 2) + std::pow(got[size_t(2 * j + 1)] - wantR, 2);
        d.reference += double(want) * want + double(wantR) * wantR;
        ++counted;
    }
    // Each counted frame adds two squares, one for each channel, hence the factor 2.
    d.rms = std::sqrt(d.rms / (2.0 * counted));
    d.reference = std::sqrt(d.reference / (2.0 * counted));
    return d;
}

} // namespace

// The fixtures live in the temporary folder, which is removed together with the test object.
class TestAudioDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Different tones left and right, a sweep so every second differs.
        const QStringList source{"-f", "lavfi", "-i",
                                 "aevalsrc=0.4*sin(2*PI*(300+40*t)*t)|0.3*sin(2*PI*(700-30*t)*t):s=44100:d=10"};
        // The left tone rises from 300 to 1100 Hz and the right one falls from 700 to 100 Hz, so a
        // block from the wrong place or with swapped sides doesn't match. This file stays at 44.1
        // kHz and has to be resampled.
        QVERIFY(makeMedia(source, path("sweep.wav")));
        QVERIFY(makeMedia(source + QStringList{"-c:a", "aac", "-b:a", "192k", "-ar", "48000"}, path("sweep.m4a")));
        QVERIFY(makeMedia(source + QStringList{"-c:a", "libmp3lame", "-b:a", "192k"}, path("sweep.mp3")));
        // One channel at 22.05 kHz needs both spreading to two sides and resampling.
        QVERIFY(makeMedia(source + QStringList{"-ac", "1", "-ar", "22050"}, path("mono.wav")));
        // Opus skips its first samples; the MPEG-TS stream starts half a second in.
        QVERIFY(makeMedia(source + QStringList{"-c:a", "libopus", "-b:a", "160k"}, path("sweep.opus")));
        QVERIFY(makeMedia(QStringList{"-itsoffset", "0.5"} + source
                              + QStringList{"-c:a", "aac", "-b:a", "192k", "-f", "mpegts"},
                          path("late.ts")));
        // Here the sound is not the only stream, so the decoder has to pick it out beside the
        // picture.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-f", "lavfi", "-i",
                           "aevalsrc=0.4*sin(2*PI*(300+40*t)*t)|0.3*sin(2*PI*(700-30*t)*t):s=48000:d=10",
                           "-c:v", "libx264", "-c:a", "aac", "-shortest"},
                          path("video.mp4")));
    }

    void matchesFfmpeg_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<int>("frames");
        // With blocks of 48000 frames these times follow each other without a gap, which is plain
        // playback in one-second steps.
        const QList<double> forward{0, 1, 2, 3, 4, 5};
        // Covers long jumps both ways and short ones. Blocks of 4800 frames last 0.1 s, so the
        // read at 3.31 begins inside the block just read at 3.3 and has to step back.
        const QList<double> jumps{0, 6.0, 1.0, 1.5, 8.2, 3.3, 3.31};
        QTest::newRow("wav forward") << "sweep.wav" << forward << 48000;
        QTest::newRow("wav jumps") << "sweep.wav" << jumps << 4800;
        QTest::newRow("aac forward") << "sweep.m4a" << forward << 48000;
        QTest::newRow("aac jumps") << "sweep.m4a" << jumps << 4800;
        QTest::newRow("mp3 jumps") << "sweep.mp3" << jumps << 4800;
        QTest::newRow("mono 22 kHz") << "mono.wav" << jumps << 4800;
        QTest::newRow("sound of a video") << "video.mp4" << jumps << 4800;
        QTest::newRow("opus") << "sweep.opus" << jumps << 4800;
        QTest::newRow("mpeg-ts starting late") << "late.ts" << jumps << 4800;
    }
    void matchesFfmpeg()
    {
        QFETCH(QString, file);
        QFETCH(QList<double>, times);
        QFETCH(int, frames);
        const std::vector<float> reference = ffmpegDecodeAudio(path(file));
        // At least nine seconds must have been decoded. The latest block read begins at 8.2 s and
        // lasts 0.1 s, so no comparison runs into missing reference.
        QVERIFY(reference.size() > 48000 * 2 * 9);
        AudioDecoder decoder(path(file));
        QVERIFY(decoder.isOpen());
        std::vector<float> block(size_t(frames) * 2);
        // One decoder serves all the times, so each read starts from wherever the one before left
        // it.
        for (double t : times) {
            decoder.read(t, block.data(), frames);
            const Difference d = compareBlock(block, reference, t, frames);
            // The stereo sweeps have an rms of about 0.25, so this fails if the reference is
            // silent at that time. Without it, two silent blocks would count as a match.
            QVERIFY2(d.reference > 0.1, qPrintable(QString("at %1").arg(t)));
            QVERIFY2(d.rms < 0.01, qPrintable(QString("at %1: rms difference %2").arg(t).arg(d.rms)));
        }
    }

    // Small blocks one after the other join without gaps or repeats.
    void smallBlocksAreContinuous()
    {
        const std::vector<float> reference = ffmpegDecodeAudio(path("sweep.m4a"));
        AudioDecoder decoder(path("sweep.m4a"));
        std::vector<float> whole;
        std::vector<float> block(1024 * 2);
        for (int b = 0; b < 200; ++b) {
            // Most of these times are not exact in binary: block 1 starts at 0.021333... s. The
            // decoder has to see them as the next frame and not as a jump.
            decoder.read(b * 1024 / 48000.0, block.data(), 1024);
            whole.insert(whole.end(), block.begin(), block.end());
        }
        const Difference d = compareBlock(whole, reference, 0, 200 * 1024);
        QVERIFY(d.reference > 0.1);
        QVERIFY2(d.rms < 0.005, qPrintable(QString::number(d.rms)));
        // One pass through the file: nothing decoded twice, little read ahead.
        QVERIFY2(decoder.decodedFrames() >= 200 * 1024 && decoder.decodedFrames() <= 200 * 1024 + 4096,
                 qPrintable(QString::number(decoder.decodedFrames())));
    }

    void beforeTheStart()
    {
        const std::vector<float> reference = ffmpegDecodeAudio(path("sweep.wav"));
        AudioDecoder decoder(path("sweep.wav"));
        // The buffer starts at 7, a value the sound never reaches, so samples the read didn't
        // write show up as neither silence nor sound.
        std::vector<float> block(48000 * 2, 7.0f);
        // The block covers -0.5 s to 0.5 s: 24000 silent frames, then the file from its first
        // frame.
        decoder.read(-0.5, block.data(), 48000);
        QVERIFY(std::all_of(block.begin(), block.begin() + 24000 * 2, [](float s) { return s == 0.0f; }));
        // The second half is compared as if read at time 0, which also shows that the sound starts
        // at the right frame.
        std::vector<float> rest(block.begin() + 24000 * 2, block.end());
        const Difference d = compareBlock(rest, reference, 0, 24000);
        QVERIFY(d.reference > 0.1);
        QVERIFY2(d.rms < 0.01, qPrintable(QString::number(d.rms)));

        std::fill(block.begin(), block.end(), 7.0f);
        // This block ends at -1 s, so it never reaches the file and must still be filled with
        // zeros.
        decoder.read(-2.0, block.data(), 48000);
        QVERIFY(std::all_of(block.begin(), block.end(), [](float s) { return s == 0.0f; }));
    }

    void pastTheEndIsSilent()
    {
        AudioDecoder decoder(path("sweep.wav"));
        std::vector<float> block(48000 * 2, 7.0f);
        // The file ends at 10 s, after about 24000 frames of this block. Silence is required only
        // from frame 25000, which leaves 1000 frames of room around the end.
        decoder.read(9.5, block.data(), 48000);
        QVERIFY(std::any_of(block.begin(), block.begin() + 20000, [](float s) { return s != 0.0f; }));
        QVERIFY(std::all_of(block.begin() + 25000 * 2, block.end(), [](float s) { return s == 0.0f; }));
        // A read that starts beyond the end has to overwrite the whole buffer too.
        decoder.read(20, block.data(), 48000);
        QVERIFY(std::all_of(block.begin(), block.end(), [](float s) { return s == 0.0f; }));
        // And back into the file after the end.
        decoder.read(2, block.data(), 4800);
        QVERIFY(std::any_of(block.begin(), block.begin() + 9600, [](float s) { return s != 0.0f; }));
    }

    // Streams whose channel layout or sample rate changes partway, as TV
    // recordings do at ad breaks: two raw streams joined end to end, each a
    // second of a 1 kHz tone. Both halves play at their pitch on both sides.
    void formatChangesPartway_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        // Raw AC-3 and AAC streams carry their format in every frame, so two files joined byte by
        // byte still form one playable stream.
        QTest::newRow("5.1 then stereo AC-3") << "ac3" << QStringList{"-ac", "6", "-c:a", "ac3"}
                                              << QStringList{"-ac", "2", "-c:a", "ac3"};
        QTest::newRow("stereo then mono AAC") << "aac" << QStringList{"-ac", "2", "-c:a", "aac"}
                                              << QStringList{"-ac", "1", "-c:a", "aac"};
        QTest::newRow("mono then stereo AAC") << "aac" << QStringList{"-ac", "1", "-c:a", "aac"}
                                              << QStringList{"-ac", "2", "-c:a", "aac"};
        QTest::newRow("44.1 then 22.05 kHz AAC") << "aac" << QStringList{"-ar", "44100", "-c:a", "aac"}
                                                 << QStringList{"-ar", "22050", "-c:a", "aac"};
    }
    void formatChangesPartway()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        // The row's name becomes part of the file names, so rows don't overwrite each other's
        // files.
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1"};
        QByteArray joined;
        for (const QStringList& part : {first, second}) {
            // The number is 1 while nothing has been joined and 0 afterwards, which keeps the two
            // parts in separate files. The joined file has no number in its name.
            const QString file = path(tag + QString::number(joined.isEmpty()) + "." + extension);
            QVERIFY(makeMedia(tone + part, file));
            QFile in(file);
            QVERIFY(in.open(QIODevice::ReadOnly));
            joined += in.readAll();
        }
        const QString file = path(tag + "." + extension);
        QVERIFY(writeFile(file, joined));

        AudioDecoder decoder(file);
        QVERIFY(decoder.isOpen());
        std::vector<float> sound;
        std::vector<float> block(4800 * 2);
        // 22 blocks of 0.1 s read 2.2 s, enough for both one-second parts and what the encoders
        // add.
        for (int b = 0; b < 22; ++b) {
            decoder.read(b * 0.1, block.data(), 4800);
            sound.insert(sound.end(), block.begin(), block.end());
        }
        // Both windows stay 0.2 s away from the change at about 1 s and from the ends, where the
        // sound may be uneven.
        for (const auto& [from, to] : {std::pair{0.2, 0.8}, std::pair{1.2, 1.8}}) {
            const long a = long(from * 48000), b = long(to * 48000);
            const QString where = QStringLiteral("%1 s to %2 s").arg(from).arg(to);
            const double frequency = toneFrequency(sound, a, b);
            // Playing one half at the other's sample rate would shift the tone to 500 or 2000 Hz
            // in the 44.1 to 22.05 kHz row. Only the left channel is measured for pitch, so the
            // loop below checks that both sides carry sound.
            QVERIFY2(std::abs(frequency - 1000) < 20, qPrintable(where + ": " + QString::number(frequency) + " Hz"));
            for (int channel : {0, 1})
                QVERIFY2(channelRms(sound, channel, a, b) > 0.05, qPrintable(where));
        }
    }

    void unopenableFilesAreSilent_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << "missing.wav";
        QTest::newRow("junk") << "junk.wav";
        QTest::newRow("picture only") << "silent.mp4";
    }
    void unopenableFilesAreSilent()
    {
        QFETCH(QString, file);
        // Both files are made for every row, while missing.wav is never written. The picture file
        // is valid media without a sound stream.
        QVERIFY(writeFile(path("junk.wav"), QByteArray(5000, 'x')));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=duration=1", "-c:v", "libx264"}, path("silent.mp4")));
        AudioDecoder decoder(path(file));
        QVERIFY(!decoder.isOpen());
        std::vector<float> block(2000, 7.0f);
        // Reading is allowed although nothing opened, and has to fill all 1000 frames with zeros.
        decoder.read(0, block.data(), 1000);
        QVERIFY(std::all_of(block.begin(), block.end(), [](float s) { return s == 0.0f; }));
        // Asking for no frames at all must simply return.
        decoder.read(0, block.data(), 0);
    }
};

// Decoding needs no window system, so the tests run on a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_audio_decoder.moc"
