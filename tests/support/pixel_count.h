#pragma once

// Counting pixels of a colour, the measure the screenshot tests use to tell
// that an arrow, a tick or an accent was drawn.

#include <QColor>
#include <QImage>
#include <QRect>

namespace kavo::test {

// Pixels of the rectangle (clipped to the image) whose every channel is
// within the tolerance of the colour's.
int countNear(const QImage& image, const QRect& area, QColor colour, int tolerance);

} // namespace kavo::test
