#pragma once

#include "live/camera_devices.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QVideoFrame>
#include <QVideoSink>

namespace kavo::test {

// A camera made of pictures: frames in BGRA built from QImages and set on
// the engine's sink, as a real camera's capture session does.
QVideoFrame bgraFrame(const QImage& picture);

// Two cameras ("Test camera A", "Test camera B"), installed for the
// lifetime of the object. deliver() sends a picture from the open one.
class SyntheticCameras : public CameraProvider
{
public:
    SyntheticCameras();
    ~SyntheticCameras() override;

    QStringList cameras() const override;
    std::unique_ptr<QObject> open(int index, QVideoSink* sink) override;

    // False when no camera is open.
    bool deliver(const QImage& picture);
    int openIndex() const;
    int opens() const { return m_opens; }

private:
    QPointer<QVideoSink> m_sink;
    QPointer<QObject> m_device;
    int m_index = -1;
    int m_opens = 0;
};

} // namespace kavo::test
