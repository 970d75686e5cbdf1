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
    // A grab costs the GUI thread about 2 ms at 1280×720 but 10–13 ms at
    // 1920×1080 on X11 (Xvfb, a loaded machine): at 30 a second that would be
    // a third of the GUI thread, so it grabs at the canvas rate up to 15.
    static constexpr int MaxGrabsPerSecond = 15;

    explicit ScreenSource(QObject* parent = nullptr);

    void setRate(int fps);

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
