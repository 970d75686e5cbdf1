/*
 * Grades a picture in place and blends two frames for a transition. apply freezes the grade into
 * one Pass, which the row tasks only read, and runs gradeRow once per row; each task writes its
 * own row alone, so no locks are needed. Pixels go in as straight ARGB32 and come out
 * premultiplied, so the image's format label is out of step with its contents until apply relabels
 * it at the end. transition is separate from all this and paints with QPainter onto a new picture.
 */
#include "media/pixel_pass.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace kavo::effects {

namespace {

// NaN (from a draft's overflowing keyframes) ends at 0, never reaching the
// float-to-int conversion of a byte.
inline float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

inline float smoothstep(float t)
{
    const float c = clamp01(t);
    return c * c * (3.0f - 2.0f * c);
}

// Nearest integer with halves going up (away from zero for these
// non-negative values); cheaper than lround in the per-pixel loop.
inline int toByte(float x) { return int(clamp01(x) * 255.0f + 0.5f); }

// byte / 255 for every byte, exactly as the division gives it.
const std::array<float, 256>& unitTable()
{
    // A function-local static is initialised once even when several row tasks arrive here
    // together.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = float(i) / 255.0f;
        return t;
    }();
    return table;
}

// The mask's numbers in single precision with its turn computed once, so the
// per-pixel loop does no trigonometry for the rotation.
struct MaskParams {
    int shape = 0;
    float cx = 0.5f, cy = 0.5f;
    float cs = 1, sn = 0;
    float f = 0.05f, wm = 0.5f, hm = 0.5f;
    bool inverted = false;
};

MaskParams maskParams(const Grade& grade)
{
    MaskParams m;
    m.shape = grade.maskShape;
    m.cx = float(grade.maskCenterX);
    m.cy = float(grade.maskCenterY);
    // The sign is flipped because the sampled point is turned back into the shape's own axes,
    // which amounts to turning the shape forward.
    const float theta = -float(grade.maskRotation);
    m.cs = std::cos(theta);
    m.sn = std::sin(theta);
    // These floors keep the divisions by 2 * f, wm and hm away from zero. With the constant as
    // first argument, std::max also returns the floor when the grade holds NaN.
    m.f = std::max(0.0005f, float(grade.feather));
    m.wm = std::max(0.0001f, float(grade.maskWidth));
    m.hm = std::max(0.0001f, float(grade.maskHeight));
    m.inverted = grade.inverted;
    return m;
}

float maskCoverage(float u, float v, const MaskParams& m)
{
    // Returns before the inversion at the end, so an inverted grade without a mask still keeps the
    // whole picture.
    if (m.shape == 0)
        return 1.0f;
    const float dx = u - m.cx;
    const float dy = v - m.cy;
    const float rx = dx * m.cs - dy * m.sn;
    const float ry = dx * m.sn + dy * m.cs;
    const float f = m.f;
    const float wm = m.wm;
    const float hm = m.hm;

    float a = 1.0f;
    switch (m.shape) {
    case 1:
        // Keeps the side above the centre line. With f = 0.05, coverage is 1 at ry = -0.05, 0.5 on
        // the line and 0 at ry = 0.05.
        a = smoothstep((f - ry) / (2 * f));
        break;
    case 2:
        // A band around the centre line whose fade straddles its edge: with hm = 0.5 and f = 0.05,
        // it is full up to 0.20 from the line, half at 0.25 and gone at 0.30.
        a = 1.0f - smoothstep((std::abs(ry) - (hm / 2 - f)) / (2 * f));
        break;
    case 3: {
        const float d = std::hypot(rx / wm, ry / hm);
        a = 1.0f - smoothstep((d - (0.5f - f)) / (2 * f));
        break;
    }
    case 4: {
        const float qx = std::abs(rx) - wm / 2;
        const float qy = std::abs(ry) - hm / 2;
        // Signed distance to the rectangle's edge: the first term counts outside it, the second
        // inside. For a 0.5 by 0.5 shape, the centre gives -0.25 and a point 0.35 to the right
        // gives 0.1.
        const float sd = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f))
            + std::min(0.0f, std::max(qx, qy));
        a = 1.0f - smoothstep((sd + f) / (2 * f));
        break;
    }
    case 5: {
        const float x = rx / wm;
        const float y = ry / hm;
        const float base = x * x + y * y - 0.25f;
        const float fv = base * base * base - x * x * y * y * y * y;
        a = 1.0f - smoothstep((fv + f) / (2 * f));
        break;
    }
    case 6: {
        const float x = rx / wm;
        const float y = ry / hm;
        // The edge's radius swings between 0.15 and 0.45 five times per turn, which makes five
        // rounded points, one of them at angle 0.
        const float r = 0.3f + 0.15f * std::cos(5.0f * std::atan2(y, x));
        const float d = std::hypot(x, y);
        a = 1.0f - smoothstep((d - (r - f)) / (2 * f));
        break;
    }
    default:
        // Shape codes come only from gradeAt; an unknown one masks nothing.
        return 1.0f;
    }
    return m.inverted ? 1.0f - a : a;
}

// Everything a row task reads; fixed for the whole pass.
struct Pass {
    // The picture's own pixels, taken once: QImage::scanLine would detach
    // and bump the image's change counter from every row task at once.
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    const QImage* sharpenSource = nullptr; // null unless sharpening
    int width = 0;
    int height = 0;
    // Grade values in single precision, converted once.
    float brightness, contrast, saturation, temperature, vignette, fade, sharpness;
    bool chromaKey;
    float tolerance, softness, spill;
    float keyCb, keyCr;
    MaskParams mask;
};

void gradeRow(const Pass& p, int y)
{
    QRgb* row = reinterpret_cast<QRgb*>(p.bits + qsizetype(y) * p.bytesPerLine);
    const QRgb* above = nullptr;
    const QRgb* here = nullptr;
    const QRgb* below = nullptr;
    if (p.sharpenSource) {
        // The neighbour rows are clamped to the picture, so the first row serves as its own upper
        // neighbour and the last as its own lower one.
        above = reinterpret_cast<const QRgb*>(p.sharpenSource->constScanLine(std::max(0, y - 1)));
        here = reinterpret_cast<const QRgb*>(p.sharpenSource->constScanLine(y));
        below = reinterpret_cast<const QRgb*>(
            p.sharpenSource->constScanLine(std::min(p.height - 1, y + 1)));
    }
    // Samples at pixel centres: a picture 4 rows high gives 0.125, 0.375, 0.625 and 0.875,
    // symmetric about the middle.
    const float v = (float(y) + 0.5f) / float(p.height);
    const float contrastFactor = 1.0f + p.contrast;
    const float saturationFactor = 1.0f + p.saturation;
    const float amount = 2.5f * p.sharpness;
    const float softness = std::max(0.001f, p.softness);
    const std::array<float, 256>& unit = unitTable();

    for (int x = 0; x < p.width; ++x) {
        const float u = (float(x) + 0.5f) / float(p.width);
        const QRgb px = row[x];
        float a = unit[qAlpha(px)];
        float c[3] = {unit[qRed(px)], unit[qGreen(px)], unit[qBlue(px)]};

        if (p.chromaKey) {
            const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            // Must stay the same formula as keyCb and keyCr in apply, so that a pixel of exactly
            // the key colour has distance 0.
            const float cb = (c[2] - luma) * 0.5f / 0.886f + 0.5f;
            const float cr = (c[0] - luma) * 0.5f / 0.701f + 0.5f;
            const float d = std::hypot(cb - p.keyCb, cr - p.keyCr);
            // Up to the tolerance the pixel vanishes, and beyond tolerance plus softness it is
            // untouched. With 0.1 and 0.2, a distance of 0.2 gives s = 0.5.
            const float s = smoothstep((d - p.tolerance) / softness);
            a *= s;
            if (p.spill > 0) {
                // Pulls the colour towards its own grey in proportion to how far it was keyed out:
                // s = 0.5 with spill 0.5 moves it a quarter of the way.
                const float k = (1.0f - s) * p.spill;
                for (float& ch : c)
                    ch += (luma - ch) * k;
            }
        }

        // Neighbours come from the untouched copy, since the picture's own rows may already have
        // been overwritten by this task or another.
        if (p.sharpenSource) {
            const QRgb l = here[std::max(0, x - 1)];
            const QRgb r = here[std::min(p.width - 1, x + 1)];
            const QRgb up = above[x];
            const QRgb dn = below[x];
            const float mean[3] = {
                float(qRed(l) + qRed(r) + qRed(up) + qRed(dn)) / (4.0f * 255.0f),
                float(qGreen(l) + qGreen(r) + qGreen(up) + qGreen(dn)) / (4.0f * 255.0f),
                float(qBlue(l) + qBlue(r) + qBlue(up) + qBlue(dn)) / (4.0f * 255.0f)};
            for (int i = 0; i < 3; ++i)
                c[i] = clamp01(c[i] + (c[i] - mean[i]) * amount);
        }

        // Contrast pivots on mid grey and also scales the brightness shift: 0.5 with brightness
        // 0.1 and contrast 0.5 becomes 0.65. Results may leave 0 to 1 here, and the clamp waits
        // until saturation and temperature have been applied.
        for (float& ch : c)
            ch = (ch + p.brightness - 0.5f) * contrastFactor + 0.5f;

        const float lum = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        for (float& ch : c)
            ch = lum + (ch - lum) * saturationFactor;

        c[0] += 0.1f * p.temperature;
        c[2] -= 0.1f * p.temperature;

        for (float& ch : c)
            ch = clamp01(ch);

        if (p.fade > 0.0001f) {
            // Lifts the dark end and leaves white alone: with fade 0.2, black becomes 0.2 and 1
            // stays 1.
            for (float& ch : c)
                ch = ch * (1.0f - p.fade) + p.fade;
        }

        if (p.vignette > 0) {
            const float d = std::hypot(u - 0.5f, v - 0.5f);
            // Darkening starts a quarter of the frame from the centre. Corners lie at about 0.707,
            // so a vignette of 1 leaves them roughly 2% of their light.
            const float k = 1.0f - smoothstep((d - 0.25f) * 2.0f) * p.vignette;
            for (float& ch : c)
                ch *= k;
        }

        if (p.mask.shape != 0)
            a *= maskCoverage(u, v, p.mask);

        // Colour is multiplied by alpha before rounding. With fade and vignette within 0 to 1, no
        // channel exceeds 1, so no colour byte exceeds the alpha byte, as the premultiplied format
        // requires.
        const float alpha = clamp01(a);
        row[x] = qRgba(toByte(alpha * c[0]), toByte(alpha * c[1]), toByte(alpha * c[2]),
                       toByte(alpha));
    }
}

} // namespace

bool isNeutral(const Grade& g)
{
    // Tolerance, softness, spill and the mask's measures are left out because they have no effect
    // without a key or a shape. A NaN in the first four fields counts as not neutral.
    return g.brightness == 0 && g.contrast == 0 && g.saturation == 0 && g.temperature == 0
        && g.vignette <= 0 && g.fade <= 0 && g.sharpness <= 0 && !g.chromaKey && g.maskShape == 0;
}

void apply(QImage& picture, const Grade& grade)
{
    // gradeRow unpacks straight colour, so a premultiplied input has to be divided out before any
    // arithmetic.
    if (picture.format() != QImage::Format_ARGB32)
        picture.convertTo(QImage::Format_ARGB32);
    if (isNeutral(grade)) {
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
        return;
    }
    if (picture.isNull())
        return;

    QImage sharpenSource;
    // A deep copy, taken before the first row is written.
    if (grade.sharpness > 0)
        sharpenSource = picture.copy();

    const float keyR = float(grade.keyColor.redF());
    const float keyG = float(grade.keyColor.greenF());
    const float keyB = float(grade.keyColor.blueF());
    const float keyY = 0.299f * keyR + 0.587f * keyG + 0.114f * keyB;

    Pass p;
    p.width = picture.width();
    p.height = picture.height();
    p.brightness = float(grade.brightness);
    p.contrast = float(grade.contrast);
    p.saturation = float(grade.saturation);
    p.temperature = float(grade.temperature);
    p.vignette = float(grade.vignette);
    p.fade = float(grade.fade);
    p.sharpness = float(grade.sharpness);
    p.chromaKey = grade.chromaKey;
    p.tolerance = float(grade.tolerance);
    p.softness = float(grade.softness);
    p.spill = float(grade.spill);
    p.keyCb = (keyB - keyY) * 0.5f / 0.886f + 0.5f;
    p.keyCr = (keyR - keyY) * 0.5f / 0.701f + 0.5f;
    p.mask = maskParams(grade);
    p.sharpenSource = grade.sharpness > 0 ? &sharpenSource : nullptr;

    // bits() detaches: the row tasks must write memory no other QImage shares.
    p.bits = picture.bits();
    p.bytesPerLine = picture.bytesPerLine();

    // One entry per row. blockingMap returns only when the last row is finished, which is why the
    // tasks may refer to p and sharpenSource on this stack frame.
    std::vector<int> rows(size_t(p.height));
    std::iota(rows.begin(), rows.end(), 0);
    QtConcurrent::blockingMap(rows, [&p](int y) { gradeRow(p, y); });

    // The rows already hold premultiplied values: relabel, do not convert.
    picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
}

float maskAlpha(float u, float v, const Grade& grade)
{
    return maskCoverage(u, v, maskParams(grade));
}

QImage transition(const QImage& from, const QImage& to, const QString& kind, double progress)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    QImage out(from.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.fill(Qt::black);
    const double w = from.width();
    const double h = from.height();

    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (kind == QLatin1String("dissolve")) {
        painter.drawImage(QPointF(0, 0), from);
        painter.setOpacity(p);
        painter.drawImage(QPointF(0, 0), to);
    } else if (kind == QLatin1String("whipPan")) {
        // Each picture travels half a width: the outgoing one leaves to the left until the cut at
        // 0.5, then the incoming one comes in from half a width to the right. The uncovered part
        // stays black.
        if (p < 0.5)
            painter.drawImage(QPointF(-p * w, 0), from);
        else
            painter.drawImage(QPointF((1 - p) * w, 0), to);
    } else if (kind == QLatin1String("zoomBlur")) {
        painter.save();
        painter.translate(w / 2, h / 2);
        painter.scale(1 + 0.4 * p, 1 + 0.4 * p);
        painter.drawImage(QPointF(-w / 2, -h / 2), from);
        painter.restore();
        painter.setOpacity(p);
        painter.drawImage(QPointF(0, 0), to);
    } else if (kind == QLatin1String("glitch")) {
        // The shift grows from nothing to 6% of the width at the middle and shrinks back again.
        const double amp = std::sin(p * 3.1415) * 0.06 * w;
        for (int y = 0; y < from.height(); y += 4) {
            // A scrambled value computed from the row alone, so rendering the same frame again
            // gives the same picture.
            const double n = std::fmod(std::sin(y / h * 91.7) * 43758.5453, 1.0);
            const double s = (n - 0.5) * amp;
            const double stripH = std::min(4, from.height() - y);
            // Set again for each strip, because the previous one left the opacity at p.
            painter.setOpacity(1);
            painter.drawImage(QRectF(-s, y, w, stripH), from, QRectF(0, y, w, stripH));
            painter.setOpacity(p);
            painter.drawImage(QRectF(s, y, w, stripH), to, QRectF(0, y, w, stripH));
        }
    } else if (kind == QLatin1String("slideLeft")) {
        // Both move together and stay edge to edge: at p = 0.25 and width 1000, from lies at -250
        // and to at 750.
        painter.drawImage(QPointF(-p * w, 0), from);
        painter.drawImage(QPointF((1 - p) * w, 0), to);
    } else if (kind == QLatin1String("slideUp")) {
        painter.drawImage(QPointF(0, -p * h), from);
        painter.drawImage(QPointF(0, (1 - p) * h), to);
    } else {
        painter.drawImage(QPointF(0, 0), p < 0.5 ? from : to);
    }
    return out;
}

} // namespace kavo::effects
