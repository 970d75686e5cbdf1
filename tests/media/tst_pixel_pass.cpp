/*
 * Checks a per-pixel picture pass, its mask function and its two-picture transitions against
 * colours worked out by hand. Small helpers build noise or flat pictures; the tests run these
 * through apply(), maskAlpha() or transition() and read single pixels back. Most tests are table
 * driven: a slot ending in _data fills rows, and Qt Test runs the slot of the same base name once
 * per row. apply() changes its picture in place and leaves it premultiplied, so tests on
 * translucent pixels must undo that or compare premultiplied values. The tests share no picture or
 * grade, but one of them changes the global thread pool and has to put it back.
 */
#include "media/pixel_pass.h"

#include <QRandomGenerator>
#include <QThreadPool>
#include <QtTest>

#include <cmath>

using namespace kavo::effects;

namespace {

// The same seed gives the same picture, so a failure can be repeated. Alpha is random too, which
// makes premultiplication visible in the result; a target format without alpha drops it in the
// final conversion.
QImage noise(int w, int h, quint32 seed, QImage::Format format = QImage::Format_ARGB32)
{
    // Filled as ARGB32 whatever format was asked for, because the loop writes whole 32-bit QRgb
    // values. A 24-bit format such as RGB888 would be overrun that way, so the conversion has to
    // come last.
    QImage image(w, h, QImage::Format_ARGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = rng.generate();
    }
    return image.convertToFormat(format);
}

QImage solid(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// One pixel through the pass, read back without premultiplication.
QColor graded(QColor in, const Grade& grade)
{
    QImage image = solid(1, 1, in);
    apply(image, grade);
    // pixel() returns the stored premultiplied value. Colour 179 at alpha 100 is held as about 70
    // (179 x 100 / 255), so without this step translucent colours would look far too dark.
    return QColor::fromRgba(qUnpremultiply(image.pixel(0, 0)));
}

// The tolerance holds for each channel by itself, alpha included; differences are not added up.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance
        && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Switches on many stages at once, so that a comparison of two runs covers them together. The key
// colour, tolerance, mask centre and the other members not set here keep their defaults.
Grade fullGrade()
{
    Grade g;
    g.brightness = 0.05;
    g.contrast = 0.3;
    g.saturation = -0.2;
    g.temperature = 0.4;
    g.vignette = 0.5;
    g.fade = 0.1;
    g.sharpness = 0.6;
    g.chromaKey = true;
    g.maskShape = 6;
    g.maskRotation = 0.3;
    return g;
}

} // namespace

// A test and its table are matched by name alone, so renaming one means renaming the other.
class PixelPassTest : public QObject {
    Q_OBJECT
private slots:
    void neutralOnlyPremultiplies_data();
    void neutralOnlyPremultiplies();
    void colourSteps_data();
    void colourSteps();
    void chromaKey();
    void chromaSpill_data();
    void chromaSpill();
    void sharpening();
    void vignette();
    void maskShapes_data();
    void maskShapes();
    void maskInPass();
    void poolMatchesOneThread();
    void notANumberGrade();
    void transitions_data();
    void transitions();
    void transitionGeometry_data();
    void transitionGeometry();
    void glitchStrips();
    void glitchStripOffsets();
};

void PixelPassTest::neutralOnlyPremultiplies_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<double>("vignette");
    QTest::addColumn<double>("fade");
    QTest::addColumn<double>("sharpness");
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32) << 0.0 << 0.0 << 0.0;
    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << 0.0 << 0.0 << 0.0;
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << 0.0 << 0.0 << 0.0;
    QTest::newRow("already premultiplied") << int(QImage::Format_ARGB32_Premultiplied) << 0.0
                                           << 0.0 << 0.0;
    QTest::newRow("negative switches count as neutral") << int(QImage::Format_ARGB32) << -0.5
                                                        << -1.0 << -0.2;
}

void PixelPassTest::neutralOnlyPremultiplies()
{
    QFETCH(int, format);
    QFETCH(double, vignette);
    QFETCH(double, fade);
    QFETCH(double, sharpness);
    // The odd width matters for RGB888: 37 pixels take 111 bytes and QImage pads the row to 112,
    // so code that assumes tightly packed rows would drift.
    const QImage source = noise(37, 23, 7, QImage::Format(format));
    Grade g;
    g.vignette = vignette;
    g.fade = fade;
    g.sharpness = sharpness;
    // The two images share one pixel buffer until one is written to, which is what gives the check
    // on the source at the end its point.
    QImage picture = source;
    apply(picture, g);
    QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    // Goes through straight alpha first. For the row that is already premultiplied a direct
    // conversion would do nothing, whereas this expects the bytes left after unpremultiplying and
    // premultiplying again.
    const QImage expected = source.convertToFormat(QImage::Format_ARGB32)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(picture, expected);
    // The caller's copy is untouched.
    QCOMPARE(source.format(), QImage::Format(format));
}

void PixelPassTest::colourSteps_data()
{
    QTest::addColumn<QColor>("in");
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QColor>("expected");
    const QColor grey(128, 128, 128);
    // Brightness is added as a share of full scale: 128 + 0.2 x 255 = 179.
    QTest::newRow("brightness") << grey << "brightness" << 0.2 << QColor(179, 179, 179);
    // Contrast 1 doubles the distance from 127.5: 64 gives 0.5, 191 gives 254.5 and 128 gives
    // 128.5. These land between two integers, so the tolerance of 1 in the test is needed.
    QTest::newRow("contrast about the middle") << QColor(64, 191, 128) << "contrast" << 1.0
                                               << QColor(1, 255, 128);
    // 54 is 0.2126 x 255, the Rec. 709 weight of red. The keying test below uses the other common
    // weights, with 0.299 for red, so the two lumas must not be merged.
    QTest::newRow("saturation -1 gives luma") << QColor(255, 0, 0) << "saturation" << -1.0
                                              << QColor(54, 54, 54);
    QTest::newRow("saturation leaves grey") << grey << "saturation" << 0.8 << grey;
    // Red rises and blue falls by a tenth of full scale, about 25.5, while green stays. The next
    // row pushes both ends past the range: 250 stops at 255 and 5 stops at 0.
    QTest::newRow("temperature warms") << grey << "temperature" << 1.0 << QColor(154, 128, 102);
    QTest::newRow("temperature clamps") << QColor(250, 10, 5) << "temperature" << 1.0
                                        << QColor(255, 10, 0);
    QTest::newRow("fade 1 is white") << QColor(10, 200, 30) << "fade" << 1.0
                                     << QColor(255, 255, 255);
    // Fade covers a share of the remaining way to white: 0 + 0.5 x 255 = 127.5, rounded to 128.
    QTest::newRow("fade lifts") << QColor(0, 0, 0) << "fade" << 0.5 << QColor(128, 128, 128);
    QTest::newRow("alpha kept") << QColor(128, 128, 128, 100) << "brightness" << 0.2
                                << QColor(179, 179, 179, 100);
}

void PixelPassTest::colourSteps()
{
    QFETCH(QColor, in);
    QFETCH(QString, field);
    QFETCH(double, value);
    QFETCH(QColor, expected);
    Grade g;
    // A field name that matches none of these leaves the grade neutral, so a new kind of row in
    // the table needs its own line here.
    if (field == "brightness") g.brightness = value;
    if (field == "contrast") g.contrast = value;
    if (field == "saturation") g.saturation = value;
    if (field == "temperature") g.temperature = value;
    if (field == "fade") g.fade = value;
    // Unpremultiplying a translucent pixel loses a little precision.
    const QColor got = graded(in, g);
    // At alpha 100 one premultiplied step is worth 255 / 100 = 2.55 after unpremultiplying, hence
    // the wider tolerance for translucent input.
    QVERIFY2(near(got.rgba(), expected.rgba(), in.alpha() == 255 ? 1 : 2),
             qPrintable(got.name(QColor::HexArgb)));
}

void PixelPassTest::chromaKey()
{
    // Sets nothing but the switch, so the expectations below rest on the default key colour,
    // tolerance and softness of Grade. Changing those defaults can break this test.
    Grade g;
    g.chromaKey = true;
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 192, 32, 255));   // the key itself
    picture.setPixel(1, 0, qRgba(220, 30, 40, 255));  // far away
    picture.setPixel(2, 0, qRgba(20, 40, 220, 255));  // far away
    picture.setPixel(3, 0, qRgba(10, 180, 40, 200));  // close to the key
    apply(picture, g);
    // A fully keyed pixel must lose its colour as well as its alpha, since a premultiplied pixel
    // with alpha 0 has to be all zero.
    QCOMPARE(picture.pixel(0, 0), qRgba(0, 0, 0, 0));
    QCOMPARE(qAlpha(picture.pixel(1, 0)), 255);
    QCOMPARE(picture.pixel(1, 0), qRgba(220, 30, 40, 255));
    QCOMPARE(qAlpha(picture.pixel(2, 0)), 255);
    // This pixel starts at alpha 200, so a low result shows that keying scales the alpha already
    // there. The bound leaves room for a small remainder.
    QVERIFY(qAlpha(picture.pixel(3, 0)) < 10);
}

// The tolerance is set so that the test colour sits half-way through the
// soft edge (key factor s = 0.5): half its alpha, and with spill 1 its colour
// half-way to its luma.
void PixelPassTest::chromaSpill_data()
{
    QTest::addColumn<double>("spill");
    QTest::addColumn<double>("towardsLuma");
    QTest::newRow("spill 0 keeps colours") << 0.0 << 0.0;
    QTest::newRow("spill 1 goes half-way") << 1.0 << 0.5;
    QTest::newRow("spill 0.5 goes a quarter") << 0.5 << 0.25;
}

void PixelPassTest::chromaSpill()
{
    QFETCH(double, spill);
    QFETCH(double, towardsLuma);
    const QColor colour(150, 100, 60);
    // Chroma as Cb and Cr with the 0.299, 0.587, 0.114 weights. The divisors are 1 - 0.114 and 1 -
    // 0.299, which bring both values into 0 to 1. The added 0.5 cancels out when two colours are
    // subtracted.
    const auto chroma = [](QColor c) {
        const float r = c.red() / 255.0f, g = c.green() / 255.0f, b = c.blue() / 255.0f;
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        return QPointF((b - y) * 0.5f / 0.886f + 0.5f, (r - y) * 0.5f / 0.701f + 0.5f);
    };
    Grade g;
    g.chromaKey = true;
    g.keyColor = QColor(40, 200, 90);
    g.softness = 0.2;
    const QPointF d = chroma(colour) - chroma(g.keyColor);
    // The distance here is about 0.39, so the tolerance becomes about 0.29 and the soft edge runs
    // from 0.29 to 0.49 with the colour in its middle. Changing either colour keeps this true as
    // long as the distance stays above 0.1.
    g.tolerance = std::hypot(d.x(), d.y()) - 0.1;
    g.spill = spill;

    const QColor got = graded(colour, g);
    QVERIFY(std::abs(got.alpha() - 128) <= 1);
    const double luma = 0.299 * 150 + 0.587 * 100 + 0.114 * 60;
    const int channels[3] = {150, 100, 60};
    const int gotChannels[3] = {got.red(), got.green(), got.blue()};
    for (int i = 0; i < 3; ++i) {
        // Luma is about 110.4. With spill 1 the channels 150, 100 and 60 move to about 130.2,
        // 105.2 and 85.2; with spill 0.5 red stops at about 140.1.
        const double expected = channels[i] + (luma - channels[i]) * towardsLuma;
        // At half alpha one stored step is worth about 2 after unpremultiplying, which the
        // tolerance of 2.5 has to cover.
        QVERIFY2(std::abs(gotChannels[i] - expected) <= 2.5, qPrintable(got.name()));
    }
}

void PixelPassTest::sharpening()
{
    Grade g;
    g.sharpness = 1;
    // A single pixel is its own neighbour everywhere: nothing changes.
    QCOMPARE(graded(QColor(90, 140, 200), g).rgb(), QColor(90, 140, 200).rgb());

    // A bright dot in a grey field gets brighter, its neighbours darker; the
    // edge pixels read clamped neighbours and a flat field stays flat.
    QImage picture = solid(5, 5, QColor(100, 100, 100));
    picture.setPixel(2, 2, qRgb(140, 140, 140));
    apply(picture, g);
    QCOMPARE(qRed(picture.pixel(2, 2)), 240); // 140/255 + 40/255 * 2.5
    // The four neighbours of this pixel average (140 + 3 x 100) / 4 = 110, which is 10 above it.
    // Neighbours must be read as they were before the pass: if the centre saw this pixel already
    // darkened to 75, its average would drop to 93.75 and it would end at 255 instead of 240.
    QCOMPARE(qRed(picture.pixel(2, 1)), 75);  // 100 - 10 * 2.5
    QCOMPARE(qRed(picture.pixel(0, 0)), 100);
    QCOMPARE(qRed(picture.pixel(4, 4)), 100);
}

void PixelPassTest::vignette()
{
    Grade g;
    g.vignette = 1;
    QImage picture = solid(101, 101, QColor(200, 200, 200));
    apply(picture, g);
    QCOMPARE(qRed(picture.pixel(50, 50)), 200); // d <= 0.25: untouched
    // The centre of row 76 lies at 76.5 / 101 = 0.757, about 0.007 beyond the radius where
    // darkening starts. The effect must begin so gently that it still rounds away here.
    QCOMPARE(qRed(picture.pixel(50, 76)), 200);
    // A corner is at d ~ 0.7, darkened by about 0.98.
    QVERIFY(qRed(picture.pixel(0, 0)) <= 6);
    // The middle of the left edge is at d ~ 0.5, part way down the falloff, so it must be darker
    // than the centre and brighter than the corner.
    QVERIFY(qRed(picture.pixel(0, 50)) < 200 && qRed(picture.pixel(0, 50)) > 6);
}

void PixelPassTest::maskShapes_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<QPointF>("point");
    // The values fit a smoothstep running from one feather inside the edge to one feather outside.
    // For the heart centre, t = 0.5 + (1/64) / (2 x 0.05) = 0.65625, and t x t x (3 - 2t) =
    // 0.7267. On an edge t is 0.5, which gives 0.5.
    QTest::addColumn<double>("expected");
    // Default centre (0.5, 0.5), size 0.5 x 0.5, feather 0.05.
    const auto row = [](const char* name, int shape, QPointF p, double e, double rot = 0,
                        bool inv = false) { QTest::newRow(name) << shape << rot << inv << p << e; };
    row("none", 0, {0, 0}, 1);
    row("none ignores inverted", 0, {0, 0}, 1, 0, true);
    // y grows downwards here, so 0.44 is above the line. It is 0.06 away, just beyond the feather
    // of 0.05, which makes the coverage exactly 1.
    row("linear above", 1, {0.5, 0.44}, 1);
    row("linear on the line", 1, {0.9, 0.5}, 0.5);
    row("linear below", 1, {0.1, 0.56}, 0);
    row("linear inverted", 1, {0.5, 0.2}, 0, 0, true);
    // Turned a quarter counter-clockwise, the kept side is the right.
    row("linear rotated keeps the right", 1, {0.6, 0.5}, 1, M_PI / 2);
    row("linear rotated hides the left", 1, {0.4, 0.5}, 0, M_PI / 2);
    row("mirror inside the band", 2, {0.1, 0.5}, 1);
    // The band reaches half the mask height, 0.25, to either side of the centre. x plays no part
    // without rotation.
    row("mirror band edge", 2, {0.3, 0.75}, 0.5);
    row("mirror outside", 2, {0.5, 0.1}, 0);
    row("circle centre", 3, {0.5, 0.5}, 1);
    row("circle edge", 3, {0.75, 0.5}, 0.5);
    row("circle outside", 3, {0.5, 0.85}, 0);
    row("rectangle inside", 4, {0.3, 0.7}, 1);
    row("rectangle edge", 4, {0.75, 0.6}, 0.5);
    row("rectangle corner outside", 4, {0.8, 0.8}, 0);
    // The heart's implicit value is small (-1/64 at its centre), so the
    // default feather never reaches full coverage there.
    row("heart centre", 5, {0.5, 0.5}, 0.726746);
    row("heart tip edge", 5, {0.5, 0.75}, 0.5);
    row("heart outside", 5, {0.1, 0.1}, 0);
    row("star centre", 6, {0.5, 0.5}, 1);
    // The point ends at 0.9 of the half size: 0.5 + 0.9 x 0.25 = 0.725.
    row("star point edge", 6, {0.725, 0.5}, 0.5);
    // This point and the next are both 0.125 from the centre and differ in angle, so a shape that
    // ignored the angle would fail one of them. The 0.15 below is on the scale where the half size
    // is 1, or 0.0375 of the picture, which is why 0.125 lies outside there.
    row("star along a point", 6, {0.625, 0.5}, 1);
    // At 36 degrees the star is at its narrowest (radius 0.15).
    row("star between points", 6, {0.5 + 0.125 * std::cos(M_PI / 5), 0.5 + 0.125 * std::sin(M_PI / 5)}, 0);
}

void PixelPassTest::maskShapes()
{
    QFETCH(int, shape);
    QFETCH(double, rotation);
    QFETCH(bool, inverted);
    QFETCH(QPointF, point);
    QFETCH(double, expected);
    Grade g;
    g.maskShape = shape;
    g.maskRotation = rotation;
    g.inverted = inverted;
    const float a = maskAlpha(float(point.x()), float(point.y()), g);
    // The mask is computed in float and the heart's value is rounded to six digits, so an exact
    // comparison would not do.
    QVERIFY2(std::abs(a - expected) < 1e-3, qPrintable(QString::number(a)));
}

void PixelPassTest::maskInPass()
{
    Grade g;
    g.maskShape = 1;
    g.feather = 0;
    // With 100 rows, row 48 has its centre at 0.485 and row 51 at 0.515, both 0.015 from the line
    // and well beyond a feather of 0.001. Rows 49 and 50, right beside the line, are left out.
    QImage picture = solid(10, 100, QColor(255, 255, 255));
    apply(picture, g);
    QCOMPARE(qAlpha(picture.pixel(5, 10)), 255);
    QCOMPARE(qAlpha(picture.pixel(5, 48)), 255);
    QCOMPARE(qAlpha(picture.pixel(5, 51)), 0); // a feather of 0 is still 0.001
    QCOMPARE(picture.pixel(5, 90), 0u);
}

void PixelPassTest::poolMatchesOneThread()
{
    // 257 rows don't divide evenly by 8, so equal bands would leave a remainder. Sharpening reads
    // neighbouring rows, so a seam between bands would show up as a difference.
    const QImage source = noise(331, 257, 42);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();

    pool->setMaxThreadCount(1);
    QImage single = source;
    apply(single, fullGrade());
    // At least 8 threads are allowed even on a small machine, otherwise both runs could be single
    // threaded and prove nothing.
    pool->setMaxThreadCount(std::max(8, threads));
    QImage parallel = source;
    apply(parallel, fullGrade());
    // Restored before the comparisons: a failing check returns from the function at once and would
    // leave the global pool changed for the tests that follow.
    pool->setMaxThreadCount(threads);

    QCOMPARE(parallel.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(parallel.sizeInBytes(), single.sizeInBytes());
    QVERIFY(std::memcmp(parallel.constBits(), single.constBits(), size_t(single.sizeInBytes())) == 0);
    // Two runs that both did nothing would also match, so this makes sure the grade had an effect.
    QVERIFY(parallel != source.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// Keyframes with huge values can overflow to NaN; the pass must still write
// defined bytes.
void PixelPassTest::notANumberGrade()
{
    Grade g;
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the bytes
    // are written. The result expected for red is 0 in every pixel.
    g.brightness = qQNaN();
    g.vignette = qQNaN();
    QImage picture = noise(8, 8, 3);
    apply(picture, g);
    QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(qRed(picture.pixel(x, y)), 0);
}

// Colours sampled at the left, right, top and bottom quarter points:
// R from, B to, M an even mix, K black.
void PixelPassTest::transitions_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("expected");
    // Each four-letter string is in the order left, right, top, bottom. For slideUp at 0.5 the
    // outgoing picture has moved up 20 of 40 rows and fills rows 0 to 19: the samples at row 20
    // are already blue and the one at row 9 is still red, giving BBRB. Kinds are case sensitive:
    // "Dissolve" behaves as an unknown kind, which is a hard cut at 0.5.
    const struct { const char* kind; const char* at0; const char* atHalf; const char* at1; } table[] = {
        {"dissolve", "RRRR", "MMMM", "BBBB"},
        {"whipPan", "RRRR", "KBBB", "BBBB"},
        {"zoomBlur", "RRRR", "MMMM", "BBBB"},
        {"glitch", "RRRR", "MMMM", "BBBB"},
        {"slideLeft", "RRRR", "RBBB", "BBBB"},
        {"slideUp", "RRRR", "BBRB", "BBBB"},
        {"cut", "RRRR", "BBBB", "BBBB"},
        {"Dissolve", "RRRR", "BBBB", "BBBB"},
    };
    for (const auto& row : table) {
        QTest::addRow("%s at 0", row.kind) << row.kind << 0.0 << row.at0;
        QTest::addRow("%s at 0.5", row.kind) << row.kind << 0.5 << row.atHalf;
        QTest::addRow("%s at 1", row.kind) << row.kind << 1.0 << row.at1;
    }
    QTest::newRow("below 0 is 0") << "dissolve" << -0.2 << "RRRR";
    QTest::newRow("above 1 is 1") << "slideLeft" << 1.7 << "BBBB";
    QTest::newRow("cut just before the middle") << "nothing" << 0.49 << "RRRR";
}

void PixelPassTest::transitions()
{
    QFETCH(QString, kind);
    QFETCH(double, progress);
    QFETCH(QString, expected);
    const QImage from = solid(80, 40, QColor(255, 0, 0));
    const QImage to = solid(80, 40, QColor(0, 0, 255));
    const QImage out = transition(from, to, kind, progress);
    QCOMPARE(out.format(), QImage::Format_RGB32);
    QCOMPARE(out.size(), from.size());
    // The whip pan sits exactly half way at 0.5: sample just right of the
    // middle for top and bottom so the shifted picture is seen.
    const QPoint points[4] = {{19, 20}, {61, 20}, {41, 9}, {41, 31}};
    // Turning the samples into letters makes a failure show all four places at once. A colour that
    // fits no letter becomes a question mark, which matches no row.
    QString got;
    for (const QPoint& p : points) {
        const QRgb c = out.pixel(p);
        if (near(c, qRgb(255, 0, 0), 2)) got += 'R';
        else if (near(c, qRgb(0, 0, 255), 2)) got += 'B';
        else if (near(c, qRgb(0, 0, 0), 2)) got += 'K';
        else if (std::abs(qRed(c) - 128) <= 2 && std::abs(qBlue(c) - 128) <= 2 && qGreen(c) == 0) got += 'M';
        else got += '?';
    }
    QCOMPARE(got, expected);
}

namespace {

// A picture whose every pixel tells where it came from: red is the column,
// green four times the row.
QImage ramp()
{
    // The size keeps both channels within a byte: red reaches 255 at the last column and green 4 x
    // 63 = 252 at the last row.
    QImage image(256, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, 4 * y, 0));
    return image;
}

} // namespace

// Where each kind moves or scales the outgoing picture, over a solid blue
// incoming one. Expected colours are worked out from the geometry by hand.
void PixelPassTest::transitionGeometry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("expected");
    const QColor black(0, 0, 0);
    const QColor blue(0, 0, 255);
    // A quarter of 256 columns is 64, so column 10 shows column 74, and green is 4 x 20 = 80. At
    // column 200 the source would be 264, past the picture, and this kind leaves black there where
    // slideLeft shows the incoming picture.
    QTest::newRow("whipPan pushes from to the left") << "whipPan" << 0.25 << QPoint(10, 20)
                                                     << QColor(74, 80, 0);
    QTest::newRow("whipPan leaves black on the right") << "whipPan" << 0.25 << QPoint(200, 20)
                                                       << black;
    QTest::newRow("whipPan brings to from the right") << "whipPan" << 0.75 << QPoint(100, 20)
                                                      << blue;
    QTest::newRow("whipPan black left of to") << "whipPan" << 0.75 << QPoint(10, 20) << black;
    QTest::newRow("slideLeft moves from left") << "slideLeft" << 0.25 << QPoint(10, 20)
                                               << QColor(74, 80, 0);
    // 191 + 64 = 255 is the last source column. Together with the row for 192 this pins the seam
    // to the exact column.
    QTest::newRow("slideLeft last column of from") << "slideLeft" << 0.25 << QPoint(191, 20)
                                                   << QColor(255, 80, 0);
    QTest::newRow("slideLeft to follows") << "slideLeft" << 0.25 << QPoint(192, 20) << blue;
    // A quarter of 64 rows is 16, so row 20 shows row 36 and green is 4 x 36 = 144.
    QTest::newRow("slideUp moves from up") << "slideUp" << 0.25 << QPoint(10, 20)
                                           << QColor(10, 144, 0);
    QTest::newRow("slideUp last row of from") << "slideUp" << 0.25 << QPoint(10, 47)
                                              << QColor(10, 252, 0);
    QTest::newRow("slideUp to follows") << "slideUp" << 0.25 << QPoint(10, 48) << blue;
    // Three quarters of the outgoing (100, 40, 0) plus a quarter of the blue: 75, 30 and 63.75.
    QTest::newRow("dissolve mixes in place") << "dissolve" << 0.25 << QPoint(100, 10)
                                             << QColor(75, 30, 64);
    // Scaled by 1.1 about the centre (128, 32): the pixel centre 228.5
    // samples 128 + 100.5 / 1.1 = 219.4, row 52.5 samples 32 + 20.5 / 1.1.
    QTest::newRow("zoomBlur scales about the centre") << "zoomBlur" << 0.25 << QPoint(228, 52)
                                                      << QColor(164, 150, 64);
    // Red is 128 x 0.75 = 96 and green 4 x 32 x 0.75 = 96. In the row above, position 219.4
    // corresponds to column 218.9, since pixel centres sit at a half, and 218.9 x 0.75 = 164.
    QTest::newRow("zoomBlur keeps the centre") << "zoomBlur" << 0.25 << QPoint(128, 32)
                                               << QColor(96, 96, 64);
}

void PixelPassTest::transitionGeometry()
{
    QFETCH(QString, kind);
    QFETCH(double, progress);
    QFETCH(QPoint, point);
    QFETCH(QColor, expected);
    const QImage from = ramp();
    const QImage to = solid(from.width(), from.height(), QColor(0, 0, 255));
    const QRgb got = transition(from, to, kind, progress).pixel(point);
    // One row off changes green by 4 in an unmixed picture and fails, but one column off changes
    // red by just 1. Exact columns are therefore checked by the pair at 191 and 192.
    QVERIFY2(near(got, expected.rgb(), 2),
             qPrintable(QColor(got).name() + " expected " + expected.name()));
}

// Each strip of 4 rows is pushed by s = (n - 0.5) x amp, with n the signed
// remainder of a hash of the row: at the middle the outgoing ramp shows
// s in its red channel (half of column + s under the half-opaque blue).
void PixelPassTest::glitchStripOffsets()
{
    const QImage from = ramp();
    const QImage to = solid(from.width(), from.height(), QColor(0, 0, 255));
    const QImage out = transition(from, to, QStringLiteral("glitch"), 0.5);
    // About 15.36 columns at the middle of the transition. With n between -1 and 1, s stays
    // between about -23 and 7.7, so column 128 samples well inside the ramp.
    const double amp = std::sin(0.5 * 3.1415) * 0.06 * from.width();
    int negative = 0;
    for (int y = 0; y < from.height(); y += 4) {
        // fmod keeps the sign of its first argument, unlike a fractional part that is always
        // positive. For n = -0.4 the offset is -0.9 x 15.36 = -13.8; taking 0.6 instead would give
        // 1.5.
        const double n = std::fmod(std::sin(double(y) / from.height() * 91.7) * 43758.5453, 1.0);
        const double s = (n - 0.5) * amp;
        negative += n < 0;
        const int x = 128;
        // Undoes the half mix: the red seen is (x + s) / 2. In the first strip the hash is 0 and s
        // = -7.68, so red is about 60 and this gives 2 x 60 - 128 = -8. Doubling also doubles the
        // rounding error, hence the tolerance of 2.5.
        const double measured = 2.0 * qRed(out.pixel(x, y + 1)) - x;
        QVERIFY2(std::abs(measured - s) <= 2.5,
                 qPrintable(QStringLiteral("strip %1: offset %2, expected %3")
                                .arg(y).arg(measured).arg(s)));
    }
    // Strips whose hash is negative must be among them for the sign to matter.
    QVERIFY(negative > 0);
}

void PixelPassTest::glitchStrips()
{
    // Mid-way the strips are pushed sideways by different amounts, so the
    // left column shows black where a strip moved right, and rows differ.
    const QImage from = solid(200, 40, QColor(255, 0, 0));
    const QImage to = solid(200, 40, QColor(0, 0, 255));
    const QImage out = transition(from, to, QStringLiteral("glitch"), 0.5);
    // Column 199 is the right edge. A strip with positive s reads past the picture there and shows
    // black under the blue, while one with negative s still shows red, so at least two colours
    // must turn up.
    QSet<QRgb> edgeColours;
    for (int y = 0; y < 40; ++y)
        edgeColours.insert(out.pixel(199, y));
    QVERIFY(edgeColours.size() >= 2);
}

// The moc include has to follow because a class with Q_OBJECT defined in a .cpp file needs its
// generated code compiled in the same unit.
QTEST_MAIN(PixelPassTest)
#include "tst_pixel_pass.moc"
