#include "media/text_painter.h"

#include "media/effects.h"
#include "media/motion_animation.h"
#include "media/text_markup.h"
#include "media/text_motion.h"

#include <QFontMetricsF>
#include <QJsonObject>
#include <QLinearGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace kavo {

namespace {

// Bounds of what the painter draws with, whatever a draft or a model's tool
// call stored: larger glyphs or scales only cost time and memory.
constexpr double kMinFontPixels = 1;
constexpr double kMaxFontPixels = 1000;
constexpr double kMaxScale = 50;
// Above this many UTF-16 units, "character" units animate by word.
constexpr int kMaxCharacterUnits = 240;

// NaN ends at 0, so an unreadable opacity draws nothing.
double clamp01(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

double fontPixelsFor(const TextOverlay& overlay, QSize frame)
{
    const double s = std::min(frame.width(), frame.height()) / 1080.0 * (overlay.fontSize * 3);
    if (!std::isfinite(s))
        return s > 0 ? kMaxFontPixels : kMinFontPixels;
    return std::clamp(s, kMinFontPixels, kMaxFontPixels);
}

QJsonObject boldStyle(const TextOverlay& overlay)
{
    return overlay.raw.value(QLatin1String("bold")).toObject();
}

QFont overlayFont(const TextOverlay& overlay, double pixels, bool bold)
{
    QFont font = fontFromSpec(overlay.fontName, pixels);
    if (bold)
        font.setWeight(QFont::Black);
    return font;
}

bool isKnownUnit(const QString& unit)
{
    return unit == QLatin1String("character") || unit == QLatin1String("word")
        || unit == QLatin1String("line") || unit == QLatin1String("all");
}

// Each UTF-16 surrogate pair is one character.
QStringList characters(const QString& word)
{
    QStringList out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word.at(i).isHighSurrogate() && i + 1 < word.size() && word.at(i + 1).isLowSurrogate()) {
            out << word.mid(i, 2);
            ++i;
        } else {
            out << word.mid(i, 1);
        }
    }
    return out;
}

struct Colours {
    QColor text;
    QColor accent;
    QColor outline;
};

Colours overlayColours(const TextOverlay& overlay, const QJsonObject& bold)
{
    const bool isBold = !bold.isEmpty();
    Colours c;
    c.text = isBold ? colorFromHex(bold.value(QLatin1String("fillHex"))
                                       .toString(QStringLiteral("#8AD81A")),
                                   Qt::white)
                    : colorFromHex(overlay.colorHex, Qt::white);
    QString accentHex = overlay.raw.value(QLatin1String("accentHex")).toString();
    if (accentHex.isEmpty())
        accentHex = QStringLiteral("#E5483B");
    c.accent = colorFromHex(accentHex, Qt::white);
    c.outline = c.text.darker(260);
    const QJsonValue dark = bold.value(QLatin1String("darkHex"));
    if (dark.isString())
        c.outline = colorFromHex(dark.toString(), Qt::white);
    return c;
}

void drawCard(QPainter& painter, const CardStyle& card, const motion::CardState& c, QSize frame)
{
    if (c.opacity <= 0.002)
        return;
    const double w = frame.width();
    const double h = frame.height();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setOpacity(clamp01(c.opacity));
    const double top = -c.offsetY * h;
    painter.setBrush(colorFromHex(card.fillHex, Qt::white));
    painter.drawRect(QRectF(-0.005 * w, top - 0.005 * h, 1.01 * w, 1.01 * h));
    if (c.shade > 0.002) {
        const QColor shade = colorFromHex(card.shadeHex, Qt::white);
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, h));
        gradient.setColorAt(0, shade.lighter(118));
        gradient.setColorAt(1, shade.darker(125));
        painter.setOpacity(clamp01(c.shade * c.opacity));
        painter.setBrush(gradient);
        painter.drawRect(QRectF(-0.01 * w, top + 0.05 * c.reveal * h - 0.06 * h, 1.02 * w, 1.12 * h));
    }
    painter.restore();
}

struct PaintStyle {
    bool bold = false;
    double glow = 0.6;
    QColor outline;
    bool dropShadow = false;
    double shadow = 0;
    double fontPixels = 0;
};

void paintUnit(QPainter& painter, const TextUnit& unit, const QColor& first, const QColor& second,
               double opacity, const PaintStyle& style)
{
    if (opacity <= 0.002)
        return;
    const double s = style.fontPixels;
    painter.setOpacity(clamp01(opacity));
    painter.setBrush(Qt::NoBrush);
    if (style.bold) {
        if (style.glow > 0) {
            QColor glow = first;
            glow.setAlphaF(float(clamp01(style.glow * 0.25)));
            const QPen pen(glow, 0.35 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.strokePath(unit.fillPath, pen);
            painter.strokePath(unit.accentPath, pen);
        }
        const QPen outline(style.outline, 0.16 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.strokePath(unit.fillPath, outline);
        painter.strokePath(unit.accentPath, outline);
    } else if (style.dropShadow) {
        const QColor shadow(0, 0, 0, int(clamp01(style.shadow) * 220));
        const double e = std::max(0.04 * s, 1.0);
        painter.fillPath(unit.fillPath.translated(e, 1.5 * e), shadow);
        painter.fillPath(unit.accentPath.translated(e, 1.5 * e), shadow);
    }
    painter.fillPath(unit.fillPath, first);
    painter.fillPath(unit.accentPath, second);
}

bool finite(double x) { return std::isfinite(x); }

} // namespace

TextBlock layoutTextBlock(const TextOverlay& overlay, QSize frame)
{
    TextBlock block;
    const std::optional<TextMotion> motion =
        TextMotion::fromJson(overlay.raw.value(QLatin1String("motion")));
    const bool hasCard = CardStyle::fromJson(overlay.raw.value(QLatin1String("card"))).has_value();
    const bool bold = !boldStyle(overlay).isEmpty();
    const double w = frame.width();

    block.fontPixels = fontPixelsFor(overlay, frame);
    const QFont font = overlayFont(overlay, block.fontPixels, bold);
    const QFontMetricsF metrics(font);
    const QList<MotionLine> lines = wrapMotionWords(splitMotionText(overlay.text), metrics, 0.9 * w);

    double widest = 0;
    for (const MotionLine& line : lines) {
        if (!line.words.isEmpty())
            widest = std::max(widest, line.width);
    }
    block.width = hasCard ? 0.9 * w : widest;
    block.lineHeight = metrics.lineSpacing() * (hasCard ? 0.84 : 1.0);
    block.lineCount = int(lines.size());
    block.height = block.lineHeight * block.lineCount;

    QString kind = motion ? motion->unit : QStringLiteral("all");
    if (kind == QLatin1String("character")) {
        qsizetype letters = 0;
        for (const MotionLine& line : lines)
            for (const MotionWord& word : line.words)
                if (word.text != QLatin1String(" "))
                    letters += word.text.size();
        if (letters > kMaxCharacterUnits)
            kind = QStringLiteral("word");
    }
    const bool known = isKnownUnit(kind);
    block.unitKind = known ? kind : QStringLiteral("all");
    const bool perCharacter = kind == QLatin1String("character");
    const bool perWord = kind == QLatin1String("word");
    const bool perLine = kind == QLatin1String("line");

    if (!perCharacter && !perWord && !perLine) {
        TextUnit whole;
        // Animated as one piece ("all", or a unit name this program does not
        // know), the text's band is the whole block, so a reveal clip does
        // not cut it down to a sliver at the centre.
        if (motion) {
            whole.top = -block.height / 2;
            whole.bottom = block.height / 2;
        }
        block.units.append(whole);
    }

    const double ascent = metrics.ascent();
    for (qsizetype j = 0; j < lines.size(); ++j) {
        const MotionLine& line = lines[j];
        const double x0 = overlay.alignment == 0 ? -block.width / 2
            : overlay.alignment == 2           ? block.width / 2 - line.width
                                               : -line.width / 2;
        const double lineTop = double(j) * block.lineHeight - block.height / 2;
        const double baseline = lineTop + ascent;
        const double middle = lineTop + block.lineHeight / 2;
        const auto newUnit = [&](double centerX) {
            TextUnit unit;
            unit.centerX = centerX;
            unit.centerY = middle;
            unit.top = lineTop;
            unit.bottom = lineTop + block.lineHeight;
            block.units.append(unit);
            return &block.units.last();
        };
        if (perLine && !line.words.isEmpty())
            newUnit(x0 + line.width / 2);

        double x = x0;
        for (const MotionWord& word : line.words) {
            const double advance = metrics.horizontalAdvance(word.text);
            if (word.text != QLatin1String(" ")) {
                if (perCharacter) {
                    double cx = x;
                    for (const QString& ch : characters(word.text)) {
                        const double c = metrics.horizontalAdvance(ch);
                        TextUnit* unit = newUnit(cx + c / 2);
                        (word.accent ? unit->accentPath : unit->fillPath)
                            .addText(QPointF(cx, baseline), font, ch);
                        cx += c;
                    }
                } else {
                    TextUnit* unit = perWord ? newUnit(x + advance / 2) : &block.units.last();
                    (word.accent ? unit->accentPath : unit->fillPath)
                        .addText(QPointF(x, baseline), font, word.text);
                }
            }
            x += advance;
        }
    }
    return block;
}

void drawTextOverlay(QPainter& painter, const TextOverlay& overlay, QSize frame, double t)
{
    if (overlay.text.trimmed().isEmpty() || frame.width() <= 0 || frame.height() <= 0
        || !painter.isActive())
        return;
    const Transform tr = effects::transformAt(overlay.raw, overlay.transform, t);
    if (!finite(tr.opacity) || !finite(tr.scale) || !finite(tr.rotation)
        || !finite(tr.position.x()) || !finite(tr.position.y()))
        return;
    if (tr.opacity <= 0.001 || tr.scale <= 0.0001)
        return;
    const double duration = overlay.timelineRange.duration;
    const double w = frame.width();
    const double h = frame.height();

    const std::optional<TextMotion> motion =
        TextMotion::fromJson(overlay.raw.value(QLatin1String("motion")));
    const std::optional<CardStyle> card =
        CardStyle::fromJson(overlay.raw.value(QLatin1String("card")));
    const QJsonObject bold = boldStyle(overlay);
    const Colours colours = overlayColours(overlay, bold);

    double posY = tr.position.y();
    if (card) {
        const motion::CardState c = motion::cardTransform(*card, t, duration);
        drawCard(painter, *card, c, frame);
        posY += c.offsetY;
    }

    const TextBlock block = layoutTextBlock(overlay, frame);
    const double s = block.fontPixels;
    const bool hasBox = overlay.backgroundHex.has_value();

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(w / 2 + tr.position.x() * w, h / 2 - posY * h);
    painter.rotate(-tr.rotation * 180.0 / std::numbers::pi);
    const double scale = std::min(tr.scale, kMaxScale);
    painter.scale(scale, scale);
    const double v = clamp01(tr.opacity);

    if (hasBox) {
        const double pad = 0.3 * s;
        const QRectF rect(-block.width / 2 - pad, -block.height / 2 - pad, block.width + 2 * pad,
                          block.height + 2 * pad);
        UnitTransform box = motion ? motion::boxTransform(*motion, t, duration) : UnitTransform();
        if (motion && motion->box == QLatin1String("wipe"))
            box.dx = -0.5 * rect.width() * (1 - box.scaleX);
        if (box.opacity > 0.002 && box.scaleX > 0.001 && box.scaleY > 0.001) {
            painter.save();
            painter.translate(box.dx, box.dy);
            painter.scale(box.scaleX, box.scaleY);
            painter.setOpacity(v * clamp01(box.opacity));
            painter.setPen(Qt::NoPen);
            painter.setBrush(colorFromHex(*overlay.backgroundHex, Qt::black));
            painter.drawRoundedRect(rect, 0.25 * s, 0.25 * s, Qt::AbsoluteSize);
            painter.restore();
        }
    }

    const bool revealClip = motion
        && (motion::isRevealPreset(motion->presetID) || motion::isRevealPreset(motion->exitID));
    const double clipMargin = 0.06 * s;
    const QColor highlight = motion ? colorFromHex(motion->highlightHex, Qt::white) : colours.text;

    PaintStyle style;
    style.bold = !bold.isEmpty();
    style.glow = bold.value(QLatin1String("glow")).toDouble(0.6);
    style.outline = colours.outline;
    style.dropShadow = !hasBox && overlay.shadow > 0.01;
    style.shadow = overlay.shadow;
    style.fontPixels = s;
    const QColor accentDrawn = style.bold ? colours.text.lighter(115) : colours.accent;

    const int n = int(block.units.size());
    for (int i = 0; i < n; ++i) {
        const TextUnit& unit = block.units[i];
        const UnitTransform state = motion
            ? motion::evaluateUnit(*motion, i, n, t, duration, s, hasBox)
            : UnitTransform();
        const double k = v * state.opacity;
        if (!(k > 0.002) || !(state.scaleX > 0.0005) || !(state.scaleY > 0.0005))
            continue;
        painter.save();
        if (revealClip) {
            painter.setClipRect(QRectF(-4 * w, unit.top - clipMargin, 8 * w,
                                       unit.bottom - unit.top + 2 * clipMargin),
                                Qt::IntersectClip);
        }
        painter.translate(state.dx + unit.centerX, state.dy + unit.centerY);
        painter.rotate(state.rotation * 180.0 / std::numbers::pi);
        painter.scale(state.scaleX, state.scaleY);
        painter.translate(-unit.centerX, -unit.centerY);
        if (state.level > 0.002) {
            paintUnit(painter, unit, colours.text, accentDrawn, k * (1 - state.level), style);
            paintUnit(painter, unit, highlight, highlight, k * state.level, style);
        } else {
            paintUnit(painter, unit, colours.text, accentDrawn, k, style);
        }
        painter.restore();
    }
    painter.restore();
}

void drawTextLines(QPainter& painter, const QStringList& lines, const QRectF& area, double size,
                   double opacity)
{
    if (lines.isEmpty() || !painter.isActive())
        return;
    // Bounded like the overlay text so a wild size cannot stall the picture.
    const double s = std::isfinite(size) ? std::clamp(size, kMinFontPixels, kMaxFontPixels)
                                         : kMinFontPixels;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    const QFont font = fontFromSpec(QStringLiteral("Helvetica-Bold"), s);
    painter.setFont(font);
    const QFontMetricsF metrics(font);

    double y = area.bottom();
    for (qsizetype i = lines.size() - 1; i >= 0 && y > area.top(); --i) {
        const QString& line = lines[i];
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, area.width() - s, 1000000),
                                                   Qt::TextWordWrap, line);
        const QRectF box(area.left(), y - bounds.height() - 0.6 * s, bounds.width() + s,
                         bounds.height() + 0.5 * s);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 150));
        painter.drawRoundedRect(box, 0.4 * s, 0.4 * s, Qt::AbsoluteSize);
        painter.setPen(Qt::white);
        painter.drawText(box.adjusted(0.5 * s, 0.25 * s, -0.5 * s, 0), Qt::TextWordWrap, line);
        y = box.top() - 0.25 * s;
    }
    painter.restore();
}

} // namespace kavo
