// What the compositor paints from: camera frames of every format swscale is
// given, converted whole and cut and scaled to where they are drawn (checked
// against the frame's own colours and against drawing the whole picture), and
// the title and chat layers sized from the text's layout (checked against
// painting the same texts straight onto the canvas).

#include "live/camera_frames.h"
#include "live/canvas_painter.h"
#include "support/gui_test_main.h"

#include <QPainter>
#include <QTest>
#include <QVideoFrameFormat>

#include <algorithm>
#include <cstring>

using namespace kavo;

Q_DECLARE_METATYPE(QVideoFrameFormat::PixelFormat)

namespace {

// Limited-range BT.709 YUV of four colour blocks: red and blue on the top
// half, green and white at the bottom; the left blocks a third of the width.
struct Yuv { int y, u, v; };
constexpr Yuv kRed{63, 102, 240}, kBlue{32, 240, 118}, kGreen{173, 42, 26}, kWhite{235, 128, 128};

QRgb rgbOf(const Yuv& c)
{
    return c.y == kRed.y ? qRgb(255, 0, 0) : c.y == kBlue.y ? qRgb(0, 0, 255) : c.y == kGreen.y ? qRgb(0, 255, 0)
                                                                                : qRgb(255, 255, 255);
}

Yuv blockAt(int x, int y, QSize size)
{
    const bool left = x < size.width() / 3;
    const bool top = y < size.height() / 2;
    return top ? (left ? kRed : kBlue) : (left ? kGreen : kWhite);
}

// A frame of `format` holding the four blocks (packed RGB formats get the
// blocks' RGB values).
QVideoFrame blockFrame(QVideoFrameFormat::PixelFormat format, QSize size)
{
    QVideoFrameFormat surface(size, format);
    surface.setColorSpace(QVideoFrameFormat::ColorSpace_BT709);
    surface.setColorRange(QVideoFrameFormat::ColorRange_Video);
    QVideoFrame frame(surface);
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    const int w = size.width(), h = size.height();
    auto plane = [&](int p, int x, int y, int bytesPerSample = 1) {
        return frame.bits(p) + y * frame.bytesPerLine(p) + x * bytesPerSample;
    };
    using F = QVideoFrameFormat;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Yuv c = blockAt(x, y, size);
            switch (format) {
            case F::Format_NV12:
            case F::Format_NV21:
                *plane(0, x, y) = uchar(c.y);
                if (x % 2 == 0 && y % 2 == 0) {
                    uchar* uv = plane(1, x, y / 2);
                    uv[0] = uchar(format == F::Format_NV12 ? c.u : c.v);
                    uv[1] = uchar(format == F::Format_NV12 ? c.v : c.u);
                }
                break;
            case F::Format_YUV420P:
            case F::Format_YV12: {
                *plane(0, x, y) = uchar(c.y);
                const int u = format == F::Format_YUV420P ? 1 : 2;
                if (x % 2 == 0 && y % 2 == 0) {
                    *plane(u, x / 2, y / 2) = uchar(c.u);
                    *plane(3 - u, x / 2, y / 2) = uchar(c.v);
                }
                break;
            }
            case F::Format_YUYV:
            case F::Format_UYVY: {
                uchar* pair = plane(0, x & ~1, y, 2);
                const bool yuyv = format == F::Format_YUYV;
                pair[(x & 1) * 2 + (yuyv ? 0 : 1)] = uchar(c.y);
                pair[yuyv ? 1 : 0] = uchar(c.u);
                pair[yuyv ? 3 : 2] = uchar(c.v);
                break;
            }
            case F::Format_BGRA8888: {
                const QRgb rgb = rgbOf(c);
                uchar* px = plane(0, x, y, 4);
                px[0] = uchar(qBlue(rgb));
                px[1] = uchar(qGreen(rgb));
                px[2] = uchar(qRed(rgb));
                px[3] = 255;
                break;
            }
            default:
                break;
            }
        }
    frame.unmap();
    return frame;
}

int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// The largest difference between two pictures of one size, leaving out
// pixels within `edge` of a colour edge of the reference (where two ways
// of filtering may differ).
int worstAwayFromEdges(const QImage& reference, const QImage& other, int edge)
{
    int worst = 0;
    for (int y = edge; y < reference.height() - edge; ++y)
        for (int x = edge; x < reference.width() - edge; ++x) {
            const QRgb p = reference.pixel(x, y);
            bool flat = true;
            for (int dy = -edge; dy <= edge && flat; ++dy)
                for (int dx = -edge; dx <= edge && flat; ++dx)
                    flat = channelDifference(reference.pixel(x + dx, y + dy), p) < 24;
            if (flat)
                worst = std::max(worst, channelDifference(p, other.pixel(x, y)));
        }
    return worst;
}

QImage composed(const CanvasInputs& in, OverlayCache* cache)
{
    return composeCanvas(in, cache);
}

// Blending a premultiplied layer rounds half-transparent pixels a few
// levels differently; anything missing or cut off differs by far more.
bool samePicture(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && worstAwayFromEdges(a, b, 0) <= 8;
}

} // namespace

class TestComposeInputs : public QObject
{
    Q_OBJECT

private slots:
    void framesConvert_data();
    void framesConvert();
    void fittedFramesMatchCoverDrawing_data();
    void fittedFramesMatchCoverDrawing();
    void coverCropIsCentredAndEven();
    void overlayLayersHoldEverythingPainted_data();
    void overlayLayersHoldEverythingPainted();
    void backgroundOverlaysShowOnceReady();
};

void TestComposeInputs::framesConvert_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::newRow("NV12") << QVideoFrameFormat::Format_NV12;
    QTest::newRow("NV21") << QVideoFrameFormat::Format_NV21;
    QTest::newRow("YUYV") << QVideoFrameFormat::Format_YUYV;
    QTest::newRow("UYVY") << QVideoFrameFormat::Format_UYVY;
    QTest::newRow("YUV420P") << QVideoFrameFormat::Format_YUV420P;
    QTest::newRow("YV12") << QVideoFrameFormat::Format_YV12;
    QTest::newRow("BGRA") << QVideoFrameFormat::Format_BGRA8888;
}

void TestComposeInputs::framesConvert()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    const QSize size(96, 64);
    const QVideoFrame frame = blockFrame(format, size);
    QVERIFY(frame.isValid());
    QImage expected(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            expected.setPixel(x, y, rgbOf(blockAt(x, y, size)));
    CameraFrameConverter converter;
    const QImage ours = converter.convert(frame);
    QCOMPARE(ours.size(), size);
    QCOMPARE(ours.format(), QImage::Format_RGB32);
    // The frame's own colours, by the BT.709 limited-range matrix it says
    // it uses, in their places.
    QVERIFY2(worstAwayFromEdges(expected, ours, 2) <= 8, qPrintable(QString::number(worstAwayFromEdges(expected, ours, 2))));
    // A second frame through the same converter (its state kept) is right too.
    QVERIFY(worstAwayFromEdges(expected, converter.convert(frame), 2) <= 8);
}

void TestComposeInputs::fittedFramesMatchCoverDrawing_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<bool>("mirror");
    const auto nv12 = QVideoFrameFormat::Format_NV12;
    QTest::newRow("landscape camera on a tall canvas") << nv12 << QSize(192, 108) << QSize(108, 192) << false;
    QTest::newRow("the same, mirrored") << nv12 << QSize(192, 108) << QSize(108, 192) << true;
    QTest::newRow("enlarged on a wide canvas") << nv12 << QSize(160, 90) << QSize(320, 180) << true;
    QTest::newRow("shrunk to a picture-in-picture") << QVideoFrameFormat::Format_YUYV << QSize(320, 180) << QSize(78, 58)
                                                    << true;
}

void TestComposeInputs::fittedFramesMatchCoverDrawing()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QSize, frameSize);
    QFETCH(QSize, target);
    QFETCH(bool, mirror);
    const QVideoFrame frame = blockFrame(format, frameSize);
    CameraFrameConverter converter;
    const QImage fitted = converter.convert(frame, coverCrop(frameSize, target), target, mirror);
    QCOMPARE(fitted.size(), target);
    // What drawing the whole picture with drawCover gives.
    QImage reference(target, QImage::Format_RGB32);
    reference.fill(Qt::black);
    QPainter painter(&reference);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawCover(painter, converter.convert(frame), QRectF(QPointF(0, 0), QSizeF(target)), mirror);
    painter.end();
    const int worst = worstAwayFromEdges(reference, fitted, 3);
    QVERIFY2(worst <= 10, qPrintable(QString::number(worst)));
}

void TestComposeInputs::coverCropIsCentredAndEven()
{
    // A 16:9 picture covering a 9:16 target keeps its middle 9/16ths…
    const QRect tall = coverCrop({1920, 1080}, {1080, 1920});
    QVERIFY(std::abs(tall.width() - 608) <= 2);
    QCOMPARE(tall.height(), 1080);
    QVERIFY(std::abs(tall.center().x() - 960) <= 2);
    // … and the same shape keeps all of it.
    QCOMPARE(coverCrop({1920, 1080}, {960, 540}), QRect(0, 0, 1920, 1080));
    for (const QRect& r : {tall, coverCrop({1281, 721}, {389, 292}), coverCrop({640, 480}, {1080, 1920})}) {
        QCOMPARE(r.x() % 2, 0);
        QCOMPARE(r.y() % 2, 0);
        QCOMPARE(r.width() % 2, 0);
        QCOMPARE(r.height() % 2, 0);
    }
}

void TestComposeInputs::overlayLayersHoldEverythingPainted_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("lines");
    const QString unbroken = QStringLiteral("spam:") + QString(120, QLatin1Char('W'));
    const QStringList chat{QStringLiteral("ann: hi"), QStringLiteral("bob: hello there 🔥🔥"),
                           QStringLiteral("cat: a much longer line that wraps onto a second row of the box and a third")};
    QTest::newRow("tall, title and chat") << QSize(540, 960) << QStringLiteral("Night stream") << chat;
    QTest::newRow("wide, title and chat") << QSize(960, 540) << QStringLiteral("Night stream") << chat;
    QTest::newRow("a word wider than the box") << QSize(540, 960) << QString() << QStringList{unbroken};
    QTest::newRow("a title that wraps, with emoji")
        << QSize(540, 960) << QStringLiteral("Friday night speedrun 🔥 all bosses, no damage, chat picks the route")
        << QStringList{};
    QTest::newRow("more lines than fit") << QSize(960, 540) << QString() << (chat + chat + chat);
}

void TestComposeInputs::overlayLayersHoldEverythingPainted()
{
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(QStringList, lines);
    CanvasInputs in;
    in.size = size;
    in.testPattern = true;
    in.wallSeconds = 1000;
    in.title = title;
    in.chatOverlay = true;
    in.chatLines = lines;
    OverlayCache cache;
    const QImage direct = composed(in, nullptr);
    const QImage cached = composed(in, &cache);
    const int worst = worstAwayFromEdges(direct, cached, 0);
    QVERIFY2(worst <= 6, qPrintable(QString::number(worst)));
}

void TestComposeInputs::backgroundOverlaysShowOnceReady()
{
    CanvasInputs in;
    in.size = {540, 960};
    in.chatOverlay = true;
    in.title = QStringLiteral("Night stream");
    in.chatLines = {QStringLiteral("ann: hi")};
    OverlayCache cache(true);
    QTRY_VERIFY_WITH_TIMEOUT(samePicture(composed(in, nullptr), composed(in, &cache)), 10000);
    // A change shows too.
    in.chatLines << QStringLiteral("bob: a second line");
    QTRY_VERIFY_WITH_TIMEOUT(samePicture(composed(in, nullptr), composed(in, &cache)), 10000);
    // Layers painted for another canvas size are never blended: the first
    // tick at the new size has none yet.
    in.size = {960, 540};
    CanvasInputs bare = in;
    bare.title.clear();
    bare.chatLines.clear();
    QVERIFY(samePicture(composed(bare, nullptr), composed(in, &cache)));
    QTRY_VERIFY2_WITH_TIMEOUT(samePicture(composed(in, nullptr), composed(in, &cache)),
                              qPrintable(QString::number(worstAwayFromEdges(composed(in, nullptr), composed(in, &cache), 0))), 10000);
}

KAVO_GUI_TEST_MAIN(TestComposeInputs)

#include "tst_compose_inputs.moc"
