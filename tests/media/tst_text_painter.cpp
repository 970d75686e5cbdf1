/*
 * Renders text overlays into images and checks the pixels, and checks the layout behind them
 * directly. Most tests build a record from JSON with overlay(), paint it at a given time with
 * drawn(), and compare the result with a stored picture, with a second rendering that must look
 * alike, or with the untouched frame(); others count pixels of a colour. Stored pictures are
 * compared with a tolerance, while renderings made within one run mostly have to be identical. The
 * last tests check that a layout kept from an earlier draw doesn't leak into a later one, and that
 * several threads can draw at once.
 */
#include "media/text_painter.h"

#include "media/text_markup.h"

#include <QDir>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace kavo;

namespace {

// Neither black nor white, so black boxes and white letters both show up as changed pixels. The
// expected blends in the glow and highlight tests are computed from this colour.
const QColor kBackground(0x30, 0x30, 0x40);

QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

// The text argument replaces any "text" in extra. Without a range of its own the overlay runs from
// 0 to 3 s, and sample times such as 2.9 rely on that.
TextOverlay overlay(const QString& text, const QJsonObject& extra = {})
{
    QJsonObject raw = extra;
    raw["text"] = text;
    if (!raw.contains("timelineRange"))
        raw["timelineRange"] = QJsonObject{{"start", 0}, {"duration", 3}};
    return TextOverlay::fromJson(raw);
}

QImage frame(QSize size = QSize(540, 960))
{
    // A new QImage has undefined contents, so the fill is needed before two frames can be
    // compared. The colour is opaque, which leaves the alpha channel uniform.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    return image;
}

QImage drawn(const TextOverlay& text, double t, QSize size = QSize(540, 960))
{
    QImage image = frame(size);
    QPainter painter(&image);
    drawTextOverlay(painter, text, size, t);
    // Painting is finished before the image is handed out, since a painter must not stay active on
    // a device that is being passed on.
    painter.end();
    return image;
}

// Fonts rasterise alike on every machine set up by the script, but edges may
// move by a shade: compare with a tolerance instead of byte for byte.
bool closeTo(const QImage& got, const QImage& expected, QString* why)
{
    // The sizes must agree first, because the loops below walk both images with the width and
    // height of the first.
    if (got.size() != expected.size()) {
        *why = QStringLiteral("size %1x%2, expected %3x%4")
                   .arg(got.width()).arg(got.height()).arg(expected.width()).arg(expected.height());
        return false;
    }
    // A picture loaded from disk may have another pixel format. After conversion both have 32 bits
    // per pixel, which the casts to QRgb below depend on.
    const QImage a = got.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    qint64 far = 0;
    qint64 total = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // Takes the largest difference of the four channels, so a change in a single channel
            // isn't averaged away by the others.
            const int d = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])),
                                    std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                    std::abs(qBlue(ra[x]) - qBlue(rb[x])),
                                    std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
            total += d;
            // Up to 40 of 255 counts as an edge that moved by a shade; such pixels still add to
            // the mean.
            if (d > 40)
                ++far;
        }
    }
    const double pixels = double(a.width()) * a.height();
    const double mean = total / pixels;
    // Two limits work together: the first finds a small area that is clearly wrong, the second a
    // faint change spread over everything. For 540 x 960, or 518400 pixels, the comparison fails
    // from 519 clearly different pixels on, or when the differences add up to more than 259200.
    if (far > pixels * 0.001 || mean > 0.5) {
        *why = QStringLiteral("%1 pixels differ clearly, mean difference %2").arg(far).arg(mean);
        return false;
    }
    return true;
}

// KAVO_UPDATE_GOLDEN=1 rewrites the pictures (check them by eye afterwards).
// On a mismatch this run's picture is written as <name>.actual.png.
void compareWithGolden(const QImage& image, const QString& name)
{
    const QString golden = QStringLiteral(KAVO_TEST_DATA_DIR "/golden/") + name + ".png";
    // In this mode the run passes as soon as the picture is saved, without comparing anything. An
    // unset variable, or one that isn't a number, reads as 0.
    if (qEnvironmentVariableIntValue("KAVO_UPDATE_GOLDEN") == 1) {
        QVERIFY(image.save(golden));
        return;
    }
    const QImage expected(golden);
    // A missing or unreadable file gives a null image, which is reported here under its own
    // message and not as a size mismatch.
    QVERIFY2(!expected.isNull(), qPrintable("missing golden picture " + golden));
    QString why;
    if (!closeTo(image, expected, &why)) {
        // Beside the golden picture, so the two can be compared side by side;
        // a read-only source tree gets it in the test's temporary folder.
        QString path = QStringLiteral(KAVO_TEST_DATA_DIR "/golden/") + name + ".actual.png";
        // A failed save is what shows that the source tree can't be written to, so there is no
        // separate check of permissions.
        if (!image.save(path)) {
            QString dir = qEnvironmentVariable("KAVO_TEST_TMP");
            if (dir.isEmpty())
                dir = QDir::tempPath();
            dir += "/golden";
            // Creates missing parent folders too, and succeeds if the folder already exists.
            QDir().mkpath(dir);
            path = dir + "/" + name + ".actual.png";
            image.save(path);
        }
        // QFAIL returns from this helper only, not from the test that called it. The callers make
        // the comparison their last step, so nothing runs on after a failure.
        QFAIL(qPrintable(QStringLiteral("%1 differs from %2 (%3); this run's picture: %4")
                             .arg(name, golden, why, path)));
    }
}

} // namespace

// The tests keep no data in the class; each builds its own overlays and images, so rows can be run
// one at a time.
class TextPainterTest : public QObject {
    Q_OBJECT
private slots:
    void goldenPictures_data();
    void goldenPictures();
    void chatLines();
    void drawsNothing_data();
    void drawsNothing();
    void leavesPainterStateAlone();
    void units_data();
    void units();
    void cardLayout();
    void unknownUnitIsWholeText();
    void wildSizesAreBounded();
    void styleSwitches_data();
    void styleSwitches();
    void boldColours();
    void boldGlow_data();
    void boldGlow();
    void wipeBoxGrowsFromTheLeft();
    void revealHidesUntilInBand_data();
    void revealHidesUntilInBand();
    void currentHighlightColour();
    void rightToLeftReadingOrder_data();
    void rightToLeftReadingOrder();
    void lettersKeepTheirJoinedForms_data();
    void lettersKeepTheirJoinedForms();
    void layoutFollowsWhatItDependsOn_data();
    void layoutFollowsWhatItDependsOn();
    void drawsAlikeOnManyThreadsAtOnce();
};

void TextPainterTest::goldenPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<double>("time");
    // Two rows share this style, so the early and late pictures differ only through their times,
    // 0.3 s and 1.4 s.
    const QByteArray caption = R"({"fontSize": 16, "isCaption": true,
        "transform": {"position": {"base": [0, -0.3]}},
        "bold": {"fillHex": "#FFFFFF"},
        "motion": {"presetID": "rise", "unit": "word", "highlight": "current",
                   "stagger": 0.12, "loopID": "wave", "loopAmount": 0.5}})";
    // Without motion the text stands complete from the start, so time 0 is enough to see the
    // marked word, the line break and the rotation.
    QTest::newRow("title") << "title" << "Big *news*\ntoday"
                           << QByteArray(R"({"fontSize": 30,
        "transform": {"position": {"base": [0, 0.25]}, "rotation": {"base": 0.08}}})")
                           << 0.0;
    QTest::newRow("caption early") << "caption_early" << "we made it to the *finals* this year"
                                   << caption << 0.3;
    QTest::newRow("caption late") << "caption_late" << "we made it to the *finals* this year"
                                  << caption << 1.4;
    // At 0.15 s the 0.5 s entrance is still running, so the picture catches the reveal part of the
    // way.
    QTest::newRow("card") << "card" << "Three things\nyou missed"
                          << QByteArray(R"({"fontSize": 26, "alignment": 0, "colorHex": "#141418",
        "card": {"fillHex": "#FBFBFB"},
        "motion": {"presetID": "reveal", "unit": "line", "stagger": 0.2, "duration": 0.5}})")
                          << 0.15;
    // A wiping box takes 0.45 s, so at this time it has just reached its full width.
    QTest::newRow("box") << "box" << "Swipe up for more"
                         << QByteArray(R"({"fontSize": 20, "colorHex": "#000000",
        "backgroundHex": "#FFD60A",
        "motion": {"presetID": "pop", "unit": "character", "box": "wipe"}})")
                         << 0.45;
    // Scripts and symbols beyond Latin, from the fallback fonts the set-up
    // script installs: a right-to-left line in its reading order, Arabic
    // letters as units in their joined forms, colour emoji and a flag, and
    // a Chinese caption that wraps without spaces.
    QTest::newRow("hebrew") << "hebrew" << QString::fromUtf8("שלום עולם יפה")
                            << QByteArray(R"({"fontSize": 24,
        "motion": {"presetID": "rise", "unit": "word", "stagger": 0.3, "duration": 0.4}})")
                            << 0.5;
    QTest::newRow("arabic by character") << "arabic_characters" << QString::fromUtf8("مرحبا بالعالم")
                                         << QByteArray(R"({"fontSize": 26,
        "motion": {"presetID": "pop", "unit": "character", "stagger": 0.05, "duration": 0.3}})")
                                         << 2.5;
    QTest::newRow("emoji and flag") << "emoji"
                                    << QString::fromUtf8("Party 🎉 time 🇫🇷 👨‍👩‍👧")
                                    << QByteArray(R"({"fontSize": 22,
        "motion": {"presetID": "pop", "unit": "character"}})")
                                    << 2.5;
    QTest::newRow("chinese caption wraps") << "chinese_wrap"
                                           << QString::fromUtf8("我们今天一起去公园散步，然后吃晚饭。")
                                           << QByteArray(R"({"fontSize": 24, "isCaption": true,
        "bold": {"fillHex": "#FFFFFF"},
        "motion": {"presetID": "rise", "unit": "word"}})")
                                           << 2.5;
}

void TextPainterTest::goldenPictures()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    QFETCH(double, time);
    const QJsonObject extra = QJsonDocument::fromJson(json).object();
    // Broken JSON in a row would parse to an empty object and silently draw the default style;
    // this stops such a row before it is compared or stored.
    QVERIFY(!extra.isEmpty());
    compareWithGolden(drawn(overlay(text, extra), time), name);
}

void TextPainterTest::chatLines()
{
    QImage image = frame();
    QPainter painter(&image);
    // The list runs from the oldest line to the newest, and the texts say what is expected of the
    // lines that reach the area's top edge at y = 560.
    drawTextLines(painter,
                  {"never drawn: the box below ends above the area's top",
                   "still drawn: its start is below the top", "oldest line, started just below the top", "anna: hi!",
                   "ben: this one is long enough that it wraps inside its box", "cleo: gg",
                   "dev: last"},
                  QRectF(20, 560, 320, 340), 22, 0.9);
    painter.end();
    compareWithGolden(image, "chat");
}

void TextPainterTest::drawsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("spaces only") << "   \n  " << QByteArray("{}");
    // An overlay that is practically invisible must leave the background untouched to the last
    // pixel, and the next row asks the same of a vanishing scale.
    QTest::newRow("opacity 0.001")
        << "hello" << QByteArray(R"({"transform": {"opacity": {"base": 0.001}}})");
    QTest::newRow("scale 0.0001") << "hello"
                                  << QByteArray(R"({"transform": {"scale": {"base": 0.0001}}})");
    // The keyframe wins over the base: the base alone would make the text opaque, but the value
    // keyed at time 0 is 0.
    QTest::newRow("keyed opacity 0") << "hello" << QByteArray(R"({"transform": {"opacity": {
        "base": 1, "keyframes": [{"time": 0, "value": 0}]}}})");
    QTest::newRow("units not entered yet")
        << "hello" << QByteArray(R"({"motion": {"presetID": "fade"}, "timelineRange": {"start": 0,
                                   "duration": 3}})");
    // A low intensity slides from inside the band: still hidden before entering.
    QTest::newRow("reveal at intensity 0.3 before its entrance")
        << "hello world" << QByteArray(R"({"fontSize": 40, "motion": {"presetID": "reveal",
                                   "unit": "word", "intensity": 0.3}})");
    QTest::newRow("revealDown at intensity 0.1 before its entrance")
        << "hello world" << QByteArray(R"({"fontSize": 40, "motion": {"presetID": "revealDown",
                                   "unit": "line", "intensity": 0.1}})");
    QTest::newRow("glitch before its entrance")
        << "glitchy letters here" << QByteArray(R"({"fontSize": 40, "motion": {"presetID": "glitch",
                                   "unit": "character"}})");
}

void TextPainterTest::drawsNothing()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, json);
    // Every row is drawn at time 0, the very start of an entrance, and compared without tolerance,
    // so one changed pixel fails.
    QCOMPARE(drawn(overlay(text, QJsonDocument::fromJson(json).object()), 0), frame());
}

void TextPainterTest::leavesPainterStateAlone()
{
    QImage image = frame();
    QPainter painter(&image);
    // Each setting gets a value that differs from a new painter's default; otherwise a state reset
    // to its default would go unnoticed.
    painter.setOpacity(0.7);
    painter.translate(3, 4);
    const QPen pen(Qt::red, 3);
    painter.setPen(pen);
    painter.setBrush(Qt::green);
    painter.setClipRect(QRect(0, 0, 500, 900));
    const QTransform before = painter.transform();
    // Box, card, glow and a reveal by character are requested together, so that many kinds of
    // drawing get the chance to disturb the painter in one call.
    drawTextOverlay(painter,
                    overlay("Hello *there*", object(R"({"backgroundHex": "#000000",
                        "card": {}, "bold": {"glow": 1},
                        "motion": {"presetID": "reveal", "unit": "character"}})")),
                    image.size(), 0.5);
    drawTextLines(painter, {"a", "b"}, QRectF(0, 0, 200, 200), 20, 0.5);
    QCOMPARE(painter.opacity(), 0.7);
    QCOMPARE(painter.transform(), before);
    QCOMPARE(painter.pen(), pen);
    QCOMPARE(painter.brush().color(), QColor(Qt::green));
    // The clip was set after the translation and is reported in the same logical coordinates, so
    // the rectangle is expected as given, without the offset of 3 and 4.
    QCOMPARE(painter.clipBoundingRect(), QRectF(0, 0, 500, 900));
}

void TextPainterTest::units_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("motion");
    // The kind is what the layout ends up with, which can differ from the unit asked for. A line
    // count of -1 means that the row doesn't check it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("lines");
    // 48 words of 5 letters make exactly 240 letters; the spaces between them don't count as
    // units.
    const QString words48 = QStringList(48, QStringLiteral("abcde")).join(' '); // 240 letters
    QTest::newRow("static text is one unit") << "one two\nthree" << QByteArray() << "all" << 1 << 2;
    // The double space must not produce an empty word between its two halves.
    QTest::newRow("words") << "one  two three" << QByteArray(R"({"unit": "word"})") << "word" << 3
                           << -1;
    QTest::newRow("characters skip spaces") << "ab c" << QByteArray(R"({"unit": "character"})")
                                            << "character" << 3 << 1;
    // The four UTF-8 bytes become one emoji stored as two UTF-16 units. Counting those units would
    // give 3 here instead of 2.
    QTest::newRow("surrogate pair is one character")
        << QString::fromUtf8("a\xF0\x9F\x98\x80") << QByteArray(R"({"unit": "character"})")
        << "character" << 2 << 1;
    QTest::newRow("240 letters by character") << words48 << QByteArray(R"({"unit": "character"})")
                                              << "character" << 240 << -1;
    // One letter above 240 makes the layout fall back from characters to words. The added "f"
    // joins the last word, so there are still 48 words.
    QTest::newRow("241 letters by word") << words48 + "f" << QByteArray(R"({"unit": "character"})")
                                         << "word" << 48 << -1;
    // A blank line takes up height but has nothing to animate, hence 3 lines and 2 units.
    QTest::newRow("empty line has no unit but a line")
        << "a\n\nb" << QByteArray(R"({"unit": "line"})") << "line" << 2 << 3;
    // Line units are the lines after wrapping, not those of the source text: each of the three
    // long words ends up on a line of its own.
    QTest::newRow("one source line wraps into three")
        << "Wonderful Marvelous Spectacular" << QByteArray(R"({"unit": "line"})") << "line" << 3
        << 3;
    QTest::newRow("unknown unit is the whole text") << "one two" << QByteArray(R"({"unit": "glyph"})")
                                                    << "all" << 1 << 1;
    // What a reader sees as one character is one unit.
    QTest::newRow("a tab between words is no word")
        << "one \t two" << QByteArray(R"({"unit": "word"})") << "word" << 2 << 1;
    QTest::newRow("a line of tabs is no line unit")
        << "one\n\t\ntwo" << QByteArray(R"({"unit": "line"})") << "line" << 2 << 3;
    QTest::newRow("letter with a combining accent") << QString::fromUtf8("e\u0301te\u0301")
                                                    << QByteArray(R"({"unit": "character"})")
                                                    << "character" << 3 << 1;
    // The flag consists of two code points and the family of three emoji held together by joiners,
    // yet each counts as one unit.
    QTest::newRow("flag and joined family")
        << QString::fromUtf8("🇫🇷👨‍👩‍👧") << QByteArray(R"({"unit": "character"})") << "character" << 2 << 1;
    QTest::newRow("colour emoji after a letter") << QString::fromUtf8("a🎉")
                                                 << QByteArray(R"({"unit": "character"})") << "character" << 2 << 1;
    // 240 accented letters typed as letter + accent are 480 UTF-16 units.
    QTest::newRow("240 accented letters by character")
        << QStringList(48, QString::fromUtf8("e\u0301e\u0301e\u0301e\u0301e\u0301")).join(' ')
        << QByteArray(R"({"unit": "character"})") << "character" << 240 << -1;
    // Sixteen characters without a space take 4 lines, so wrapping has to break between
    // characters.
    QTest::newRow("Chinese without spaces wraps into lines")
        << QString::fromUtf8("我们今天一起去公园散步然后吃晚饭") << QByteArray(R"({"unit": "line"})") << "line" << 4
        << 4;
}

void TextPainterTest::units()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, motion);
    QFETCH(QString, kind);
    QFETCH(int, units);
    QFETCH(int, lines);
    // Large type on a canvas just 400 pixels wide is what makes the long rows wrap; changing
    // either number changes the expected line counts.
    QJsonObject extra{{"fontSize", 60}};
    // The static row leaves the motion key out altogether, because an empty object would already
    // be a default motion by word.
    if (!motion.isEmpty())
        extra["motion"] = QJsonDocument::fromJson(motion).object();
    const TextBlock block = layoutTextBlock(overlay(text, extra), QSize(400, 1080));
    QCOMPARE(block.unitKind, kind);
    QCOMPARE(int(block.units.size()), units);
    if (lines >= 0)
        QCOMPARE(block.lineCount, lines);
    // Blank lines count at full height: "a", an empty line and "b" make a block three line heights
    // tall.
    QCOMPARE(block.height, block.lineHeight * block.lineCount);
    // Every unit draws something: outlines, or the pictures of colour emoji.
    for (const TextUnit& unit : block.units)
        QVERIFY(!unit.fillPath.isEmpty() || !unit.accentPath.isEmpty() || !unit.pictures.isEmpty());
}

void TextPainterTest::cardLayout()
{
    // On a canvas 1080 wide the scale factor is 1, so the expected font size is simply 32 * 3 = 96
    // pixels.
    const QSize size(1080, 1920);
    TextOverlay text = overlay("Hi you", object(R"({"alignment": 0, "card": {},
        "motion": {"unit": "character"}})"));
    const TextBlock block = layoutTextBlock(text, size);
    const double s = 1080 / 1080.0 * 32 * 3;
    QCOMPARE(block.fontPixels, s);
    // With a card the block spans 0.9 of the canvas, 972 pixels, however short the text is.
    QCOMPARE(block.width, 0.9 * 1080);
    const QFont font = fontFromSpec("Helvetica-Bold", s);
    const QFontMetricsF metrics(font);
    // Lines are set tighter than the font suggests, at 0.84 of its own line spacing.
    QCOMPARE(block.lineHeight, metrics.lineSpacing() * 0.84);
    // The first letter starts at the block's left edge; the next word starts
    // after the whole first word and its space.
    QCOMPARE(block.units[0].centerX, -0.45 * 1080 + metrics.horizontalAdvance("H") / 2);
    // Index 2 is the "y", because the space makes no unit: H is 0 and i is 1. The space still
    // takes up width, which is why the advance of "Hi " is added.
    QCOMPARE(block.units[2].centerX, -0.45 * 1080 + metrics.horizontalAdvance("Hi ")
                                         + metrics.horizontalAdvance("y") / 2);
    // The text has a single line, so a unit's band reaches from the top to the bottom of a block
    // that is centred on 0.
    QCOMPARE(block.units[0].top, -block.height / 2);
    QCOMPARE(block.units[0].bottom, block.height / 2);
}

void TextPainterTest::unknownUnitIsWholeText()
{
    const QJsonObject motion = object(R"({"unit": "glyph", "presetID": "pop", "feel": "linear"})");
    const TextOverlay still = overlay("Whole text here");
    const TextOverlay odd = overlay("Whole text here", QJsonObject{{"motion", motion}});
    // Once the single unit has entered it looks like the static text.
    QCOMPARE(drawn(odd, 2.0), drawn(still, 2.0));
    // At time 0 the single unit hasn't appeared yet. At 0.2 s something must already be visible,
    // which shows that an unknown unit is still animated and not treated as static.
    QCOMPARE(drawn(odd, 0.0), frame());
    QVERIFY(drawn(odd, 0.2) != frame());
}

void TextPainterTest::wildSizesAreBounded()
{
    TextOverlay huge = overlay("Big", object(R"({"fontSize": 1e9,
        "transform": {"scale": {"base": 1e7}}})"));
    const TextBlock block = layoutTextBlock(huge, QSize(540, 960));
    // The font size is limited to 1000 pixels at the top, and a negative size is raised to 1
    // below. The huge scale in the same overlay must still leave something to see.
    QCOMPARE(block.fontPixels, 1000.0);
    QVERIFY(drawn(huge, 0) != frame());

    const TextOverlay tiny = overlay("small", object(R"({"fontSize": -5})"));
    QCOMPARE(layoutTextBlock(tiny, QSize(540, 960)).fontPixels, 1.0);

    QImage image = frame();
    QPainter painter(&image);
    // These two calls merely have to return; their picture isn't compared. NaN gets its own call
    // because it fails ordinary range comparisons and so can slip past a limit that stops 1e12.
    drawTextLines(painter, {"x"}, QRectF(0, 0, 100, 100), 1e12, 1);
    drawTextLines(painter, {"x"}, QRectF(0, 0, 100, 100), qQNaN(), 1);
}

// Pairs of overlays that must draw the same picture.
void TextPainterTest::styleSwitches_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    // Glow 0.6 is the default written out. The second object needs some key, as an empty bold
    // object would switch the style off and the pair would differ.
    QTest::newRow("darkHex that is a number is ignored")
        << QByteArray(R"({"bold": {"darkHex": 5}})") << QByteArray(R"({"bold": {"glow": 0.6}})");
    // The fill given on the left is the default fill. The unknown key on the right has no effect
    // except that it makes the bold object non-empty.
    QTest::newRow("bold ignores colorHex, shadow and accentHex")
        << QByteArray(R"({"bold": {"fillHex": "#8AD81A"}, "colorHex": "#FF0000", "shadow": 1,
                          "accentHex": "#0000FF"})")
        << QByteArray(R"({"bold": {"other": 1}})");
    QTest::newRow("a boxed text has no shadow")
        << QByteArray(R"({"backgroundHex": "#202020", "shadow": 1})")
        << QByteArray(R"({"backgroundHex": "#202020", "shadow": 0})");
    QTest::newRow("an unreadable box colour is black")
        << QByteArray(R"({"backgroundHex": "nope"})") << QByteArray(R"({"backgroundHex": "#000000"})");
    // An empty string behaves like a missing key here, unlike an unreadable box colour, which
    // turns black and still draws the box.
    QTest::newRow("empty accentHex is the default accent")
        << QByteArray(R"({"accentHex": ""})") << QByteArray(R"({"accentHex": "#E5483B"})");
    QTest::newRow("an empty bold object is no bold style")
        << QByteArray(R"({"bold": {}})") << QByteArray("{}");
}

void TextPainterTest::styleSwitches()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    const QString text = QStringLiteral("Go *now*");
    const QImage first = drawn(overlay(text, QJsonDocument::fromJson(a).object()), 0);
    // Without this check a pair would also pass if neither overlay drew anything.
    QVERIFY(first != frame());
    QCOMPARE(first, drawn(overlay(text, QJsonDocument::fromJson(b).object()), 0));
}

namespace {

// Pixels within the tolerance of the colour in every channel.
int countNear(const QImage& image, QColor colour, int tolerance = 3)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The combined condition counts as 0 or 1. Alpha isn't looked at, which is enough as
            // the frames start out opaque.
            n += std::abs(c.red() - colour.red()) <= tolerance
                && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    return n;
}

// With tolerance 0 this counts just pixels fully covered by the colour; the blended edges of
// letters drop out, so the limits in the tests can stay low.
int countColour(const QImage& image, QRgb colour) { return countNear(image, QColor(colour), 0); }

} // namespace

void TextPainterTest::boldColours()
{
    const QColor fill("#8AD81A");
    // The glow is switched off so that it can't tint the exact colours counted below, and the
    // large type gives the letters solid insides.
    const QImage bold = drawn(overlay("plain *marked*", object(R"({"fontSize": 40,
        "accentHex": "#0000FF", "bold": {"glow": 0}})")), 0);
    QVERIFY(countColour(bold, fill.rgb()) > 100);
    // Marked words are the fill made lighter, not the accent colour.
    QVERIFY(countColour(bold, fill.lighter(115).rgb()) > 100);
    QCOMPARE(countColour(bold, qRgb(0, 0, 255)), 0);
    // The outline is the fill made darker by 260.
    QVERIFY(countColour(bold, fill.darker(260).rgb()) > 20);

    const QImage plain = drawn(overlay("plain *marked*", object(R"({"fontSize": 40,
        "accentHex": "#0000FF", "colorHex": "#FFFFFF"})")), 0);
    // The same text without bold shows the opposite: the accent colour appears on the marked word
    // and the default bold fill nowhere.
    QVERIFY(countColour(plain, qRgb(0, 0, 255)) > 100);
    QCOMPARE(countColour(plain, fill.rgb()), 0);
}

namespace {

// Blends each channel in a straight line from under at alpha 0 to over at alpha 1. For the default
// glow, red goes from 48 towards 138: 48 + 90 * 0.15 = 61.5. Such fractions are why the glow is
// counted with a tolerance.
QColor mixed(QColor under, QColor over, double alpha)
{
    return QColor::fromRgbF(under.redF() + (over.redF() - under.redF()) * alpha,
                            under.greenF() + (over.greenF() - under.greenF()) * alpha,
                            under.blueF() + (over.blueF() - under.blueF()) * alpha);
}

} // namespace

// Outside the outline the glow shows alone: the fill colour at a quarter of
// the glow strength over the background.
void TextPainterTest::boldGlow_data()
{
    QTest::addColumn<QByteArray>("bold");
    QTest::addColumn<double>("alpha");
    // The default strength is 0.6, and a quarter of it gives 0.15; strengths 1 and 2 give 0.25 and
    // 0.5 in the same way.
    QTest::newRow("default glow") << QByteArray(R"({"fillHex": "#8AD81A"})") << 0.15;
    QTest::newRow("glow 1") << QByteArray(R"({"glow": 1})") << 0.25;
    QTest::newRow("glow 2") << QByteArray(R"({"glow": 2})") << 0.5;
    QTest::newRow("glow 0 draws none") << QByteArray(R"({"glow": 0})") << 0.0;
}

void TextPainterTest::boldGlow()
{
    QFETCH(QByteArray, bold);
    QFETCH(double, alpha);
    QJsonObject extra = object(R"({"fontSize": 40})");
    extra["bold"] = QJsonDocument::fromJson(bold).object();
    const QImage image = drawn(overlay("glowing", extra), 0);
    const QColor fill("#8AD81A");
    // The colour of the default glow is counted in each row, to show that another strength really
    // replaces it.
    const int atDefault = countNear(image, mixed(kBackground, fill, 0.15));
    if (alpha == 0) {
        // A few blended edge pixels may come close to the glow colour by chance, so up to 29 are
        // accepted and not just none.
        QVERIFY2(atDefault < 30, qPrintable(QString::number(atDefault)));
        return;
    }
    const int expected = countNear(image, mixed(kBackground, fill, alpha));
    QVERIFY2(expected > 1000, qPrintable(QString::number(expected)));
    // In the default row both counts are the same number, and one can't be three times the other,
    // so the comparison is skipped there.
    if (alpha != 0.15)
        QVERIFY2(atDefault * 3 < expected, qPrintable(QString::number(atDefault)));
}

// A wiping box keeps its left edge while its width grows: half-way through
// its 0.45 s it is 1 - 0.5^3 of its full width.
void TextPainterTest::wipeBoxGrowsFromTheLeft()
{
    const QJsonObject still = object(R"({"fontSize": 20, "colorHex": "#000000",
        "backgroundHex": "#FFD60A"})");
    QJsonObject wiping = still;
    wiping["motion"] = object(R"({"presetID": "fade", "unit": "word", "box": "wipe"})");
    const QRgb yellow = qRgb(0xFF, 0xD6, 0x0A);
    // Scans the middle row of the picture for the first and last pixel of exactly the box colour.
    // The black letters in between don't matter. The second number is one past the end, so the
    // difference is the width; a row without yellow gives -1 and 0.
    const auto extent = [yellow](const QImage& image) {
        const int y = image.height() / 2;
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == yellow) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return QPair<int, int>(first, last + 1);
    };
    const auto full = extent(drawn(overlay("Swipe up", still), 0.225));
    const auto half = extent(drawn(overlay("Swipe up", wiping), 0.225));
    // Makes sure that a box was found at all and that it doesn't start at the picture's edge,
    // before its measures are used.
    QVERIFY(full.first > 0);
    QVERIFY2(std::abs(half.first - full.first) <= 1,
             qPrintable(QStringLiteral("left edge %1, full box %2").arg(half.first).arg(full.first)));
    const double width = full.second - full.first;
    // 0.5^3 is 0.125, so 0.875 of the width must be there. The 2 pixels of slack allow for the
    // blended edges at both ends.
    QVERIFY2(std::abs((half.second - half.first) - 0.875 * width) <= 2,
             qPrintable(QStringLiteral("width %1 of %2").arg(half.second - half.first).arg(width)));
}

void TextPainterTest::revealHidesUntilInBand_data()
{
    QTest::addColumn<QString>("unit");
    QTest::newRow("word") << "word";
    QTest::newRow("line") << "line";
    // The whole text as one unit is revealed within the whole block.
    QTest::newRow("all") << "all";
    QTest::newRow("unknown unit") << "glyph";
}

void TextPainterTest::revealHidesUntilInBand()
{
    QFETCH(QString, unit);
    QJsonObject extra = object(R"({"fontSize": 40,
        "motion": {"presetID": "reveal", "duration": 0.5}})");
    // toObject gives a copy, so the changed motion has to be put back into extra, or the unit
    // would be lost.
    QJsonObject motion = extra["motion"].toObject();
    motion["unit"] = unit;
    extra["motion"] = motion;
    const TextOverlay text = overlay("mama mia", extra);
    // At its start every unit sits 1.35 S below its line band: clipped away.
    QCOMPARE(drawn(text, 0.0), frame());
    // Once settled, the clip must not shave anything off the letters, so the picture has to equal
    // that of the text without motion.
    QCOMPARE(drawn(text, 3.0), drawn(overlay("mama mia", object(R"({"fontSize": 40})")), 3.0));
}

void TextPainterTest::currentHighlightColour()
{
    const TextOverlay text = overlay("LIT UP", object(R"({"fontSize": 40, "shadow": 0,
        "motion": {"presetID": "typewriter", "unit": "word", "highlight": "current",
                   "highlightHex": "#00FF00"}})"));
    const QSize size(540, 960);
    const TextBlock block = layoutTextBlock(text, size);
    QCOMPARE(block.units.size(), 2);
    // Outlines are measured from the canvas centre, so adding half the width, 270, turns the right
    // edge of the first word into a pixel column. Rounding up keeps its last column on the left
    // side.
    const int divide = int(std::ceil(size.width() / 2.0 + block.units[0].fillPath.boundingRect().right()));
    // Pixels of a colour left and right of the end of the first word.
    const auto count = [divide](const QImage& image, QRgb colour) {
        // The first number counts pixels up to the dividing column, the second those beyond it.
        // The conditional yields the counter itself, so the increment reaches the right one.
        QPair<int, int> n{0, 0};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == colour)
                    ++(x <= divide ? n.first : n.second);
        return n;
    };
    const QRgb green = qRgb(0, 255, 0);
    const QRgb white = qRgb(255, 255, 255);
    // Each word has half of the 3 s as its slot. At 1 s the first word is lit
    // (highlight colour only) and the second not yet.
    const QImage first = drawn(text, 1.0);
    QVERIFY(count(first, green).first > 100);
    QCOMPARE(count(first, green).second, 0);
    QCOMPARE(count(first, white).first, 0);
    QVERIFY(count(first, white).second > 100);
    // At 2 s the first has gone dark again and the second is lit.
    const QImage second = drawn(text, 2.0);
    QCOMPARE(count(second, green).first, 0);
    QVERIFY(count(second, green).second > 100);
    QVERIFY(count(second, white).first > 100);
    QCOMPARE(count(second, white).second, 0);
    // Half-way through the 0.08 s ramps (the first word going dark, the second
    // lighting up) each word is drawn twice at half opacity: own colour, then
    // highlight, so a quarter of the background still shows through.
    const QImage between = drawn(text, 1.54);
    // For red: 48 half covered by white gives 151.5, and half covered by green, which has no red,
    // 75.75. Both words have the same colour at this moment, so neither pure colour may appear
    // anywhere.
    const QColor twice = mixed(mixed(kBackground, Qt::white, 0.5), QColor(0, 255, 0), 0.5);
    QVERIFY(countNear(between, twice) > 200);
    QCOMPARE(count(between, green), qMakePair(0, 0));
    QCOMPARE(count(between, white), qMakePair(0, 0));
}

// Units are numbered in reading order; a right-to-left line reads from the
// right, so its first unit is the rightmost.
void TextPainterTest::rightToLeftReadingOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("units");
    QTest::newRow("Hebrew words") << QString::fromUtf8("שלום עולם יפה") << "word" << 3;
    QTest::newRow("Hebrew letters") << QString::fromUtf8("שלום") << "character" << 4;
    QTest::newRow("Arabic words") << QString::fromUtf8("مرحبا بالعالم") << "word" << 2;
}

void TextPainterTest::rightToLeftReadingOrder()
{
    QFETCH(QString, text);
    QFETCH(QString, unit);
    QFETCH(int, units);
    QJsonObject extra = object(R"({"fontSize": 24})");
    extra["motion"] = QJsonObject{{"unit", unit}, {"presetID", "fade"}};
    const TextOverlay moving = overlay(text, extra);
    const TextBlock block = layoutTextBlock(moving, QSize(540, 960));
    QCOMPARE(int(block.units.size()), units);
    for (int i = 1; i < units; ++i) {
        // The index is the message, so a failure tells which unit is out of order.
        QVERIFY2(block.units[i].centerX < block.units[i - 1].centerX, qPrintable(QString::number(i)));
        // The centre is a number stored beside the outlines, so the outlines themselves are
        // checked as well: the drawn letters must lie where the unit claims to be.
        const QRectF earlier = block.units[i - 1].fillPath.boundingRect();
        const QRectF later = block.units[i].fillPath.boundingRect();
        QVERIFY(later.center().x() < earlier.center().x());
    }
    // Once every unit has entered, the text looks as it does without motion.
    const TextOverlay still = overlay(text, object(R"({"fontSize": 24})"));
    // At 2.9 s the entrances are over but the overlay's 3 s are not, so the two pictures must be
    // identical.
    QCOMPARE(drawn(moving, 2.9), drawn(still, 2.9));
}

// Letters animated one by one keep the forms their neighbours give them:
// settled, a text by letter looks as it does by word.
void TextPainterTest::lettersKeepTheirJoinedForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Arabic") << QString::fromUtf8("مرحبا بالعالم");
    QTest::newRow("Devanagari") << QString::fromUtf8("नमस्ते दुनिया");
    QTest::newRow("accents typed as marks") << QString::fromUtf8("e\u0301te\u0301 cafe\u0301");
}

void TextPainterTest::lettersKeepTheirJoinedForms()
{
    QFETCH(QString, text);
    // Draws the text after its entrances are over. The shadow is switched off to keep the
    // comparison to the letters themselves.
    const auto settled = [&](const char* unit) {
        QJsonObject extra = object(R"({"fontSize": 26, "shadow": 0})");
        extra["motion"] = QJsonObject{{"unit", unit}, {"presetID", "fade"}};
        return drawn(overlay(text, extra), 2.9);
    };
    const QImage byWord = settled("word");
    // Two blank pictures would count as close to each other, so the reference must show something
    // first.
    QVERIFY(byWord != frame());
    // Only where neighbouring letters overlap do their edges blend twice.
    QString why;
    QVERIFY2(closeTo(settled("character"), byWord, &why), qPrintable(why));
}

// A laid-out text is kept between frames; each thing the layout depends on
// must make a new one. The picture of a text drawn right after a text that
// differs in one of them equals its picture from a thread that drew nothing
// before.
void TextPainterTest::layoutFollowsWhatItDependsOn_data()
{
    // Both columns hold changes to one common record, so a row names just the setting that differs
    // between the two draws.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QSize>("beforeSize");
    const QSize size(540, 960);
    QTest::newRow("text") << QByteArray(R"({"text": "Hello there"})") << QByteArray(R"({"text": "Hello where"})")
                          << size;
    QTest::newRow("font") << QByteArray(R"({"fontName": "Helvetica"})")
                          << QByteArray(R"({"fontName": "Helvetica-Bold"})") << size;
    QTest::newRow("font size") << QByteArray(R"({"fontSize": 30})") << QByteArray(R"({"fontSize": 31})") << size;
    QTest::newRow("alignment") << QByteArray(R"({"alignment": 0})") << QByteArray(R"({"alignment": 2})") << size;
    QTest::newRow("bold style") << QByteArray(R"({"bold": {"glow": 0}})") << QByteArray("{}") << size;
    QTest::newRow("card") << QByteArray(R"({"card": {"fillHex": "#000000"}})") << QByteArray("{}") << size;
    QTest::newRow("unit") << QByteArray(R"({"motion": {"unit": "line", "presetID": "rise"}})")
                          << QByteArray(R"({"motion": {"unit": "character", "presetID": "rise"}})") << size;
    // Both sides have one unit covering the whole text, yet the reveal must not leave its layout
    // behind for the static text.
    QTest::newRow("motion") << QByteArray(R"({"motion": {"unit": "all", "presetID": "reveal"}})")
                            << QByteArray("{}") << size;
    // The overlay is the same on both sides; just the canvas of the first draw is wider.
    QTest::newRow("canvas size") << QByteArray("{}") << QByteArray("{}") << QSize(600, 960);
}

void TextPainterTest::layoutFollowsWhatItDependsOn()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QSize, beforeSize);
    const auto make = [](const QByteArray& json) {
        // Keys from the row replace those of this base text, whose marked word, line break and
        // second line give the settings something to act on.
        QJsonObject raw = object(R"({"fontSize": 30, "text": "Hello *there*\nand more words here"})");
        const QJsonObject extra = QJsonDocument::fromJson(json).object();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            raw[it.key()] = it.value();
        // overlay() overwrites "text" with its first argument, so the text chosen by the row has
        // to be taken out of the record and passed in.
        return overlay(raw["text"].toString(), raw);
    };
    const TextOverlay first = make(before);
    const TextOverlay second = make(after);
    QImage fresh;
    // The thread is joined at once, so the picture is complete before it is read and nothing else
    // draws meanwhile.
    std::thread([&] { fresh = drawn(second, 2.5); }).join();
    // The returned picture is dropped on purpose; the call is made to leave its layout behind on
    // this thread for the next draw to cope with.
    drawn(first, 2.5, beforeSize);
    QCOMPARE(drawn(second, 2.5), fresh);
}

// Render workers draw texts at once, each on its own picture: every picture
// equals the one drawn alone.
void TextPainterTest::drawsAlikeOnManyThreadsAtOnce()
{
    // The three texts differ in unit, preset and style, so a worker going from one to the next
    // needs another layout each time.
    const QList<TextOverlay> texts{
        overlay("We made it to the *finals*", object(R"({"fontSize": 20,
            "motion": {"presetID": "pop", "unit": "character"}})")),
        overlay(QString::fromUtf8("שלום עולם 🎉"), object(R"({"fontSize": 24, "bold": {},
            "motion": {"presetID": "rise", "unit": "word"}})")),
        overlay("Boxed and shadowed", object(R"({"fontSize": 22, "backgroundHex": "#202020",
            "motion": {"presetID": "glitch", "unit": "line", "box": "grow"}})")),
    };
    const QList<double> times{0.1, 0.4, 0.9, 2.0};
    // Pictures are stored text by text with all times in a row, so text j at time k is at j * 4 +
    // k; text 2 at the second time, for example, is entry 9.
    QList<QImage> alone;
    for (const TextOverlay& text : texts)
        for (double t : times)
            alone << drawn(text, t);

    // Workers just add to this counter, and the check itself is made on the test's own thread
    // after they have finished.
    std::atomic<int> mismatches = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // The worker number is copied, since the loop variable changes while the thread runs. The
        // rest is captured by reference and outlives the threads because they are joined before
        // the test ends.
        workers.emplace_back([&, w] {
            // Six rounds of 3 texts at 4 times are 72 pictures per worker, or 288 in total, which
            // gives the threads many chances to overlap.
            for (int round = 0; round < 6; ++round) {
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    // The offset makes the first three workers start on different texts, while the
                    // fourth shares text 0 with the first, so equal and unequal texts are both
                    // drawn side by side.
                    const qsizetype j = (i + w) % texts.size();
                    for (qsizetype k = 0; k < times.size(); ++k)
                        if (drawn(texts[j], times[k]) != alone[j * times.size() + k])
                            ++mismatches;
                }
            }
        });
    }
    // Joining comes before the count is read, and it is also required because destroying a
    // std::thread that is still joinable ends the program.
    for (std::thread& worker : workers)
        worker.join();
    QCOMPARE(mismatches.load(), 0);
}

// Drawing text needs the font support of a GUI application, which this main creates before the
// tests run.
QTEST_MAIN(TextPainterTest)
#include "tst_text_painter.moc"
