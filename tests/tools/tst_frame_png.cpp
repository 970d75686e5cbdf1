// get_frame's PNG writer: the file ffmpeg and Qt both read back gives every
// pixel as it was rendered, alpha included, and a flat picture still makes
// a small file.

#include "support/process_helpers.h"
#include "tools/frame_png.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using namespace kavo;

namespace {

// Colour bars with grain, as a phone frame has it.
QImage grainy(QSize size, QImage::Format format, quint32 seed)
{
    QImage image(size, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int grain = int(random.bounded(48u)) - 24;
            const int alpha = format == QImage::Format_RGB32 ? 255 : int(random.bounded(256u));
            const QColor base = QColor::fromHsv(x * 359 / std::max(1, size.width() - 1), 200, 180);
            image.setPixelColor(x, y, QColor(std::clamp(base.red() + grain, 0, 255),
                                             std::clamp(base.green() + grain, 0, 255),
                                             std::clamp(base.blue() + grain, 0, 255), alpha));
        }
    }
    return image;
}

} // namespace

class TestFramePng : public QObject {
    Q_OBJECT

private slots:
    void pixelsComeBack_data();
    void pixelsComeBack();
    void flatPictureIsSmall();
    void nullImageIsNoFile();
};

void TestFramePng::pixelsComeBack_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("grainy, odd size") << grainy(QSize(301, 173), QImage::Format_RGB32, 1) << false;
    // Big enough to be compressed in pieces side by side.
    QTest::newRow("grainy, in pieces") << grainy(QSize(1080, 720), QImage::Format_RGB32, 5) << false;
    QTest::newRow("see-through, in pieces") << grainy(QSize(700, 480), QImage::Format_ARGB32_Premultiplied, 6) << true;
    QTest::newRow("one pixel") << grainy(QSize(1, 1), QImage::Format_RGB32, 2) << false;
    QTest::newRow("see-through, premultiplied")
        << grainy(QSize(64, 37), QImage::Format_ARGB32_Premultiplied, 3) << true;
    QTest::newRow("see-through, straight") << grainy(QSize(50, 20), QImage::Format_ARGB32, 4) << true;
}

void TestFramePng::pixelsComeBack()
{
    QFETCH(QImage, image);
    QFETCH(bool, alpha);
    const QByteArray png = fastPng(image);
    QVERIFY(!png.isEmpty());

    // As Qt's own writer would store them: straight alpha, 8 bits a channel.
    const QImage expected = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const QImage read = QImage::fromData(png, "PNG");
    QVERIFY(!read.isNull());
    QCOMPARE(read.convertToFormat(expected.format()), expected);

    // ffmpeg, another reader, decodes the same bytes.
    const auto dir = test::makeTempDir();
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("frame.png"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(png), png.size());
    file.close();
    const QString raw = dir.filePath("frame.raw");
    QString output;
    QVERIFY2(test::runProgram("ffmpeg", {"-v", "error", "-i", file.fileName(), "-f", "rawvideo", "-pix_fmt",
                                         alpha ? "rgba" : "rgb24", raw},
                              &output),
             qPrintable(output));
    QFile decoded(raw);
    QVERIFY(decoded.open(QIODevice::ReadOnly));
    QByteArray pixels;
    for (int y = 0; y < expected.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(expected.constScanLine(y)),
                      expected.width() * (alpha ? 4 : 3));
    QVERIFY(decoded.readAll() == pixels);
}

void TestFramePng::flatPictureIsSmall()
{
    // A title on a plain background: the runs compress to almost nothing.
    QImage image(1080, 1920, QImage::Format_RGB32);
    image.fill(QColor("#20242C"));
    QPainter painter(&image);
    painter.fillRect(QRect(140, 800, 800, 200), QColor("#FFD60A"));
    painter.end();
    const QByteArray png = fastPng(image);
    QVERIFY2(png.size() < 40 * 1024, qPrintable(QString::number(png.size())));
    QCOMPARE(QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32), image);
}

void TestFramePng::nullImageIsNoFile()
{
    QVERIFY(fastPng(QImage()).isEmpty());
}

QTEST_MAIN(TestFramePng)
#include "tst_frame_png.moc"
