#include "media/text_painter.h"

#include "media/effects.h"
#include "media/motion_animation.h"
#include "media/text_markup.h"
#include "media/text_motion.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QJsonObject>
#include <QLinearGradient>
#include <QRawFont>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

namespace kavo {

namespace {

// Bounds of what the painter draws with, whatever a draft or a model's tool
// call stored: larger glyphs or scales only cost time and memory.
constexpr double kMinFontPixels = 1;
constexpr double kMaxFontPixels = 1000;
constexpr double kMaxScale = 50;
// Above this many characters (grapheme clusters), "character" units animate
// by word.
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
        // Moving the painter rather than the paths keeps the laid-out paths
        // (and what Qt keeps inside them for drawing) reused frame to frame.
        const QTransform unmoved = painter.transform();
        painter.translate(e, 1.5 * e);
        painter.fillPath(unit.fillPath, shadow);
        painter.fillPath(unit.accentPath, shadow);
        painter.setTransform(unmoved);
    }
    painter.fillPath(unit.fillPath, first);
    painter.fillPath(unit.accentPath, second);
    // Colour emoji keep their own colours; an outline or shadow needs an
    // outline to follow.
    if (!unit.pictures.isEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const GlyphPicture& picture : unit.pictures)
            painter.drawImage(picture.rect, picture.image);
    }
}

bool finite(double x) { return std::isfinite(x); }

// Qt 6.4 splits every antialiased fill of more than about a hundred spans
// over the global thread pool, unless the drawing thread is one of that
// pool's own. One glyph is such a fill, so a caption drawn by letters paid
// a hand-over to the pool and back several times per letter, three times
// the drawing itself. The many small fills of a text's units therefore run
// as one task on a pool thread while the caller waits (its painter is used
// by one thread at a time); a caller that is a pool thread already, or finds
// no pool thread free, draws them itself.
void runAsPoolTask(const std::function<void()>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (pool->contains(QThread::currentThread())) {
        work();
        return;
    }
    QSemaphore done;
    if (!pool->tryStart([&work, &done] {
            work();
            done.release();
        })) {
        work();
        return;
    }
    done.acquire();
}

// What a text's layout depends on. The thread is part of it: Qt's paths keep
// lazily built drawing data inside their shared state, unguarded, so a
// laid-out text is only drawn for the thread that made it, one frame at a
// time (by that thread, or by a pool thread while it waits).
struct LayoutKey {
    std::thread::id thread;
    QString text;
    QString fontName;
    QString unit; // the motion's unit; empty without a motion
    double fontSize = 0;
    int width = 0;
    int height = 0;
    int alignment = 0;
    bool hasMotion = false;
    bool bold = false;
    bool card = false;

    bool operator==(const LayoutKey&) const = default;
};

// The most recently drawn layouts, newest first. A few dozen cover every
// text of a preview, an export and the live picture at once.
class LayoutCache {
public:
    std::shared_ptr<const TextBlock> find(const LayoutKey& key)
    {
        const std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->first == key) {
                entries.splice(entries.begin(), entries, it);
                return entries.front().second;
            }
        }
        return nullptr;
    }

    void insert(const LayoutKey& key, std::shared_ptr<const TextBlock> block)
    {
        const std::lock_guard lock(mutex);
        entries.emplace_front(key, std::move(block));
        if (entries.size() > kCapacity)
            entries.pop_back();
    }

private:
    static constexpr size_t kCapacity = 64;
    std::mutex mutex;
    std::list<std::pair<LayoutKey, std::shared_ptr<const TextBlock>>> entries;
};

LayoutCache& layoutCache()
{
    static LayoutCache cache;
    return cache;
}

LayoutKey layoutKey(const TextOverlay& overlay, QSize frame)
{
    LayoutKey key;
    key.thread = std::this_thread::get_id();
    key.text = overlay.text;
    key.fontName = overlay.fontName;
    key.fontSize = overlay.fontSize;
    key.width = frame.width();
    key.height = frame.height();
    key.alignment = overlay.alignment;
    const QJsonValue motion = overlay.raw.value(QLatin1String("motion"));
    if (const std::optional<TextMotion> m = TextMotion::fromJson(motion)) {
        key.hasMotion = true;
        key.unit = m->unit;
    }
    key.bold = !boldStyle(overlay).isEmpty();
    key.card = CardStyle::fromJson(overlay.raw.value(QLatin1String("card"))).has_value();
    return key;
}

bool allSpace(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Grapheme clusters of a word that show something: what a reader counts as
// one character (a flag, a joined family emoji, a letter with its accent).
QList<QPair<qsizetype, qsizetype>> visibleClusters(const QString& word)
{
    QList<QPair<qsizetype, qsizetype>> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to > from; to = finder.toNextBoundary()) {
        if (!allSpace(QStringView(word).mid(from, to - from)))
            out.append({from, to - from});
        from = to;
    }
    return out;
}

// Whether a font draws its glyphs from colour bitmaps (Debian's emoji font).
// Asking such a font for a glyph outline leaves FreeType's face unable to
// draw that glyph afterwards, in every size, so its glyphs are never asked.
bool isBitmapFont(const QRawFont& font)
{
    static std::mutex mutex;
    static QHash<QString, bool> known;
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    {
        const std::lock_guard lock(mutex);
        const auto it = known.constFind(key);
        if (it != known.constEnd())
            return *it;
    }
    const bool bitmaps = !font.fontTable("CBLC").isEmpty() || !font.fontTable("sbix").isEmpty();
    const std::lock_guard lock(mutex);
    known.insert(key, bitmaps);
    return bitmaps;
}

// A character whose glyph has no outline (a colour emoji of a bitmap font)
// as the picture its font draws, placed with its origin at `at` (block
// pixels, on the baseline). None when it shows nothing.
std::optional<GlyphPicture> glyphPicture(const QRawFont& shapedWith, const QString& cluster, QPointF at)
{
    // Drawn from the cluster shaped by that font alone at its own weight (a
    // bold text's fallback font would be asked to embolden a bitmap), at
    // twice the size and scaled down when drawn, which keeps it sharp under
    // the units' scaling.
    constexpr double kOversample = 2;
    const double size = std::clamp(shapedWith.pixelSize(), 1.0, kMaxFontPixels);
    QFont plain;
    plain.setFamilies({shapedWith.familyName()});
    plain.setPixelSize(std::max(1, qRound(size * kOversample)));
    const double big = plain.pixelSize();
    const double advance = std::clamp(QFontMetricsF(plain).horizontalAdvance(cluster), 0.0, 4 * big);
    // Room around the advance for bitmaps that overhang it, cut down to what
    // was drawn afterwards.
    const QRectF area(-0.5 * big, -1.5 * big, advance + big, 2.5 * big);
    QImage image(area.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(plain);
    p.drawText(-area.topLeft(), cluster);
    p.end();

    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return std::nullopt;
    const QRect ink(QPoint(left, top), QPoint(right, bottom));
    const double k = size / big;
    return GlyphPicture{image.copy(ink),
                        QRectF(at + (area.topLeft() + QPointF(ink.topLeft())) * k, QSizeF(ink.size()) * k)};
}

TextBlock buildTextBlock(const TextOverlay& overlay, QSize frame)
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
                    letters += visibleClusters(word.text).size();
        if (letters > kMaxCharacterUnits)
            kind = QStringLiteral("word");
    }
    const bool known = isKnownUnit(kind);
    block.unitKind = known ? kind : QStringLiteral("all");
    const bool perCharacter = kind == QLatin1String("character");
    const bool perWord = kind == QLatin1String("word");
    const bool perLine = kind == QLatin1String("line");

    const auto blankUnit = [] {
        TextUnit unit;
        // Glyph outlines overlap (joined letters, marks over letters); every
        // covered pixel is inside.
        unit.fillPath.setFillRule(Qt::WindingFill);
        unit.accentPath.setFillRule(Qt::WindingFill);
        return unit;
    };
    if (!perCharacter && !perWord && !perLine) {
        TextUnit whole = blankUnit();
        // Animated as one piece ("all", or a unit name this program does not
        // know), the text's band is the whole block, so a reveal clip does
        // not cut it down to a sliver at the centre.
        if (motion) {
            whole.top = -block.height / 2;
            whole.bottom = block.height / 2;
        }
        block.units.append(whole);
    }

    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LayoutDirectionAuto);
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
            TextUnit unit = blankUnit();
            unit.centerX = centerX;
            unit.centerY = middle;
            unit.top = lineTop;
            unit.bottom = lineTop + block.lineHeight;
            block.units.append(unit);
            return &block.units.last();
        };
        // Words of tabs or stray returns show nothing: they are no units and
        // a line of nothing else has none.
        const bool shows = std::any_of(line.words.cbegin(), line.words.cend(),
                                       [](const MotionWord& word) { return !allSpace(word.text); });
        if (perLine && shows)
            newUnit(x0 + line.width / 2);
        if (!shows)
            continue;

        // The line is shaped as a whole: right-to-left runs in their visual
        // order, letters in their joined forms, fallback fonts for scripts
        // and emoji the chosen font lacks. Units take their glyphs from it.
        QString lineText;
        for (const MotionWord& word : line.words)
            lineText += word.text;
        QTextLayout layout(lineText, font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine shaped = layout.createLine();
        if (!shaped.isValid()) {
            layout.endLayout();
            continue;
        }
        shaped.setLineWidth(1e6);
        shaped.setPosition(QPointF(0, 0));
        layout.endLayout();
        const double lift = baseline - shaped.ascent();

        // A ligature spans two units; it is drawn by the first of them.
        std::set<std::tuple<quint32, qint64, qint64>> placed;
        // The cluster of a glyph (by its place) within a range of the line.
        const auto clusterOf = [&](qsizetype from, qsizetype length, quint32 glyph, QPointF position) {
            const QString range = lineText.mid(from, length);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, range);
            qsizetype a = 0;
            for (qsizetype b = finder.toNextBoundary(); b > a; b = finder.toNextBoundary()) {
                for (const QGlyphRun& run : shaped.glyphRuns(int(from + a), int(b - a))) {
                    const QList<quint32> glyphs = run.glyphIndexes();
                    const QList<QPointF> positions = run.positions();
                    for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g)
                        if (glyphs[g] == glyph && positions[g] == position)
                            return range.mid(a, b - a);
                }
                a = b;
            }
            return range;
        };
        const auto addGlyphs = [&](TextUnit& unit, qsizetype from, qsizetype length, bool accent) {
            const QList<QGlyphRun> runs = shaped.glyphRuns(int(from), int(length));
            for (const QGlyphRun& run : runs) {
                const QRawFont raw = run.rawFont();
                const bool bitmaps = isBitmapFont(raw);
                const QList<quint32> glyphs = run.glyphIndexes();
                const QList<QPointF> positions = run.positions();
                for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g) {
                    const QPointF at(x0 + positions[g].x(), lift + positions[g].y());
                    if (!placed.emplace(glyphs[g], qRound64(at.x() * 64), qRound64(at.y() * 64)).second)
                        continue;
                    QPainterPath outline = bitmaps ? QPainterPath() : raw.pathForGlyph(glyphs[g]);
                    if (!outline.isEmpty()) {
                        outline.translate(at);
                        (accent ? unit.accentPath : unit.fillPath).addPath(outline);
                    } else if (std::optional<GlyphPicture> picture =
                                   glyphPicture(raw, clusterOf(from, length, glyphs[g], positions[g]), at)) {
                        unit.pictures.append(*picture);
                    }
                }
            }
        };
        const auto centreOf = [&](qsizetype from, qsizetype to) {
            return x0 + (shaped.cursorToX(int(from)) + shaped.cursorToX(int(to))) / 2;
        };

        qsizetype offset = 0;
        for (const MotionWord& word : line.words) {
            const qsizetype start = offset;
            offset += word.text.size();
            if (allSpace(word.text))
                continue;
            if (perCharacter) {
                for (const auto& [from, length] : visibleClusters(word.text)) {
                    TextUnit* unit = newUnit(centreOf(start + from, start + from + length));
                    addGlyphs(*unit, start + from, length, word.accent);
                }
            } else {
                TextUnit* unit = perWord ? newUnit(centreOf(start, offset)) : &block.units.last();
                addGlyphs(*unit, start, word.text.size(), word.accent);
            }
        }
    }
    return block;
}

std::shared_ptr<const TextBlock> sharedTextBlock(const TextOverlay& overlay, QSize frame)
{
    const LayoutKey key = layoutKey(overlay, frame);
    if (std::shared_ptr<const TextBlock> found = layoutCache().find(key))
        return found;
    auto block = std::make_shared<const TextBlock>(buildTextBlock(overlay, frame));
    layoutCache().insert(key, block);
    return block;
}

} // namespace

TextBlock layoutTextBlock(const TextOverlay& overlay, QSize frame)
{
    return *sharedTextBlock(overlay, frame);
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

    const std::shared_ptr<const TextBlock> laidOut = sharedTextBlock(overlay, frame);
    const TextBlock& block = *laidOut;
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
    const auto paintUnits = [&] {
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
    };
    if (n > 1 && painter.device() && painter.device()->devType() == QInternal::Image)
        runAsPoolTask(paintUnits);
    else
        paintUnits();
    painter.restore();
}

namespace {

// The boxes of the chat lines that fit, from the newest (lowest) upward, and
// the font they are written in.
struct ChatLayout {
    QFont font;
    double size = 0;
    QList<QPair<QRectF, qsizetype>> boxes; // box, index of its line
};

ChatLayout layoutTextLines(const QStringList& lines, const QRectF& area, double size)
{
    ChatLayout layout;
    // Bounded like the overlay text so a wild size cannot stall the picture.
    const double s = std::isfinite(size) ? std::clamp(size, kMinFontPixels, kMaxFontPixels)
                                         : kMinFontPixels;
    layout.size = s;
    layout.font = fontFromSpec(QStringLiteral("Helvetica-Bold"), s);
    const QFontMetricsF metrics(layout.font);
    double y = area.bottom();
    for (qsizetype i = lines.size() - 1; i >= 0 && y > area.top(); --i) {
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, area.width() - s, 1000000),
                                                   Qt::TextWordWrap, lines[i]);
        const QRectF box(area.left(), y - bounds.height() - 0.6 * s, bounds.width() + s,
                         bounds.height() + 0.5 * s);
        layout.boxes.append({box, i});
        y = box.top() - 0.25 * s;
    }
    return layout;
}

} // namespace

void drawTextLines(QPainter& painter, const QStringList& lines, const QRectF& area, double size,
                   double opacity)
{
    if (lines.isEmpty() || !painter.isActive())
        return;
    const ChatLayout layout = layoutTextLines(lines, area, size);
    const double s = layout.size;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    painter.setFont(layout.font);
    for (const auto& [box, index] : layout.boxes) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 150));
        painter.drawRoundedRect(box, 0.4 * s, 0.4 * s, Qt::AbsoluteSize);
        painter.setPen(Qt::white);
        painter.drawText(box.adjusted(0.5 * s, 0.25 * s, -0.5 * s, 0), Qt::TextWordWrap, lines[index]);
    }
    painter.restore();
}

QRectF textLinesBounds(const QStringList& lines, const QRectF& area, double size)
{
    if (lines.isEmpty())
        return QRectF();
    QRectF bounds;
    for (const auto& box : layoutTextLines(lines, area, size).boxes)
        bounds = bounds.united(box.first);
    return bounds;
}

} // namespace kavo
