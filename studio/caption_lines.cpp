/*
 * Turns timed words into caption lines and writes those into a project as text overlays.
 * buildLines groups the words, sets the times and merges very short lines; applyCaptions then
 * makes one overlay per line. Each of these overlays keeps its unstyled line text beside the
 * displayed one, so restyleCaptions can change case and punctuation back and forth without loss.
 * The remaining functions mostly read and write the user's choices in the settings store, where
 * the readers replace unknown values by valid ones.
 */
#include "studio/caption_lines.h"

#include "model/json_fields.h"
#include "model/project.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <limits>
#include <optional>

namespace kavo::captions {

namespace {

// These limits are all in seconds.
constexpr double kShortestLine = 0.4;
constexpr double kSplitPause = 1.2;
constexpr double kCloseGap = 0.35;
constexpr double kFloor = 0.05;
// Lies below kShortestLine, so in buildLines only a line that fixTiming cut short, because the
// next one starts so soon, can qualify for merging.
constexpr double kMergeBelow = 0.18;
constexpr double kMergeGap = 0.05;

// Key in an overlay's raw JSON for the line text before styling.
const QString kSourceKey = QStringLiteral("captionSource");

QSettings store() { return QSettings(QStringLiteral("Oxeli"), QStringLiteral("Kavo Studio")); }

bool endsSentence(const QString& text)
{
    return text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('?')) || text.endsWith(QLatin1Char('!'));
}

int wordCount(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return int(text.split(blanks, Qt::SkipEmptyParts).size());
}

bool isJoiner(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'-'; }

// A joiner stays only between two letters: "don't" is kept whole, while the dash in "yes - no"
// goes.
QString withoutPunctuation(const QString& text)
{
    // Code points, not UTF-16 units, so letters beyond the basic plane stay.
    const QList<uint> in = text.toUcs4();
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char32_t c = in[i];
        const bool keep = QChar::isLetterOrNumber(c) || QChar::isSpace(c)
            || (isJoiner(c) && i > 0 && i + 1 < in.size() && QChar::isLetter(in[i - 1])
                && QChar::isLetter(in[i + 1]));
        if (keep)
            kept += QString::fromUcs4(&c, 1);
    }
    // Dropping a free-standing dash leaves two blanks in a row; splitting and joining again makes
    // them one.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return kept.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

} // namespace

QString styleName(int style)
{
    switch (style) {
    case Bold:
        return QStringLiteral("Bold");
    case Boxed:
        return QStringLiteral("Boxed");
    case Subtle:
        return QStringLiteral("Subtle");
    default:
        return {};
    }
}

// The words are grouped by pointer, so the list must stay unchanged while this runs. With maxWords
// at 0 or below, the size test holds after the first word and each word closes its own line.
QList<Line> buildLines(const QList<Word>& words, int maxWords)
{
    QList<Line> lines;
    QList<const Word*> group;
    const auto close = [&] {
        if (group.isEmpty())
            return;
        QStringList texts;
        for (const Word* w : group)
            texts << w->text;
        const double start = group.first()->start;
        // The minimum may push the end past the next line's start; fixTiming trims that
        // afterwards.
        lines.append(Line{texts.join(QLatin1Char(' ')), start, std::max(kShortestLine, group.last()->end - start)});
        group.clear();
    };
    for (const Word& w : words) {
        // Tested before the word is added, so the word after the pause opens the new line.
        if (!group.isEmpty() && w.start - group.last()->end > kSplitPause)
            close();
        group.append(&w);
        if (group.size() >= maxWords || endsSentence(w.text))
            close();
    }
    // The last words may have met neither the word limit nor a sentence end.
    close();
    // Timing has to come first: until then each line lasts at least 0.4 s and nothing would be
    // short enough to merge.
    fixTiming(lines);
    mergeShortLines(lines, maxWords);
    return lines;
}

void fixTiming(QList<Line>& lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        const double next = i + 1 < lines.size() ? lines[i + 1].start : std::numeric_limits<double>::max();
        double end = std::max(line.start + kShortestLine, line.start + line.duration);
        // Also true when the line overlaps the next, as the difference is then negative. A line
        // from 1.0 to 1.4 with the next at 1.6 has a gap of 0.2, so it is stretched to 1.6.
        if (next - end < kCloseGap)
            end = next;
        line.duration = std::min(next, end) - line.start;
        // Two lines with the same start would leave a duration of 0. The floor makes it 0.05,
        // reaching slightly into the next line, and mergeShortLines joins the two if their words
        // fit.
        if (line.duration < kFloor)
            line.duration = kFloor;
    }
}

void mergeShortLines(QList<Line>& lines, int maxWords)
{
    qsizetype j = 0;
    while (j < lines.size()) {
        const Line& a = lines[j];
        if (a.duration < kMergeBelow && j + 1 < lines.size()) {
            Line& b = lines[j + 1];
            if (b.start - (a.start + a.duration) < kMergeGap
                && wordCount(a.text) + wordCount(b.text) <= maxWords) {
                // Must be read before b.start is overwritten below.
                const double end = b.start + b.duration;
                b.text = a.text + QLatin1Char(' ') + b.text;
                b.start = a.start;
                b.duration = end - a.start;
                lines.removeAt(j);
                continue; // the merged line may still be short
            }
        }
        ++j;
    }
}

QString styleText(const Format& format, const QString& text, const QString& language)
{
    QString out = format.noPunctuation ? withoutPunctuation(text) : text;
    if (format.letterCase == 1) {
        out = out.toLower();
        if (language.startsWith(QLatin1String("en"))) {
            // Lower case also turns the English pronoun into "i"; this restores it, in "i'm" too,
            // since the apostrophe is a word boundary. Unicode properties make accented letters
            // count as word characters, so an i beside one isn't taken as alone.
            static const QRegularExpression loneI(QStringLiteral("\\bi\\b"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
            out.replace(loneI, QStringLiteral("I"));
        }
    } else if (format.letterCase == 2) {
        out = out.toUpper();
    }
    return out;
}

// Blanks and joiners go too, so "Don't" gives "dont"; a text of punctuation alone gives an empty
// string.
QString normalizeWord(const QString& text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            const char32_t lower = QChar::toLower(c);
            out += QString::fromUcs4(&lower, 1);
        }
    }
    return out;
}

void applyCaptions(Project& project, const QList<Line>& lines, const Format& format, const QString& language,
                   Style style)
{
    // A copy, not a pointer, because removeCaptions deletes the overlay it comes from.
    std::optional<TextOverlay> pattern;
    for (const TextOverlay& t : project.textOverlays) {
        if (t.isCaption) {
            pattern = t;
            break;
        }
    }
    removeCaptions(project);

    TextOverlay base;
    if (pattern) {
        base = *pattern;
    } else {
        base.raw = QJsonObject{{QStringLiteral("transform"), json::transformObject(QPointF(0, 0), 1, 0, 1)}};
        base.isCaption = true;
        switch (style) {
        case Bold:
            base.fontName = QStringLiteral("AvenirNext-Heavy");
            base.fontSize = 30;
            break;
        case Boxed:
            base.fontName = QStringLiteral("Helvetica-Bold");
            base.fontSize = 26;
            base.backgroundHex = QStringLiteral("#000000");
            break;
        case Subtle:
            base.fontName = QStringLiteral("AvenirNext-Medium");
            base.fontSize = 22;
            break;
        default:
            break; // the text overlay's own defaults
        }
        base.colorHex = QStringLiteral("#FFFFFF");
        base.transform.position = QPointF(0, -0.3);
    }

    for (const Line& line : lines) {
        TextOverlay t = base;
        // The copy carries the template's id, which the new captions would otherwise share.
        t.id = newId();
        t.timelineRange = TimeRange{line.start, line.duration};
        // Replaces the source text that a template taken from an old caption brings along.
        t.raw.insert(kSourceKey, line.text);
        t.text = styleText(format, line.text, language);
        project.textOverlays.append(t);
    }
}

void restyleCaptions(Project& project, const Format& format, const QString& language)
{
    for (TextOverlay& t : project.textOverlays) {
        if (!t.isCaption)
            continue;
        // A caption without a stored source takes its present text as the source from now on.
        // Where a source exists, the displayed text is overwritten from it.
        const QJsonValue stored = t.raw.value(kSourceKey);
        const QString source = stored.isString() ? stored.toString() : t.text;
        t.raw.insert(kSourceKey, source);
        t.text = styleText(format, source, language);
    }
}

void removeCaptions(Project& project)
{
    project.textOverlays.removeIf([](const TextOverlay& t) { return t.isCaption; });
}

int captionCount(const Project& project)
{
    return int(std::count_if(project.textOverlays.cbegin(), project.textOverlays.cend(),
                             [](const TextOverlay& t) { return t.isCaption; }));
}

const QList<Language>& languages()
{
    static const QList<Language> table{
        {QStringLiteral("en-US"), QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("it-IT"), QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("es-ES"), QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fr-FR"), QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de-DE"), QStringLiteral("de"), QStringLiteral("Deutsch")},
    };
    return table;
}

// setLanguage stores any code unchecked, so the check against the table happens here.
QString language()
{
    const QString stored = store().value(QStringLiteral("captions/language"), QStringLiteral("en-US")).toString();
    for (const Language& l : languages()) {
        if (l.code == stored)
            return stored;
    }
    return QStringLiteral("en-US");
}

void setLanguage(const QString& code) { store().setValue(QStringLiteral("captions/language"), code); }

int wordsPerLine()
{
    // A stored text that is no number reads as 0, which gives the default.
    const int n = store().value(QStringLiteral("captions/words"), 5).toInt();
    if (n <= 0)
        return 5;
    // Keeps the result within wordsPerLineChoices: a stored 7 becomes 14.
    return n <= 5 ? n : 14;
}

void setWordsPerLine(int n) { store().setValue(QStringLiteral("captions/words"), n); }

const QList<int>& wordsPerLineChoices()
{
    static const QList<int> choices{1, 2, 3, 4, 5, 14};
    return choices;
}

Format loadFormat()
{
    QSettings s = store();
    const QString c = s.value(QStringLiteral("captions/case"), QStringLiteral("asSpoken")).toString();
    Format f;
    // An unknown word counts as "asSpoken". The words must match those saveFormat writes.
    f.letterCase = c == QLatin1String("lower") ? 1 : (c == QLatin1String("upper") ? 2 : 0);
    f.noPunctuation = s.value(QStringLiteral("captions/noPunctuation"), false).toBool();
    return f;
}

void saveFormat(const Format& format)
{
    QSettings s = store();
    s.setValue(QStringLiteral("captions/case"), format.letterCase == 1   ? QStringLiteral("lower")
                                                : format.letterCase == 2 ? QStringLiteral("upper")
                                                                         : QStringLiteral("asSpoken"));
    s.setValue(QStringLiteral("captions/noPunctuation"), format.noPunctuation);
}

} // namespace kavo::captions
