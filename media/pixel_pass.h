#pragma once

// The pixels of a clip's look: colour grade, chroma key, sharpening, fade,
// vignette and shape mask in one pass, plus the main-track transitions.

#include "media/effects.h"

#include <QImage>
#include <QString>

namespace kavo::effects {

// True when the grade changes no pixel (apply only relabels the format).
bool isNeutral(const Grade& grade);

// Applies the grade to the picture in place, spreading the rows over the
// global thread pool and blocking until all are done. The picture always ends
// in premultiplied ARGB32; a neutral grade changes nothing else.
void apply(QImage& picture, const Grade& grade);

// Mask coverage in [0, 1] at (u, v), fractions of the picture's width and
// height from its top-left corner. 1 without a mask.
float maskAlpha(float u, float v, const Grade& grade);

// The outgoing and incoming frames blended at progress (clamped to [0, 1]):
// "dissolve", "whipPan", "zoomBlur", "glitch", "slideLeft", "slideUp"; any
// other kind cuts at the middle. A new RGB32 picture of the size of from.
QImage transition(const QImage& from, const QImage& to, const QString& kind, double progress);

} // namespace kavo::effects
