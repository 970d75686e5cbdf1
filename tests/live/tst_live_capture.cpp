// Capture and the canvas: camera modes, the microphone conversion, the audio
// mix with its test tone, the synthetic camera through the engine's sink,
// composed layouts checked pixel by pixel, and the real microphone of the
// test session's PulseAudio server (its default source is a 440 Hz sine at
// 44.1 kHz with a peak of 0.5, delivered in blocks of about two seconds).

#include "live/camera_devices.h"
#include "live/canvas_painter.h"
#include "live/live_engine.h"
#include "live/mic_converter.h"
#include "live/screen_source.h"
#include "support/gui_test_main.h"
#include "synthetic_camera.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <cstring>

using namespace kavo;

Q_DECLARE_METATYPE(kavo::LiveEngine::Layout)

namespace {

// The phase starts at zero, so sample 0 is 0. An amplitude of 0.5 peaks at about 16384, which is
// 0.5 of full scale once converted to float. Keep the amplitude at or below 1, or the rounded
// value no longer fits a qint16.
QByteArray int16Mono(int count, double rate, double frequency, double amplitude)
{
    // The bytes can start uninitialized because the loop writes each of the count samples, two
    // bytes apiece.
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const qint16 v = qint16(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * i / rate)));
        std::memcpy(bytes.data() + i * 2, &v, 2);
    }
    return bytes;
}

// The QByteArray constructor copies the data, so the result stays valid after the vector is gone.
// The 4 is the size of a float.
QByteArray floatStereo(const std::vector<float>& interleaved)
{
    return QByteArray(reinterpret_cast<const char*>(interleaved.data()), qsizetype(interleaved.size() * 4));
}

QAudioFormat formatOf(QAudioFormat::SampleFormat sample, int channels, int rate)
{
    QAudioFormat format;
    format.setSampleFormat(sample);
    format.setChannelCount(channels);
    format.setSampleRate(rate);
    return format;
}

// Rising zero crossings per second of the left channel.
double frequencyOf(const std::vector<float>& stereo, int rate)
{
    int crossings = 0;
    // Each left sample is compared with the one a frame earlier, so a sine that starts exactly at
    // zero has no crossing counted for its first sample. One crossing more or less shifts the
    // result by 1 Hz over a second and by 2 Hz over half a second, which is why the callers'
    // tolerances differ. Empty input would divide zero by zero.
    for (size_t i = 2; i < stereo.size(); i += 2)
        crossings += stereo[i - 2] < 0 && stereo[i] >= 0;
    return crossings / (double(stereo.size() / 2) / rate);
}

// An empty vector gives 0 just as silence does, so tests that expect silence also check the
// block's size.
float peakOf(const std::vector<float>& samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

// The right colour starts at width / 2 and takes the remainder, so an odd width leaves no column
// unpainted.
QImage halves(QSize size, QColor left, QColor right)
{
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, size.width() / 2, size.height(), left);
    painter.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    return picture;
}

// The tolerance is per channel and inclusive. The default of 12 absorbs small shifts from scaling
// and colour conversion, but black also lies within 12 of Background, so checks that must tell a
// dark box from the background pass 3.
bool near(QRgb pixel, QColor expected, int tolerance = 12)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// Returns a position in the list of audio inputs, matched by device id, because setMicrophone()
// takes an index and not a device. Gives -1 when no listed input has the default's id.
int defaultMicrophone()
{
    const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
    const QByteArray wanted = QMediaDevices::defaultAudioInput().id();
    for (int i = 0; i < inputs.size(); ++i) {
        if (inputs.at(i).id() == wanted)
            return i;
    }
    return -1;
}

// The condition is tested before the clock, so one that already holds returns at once, and one
// that comes true during the last wait still counts. QTest::qWait() runs the event loop, without
// which queued signals would never reach the spies that the conditions look at.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// The colour expected from composeCanvas() wherever no source, box or test picture is painted.
const QColor Background(10, 10, 12);

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds each one from the slot
// of the same name ending in _data, so both names must change together. Each test builds its own
// engine, converter or inputs, so nothing carries over from one to the next.
class TestLiveCapture : public QObject
{
    Q_OBJECT

private slots:
    void cameraModes_data();
    void cameraModes();
    void monoInputAt44100FillsBothChannelsAt48000();
    void stereoFloatAt48000PassesThroughOneFrameLate();
    void partialFramesWaitForTheNextBuffer();
    void formatWithoutSampleTypeGivesSilence();
    void testToneIsContinuousAcrossTicks();
    void noToneWhenAMicrophoneIsChosen();
    void firstTickAndClockSteps();
    void syntheticCameraThroughTheSink();
    void cameraIndexOutsideTheListOpensNothing();
    void layouts_data();
    void layouts();
    void pictureInPictureGeometry_data();
    void pictureInPictureGeometry();
    void mirroredPictureInPicture();
    void testPictureOnlyWithoutSources();
    void chatBoxShowsTheLastSixLines();
    void titleIsDrawnNearTheTop();
    void cachedOverlaysMatchDirectPainting();
    void previewSizes_data();
    void previewSizes();
    void screenIsUnavailableOffscreen();
    void compositorPostsPreviews();
    void sineMicrophoneFillsTheRing();
    void muteGivesZerosAndLevelZero();
};

// The rows pin the choice down from both sides: 2160p is passed over at any rate, 29 frames per
// second is enough and 25 is not. Among the modes left, the largest area wins, and the expected
// value is an index into the list, or -1 for none.
void TestLiveCapture::cameraModes_data()
{
    QTest::addColumn<QList<CameraMode>>("modes");
    QTest::addColumn<int>("chosen");
    QTest::newRow("1080p30 over 2160p30") << QList<CameraMode>{{{1920, 1080}, 30}, {{3840, 2160}, 30}} << 0;
    QTest::newRow("720p60 over 1080p15") << QList<CameraMode>{{{1280, 720}, 60}, {{1920, 1080}, 15}} << 0;
    QTest::newRow("largest qualifying") << QList<CameraMode>{{{640, 480}, 30}, {{1280, 720}, 30}, {{1920, 1080}, 29}} << 2;
    // Both areas are 921600 pixels. The second mode's higher rate doesn't break the tie.
    QTest::newRow("equal area keeps the first") << QList<CameraMode>{{{1280, 720}, 30}, {{720, 1280}, 60}} << 0;
    QTest::newRow("none qualifies") << QList<CameraMode>{{{3840, 2160}, 60}, {{1920, 1080}, 25}} << -1;
    QTest::newRow("no modes") << QList<CameraMode>{} << -1;
}

void TestLiveCapture::cameraModes()
{
    QFETCH(QList<CameraMode>, modes);
    QFETCH(int, chosen);
    QCOMPARE(pickCameraMode(modes), chosen);
}

void TestLiveCapture::monoInputAt44100FillsBothChannelsAt48000()
{
    MicConverter converter;
    converter.reset(formatOf(QAudioFormat::Int16, 1, 44100));
    std::vector<float> out;
    float peak = 0;
    QVERIFY(converter.convert(int16Mono(44100, 44100, 440, 0.5), out, &peak));
    // This peak is measured on the input: 0.5 × 32767 rounds to about 16384, and that over 32768
    // is 0.5.
    QVERIFY(std::abs(peak - 0.5f) < 0.001f);
    // One second in gives one second out, give or take the carried phase.
    QVERIFY2(std::abs(int(out.size() / 2) - 48000) <= 2, qPrintable(QString::number(out.size() / 2)));
    for (size_t i = 0; i < out.size(); i += 2)
        QCOMPARE(out[i], out[i + 1]);
    // Over one second a single missed crossing costs 1 Hz, so 2 Hz leaves room for the ends of the
    // block.
    QVERIFY(std::abs(frequencyOf(out, 48000) - 440) < 2);
    // The peak of the output gets a wider margin than the input's, because resampled points fall
    // between the original ones and may miss the top of the wave.
    QVERIFY(std::abs(peakOf(out) - 0.5f) < 0.01f);
}

void TestLiveCapture::stereoFloatAt48000PassesThroughOneFrameLate()
{
    MicConverter converter;
    converter.reset(formatOf(QAudioFormat::Float, 2, 48000));
    std::vector<float> in;
    // The right channel is the negative of the left, so swapped channels would show up in the
    // comparison.
    for (int i = 0; i < 100; ++i) {
        in.push_back(float(i) / 100.0f);
        in.push_back(-float(i) / 100.0f);
    }
    std::vector<float> out;
    float peak = 0;
    QVERIFY(converter.convert(floatStereo(in), out, &peak));
    // With equal rates 100 frames in give 100 out, but delayed by one: a zero frame comes first,
    // and the last input frame, 0.99 and -0.99, isn't in this output.
    QCOMPARE(out.size(), in.size());
    QCOMPARE(out[0], 0.0f); // the previous sample of a new converter
    QCOMPARE(out[1], 0.0f);
    for (size_t i = 2; i < out.size(); ++i)
        QCOMPARE(out[i], in[i - 2]);
}

void TestLiveCapture::partialFramesWaitForTheNextBuffer()
{
    // The same stereo 16-bit stream delivered whole and in odd-sized pieces
    // must give the same samples: a dropped partial frame would shift (and
    // swap the channels of) everything after it.
    QByteArray stream;
    // The largest values are 4409 × 7 = 30863 and -4409 × 3 = -13227, so neither channel wraps
    // around in 16 bits, and the different slopes make swapped channels visible.
    for (int i = 0; i < 4410; ++i) {
        const qint16 l = qint16(i * 7), r = qint16(-i * 3);
        stream.append(reinterpret_cast<const char*>(&l), 2);
        stream.append(reinterpret_cast<const char*>(&r), 2);
    }
    MicConverter whole;
    whole.reset(formatOf(QAudioFormat::Int16, 2, 44100));
    std::vector<float> expected;
    float peak = 0;
    QVERIFY(whole.convert(stream, expected, &peak));

    MicConverter pieces;
    pieces.reset(formatOf(QAudioFormat::Int16, 2, 44100));
    std::vector<float> got;
    // A frame is 4 bytes and 1001 is 250 frames plus one byte, so successive cuts fall after byte
    // 1, 2, 3 and then 0 of a frame. The vector isn't cleared between calls: convert() appends to
    // it, and this comparison relies on that.
    for (qsizetype at = 0; at < stream.size(); at += 1001)
        QVERIFY(pieces.convert(stream.mid(at, 1001), got, &peak));
    QCOMPARE(got.size(), expected.size());
    // The floats must match exactly, so the resampling position has to carry over between calls as
    // well as the leftover bytes.
    QVERIFY(got == expected);
}

void TestLiveCapture::formatWithoutSampleTypeGivesSilence()
{
    MicConverter converter;
    converter.reset(QAudioFormat());
    std::vector<float> out;
    // Starts at 1 so that the final 0 proves convert() writes the peak even when it refuses the
    // data.
    float peak = 1;
    QVERIFY(!converter.convert(QByteArray(400, '\x10'), out, &peak));
    QVERIFY(out.empty());
    QCOMPARE(peak, 0.0f);
}

void TestLiveCapture::testToneIsContinuousAcrossTicks()
{
    LiveEngine engine;
    engine.setTestPattern(true);
    std::vector<float> all;
    std::vector<float> block;
    double clock = 0;
    for (int tick = 0; tick <= 33; ++tick) {
        // Sound runs 0.1 s behind the time passed in, so tick 0 yields nothing and each later tick
        // adds 1/30 s, or 1600 frames. Tick 33 asks for 1.1 + 0.1, which leaves the clock at 1.1
        // s: 1.1 × 48000 = 52800 frames in all. Each call replaces the contents of the block, so
        // it is collected here.
        clock = engine.mixAudio(tick / 30.0 + 0.1, block);
        all.insert(all.end(), block.begin(), block.end());
    }
    QCOMPARE(all.size(), size_t(2 * 52800));
    QVERIFY(std::abs(clock - 1.1) < 1e-9);
    for (size_t i = 0; i < all.size() / 2; ++i) {
        // The expected phase comes from the frame's index in the whole run, not in its block, so a
        // tone that restarted or skipped a sample at a tick would fail from there on.
        const float expected = float(0.1 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
        QVERIFY2(std::abs(all[i * 2] - expected) < 1e-5, qPrintable(QString::number(i)));
        QCOMPARE(all[i * 2 + 1], all[i * 2]);
    }
}

void TestLiveCapture::noToneWhenAMicrophoneIsChosen()
{
    LiveEngine engine;
    engine.setTestPattern(true);
    // Index 50 exists nowhere, so nothing opens; the tone stays off all the same.
    engine.setMicrophone(50);
    std::vector<float> block;
    engine.mixAudio(0.6, block);
    // 0.6 less the 0.1 s delay is half a second, or 24000 frames. Silence still has to come at
    // full length, or the audio would fall behind the clock.
    QCOMPARE(block.size(), size_t(2 * 24000));
    QCOMPARE(peakOf(block), 0.0f);
}

void TestLiveCapture::firstTickAndClockSteps()
{
    LiveEngine engine;
    engine.setTestPattern(true);
    std::vector<float> block;
    // 0.05 s is still inside the 0.1 s delay, so no sound is due yet and the clock stays at zero.
    QCOMPARE(engine.mixAudio(0.05, block), 0.0);
    QVERIFY(block.empty());
    // A jump of ten minutes takes at most one second of sound per tick.
    QCOMPARE(engine.mixAudio(600.0, block), 1.0);
    QCOMPARE(block.size(), size_t(2 * 48000));
    // The same time again yields a further second, so a large gap is made up one second per call
    // and not dropped.
    QCOMPARE(engine.mixAudio(600.0, block), 2.0);
    // Going back in time gives nothing and keeps the clock.
    QCOMPARE(engine.mixAudio(1.0, block), 2.0);
    QVERIFY(block.empty());
}

void TestLiveCapture::syntheticCameraThroughTheSink()
{
    // Declared before the engine, so the fake cameras are listed by the time the engine opens one
    // and outlive it at the end of the test.
    test::SyntheticCameras cameras;
    QCOMPARE(LiveEngine::cameras(), QStringList({"Test camera A", "Test camera B"}));
    LiveEngine engine;
    engine.openCamera(1);
    QCOMPARE(cameras.openIndex(), 1);
    // Opening alone gives no picture; one exists only after a frame has been delivered.
    QVERIFY(engine.latestImage(LiveEngine::Source::Camera).isNull());
    QVERIFY(cameras.deliver(halves({320, 240}, Qt::red, Qt::blue)));
    // Holding this image keeps its buffer alive, so a second conversion couldn't land at the same
    // address, and equal constBits() below really means that the picture was reused.
    const QImage first = engine.latestImage(LiveEngine::Source::Camera);
    QCOMPARE(first.size(), QSize(320, 240));
    QVERIFY(near(first.pixel(10, 120), Qt::red));
    QVERIFY(near(first.pixel(310, 120), Qt::blue));
    // Asking again without a new frame returns the same converted picture.
    QCOMPARE(engine.latestImage(LiveEngine::Source::Camera).constBits(), first.constBits());
    QVERIFY(cameras.deliver(halves({320, 240}, Qt::green, Qt::green)));
    QVERIFY(near(engine.latestImage(LiveEngine::Source::Camera).pixel(10, 120), Qt::green));
    // Index -1 closes the camera and must also drop its last picture, or a stale frame would stay
    // on the canvas.
    engine.openCamera(-1);
    QCOMPARE(cameras.openIndex(), -1);
    QVERIFY(engine.latestImage(LiveEngine::Source::Camera).isNull());
}

void TestLiveCapture::cameraIndexOutsideTheListOpensNothing()
{
    test::SyntheticCameras cameras;
    LiveEngine engine;
    engine.openCamera(0);
    QVERIFY(cameras.deliver(halves({64, 48}, Qt::red, Qt::red)));
    QVERIFY(!engine.latestImage(LiveEngine::Source::Camera).isNull());
    // Two cameras are listed, so index 2 is one past the end. The count of opens must not move,
    // yet the camera that was open still gets closed and its picture dropped.
    const int opens = cameras.opens();
    engine.openCamera(2);
    QCOMPARE(cameras.opens(), opens);
    QCOMPARE(cameras.openIndex(), -1);
    QVERIFY(engine.latestImage(LiveEngine::Source::Camera).isNull());
}

void TestLiveCapture::layouts_data()
{
    // Camera: red left, blue right (mirroring swaps them). Screen: green, 4:3,
    // so it is pillar-boxed on a 16:9 canvas and doesn't reach the corner
    // where the picture-in-picture goes.
    QTest::addColumn<int>("layout");
    // The 800×600 screen scales to 1440×1080 on the 1920×1080 canvas and covers x from 240 to
    // 1680. So x = 100 is in the bar beside it, x = 700 is on it, and the third point, at x =
    // 1795, is clear of it. For a full-canvas camera the first two points lie left of the middle
    // at 960 and the third right of it.
    QTest::addColumn<bool>("camera");
    QTest::addColumn<bool>("screen");
    QTest::addColumn<bool>("mirror");
    QTest::addColumn<QColor>("left");   // at (100, 540)
    QTest::addColumn<QColor>("middle"); // at (700, 540)
    QTest::addColumn<QColor>("pip");    // inside the picture-in-picture
    const QColor red(Qt::red), blue(Qt::blue), green(Qt::green);
    QTest::newRow("camera, mirrored") << 0 << true << true << true << blue << blue << red;
    QTest::newRow("camera, not mirrored") << 0 << true << false << false << red << red << blue;
    // Layouts 0 and 2 fall back to the other source when their own is missing. The mirror flag
    // applies to the camera's picture, not to the screen that replaces it.
    QTest::newRow("camera missing: screen, never mirrored") << 0 << false << true << true << Background << green << Background;
    QTest::newRow("screen with camera") << 1 << true << true << true << Background << green << red;
    // Layout 1 has no such fallback: without a screen the main area stays empty and the camera
    // keeps to its corner.
    QTest::newRow("screen with camera, no screen") << 1 << true << false << false << Background << Background << blue;
    QTest::newRow("screen") << 2 << true << true << true << Background << green << Background;
    QTest::newRow("screen missing: camera") << 2 << true << false << true << blue << blue << red;
    QTest::newRow("unknown layout draws neither") << 7 << true << true << false << Background << Background << Background;
}

void TestLiveCapture::layouts()
{
    QFETCH(int, layout);
    QFETCH(bool, camera);
    QFETCH(bool, screen);
    QFETCH(bool, mirror);
    QFETCH(QColor, left);
    QFETCH(QColor, middle);
    QFETCH(QColor, pip);
    CanvasInputs in;
    in.size = {1920, 1080};
    in.layout = layout;
    in.mirror = mirror;
    in.testPattern = true; // never shown while a source exists
    // A source that the row leaves out stays a null QImage, which is what marks it as missing.
    if (camera)
        in.camera = halves({640, 360}, Qt::red, Qt::blue);
    if (screen)
        in.screen = halves({800, 600}, Qt::green, Qt::green);
    const QImage canvas = composeCanvas(in);
    QCOMPARE(canvas.size(), in.size);
    const QRectF p = pictureInPictureRect(in.size);
    // The far side of the picture-in-picture from its centre line, so mirroring shows.
    const QPoint inPip(int(p.left() + p.width() * 0.8), int(p.center().y()));
    QVERIFY2(near(canvas.pixel(100, 540), left), qPrintable(describe(canvas.pixel(100, 540))));
    QVERIFY2(near(canvas.pixel(700, 540), middle), qPrintable(describe(canvas.pixel(700, 540))));
    QVERIFY2(near(canvas.pixel(inPip), pip), qPrintable(describe(canvas.pixel(inPip))));
}

void TestLiveCapture::pictureInPictureGeometry_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("radius");
    // The width is 0.24 of a landscape canvas (0.24 × 1920 = 460.8) and 0.36 of a vertical one
    // (0.36 × 1080 = 388.8), at 4:3. The gap to the right and bottom edges is 0.03 of the shorter
    // side, here 1920 - 1426.8 - 460.8 = 32.4, and the radius is 0.018 of it, 19.44.
    QTest::newRow("landscape") << QSize(1920, 1080) << QRectF(1426.8, 702, 460.8, 345.6) << 19.44;
    QTest::newRow("vertical") << QSize(1080, 1920) << QRectF(658.8, 1596, 388.8, 291.6) << 19.44;
    QTest::newRow("square uses the vertical factor") << QSize(1000, 1000) << QRectF(610, 700, 360, 270) << 18.0;
}

void TestLiveCapture::pictureInPictureGeometry()
{
    QFETCH(QSize, canvas);
    QFETCH(QRectF, rect);
    QFETCH(double, radius);
    const QRectF got = pictureInPictureRect(canvas);
    QVERIFY(std::abs(got.x() - rect.x()) < 1e-6 && std::abs(got.y() - rect.y()) < 1e-6);
    QVERIFY(std::abs(got.width() - rect.width()) < 1e-6 && std::abs(got.height() - rect.height()) < 1e-6);
    QVERIFY(std::abs(pictureInPictureRadius(canvas) - radius) < 1e-6);

    // On a composed frame: camera inside the rounded rectangle, background at
    // its very corner (cut by the radius) and just outside it.
    CanvasInputs in;
    // Layout 1 without a screen leaves plain background around the rectangle, so the camera's edge
    // can be checked against a known colour.
    in.size = canvas;
    in.layout = 1;
    in.camera = halves({64, 48}, Qt::yellow, Qt::yellow);
    const QImage frame = composeCanvas(in);
    QVERIFY(near(frame.pixel(rect.center().toPoint()), Qt::yellow));
    QVERIFY(near(frame.pixel(int(rect.left() + 2), int(rect.center().y())), Qt::yellow));
    // This point lies about 18 pixels from the centre of the corner's arc in both directions, some
    // 26 along the diagonal, which is more than the radius of 19.44 and therefore cut away.
    QVERIFY(near(frame.pixel(int(rect.left() + 1), int(rect.top() + 1)), Background));
    QVERIFY(near(frame.pixel(int(rect.left() - 3), int(rect.center().y())), Background));
    QVERIFY(near(frame.pixel(int(rect.center().x()), int(rect.bottom() + 3)), Background));
}

// Complements the layout table, which looks at the right side on a landscape canvas: this takes a
// point 20% in from the left on a vertical one. The 400×300 camera has the rectangle's own 4:3
// shape, so the colours meet at its centre.
void TestLiveCapture::mirroredPictureInPicture()
{
    CanvasInputs in;
    in.size = {1080, 1920};
    in.layout = 1;
    in.camera = halves({400, 300}, Qt::red, Qt::blue);
    const QRectF p = pictureInPictureRect(in.size);
    const QPoint leftSide(int(p.left() + p.width() * 0.2), int(p.center().y()));
    in.mirror = true;
    QVERIFY(near(composeCanvas(in).pixel(leftSide), Qt::blue));
    in.mirror = false;
    QVERIFY(near(composeCanvas(in).pixel(leftSide), Qt::red));
}

void TestLiveCapture::testPictureOnlyWithoutSources()
{
    CanvasInputs in;
    // A width of 1400 makes each of the seven bars 200 pixels wide, so x = i × 200 + 100 is the
    // middle of bar i.
    in.size = {1400, 700};
    in.testPattern = true;
    in.wallSeconds = 3.0; // the moving bar at x = 600
    const QImage bars = composeCanvas(in);
    const QColor colours[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    for (int i = 0; i < 7; ++i) {
        const int x = i * 200 + 100;
        if (x >= 600 && x < 628)
            continue;
        QVERIFY2(near(bars.pixel(x, 350), colours[i]), qPrintable(QString::number(i)));
    }
    QVERIFY(near(bars.pixel(610, 350), QColor(255, 31, 76)));
    in.wallSeconds = 4.0; // 800
    QVERIFY(near(composeCanvas(in).pixel(810, 350), QColor(255, 31, 76)));
    // One second later the moving bar has gone 200 pixels on, and x = 610 shows the fourth bar,
    // which spans 600 to 800, again.
    QVERIFY(near(composeCanvas(in).pixel(610, 350), Qt::green));

    in.testPattern = false;
    QVERIFY(near(composeCanvas(in).pixel(300, 300), Background));
    in.testPattern = true;
    in.screen = halves({10, 10}, Qt::black, Qt::black);
    in.layout = 7; // a source exists, even one the layout doesn't draw
    QVERIFY(near(composeCanvas(in).pixel(300, 300), Background));
}

void TestLiveCapture::chatBoxShowsTheLastSixLines()
{
    CanvasInputs in;
    in.size = {1920, 1080};
    for (int i = 0; i < 10; ++i)
        in.chatLines << QStringLiteral("line %1").arg(i);
    const QRectF area = chatBoxArea(in.size);
    // The area is 3% in from the left and 45% down, 32% of the width and half the height: 0.03 ×
    // 1920 = 57.6 and 0.45 × 1080 = 486.
    QCOMPARE(area, QRectF(57.6, 486, 614.4, 540));

    // Walks down one pixel column and counts each step from background into a box, so a box of
    // several text rows counts once and neighbours count separately only if background shows
    // between them.
    auto boxes = [&](const QImage& canvas) {
        // Rows where the left edge of the area is inside a dark box.
        int rows = 0;
        bool inside = false;
        for (int y = int(area.top()); y < int(area.bottom()); ++y) {
            const bool box = !near(canvas.pixel(int(area.left()) + 20, y), Background, 3);
            rows += box && !inside;
            inside = box;
        }
        return rows;
    };
    in.chatOverlay = false;
    QCOMPARE(boxes(composeCanvas(in)), 0);
    in.chatOverlay = true;
    in.camera = halves({64, 36}, Qt::white, Qt::white);
    in.layout = 7; // plain background behind the boxes
    QCOMPARE(boxes(composeCanvas(in)), 6);
    // With fewer than six lines there is one box per line and no empty ones to fill up.
    in.chatLines = in.chatLines.mid(0, 2);
    QCOMPARE(boxes(composeCanvas(in)), 2);
}

void TestLiveCapture::titleIsDrawnNearTheTop()
{
    CanvasInputs in;
    in.size = {1920, 1080};
    in.title = QStringLiteral("Hello");
    const QImage canvas = composeCanvas(in);
    // The title's red box sits around y = 0.1 × H, centred.
    int red = 0;
    // Counts rows on the centre column, where the letters may cover part of the box, so the test
    // asks for more than 10 red rows and not for an exact height.
    for (int y = 0; y < 300; ++y)
        red += near(canvas.pixel(960, y), QColor(0xFF, 0x1F, 0x4C), 30);
    QVERIFY2(red > 10, qPrintable(QString::number(red)));
    int below = 0;
    // Nothing of the title may reach the lower part of the canvas; the tolerance of 3 would catch
    // even a faint shadow.
    for (int y = 400; y < 1080; ++y)
        below += !near(canvas.pixel(960, y), Background, 3);
    QCOMPARE(below, 0);
}

void TestLiveCapture::cachedOverlaysMatchDirectPainting()
{
    CanvasInputs in;
    in.size = {1280, 720};
    in.layout = 1;
    in.screen = halves({640, 360}, Qt::darkGreen, Qt::darkCyan);
    in.camera = halves({64, 48}, Qt::red, Qt::blue);
    in.title = QStringLiteral("Night stream");
    in.chatOverlay = true;
    in.chatLines = {QStringLiteral("ann: hi"), QStringLiteral("bob: hello there")};
    // One cache serves all four steps, so after the first it already holds layers painted for
    // older text. A layer that wasn't repainted after a change would differ from the direct
    // painting by far more than rounding does.
    OverlayCache cache;
    // Gives the largest difference in any one channel of any pixel, so a small wrong patch isn't
    // averaged away. Both images must have the same size.
    auto worstDifference = [](const QImage& a, const QImage& b) {
        int worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q))});
            }
        return worst;
    };
    // The changes add up: step 3 keeps the third chat line and the switched-off overlay of the
    // steps before it.
    for (int step = 0; step < 4; ++step) {
        // Unchanged, a new line, the overlay switched off, a new title.
        if (step == 1)
            in.chatLines << QStringLiteral("cat: a much longer line that wraps onto a second row of the box");
        if (step == 2)
            in.chatOverlay = false;
        if (step == 3)
            in.title = QStringLiteral("Later");
        const QImage direct = composeCanvas(in);
        const QImage cached = composeCanvas(in, &cache);
        const int worst = worstDifference(direct, cached);
        // Blending a premultiplied layer rounds half-transparent pixels (shadows,
        // the boxes) slightly differently; a few levels of 255.
        QVERIFY2(worst <= 6, qPrintable(QStringLiteral("step %1: %2").arg(step).arg(worst)));
    }
}

void TestLiveCapture::previewSizes_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QSize>("preview");
    // The longer side comes down to 960 in either orientation with the shape kept, while a canvas
    // already below that isn't enlarged.
    QTest::newRow("landscape") << QSize(1920, 1080) << QSize(960, 540);
    QTest::newRow("vertical") << QSize(1080, 1920) << QSize(540, 960);
    QTest::newRow("small") << QSize(640, 360) << QSize(640, 360);
}

void TestLiveCapture::previewSizes()
{
    QFETCH(QSize, canvas);
    QFETCH(QSize, preview);
    QImage image(canvas, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QCOMPARE(previewOf(image).size(), preview);
}

void TestLiveCapture::screenIsUnavailableOffscreen()
{
    QVERIFY(!LiveEngine::screenCaptureAvailable());
    LiveEngine engine;
    engine.setScreenCapture(true);
    // Leaves time for a frame to arrive, since checking at once would pass even if a capture had
    // started.
    QTest::qWait(150);
    QVERIFY(engine.latestImage(LiveEngine::Source::Screen).isNull());
}

void TestLiveCapture::compositorPostsPreviews()
{
    LiveEngine engine;
    engine.setCanvas({1080, 1920}, 30);
    engine.setTestPattern(true);
    // The spy is attached before the compositor starts, so the first preview can't be missed.
    QSignalSpy previews(&engine, &LiveEngine::previewFrame);
    engine.startCompositor();
    QVERIFY(engine.isCompositorRunning());
    QVERIFY(previews.wait(3000));
    const QImage preview = previews.first().first().value<QImage>();
    QCOMPARE(preview.size(), QSize(540, 960));
    QVERIFY(!near(preview.pixel(270, 480), Background));
    // Off air the canvas is painted at the preview's size: the same picture
    // as the full canvas brought down to it (the moving bar aside).
    const QImage full = previewOf(engine.compose(0));
    QCOMPARE(full.size(), preview.size());
    const QColor movingBar(255, 31, 76);
    // The bars are 540 / 7 ≈ 77 pixels wide here, with middles at x = 38, 115, 192 and so on. The
    // two pictures are painted at different moments, so the moving bar may cover a point in one
    // and not the other, and such points are skipped.
    for (int bar = 0; bar < 7; ++bar) {
        const QPoint at(int((bar + 0.5) * 540 / 7.0), 200);
        if (near(preview.pixel(at), movingBar) || near(full.pixel(at), movingBar))
            continue;
        QVERIFY2(near(preview.pixel(at), QColor(full.pixel(at))), qPrintable(QStringLiteral("bar %1").arg(bar)));
    }
    // A new size while not live restarts the compositor with it.
    engine.setCanvas({640, 360}, 15);
    QVERIFY(engine.isCompositorRunning());
    previews.clear();
    // Previews of the old size may still be queued when the spy is cleared, so this waits until
    // the latest one has the new size and doesn't judge the first to arrive.
    QVERIFY(waitUntil([&] {
        return !previews.isEmpty() && previews.last().first().value<QImage>().size() == QSize(640, 360);
    }, 3000));
    engine.stopCompositor();
    QVERIFY(!engine.isCompositorRunning());
}

void TestLiveCapture::sineMicrophoneFillsTheRing()
{
    // Without the session's own audio server there may be no input, or one that doesn't carry the
    // known sine.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("No PulseAudio server in this session (scripts/test.sh starts one).");
    const int index = defaultMicrophone();
    QVERIFY2(index >= 0, "The session's sine source isn't listed.");
    QVERIFY(LiveEngine::microphones().size() > index);
    LiveEngine engine;
    QSignalSpy levels(&engine, &LiveEngine::micLevel);
    engine.setMicrophone(index);
    QCOMPARE(engine.microphoneIndex(), index);
    // The source delivers a block only about every two seconds, hence the long limit. A level
    // report shows that microphone data has come through, so there is something to mix.
    QVERIFY(waitUntil([&] { return !levels.isEmpty(); }, 8000));
    std::vector<float> block;
    // The 0.1 is the mixer's delay and 0.5 the sound wanted; the extra 1e-9 s is far less than a
    // frame and only keeps rounding from costing one of the 24000.
    engine.mixAudio(0.1 + 0.5 + 1e-9, block); // half a second out of the ring
    QCOMPARE(block.size(), size_t(2 * 24000));
    // The ring is full enough that no silence was padded in.
    int silentRun = 0, longest = 0;
    // A sine touches exact zero for a sample at a time, whereas padding would show as a long run,
    // so the longest run separates the two.
    for (size_t i = 0; i < block.size(); i += 2) {
        silentRun = block[i] == 0.0f ? silentRun + 1 : 0;
        longest = std::max(longest, silentRun);
    }
    QVERIFY2(longest < 10, qPrintable(QString::number(longest)));
    for (size_t i = 0; i < block.size(); i += 2)
        QCOMPARE(block[i + 1], block[i]);
    // In half a second one crossing is worth 2 Hz, so this allows three.
    QVERIFY2(std::abs(frequencyOf(block, 48000) - 440) < 6, qPrintable(QString::number(frequencyOf(block, 48000))));
    // PulseAudio converts the 44.1 kHz source to the 48 kHz the engine asks
    // for, and its resampler overshoots a sine's peak by a few per cent.
    QVERIFY2(peakOf(block) > 0.48f && peakOf(block) < 0.56f, qPrintable(QString::number(peakOf(block))));
    const float level = levels.last().first().toFloat();
    QVERIFY2(level > 0.48f && level < 0.56f, qPrintable(QString::number(level)));
}

void TestLiveCapture::muteGivesZerosAndLevelZero()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("No PulseAudio server in this session (scripts/test.sh starts one).");
    const int index = defaultMicrophone();
    QVERIFY(index >= 0);
    LiveEngine engine;
    // Muting comes before the microphone is opened, so no level from an unmuted block can reach
    // the spy and break the check that all of them are zero.
    engine.setMuted(true);
    QSignalSpy levels(&engine, &LiveEngine::micLevel);
    engine.setMicrophone(index);
    QVERIFY(waitUntil([&] { return levels.size() >= 2; }, 8000));
    for (const QList<QVariant>& level : levels)
        QCOMPARE(level.first().toFloat(), 0.0f);
    std::vector<float> block;
    engine.mixAudio(0.1 + 0.25 + 1e-9, block);
    // A muted microphone still fills its time, 0.25 s or 12000 frames. The size has to be checked
    // because the peak of an empty block would be zero too.
    QCOMPARE(block.size(), size_t(2 * 12000));
    QCOMPARE(peakOf(block), 0.0f);
}

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file; without it
// the class's meta-object code would be missing when linking.
KAVO_GUI_TEST_MAIN(TestLiveCapture)
#include "tst_live_capture.moc"
