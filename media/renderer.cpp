/*
 * Composes one frame of a project by painting layers from bottom to top onto a single canvas.
 * renderFrame settles the main track first, as a transition between two neighbouring clips or as
 * the one clip under t, then adds overlays, stickers and texts. Every clip passes through place,
 * which works out decoder, geometry and look, and picks between copying scaled pixels directly and
 * the general painter route. Decoders and canvases live in the Renderer and are reused between
 * frames, so even rendering changes its state; setProject drops the decoders no clip needs any
 * more.
 */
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
    // Both parts matter: a clip that keeps its id but gets other media must not find the old
    // decoder.
    return (clip.id + QLatin1Char('|') + clip.assetID).toStdString();
}

bool holds(const TimeRange& range, double t)
{
    // The end is excluded, so of two ranges that meet at 5.0 only the later one holds 5.0, and a
    // range of length 0 holds nothing.
    return range.start <= t && t < range.start + range.duration;
}

// The point of a position given as fractions of the frame from its centre,
// y pointing up.
QPointF framePoint(QPointF position, QSize size)
{
    // In a 1920 by 1080 frame, (0.25, 0.25) lands at (1440, 270).
    return QPointF(size.width() * 0.5 + position.x() * size.width(),
                   size.height() * 0.5 - position.y() * size.height());
}

double degrees(double radians)
{
    // QPainter turns clockwise for positive angles, so the sign flip makes positive radians turn
    // counterclockwise.
    return -radians * 180.0 / std::numbers::pi;
}

// incoming is an index into videoClips, and the outgoing clip is the one just before it; -1 means
// no transition is running.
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
        // Written as a negation so that NaN is refused along with zero and negative lengths;
        // progress divides by d below.
        if (kind == QLatin1String("none") || !(d > 0))
            continue;
        const double windowStart = clip.timelineRange.start - d / 2;
        if (windowStart <= t && t < clip.timelineRange.start + d / 2) {
            found.incoming = i;
            found.kind = kind;
            // For a clip starting at 10 with d = 0.4, the window runs from 9.8 to 10.2, and t =
            // 9.9 gives 0.25.
            found.progress = (t - windowStart) / d;
            return found;
        }
    }
    return found;
}

void drawStickers(QPainter& painter, const QJsonArray& stickers, double t, QSize size)
{
    // Sticker sizes are stated for a short side of 1080 and scale with the frame: at 1280 by 720,
    // m is 0.667 and the font 133 pixels.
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
        // Move, turn, scale, in this order, so the sticker spins and grows about its own centre,
        // which the text rectangle below puts at the origin.
        painter.translate(framePoint(transform.position, size));
        painter.rotate(degrees(transform.rotation));
        painter.scale(transform.scale, transform.scale);
        painter.setOpacity(std::clamp(transform.opacity, 0.0, 1.0));
        QFont font = painter.font();
        font.setFamilies({QStringLiteral("Segoe UI Emoji"), QStringLiteral("Apple Color Emoji"),
                          QStringLiteral("Noto Color Emoji")});
        // Qt accepts only pixel sizes above zero, which a tiny frame would otherwise miss.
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
        // A second clip with the same key finds its decoder already moved; going on would meet the
        // emptied pointer in the old map.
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
    // Comes after both loops, because this assignment destroys whatever was not moved out.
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
    // The map owns the decoder, so the pointer holds until setProject drops its entry. Null stands
    // for media that could not be opened.
    return decoder && decoder->isOpen() ? decoder : nullptr;
}

QImage Renderer::blackCanvas(QSize size)
{
    QImage canvas = canvases.take(size, QImage::Format_RGB32);
    if (canvas.isNull())
        canvas = QImage(size, QImage::Format_RGB32);
    // Needed in either case: a new QImage starts with undefined pixels, and one from the pool
    // isn't assumed to be black.
    canvas.fill(Qt::black);
    return canvas;
}

struct Renderer::Placement {
    VideoDecoder* decoder = nullptr; // null: nothing to draw
    Transform transform;
    effects::Grade grade;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    QSizeF drawn;
    QSize source;
    double sourceTime = 0;
    // Upright, opaque, normal blend, neutral look: the decoder scales just
    // the visible part to its final size and it is copied in place.
    bool plain = false;
    QRect target;  // where the whole scaled picture lies on the canvas
    QRect visible; // the part of target on the canvas
};

// Works out everything about drawing a clip without decoding a frame. The decoder field is filled
// in late, so each early return hands back a placement that callers skip.
Renderer::Placement Renderer::place(const VideoClip& clip, double t, QSize size)
{
    Placement p;
    VideoDecoder* decoder = decoderFor(clip);
    if (!decoder)
        return p;
    p.source = decoder->size();
    if (p.source.isEmpty())
        return p;

    const double start = clip.timelineRange.start;
    // Animation time counts from the clip's start; a clip without length is held at its first
    // moment.
    const double local = clip.timelineRange.duration > 0 ? t - start : 0.0;
    p.transform = effects::transformAt(clip.raw, clip.transform, local);
    if (p.transform.opacity <= 0.001 || p.transform.scale <= 0.0001)
        return p;

    // Cover the frame; what overflows is cut off by the canvas edge.
    const double k = std::max(double(size.height()) / p.source.height(), double(size.width()) / p.source.width());
    // A 1000 by 1000 source in a 1920 by 1080 frame has k = 1.92 and is drawn 1920 by 1920, losing
    // 420 pixels at the top and at the bottom.
    p.drawn = QSizeF(p.source.width() * k * p.transform.scale, p.source.height() * k * p.transform.scale);
    // At speed 2, with the clip starting at 10 and its source at 3, t = 11 reads second 5. Times
    // outside the clip's range carry on past its cuts, which transitions make use of.
    p.sourceTime = (t - start) * clip.speed + clip.sourceStart;
    p.grade = effects::gradeAt(clip.raw, local);
    p.mode = effects::compositionMode(json::stringOr(clip.raw, "blendMode", QStringLiteral("normal")));
    p.decoder = decoder;

    constexpr double kLargest = 1 << 15;
    // Placed in whole pixels: a centre far off the frame (or no number at
    // all) would wrap around the integers back onto it, so such a clip is
    // left to the painter.
    const QPointF centre = framePoint(p.transform.position, size);
    p.plain = p.transform.rotation == 0 && p.transform.opacity >= 1.0 && p.mode == QPainter::CompositionMode_SourceOver
              && effects::isNeutral(p.grade) && p.drawn.width() < kLargest && p.drawn.height() < kLargest
              && std::abs(centre.x()) < kLargest && std::abs(centre.y()) < kLargest;
    if (p.plain) {
        p.target = QRect(QPoint(int(std::lround(centre.x() - p.drawn.width() / 2)),
                                int(std::lround(centre.y() - p.drawn.height() / 2))),
                         QSize(std::max(1, int(std::lround(p.drawn.width()))),
                               std::max(1, int(std::lround(p.drawn.height())))));
        p.visible = p.target.intersected(QRect(QPoint(), size));
        // Entirely off the canvas, so the callers needn't decode at all.
        if (p.visible.isEmpty())
            p.decoder = nullptr;
    }
    return p;
}

// On false the canvas is untouched and renderFrame takes the ordinary route with drawClip.
// Anything transparent is refused, since there would be no black beneath it.
bool Renderer::coverWith(const VideoClip& clip, double t, QSize size, QImage* canvas)
{
    const Placement p = place(clip, t, size);
    if (!p.decoder || !p.plain || p.visible != QRect(QPoint(), size) || !p.decoder->isOpaque())
        return false;
    // The region is given in the scaled picture's own coordinates: a target whose top lies at -420
    // is read from row 420.
    QImage picture = p.decoder->frameRegion(p.sourceTime, p.target.size(), p.visible.translated(-p.target.topLeft()));
    if (picture.isNull() || picture.size() != size)
        return false;
    // Opaque by construction: no pass to premultiply what has no alpha.
    picture.reinterpretAsFormat(QImage::Format_RGB32);
    *canvas = std::move(picture);
    return true;
}

void Renderer::drawClip(QPainter& painter, const VideoClip& clip, double t, QSize size)
{
    const Placement p = place(clip, t, size);
    if (!p.decoder)
        return;

    if (p.plain) {
        QImage picture =
            p.decoder->frameRegion(p.sourceTime, p.target.size(), p.visible.translated(-p.target.topLeft()));
        if (picture.isNull())
            return;
        if (p.decoder->isOpaque())
            picture.reinterpretAsFormat(QImage::Format_RGB32);
        else
            picture.convertTo(QImage::Format_ARGB32_Premultiplied);
        painter.save();
        // target and visible are already canvas pixels, so a transform left on the painter would
        // shift them a second time.
        painter.resetTransform();
        painter.setOpacity(1.0);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(p.visible.topLeft(), picture);
        painter.restore();
        return;
    }

    // Decode at the drawn size, never above the source's own.
    const QSize bound = p.drawn.toSize().boundedTo(p.source).expandedTo(QSize(2, 2));
    QImage picture = p.decoder->frameAt(p.sourceTime, bound);
    if (picture.isNull())
        return;
    // Runs for a neutral grade too, as it also brings the picture into premultiplied form for the
    // blend.
    effects::apply(picture, p.grade);

    painter.save();
    painter.setCompositionMode(p.mode);
    painter.translate(framePoint(p.transform.position, size));
    painter.rotate(degrees(p.transform.rotation));
    painter.setOpacity(std::clamp(p.transform.opacity, 0.0, 1.0));
    painter.drawImage(QRectF(QPointF(-p.drawn.width() / 2, -p.drawn.height() / 2), p.drawn), picture);
    painter.restore();
}

QImage Renderer::renderFrame(double t, QSize size)
{
    if (size.isEmpty()) {
        QImage empty(size, QImage::Format_RGB32);
        return empty;
    }
    const TransitionAt transition = findTransition(project, t);
    // Stays -1 during a transition, so the main clip isn't drawn again beneath it.
    const int index = transition.incoming < 0 ? project.clipIndexAt(t) : -1;

    // A main clip that fills the frame plainly is the canvas itself: no
    // black fill, no second copy.
    QImage canvas;
    const bool covered = index >= 0 && coverWith(project.videoClips.at(index), t, size, &canvas);
    if (!covered)
        canvas = blackCanvas(size);

    // Opened only now because coverWith may replace the canvas image, which must not happen under
    // an active painter.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    if (transition.incoming < 0) {
        if (index >= 0 && !covered)
            drawClip(painter, project.videoClips.at(index), t, size);
    } else {
        // Both sides at the same timeline time: the outgoing clip runs past
        // its out point, the incoming one shows what lies before its in point.
        QImage from = blackCanvas(size);
        QImage to = blackCanvas(size);
        {
            // The inner scopes end these painters before from and to are read by the transition.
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
    // Higher layers are painted later and so lie on top; a stable sort leaves equal layers in the
    // draft's order instead of letting them swap between frames.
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

    // The painter must let go of the canvas before the image is handed out.
    painter.end();
    return canvas;
}

} // namespace kavo
