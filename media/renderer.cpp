#include "media/renderer.h"

#include "media/effects.h"
#include "media/pixel_pass.h"
#include "media/text_painter.h"
#include "media/video_decoder.h"
#include "model/json_fields.h"
#include "model/project_store.h"

#include <QJsonArray>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kavo {

namespace {

std::string decoderKey(const VideoClip& clip)
{
    return (clip.id + QLatin1Char('|') + clip.assetID).toStdString();
}

QImage blackCanvas(QSize size)
{
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    return canvas;
}

bool holds(const TimeRange& range, double t)
{
    return range.start <= t && t < range.start + range.duration;
}

// The point of a position given as fractions of the frame from its centre,
// y pointing up.
QPointF framePoint(QPointF position, QSize size)
{
    return QPointF(size.width() * 0.5 + position.x() * size.width(),
                   size.height() * 0.5 - position.y() * size.height());
}

double degrees(double radians)
{
    return -radians * 180.0 / std::numbers::pi;
}

struct TransitionAt {
    int incoming = -1;
    QString kind;
    double progress = 0;
};

// The first clip whose window [start - d/2, start + d/2) holds t. The first
// clip's own "transitionIn" never counts: nothing comes before it.
TransitionAt findTransition(const Project& project, double t)
{
    TransitionAt found;
    if (project.videoClips.size() < 2)
        return found;
    for (int i = 1; i < project.videoClips.size(); ++i) {
        const VideoClip& clip = project.videoClips.at(i);
        const QJsonObject transition = clip.raw.value(QLatin1String("transitionIn")).toObject();
        const QString kind = json::stringOr(transition, "kind", QStringLiteral("none"));
        const double d = json::doubleOr(transition, "duration", 0.4);
        if (kind == QLatin1String("none") || !(d > 0))
            continue;
        const double windowStart = clip.timelineRange.start - d / 2;
        if (windowStart <= t && t < clip.timelineRange.start + d / 2) {
            found.incoming = i;
            found.kind = kind;
            found.progress = (t - windowStart) / d;
            return found;
        }
    }
    return found;
}

void drawStickers(QPainter& painter, const QJsonArray& stickers, double t, QSize size)
{
    const double m = std::min(size.width(), size.height()) / 1080.0;
    for (const QJsonValue& value : stickers) {
        const QJsonObject sticker = value.toObject();
        const QJsonObject range = sticker.value(QLatin1String("timelineRange")).toObject();
        const double start = json::doubleOr(range, "start", 0);
        const double duration = json::doubleOr(range, "duration", 0);
        if (!(start <= t && t < start + duration))
            continue;
        const Transform transform = effects::transformAt(sticker, Transform(), t - start);

        painter.save();
        painter.translate(framePoint(transform.position, size));
        painter.rotate(degrees(transform.rotation));
        painter.scale(transform.scale, transform.scale);
        painter.setOpacity(std::clamp(transform.opacity, 0.0, 1.0));
        QFont font = painter.font();
        font.setFamilies({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                          QStringLiteral("Noto Color Emoji")});
        font.setPixelSize(std::max(1, int(200 * m)));
        painter.setFont(font);
        painter.drawText(QRectF(-150 * m, -150 * m, 300 * m, 300 * m), Qt::AlignCenter,
                         json::stringOr(sticker, "imageName", QStringLiteral("\u2B50")));
        painter.restore();
    }
}

} // namespace

Renderer::Renderer(const Project& project)
    : project(project)
{
}

Renderer::~Renderer() = default;

void Renderer::setProject(const Project& next)
{
    std::unordered_map<std::string, std::unique_ptr<VideoDecoder>> kept;
    auto keep = [&](const VideoClip& clip) {
        const std::string key = decoderKey(clip);
        if (kept.count(key))
            return;
        auto it = decoders.find(key);
        if (it != decoders.end())
            kept.emplace(key, std::move(it->second));
    };
    for (const VideoClip& clip : next.videoClips)
        keep(clip);
    for (const Overlay& overlay : next.overlays)
        keep(overlay.video);
    decoders = std::move(kept);
    project = next;
}

VideoDecoder* Renderer::decoderFor(const VideoClip& clip)
{
    const std::string key = decoderKey(clip);
    auto it = decoders.find(key);
    if (it == decoders.end())
        it = decoders.emplace(key, std::make_unique<VideoDecoder>(ProjectStore::localPath(clip.assetID))).first;
    VideoDecoder* decoder = it->second.get();
    return decoder && decoder->isOpen() ? decoder : nullptr;
}

void Renderer::drawClip(QPainter& painter, const VideoClip& clip, double t, QSize size)
{
    VideoDecoder* decoder = decoderFor(clip);
    if (!decoder)
        return;
    const QSize source = decoder->size();
    if (source.isEmpty())
        return;

    const double start = clip.timelineRange.start;
    const double local = clip.timelineRange.duration > 0 ? t - start : 0.0;
    const Transform transform = effects::transformAt(clip.raw, clip.transform, local);
    if (transform.opacity <= 0.001 || transform.scale <= 0.0001)
        return;

    // Cover the frame; what overflows is cut off by the canvas edge.
    const double k = std::max(double(size.height()) / source.height(), double(size.width()) / source.width());
    const QSizeF drawn(source.width() * k * transform.scale, source.height() * k * transform.scale);
    // Decode at the drawn size, never above the source's own.
    const QSize bound = drawn.toSize().boundedTo(source).expandedTo(QSize(2, 2));

    QImage picture = decoder->frameAt((t - start) * clip.speed + clip.sourceStart, bound);
    if (picture.isNull())
        return;
    effects::apply(picture, effects::gradeAt(clip.raw, local));

    painter.save();
    painter.setCompositionMode(effects::compositionMode(json::stringOr(clip.raw, "blendMode", QStringLiteral("normal"))));
    painter.translate(framePoint(transform.position, size));
    painter.rotate(degrees(transform.rotation));
    painter.setOpacity(std::clamp(transform.opacity, 0.0, 1.0));
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), picture);
    painter.restore();
}

QImage Renderer::renderFrame(double t, QSize size)
{
    QImage canvas = blackCanvas(size);
    if (size.isEmpty())
        return canvas;
    const TransitionAt transition = findTransition(project, t);

    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    if (transition.incoming < 0) {
        const int index = project.clipIndexAt(t);
        if (index >= 0)
            drawClip(painter, project.videoClips.at(index), t, size);
    } else {
        // Both sides at the same timeline time: the outgoing clip runs past
        // its out point, the incoming one shows what lies before its in point.
        QImage from = blackCanvas(size);
        QImage to = blackCanvas(size);
        {
            QPainter fromPainter(&from);
            fromPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            drawClip(fromPainter, project.videoClips.at(transition.incoming - 1), t, size);
        }
        {
            QPainter toPainter(&to);
            toPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            drawClip(toPainter, project.videoClips.at(transition.incoming), std::max(t, 0.0), size);
        }
        painter.drawImage(0, 0, effects::transition(from, to, transition.kind, transition.progress));
    }

    std::vector<const Overlay*> overlays;
    for (const Overlay& overlay : project.overlays) {
        if (holds(overlay.video.timelineRange, t))
            overlays.push_back(&overlay);
    }
    std::stable_sort(overlays.begin(), overlays.end(),
                     [](const Overlay* a, const Overlay* b) { return a->layer < b->layer; });
    for (const Overlay* overlay : overlays)
        drawClip(painter, overlay->video, t, size);

    drawStickers(painter, project.raw.value(QLatin1String("stickers")).toArray(), t, size);

    std::vector<const TextOverlay*> texts;
    for (const TextOverlay& text : project.textOverlays) {
        if (holds(text.timelineRange, t))
            texts.push_back(&text);
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [](const TextOverlay* a, const TextOverlay* b) { return a->lane < b->lane; });
    for (const TextOverlay* text : texts)
        drawTextOverlay(painter, *text, size, t - text->timelineRange.start);

    painter.end();
    return canvas;
}

} // namespace kavo
