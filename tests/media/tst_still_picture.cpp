// Pictures as still clips: probed, decoded for the renderer and exported,
// all through one reader, upright as the file says. Fixtures are made by
// ffmpeg, libheif's heif-enc and Qt's own writers; a JPEG gets its EXIF
// orientation written byte by byte.

#include "media/exporter.h"
#include "media/media_probe.h"
#include "media/video_decoder.h"

#include "media_tools.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

// The same values as the 0xdc1e1e and 0x1e1edc given to ffmpeg for the fixtures; change them
// together.
const QColor kRed(220, 30, 30);
const QColor kBlue(30, 30, 220);

// An APP1 segment holding one EXIF entry: Orientation = value.
QByteArray exifOrientation(quint16 value)
{
    // "MM" makes the numbers big-endian, and the final 8 is the offset of the directory, right
    // after this header. The length is passed because the bytes hold zeros, which would otherwise
    // end the string.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                         // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8); // Orientation, SHORT, 1
    // The value field is four bytes wide and a SHORT fills the first two, so orientation 6 is
    // written as 00 06 00 00.
    tiff += char(value >> 8);
    tiff += char(value & 0xff);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The length counts its own two bytes but not the marker: 6 bytes of "Exif" header and 26 of
    // TIFF data make 32, so 34 is written.
    const int length = int(payload.size()) + 2;
    QByteArray segment("\xff\xe1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    return segment + payload;
}

// The tolerance leaves room for lossy encoding and colour conversion. The halves still can't be
// confused: red needs a red channel of at least 172, blue one of at most 78.
bool near(QRgb pixel, const QColor& colour, int tolerance = 48)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
           && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("%1,%2,%3").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

// Red in the first half along the longer side, blue in the second.
void checkHalves(const QImage& image, const char* where)
{
    // A failing check returns from this helper only, so the caller carries on, though the test is
    // marked as failed.
    QVERIFY2(!image.isNull(), where);
    const bool wide = image.width() >= image.height();
    // The samples lie at a quarter and three quarters of the longer side, away from the middle
    // where lossy formats blend the colours. In a 64 x 32 picture they are (16, 16) and (48, 16).
    const QPoint first = wide ? QPoint(image.width() / 4, image.height() / 2) : QPoint(image.width() / 2, image.height() / 4);
    const QPoint second = wide ? QPoint(image.width() * 3 / 4, image.height() / 2)
                               : QPoint(image.width() / 2, image.height() * 3 / 4);
    QVERIFY2(near(image.pixel(first), kRed), qPrintable(QString(where) + " first half " + describe(image.pixel(first))));
    QVERIFY2(near(image.pixel(second), kBlue),
             qPrintable(QString(where) + " second half " + describe(image.pixel(second))));
}

} // namespace

// The fixtures are made once in initTestCase and shared by all rows. If ffmpeg or heif-enc fails
// there, no test is run.
class StillPictureTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // 64 x 32: red left half, blue right half.
        const QString halves = QStringLiteral("color=c=0xdc1e1e:s=32x32,pad=64:32:0:0:0x1e1edc");
        // The source is a red 32 x 32 square; padding it to 64 x 32 from the top left corner adds
        // the blue half on the right. The still fixtures below are made from this PNG, so it has
        // to come first.
        QVERIFY(makeMedia({"-f", "lavfi", "-i", halves, "-frames:v", "1"}, path("halves.png")));
        QVERIFY(makeMedia({"-i", path("halves.png"), "-c:v", "libwebp", "-lossless", "1"}, path("halves.webp")));
        QVERIFY(makeMedia({"-i", path("halves.png"), "-c:v", "tiff"}, path("halves.tiff")));
        QVERIFY(makeMedia({"-f", "lavfi", "-i", halves + QStringLiteral(",fps=5"), "-t", "1", "-c:v", "libwebp_anim",
                           "-lossless", "1", "-loop", "0"},
                          path("animated.webp")));
        QVERIFY(makeMedia({"-i", path("halves.png"), "-q:v", "2"}, path("plain.jpg")));
        QVERIFY(runTool(QStringLiteral("heif-enc"), {"-q", "95", "-o", path("halves.heic"), path("halves.png")}));

        const QImage source(path("halves.png"));
        QVERIFY(!source.isNull());
        QVERIFY(source.save(path("halves.xpm"), "XPM"));
        QVERIFY(source.save(path("halves.ico"), "ICO"));

        // The JPEG's pixels stored sideways: orientation 6 turns them a
        // quarter clockwise, so the left (red) half ends up on top.
        QFile plain(path("plain.jpg"));
        QVERIFY(plain.open(QIODevice::ReadOnly));
        QByteArray jpeg = plain.readAll();
        QVERIFY(jpeg.startsWith("\xff\xd8"));
        // Offset 2 is just after the start marker checked above, so the EXIF segment becomes the
        // first one in the file.
        jpeg.insert(2, exifOrientation(6));
        QVERIFY(writeFile(path("turned.jpg"), jpeg));

        // An animated WebP cut short: its header promises a picture the
        // bytes no longer hold.
        QFile animated(path("animated.webp"));
        QVERIFY(animated.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(path("damaged.webp"), animated.read(60)));
    }

    void readsUpright_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("png") << "halves.png" << QSize(64, 32);
        QTest::newRow("webp") << "halves.webp" << QSize(64, 32);
        QTest::newRow("animated webp: first frame") << "animated.webp" << QSize(64, 32);
        QTest::newRow("tiff") << "halves.tiff" << QSize(64, 32);
        QTest::newRow("xpm") << "halves.xpm" << QSize(64, 32);
        QTest::newRow("ico") << "halves.ico" << QSize(64, 32);
        QTest::newRow("heic") << "halves.heic" << QSize(64, 32);
        // Stored as 64 x 32, but the quarter turn swaps the sides, so every reader must report 32
        // x 64.
        QTest::newRow("jpeg, exif orientation 6") << "turned.jpg" << QSize(32, 64);
    }
    void readsUpright()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        const MediaInfo info = probeMedia(path(file));
        QVERIFY2(info.ok, qPrintable(info.error));
        QVERIFY(info.hasVideo);
        QCOMPARE(info.size, size);

        VideoDecoder decoder(path(file));
        QVERIFY(decoder.isOpen());
        QCOMPARE(decoder.size(), size);
        // A still shows the same picture at any time, and the step from 1.5 back to 0.2 checks
        // that going backwards works too.
        for (double t : {0.0, 1.5, 0.2}) {
            // An empty QSize asks for the picture's own size.
            const QImage frame = decoder.frameAt(t, QSize());
            QCOMPARE(frame.size(), size);
            checkHalves(frame, "decoded");
        }
        QCOMPARE(decoder.frameAt(0, size / 2).size(), size / 2);

        const QString out = path(file + QStringLiteral(".mp4"));
        QString error;
        QVERIFY2(exportStill(path(file), 1, out, &error), qPrintable(error));
        QByteArray rgb;
        // Reads the first frame back as bare RGB bytes on standard output, so the exported file is
        // judged by ffmpeg and not by the code under test.
        QVERIFY(runTool(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", out, "-frames:v", "1",
                                                   "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                        &rgb));
        // QImage uses the buffer below without copying or checking it, so the byte count must be
        // right first: 64 x 32 x 3 is 6144. For the same reason rgb has to outlive the image.
        QCOMPARE(rgb.size(), size.width() * size.height() * 3);
        const QImage exported(reinterpret_cast<const uchar*>(rgb.constData()), size.width(), size.height(),
                              size.width() * 3, QImage::Format_RGB888);
        checkHalves(exported, "exported");
    }

    // A picture that can't be read fails with a sentence everywhere: never
    // a black clip.
    void unreadablePictures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("damaged animated webp") << "damaged.webp";
        QTest::newRow("text named .xpm") << "notes.xpm";
        QTest::newRow("text named .heic") << "notes.heic";
    }
    void unreadablePictures()
    {
        QFETCH(QString, file);
        // Both files are written for each row, so a row can also be run on its own.
        QVERIFY(writeFile(path("notes.xpm"), "/* XPM */ but no picture follows\n"));
        // The literal is split in two because the "f" of "ftyp" would otherwise be read as another
        // hex digit of \x18. The file begins like a HEIC and then holds only filler.
        QVERIFY(writeFile(path("notes.heic"), QByteArray("\x00\x00\x00\x18" "ftypheic", 12) + QByteArray(40, 'x')));
        const MediaInfo info = probeMedia(path(file));
        QVERIFY(!info.ok);
        QVERIFY(!info.error.isEmpty());
        VideoDecoder decoder(path(file));
        QVERIFY(!decoder.isOpen());
        // A decoder that failed to open can still be asked for a frame and answers with a null
        // image.
        QVERIFY(decoder.frameAt(0, QSize()).isNull());
        QString error;
        QVERIFY(!exportStill(path(file), 1, path("never.mp4"), &error));
        QCOMPARE(error, QStringLiteral("That picture couldn't be read."));
        // A failed export must leave no file behind. The rows share this name, so a leftover would
        // also fail the rows after it.
        QVERIFY(!QFile::exists(path("never.mp4")));
    }
};

// Starts a GUI application, not just a core one, before the tests run.
QTEST_MAIN(StillPictureTest)
#include "tst_still_picture.moc"
