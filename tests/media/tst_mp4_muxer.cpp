/*
 * Exercises the Muxer by encoding short clips and checking the results from outside. Each clip
 * goes through open(), then pictures with matching sound, then finish(); ffprobe and ffmpeg, or a
 * raw byte search, then inspect the file on disk. Two helpers supply the input: one keeps a tone
 * running through the muxer's own sample counter, the other interleaves that tone with
 * flat-coloured pictures. Other cases stop early on purpose, to pin down the error texts of open()
 * and writeVideo() and what is left behind when finish() is never called.
 */
#include "media/mp4_muxer.h"

#include "media_tools.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace kavo;
using namespace kavo::test;

namespace {

// Feeds one AAC frame of a 440 Hz tone, the way the exporter does.
bool writeToneFrame(Muxer& muxer)
{
    // The encoder may still hold a reference to the buffer sent last time. This call gives the
    // frame its own copy in that case, so the writes below can't alter samples still being
    // encoded.
    if (av_frame_make_writable(muxer.audioFrame) < 0)
        return false;
    // The samples are planar floats: data[0] holds the whole left channel and data[1] the whole
    // right one, not alternating values.
    auto* left = reinterpret_cast<float*>(muxer.audioFrame->data[0]);
    auto* right = reinterpret_cast<float*>(muxer.audioFrame->data[1]);
    for (int i = 0; i < muxer.audioFrameSize; ++i) {
        // Time comes from the running sample count, not from i alone, so the sine continues
        // without a jump from one frame to the next.
        const double t = double(muxer.audioSamplesWritten + i) / 48000.0;
        left[i] = right[i] = float(0.5 * std::sin(2 * M_PI * 440 * t));
    }
    // The timestamp is counted in samples and has to be taken before the counter moves on: with
    // 1024-sample frames it runs 0, 1024, 2048.
    muxer.audioFrame->pts = muxer.audioSamplesWritten;
    muxer.audioSamplesWritten += muxer.audioFrameSize;
    // Packets are drained after every frame sent, so encoded output doesn't pile up in the
    // encoder.
    return avcodec_send_frame(muxer.audioEncoder, muxer.audioFrame) >= 0
           && muxer.drain(muxer.audioEncoder, muxer.audioStream) == 0;
}

// Writes `frames` pictures of one colour with their sound.
bool writeClip(Muxer& muxer, int frames, QColor colour, QString* error)
{
    QImage picture(muxer.size, QImage::Format_RGB32);
    picture.fill(colour);
    for (int i = 0; i < frames; ++i) {
        if (!muxer.writeVideo(picture, i, error))
            return false;
        // Sound is topped up until it reaches the end of picture i, which keeps both streams close
        // together in the file. At 30 fps picture 0 ends at sample 1600, so two 1024-sample frames
        // go in (2048); picture 1 ends at 3200 and takes two more (4096); picture 2 ends at 4800
        // and needs just one (5120).
        while (double(muxer.audioSamplesWritten) / 48000.0 < double(i + 1) / muxer.fps) {
            if (!writeToneFrame(muxer)) {
                *error = "audio failed";
                return false;
            }
        }
    }
    return true;
}

// Returns the first stream whose codec_type matches. Without a match the object is empty, so the
// callers' comparisons fail on blank values instead of crashing.
QJsonObject streamOfType(const QJsonObject& probe, const QString& type)
{
    for (const QJsonValue& v : probe.value("streams").toArray()) {
        if (v.toObject().value("codec_type").toString() == type)
            return v.toObject();
    }
    return {};
}

} // namespace

class TestMp4Muxer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before automaticRate() and then calls that once per row; the column names
    // must match its QFETCH names.
    void automaticRate_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("kbps");
        // The rows agree on one kbit/s per 5184 pixels per second: 1080 × 1920 × 30 = 62,208,000,
        // which gives 12000, and doubling the frame rate doubles it.
        QTest::newRow("vertical 30") << QSize(1080, 1920) << 30 << 12000;
        QTest::newRow("vertical 60") << QSize(1080, 1920) << 60 << 24000;
        // By the same ratio this size would get only 444, so the lower limit of 2000 applies.
        QTest::newRow("small floor") << QSize(320, 240) << 30 << 2000;
        // The ratio alone would give 96000 here; the upper limit holds it at 40000.
        QTest::newRow("4k60 cap") << QSize(3840, 2160) << 60 << 40000;
        // 27,648,000 / 5184 = 5333.33, and the fraction is dropped.
        QTest::newRow("truncated") << QSize(1280, 720) << 30 << 5333;
    }
    void automaticRate()
    {
        QFETCH(QSize, size);
        QFETCH(int, fps);
        QFETCH(int, kbps);
        QCOMPARE(Muxer::automaticKbps(size, fps), kbps);
    }

    void writesAStreamableH264File()
    {
        // Declared before the muxer so that it is destroyed after it: the folder is deleted only
        // once the muxer is gone.
        QTemporaryDir dir;
        const QString path = dir.filePath("out.mp4");
        const int fps = 30;
        // Five seconds at 30 fps, long enough for three key frames with the last group cut short.
        const int frames = 150;
        Muxer muxer;
        QString error;
        QVERIFY2(muxer.open(path, QSize(320, 240), fps, 0, QString(), &error), qPrintable(error));
        QCOMPARE(muxer.encoderUsed, QString("libx264"));
        QCOMPARE(muxer.audioFrameSize, 1024);
        QVERIFY2(writeClip(muxer, frames, QColor(200, 40, 90), &error), qPrintable(error));
        QVERIFY2(muxer.finish(&error), qPrintable(error));

        const QJsonObject probe = ffprobe(path);
        const QJsonObject video = streamOfType(probe, "video");
        QCOMPARE(video.value("codec_name").toString(), QString("h264"));
        QCOMPARE(video.value("profile").toString(), QString("High"));
        QCOMPARE(video.value("pix_fmt").toString(), QString("yuv420p"));
        QCOMPARE(video.value("color_range").toString(), QString("tv"));
        QCOMPARE(video.value("color_space").toString(), QString("bt709"));
        QCOMPARE(video.value("color_primaries").toString(), QString("bt709"));
        QCOMPARE(video.value("color_transfer").toString(), QString("bt709"));
        QCOMPARE(video.value("has_b_frames").toInt(), 0);
        QCOMPARE(video.value("width").toInt(), 320);
        QCOMPARE(video.value("height").toInt(), 240);
        QCOMPARE(video.value("avg_frame_rate").toString(), QString("30/1"));
        // ffprobe writes nb_frames as a JSON string but width and height as numbers, hence the
        // detour through toString(); toInt() directly on the string value would give 0.
        QCOMPARE(video.value("nb_frames").toString().toInt(), frames);

        const QJsonObject audio = streamOfType(probe, "audio");
        QCOMPARE(audio.value("codec_name").toString(), QString("aac"));
        QCOMPARE(audio.value("sample_rate").toString(), QString("48000"));
        QCOMPARE(audio.value("channels").toInt(), 2);

        // Key frames exactly every 2 × fps pictures.
        QByteArray out;
        QVERIFY(runTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                    "packet=pts_time,flags", "-of", "csv=p=0", path},
                        &out));
        QList<int> keys;
        for (const QByteArray& line : out.split('\n')) {
            // A key frame's flags contain K, as in "2.000000,K__". Time × fps gives the picture
            // number, 2.0 × 30 = 60, and rounding absorbs the decimals lost in the printed time.
            if (line.contains('K'))
                keys << int(std::lround(line.split(',').value(0).toDouble() * fps));
        }
        QCOMPARE(keys, (QList<int>{0, 60, 120}));

        // No B-frames means presentation order is decoding order.
        QByteArray order;
        QVERIFY(runTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pts",
                                    "-of", "csv=p=0", path},
                        &order));
        // Starting at -1 lets a first timestamp of 0 pass, while the strict comparison also
        // rejects duplicates.
        int previous = -1;
        for (const QByteArray& line : order.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            QVERIFY(line.toInt() > previous);
            previous = line.toInt();
        }

        // The index sits before the media data.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype moov = bytes.indexOf("moov");
        const qsizetype mdat = bytes.indexOf("mdat");
        // indexOf() returns -1 for a missing tag, and a missing moov would then pass the order
        // check below.
        QVERIFY(moov > 0 && mdat > 0);
        QVERIFY(moov < mdat);

        // The sound is the tone that went in.
        const std::vector<float> sound = ffmpegDecodeAudio(path);
        // Four seconds of two-channel sound at 48 kHz, out of the five written.
        QVERIFY(sound.size() >= size_t(48000 * 2 * 4));
        double energy = 0;
        for (size_t i = 48000; i < 48000 * 3; ++i)
            energy += double(sound[i]) * sound[i];
        // A sine of amplitude 0.5 has an RMS of about 0.354, so 0.25 leaves room for coding loss
        // but fails on silence. The window starts 48000 values in, away from the encoder's
        // start-up.
        QVERIFY(std::sqrt(energy / (48000 * 2)) > 0.25);
    }

    // Colours survive: the stored picture carries BT.709 limited-range values.
    void colourIsBt709Limited_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("rose") << QColor(200, 40, 90);
        QTest::newRow("green") << QColor(30, 180, 60);
        QTest::newRow("white") << QColor(255, 255, 255);
        QTest::newRow("black") << QColor(0, 0, 0);
    }
    void colourIsBt709Limited()
    {
        QFETCH(QColor, colour);
        QTemporaryDir dir;
        const QString path = dir.filePath("colour.mp4");
        Muxer muxer;
        QString error;
        QVERIFY2(muxer.open(path, QSize(64, 64), 30, 4000, "libx264", &error), qPrintable(error));
        QVERIFY2(writeClip(muxer, 5, colour, &error), qPrintable(error));
        QVERIFY2(muxer.finish(&error), qPrintable(error));

        QByteArray yuv;
        QVERIFY(runTool("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "yuv420p", "-"},
                        &yuv));
        // 4:2:0 layout: 4096 luma bytes, then 1024 for U and 1024 for V, 6144 in all.
        QCOMPARE(yuv.size(), 64 * 64 * 3 / 2);
        const double r = colour.redF(), g = colour.greenF(), b = colour.blueF();
        const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        // Limited range puts black at 16 and white at 235. For rose, luma is about 0.304, so y is
        // about 82.7, u about 133.9 and v about 196.3.
        const double y = 16 + 219 * luma;
        const double u = 128 + 224 * (b - luma) / 1.8556;
        const double v = 128 + 224 * (r - luma) / 1.5748;
        // Offsets of the middle sample in the 64-wide luma plane and in the 32-wide chroma planes,
        // away from the edges.
        const int centre = 32 * 64 + 32;
        const int chroma = 16 * 32 + 16;
        // The cast matters where char is signed: 235 would otherwise read as -21. The tolerance of
        // 2.5 covers rounding and lossy coding.
        QVERIFY2(std::abs(quint8(yuv[centre]) - y) <= 2.5, qPrintable(QString::number(quint8(yuv[centre]))));
        QVERIFY(std::abs(quint8(yuv[64 * 64 + chroma]) - u) <= 2.5);
        QVERIFY(std::abs(quint8(yuv[64 * 64 + 32 * 32 + chroma]) - v) <= 2.5);
    }

    void preferredEncoderIsUsed_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("codec");
        QTest::newRow("fallback") << "mpeg4" << "mpeg4" << "mpeg4";
        // An encoder name that doesn't exist must not make open() fail; encoderUsed reports what
        // was chosen instead.
        QTest::newRow("unknown id") << "h264_nosuch" << "libx264" << "h264";
    }
    void preferredEncoderIsUsed()
    {
        QFETCH(QString, preference);
        QFETCH(QString, used);
        QFETCH(QString, codec);
        QTemporaryDir dir;
        const QString path = dir.filePath("preferred.mp4");
        Muxer muxer;
        QString error;
        QVERIFY2(muxer.open(path, QSize(176, 144), 25, 0, preference, &error), qPrintable(error));
        QCOMPARE(muxer.encoderUsed, used);
        QVERIFY2(writeClip(muxer, 30, Qt::darkCyan, &error), qPrintable(error));
        QVERIFY2(muxer.finish(&error), qPrintable(error));
        const QJsonObject video = streamOfType(ffprobe(path), "video");
        QCOMPARE(video.value("codec_name").toString(), codec);
        QCOMPARE(video.value("nb_frames").toString().toInt(), 30);
    }

    void unwritablePathNamesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/folder/out.mp4");
        Muxer muxer;
        QString error;
        QVERIFY(!muxer.open(path, QSize(320, 240), 30, 0, QString(), &error));
        QVERIFY2(error.startsWith("Couldn't write " + path + ": "), qPrintable(error));
        // Longer than the bare prefix means that a reason follows the path.
        QVERIFY(error.size() > QString("Couldn't write " + path + ": ").size());
    }

    void noEncoderOpens()
    {
        QTemporaryDir dir;
        Muxer muxer;
        QString error;
        // An empty picture size makes every encoder refuse, so open() runs out of candidates.
        QVERIFY(!muxer.open(dir.filePath("out.mp4"), QSize(0, 0), 30, 0, QString(), &error));
        QVERIFY2(error.startsWith("No video encoder would open:\n"), qPrintable(error));
        // The leading newline checks that mpeg4 has a line of its own in the list of failures.
        QVERIFY(error.contains("\nmpeg4: "));
    }

    void wrongPictureSizeIsRefused()
    {
        QTemporaryDir dir;
        Muxer muxer;
        QString error;
        QVERIFY2(muxer.open(dir.filePath("out.mp4"), QSize(320, 240), 30, 0, QString(), &error), qPrintable(error));
        QImage small(160, 120, QImage::Format_RGB32);
        small.fill(Qt::red);
        // A picture of another size is an error; it is not scaled to fit.
        QVERIFY(!muxer.writeVideo(small, 0, &error));
        QVERIFY2(error.startsWith("Encoding failed: "), qPrintable(error));
    }

    void otherImageFormatsAreConverted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("rgb888.mp4");
        Muxer muxer;
        QString error;
        QVERIFY2(muxer.open(path, QSize(64, 64), 30, 2000, QString(), &error), qPrintable(error));
        // Three bytes per pixel instead of the four of RGB32, so reading it unconverted would
        // garble the picture. No audio frame is sent in this test, so finish() must also succeed
        // without sound.
        QImage picture(64, 64, QImage::Format_RGB888);
        picture.fill(QColor(255, 255, 255));
        for (int i = 0; i < 3; ++i)
            QVERIFY2(muxer.writeVideo(picture, i, &error), qPrintable(error));
        QVERIFY2(muxer.finish(&error), qPrintable(error));
        QByteArray yuv;
        QVERIFY(runTool("ffmpeg", {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "gray", "-"},
                        &yuv));
        // Limited-range white is 16 + 219 = 235; the floor leaves two steps for coding loss.
        QVERIFY(quint8(yuv.at(32 * 64 + 32)) >= 233);
    }

    void unfinishedFileStaysWithoutTrailer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("cut.mp4");
        {
            // The inner scope destroys the muxer without finish() before the file is examined.
            Muxer muxer;
            QString error;
            QVERIFY2(muxer.open(path, QSize(160, 120), 30, 0, QString(), &error), qPrintable(error));
            QVERIFY2(writeClip(muxer, 40, Qt::blue, &error), qPrintable(error));
        }
        QVERIFY(QFile::exists(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // moov is the index a player needs, so its absence shows that destruction alone doesn't
        // complete the file.
        QVERIFY(!file.readAll().contains("moov"));
    }
};

// No GUI application is created; QImage and QColor work without one, so the tests can run without
// a display.
QTEST_GUILESS_MAIN(TestMp4Muxer)
#include "tst_mp4_muxer.moc"
