// The frame renderer on a fixture draft whose clips are solid colours made by
// ffmpeg, so each region of a rendered frame has one expected colour.

#include "media/audio_mix.h"
#include "media/renderer.h"
#include "model/json_fields.h"
#include "model/project.h"
#include "model/project_store.h"

#include "media_tools.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace kavo;
using namespace kavo::test;

namespace {

const QSize kCanvas(108, 192);

VideoClip clipOf(const QString& path, double start, double duration, const QString& id = QString())
{
    VideoClip clip;
    clip.id = id.isEmpty() ? newId() : id;
    clip.assetID = ProjectStore::toFileUrl(path);
    clip.timelineRange = {start, duration};
    return clip;
}

Overlay overlayOf(const QString& path, double start, double duration, int layer, QPointF position, double scale)
{
    Overlay overlay;
    overlay.video = clipOf(path, start, duration);
    overlay.video.transform.position = position;
    overlay.video.transform.scale = scale;
    overlay.layer = layer;
    return overlay;
}

bool near(QRgb pixel, QColor expected, int tolerance = 14)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

} // namespace

class RendererTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString red, blue, green, yellow, halves, tone, switching;

    QString make(const QString& name, const QString& source)
    {
        const QString path = dir.filePath(name);
        if (!makeMedia({"-f", "lavfi", "-i", source, "-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj444p"}, path))
            return QString();
        return path;
    }

    // Main track: red 0-10 s, blue 10-14 s entering with a 0.4 s dissolve.
    // Overlays 1-3 s: yellow on layer 1, green on layer 1 (drawn later, so
    // on top), and a large white one on layer 0 beneath both. A text from
    // 4 s to 5 s, and a faded audio clip on a half-volume lane.
    Project fixture() const
    {
        Project project = Project::create(QStringLiteral("Fixture"), QStringLiteral("9:16"));
        project.renderSize = kCanvas;
        project.videoClips = {clipOf(red, 0, 10), clipOf(blue, 10, 4)};
        project.videoClips[1].raw.insert(QStringLiteral("transitionIn"),
                                         QJsonObject{{"kind", "dissolve"}, {"duration", 0.4}});
        project.overlays = {overlayOf(yellow, 1, 2, 1, {0.25, 0.25}, 0.25),
                            overlayOf(green, 1, 2, 1, {0.25, 0.25}, 0.25),
                            overlayOf(halves, 1, 2, 0, {0.25, 0.25}, 0.5)};
        TextOverlay title;
        title.id = newId();
        title.text = QStringLiteral("Hello");
        title.timelineRange = {4, 1};
        title.fontSize = 60;
        project.textOverlays = {title};
        AudioClip music;
        music.id = newId();
        music.assetID = ProjectStore::toFileUrl(tone);
        music.timelineRange = {0, 4};
        music.fadeIn = 1;
        music.fadeOut = 2;
        music.lane = 1;
        project.audioClips = {music};
        project.raw.insert(QStringLiteral("audioLaneVolumes"), QJsonArray{1.0, 0.5});
        return project;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        red = make(QStringLiteral("red.mov"), QStringLiteral("color=c=0xFF0000:s=160x90:r=30:d=16"));
        blue = make(QStringLiteral("blue.mov"), QStringLiteral("color=c=0x0000FF:s=160x90:r=30:d=16"));
        green = make(QStringLiteral("green.mov"), QStringLiteral("color=c=0x00FF00:s=64x64:r=30:d=4"));
        yellow = make(QStringLiteral("yellow.mov"), QStringLiteral("color=c=0xFFFF00:s=64x64:r=30:d=4"));
        // Left half white, right half black: shows where the frame cuts.
        halves = make(QStringLiteral("halves.mov"),
                      QStringLiteral("color=c=black:s=192x108:r=30:d=16,drawbox=x=0:y=0:w=96:h=108:c=white:t=fill"));
        // Red for its first 5 s, blue after.
        switching = make(QStringLiteral("switch.mov"),
                         QStringLiteral("color=c=red:s=64x64:r=30:d=10,drawbox=x=0:y=0:w=64:h=64:c=blue:t=fill:enable='gte(t,5)'"));
        QVERIFY(!red.isEmpty() && !blue.isEmpty() && !green.isEmpty() && !yellow.isEmpty() && !halves.isEmpty()
                && !switching.isEmpty());
        tone = dir.filePath(QStringLiteral("level.wav"));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "aevalsrc=0.8|0.4:s=48000:d=6", "-c:a", "pcm_f32le"}, tone));
    }

    // Centre pixel of the main track around the transition into blue at 10 s.
    void transitionEdges_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<QColor>("centre");
        QTest::newRow("before the window") << 9.79 << QColor(255, 0, 0);
        QTest::newRow("window start: progress 0") << 9.8 << QColor(255, 0, 0);
        QTest::newRow("middle") << 10.0 << QColor(128, 0, 128);
        QTest::newRow("three quarters") << 10.1 << QColor(64, 0, 191);
        QTest::newRow("window end is excluded") << 10.2 << QColor(0, 0, 255);
        QTest::newRow("clip alone") << 12.0 << QColor(0, 0, 255);
        QTest::newRow("after the main track") << 14.5 << QColor(0, 0, 0);
    }
    void transitionEdges()
    {
        QFETCH(double, time);
        QFETCH(QColor, centre);
        Renderer renderer(fixture());
        const QImage frame = renderer.renderFrame(time, kCanvas);
        QCOMPARE(frame.size(), kCanvas);
        QCOMPARE(frame.format(), QImage::Format_RGB32);
        const QRgb pixel = frame.pixel(kCanvas.width() / 2, kCanvas.height() * 3 / 4);
        QVERIFY2(near(pixel, centre), qPrintable(describe(pixel)));
    }

    // A slide shows both clips side by side: the outgoing one leaving on the
    // left, the incoming one arriving from the right.
    void bothSidesOfASlide()
    {
        Project project = fixture();
        project.videoClips[1].raw.insert(QStringLiteral("transitionIn"),
                                         QJsonObject{{"kind", "slideLeft"}, {"duration", 1.0}});
        Renderer renderer(project);
        const QImage middle = renderer.renderFrame(10.0, kCanvas);
        QVERIFY2(near(middle.pixel(20, 150), Qt::red), qPrintable(describe(middle.pixel(20, 150))));
        QVERIFY2(near(middle.pixel(88, 150), Qt::blue), qPrintable(describe(middle.pixel(88, 150))));
        const QImage early = renderer.renderFrame(9.75, kCanvas); // a quarter in
        QVERIFY(near(early.pixel(70, 150), Qt::red));
        QVERIFY(near(early.pixel(100, 150), Qt::blue));
    }

    void hardCuts_data()
    {
        QTest::addColumn<QJsonValue>("transitionIn");
        QTest::newRow("kind none") << QJsonValue(QJsonObject{{"kind", "none"}, {"duration", 0.4}});
        QTest::newRow("zero duration") << QJsonValue(QJsonObject{{"kind", "dissolve"}, {"duration", 0}});
        QTest::newRow("negative duration") << QJsonValue(QJsonObject{{"kind", "dissolve"}, {"duration", -1}});
        QTest::newRow("not an object") << QJsonValue(QStringLiteral("dissolve"));
    }
    void hardCuts()
    {
        QFETCH(QJsonValue, transitionIn);
        Project project = fixture();
        project.videoClips[1].raw.insert(QStringLiteral("transitionIn"), transitionIn);
        Renderer renderer(project);
        QVERIFY(near(renderer.renderFrame(9.99, kCanvas).pixel(54, 150), Qt::red));
        QVERIFY(near(renderer.renderFrame(10.0, kCanvas).pixel(54, 150), Qt::blue));
    }

    void transitionDefaults()
    {
        // Without "duration" the window is 0.4 s; a single clip never
        // transitions, whatever it carries.
        Project project = fixture();
        project.videoClips[1].raw.insert(QStringLiteral("transitionIn"), QJsonObject{{"kind", "dissolve"}});
        Renderer renderer(project);
        QVERIFY(near(renderer.renderFrame(9.79, kCanvas).pixel(54, 150), Qt::red));
        QVERIFY(near(renderer.renderFrame(10.0, kCanvas).pixel(54, 150), QColor(128, 0, 128)));

        Project single = fixture();
        single.videoClips.removeFirst();
        single.videoClips[0].timelineRange.start = 0;
        Renderer alone(single);
        QVERIFY(near(alone.renderFrame(0.0, kCanvas).pixel(54, 150), Qt::blue));
    }

    // A landscape clip covers a portrait frame: its height fills the frame
    // and its sides are cut off.
    void clipsCoverTheFrame()
    {
        Project project = fixture();
        project.videoClips = {clipOf(halves, 0, 5)};
        project.overlays.clear();
        Renderer renderer(project);
        const QImage frame = renderer.renderFrame(1.0, kCanvas);
        QVERIFY2(near(frame.pixel(5, 3), Qt::white), qPrintable(describe(frame.pixel(5, 3))));
        QVERIFY2(near(frame.pixel(5, 188), Qt::white), qPrintable(describe(frame.pixel(5, 188))));
        QVERIFY2(near(frame.pixel(102, 96), Qt::black), qPrintable(describe(frame.pixel(102, 96))));
        QVERIFY2(near(frame.pixel(50, 96), Qt::white), qPrintable(describe(frame.pixel(50, 96))));
        QVERIFY2(near(frame.pixel(58, 96), Qt::black), qPrintable(describe(frame.pixel(58, 96))));
    }

    // A clip drawn upright, opaque and unblended has only its visible part
    // scaled by the decoder and copied in place; drawn any other way the
    // painter scales the whole picture. Both give the same frame.
    void plainDrawingMatchesThePainter_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("position");
        QTest::newRow("cover, portrait") << QSize(108, 192) << 1.0 << QPointF();
        QTest::newRow("cover, landscape") << QSize(320, 180) << 1.0 << QPointF();
        QTest::newRow("zoomed in, moved") << QSize(108, 192) << 1.7 << QPointF(0.13, -0.21);
        QTest::newRow("smaller than the frame") << QSize(108, 192) << 0.4 << QPointF(-0.2, 0.1);
        QTest::newRow("half off the edge") << QSize(200, 200) << 1.0 << QPointF(0.7, 0.0);
        QTest::newRow("odd sizes") << QSize(101, 77) << 1.3 << QPointF(0.05, 0.05);
    }
    void plainDrawingMatchesThePainter()
    {
        QFETCH(QSize, canvas);
        QFETCH(double, scale);
        QFETCH(QPointF, position);
        // Ramps across and down, so a picture placed a pixel off shows; the
        // colour is subsampled, as phones record, so the visible part starts
        // on whole colour samples.
        const QString detailed = dir.filePath(QStringLiteral("detailed.mp4"));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", "nullsrc=s=320x240:r=30:d=2,geq=lum=16+X*200/320:cb=128+Y*100/240-50:cr=128", "-c:v", "libx264", "-crf", "12",
                           "-pix_fmt", "yuv420p"},
                          detailed));
        Project project = fixture();
        project.overlays.clear();
        project.textOverlays.clear();
        project.videoClips = {clipOf(detailed, 0, 2)};
        project.videoClips[0].transform.scale = scale;
        project.videoClips[0].transform.position = position;
        Project turned = project;
        // Far too little to see, enough to leave the plain path.
        turned.videoClips[0].transform.rotation = 1e-9;
        const QImage plain = Renderer(project).renderFrame(0.5, canvas);
        const QImage painted = Renderer(turned).renderFrame(0.5, canvas);
        QCOMPARE(plain.size(), canvas);
        QCOMPARE(plain.format(), QImage::Format_RGB32);
        double sum = 0;
        int worst = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb a = plain.pixel(x, y), b = painted.pixel(x, y);
                const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                sum += d;
                worst = std::max(worst, d);
            }
        }
        const double mean = sum / (3.0 * canvas.width() * canvas.height());
        QVERIFY2(mean < 2.5, qPrintable(QStringLiteral("mean difference %1, worst %2").arg(mean).arg(worst)));
    }

    // A video with transparency (an animated GIF sticker, a PNG-coded
    // video): its left half opaque green, its right half see-through. Drawn
    // plainly, as the whole frame or over the red main track, what lies
    // beneath shows through its clear half, as it does when the painter
    // draws it turned by a hair.
    void seeThroughVideos_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QStringList>("encoding");
        QTest::addColumn<bool>("asOverlay");
        QTest::addColumn<QColor>("beneath");
        const QStringList png{"-c:v", "png"};
        const QStringList gif{"-filter_complex", "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128"};
        QTest::newRow("PNG video over the main track") << "mov" << png << true << QColor(Qt::red);
        QTest::newRow("PNG video as the main clip") << "mov" << png << false << QColor(Qt::black);
        QTest::newRow("GIF over the main track") << "gif" << gif << true << QColor(Qt::red);
        QTest::newRow("GIF as the main clip") << "gif" << gif << false << QColor(Qt::black);
    }
    void seeThroughVideos()
    {
        QFETCH(QString, container);
        QFETCH(QStringList, encoding);
        QFETCH(bool, asOverlay);
        QFETCH(QColor, beneath);
        const QString path = dir.filePath(QStringLiteral("clear-half.") + container);
        QVERIFY(makeMedia(QStringList{"-f", "lavfi", "-i",
                                      "nullsrc=s=64x64:r=10:d=3,format=rgba,geq=r=0:g=255:b=0:a='if(lt(X,32),255,0)'"}
                              + encoding,
                          path));
        Project project = fixture();
        project.textOverlays.clear();
        if (asOverlay) {
            project.overlays = {overlayOf(path, 0, 3, 0, {0, 0}, 1.0)};
        } else {
            project.videoClips = {clipOf(path, 0, 3)};
            project.overlays.clear();
        }
        Project turned = project;
        VideoClip& clip = asOverlay ? turned.overlays[0].video : turned.videoClips[0];
        clip.transform.rotation = 1e-9;
        for (const Project& drawn : {project, turned}) {
            const QImage frame = Renderer(drawn).renderFrame(1.0, kCanvas);
            QVERIFY2(near(frame.pixel(20, 96), Qt::green), qPrintable(describe(frame.pixel(20, 96))));
            QVERIFY2(near(frame.pixel(88, 96), beneath), qPrintable(describe(frame.pixel(88, 96))));
        }
    }

    // A draft written elsewhere may place a clip absurdly far away: it is
    // off the frame, drawn plainly or not, never wrapped back onto it.
    void farAwayClipsAreOffTheFrame_data()
    {
        QTest::addColumn<QPointF>("position");
        QTest::newRow("far right") << QPointF(2e7, 0);
        QTest::newRow("far down") << QPointF(0, -1.2e7);
        QTest::newRow("past every integer") << QPointF(-1e20, 0);
        QTest::newRow("at the end of the number range") << QPointF(1e300, 1e300);
    }
    void farAwayClipsAreOffTheFrame()
    {
        QFETCH(QPointF, position);
        Project project = fixture();
        project.overlays.clear();
        project.textOverlays.clear();
        project.videoClips = {clipOf(red, 0, 5)};
        project.videoClips[0].transform.position = position;
        Project turned = project;
        turned.videoClips[0].transform.rotation = 1e-9;
        for (const Project& drawn : {project, turned}) {
            const QImage frame = Renderer(drawn).renderFrame(1.0, kCanvas);
            for (const QPoint at : {QPoint(0, 0), QPoint(54, 96), QPoint(107, 191), QPoint(3, 150)})
                QVERIFY2(near(frame.pixel(at), Qt::black, 0), qPrintable(describe(frame.pixel(at))));
        }
    }

    // Rotations are counter-clockwise on screen: the white left half of the
    // clip turns to the bottom at a quarter turn.
    void rotation_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QPoint>("white");
        QTest::addColumn<QPoint>("black");
        QTest::newRow("none") << 0.0 << QPoint(30, 96) << QPoint(78, 96);
        QTest::newRow("quarter turn") << M_PI / 2 << QPoint(54, 150) << QPoint(54, 40);
        QTest::newRow("quarter turn back") << -M_PI / 2 << QPoint(54, 40) << QPoint(54, 150);
        QTest::newRow("half turn") << M_PI << QPoint(78, 96) << QPoint(30, 96);
    }
    void rotation()
    {
        QFETCH(double, rotation);
        QFETCH(QPoint, white);
        QFETCH(QPoint, black);
        Project project = fixture();
        project.videoClips = {clipOf(halves, 0, 5)};
        project.videoClips[0].transform.rotation = rotation;
        project.overlays.clear();
        Renderer renderer(project);
        const QImage frame = renderer.renderFrame(0.5, kCanvas);
        QVERIFY2(near(frame.pixel(white), Qt::white), qPrintable(describe(frame.pixel(white))));
        QVERIFY2(near(frame.pixel(black), Qt::black), qPrintable(describe(frame.pixel(black))));
    }

    // A green overlay over the red main track, blended by its "blendMode".
    void blendModes_data()
    {
        QTest::addColumn<QJsonValue>("mode");
        QTest::addColumn<QColor>("seen");
        QTest::newRow("missing is normal") << QJsonValue() << QColor(0, 255, 0);
        QTest::newRow("normal") << QJsonValue(QStringLiteral("normal")) << QColor(0, 255, 0);
        QTest::newRow("multiply") << QJsonValue(QStringLiteral("multiply")) << QColor(0, 0, 0);
        QTest::newRow("screen") << QJsonValue(QStringLiteral("screen")) << QColor(255, 255, 0);
    }
    void blendModes()
    {
        QFETCH(QJsonValue, mode);
        QFETCH(QColor, seen);
        Project project = fixture();
        project.overlays = {overlayOf(green, 1, 2, 0, {0.25, 0.25}, 0.25)};
        if (!mode.isUndefined())
            project.overlays[0].video.raw.insert(QStringLiteral("blendMode"), mode);
        Renderer renderer(project);
        const QImage frame = renderer.renderFrame(2.0, kCanvas);
        QVERIFY2(near(frame.pixel(81, 48), seen), qPrintable(describe(frame.pixel(81, 48))));
        QVERIFY(near(frame.pixel(27, 144), Qt::red));
    }

    // The picture of a clip at timeline time t is its media at
    // (t - start) x speed + sourceStart; the media turns blue at 5 s.
    void sourceTime_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("sourceStart");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("time");
        QTest::addColumn<QColor>("seen");
        QTest::newRow("double speed, before") << 2.0 << 1.0 << 2.0 << 3.9 << QColor(255, 0, 0);
        QTest::newRow("double speed, after") << 2.0 << 1.0 << 2.0 << 4.1 << QColor(0, 0, 255);
        QTest::newRow("from 4 s, before") << 2.0 << 4.0 << 1.0 << 2.9 << QColor(255, 0, 0);
        QTest::newRow("from 4 s, after") << 2.0 << 4.0 << 1.0 << 3.1 << QColor(0, 0, 255);
        QTest::newRow("half speed, before") << 0.0 << 3.0 << 0.5 << 3.8 << QColor(255, 0, 0);
        QTest::newRow("half speed, after") << 0.0 << 3.0 << 0.5 << 4.2 << QColor(0, 0, 255);
    }
    void sourceTime()
    {
        QFETCH(double, start);
        QFETCH(double, sourceStart);
        QFETCH(double, speed);
        QFETCH(double, time);
        QFETCH(QColor, seen);
        Project project = fixture();
        project.videoClips = {clipOf(switching, start, 8)};
        project.videoClips[0].sourceStart = sourceStart;
        project.videoClips[0].speed = speed;
        project.overlays.clear();
        Renderer renderer(project);
        const QImage frame = renderer.renderFrame(time, kCanvas);
        QVERIFY2(near(frame.pixel(54, 150), seen), qPrintable(describe(frame.pixel(54, 150))));
    }

    void overlaysByLayer()
    {
        Renderer renderer(fixture());
        const QImage frame = renderer.renderFrame(2.0, kCanvas);
        // Overlays are centred at (0.75 W, 0.25 H): y grows upwards.
        const QPoint centre(81, 48);
        QVERIFY2(near(frame.pixel(centre), Qt::green), qPrintable(describe(frame.pixel(centre))));
        // The layer-0 overlay is bigger and shows around the other two; its
        // left half is white, its right half black.
        QVERIFY2(near(frame.pixel(81 - 40, 48), Qt::white), qPrintable(describe(frame.pixel(41, 48))));
        QVERIFY2(near(frame.pixel(106, 48), Qt::black), qPrintable(describe(frame.pixel(106, 48))));
        // The other side of the frame shows the main track.
        QVERIFY(near(frame.pixel(27, 144), Qt::red));

        Project swapped = fixture();
        swapped.overlays.swapItemsAt(0, 1);
        Renderer second(swapped);
        QVERIFY(near(second.renderFrame(2.0, kCanvas).pixel(centre), Qt::yellow));
        // Outside their time, overlays are gone.
        QVERIFY(near(second.renderFrame(3.0, kCanvas).pixel(centre), Qt::red));
    }

    void invisibleAndMissingClips()
    {
        Project project = fixture();
        project.overlays[0].video.transform.opacity = 0;
        project.overlays[1].video.transform.scale = 0;
        project.overlays[2].video.assetID = ProjectStore::toFileUrl(dir.filePath(QStringLiteral("gone.mov")));
        Renderer renderer(project);
        const QImage frame = renderer.renderFrame(2.0, kCanvas);
        QVERIFY(near(frame.pixel(81, 48), Qt::red));
        QVERIFY(near(frame.pixel(41, 48), Qt::red));
        // A missing main-track clip leaves black, every time it's asked.
        project.videoClips[0].assetID = project.overlays[2].video.assetID;
        renderer.setProject(project);
        QVERIFY(near(renderer.renderFrame(5.0, kCanvas).pixel(54, 96), Qt::black));
        QVERIFY(near(renderer.renderFrame(5.1, kCanvas).pixel(54, 96), Qt::black));
    }

    void textsAndStickersDrawOnTop()
    {
        Project project = fixture();
        project.raw.insert(QStringLiteral("stickers"),
                           QJsonArray{QJsonObject{{"timelineRange", QJsonObject{{"start", 6}, {"duration", 1}}},
                                                  {"imageName", "X"}}});
        Renderer renderer(project);
        const QImage plain = renderer.renderFrame(5.5, kCanvas);
        for (int y = 0; y < kCanvas.height(); ++y)
            for (int x = 0; x < kCanvas.width(); ++x)
                QVERIFY(near(plain.pixel(x, y), Qt::red));
        QVERIFY(renderer.renderFrame(4.5, kCanvas) != plain);
        QVERIFY(renderer.renderFrame(6.5, kCanvas) != plain);
        // A text whose words are blank draws nothing.
        project.textOverlays[0].text = QStringLiteral("  ");
        renderer.setProject(project);
        QCOMPARE(renderer.renderFrame(4.5, kCanvas), plain);
    }

    // Edits that keep a clip (moved, or handed over again) keep its picture.
    void setProjectFollowsEdits()
    {
        Project project = fixture();
        Renderer renderer(project);
        QVERIFY(near(renderer.renderFrame(5.0, kCanvas).pixel(54, 150), Qt::red));
        project.videoClips.swapItemsAt(0, 1);
        project.relayout();
        renderer.setProject(project);
        QVERIFY(near(renderer.renderFrame(1.0, kCanvas).pixel(54, 150), Qt::blue));
        QVERIFY(near(renderer.renderFrame(5.0, kCanvas).pixel(54, 150), Qt::red));
        // The same file on two clips: each has its own place in it.
        project.videoClips = {clipOf(red, 0, 2), clipOf(red, 2, 2)};
        project.videoClips[1].sourceStart = 8;
        renderer.setProject(project);
        QVERIFY(near(renderer.renderFrame(1.0, kCanvas).pixel(54, 150), Qt::red));
        QVERIFY(near(renderer.renderFrame(3.0, kCanvas).pixel(54, 150), Qt::red));
    }

    // The fixture's sound: 0.8 / 0.4 on a lane at half volume, fading in over
    // the first second and out over the last two.
    void fixtureMix_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("level");
        QTest::newRow("fade in half way") << 0.5 << 0.5 * 0.5;
        QTest::newRow("full") << 1.5 << 0.5;
        QTest::newRow("fade out half way") << 3.0 << 0.5 * 0.5;
        QTest::newRow("after") << 4.5 << 0.0;
    }
    void fixtureMix()
    {
        QFETCH(double, time);
        QFETCH(double, level);
        MixPlan plan = buildMixPlan(fixture());
        std::vector<float> out(2 * 1024);
        const double from = time - 0.01;
        mixAudio(plan, from, 1024, out.data());
        const std::size_t at = std::size_t(0.01 * 48000) * 2;
        QVERIFY2(std::abs(out[at] - 0.8 * level) < 2e-3, qPrintable(QString::number(out[at])));
        QVERIFY2(std::abs(out[at + 1] - 0.4 * level) < 2e-3, qPrintable(QString::number(out[at + 1])));
    }
};

QTEST_MAIN(RendererTest)
#include "tst_renderer.moc"
