/*
 * Lists and opens the system's cameras through Qt Multimedia, behind a provider pointer that can
 * be swapped. Opening one chooses a format with pickCameraMode, then runs a capture session into
 * the caller's sink until the returned object is deleted.
 */
#include "live/camera_devices.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>

namespace kavo {

namespace {

// A system camera and the capture session that feeds the engine's sink.
class SystemCamera : public QObject
{
public:
    SystemCamera(const QCameraDevice& device, QVideoSink* sink)
        : m_camera(device)
    {
        // modes keeps the order of formats, so the index chosen from one is valid in the other.
        QList<CameraMode> modes;
        const QList<QCameraFormat> formats = device.videoFormats();
        for (const QCameraFormat& format : formats)
            modes.append({format.resolution(), double(format.maxFrameRate())});
        const int chosen = pickCameraMode(modes);
        if (chosen >= 0)
            m_camera.setCameraFormat(formats.at(chosen));
        m_session.setCamera(&m_camera);
        m_session.setVideoSink(sink);
        m_camera.start();
    }

    ~SystemCamera() override
    {
        // The sink belongs to the caller, so it is detached before the session goes.
        m_camera.stop();
        m_session.setVideoSink(nullptr);
    }

private:
    QCamera m_camera;
    QMediaCaptureSession m_session;
};

class SystemCameras : public CameraProvider
{
public:
    QStringList cameras() const override
    {
        QStringList names;
        for (const QCameraDevice& device : QMediaDevices::videoInputs())
            names << device.description();
        return names;
    }

    std::unique_ptr<QObject> open(int index, QVideoSink* sink) override
    {
        // The index counts in the list as it is now, which may have changed since cameras() was
        // called.
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        if (index < 0 || index >= devices.size())
            return nullptr;
        return std::make_unique<SystemCamera>(devices.at(index), sink);
    }
};

// Not owned: an installed provider must stay alive until another or null replaces it.
CameraProvider* installed = nullptr;

} // namespace

CameraProvider& cameraProvider()
{
    static SystemCameras system;
    return installed ? *installed : system;
}

void setCameraProvider(CameraProvider* provider)
{
    installed = provider;
}

int pickCameraMode(const QList<CameraMode>& modes)
{
    int best = -1;
    qint64 bestArea = -1;
    for (int i = 0; i < modes.size(); ++i) {
        const CameraMode& mode = modes.at(i);
        // A limit of 29 lets 29.97 through. Of 1280x720 at 60, 1920x1080 at 30 and 3840x2160 at
        // 30, the second wins.
        if (mode.resolution.height() > 1080 || mode.maxFps < 29)
            continue;
        const qint64 area = qint64(mode.resolution.width()) * mode.resolution.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

} // namespace kavo
