#include "media/text_markup.h"

#include <QFontInfo>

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

} // namespace

QList<QList<MotionWord>> splitMotionText(const QString& text)
{
    QList<QList<MotionWord>> paragraphs;
    bool accent = false; // deliberately not reset per paragraph
    const QStringList sourceLines = text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (const QString& source : sourceLines) {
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
        for (const MotionWord& word : paragraph) {
            const bool isSpace = word.text == space;
            const double advance = metrics.horizontalAdvance(word.text);
            if (!isSpace && !line.words.isEmpty() && line.width + advance > maxWidth) {
                while (!line.words.isEmpty() && line.words.last().text == space) {
                    line.words.removeLast();
                    line.width -= spaceAdvance;
                }
                lines.append(line);
                line = MotionLine();
            }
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
