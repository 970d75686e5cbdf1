#pragma once

// Painting one live canvas from its inputs: the test picture, camera and
// screen in the chosen layout, the stream title and the on-stream chat box.
// Pure functions of their arguments, so the compositor thread, the tests and
// the benchmarks paint exactly the same picture.

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;

namespace kavo {

// Scales the picture to cover the target (cropping what overflows), flipped
// left–right when mirror is set.
void drawCover(QPainter& painter, const QImage& picture, const QRectF& target, bool mirror);

// Scales the picture to fit inside the target, centred, never mirrored.
void drawContain(QPainter& painter, const QImage& picture, const QRectF& target);

// Where the camera goes in the screen-with-camera layout, and the radius of
// its rounded corners.
QRectF pictureInPictureRect(QSize canvas);
double pictureInPictureRadius(QSize canvas);

// The chat box's area on the canvas.
QRectF chatBoxArea(QSize canvas);

struct CanvasInputs
{
    QSize size{1920, 1080};
    QImage camera;              // null: no camera picture
    QImage screen;              // null: no screen picture
    int layout = 0;             // LiveEngine::Layout
    bool mirror = true;
    bool testPattern = false;
    bool chatOverlay = false;
    QString title;
    QStringList chatLines;      // the last six are shown
    double wallSeconds = 0.0;   // places the test picture's moving bar
};

// The title and the chat box change a few times a minute but cost more to
// lay out than the rest of the canvas, so the compositor paints them once
// per change into a transparent layer, cut to what they cover, and blends
// that layer on every tick. One cache per painting thread.
class OverlayCache
{
public:
    void draw(QPainter& painter, const CanvasInputs& inputs);

private:
    bool m_valid = false;
    QSize m_size;
    QString m_title;
    QStringList m_lines;
    QImage m_layer;   // null when nothing is drawn
    QPoint m_at;
};

// Without a cache the title and chat box are painted directly.
QImage composeCanvas(const CanvasInputs& inputs, OverlayCache* cache = nullptr);

// The canvas as the preview gets it: at most 960 on a side.
QImage previewOf(const QImage& canvas);

} // namespace kavo
