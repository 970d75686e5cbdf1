/*
 * Composes the live canvas: background or test picture, then screen and camera as the layout asks,
 * then the title and chat on top. The overlays are either painted directly or taken from an
 * OverlayCache, which keeps each as a transparent layer and repaints it only when its text or the
 * canvas size changes. The geometry functions are shared, so that a camera picture fitted in
 * advance for cameraTarget lands where composeCanvas draws it.
 */
#include "live/canvas_painter.h"

#include "media/text_painter.h"
#include "model/project.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

// Values of LiveEngine::Layout, repeated here so the painter needs no engine.
constexpr int CameraLayout = 0;
constexpr int ScreenWithCameraLayout = 1;
constexpr int ScreenLayout = 2;

void drawTestPicture(QPainter& painter, QSize size, double wallSeconds)
{
    const double w = size.width();
    const double h = size.height();
    static const Qt::GlobalColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green,
                                           Qt::magenta, Qt::red, Qt::blue};
    // Each bar is one pixel wider than its share, so no seam shows at fractional edges; the next
    // bar covers the excess.
    for (int i = 0; i < 7; ++i)
        painter.fillRect(QRectF(i * w / 7.0, 0, w / 7.0 + 1, h), bars[i]);
    // The marker moves 200 pixels a second and starts again at the left edge, after 9.6 seconds on
    // a canvas 1920 wide.
    const double x = std::fmod(wallSeconds * 200.0, w);
    painter.fillRect(QRectF(x, 0, 0.02 * w, h), QColor(255, 31, 76));
}

TextOverlay titleOverlay(const QString& title)
{
    TextOverlay overlay;
    overlay.text = title;
    overlay.fontName = QStringLiteral("Helvetica-Bold");
    overlay.fontSize = 18;
    overlay.colorHex = QStringLiteral("#FFFFFF");
    overlay.backgroundHex = QStringLiteral("#FF1F4C");
    overlay.alignment = 1;
    overlay.shadow = 0.3;
    overlay.transform.position = QPointF(0, 0.4);
    overlay.transform.scale = 1;
    overlay.transform.rotation = 0;
    overlay.transform.opacity = 1;
    overlay.isCaption = false;
    overlay.lane = 0;
    overlay.timelineRange = {0, 0};
    return overlay;
}

QStringList shownChatLines(const CanvasInputs& in)
{
    if (!in.chatOverlay)
        return {};
    // The last six lines: of ten, mid(4) drops the first four. With fewer than six the start is
    // held at 0.
    return in.chatLines.mid(std::max<qsizetype>(0, in.chatLines.size() - 6));
}

double chatTextSize(QSize size);

// The path without a cache. It must make the same drawing calls as OverlayCache::paint, or cached
// and uncached canvases would differ.
void drawOverlays(QPainter& painter, QSize size, const QString& title, const QStringList& lines)
{
    if (!title.isEmpty())
        drawTextOverlay(painter, titleOverlay(title), size, 0.0);
    if (!lines.isEmpty())
        drawTextLines(painter, lines, chatBoxArea(size), chatTextSize(size), 1.0);
}

double chatTextSize(QSize size)
{
    // 30 pixels when the shorter side is 1080, so 20 on a 1280x720 canvas, whichever way it is
    // turned.
    return std::min(size.width(), size.height()) / 1080.0 * 30.0;
}

// A rectangle of the canvas with a margin for antialiased edges, on the
// pixel grid, within the canvas.
QRect onCanvas(const QRectF& bounds, QSize size)
{
    if (bounds.isEmpty())
        return QRect();
    return bounds.adjusted(-3, -3, 3, 3).toAlignedRect().intersected(QRect(QPoint(0, 0), size));
}

// Where the title paints, from its own layout: its box and glyphs around
// its anchor near the top centre.
QRect titleBounds(QSize size, const QString& title)
{
    if (title.isEmpty())
        return QRect();
    const TextOverlay overlay = titleOverlay(title);
    const TextBlock block = layoutTextBlock(overlay, size);
    const double pad = 0.3 * block.fontPixels;
    QRectF text(-block.width / 2 - pad, -block.height / 2 - pad, block.width + 2 * pad, block.height + 2 * pad);
    // Glyphs and pictures may reach beyond the padded box; without joining their bounds the layer
    // would cut them off.
    for (const TextUnit& unit : block.units) {
        text = text.united(unit.fillPath.boundingRect()).united(unit.accentPath.boundingRect());
        for (const GlyphPicture& picture : unit.pictures)
            text = text.united(picture.rect);
    }
    // The overlay's y axis points up from the centre: 0.4 on a canvas 1080 high puts the anchor at
    // 540 - 432 = 108.
    const QPointF anchor(size.width() / 2.0 + overlay.transform.position.x() * size.width(),
                         size.height() / 2.0 - overlay.transform.position.y() * size.height());
    return onCanvas(text.translated(anchor), size);
}

// One overlay painted into a transparent picture of just the part of the
// canvas it covers.
template <typename Paint>
OverlayCache::Layer paintLayer(QSize size, const QRect& covered, Paint paint)
{
    OverlayCache::Layer layer;
    if (covered.isEmpty())
        return layer;
    QImage image(covered.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return layer;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Shifts the origin so that paint can go on using canvas coordinates although the image holds
    // only the covered part.
    painter.translate(-covered.topLeft());
    paint(painter, size);
    // Ended before the image is handed to the layer, as copying a QImage that is still being
    // painted on makes a deep copy.
    painter.end();
    layer.image = image;
    layer.at = covered.topLeft();
    return layer;
}

} // namespace

OverlayCache::OverlayCache(bool background)
    : m_background(background)
{
}

OverlayCache::~OverlayCache()
{
    // Lets a paint still running finish; its result is dropped.
    if (m_pending.valid())
        m_pending.wait();
}

// Works from its arguments alone, so it can run on another thread. Title and chat are compared
// separately: a new chat line repaints the chat layer and takes over the title layer from
// previous, while a new canvas size repaints both.
OverlayCache::Layers OverlayCache::paint(Layers previous, QSize size, const QString& title, const QStringList& lines)
{
    Layers next;
    // Set even if a layer ends up empty, so draw() doesn't ask for the same content again at every
    // frame.
    next.valid = true;
    next.size = size;
    next.title = title;
    next.lines = lines;
    const bool sameSize = previous.valid && previous.size == size;
    if (sameSize && previous.title == title)
        next.titleLayer = previous.titleLayer;
    else
        next.titleLayer = paintLayer(size, titleBounds(size, title), [&](QPainter& p, QSize s) {
            drawTextOverlay(p, titleOverlay(title), s, 0.0);
        });
    if (sameSize && previous.lines == lines)
        next.chatLayer = previous.chatLayer;
    else if (!lines.isEmpty())
        next.chatLayer = paintLayer(size, onCanvas(textLinesBounds(lines, chatBoxArea(size), chatTextSize(size)), size),
                                    [&](QPainter& p, QSize s) {
                                        drawTextLines(p, lines, chatBoxArea(s), chatTextSize(s), 1.0);
                                    });
    return next;
}

void OverlayCache::draw(QPainter& painter, const CanvasInputs& in)
{
    const QStringList lines = shownChatLines(in);
    auto shows = [&](const Layers& layers) {
        return layers.valid && layers.size == in.size && layers.title == in.title && layers.lines == lines;
    };
    if (!m_background) {
        if (!shows(m_shown))
            m_shown = paint(m_shown, in.size, in.title, lines);
    } else {
        // A wait of zero seconds only polls, so the frame isn't held up. get() leaves m_pending
        // invalid, which lets the next paint start below.
        if (m_pending.valid() && m_pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            m_shown = m_pending.get();
        // One paint runs at a time, on copies of its arguments. If the text changes meanwhile, the
        // layers shown stay up, and the paint for the newest text starts at the first draw that
        // finds the running one ready.
        if (!shows(m_shown) && !m_pending.valid())
            m_pending = std::async(std::launch::async, &OverlayCache::paint, m_shown, in.size, in.title, lines);
    }
    // Layers of another canvas size are never blended onto this one.
    if (m_shown.valid && m_shown.size == in.size) {
        for (const Layer* layer : {&m_shown.titleLayer, &m_shown.chatLayer})
            if (!layer->image.isNull())
                painter.drawImage(layer->at, layer->image);
    }
}

void drawCover(QPainter& painter, const QImage& picture, const QRectF& target, bool mirror)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    // The larger ratio fills the target and the excess is clipped. A 1280x720 picture in a
    // 460.8x345.6 target scales by 0.48 to 614.4 wide, losing 76.8 on each side.
    const double scale = std::max(target.height() / picture.height(), target.width() / picture.width());
    const double w = picture.width() * scale;
    const double h = picture.height() * scale;
    painter.save();
    // Intersecting keeps a clip the caller has set, such as the rounded corners of the
    // picture-in-picture.
    painter.setClipRect(target, Qt::IntersectClip);
    // With the origin at the target's centre, the negative scale flips the picture in place.
    painter.translate(target.center());
    if (mirror)
        painter.scale(-1, 1);
    painter.drawImage(QRectF(-w / 2, -h / 2, w, h), picture);
    painter.restore();
}

void drawContain(QPainter& painter, const QImage& picture, const QRectF& target)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    // The smaller ratio keeps the whole picture visible: a 1080x1920 one on a 1920x1080 canvas
    // becomes 607.5x1080, with the background left showing at both sides.
    const double scale = std::min(target.height() / picture.height(), target.width() / picture.width());
    const double w = picture.width() * scale;
    const double h = picture.height() * scale;
    painter.drawImage(QRectF(target.center().x() - w / 2, target.center().y() - h / 2, w, h), picture);
}

// Bottom right, in 4:3. On a 1920x1080 canvas it is 460.8x345.6 with a margin of 32.4; on
// 1080x1920 it is 388.8x291.6.
QRectF pictureInPictureRect(QSize canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const double pw = w > h ? w * 0.24 : w * 0.36;
    const double ph = pw * 0.75;
    const double m = std::min(w, h) * 0.03;
    return QRectF(w - pw - m, h - ph - m, pw, ph);
}

double pictureInPictureRadius(QSize canvas)
{
    return 0.6 * std::min(canvas.width(), canvas.height()) * 0.03;
}

QRectF chatBoxArea(QSize canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    // On a 1920x1080 canvas this is x 57.6, y 486, 614.4 wide and 540 high.
    return QRectF(0.03 * w, 0.45 * h, w > h ? w * 0.32 : w * 0.7, 0.5 * h);
}

// Must agree with the switch in composeCanvas. An empty rectangle means the camera isn't drawn:
// the screen layout with a screen present, or an unknown layout.
QRectF cameraTarget(QSize canvas, int layout, bool haveScreen)
{
    const QRectF all(0, 0, canvas.width(), canvas.height());
    switch (layout) {
    case CameraLayout: return all;
    case ScreenWithCameraLayout: return pictureInPictureRect(canvas);
    case ScreenLayout: return haveScreen ? QRectF() : all;
    default: return QRectF();
    }
}

namespace {

// A camera picture already cropped, scaled and flipped for its target is
// put down as it is, on the target's pixel grid.
void drawCamera(QPainter& painter, const CanvasInputs& in, const QRectF& target)
{
    // Drawn at its own size, so it must have been fitted to the aligned rectangle; in.mirror is
    // not applied again here.
    if (in.cameraFitted)
        painter.drawImage(target.toAlignedRect().topLeft(), in.camera);
    else
        drawCover(painter, in.camera, target, in.mirror);
}

} // namespace

QImage composeCanvas(const CanvasInputs& in, OverlayCache* cache)
{
    QImage canvas(in.size, QImage::Format_RGB32);
    if (canvas.isNull())
        return canvas;
    canvas.fill(QColor(10, 10, 12));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF all(0, 0, in.size.width(), in.size.height());

    const bool haveCamera = !in.camera.isNull();
    const bool haveScreen = !in.screen.isNull();
    // The test picture needs both sources to be missing; one that is present but not part of the
    // layout suppresses it.
    if (!haveCamera && !haveScreen && in.testPattern)
        drawTestPicture(painter, in.size, in.wallSeconds);

    switch (in.layout) {
    case CameraLayout:
        if (haveCamera)
            drawCamera(painter, in, all);
        else if (haveScreen)
            drawContain(painter, in.screen, all);
        break;
    case ScreenWithCameraLayout:
        if (haveScreen)
            drawContain(painter, in.screen, all);
        if (haveCamera) {
            const QRectF pip = pictureInPictureRect(in.size);
            const double radius = pictureInPictureRadius(in.size);
            QPainterPath rounded;
            rounded.addRoundedRect(pip, radius, radius, Qt::AbsoluteSize);
            painter.save();
            // Set between save and restore, so the rounded clip doesn't cut the overlays drawn
            // afterwards.
            painter.setClipPath(rounded);
            drawCamera(painter, in, pip);
            painter.restore();
        }
        break;
    case ScreenLayout:
        if (haveScreen)
            drawContain(painter, in.screen, all);
        else if (haveCamera)
            drawCamera(painter, in, all);
        break;
    default:
        break;
    }

    if (cache)
        cache->draw(painter, in);
    else
        drawOverlays(painter, in.size, in.title, shownChatLines(in));
    painter.end();
    return canvas;
}

QImage previewOf(const QImage& canvas)
{
    // Fits the longer side to 960, so 1920x1080 becomes 960x540. A smaller canvas is returned as
    // it is, never enlarged.
    if (canvas.width() > 960 || canvas.height() > 960)
        return canvas.scaled(960, 960, Qt::KeepAspectRatio, Qt::FastTransformation);
    return canvas;
}

} // namespace kavo
