#pragma once

// Drawing texts onto frames: a draft's text overlays (titles and captions,
// with kinetic text, card, box, bold style, accents, karaoke highlight and
// drop shadow) and the stacked chat lines of the live picture. Both work in
// the pixel space of the frame being drawn and leave the painter as they
// found it. The preview worker, the export workers and the live compositor
// call them at once on their own painters: the only thing kept between calls
// is each thread's own cache of laid-out texts.

#include "model/project.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QStringList>

namespace kavo {

// A glyph that has no outline (a colour emoji of a bitmap font), drawn as the
// picture the font gives it, in block pixels at its place on the line.
struct GlyphPicture {
    QImage image;
    QRectF rect;
};

// One animated piece of a text. Coordinates are pixels of the text block:
// origin at the block's centre, y downward.
struct TextUnit {
    QPainterPath fillPath;   // glyph outlines of the plain text
    QPainterPath accentPath; // glyph outlines of "*"-marked text
    QList<GlyphPicture> pictures; // glyphs without an outline
    double centerX = 0;      // pivot
    double centerY = 0;
    double top = 0; // vertical band of the unit's line
    double bottom = 0;
};

// The laid-out text of an overlay on a frame of a given size.
struct TextBlock {
    QString unitKind;    // "all", "line", "word" or "character"
    QList<TextUnit> units;
    int lineCount = 0;   // wrapped lines, empty ones included
    double width = 0;    // W: the widest line, or 0.9 of the frame with a card
    double height = 0;   // B: line height times the line count
    double lineHeight = 0;
    double fontPixels = 0; // S, bounded to sane sizes
};

// The layout drawTextOverlay draws: font, wrap and the units of the text's
// motion, each line shaped once (bidirectional order, joined letters) with
// units of whole grapheme clusters. Units are in reading (typing) order; the
// automatic text sounds time their cues on the same units. Kept per thread
// while the text, its font, style and unit kind and the frame size stay the
// same, so only the per-unit moves are computed per frame.
TextBlock layoutTextBlock(const TextOverlay& overlay, QSize frame);

// Draws the overlay at its local time t (seconds since its start).
void drawTextOverlay(QPainter& painter, const TextOverlay& overlay, QSize frame, double t);

// Chat lines in dark rounded boxes stacked upward from the area's bottom,
// the newest (last) line lowest; size is the font size in pixels.
void drawTextLines(QPainter& painter, const QStringList& lines, const QRectF& area, double size,
                   double opacity);

// Where drawTextLines paints with the same arguments: the union of its boxes
// (the text stays inside them); null for no lines.
QRectF textLinesBounds(const QStringList& lines, const QRectF& area, double size);

} // namespace kavo
