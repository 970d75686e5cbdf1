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

#include <future>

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

// Where the camera is drawn in a layout (a layout value of
// LiveEngine::Layout); null when it isn't drawn.
QRectF cameraTarget(QSize canvas, int layout, bool haveScreen);

struct CanvasInputs
{
    QSize size{1920, 1080};
    QImage camera;              // null: no camera picture
    // The camera picture is already cropped, scaled and mirrored to the
    // aligned cameraTarget() and is put down unscaled.
    bool cameraFitted = false;
    QImage screen;              // null: no screen picture
    int layout = 0;             // LiveEngine::Layout
    bool mirror = true;
    bool testPattern = false;
    bool chatOverlay = false;
    QString title;
    QStringList chatLines;      // the last six are shown
    double wallSeconds = 0.0;   // places the test picture's moving bar
};

// The title and the chat box change a few times a second at most but cost
// more to lay out than the rest of the canvas, so the compositor paints them
// once per change into a transparent layer the size of what their layout
// covers, and blends that layer on every tick. One cache per painting thread.
class OverlayCache
{
public:
    // In the background, a change is painted on a helper thread while the
    // previous layers go on being blended, so a new chat line never makes a
    // tick late; it shows from the tick after it is ready. Otherwise it is
    // painted at once.
    explicit OverlayCache(bool background = false);
    ~OverlayCache();
    OverlayCache(const OverlayCache&) = delete;
    OverlayCache& operator=(const OverlayCache&) = delete;

    void draw(QPainter& painter, const CanvasInputs& inputs);

    struct Layer
    {
        QImage image;   // null when nothing is drawn
        QPoint at;
    };

private:
    struct Layers
    {
        bool valid = false;
        QSize size;
        QString title;
        QStringList lines;
        Layer titleLayer;
        Layer chatLayer;
    };
    // What changed since `previous` is painted afresh, the rest reused.
    static Layers paint(Layers previous, QSize size, const QString& title, const QStringList& lines);

    const bool m_background;
    Layers m_shown;
    std::future<Layers> m_pending;
};

// Without a cache the title and chat box are painted directly.
QImage composeCanvas(const CanvasInputs& inputs, OverlayCache* cache = nullptr);

// The canvas as the preview gets it: at most 960 on a side.
QImage previewOf(const QImage& canvas);

} // namespace kavo
