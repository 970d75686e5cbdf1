#pragma once

// The cameras the live engine can open. The system's cameras come through
// Qt Multimedia; the seam lets a program (the tests) offer cameras of its own
// that deliver frames into the engine's video sink like a real one.

#include <QList>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <memory>

class QVideoSink;

namespace kavo {

class CameraProvider
{
public:
    virtual ~CameraProvider() = default;
    // A description per camera, in the platform's order.
    virtual QStringList cameras() const = 0;
    // Starts camera `index` (within cameras()) delivering its frames into
    // sink. The returned object owns the device: deleting it stops the
    // camera. Null when the camera can't be made.
    virtual std::unique_ptr<QObject> open(int index, QVideoSink* sink) = 0;
};

// The provider in use: the one installed, else the system's.
CameraProvider& cameraProvider();
// Installs a provider (not owned; null puts the system's back). GUI thread.
void setCameraProvider(CameraProvider* provider);

// One mode a camera offers.
struct CameraMode
{
    QSize resolution;
    double maxFps = 0.0;
};

// The mode to open a camera with: the largest picture among the modes of at
// most 1080 lines and at least 29 frames per second, the first of equal
// area winning; -1 when none qualifies (the camera keeps its default).
int pickCameraMode(const QList<CameraMode>& modes);

} // namespace kavo
