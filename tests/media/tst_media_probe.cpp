/*
 * Runs probeMedia() over media files generated with FFmpeg's tools and compares the reported
 * streams, size, rotation, frame rate and duration with what went into them. A single temporary
 * directory is filled once by initTestCase(), and the later tests look their inputs up in it by
 * name. A second table holds targets that must be refused, each with its exact error text. Further
 * tests confirm that the refused playlists are ones ffprobe can read, and cover a container
 * without streams and the error text helper.
 */
#include "media/media_probe.h"

#include "media_tools.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace kavo;
using namespace kavo::test;

class TestMediaProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Builds the full path of a fixture; it neither creates the file nor checks that it exists.
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    // Qt Test runs this once before the other tests. The order inside matters where one file is
    // made from another: plain.mp4 feeds the rotated copies, cover.png feeds song.mp3 and
    // frame%d.png, and segment.ts and both.mp4 are what the two lists refer to.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const QStringList tone{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"};
        const QStringList picture{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
        // The rotation tag only reaches the file on a stream copy. A tag of 90
        // stores a matrix angle of +90 (counter-clockwise), which is turned
        // upright by 270 degrees clockwise.
        QVERIFY(makeMedia(picture + QStringList{"-c:v", "libx264"}, path("plain.mp4")));
        for (const char* tag : {"90", "180", "270"}) {
            QVERIFY(makeMedia({"-i", path("plain.mp4"), "-c", "copy", "-metadata:s:v:0",
                               QStringLiteral("rotate=%1").arg(tag)},
                              path(QStringLiteral("rotated%1.mp4").arg(tag))));
        }
        // The 720 stored columns are twice as wide as they are high, so the picture is shown 1440
        // wide.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=720x480:rate=25:duration=1", "-vf", "setsar=2/1",
                           "-c:v", "libx264"},
                          path("anamorphic.mp4")));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001:duration=2", "-c:v",
                           "libx264"},
                          path("ntsc.mp4")));
        QVERIFY(makeMedia(picture + tone + QStringList{"-c:v", "libx264", "-c:a", "aac", "-shortest"},
                          path("both.mp4")));
        QVERIFY(makeMedia(tone, path("tone.wav")));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=64x64:duration=1", "-frames:v", "1"},
                          path("cover.png")));
        // The attached_pic disposition marks the PNG stream as cover art, which FFmpeg still lists
        // as a video stream. The probe has to tell it from a real picture.
        QVERIFY(makeMedia(tone + QStringList{"-i", path("cover.png"), "-map", "0:a", "-map", "1:v", "-c:a",
                                             "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic",
                                             "-id3v2_version", "3"},
                          path("song.mp3")));
        QVERIFY(makeMedia(picture + QStringList{"-c:v", "libx264", "-f", "mpegts"}, path("segment.ts")));
        QVERIFY(writeFile(path("list.m3u8"), "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                             "#EXTINF:2.0,\nsegment.ts\n#EXT-X-ENDLIST\n"));
        QVERIFY(writeFile(path("list.ffconcat"), "ffconcat version 1.0\nfile 'both.mp4'\nfile 'both.mp4'\n"));
        QVERIFY(writeFile(path("notes.mp4"), QByteArray("These are not the bytes of a video.\n").repeated(40)));
        QVERIFY(writeFile(path("empty.mp4"), QByteArray()));
        // Plain text that FFmpeg's text-art readers would draw as a picture.
        for (const char* text : {"notes.txt", "readme.nfo", "banner.ans", "file_id.diz", "art.bin"})
            QVERIFY(writeFile(path(text), QByteArray("Release notes, line after line of text.\n").repeated(40)));
        // A pipe without a writer blocks a plain open for reading, so a probe that opened it that
        // way would hang here instead of failing.
        QVERIFY(mkfifo(path("pipe.mp4").toLocal8Bit().constData(), 0600) == 0);
        // The colon makes the name look like a protocol prefix if it is handed to FFmpeg as a bare
        // relative URL.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "libx264"},
                          path("odd:name.mp4")));
        // These neighbours match frame%d.png when it is read as a numbered sequence. They are
        // 32x32 while the file with the literal name is 64x64, so the size tells which one was
        // opened.
        for (const char* neighbour : {"frame1.png", "frame2.png", "frame3.png"})
            QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v", "1"}, path(neighbour)));
        // With -update 1 the image writer takes the output name literally instead of putting a
        // number in place of %d.
        QVERIFY(makeMedia({"-i", path("cover.png"), "-update", "1"}, path("frame%d.png")));
    }

    void probes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("hasVideo");
        QTest::addColumn<bool>("hasAudio");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("duration");
        // A quarter turn swaps the sides: the 320x240 picture is reported as 240x320, the size
        // after it is turned upright.
        QTest::newRow("angle +90") << "rotated90.mp4" << true << false << QSize(240, 320) << 270 << 25.0 << 2.0;
        QTest::newRow("angle -90") << "rotated270.mp4" << true << false << QSize(240, 320) << 90 << 25.0 << 2.0;
        QTest::newRow("turned 180") << "rotated180.mp4" << true << false << QSize(320, 240) << 180 << 25.0 << 2.0;
        QTest::newRow("non-square pixels") << "anamorphic.mp4" << true << false << QSize(1440, 480) << 0 << 25.0
                                           << 1.0;
        // 30000/1001 is about 29.970. The tolerance of 0.001 in probes() still tells it from a
        // rounded 30, and from 29.9 as well.
        QTest::newRow("29.97 fps") << "ntsc.mp4" << true << false << QSize(320, 240) << 0 << 30000.0 / 1001 << 2.0;
        QTest::newRow("picture and sound") << "both.mp4" << true << true << QSize(320, 240) << 0 << 25.0 << 2.0;
        // Without a picture the size stays the invalid default QSize and the frame rate is 0.
        QTest::newRow("sound only") << "tone.wav" << false << true << QSize() << 0 << 0.0 << 2.0;
        QTest::newRow("cover art is not video") << "song.mp3" << false << true << QSize() << 0 << 0.0 << 2.0;
        // A still counts as video with a duration of 0; the 25 fps is the rate FFmpeg's image
        // reader assumes by default.
        QTest::newRow("still picture") << "cover.png" << true << false << QSize(64, 64) << 0 << 25.0 << 0.0;
        QTest::newRow("percent in the name") << "frame%d.png" << true << false << QSize(64, 64) << 0 << 25.0 << 0.0;
        QTest::newRow("colon in the name") << "odd:name.mp4" << true << false << QSize(320, 240) << 0 << 25.0
                                           << 1.0;
    }
    void probes()
    {
        QFETCH(QString, file);
        QFETCH(bool, hasVideo);
        QFETCH(bool, hasAudio);
        QFETCH(QSize, size);
        QFETCH(int, rotation);
        QFETCH(double, fps);
        QFETCH(double, duration);
        const MediaInfo info = probeMedia(path(file));
        QVERIFY2(info.ok, qPrintable(info.error));
        QVERIFY(info.error.isEmpty());
        QCOMPARE(info.hasVideo, hasVideo);
        QCOMPARE(info.hasAudio, hasAudio);
        QCOMPARE(info.size, size);
        QCOMPARE(info.rotation, rotation);
        QVERIFY2(qAbs(info.fps - fps) < 0.001, qPrintable(QString::number(info.fps)));
        // Durations get a looser tolerance than frame rates, because audio frames and container
        // timing can make a file slightly longer or shorter than asked.
        QVERIFY2(qAbs(info.duration - duration) < 0.1, qPrintable(QString::number(info.duration)));
    }

    // Files that must not open. Playlists and lists of files would make the
    // library read other files or the network, so they fail like junk does.
    void refuses_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("error");
        QTest::newRow("not media") << path("notes.mp4") << "Invalid data found when processing input";
        QTest::newRow("empty file") << path("empty.mp4") << "Invalid data found when processing input";
        // The same kind of text under the name notes.mp4 gives FFmpeg's own error, while under
        // these names it must give the message about the kind of file.
        for (const char* text : {"notes.txt", "readme.nfo", "banner.ans", "file_id.diz", "art.bin"})
            QTest::newRow(text) << path(text) << "That file isn't a video, sound or picture.";
        QTest::newRow("missing") << path("nowhere.mp4") << "No such file or directory";
        QTest::newRow("folder") << dir.path() << "Is a directory";
        // The device supplies zero bytes without end, so the probe must also come back from input
        // that never reaches an end of file.
        QTest::newRow("device") << "/dev/zero" << "Invalid data found when processing input";
        QTest::newRow("named pipe") << path("pipe.mp4") << "Invalid data found when processing input";
        QTest::newRow("hls playlist") << path("list.m3u8") << "Invalid data found when processing input";
        QTest::newRow("concat list") << path("list.ffconcat") << "Invalid data found when processing input";
        // The error is the one for a missing local file: the text is looked up as a path and not
        // fetched as a URL. The concat: row below works the same way, even though both.mp4 itself
        // exists.
        QTest::newRow("http url") << "http://127.0.0.1:9/video.mp4" << "No such file or directory";
        QTest::newRow("concat protocol") << "concat:" + path("both.mp4") + "|" + path("both.mp4")
                                         << "No such file or directory";
        QTest::newRow("empty path") << "" << "No such file or directory";
    }
    void refuses()
    {
        QFETCH(QString, target);
        QFETCH(QString, error);
        const MediaInfo info = probeMedia(target);
        QVERIFY(!info.ok);
        QCOMPARE(info.error, error);
        // A refused file must leave no half-filled result, so the stream flags and the size are
        // checked as well as the error.
        QVERIFY(!info.hasVideo && !info.hasAudio);
        QVERIFY(!info.size.isValid());
    }

    // The playlists above are real: the library itself would follow them.
    void playlistsAreRealPlaylists()
    {
        QByteArray out;
        QVERIFY(runTool("ffprobe", {"-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0",
                                    path("list.m3u8")},
                        &out));
        QCOMPARE(out.trimmed(), QByteArray("hls"));
        // By default FFmpeg's concat reader rejects some file names in a list; -safe 0 lifts that
        // check, so the outcome depends on the list format alone.
        QVERIFY(runTool("ffprobe", {"-v", "error", "-safe", "0", "-show_entries", "format=format_name", "-of",
                                    "csv=p=0", path("list.ffconcat")},
                        &out));
        QCOMPARE(out.trimmed(), QByteArray("concat"));
    }

    void noStreamsAtAll()
    {
        // A container that opens but holds neither picture nor sound.
        QVERIFY(writeFile(path("meta.txt"), ";FFMETADATA1\ntitle=Nothing here\n"));
        // Here the open succeeds, since the text is a valid FFmpeg metadata file. The refusal
        // comes from finding no streams, hence a message of its own.
        const MediaInfo info = probeMedia(path("meta.txt"));
        QVERIFY(!info.ok);
        QCOMPARE(info.error, QString("No picture or sound in this file."));
    }

    void errorTextsComeFromFfmpeg()
    {
        // FFmpeg passes system errors as negated errno values, and ENOENT is 2. The second code
        // stands for no known error and must still yield some text.
        QCOMPARE(ffmpegErrorText(-2), QString("No such file or directory"));
        QVERIFY(!ffmpegErrorText(-1234567).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_media_probe.moc"
