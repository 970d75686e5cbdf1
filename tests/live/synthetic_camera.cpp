/*
 * Plays the part of camera hardware: the object registers itself as the camera provider, keeps the
 * sink given to open() and sets pictures on it as BGRA frames. The caller owns the device open()
 * returns; once that is destroyed, deliver() returns false and openIndex() gives -1.
 */
#include "synthetic_camera.h"

#include <QVideoFrameFormat>

#include <cstring>

namespace kavo::test {

QVideoFrame bgraFrame(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    // Copied row by row, since a mapped frame's lines may be longer than width * 4 bytes.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(image.width()) * 4);
    frame.unmap();
    return frame;
}

SyntheticCameras::SyntheticCameras()
{
    setCameraProvider(this);
}

SyntheticCameras::~SyntheticCameras()
{
    setCameraProvider(nullptr);
}

QStringList SyntheticCameras::cameras() const
{
    return {QStringLiteral("Test camera A"), QStringLiteral("Test camera B")};
}

std::unique_ptr<QObject> SyntheticCameras::open(int index, QVideoSink* sink)
{
    ++m_opens;
    m_sink = sink;
    m_index = index;
    auto device = std::make_unique<QObject>();
    m_device = device.get();
    return device;
}

int SyntheticCameras::openIndex() const
{
    return m_device ? m_index : -1;
}

bool SyntheticCameras::deliver(const QImage& picture)
{
    if (!m_device || !m_sink)
        return false;
    m_sink->setVideoFrame(bgraFrame(picture));
    return true;
}

} // namespace kavo::test
