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
    for (int i = 0; i < 7; ++i)
        painter.fillRect(QRectF(i * w / 7.0, 0, w / 7.0 + 1, h), bars[i]);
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
    return in.chatLines.mid(std::max<qsizetype>(0, in.chatLines.size() - 6));
}

void drawOverlays(QPainter& painter, QSize size, const QString& title, const QStringList& lines)
{
    if (!title.isEmpty())
        drawTextOverlay(painter, titleOverlay(title), size, 0.0);
    if (!lines.isEmpty()) {
        const double textSize = std::min(size.width(), size.height()) / 1080.0 * 30.0;
        drawTextLines(painter, lines, chatBoxArea(size), textSize, 1.0);
    }
}

// The smallest rectangle holding every pixel that isn't fully transparent.
QRect coveredRect(const QImage& layer)
{
    int top = layer.height(), bottom = -1, left = layer.width(), right = -1;
    for (int y = 0; y < layer.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < layer.width(); ++x) {
            if (qAlpha(row[x]) != 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void OverlayCache::draw(QPainter& painter, const CanvasInputs& in)
{
    const QStringList lines = shownChatLines(in);
    if (!m_valid || m_size != in.size || m_title != in.title || m_lines != lines) {
        m_valid = true;
        m_size = in.size;
        m_title = in.title;
        m_lines = lines;
        m_layer = QImage();
        if (!in.title.isEmpty() || !lines.isEmpty()) {
            QImage layer(in.size, QImage::Format_ARGB32_Premultiplied);
            if (layer.isNull())
                return;
            layer.fill(Qt::transparent);
            QPainter layerPainter(&layer);
            layerPainter.setRenderHint(QPainter::Antialiasing);
            layerPainter.setRenderHint(QPainter::SmoothPixmapTransform);
            drawOverlays(layerPainter, in.size, in.title, lines);
            layerPainter.end();
            const QRect covered = coveredRect(layer);
            if (!covered.isNull()) {
                m_layer = layer.copy(covered);
                m_at = covered.topLeft();
            }
        }
    }
    if (!m_layer.isNull())
        painter.drawImage(m_at, m_layer);
}

void drawCover(QPainter& painter, const QImage& picture, const QRectF& target, bool mirror)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    const double scale = std::max(target.height() / picture.height(), target.width() / picture.width());
    const double w = picture.width() * scale;
    const double h = picture.height() * scale;
    painter.save();
    painter.setClipRect(target, Qt::IntersectClip);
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
    const double scale = std::min(target.height() / picture.height(), target.width() / picture.width());
    const double w = picture.width() * scale;
    const double h = picture.height() * scale;
    painter.drawImage(QRectF(target.center().x() - w / 2, target.center().y() - h / 2, w, h), picture);
}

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
    return QRectF(0.03 * w, 0.45 * h, w > h ? w * 0.32 : w * 0.7, 0.5 * h);
}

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
    if (!haveCamera && !haveScreen && in.testPattern)
        drawTestPicture(painter, in.size, in.wallSeconds);

    switch (in.layout) {
    case CameraLayout:
        if (haveCamera)
            drawCover(painter, in.camera, all, in.mirror);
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
            painter.setClipPath(rounded);
            drawCover(painter, in.camera, pip, in.mirror);
            painter.restore();
        }
        break;
    case ScreenLayout:
        if (haveScreen)
            drawContain(painter, in.screen, all);
        else if (haveCamera)
            drawCover(painter, in.camera, all, in.mirror);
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
    if (canvas.width() > 960 || canvas.height() > 960)
        return canvas.scaled(960, 960, Qt::KeepAspectRatio, Qt::FastTransformation);
    return canvas;
}

} // namespace kavo
