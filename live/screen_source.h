#pragma once

// The primary screen as a video source. Qt 6.4 has no screen-capture class,
// so a GUI-thread timer grabs the screen; only X11 gives a real picture
// that way (offscreen and most Wayland sessions don't), so elsewhere there
// is no screen source at all.

#include <QImage>
#include <QObject>
#include <QTimer>

namespace kavo {

class ScreenSource : public QObject
{
    Q_OBJECT

public:
    // Grabbing a full screen costs several milliseconds of the GUI thread, so
    // it runs at 15 pictures a second whatever the canvas rate.
    static constexpr int GrabsPerSecond = 15;

    explicit ScreenSource(QObject* parent = nullptr);

    // Whether this display lets the screen be captured.
    static bool available();

    void setActive(bool on);
    bool isActive() const { return m_timer.isActive(); }

    // One picture of the primary screen now; null when there is none.
    static QImage grab();

signals:
    void captured(const QImage& picture);

private:
    void grabNow();

    QTimer m_timer;
};

} // namespace kavo
