/*
 * Checks which picture VideoDecoder hands out for a given time, and at what size, turn and colour.
 * The clips are made once, before the tests, with the frame number painted into the pixels as two
 * grey levels, so a returned image tells which frame it is. Data functions supply file names,
 * times and expected values, and the test of the same name opens a decoder and compares. Within a
 * row the same decoder answers the requests in turn, so the order of the times matters: it decides
 * whether the decoder plays on, jumps ahead or goes back.
 */
#include "media/video_decoder.h"

#include "media_tools.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kavo;
using namespace kavo::test;

namespace {

// Frames carry their number: the left half's grey level is N mod 16, the
// right half's N / 16, in steps wide enough to survive compression.
const char* kNumbered =
    "geq=lum='16+12*if(lt(X,W/2),mod(N,16),floor(N/16))':cb=128:cr=128";

// Reads one pixel in the middle of each half and undoes the painting. Frame 37 has 37 mod 16 = 5
// on the left (luma 76) and 37 / 16 = 2 on the right (luma 40), giving 5 + 16 * 2 = 37. The right
// half does not wrap, so frame 299 of the 10 s clips still fits: 18 steps make luma 232.
int frameNumber(const QImage& image)
{
    const auto level = [&](int x) {
        const QRgb p = image.pixel(x, image.height() / 2);
        const double y = qGray(p) * 219.0 / 255.0;  // back to the steps above 16
        // Rounding to the nearest step of 12 tolerates compression errors of a little under 6 luma
        // levels.
        return int(std::lround(y / 12.0));
    };
    return level(image.width() / 4) + 16 * level(image.width() * 3 / 4);
}

// Average difference per colour channel, from 0 for equal pictures to 255.
double meanDifference(const QImage& a, const QImage& b)
{
    // Different sizes cannot be compared pixel by pixel, so they give a value no sensible
    // threshold accepts.
    if (a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

class TestVideoDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    // Qt Test runs this before the other tests, and a failed check here stops them from running on
    // missing clips.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // 8 s at 25 fps, a key frame every 2 s.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=black:size=320x240:rate=25:duration=8", "-vf", kNumbered,
                           "-c:v", "libx264", "-g", "50", "-pix_fmt", "yuv420p", "-color_range", "tv",
                           "-colorspace", "bt709"},
                          path("numbered.mp4")));
        // The streams are copied, not encoded again, so both containers hold the same frames and
        // the same expected numbers apply.
        QVERIFY(makeMedia({"-i", path("numbered.mp4"), "-c", "copy", "-f", "mpegts"}, path("numbered.ts")));
        // MPEG-TS with B-frames, whose first key frame is decoded before the
        // stream's first picture time: a 2 s GOP, and one key frame in 250.
        for (const char* gop : {"60", "250"}) {
            // Equal -g and -keyint_min with scene cuts off pin the key frames: at 30 fps a GOP of
            // 60 puts them at frames 0, 60, 120 and so on, while 250 leaves only frames 0 and 250
            // in the 300.
            QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=black:size=320x240:rate=30:duration=10", "-vf",
                               kNumbered, "-c:v", "libx264", "-g", gop, "-keyint_min", gop, "-sc_threshold", "0",
                               "-bf", "3", "-pix_fmt", "yuv420p", "-f", "mpegts"},
                              path(QStringLiteral("bframes-gop%1.ts").arg(gop))));
        }
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=black:size=320x240:rate=25:duration=8", "-vf", kNumbered,
                           "-c:v", "mpeg4", "-q:v", "2", "-g", "50", "-pix_fmt", "yuv420p"},
                          path("numbered.avi")));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "libx264",
                           "-pix_fmt", "yuv420p"},
                          path("plain.mp4")));
        for (const char* tag : {"90", "270"}) {
            // Only the rotation tag changes; the stored pixels stay 320x240. An upright picture
            // can therefore only come from the decoder applying the tag.
            QVERIFY(makeMedia({"-i", path("plain.mp4"), "-c", "copy", "-metadata:s:v:0",
                               QStringLiteral("rotate=%1").arg(tag)},
                              path(QStringLiteral("rotated%1.mp4").arg(tag))));
        }
    }

    void framesInSequence_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("mp4") << "numbered.mp4";
        // Its time base is one frame long, so each frame's stamp is exactly n / 25.
        QTest::newRow("avi") << "numbered.avi";
    }
    void framesInSequence()
    {
        QFETCH(QString, file);
        VideoDecoder decoder(path(file));
        QVERIFY(decoder.isOpen());
        QCOMPARE(decoder.size(), QSize(320, 240));
        // 8 s at 25 fps are 200 frames. One decoder serves them all, so a frame skipped or
        // repeated while playing on shows up as a wrong number.
        for (int n = 0; n < 200; ++n) {
            const QImage image = decoder.frameAt(n / 25.0, QSize(320, 240));
            QVERIFY(!image.isNull());
            QCOMPARE(image.format(), QImage::Format_ARGB32);
            QCOMPARE(frameNumber(image), n);
        }
    }

    void timesBetweenFramesShowTheEarlierOne_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<int>>("frames");
        // The two lists run in parallel: frames[i] is expected for times[i], asked in that order.
        const auto row = [](const char* name, const char* file, QList<double> times, QList<int> frames) {
            QTest::newRow(name) << QString(file) << times << frames;
        };
        // At 25 fps, 0.06 s is 1.5 frames in, so frame 1 is still showing; 0.1 s is 2.5, so frame
        // 2.
        row("half-way", "numbered.mp4", {0.0, 0.02, 0.06, 0.1}, {0, 0, 1, 2});
        row("just before the next", "numbered.mp4", {1.0, 1.039, 1.04}, {25, 25, 26});
        // 1.9995 s is 49.99 frames in, yet frame 50 is expected: a request half a millisecond
        // before the frame already shown must not step back.
        row("a hair back keeps the frame", "numbered.mp4", {2.0, 1.9995}, {50, 50});
        // Key frames lie 50 frames apart, so this jump from frame 10 to 85 passes the one at frame
        // 50.
        row("jump of 3 s ahead", "numbered.mp4", {0.4, 3.4, 3.44}, {10, 85, 86});
        // From frame 10 to 47 there is no key frame in between, unlike the longer jump.
        row("jump of 1.5 s ahead", "numbered.mp4", {0.4, 1.9}, {10, 47});
        // Frame 75 lies half-way between the key frames 50 and 100, so going back means decoding
        // forward from 50; 3.04 s then checks that playing on works.
        row("back 2 s", "numbered.mp4", {5.0, 3.0, 3.04}, {125, 75, 76});
        // The last frame, 199, starts at 7.96 s and is held for later times.
        row("past the end keeps the last", "numbered.mp4", {7.9, 9.5, 30.0}, {197, 199, 199});
        // Reaching the end must not leave the decoder stuck there.
        row("earlier after the end", "numbered.mp4", {30.0, 6.0}, {199, 150});
        row("negative is the start", "numbered.mp4", {-3.0}, {0});
        // Seeking in MPEG-TS lands on frames that are not key frames.
        row("ts: the start", "numbered.ts", {0.0, 0.04}, {0, 1});
        row("ts: jump of 3 s ahead", "numbered.ts", {0.4, 3.4}, {10, 85});
        row("ts: back 2 s", "numbered.ts", {5.0, 3.0, 3.04}, {125, 75, 76});
        row("ts: past the end", "numbered.ts", {0.0, 7.9, 9.5}, {0, 197, 199});
        // Just before a key frame, a seek must not show that key frame and
        // then hold it while playing on.
        row("ts b-frames: before 1 s", "bframes-gop60.ts", {0.9757, 1.0090, 1.0424}, {29, 30, 31});
        // Frame 60 is a key frame at 2.0 s; 1.99 s is 59.7 frames in and must still give 59.
        row("ts b-frames: before 2 s", "bframes-gop60.ts", {1.99, 2.0}, {59, 60});
        row("ts b-frames: before 4 s", "bframes-gop60.ts", {3.99, 4.01}, {119, 120});
        // The only key frame before these times is frame 0, so the frames wanted are reached by
        // decoding from the start.
        row("ts long gop: before 1 s", "bframes-gop250.ts", {0.99, 1.01}, {29, 30});
        row("ts long gop: before 2 s", "bframes-gop250.ts", {1.99}, {59});
        row("ts long gop: before 4 s", "bframes-gop250.ts", {3.99, 4.01}, {119, 120});
    }
    void timesBetweenFramesShowTheEarlierOne()
    {
        QFETCH(QString, file);
        QFETCH(QList<double>, times);
        QFETCH(QList<int>, frames);
        VideoDecoder decoder(path(file));
        for (int i = 0; i < times.size(); ++i) {
            // An empty size sets no bound, so the picture comes at its full 320x240.
            const QImage image = decoder.frameAt(times[i], QSize());
            QVERIFY(!image.isNull());
            QCOMPARE(frameNumber(image), frames[i]);
        }
    }

    void bounds_data()
    {
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QSize>("result");
        QTest::newRow("none") << QSize() << QSize(320, 240);
        QTest::newRow("larger") << QSize(4000, 4000) << QSize(320, 240);
        // The picture keeps its shape inside the bound: the smaller of 160/320 and 160/240 is 0.5,
        // giving 160x120.
        QTest::newRow("half") << QSize(160, 160) << QSize(160, 120);
        QTest::newRow("narrow") << QSize(100, 240) << QSize(100, 75);
        // Neither side goes below 2 pixels, even where that exceeds the bound.
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(2, 2);
    }
    void bounds()
    {
        QFETCH(QSize, bound);
        QFETCH(QSize, result);
        VideoDecoder decoder(path("numbered.mp4"));
        QCOMPARE(decoder.frameAt(0.5, bound).size(), result);
        // A second size from the same decoder.
        QCOMPARE(decoder.frameAt(0.54, QSize()).size(), QSize(320, 240));
    }

    // Pictures come out as the library itself turns them upright.
    void rotation_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("turned 270") << "rotated90.mp4";
        QTest::newRow("turned 90") << "rotated270.mp4";
    }
    void rotation()
    {
        QFETCH(QString, file);
        // The reference is written by the ffmpeg tool, which turns pictures upright by default, so
        // the expected direction is not worked out here.
        QVERIFY(makeMedia({"-i", path(file), "-frames:v", "1", "-pix_fmt", "rgb24"}, path(file + ".png")));
        const QImage reference = QImage(path(file + ".png")).convertToFormat(QImage::Format_ARGB32);
        // Sides swapped from 320x240 prove that the tag took effect in the reference.
        QCOMPARE(reference.size(), QSize(240, 320));
        VideoDecoder decoder(path(file));
        QCOMPARE(decoder.size(), QSize(240, 320));
        const QImage image = decoder.frameAt(0, QSize(240, 320));
        QCOMPARE(image.size(), QSize(240, 320));
        // Small differences from scaling and colour conversion pass; a picture turned the wrong
        // way differs far more.
        QVERIFY2(meanDifference(image, reference) < 4, qPrintable(QString::number(meanDifference(image, reference))));
        // The bound applies to the upright picture.
        QCOMPARE(decoder.frameAt(0.04, QSize(120, 1000)).size(), QSize(120, 160));
    }

    // Each file's own matrix and range are used, not one assumption for all.
    void colours_data()
    {
        QTest::addColumn<QStringList>("encode");
        // The scale filter converts the pixels while the two options label the stream. Both must
        // name the same matrix and range, or the file would misdescribe itself.
        QTest::newRow("bt709 limited") << QStringList{"-vf", "scale=out_color_matrix=bt709:out_range=tv",
                                                      "-colorspace", "bt709", "-color_range", "tv"};
        QTest::newRow("bt601 limited") << QStringList{"-vf", "scale=out_color_matrix=bt601:out_range=tv",
                                                      "-colorspace", "smpte170m", "-color_range", "tv"};
        QTest::newRow("bt601 full") << QStringList{"-vf", "scale=out_color_matrix=bt601:out_range=pc",
                                                   "-colorspace", "smpte170m", "-color_range", "pc"};
    }
    void colours()
    {
        QFETCH(QStringList, encode);
        // A strong colour is needed because grey looks the same under either matrix. Decoded with
        // BT.601, the BT.709 file would give a red of about 187 instead of 200.
        const QColor colour(200, 40, 90);
        QImage source(64, 64, QImage::Format_RGB32);
        source.fill(colour);
        QVERIFY(source.save(path("rose.png")));
        // The row's name goes into the file name, as in rose-bt709-limited.mp4, so rows do not
        // share a clip.
        const QString out = path(QString("rose-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(makeMedia(QStringList{"-loop", "1", "-i", path("rose.png"), "-t", "0.2"} + encode
                              + QStringList{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "10"},
                          out));
        VideoDecoder decoder(out);
        const QImage image = decoder.frameAt(0, QSize());
        QVERIFY(!image.isNull());
        const QRgb p = image.pixel(32, 32);
        const QString got = QString("%1 %2 %3").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p));
        // 4 levels leave room for lossy encoding and 8-bit rounding, but not for the wrong matrix.
        QVERIFY2(std::abs(qRed(p) - colour.red()) <= 4, qPrintable(got));
        QVERIFY2(std::abs(qGreen(p) - colour.green()) <= 4, qPrintable(got));
        QVERIFY2(std::abs(qBlue(p) - colour.blue()) <= 4, qPrintable(got));
    }

    // A picture shown as a clip: one frame, asked for at any time and
    // scrubbed backwards.
    void stillPictureAtAnyTime_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("png") << "still.png";
        QTest::newRow("jpeg") << "still.jpg";
        // Read by the demuxer of numbered pictures, which cannot seek into its one frame.
        QTest::newRow("targa") << "still.tga";
        // Beside files that a numbered pattern would match: the name is taken as it stands.
        QTest::newRow("percent in the name") << "still%d.png";
    }
    void stillPictureAtAnyTime()
    {
        QFETCH(QString, file);
        // The neighbours are 32x32 and the picture under test is 64x48, so the size alone shows if
        // a pattern match opened the wrong file.
        for (const char* neighbour : {"still1.png", "still2.png"})
            QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1"}, path(neighbour)));
        // With -update 1 ffmpeg writes to the name as given, where it would otherwise put a number
        // in place of %d.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-update", "1"},
                          path(file)));
        QVERIFY(QFileInfo::exists(path(file)));
        VideoDecoder decoder(path(file));
        QVERIFY(decoder.isOpen());
        // Times past the single frame, steps back and a repeated 0.0 must all give the picture
        // again.
        for (double t : {0.0, 1.0, 2.5, 0.5, 0.0, 3.0})
            QCOMPARE(decoder.frameAt(t, QSize()).size(), QSize(64, 48));
    }

    void unopenableFilesGiveNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << "missing.mp4";
        QTest::newRow("junk") << "junk.mp4";
        QTest::newRow("sound only") << "tone.wav";
    }
    void unopenableFilesGiveNothing()
    {
        QFETCH(QString, file);
        // The junk and sound files are written for each row, while missing.mp4 is never created.
        QVERIFY(writeFile(path("junk.mp4"), QByteArray(5000, 'x')));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "sine=duration=1"}, path("tone.wav")));
        VideoDecoder decoder(path(file));
        QVERIFY(!decoder.isOpen());
        // A decoder that failed to open may still be asked for frames and answers with a null
        // image.
        QVERIFY(decoder.frameAt(0, QSize()).isNull());
        QVERIFY(decoder.frameAt(1, QSize(10, 10)).isNull());
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestVideoDecoder)
#include "tst_video_decoder.moc"
