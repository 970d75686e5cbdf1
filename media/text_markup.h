#pragma once

// Turning a text overlay's settings into drawable material: the light markup
// of its text (line breaks and "*" emphasis), the greedy word wrap, the font
// of a font name such as "Helvetica-Bold" and the colour reader shared by every colour key of
// texts, cards and highlights. Everything here is a pure function, called from
// the preview worker, the export thread and the live compositor at once.

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QString>

namespace kavo {

struct MotionWord {
    QString text;        // one word, or a single space " "
    bool accent = false; // the word was marked with "*"
};

struct MotionLine {
    QList<MotionWord> words;
    double width = 0; // sum of the advances of all words, spaces included
};

// One paragraph per source line (between "\n"; a "\r" before it belongs to
// the break), in order. An unclosed "*" carries its emphasis into the
// following lines.
QList<QList<MotionWord>> splitMotionText(const QString& text);

// Greedy wrap of each paragraph at maxWidth. Words of spaced scripts are
// never broken (one wider than maxWidth stays whole on its own line); a run
// of a script written without spaces (Chinese, Japanese, Thai) that does not
// fit breaks where the Unicode line-break rules allow. Every paragraph gives
// at least one (possibly empty) line.
QList<MotionLine> wrapMotionWords(const QList<QList<MotionWord>>& paragraphs,
                                  const QFontMetricsF& metrics, double maxWidth);

// "Family-Style words", e.g. "Helvetica-Bold": the family before the first
// "-" with fallbacks, the weight and italic from the style words.
QFont fontFromSpec(const QString& fontName, double pixelSize);

// "#RGB", "#RRGGBB" or "#RRGGBBAA" (alpha last), the "#" optional.
QColor colorFromHex(const QString& text, const QColor& fallback);

} // namespace kavo
