#pragma once

// The PNG file of a rendered frame for "get_frame", written fast: the model
// waits for it, and so does the window.

#include <QByteArray>
#include <QImage>

namespace kavo {

// A standard PNG of image (RGB, or RGBA when it has an alpha channel, 8 bits
// a channel): the same pixels as any other PNG writer gives, in a somewhat
// larger file. Empty for a null image or when compressing fails.
QByteArray fastPng(const QImage& image);

} // namespace kavo
