/*
 * Checks how caption text becomes styled, wrapped lines, and how font names and hex colours are
 * read. splitMotionText turns the text into paragraphs of words and marks the accented ones;
 * wrapMotionWords then lays these out as lines no wider than a limit, measured with a font from
 * fontFromSpec. Both results are written out as short strings, so a whole layout is compared at
 * once. The wrapping limits are measured with the same font as the text, but some font cases do
 * depend on the fonts installed on the machine.
 */
#include "media/text_markup.h"

#include <QFontInfo>
#include <QtTest>

using namespace kavo;

namespace {

// Paragraphs as "word|word/next paragraph", accented words written as "*word",
// space words as "_".
QString describe(const QList<QList<MotionWord>>& paragraphs)
{
    // An empty paragraph leaves nothing between its slashes, as in "one//two". No paragraphs at
    // all and a single empty one both give an empty string.
    QStringList out;
    for (const auto& paragraph : paragraphs) {
        QStringList words;
        for (const MotionWord& w : paragraph)
            words << (w.text == QLatin1String(" ") ? QStringLiteral("_")
                                                    : (w.accent ? "*" : "") + w.text);
        out << words.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('/'));
}

QString describe(const QList<MotionLine>& lines)
{
    // Each line is written like a paragraph, so in the wrapping cases "/" also stands for a line
    // break. The line widths are left out here and have a test of their own.
    QList<QList<MotionWord>> asParagraphs;
    for (const MotionLine& line : lines)
        asParagraphs << line.words;
    return describe(asParagraphs);
}

} // namespace

class TextMarkupTest : public QObject {
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void spaceWordsAreNeverAccented();
    void wrap_data();
    void wrap();
    void wrapWidthCountsKeptSpaces();
    void fontWeights_data();
    void fontWeights();
    void fontPixelSize_data();
    void fontPixelSize();
    void helveticaResolvesToInstalledFace();
    void colors_data();
    void colors();
};

void TextMarkupTest::split_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("accent in the middle") << "Say *hello* now" << "Say|_|*hello|_|now";
    // A star switches the accent and ends the word even without a space, so "a*b*c" gives three
    // words in a row with no space words between them.
    QTest::newRow("accent without spaces") << "a*b*c" << "a|*b|c";
    // The accent isn't reset at a line break: an unclosed star still marks "news" in the next
    // paragraph.
    QTest::newRow("unclosed accent carries over") << "*big\nnews" << "*big/*news";
    QTest::newRow("closed on the next line") << "*big\nnews* ok" << "*big/*news|_|ok";
    QTest::newRow("empty middle paragraph") << "one\n\ntwo" << "one//two";
    // Each space is a word of its own and runs aren't merged, so "a  b" gives four words.
    QTest::newRow("two spaces") << "a  b" << "a|_|_|b";
    QTest::newRow("leading spaces") << "  a" << "_|_|a";
    // Only spaces and line breaks separate words; a tab or a carriage return in mid-line is kept
    // as part of the word.
    QTest::newRow("tabs and lone returns stay in words") << "a\tb c\rd" << "a\tb|_|c\rd";
    // A Windows line end is one line break: its "\r" is no part of the word.
    QTest::newRow("return before a line break belongs to it") << "one\r\ntwo\r" << "one/two";
    QTest::newRow("empty text") << "" << "";
    QTest::newRow("only stars") << "**" << "";
    // The emoji takes two UTF-16 units, and cutting between them would leave two broken
    // characters.
    QTest::newRow("surrogate pair stays in word") << QString::fromUtf8("hi \xF0\x9F\x98\x80")
                                                  << QString::fromUtf8("hi|_|\xF0\x9F\x98\x80");
}

void TextMarkupTest::split()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(describe(splitMotionText(text)), expected);
}

void TextMarkupTest::spaceWordsAreNeverAccented()
{
    const auto paragraphs = splitMotionText(QStringLiteral("*a b c*"));
    QCOMPARE(paragraphs.size(), 1);
    // The words are a, space, b, space, c, so indexes 1 and 3 are the spaces. They lie inside the
    // accented stretch and still must not carry the mark.
    QCOMPARE(paragraphs[0].size(), 5);
    QVERIFY(paragraphs[0][0].accent);
    QVERIFY(!paragraphs[0][1].accent);
    QVERIFY(!paragraphs[0][3].accent);
    QVERIFY(paragraphs[0][4].accent);
}

// Widths are built from the real advances of the font so the cases hold for
// whichever face fontconfig picks.
void TextMarkupTest::wrap_data()
{
    QTest::addColumn<QString>("text");
    // Maximum width as the advance of this text plus an offset in pixels.
    QTest::addColumn<QString>("widthOf");
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("expected");
    // A line exactly as wide as the limit still fits; only a wider one is broken.
    QTest::newRow("exactly fits") << "Hello world" << "Hello world" << 0.0 << "Hello|_|world";
    QTest::newRow("one pixel short breaks, trailing space removed")
        << "Hello world" << "Hello world" << -1.0 << "Hello/world";
    // Both spaces at the break vanish: they neither end the first line nor begin the second.
    QTest::newRow("space words at the line start are dropped")
        << "Hello  world" << "Hello" << 1.0 << "Hello/world";
    // Splitting keeps leading spaces as words; it is the wrapping that drops them.
    QTest::newRow("leading spaces of a paragraph are dropped")
        << "  Hello" << "Hello" << 0.0 << "Hello";
    // Trailing spaces stay even where they reach past the limit, which here is just the width of
    // "Hello".
    QTest::newRow("trailing spaces of a paragraph stay") << "Hello  " << "Hello" << 0.0
                                                         << "Hello|_|_";
    // The limit is one letter wide, so the long word can't fit on any line. It gets a line to
    // itself and isn't cut.
    QTest::newRow("overlong word stays whole") << "a Supercalifragilistic b" << "a" << 0.0
                                               << "a/Supercalifragilistic/b";
    QTest::newRow("empty paragraphs keep their lines") << "one\n\ntwo" << "one" << 100.0
                                                       << "one//two";
    // The half pixel, here and below, keeps the case from hanging on an exact tie between measured
    // widths.
    QTest::newRow("three words, two lines") << "aa bb cc" << "aa bb" << 0.5 << "aa|_|bb/cc";
    // Scripts without spaces break where the line-break rules allow: never
    // before the closing comma, and whole pieces fill each line.
    QTest::newRow("Chinese breaks between characters")
        << QString::fromUtf8("我们今天去公园") << QString::fromUtf8("我们今") << 0.5
        << QString::fromUtf8("我们今/天去公/园");
    // Two characters fit on a line. The comma may not start one, so the character before it moves
    // down with it and leaves the first line with a single character.
    QTest::newRow("Chinese keeps its comma on the line")
        << QString::fromUtf8("你好，世界") << QString::fromUtf8("你好") << 0.5
        << QString::fromUtf8("你/好，/世界");
    // The break falls inside the unspaced run: its first two characters still fit after "OK ", so
    // the run isn't moved down as a whole.
    QTest::newRow("Chinese after a spaced word fills the line")
        << QString::fromUtf8("OK 我们今天") << QString::fromUtf8("OK 我们") << 0.5
        << QString::fromUtf8("OK|_|我们/今天");
    QTest::newRow("Japanese kana break")
        << QString::fromUtf8("ありがとうございます") << QString::fromUtf8("ありがとう") << 0.5
        << QString::fromUtf8("ありがとう/ございます");
    QTest::newRow("Thai breaks between words")
        << QString::fromUtf8("สวัสดีครับทุกคน") << QString::fromUtf8("สวัสดีครับ") << 0.5
        << QString::fromUtf8("สวัสดีครับ/ทุกคน");
    // "well-" alone would fit the limit, but a hyphen is no place to break here, so the word stays
    // whole on a line that is too narrow for it.
    QTest::newRow("a hyphenated word of a spaced script stays whole")
        << "a well-known b" << "well-" << 0.5 << "a/well-known/b";
}

void TextMarkupTest::wrap()
{
    QFETCH(QString, text);
    QFETCH(QString, widthOf);
    QFETCH(double, offset);
    QFETCH(QString, expected);
    const QFontMetricsF metrics(fontFromSpec(QStringLiteral("Helvetica-Bold"), 40));
    // The limit comes from the same metrics that measure the words; with another font the offsets
    // would mean nothing.
    const auto lines = wrapMotionWords(splitMotionText(text), metrics,
                                       metrics.horizontalAdvance(widthOf) + offset);
    QCOMPARE(describe(lines), expected);
}

void TextMarkupTest::wrapWidthCountsKeptSpaces()
{
    const QFontMetricsF metrics(fontFromSpec(QStringLiteral("Helvetica"), 50));
    const double word = metrics.horizontalAdvance(QStringLiteral("Hello"));
    const double space = metrics.horizontalAdvance(QStringLiteral(" "));
    const double next = metrics.horizontalAdvance(QStringLiteral("you"));
    // Wide enough for "Hello " but not for "Hello you": the broken line's width
    // loses the removed space, the paragraph's trailing space is counted.
    const auto lines = wrapMotionWords(splitMotionText(QStringLiteral("Hello you ")), metrics,
                                       word + space + next - 0.5);
    QCOMPARE(lines.size(), 2);
    // The space after "Hello" was removed at the break, so it must not be left in the width, or a
    // centred line would sit off to one side.
    QCOMPARE(lines[0].width, word);
    QCOMPARE(lines[1].width, next + space);
}

void TextMarkupTest::fontWeights_data()
{
    QTest::addColumn<QString>("fontName");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("family");
    // A name that gives no weight must leave the default one, so it is read from a plain QFont,
    // not written as a number.
    const int plain = QFont().weight();
    QTest::newRow("bare family") << "Helvetica" << plain << false << "Helvetica";
    // The name is split at the dash only; the space belongs to the family.
    QTest::newRow("installed family") << "Nimbus Sans-Bold" << 700 << false << "Nimbus Sans";
    QTest::newRow("bold") << "Helvetica-Bold" << 700 << false << "Helvetica";
    QTest::newRow("alias of an installed face") << "Arial-Bold" << 700 << false << "Arial";
    // Families fontconfig does not know start the list at the fallbacks.
    QTest::newRow("semibold") << "AvenirNext-SemiBold" << 600 << false << "";
    QTest::newRow("demibold") << "AvenirNext-DemiBold" << 600 << false << "";
    // SemiBold and DemiBold get 600 although their names also contain "Bold"; ExtraBold gets the
    // same 700 as Bold.
    QTest::newRow("extrabold") << "AvenirNext-ExtraBold" << 700 << false << "";
    QTest::newRow("heavy") << "AvenirNext-Heavy" << 900 << false << "";
    QTest::newRow("black") << "Futura-Black" << 900 << false << "";
    QTest::newRow("medium") << "Futura-Medium" << 500 << false << "";
    // Weight and slant are both read from the one suffix.
    QTest::newRow("light italic") << "Futura-LightItalic" << 300 << true << "";
    QTest::newRow("oblique") << "Helvetica-Oblique" << plain << true << "Helvetica";
    // The family ends at the first dash, which leaves "Nimbus", so it is left out of the list.
    // "Bold" is still found in the rest of the name.
    QTest::newRow("only the first dash splits") << "Nimbus-Sans-Bold" << 700 << false << "";
    QTest::newRow("empty") << "" << plain << false << "";
}

void TextMarkupTest::fontWeights()
{
    QFETCH(QString, fontName);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFETCH(QString, family);
    const QFont font = fontFromSpec(fontName, 20);
    QCOMPARE(int(font.weight()), weight);
    QCOMPARE(font.italic(), italic);
    // These fallbacks close every list. The requested family goes in front only when it is known,
    // as for "Arial-Bold", where Arial then appears twice.
    QStringList expected{"Helvetica", "Arial", "Segoe UI"};
    if (!family.isEmpty())
        expected.prepend(family);
    QCOMPARE(font.families(), expected);
}

void TextMarkupTest::fontPixelSize_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("pixels");
    // 0.4 would round to 0, which is no valid pixel size, so the result never goes below 1. Zero,
    // negative sizes and NaN end up there as well.
    QTest::newRow("below one") << 0.4 << 1;
    QTest::newRow("half rounds up") << 27.5 << 28;
    QTest::newRow("just below half") << 27.49 << 27;
    QTest::newRow("zero") << 0.0 << 1;
    QTest::newRow("negative") << -12.0 << 1;
    QTest::newRow("not a number") << qQNaN() << 1;
}

void TextMarkupTest::fontPixelSize()
{
    QFETCH(double, size);
    QFETCH(int, pixels);
    QCOMPARE(fontFromSpec(QStringLiteral("Helvetica-Bold"), size).pixelSize(), pixels);
}

void TextMarkupTest::helveticaResolvesToInstalledFace()
{
    // Pictures must look the same on every machine: the fonts installed by
    // the set-up script stand in for the named families.
    const QFontInfo bold(fontFromSpec(QStringLiteral("Helvetica-Bold"), 40));
    // QFontInfo names the face really used, while QFont only repeats the request. This fails on a
    // machine without the Nimbus Sans fonts.
    QVERIFY2(bold.family().startsWith(QLatin1String("Nimbus Sans")), qPrintable(bold.family()));
    QVERIFY(bold.weight() >= 700);
    // The unknown family is skipped and the fallback list leads to Helvetica, hence to the same
    // installed face.
    const QFontInfo missing(fontFromSpec(QStringLiteral("NoSuchFamilyAnywhere-Bold"), 40));
    QVERIFY2(missing.family().startsWith(QLatin1String("Nimbus Sans")), qPrintable(missing.family()));
}

void TextMarkupTest::colors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("expected");
    // Has to equal the fallback passed in colors(), or the rows for invalid text would fail.
    const QColor fallback(1, 2, 3);
    QTest::newRow("six digits") << "#FFD60A" << QColor(0xFF, 0xD6, 0x0A);
    QTest::newRow("spaces, no hash") << " FFD60A " << QColor(0xFF, 0xD6, 0x0A);
    QTest::newRow("three digits") << "#F00" << QColor(255, 0, 0);
    // The last two digits are the alpha, 0x80 being 128. QColor itself reads eight digits with the
    // alpha first, so the text can't be handed to it unchanged.
    QTest::newRow("alpha last") << "#00000080" << QColor(0, 0, 0, 128);
    QTest::newRow("alpha last, no hash") << "FF000040" << QColor(255, 0, 0, 64);
    // A bad alpha keeps the colour but makes it fully transparent, while bad colour digits, two
    // rows down, give the fallback.
    QTest::newRow("alpha not hex") << "#112233ZZ" << QColor(0x11, 0x22, 0x33, 0);
    // "-1" would pass as a signed number, so the alpha must be checked as two hex digits.
    QTest::newRow("alpha with sign") << "#112233-1" << QColor(0x11, 0x22, 0x33, 0);
    QTest::newRow("bad colour with alpha") << "#GG223380" << fallback;
    QTest::newRow("invalid length") << "#12345" << fallback;
    // QColor knows this name, but only hex digits are accepted here.
    QTest::newRow("colour name") << "red" << fallback;
    QTest::newRow("empty") << "" << fallback;
}

void TextMarkupTest::colors()
{
    QFETCH(QString, text);
    QFETCH(QColor, expected);
    const QColor got = colorFromHex(text, QColor(1, 2, 3));
    // Compares the 8-bit channels with alpha, so a difference in how QColor stores the colour
    // inside doesn't matter.
    QCOMPARE(got.rgba(), expected.rgba());
}

// Fonts and their metrics need a GUI application, so the guiless main wouldn't do.
QTEST_MAIN(TextMarkupTest)
#include "tst_text_markup.moc"
