/*
 * Checks each pixel of the clipped rectangle and counts it when red, green and blue each differ by
 * at most the tolerance; alpha isn't compared, and a rectangle outside the image gives 0.
 */
#include "support/pixel_count.h"

#include <cstdlib>

namespace kavo::test {

int countNear(const QImage& image, const QRect& area, QColor colour, int tolerance)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                && std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace kavo::test
