// The audio mix read back numerically. The sources are constant levels made
// by ffmpeg as float WAV (left 0.5, right -0.25), so every expected sample is
// a plain product of gains, fades and lane volumes.

#include "media/audio_decoder.h"
#include "media/audio_mix.h"
#include "model/json_fields.h"
#include "model/project.h"
#include "model/project_store.h"

#include "media_tools.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kavo;
using namespace kavo::test;

namespace {

// The rate of the mix, used here to turn times into frames and back.
constexpr int kRate = 48000;

// Two keys, at 0 and at `at` seconds on the clip's own clock. With (0, 1, 1) the volume half a
// second into the clip is 0.5.
QJsonObject volumeKeys(double from, double to, double at)
{
    return QJsonObject{{"base", 1.0},
                       {"keyframes", QJsonArray{QJsonObject{{"time", 0.0}, {"value", from}},
                                                QJsonObject{{"time", at}, {"value", to}}}}};
}

// Fields not set here keep the model's defaults, so a test changes only what it is about. The
// media is named by file URL, as in a stored project.
AudioClip audioClip(const QString& path, double start, double duration)
{
    AudioClip clip;
    clip.id = newId();
    clip.assetID = ProjectStore::toFileUrl(path);
    clip.timelineRange = {start, duration};
    return clip;
}

// One stereo frame of the mix at time t, read as a block of its own.
std::pair<float, float> frameAt(MixPlan& plan, double t)
{
    // The plan is passed by non-const reference because mixing opens the decoders it holds and
    // moves them along.
    float out[2];
    mixAudio(plan, t, 1, out);
    return {out[0], out[1]};
}

} // namespace

// The fixtures are made once and only read afterwards. Each test builds its own project and plan,
// so no decoder position carries over from one test to the next.
class AudioMixTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString dc;    // left 0.5, right -0.25, 6 s
    QString loud;  // 0.8 and -0.8
    QString ramp;  // both channels t / 10, 10 s
    QString movie; // picture with a 0.5 / -0.25 sound

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        dc = dir.filePath(QStringLiteral("dc.wav"));
        loud = dir.filePath(QStringLiteral("loud.wav"));
        ramp = dir.filePath(QStringLiteral("ramp.wav"));
        movie = dir.filePath(QStringLiteral("movie.mov"));
        const QStringList wav{"-c:a", "pcm_f32le", "-ar", "48000"};
        // The two sides differ in size and sign, so swapped or merged channels show at once. A
        // constant level also makes the result independent of the exact source position.
        QVERIFY(makeMedia(QStringList{"-f", "lavfi", "-i", "aevalsrc=0.5|-0.25:s=48000:d=6"} + wav, dc));
        QVERIFY(makeMedia(QStringList{"-f", "lavfi", "-i", "aevalsrc=0.8|-0.8:s=48000:d=6"} + wav, loud));
        // Here the sample value tells the source time, which lets the speed and joining tests see
        // where the mix read: 0.25 means 2.5 s.
        QVERIFY(makeMedia(QStringList{"-f", "lavfi", "-i", "aevalsrc=t/10|t/10:s=48000:d=10"} + wav, ramp));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=4", "-f", "lavfi", "-i",
                           "aevalsrc=0.5|-0.25:s=48000:d=4", "-c:v", "mjpeg", "-c:a", "pcm_f32le", "-shortest"},
                          movie));
    }

    // One source per row; the level at `probe` seconds on the timeline.
    void levels_data()
    {
        QTest::addColumn<double>("volume");
        QTest::addColumn<bool>("keys");
        QTest::addColumn<double>("fadeIn");
        QTest::addColumn<double>("fadeOut");
        QTest::addColumn<int>("lane");
        QTest::addColumn<QJsonArray>("lanes");
        QTest::addColumn<double>("probe");
        QTest::addColumn<double>("factor"); // expected level over the source's
        // The clip runs from 1 s to 3 s.
        QTest::newRow("full level") << 1.0 << false << 0.0 << 0.0 << 0 << QJsonArray{} << 1.5 << 1.0;
        QTest::newRow("clip volume") << 0.5 << false << 0.0 << 0.0 << 0 << QJsonArray{} << 1.5 << 0.5;
        // Lanes count from 0, so lane 1 takes the second entry, 0.5.
        QTest::newRow("lane at half") << 1.0 << false << 0.0 << 0.0 << 1 << QJsonArray{1.0, 0.5} << 1.5 << 0.5;
        QTest::newRow("lane past the list counts as 1") << 1.0 << false << 0.0 << 0.0 << 3 << QJsonArray{0.2} << 1.5 << 1.0;
        QTest::newRow("lane that is no number counts as 1") << 1.0 << false << 0.0 << 0.0 << 0 << QJsonArray{"x"} << 1.5 << 1.0;
        // The keys stand at 0.5 at this time, but a lane at 0 silences the clip regardless.
        QTest::newRow("muted lane beats keys") << 1.0 << true << 0.0 << 0.0 << 0 << QJsonArray{0.0} << 1.5 << 0.0;
        QTest::newRow("volume and lane multiply") << 0.5 << false << 0.0 << 0.0 << 0 << QJsonArray{0.5} << 2.0 << 0.25;
        // Keys run 0 -> 1 over the first second of the clip's own clock and
        // are evaluated every 480 frames.
        QTest::newRow("volume keys") << 0.0 << true << 0.0 << 0.0 << 0 << QJsonArray{} << 1.5 << 0.5;
        // The probe is 1.5 s into the clip, past the key at 1 s, so the last key's value holds.
        QTest::newRow("volume keys after the last") << 0.0 << true << 0.0 << 0.0 << 0 << QJsonArray{} << 2.5 << 1.0;
        QTest::newRow("keys times lane") << 0.0 << true << 0.0 << 0.0 << 0 << QJsonArray{0.5} << 2.5 << 0.5;
        QTest::newRow("fade in half way") << 1.0 << false << 1.0 << 0.0 << 0 << QJsonArray{} << 1.5 << 0.5;
        QTest::newRow("fade in done") << 1.0 << false << 1.0 << 0.0 << 0 << QJsonArray{} << 2.5 << 1.0;
        // At 2.5 s half a second of the clip is left, half of the one-second fade.
        QTest::newRow("fade out half way") << 1.0 << false << 0.0 << 1.0 << 0 << QJsonArray{} << 2.5 << 0.5;
        QTest::newRow("fade out at the end") << 1.0 << false << 0.0 << 1.0 << 0 << QJsonArray{} << 3.0 - 1.0 / kRate << 1.0 / kRate;
        // At 1.25 s the fade in has reached 0.25 and the fade out hasn't begun, so the lane's 0.5
        // gives 0.125.
        QTest::newRow("fades and lane") << 1.0 << false << 1.0 << 1.0 << 0 << QJsonArray{0.5} << 1.25 << 0.125;
        QTest::newRow("before the clip") << 1.0 << false << 0.0 << 0.0 << 0 << QJsonArray{} << 0.99 << 0.0;
        QTest::newRow("after its end") << 1.0 << false << 0.0 << 0.0 << 0 << QJsonArray{} << 3.01 << 0.0;
    }
    void levels()
    {
        QFETCH(double, volume);
        QFETCH(bool, keys);
        QFETCH(double, fadeIn);
        QFETCH(double, fadeOut);
        QFETCH(int, lane);
        QFETCH(QJsonArray, lanes);
        QFETCH(double, probe);
        QFETCH(double, factor);

        Project project;
        // Lane volumes and volume keys go into the raw JSON, while plain volume and fades are
        // typed fields. The plan has to combine both.
        project.raw.insert(QStringLiteral("audioLaneVolumes"), lanes);
        AudioClip clip = audioClip(dc, 1, 2);
        clip.volume = volume;
        clip.fadeIn = fadeIn;
        clip.fadeOut = fadeOut;
        clip.lane = lane;
        // Keys take the place of the clip's plain volume: the key rows set that to 0 and still
        // expect sound.
        if (keys)
            clip.raw.insert(QStringLiteral("volume"), volumeKeys(0, 1, 1));
        project.audioClips.append(clip);

        MixPlan plan = buildMixPlan(project);
        // Read as the players do, in blocks from before the clip on, so the
        // probe lands inside a block rather than at its start.
        const double from = 0.5;
        // For a probe at 1.5 s this is 48000 + 1 + 480 = 48481 frames. The extra 480 keep the
        // probe from being the last frame read.
        const int frames = int((probe - from) * kRate) + 1 + 480;
        // The fill of 9 is louder than anything the mix can give, so an unwritten sample fails.
        std::vector<float> out(std::size_t(frames) * 2, 9.0f);
        // The last block is shorter: 48481 frames are 47 blocks of 1024 and one of 353. Each start
        // time is worked out from the frame count, so rounding errors don't add up.
        for (int done = 0; done < frames;) {
            const int n = std::min(1024, frames - done);
            mixAudio(plan, from + double(done) / kRate, n, out.data() + std::size_t(done) * 2);
            done += n;
        }
        // Rounding matters because the product may land just below a whole frame, and cutting it
        // off would then pick the frame before.
        const std::size_t at = std::size_t(std::llround((probe - from) * kRate)) * 2;
        // Keys are held for 480 frames, so allow the change within 10 ms.
        const double tolerance = keys ? 0.006 : 1e-4;
        // With keys rising by 1 per second, a value held for 10 ms is off by up to 0.01, which is
        // 0.005 on the left level of 0.5. The tolerance of 0.006 covers that.
        QVERIFY2(std::abs(out[at] - 0.5 * factor) <= tolerance, qPrintable(QString::number(out[at])));
        // The right source level is -0.25, so adding 0.25 times the factor gives the difference.
        QVERIFY2(std::abs(out[at + 1] + 0.25 * factor) <= tolerance, qPrintable(QString::number(out[at + 1])));
    }

    void whatSoundsIsInThePlan()
    {
        Project project;
        VideoClip quiet;
        quiet.id = QStringLiteral("quiet");
        quiet.assetID = ProjectStore::toFileUrl(movie);
        quiet.timelineRange = {0, 2};
        quiet.volume = 0;
        // The other clips are copies of the quiet one, so each differs only in the fields set
        // after the copy. This one keeps volume 0 but has keys that rise above it.
        VideoClip keyed = quiet;
        keyed.id = QStringLiteral("keyed");
        keyed.raw.insert(QStringLiteral("volume"), volumeKeys(0, 1, 1));
        VideoClip empty = quiet;
        empty.id = QStringLiteral("empty");
        empty.volume = 1;
        // A range without length can't sound, even at full volume.
        empty.timelineRange = {2, 0};
        VideoClip fast = quiet;
        fast.id = QStringLiteral("fast");
        fast.volume = 1;
        // A speed of 0 doesn't drop the clip: it is expected in the plan with speed 1.
        fast.speed = 0;
        project.videoClips = {quiet, keyed, empty, fast};
        Overlay overlay;
        overlay.video = fast;
        overlay.video.id = QStringLiteral("overlay");
        project.overlays = {overlay};
        AudioClip music = audioClip(dc, 0, 1);
        music.id = QStringLiteral("music");
        music.fadeIn = 0.3;
        music.lane = 1;
        project.audioClips = {music};
        project.raw.insert(QStringLiteral("audioLaneVolumes"), QJsonArray{1.0, 0.7});

        const MixPlan plan = buildMixPlan(project);
        QStringList ids;
        for (const AudioSource& source : plan.sources)
            ids << source.id;
        // Clips at volume 0 without keys and clips of no length are left out. The rest come in a
        // fixed order: video clips, overlays, then audio clips, which the indices below rely on.
        QCOMPARE(ids, (QStringList{"keyed", "fast", "overlay", "music"}));
        QCOMPARE(plan.sources.at(1).speed, 1.0);
        QCOMPARE(plan.sources.at(1).gain, 1.0);
        // The gain already includes the lane: full clip volume times the 0.7 of lane 1.
        QCOMPARE(plan.sources.at(3).gain, 0.7);
        QCOMPARE(plan.sources.at(3).fadeIn, 0.3);
        QCOMPARE(plan.sources.at(3).path, dc);
        // Building a plan opens no files. Decoders are created only when the mix first needs them.
        for (const AudioSource& source : plan.sources)
            QVERIFY(!source.opened && !source.decoder);
    }

    void blockEdges()
    {
        Project project;
        project.audioClips.append(audioClip(dc, 1, 1));
        MixPlan plan = buildMixPlan(project);
        std::vector<float> out(2048 * 2);

        // Ends exactly at the clip's start, then starts exactly at its end.
        mixAudio(plan, 1.0 - 2048.0 / kRate, 2048, out.data());
        QVERIFY(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
        // The clip's range excludes its end, so the frame at exactly 2.0 s is already silent.
        mixAudio(plan, 2.0, 2048, out.data());
        QVERIFY(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));

        // A start inside the block: the frames before ceil((start - x) * rate)
        // stay silent, the clip begins at that frame.
        const double x = 1.0 - 100.5 / kRate;
        mixAudio(plan, x, 2048, out.data());
        // The block starts 100.5 frames before the clip, so frame 100 is still half a frame early
        // and frame 101 is the first to sound.
        QCOMPARE(out[100 * 2], 0.0f);
        QVERIFY(std::abs(out[101 * 2] - 0.5f) < 1e-4);
        QVERIFY(std::abs(out[101 * 2 + 1] + 0.25f) < 1e-4);
        QVERIFY(std::abs(out[2047 * 2] - 0.5f) < 1e-4);

        // A clip whose end lies more frames away than an int holds still
        // sounds from its start.
        Project endless;
        // 50000 s at 48000 Hz are 2.4 billion frames, more than the 2147483647 a 32-bit int holds.
        // The source lasts 6 s, so the block is read near its start.
        endless.audioClips.append(audioClip(dc, 1, 50000));
        MixPlan longPlan = buildMixPlan(endless);
        mixAudio(longPlan, 1.5, 2048, out.data());
        QVERIFY2(std::abs(out[0] - 0.5f) < 1e-4, qPrintable(QString::number(out[0])));
        QVERIFY(std::abs(out[2047 * 2 + 1] + 0.25f) < 1e-4);
    }

    void clipsAtFullScale()
    {
        Project project;
        // Two sources at 0.8 add up to 1.6, and the negative side to -1.6. Both must be clipped to
        // the range -1 to 1.
        project.audioClips = {audioClip(loud, 0, 2), audioClip(loud, 0, 2)};
        MixPlan plan = buildMixPlan(project);
        const auto [left, right] = frameAt(plan, 0.5);
        QCOMPARE(left, 1.0f);
        QCOMPARE(right, -1.0f);
    }

    void speedReadsFaster_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("sourceStart");
        QTest::addColumn<double>("played"); // speed the mix must use
        QTest::newRow("double") << 2.0 << 0.0 << 2.0;
        QTest::newRow("one and a half from 1 s") << 1.5 << 1.0 << 1.5;
        QTest::newRow("half") << 0.5 << 2.0 << 0.5;
        QTest::newRow("zero plays at 1") << 0.0 << 0.0 << 1.0;
        // Sound isn't played backwards; a negative speed counts as 1, just like zero.
        QTest::newRow("negative plays at 1") << -3.0 << 1.0 << 1.0;
    }
    void speedReadsFaster()
    {
        QFETCH(double, speed);
        QFETCH(double, sourceStart);
        QFETCH(double, played);
        Project project;
        AudioClip clip = audioClip(ramp, 1, 4);
        clip.speed = speed;
        clip.sourceStart = sourceStart;
        project.audioClips.append(clip);
        MixPlan plan = buildMixPlan(project);
        // A ramp of t / 10: the sample at timeline time t is the source time
        // over ten, interpolated between the source's samples.
        const int frames = 48000 * 2;
        std::vector<float> out(std::size_t(frames) * 2);
        // Blocks of 1000 frames make the mix carry its source position across 96 calls, so an
        // error at the joins would show in the later probes.
        for (int done = 0; done < frames; done += 1000)
            mixAudio(plan, 1.0 + double(done) / kRate, 1000, out.data() + std::size_t(done) * 2);
        // At half speed the odd positions fall between two source samples: frame 333 is 166.5
        // source frames past the start. From a source start of 2 s, frame 1000 expects about
        // 0.20104.
        for (int j : {0, 333, 1000, 47999, 71111, frames - 1}) {
            const double sourceTime = double(j) / kRate * played + sourceStart;
            QVERIFY2(std::abs(out[std::size_t(j) * 2] - sourceTime / 10) < 2e-5,
                     qPrintable(QStringLiteral("%1: %2 vs %3").arg(j).arg(out[std::size_t(j) * 2]).arg(sourceTime / 10)));
        }
    }

    // Drafts written elsewhere may hold values the editor never makes: a
    // speed of 3e6 plays at the editor's top speed, and volume keys at the
    // ends of the number range (inf x 0 between them) count as silence.
    void extremeDraftValues()
    {
        Project fast;
        AudioClip clip = audioClip(ramp, 0, 4);
        clip.speed = 3e6;
        fast.audioClips.append(clip);
        MixPlan plan = buildMixPlan(fast);
        std::vector<float> out(4800 * 2);
        mixAudio(plan, 0, 4800, out.data());
        // The speed is held at 10, so the source time is ten times the timeline time and the
        // ramp's tenth cancels it: frame 4799 gives about 0.09998.
        for (int j : {0, 100, 4799})
            QVERIFY2(std::abs(out[std::size_t(j) * 2] - double(j) / kRate * 10 / 10) < 2e-5,
                     qPrintable(QString::number(out[std::size_t(j) * 2])));
        // At ten times speed, 3.9 s on the timeline is 39 s into a source of 10 s. The clip is
        // still running, but there is nothing left to play.
        mixAudio(plan, 3.9, 4800, out.data());
        QVERIFY(std::all_of(out.begin(), out.end(), [](float s) { return s == 0.0f; }));

        Project huge;
        AudioClip keyed = audioClip(dc, 0, 4);
        // The difference between the two keys exceeds the range of a double and becomes infinite,
        // and at time 0 it is multiplied by 0, which gives NaN. None of that may reach the output.
        keyed.raw.insert(QStringLiteral("volume"), volumeKeys(1e308, -1e308, 2));
        huge.audioClips.append(keyed);
        MixPlan hugePlan = buildMixPlan(huge);
        // The times cover the first key, the space between and a block that crosses the second key
        // at 2 s.
        for (double t : {0.0, 0.5, 1.0, 1.99}) {
            mixAudio(hugePlan, t, 4800, out.data());
            QVERIFY2(std::all_of(out.begin(), out.end(), [](float s) { return std::isfinite(s); }),
                     qPrintable(QString::number(t)));
        }
    }

    // Many small blocks give the same sound as one long one: the decoders
    // keep their places between calls.
    void blocksJoinSeamlessly()
    {
        Project project;
        project.audioClips = {audioClip(ramp, 0.3, 5)};
        // This clip joins at 2 s, inside the stretch being read, so a second decoder has to start
        // partway through. The sum peaks at about 0.56, so clipping can't hide a difference.
        AudioClip second = audioClip(ramp, 2, 3);
        second.sourceStart = 4;
        second.volume = 0.5;
        project.audioClips.append(second);
        const int frames = 3 * kRate;
        std::vector<float> whole(std::size_t(frames) * 2), pieces(std::size_t(frames) * 2);
        MixPlan one = buildMixPlan(project);
        mixAudio(one, 0.25, frames, whole.data());
        // A second plan brings fresh decoders, so the long read above has no influence on the
        // pieces.
        MixPlan many = buildMixPlan(project);
        for (int done = 0; done < frames;) {
            // 777 frames divide neither a second nor the 480-frame key step, so the joins fall at
            // uneven places. 185 such blocks are followed by one of 255 frames.
            const int n = std::min(777, frames - done);
            mixAudio(many, 0.25 + double(done) / kRate, n, pieces.data() + std::size_t(done) * 2);
            done += n;
        }
        for (std::size_t k = 0; k < whole.size(); ++k)
            QVERIFY2(std::abs(whole[k] - pieces[k]) < 1e-5, qPrintable(QString::number(k)));
    }

    void videoSoundIsMixed()
    {
        Project project;
        VideoClip clip;
        clip.id = newId();
        clip.assetID = ProjectStore::toFileUrl(movie);
        clip.timelineRange = {0, 3};
        clip.volume = 0.5;
        project.videoClips.append(clip);
        Overlay overlay;
        overlay.video = clip;
        // The overlay plays the same file as the clip but gets its own id, so the plan holds two
        // separate sources.
        overlay.video.id = newId();
        project.overlays.append(overlay);
        MixPlan plan = buildMixPlan(project);
        const auto [left, right] = frameAt(plan, 1.0);
        // Each source gives 0.5 x 0.5 = 0.25 on the left, and the two together give 0.5. A missing
        // clip or overlay would halve that.
        QVERIFY(std::abs(left - 0.5f) < 1e-3);
        QVERIFY(std::abs(right + 0.25f) < 1e-3);
    }

    void missingMediaIsTriedOnce()
    {
        Project project;
        // The missing file comes first, so the test also shows that its failure doesn't keep the
        // next source from sounding.
        project.audioClips = {audioClip(dir.filePath(QStringLiteral("gone.wav")), 0, 2), audioClip(dc, 0, 2)};
        MixPlan plan = buildMixPlan(project);
        // The returned frame isn't needed; the call is there to make the mix try its sources.
        frameAt(plan, 0.1);
        QVERIFY(plan.sources.at(0).opened);
        // A failed attempt keeps its closed decoder. The same pointer after the second mix shows
        // that the file wasn't tried again, which would otherwise cost a file access in every
        // block.
        const AudioDecoder* first = plan.sources.at(0).decoder.get();
        QVERIFY(first && !first->isOpen());
        const auto [left, right] = frameAt(plan, 0.2);
        QCOMPARE(plan.sources.at(0).decoder.get(), first);
        QVERIFY(std::abs(left - 0.5f) < 1e-4);
        QVERIFY(std::abs(right + 0.25f) < 1e-4);
    }
};

QTEST_GUILESS_MAIN(AudioMixTest)
#include "tst_audio_mix.moc"
