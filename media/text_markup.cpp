#include "media/text_markup.h"

#include <QFontInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

int hexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

QString withoutFoundry(const QString& family)
{
    const qsizetype bracket = family.indexOf(QLatin1String(" ["));
    return bracket < 0 ? family : family.left(bracket);
}

// Whether fontconfig gives the family a face of its own (installed, or an
// alias such as "Helvetica" for Nimbus Sans) instead of its default face.
bool familyResolves(const QString& family)
{
    if (family.isEmpty())
        return false;
    QFont probe;
    probe.setFamilies({family});
    const QString got = withoutFoundry(QFontInfo(probe).family());
    if (got.compare(family, Qt::CaseInsensitive) == 0)
        return true;
    QFont unknown;
    unknown.setFamilies({QStringLiteral("kavo-unknown-family")});
    return got != withoutFoundry(QFontInfo(unknown).family());
}

// Scripts written without spaces between words: a line of them may break
// between any two of their characters the line-break rules allow.
bool writtenWithoutSpaces(char32_t ucs4)
{
    switch (QChar::script(ucs4)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
        return true;
    default:
        return false;
    }
}

char32_t codePointBefore(const QString& text, qsizetype pos)
{
    const QChar low = text.at(pos - 1);
    if (low.isLowSurrogate() && pos >= 2 && text.at(pos - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(pos - 2), low);
    return low.unicode();
}

char32_t codePointAt(const QString& text, qsizetype pos)
{
    const QChar high = text.at(pos);
    if (high.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(high, text.at(pos + 1));
    return high.unicode();
}

// The word cut at the line-break opportunities that touch a script written
// without spaces; a word of a spaced script comes back whole (a hyphen is
// an opportunity too, but such words are never broken).
QStringList breakablePieces(const QString& word)
{
    QStringList pieces;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, word);
    qsizetype from = 0;
    for (qsizetype pos = finder.toNextBoundary(); pos > 0 && pos < word.size();
         pos = finder.toNextBoundary()) {
        if (writtenWithoutSpaces(codePointBefore(word, pos)) || writtenWithoutSpaces(codePointAt(word, pos))) {
            pieces << word.mid(from, pos - from);
            from = pos;
        }
    }
    pieces << word.mid(from);
    return pieces;
}

} // namespace

QList<QList<MotionWord>> splitMotionText(const QString& text)
{
    QList<QList<MotionWord>> paragraphs;
    bool accent = false; // deliberately not reset per paragraph
    const QStringList sourceLines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (QString source : sourceLines) {
        // A line typed on Windows ends in "\r\n": the "\r" is part of the
        // line break, not a character of the line's last word.
        if (source.endsWith(QLatin1Char('\r')))
            source.chop(1);
        QList<MotionWord> words;
        QString current;
        for (const QChar ch : source) {
            if (ch == QLatin1Char('*')) {
                if (!current.isEmpty())
                    words.append({current, accent});
                current.clear();
                accent = !accent;
            } else if (ch == QLatin1Char(' ')) {
                if (!current.isEmpty())
                    words.append({current, accent});
                current.clear();
                words.append({QStringLiteral(" "), false});
            } else {
                current.append(ch);
            }
        }
        if (!current.isEmpty())
            words.append({current, accent});
        paragraphs.append(words);
    }
    return paragraphs;
}

QList<MotionLine> wrapMotionWords(const QList<QList<MotionWord>>& paragraphs,
                                  const QFontMetricsF& metrics, double maxWidth)
{
    const QString space = QStringLiteral(" ");
    const double spaceAdvance = metrics.horizontalAdvance(space);
    QList<MotionLine> lines;
    for (const QList<MotionWord>& paragraph : paragraphs) {
        MotionLine line;
        const auto finishLine = [&] {
            while (!line.words.isEmpty() && line.words.last().text == space) {
                line.words.removeLast();
                line.width -= spaceAdvance;
            }
            lines.append(line);
            line = MotionLine();
        };
        for (MotionWord word : paragraph) {
            const bool isSpace = word.text == space;
            double advance = metrics.horizontalAdvance(word.text);
            if (!isSpace && line.width + advance > maxWidth) {
                // Chinese, Japanese or Thai run on without spaces: fill the
                // line up to where the line-break rules allow a break.
                const QStringList pieces = breakablePieces(word.text);
                if (pieces.size() > 1) {
                    QString piece;
                    for (const QString& next : pieces) {
                        const QString longer = piece + next;
                        if ((!line.words.isEmpty() || !piece.isEmpty())
                            && line.width + metrics.horizontalAdvance(longer) > maxWidth) {
                            if (!piece.isEmpty()) {
                                line.words.append({piece, word.accent});
                                line.width += metrics.horizontalAdvance(piece);
                            }
                            finishLine();
                            piece = next;
                        } else {
                            piece = longer;
                        }
                    }
                    word.text = piece;
                    advance = metrics.horizontalAdvance(piece);
                }
            }
            if (!isSpace && !line.words.isEmpty() && line.width + advance > maxWidth)
                finishLine();
            if (!isSpace || !line.words.isEmpty()) {
                line.words.append(word);
                line.width += advance;
            }
        }
        lines.append(line);
    }
    return lines;
}

QFont fontFromSpec(const QString& fontName, double pixelSize)
{
    const qsizetype dash = fontName.indexOf(QLatin1Char('-'));
    const QString family = dash < 0 ? fontName : fontName.left(dash);
    const QString style = dash < 0 ? QString() : fontName.mid(dash + 1).toLower();

    QFont font;
    QStringList families{family, QStringLiteral("Helvetica"), QStringLiteral("Arial"),
                         QStringLiteral("Segoe UI")};
    // With fontconfig Qt resolves aliases only for the first family of the
    // list: an unknown first family would land on fontconfig's default face
    // instead of the fallbacks, so it is left out.
    if (!familyResolves(family))
        families.removeFirst();
    font.setFamilies(families);
    // std::round rounds halves away from zero. NaN becomes 1 and the top is
    // bounded so the conversion to int stays defined.
    const double rounded = std::round(pixelSize);
    font.setPixelSize(rounded >= 1 ? int(std::min(rounded, 1e6)) : 1);

    const auto has = [&style](const char* word) { return style.contains(QLatin1String(word)); };
    if (has("black") || has("heavy"))
        font.setWeight(QFont::Black);
    else if (has("semibold") || has("demi"))
        font.setWeight(QFont::DemiBold);
    else if (has("bold"))
        font.setWeight(QFont::Bold);
    else if (has("medium"))
        font.setWeight(QFont::Medium);
    else if (has("light"))
        font.setWeight(QFont::Light);
    if (has("italic") || has("oblique"))
        font.setItalic(true);
    return font;
}

QColor colorFromHex(const QString& text, const QColor& fallback)
{
    QString hex = text.trimmed();
    if (!hex.startsWith(QLatin1Char('#')))
        hex.prepend(QLatin1Char('#'));
    if (hex.size() == 9) {
        QColor color(hex.left(7));
        if (!color.isValid())
            return fallback;
        // Only two real hex digits count; QString::toInt would also take a sign.
        const int high = hexDigit(hex.at(7));
        const int low = hexDigit(hex.at(8));
        color.setAlpha(high < 0 || low < 0 ? 0 : high * 16 + low);
        return color;
    }
    const QColor color(hex);
    return color.isValid() ? color : fallback;
}

} // namespace kavo
