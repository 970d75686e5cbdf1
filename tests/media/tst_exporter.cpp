// Export, still pictures and clip reversal, each file read back by ffprobe
// and ffmpeg.

#include "media/exporter.h"
#include "model/json_fields.h"
#include "model/project.h"
#include "model/project_store.h"

#include "media_tools.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>

#include <sched.h>

using namespace kavo;
using namespace kavo::test;

namespace {

// A clip on the timeline at [start, start + duration). The place in the source is left at its
// default; tests that cut elsewhere set sourceStart afterwards.
VideoClip clipOf(const QString& path, double start, double duration)
{
    VideoClip clip;
    clip.id = newId();
    clip.assetID = ProjectStore::toFileUrl(path);
    clip.timelineRange = {start, duration};
    return clip;
}

AudioClip soundOf(const QString& path, double start, double duration)
{
    AudioClip clip;
    clip.id = newId();
    clip.assetID = ProjectStore::toFileUrl(path);
    clip.timelineRange = {start, duration};
    return clip;
}

// Returns the first stream of that type. When there is none the object is empty, so later lookups
// give empty text or 0 and the comparison fails instead of crashing.
QJsonObject streamOf(const QJsonObject& probe, const QString& type)
{
    for (const QJsonValue& stream : probe.value(QLatin1String("streams")).toArray()) {
        if (stream.toObject().value(QLatin1String("codec_type")).toString() == type)
            return stream.toObject();
    }
    return {};
}

int countedFrames(const QString& path)
{
    // "-count_frames" makes ffprobe decode the stream and count what comes out, instead of relying
    // on a number in the header. The count is a string in the JSON, and 0 results if it is absent.
    const QJsonObject probe = ffprobe(path, {"-count_frames", "-select_streams", "v:0"});
    return streamOf(probe, QStringLiteral("video")).value(QLatin1String("nb_read_frames")).toString().toInt();
}

// "+faststart": the index (moov) comes before the media data (mdat).
bool indexFirst(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Walks the top-level boxes of the MP4, each starting with a 4-byte big-endian size and a
    // 4-byte type. An "ftyp" of 32 bytes at 0 moves the offset to 32; if "moov" stands there, the
    // index comes first.
    qint64 offset = 0;
    while (offset + 8 <= file.size()) {
        file.seek(offset);
        const QByteArray head = file.read(8);
        quint64 size = (quint8(head[0]) << 24) | (quint8(head[1]) << 16) | (quint8(head[2]) << 8) | quint8(head[3]);
        const QByteArray type = head.mid(4, 4);
        if (type == "moov")
            return true;
        if (type == "mdat")
            return false;
        // A size of 1 means that the real size follows the type as a 64-bit number, as large
        // "mdat" boxes need.
        if (size == 1) {
            const QByteArray large = file.read(8);
            size = 0;
            for (char c : large)
                size = (size << 8) | quint8(c);
        }
        // The size includes the 8-byte header, so a smaller one cannot be stepped over. Stopping
        // here also keeps a size of 0 from looping forever on the same offset.
        if (size < 8)
            return false;
        offset += qint64(size);
    }
    return false;
}

// The number every picture of a 64 x 64 numbered clip shows: eight bars of
// 8 pixels, bar b white when bit b of the frame number is set. The inputs
// are ffmpeg arguments, so ffmpeg's own reverse reads the same way.
std::vector<int> frameNumbers(const QStringList& inputArgs, const QStringList& filters)
{
    // ffmpeg writes bare grey pictures to its output, one byte per pixel and 64 x 64 = 4096 bytes
    // each, with nothing between them. If ffmpeg fails, the result is empty and the caller's size
    // check fails.
    QByteArray out;
    QString err;
    const QStringList args = QStringList{"-hide_banner", "-loglevel", "error"} + inputArgs + filters
                             + QStringList{"-f", "rawvideo", "-pix_fmt", "gray", "-"};
    if (!runTool(QStringLiteral("ffmpeg"), args, &out, &err)) {
        qWarning("%s", qPrintable(err));
        return {};
    }
    constexpr int side = 64;
    std::vector<int> numbers;
    // Takes whole pictures only; an incomplete rest at the end is ignored.
    for (int at = 0; at + side * side <= out.size(); at += side * side) {
        int number = 0;
        for (int bar = 0; bar < 8; ++bar) {
            // Averages the two middle columns of the bar over rows 8 to 55, which is 96 pixels, to
            // stay clear of edges that lossy coding blurs. White bars 0 and 2 give 1 + 4 = 5.
            double sum = 0;
            for (int y = 8; y < side - 8; ++y)
                sum += quint8(out[at + y * side + bar * 8 + 3]) + quint8(out[at + y * side + bar * 8 + 4]);
            if (sum / (2 * (side - 16)) > 128)
                number |= 1 << bar;
        }
        numbers.push_back(number);
    }
    return numbers;
}

QStringList filesIn(const QString& folder)
{
    // Hidden files must be included: the exporter's temporary files start with a dot, and without
    // this the checks for leftover ".part" files would pass without seeing them.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// Keeps the calling thread, and every thread it starts meanwhile, on the
// first `count` processors it may use. x264 (and every library that sizes
// its threads by the processors it may run on) then sees that many on any
// machine, so its choices, and the file, do not depend on the machine.
class ProcessorSet {
public:
    explicit ProcessorSet(int count)
    {
        // Gives up with held still false when the mask can't be read or has too few processors, so
        // the caller must ask isHeld() before relying on it.
        CPU_ZERO(&previous);
        if (sched_getaffinity(0, sizeof(previous), &previous) != 0 || CPU_COUNT(&previous) < count)
            return;
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        // Takes the lowest-numbered processors of those allowed, not simply 0 to count - 1. With
        // 2, 3, 5, 7 and 9 allowed and a count of 4, the choice is 2, 3, 5 and 7.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &previous)) {
                CPU_SET(cpu, &chosen);
                ++taken;
            }
        }
        // Process id 0 means the calling thread. New threads inherit its mask, so the object has
        // to exist before the encoder starts its own.
        held = sched_setaffinity(0, sizeof(chosen), &chosen) == 0;
    }
    ~ProcessorSet()
    {
        // Restores only a mask that was really changed; previous may not hold a valid one
        // otherwise.
        if (held)
            sched_setaffinity(0, sizeof(previous), &previous);
    }
    // A copy would put the old mask back when it was destroyed, while the original still counts on
    // the narrow one.
    ProcessorSet(const ProcessorSet&) = delete;
    ProcessorSet& operator=(const ProcessorSet&) = delete;
    bool isHeld() const { return held; }

private:
    cpu_set_t previous;
    bool held = false;
};

QByteArray frameDigests(const QString& path)
{
    // framemd5 prints one line with a checksum for each decoded frame, and "-map 0" takes every
    // stream, so picture and sound are both covered. On failure a warning is logged and whatever
    // arrived is returned, which the caller's comparison then judges.
    QByteArray digest;
    QString err;
    if (!runTool(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", path, "-map", "0", "-f",
                                            "framemd5", "-"},
                 &digest, &err))
        qWarning("%s", qPrintable(err));
    return digest;
}

} // namespace

// All tests share one temporary folder and the source files that initTestCase puts there. Each
// test writes under names of its own, and a check for ".part" files looks at the whole folder, so
// it also notices what an earlier test left behind.
class ExporterTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Paths of the shared sources. They are empty until initTestCase has run, which Qt Test calls
    // before the first test.
    QString clip, sound, numbered, toneLater, silentClip;

    Project oneClipDraft(double seconds) const
    {
        // The frame rate is not set here. Tests that don't set one either expect the project's
        // default of 30, as in 15 pictures for half a second.
        Project project = Project::create(QStringLiteral("Export"), QStringLiteral("9:16"));
        project.renderSize = QSize(180, 320);
        project.videoClips = {clipOf(clip, 0, seconds)};
        return project;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        clip = dir.filePath(QStringLiteral("clip.mp4"));
        sound = dir.filePath(QStringLiteral("sound.wav"));
        // FFV1 is lossless, so the bars reach the code under test unchanged. The 3 s at 30 fps are
        // frames 0 to 89, which fit into the eight bars; frame 5 shows bars 0 and 2 white.
        numbered = dir.filePath(QStringLiteral("numbered.mkv"));
        toneLater = dir.filePath(QStringLiteral("tone-later.mkv"));
        silentClip = dir.filePath(QStringLiteral("silent.mp4"));
        // Picture and sound, 12 s long, so even the longest draft made from it, 10 s, never runs
        // past its end.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=12", "-f", "lavfi", "-i",
                           "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
                          clip));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=8", "-c:a", "pcm_s16le"},
                          sound));
        // Every frame shows its own number in binary bars.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=black:s=64x64:r=30:d=3,geq=lum='if(bitand(N,pow(2,floor(X/8))),235,16)':cb=128:cr=128",
                           "-c:v", "ffv1", "-pix_fmt", "yuv420p"},
                          numbered));
        // Silent first second, a tone in the second.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=gray:s=64x64:r=30:d=2", "-f", "lavfi", "-i",
                           "aevalsrc='if(gte(t,1),0.5*sin(2*PI*440*t),0)':s=48000:d=2", "-c:v", "ffv1", "-c:a",
                           "pcm_s16le"},
                          toneLater));
        // Has no sound stream at all, unlike the tone clip with its silent first second. The
        // reversal must cope with both.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=gray:s=64x64:r=30:d=2", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p"},
                          silentClip));
    }

    void exportsTheDraft()
    {
        Project project = oneClipDraft(2.5);
        // 24 is not the rate of the source, so pictures have to be chosen by time: 2.5 s x 24 = 60
        // of them, as counted below.
        project.frameRate = 24;
        project.audioClips = {soundOf(sound, 0, 6)}; // longer than the video: cut at its end
        TextOverlay title;
        title.id = newId();
        title.text = QStringLiteral("Title");
        title.timelineRange = {0, 2};
        project.textOverlays = {title};
        const QString out = dir.filePath(QStringLiteral("draft.mp4"));

        Exporter exporter;
        // run() works on this thread, so the spy has recorded every report by the time it returns.
        QSignalSpy progress(&exporter, &Exporter::progress);
        QString error;
        QVERIFY2(exporter.run(project, {out, 0, QString()}, &error), qPrintable(error));
        // The options name no encoder, so the exporter has to say which one it settled on.
        QVERIFY(!exporter.encoderUsed.isEmpty());

        const QJsonObject probe = ffprobe(out);
        const QJsonObject video = streamOf(probe, QStringLiteral("video"));
        const QJsonObject audio = streamOf(probe, QStringLiteral("audio"));
        QCOMPARE(video.value(QLatin1String("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(audio.value(QLatin1String("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(video.value(QLatin1String("width")).toInt(), 180);
        QCOMPARE(video.value(QLatin1String("height")).toInt(), 320);
        QCOMPARE(audio.value(QLatin1String("sample_rate")).toString(), QStringLiteral("48000"));
        QCOMPARE(audio.value(QLatin1String("channels")).toInt(), 2);
        QCOMPARE(countedFrames(out), 60);
        const double duration = video.value(QLatin1String("duration")).toString().toDouble();
        QVERIFY2(std::abs(duration - 2.5) < 0.05, qPrintable(QString::number(duration)));
        const double audioDuration = audio.value(QLatin1String("duration")).toString().toDouble();
        // The sound must cover the whole picture. It may run slightly over because AAC works in
        // blocks of 1024 samples, about 21 ms at 48 kHz.
        QVERIFY2(audioDuration >= 2.5 && audioDuration < 2.5 + 0.1, qPrintable(QString::number(audioDuration)));
        QVERIFY(indexFirst(out));

        // 0, 5/60, 10/60 ... then 1.
        QList<double> fractions;
        for (const QList<QVariant>& args : progress)
            fractions << args.at(0).toDouble();
        // A report at every fifth of 60 pictures gives 12 fractions, 0 to 55/60, and the finished
        // file adds the last one.
        QCOMPARE(fractions.size(), 13);
        for (int k = 0; k < 12; ++k)
            QCOMPARE(fractions.at(k), 5.0 * k / 60);
        QCOMPARE(fractions.last(), 1.0);
        // The temporary file must be gone once the export has succeeded.
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".part")), QStringList());
    }

    // Picture i of an export is the draft at i / fps: a numbered clip cut
    // from 0.5 s shows source frame 15 + i x 30 / fps.
    void picturesAtTheirTimes_data()
    {
        QTest::addColumn<int>("fps");
        QTest::newRow("30 fps") << 30;
        QTest::newRow("15 fps") << 15;
    }
    void picturesAtTheirTimes()
    {
        QFETCH(int, fps);
        Project project = Project::create(QStringLiteral("Numbers"), QStringLiteral("1:1"));
        project.renderSize = QSize(64, 64);
        project.frameRate = fps;
        project.videoClips = {clipOf(numbered, 0, 1)};
        project.videoClips[0].sourceStart = 0.5;
        const QString out = dir.filePath(QStringLiteral("numbers-%1.mp4").arg(fps));
        QString error;
        QVERIFY2(Exporter().run(project, {out, 0, QString()}, &error), qPrintable(error));
        const std::vector<int> numbers = frameNumbers({"-i", out}, {});
        // A failed QCOMPARE leaves the test, so the loop below never reads past the end.
        QCOMPARE(numbers.size(), std::size_t(fps));
        // At 15 fps every second source frame is used: picture 7 shows 15 + 7 x 30 / 15 = 29.
        for (int i = 0; i < fps; ++i)
            QCOMPARE(numbers[std::size_t(i)], 15 + i * 30 / fps);
    }

    // Without a main track the whole duration counts; sizes are made even.
    void lengthAndSize()
    {
        Project project = Project::create(QStringLiteral("Words"), QStringLiteral("9:16"));
        // 4:2:0 video needs even sides, and each is rounded down: 181 x 321 becomes 180 x 320.
        project.renderSize = QSize(181, 321);
        project.frameRate = 10;
        TextOverlay title;
        title.id = newId();
        title.text = QStringLiteral("Only words");
        title.timelineRange = {0, 1};
        project.textOverlays = {title};
        // Ends at 0.5 + 1.25 = 1.75 s, after the title's 1 s, so it is the sound that sets the
        // length. The last picture is only half filled by it and still counts.
        project.audioClips = {soundOf(sound, 0.5, 1.25)};
        const QString out = dir.filePath(QStringLiteral("words.mp4"));
        QString error;
        QVERIFY2(Exporter().run(project, {out, 0, QString()}, &error), qPrintable(error));
        const QJsonObject video = streamOf(ffprobe(out), QStringLiteral("video"));
        QCOMPARE(video.value(QLatin1String("width")).toInt(), 180);
        QCOMPARE(video.value(QLatin1String("height")).toInt(), 320);
        QCOMPARE(countedFrames(out), 18); // ceil(1.75 s x 10)
    }

    void emptyDraftWritesNothing()
    {
        const QString out = dir.filePath(QStringLiteral("empty.mp4"));
        QString error;
        // A draft with nothing on it is refused with a message, and no file, not even an empty
        // one, appears at the target.
        QVERIFY(!Exporter().run(Project::create(QStringLiteral("Empty"), QStringLiteral("9:16")), {out, 0, QString()}, &error));
        QCOMPARE(error, QStringLiteral("There's nothing on the timeline to export."));
        QVERIFY(!QFileInfo::exists(out));
    }

    void failureKeepsTheOldFile()
    {
        const QString out = dir.filePath(QStringLiteral("kept.mp4"));
        // Known content in place of an earlier export. It must still be there, byte for byte,
        // after the failed run.
        QVERIFY(writeFile(out, "old export"));
        QString error;
        // An encoder that can't open any stream of this size.
        Project project = oneClipDraft(1);
        project.renderSize = QSize(100000, 100000);
        QVERIFY(!Exporter().run(project, {out, 0, QString()}, &error));
        QVERIFY(!error.isEmpty());
        // The temporary name means nothing to the user, so the message may not mention it.
        QVERIFY2(!error.contains(QStringLiteral(".part")), qPrintable(error));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old export"));
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".part")), QStringList());

        // A folder that doesn't exist is reported, not created.
        QVERIFY(!Exporter().run(oneClipDraft(1), {dir.filePath(QStringLiteral("nowhere/x.mp4")), 0, QString()}, &error));
        // The message has to name the target the user chose, since the folder in it is what is
        // missing.
        QVERIFY(error.contains(dir.filePath(QStringLiteral("nowhere/x.mp4"))));
    }

    // The export runs on its own thread; cancel comes straight from this
    // one, and wait() is how an owner that goes away lets the run end.
    void cancelFromAnotherThread()
    {
        const QString out = dir.filePath(QStringLiteral("cancelled.mp4"));
        QVERIFY(writeFile(out, "previous"));
        // Created on the heap without a parent: a QObject with a parent can't be moved to another
        // thread. The finished signal of the worker deletes it.
        auto* exporter = new Exporter;
        QThread worker;
        exporter->moveToThread(&worker);
        connect(&worker, &QThread::finished, exporter, &QObject::deleteLater);
        worker.start();
        // Ends the worker on every way out, including the early return of a failed check, because
        // destroying a QThread that still runs aborts the program. It is declared after the worker
        // and so is destroyed before it.
        struct Stop {
            QThread& thread;
            ~Stop()
            {
                thread.quit();
                thread.wait();
            }
        } stop{worker};

        std::atomic<bool> started{false}, done{false};
        bool ok = true;
        QString error;
        // The lambda runs on the worker in the middle of run(), which is why the flag is atomic.
        // Only a fraction above 0 counts, so the cancel below meets a run that has already made
        // pictures.
        connect(exporter, &Exporter::progress, exporter, [&](double fraction) {
            if (fraction > 0)
                started = true;
        }, Qt::DirectConnection);
        // 10 s are 300 pictures, which leaves time to cancel before the export is finished.
        const Project project = oneClipDraft(10);
        // The exporter lives on the worker, so the call is queued there and returns at once. The
        // lambda sets done last, after ok and error.
        QMetaObject::invokeMethod(exporter, [&] {
            ok = exporter->run(project, {out, 0, QString()}, &error);
            done = true;
        });
        // Without this wait the cancel could come before the run, which is a different case with
        // its own test.
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 60000);
        exporter->cancel();
        exporter->wait();
        // wait() covers the run itself, while done follows just after it. ok and error are plain
        // variables written by the worker, so they are read here only once done is seen.
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        QVERIFY(!ok);
        QCOMPARE(error, QStringLiteral("Cancelled."));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("previous"));
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".part")), QStringList());

        // The next run starts afresh: a cancel does not carry over.
        const Project shorter = oneClipDraft(0.5);
        // Blocks until the worker has run the lambda, so ok and error can be read right away. This
        // call would deadlock if the exporter lived on the calling thread.
        QMetaObject::invokeMethod(exporter, [&] { ok = exporter->run(shorter, {out, 0, QString()}, &error); },
                                  Qt::BlockingQueuedConnection);
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(countedFrames(out), 15);
    }

    // A Cancel pressed before the worker began its run (the progress
    // dialog is up at once) still ends that run, and only that one.
    void cancelBeforeTheRunStarts()
    {
        const QString out = dir.filePath(QStringLiteral("early-cancel.mp4"));
        QVERIFY(writeFile(out, "previous"));
        Exporter exporter;
        // Nothing is running yet, so the request has to be remembered until the next run picks it
        // up.
        exporter.cancel();
        QString error;
        QVERIFY(!exporter.run(oneClipDraft(2), {out, 0, QString()}, &error));
        QCOMPARE(error, QStringLiteral("Cancelled."));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("previous"));
        file.close();
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".part")), QStringList());

        // The same exporter works again, so the first run must have used up the request.
        QVERIFY2(exporter.run(oneClipDraft(0.5), {out, 0, QString()}, &error), qPrintable(error));
        QCOMPARE(countedFrames(out), 15);
    }

    // The sound of a source that starts after its picture (screen
    // recordings, MPEG-TS) keeps that offset: a click the file plays with a
    // flash comes out with the flash, within one frame.
    void lateSoundStaysInStep_data()
    {
        QTest::addColumn<QString>("container");
        QTest::newRow("MPEG-TS") << "ts";
        QTest::newRow("MP4") << "mp4";
    }
    void lateSoundStaysInStep()
    {
        QFETCH(QString, container);
        const QString in = dir.filePath(QStringLiteral("late.") + container);
        // Flash from 1.5 s of the picture; the sound starts 0.48 s later and
        // clicks 1.02 s into itself, so the file plays both at 1.5 s.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "color=c=black:s=64x64:r=30:d=3", "-itsoffset", "0.48", "-f",
                           "lavfi", "-i", "aevalsrc='if(between(t,1.02,1.03),0.9*sin(2*PI*1000*t),0)':s=48000:d=2.52",
                           "-vf", "drawbox=c=white:t=fill:enable='between(t,1.5,1.6)'", "-c:v", "libx264",
                           "-pix_fmt", "yuv420p", "-c:a", "aac"},
                          in));
        // The clip takes the whole 3 s from the start, so times in the export equal times in the
        // source and both events are expected at 1.5 s.
        Project project = Project::create(QStringLiteral("Sync"), QStringLiteral("1:1"));
        project.renderSize = QSize(64, 64);
        project.videoClips = {clipOf(in, 0, 3)};
        const QString out = dir.filePath(QStringLiteral("synced-") + container + QStringLiteral(".mp4"));
        QString error;
        QVERIFY2(Exporter().run(project, {out, 0, QString()}, &error), qPrintable(error));

        QByteArray grey;
        QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", out, "-f", "rawvideo",
                                                   "-pix_fmt", "gray", "-"},
                        &grey));
        // Looks at the middle pixel only, at 32 x 64 + 32 = 2080 within each picture of 4096
        // bytes, and stops at the first bright one. 1.5 s is picture 45.
        int flash = -1;
        for (int frame = 0; (frame + 1) * 64 * 64 <= grey.size() && flash < 0; ++frame) {
            if (quint8(grey[frame * 64 * 64 + 32 * 64 + 32]) > 128)
                flash = frame;
        }
        QVERIFY(flash >= 0);
        const std::vector<float> samples = ffmpegDecodeAudio(out);
        std::size_t click = 0;
        // The click peaks at 0.9, so 0.3 finds its start while staying above the noise that AAC
        // leaves in silence.
        while (click < samples.size() && std::abs(samples[click]) < 0.3f)
            ++click;
        QVERIFY(click < samples.size());
        const double flashAt = flash / 30.0;
        // The samples of the two channels alternate, so index 144000 is moment 72000 of the sound,
        // or 1.5 s.
        const double clickAt = double(click / 2) / 48000;
        // One picture, 33 ms, plus 5 ms for the rise of the click. Losing the 0.48 s offset would
        // miss this by far.
        QVERIFY2(std::abs(clickAt - flashAt) <= 1.0 / 30 + 0.005,
                 qPrintable(QStringLiteral("flash %1 s, click %2 s").arg(flashAt).arg(clickAt)));
    }

    // Volume keys at the ends of the number range give no level (inf x 0),
    // not an encoder refusing the samples.
    void volumeKeysAtTheLimits()
    {
        Project project = oneClipDraft(1);
        AudioClip keyed = soundOf(sound, 0, 1);
        // The step between these keys, -2e308, is beyond the range of a double and becomes
        // infinite. Blending as a + (b - a) x t then multiplies infinity by 0 at the first key,
        // which gives NaN.
        keyed.raw.insert(QStringLiteral("volume"),
                         QJsonObject{{"base", 1.0},
                                     {"keyframes", QJsonArray{QJsonObject{{"time", 0.0}, {"value", 1e308}},
                                                              QJsonObject{{"time", 1.0}, {"value", -1e308}}}}});
        project.audioClips = {keyed};
        const QString out = dir.filePath(QStringLiteral("limits.mp4"));
        QString error;
        QVERIFY2(Exporter().run(project, {out, 0, QString()}, &error), qPrintable(error));
        const std::vector<float> samples = ffmpegDecodeAudio(out);
        QVERIFY(!samples.empty());
        // One NaN or infinite sample anywhere is enough to fail.
        QVERIFY(std::all_of(samples.begin(), samples.end(), [](float s) { return std::isfinite(s); }));
    }

    // A target name as long as the file system allows still exports: the
    // temporary file beside it has a short hidden name of its own.
    void longestFileName()
    {
        const QString name = QString(246, QLatin1Char('n')) + QStringLiteral(".mp4");
        // File systems limit the bytes of the encoded name, not its characters. With plain letters
        // both are the same: 246 + 4 = 250.
        QCOMPARE(QFile::encodeName(name).size(), 250);
        const QString out = dir.filePath(name);
        QStringList seen;
        Exporter exporter;
        // The temporary file exists only while the export runs, so the folder is listed from
        // inside the progress signal.
        connect(&exporter, &Exporter::progress, &exporter, [&] { seen << filesIn(dir.path()).filter(QStringLiteral(".part")); });
        QString error;
        QVERIFY2(exporter.run(oneClipDraft(0.5), {out, 0, QString()}, &error), qPrintable(error));
        QCOMPARE(countedFrames(out), 15);
        // Without this the loop below would pass with nothing to look at. It also shows that the
        // temporary file lies in the target's own folder.
        QVERIFY(!seen.isEmpty());
        for (const QString& part : seen)
            QVERIFY2(part.startsWith(QLatin1Char('.')) && part.size() < 32, qPrintable(part));
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".part")), QStringList());
    }

    // Pictures and sound made ahead of the encoder give the very file that
    // making each frame between two encodes gives: ffmpeg decodes both to
    // the same frames, picture and sound.
    void renderingAheadChangesNothing()
    {
        // Scaled picture, shifted sound and a title that comes and goes, so a frame delivered out
        // of order or at the wrong time changes a digest.
        Project project = oneClipDraft(2);
        project.videoClips[0].transform.scale = 1.3;
        project.audioClips = {soundOf(sound, 0.25, 1.5)};
        TextOverlay title;
        title.id = newId();
        title.text = QStringLiteral("Same frames");
        title.timelineRange = {0.5, 1};
        project.textOverlays = {title};
        QList<QByteArray> digests;
        for (bool ahead : {false, true}) {
            const QString out = dir.filePath(QStringLiteral("ahead-%1.mp4").arg(ahead));
            // Naming the encoder and the rate keeps both runs alike in everything but renderAhead.
            ExportOptions options{out, 2000, QStringLiteral("libx264")};
            options.renderAhead = ahead;
            QString error;
            QVERIFY2(Exporter().run(project, options, &error), qPrintable(error));
            QByteArray digest;
            QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", out, "-map", "0",
                                                       "-f", "framemd5", "-"},
                            &digest));
            digests << digest;
        }
        // Two empty digests would be equal too. Two seconds give 60 pictures and 96000 / 1024,
        // about 94, blocks of sound, so a full digest has more than 150 lines.
        QVERIFY(digests[0].count('\n') > 60 + 90);
        QCOMPARE(digests[1], digests[0]);
    }

    // The pictures and sound of an export are those the same draft gave
    // before the export was made faster: every road through the renderer (a
    // clip that covers the frame, a scaled and turned one with a look, a
    // dissolve, a see-through overlay, a moving text) and the mix, decoded by
    // ffmpeg frame by frame and compared with the file's recorded digests.
    // x264 sees four processors, so it makes the same choices everywhere.
    void framesStayTheSame()
    {
        const QString source = dir.filePath(QStringLiteral("identity-source.mp4"));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-f", "lavfi", "-i",
                           "sine=frequency=520:sample_rate=48000:duration=3", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
                          source));
        Project project = Project::create(QStringLiteral("Identity"), QStringLiteral("9:16"));
        project.renderSize = QSize(360, 640);
        VideoClip plain = clipOf(source, 0, 1);
        // Follows the first clip at 1 s. With the dissolve set below, both clips are mixed around
        // the cut.
        VideoClip turned = clipOf(source, 1, 1);
        turned.sourceStart = 0.5;
        turned.transform.scale = 1.3;
        turned.transform.rotation = 0.1;
        turned.raw.insert(QLatin1String("transitionIn"), QJsonObject{{"kind", "dissolve"}, {"duration", 0.4}});
        turned.raw.insert(QLatin1String("color"), QJsonObject{{"brightness", 0.1}, {"saturation", -0.3}});
        project.videoClips = {plain, turned};
        Overlay overlay;
        // Lies over the main track from 0.4 to 1.6 s, so it is also drawn across the cut and the
        // dissolve.
        overlay.video = clipOf(source, 0.4, 1.2);
        overlay.video.transform.scale = 0.4;
        overlay.video.transform.opacity = 0.7;
        overlay.video.transform.position = QPointF(0.2, 0.25);
        project.overlays = {overlay};
        // Built from JSON, the way a stored project would give it, so the motion with its unit and
        // stagger is read along with the text.
        TextOverlay text = TextOverlay::fromJson(QJsonObject{
            {"id", newId()},
            {"text", "Every frame the same"},
            {"timelineRange", QJsonObject{{"start", 0.2}, {"duration", 1.6}}},
            {"fontSize", 28},
            {"motion", QJsonObject{{"presetID", "rise"}, {"unit", "word"}, {"stagger", 0.12}}}});
        project.textOverlays = {text};
        project.audioClips = {soundOf(sound, 0.3, 1.2)};

        const QString out = dir.filePath(QStringLiteral("identity.mp4"));
        {
            // Has to outlive the whole run, since the encoder's threads take over the mask when
            // they start. The block ends before the result is decoded, which needs no fixed number
            // of processors.
            ProcessorSet four(4);
            if (!four.isHeld())
                QSKIP("needs four processors to run on");
            QString error;
            QVERIFY2(Exporter().run(project, {out, 2000, QStringLiteral("libx264")}, &error), qPrintable(error));
        }
        const QByteArray digests = frameDigests(out);
        const QString recorded = QStringLiteral(KAVO_TEST_DATA_DIR "/export_frames.framemd5");
        // Set this variable to 1 to record the digests anew after an intended change of the
        // output. The comparison below then reads back what was just written and passes, so it
        // proves nothing in that run.
        if (qEnvironmentVariableIntValue("KAVO_UPDATE_GOLDEN") == 1)
            QVERIFY(writeFile(recorded, digests));
        QFile file(recorded);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(recorded));
        const QByteArray expected = file.readAll();
        // Catches a recording that is empty or cut short before it is used as the measure.
        QVERIFY(expected.count('\n') > 60 + 90);
        const QList<QByteArray> got = digests.split('\n'), want = expected.split('\n');
        // Goes through the lines both have in common first, so the message names the first frame
        // that differs. The sizes are compared last, to catch missing or extra frames.
        for (qsizetype i = 0; i < std::min(got.size(), want.size()); ++i)
            QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("line %1: %2, recorded %3")
                                                       .arg(i + 1)
                                                       .arg(QString::fromLatin1(got[i]), QString::fromLatin1(want[i]))));
        QCOMPARE(got.size(), want.size());
    }

    void stills_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("clip");
        // The long side is limited to 1920 and the shape kept: 4000 x 3000 times 0.48 is 1920 x
        // 1440. Smaller pictures are not enlarged, only rounded down to even sides, but never
        // below 2.
        QTest::newRow("large") << QSize(4000, 3000) << QSize(1920, 1440);
        QTest::newRow("odd sides") << QSize(101, 51) << QSize(100, 50);
        QTest::newRow("one pixel") << QSize(1, 1) << QSize(2, 2);
        QTest::newRow("tall") << QSize(1000, 4000) << QSize(480, 1920);
    }
    void stills()
    {
        QFETCH(QSize, picture);
        // The expected size of the video. Within this test it hides the member of the same name.
        QFETCH(QSize, clip);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        const QString png = dir.filePath(QStringLiteral("still-%1x%2.png").arg(picture.width()).arg(picture.height()));
        QVERIFY(image.save(png));
        const QString out = dir.filePath(QStringLiteral("still-%1.mp4").arg(picture.width()));
        QString error;
        QVERIFY2(exportStill(png, 3, out, &error), qPrintable(error));
        const QJsonObject probe = ffprobe(out);
        const QJsonObject video = streamOf(probe, QStringLiteral("video"));
        QCOMPARE(QSize(video.value(QLatin1String("width")).toInt(), video.value(QLatin1String("height")).toInt()), clip);
        // Three seconds at 30 fps.
        QCOMPARE(countedFrames(out), 90);
        QCOMPARE(streamOf(probe, QStringLiteral("audio")).value(QLatin1String("codec_name")).toString(), QStringLiteral("aac"));
        const std::vector<float> samples = ffmpegDecodeAudio(out);
        // At least 3 s x 48000 x 2 channels = 288000 values: the silent track must be as long as
        // the picture.
        QVERIFY(samples.size() >= 3 * 48000 * 2);
        QVERIFY(std::all_of(samples.begin(), samples.end(), [](float s) { return std::abs(s) < 1e-4f; }));
        // The picture fills the frame: no black bars anywhere.
        QByteArray grey;
        QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", out, "-frames:v", "1",
                                                   "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                        &grey));
        // Exactly one byte per pixel of one picture, so the check below covers the whole frame and
        // its edges.
        QCOMPARE(grey.size(), clip.width() * clip.height());
        // The filled colour comes out near grey 77. Values from 66 to 88 pass, which allows for
        // coding loss but not for black.
        QVERIFY(std::all_of(grey.begin(), grey.end(), [](char v) { return std::abs(quint8(v) - 77) < 12; }));
    }

    void stillThatIsNoPicture()
    {
        const QString text = dir.filePath(QStringLiteral("notes.png"));
        // The name says PNG but the content doesn't, so the refusal has to come from reading the
        // file.
        QVERIFY(writeFile(text, "not a picture"));
        QString error;
        QVERIFY(!exportStill(text, 3, dir.filePath(QStringLiteral("never.mp4")), &error));
        QCOMPARE(error, QStringLiteral("That picture couldn't be read."));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("never.mp4"))));
    }

    // Output picture k is source picture F - 1 - k, the same order as
    // ffmpeg's own reverse of the same stretch.
    void reversalIsExact()
    {
        const QString out = dir.filePath(QStringLiteral("reversed.mp4"));
        QString error;
        QList<double> steps;
        // 0.4 s x 30 is source frame 12, and 2 s are 60 frames, so the stretch ends at frame 71.
        // The callback returns true to let the work go on.
        QVERIFY2(reverseMedia(numbered, 0.4, 2.0, out, &error, [&](double f) { steps << f; return true; }),
                 qPrintable(error));
        const std::vector<int> ours = frameNumbers({"-i", out}, {});
        const std::vector<int> theirs = frameNumbers({"-ss", "0.4", "-t", "2", "-i", numbered}, {"-vf", "reverse"});
        QCOMPARE(ours.size(), std::size_t(60));
        QCOMPARE(ours, theirs);
        // Picture 0 shows 12 + 59 = 71 and picture 59 shows 12. This pins the numbers themselves,
        // in case both reversals were wrong in the same way.
        for (std::size_t k = 0; k < ours.size(); ++k)
            QCOMPARE(ours[k], int(12 + 59 - k));
        // Half-second segments of 15 pictures, then done.
        QCOMPARE(steps, (QList<double>{0.25, 0.5, 0.75, 1.0}));
        // The numbered source has no sound, yet the reversed file must carry a sound track.
        QVERIFY(streamOf(ffprobe(out), QStringLiteral("audio")).value(QLatin1String("codec_name")).toString() == QStringLiteral("aac"));
    }

    void reversedSound()
    {
        const QString out = dir.filePath(QStringLiteral("reversed-sound.mp4"));
        QString error;
        // The source is silent and then sounds, so reversed the tone must come first. An empty
        // callback is allowed.
        QVERIFY2(reverseMedia(toneLater, 0, 2, out, &error, {}), qPrintable(error));
        const std::vector<float> samples = ffmpegDecodeAudio(out);
        // Loudness of a stretch in seconds, over both channels: 0.1 s is value 4800 x 2 = 9600.
        // The sum is divided by the full length asked for, so sound that ends early lowers the
        // result.
        auto rms = [&](double from, double to) {
            double sum = 0;
            const std::size_t a = std::size_t(from * 48000) * 2, b = std::size_t(to * 48000) * 2;
            for (std::size_t i = a; i < b && i < samples.size(); ++i)
                sum += samples[i] * samples[i];
            return std::sqrt(sum / double(b - a));
        };
        // A sine of amplitude 0.5 has an rms of about 0.35, so 0.2 leaves room for level changes.
        // Both stretches keep 0.1 s away from the change at 1 s, where AAC smears the tone.
        QVERIFY2(rms(0.1, 0.9) > 0.2, qPrintable(QString::number(rms(0.1, 0.9))));
        QVERIFY2(rms(1.1, 1.9) < 0.01, qPrintable(QString::number(rms(1.1, 1.9))));

        // Without sound in the source the track is there and silent.
        const QString quiet = dir.filePath(QStringLiteral("reversed-quiet.mp4"));
        QVERIFY2(reverseMedia(silentClip, 0, 2, quiet, &error, {}), qPrintable(error));
        const std::vector<float> none = ffmpegDecodeAudio(quiet);
        QVERIFY(!none.empty());
        QVERIFY(std::all_of(none.begin(), none.end(), [](float s) { return std::abs(s) < 1e-4f; }));
    }

    void reversalSizes_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("frames");
        // Every row reverses 0.2 s, which at the fixed output rate of 30 is 6 pictures, whatever
        // the rate of the source.
        QTest::newRow("4K halves") << QStringLiteral("size=3840x2160:rate=30") << QSize(1920, 1080) << 6;
        QTest::newRow("portrait keeps") << QStringLiteral("size=1080x1920:rate=30") << QSize(1080, 1920) << 6;
        // The source rate is 30000/1001, but the output must say exactly 30/1.
        QTest::newRow("29.97 fps at 30") << QStringLiteral("size=64x36:rate=30000/1001") << QSize(64, 36) << 6;
        QTest::newRow("odd sides") << QStringLiteral("size=65x37:rate=30") << QSize(64, 36) << 6;
    }
    void reversalSizes()
    {
        QFETCH(QString, source);
        QFETCH(QSize, size);
        QFETCH(int, frames);
        // The source text contains "/" and ":" and so can't be a file name. Its hash can, and it
        // keeps the rows apart.
        const QString in = dir.filePath(QStringLiteral("src-%1.mkv").arg(QString::number(qHash(source))));
        // Lasts 0.4 s, twice the stretch that is reversed, so the end of the file plays no part.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", QStringLiteral("testsrc2=%1:duration=0.4").arg(source), "-c:v", "ffv1"}, in));
        const QString out = dir.filePath(QStringLiteral("rev-%1.mp4").arg(QString::number(qHash(source))));
        QString error;
        QVERIFY2(reverseMedia(in, 0, 0.2, out, &error, {}), qPrintable(error));
        const QJsonObject video = streamOf(ffprobe(out), QStringLiteral("video"));
        QCOMPARE(QSize(video.value(QLatin1String("width")).toInt(), video.value(QLatin1String("height")).toInt()), size);
        QCOMPARE(video.value(QLatin1String("avg_frame_rate")).toString(), QStringLiteral("30/1"));
        QCOMPARE(countedFrames(out), frames);
    }

    void reversalRefusals()
    {
        QString error;
        const QString out = dir.filePath(QStringLiteral("refused.mp4"));
        // 0.04 s x 30 is little more than one picture, and there is nothing to turn round in that.
        QVERIFY(!reverseMedia(numbered, 0, 0.04, out, &error, {}));
        QCOMPARE(error, QStringLiteral("That clip is too short to reverse."));
        // Five seconds are asked for, but only 0.04 s are left after 2.96 s of a 3 s source. What
        // counts is the part that exists.
        QVERIFY(!reverseMedia(numbered, 2.96, 5, out, &error, {}));
        QCOMPARE(error, QStringLiteral("That clip is too short to reverse."));
        QVERIFY(!reverseMedia(sound, 0, 1, out, &error, {}));
        QCOMPARE(error, QStringLiteral("There's no picture in that file to reverse."));
        const QString text = dir.filePath(QStringLiteral("words.txt"));
        QVERIFY(writeFile(text, "no media here"));
        QVERIFY(!reverseMedia(text, 0, 1, out, &error, {}));
        QVERIFY(!error.isEmpty());
        // Checked once for all the refusals above, as they share the same target.
        QVERIFY(!QFileInfo::exists(out));

        // Stopped after the first segment: "Cancelled.", and the old file stays.
        QVERIFY(writeFile(out, "earlier"));
        int calls = 0;
        // The first call raises calls to 1 and returns false, since 1 < 1 does not hold, so the
        // work is stopped at the first report.
        QVERIFY(!reverseMedia(numbered, 0, 2, out, &error, [&](double) { return ++calls < 1; }));
        QCOMPARE(error, QStringLiteral("Cancelled."));
        // Once told to stop, the reversal may not call back again.
        QCOMPARE(calls, 1);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier"));
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".part")), QStringList());
    }
};

// Titles are drawn with fonts, which in Qt need a GUI application and not just the core one.
QTEST_MAIN(ExporterTest)
#include "tst_exporter.moc"
