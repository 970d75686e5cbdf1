/*
 * Polls the primary screen with a timer and emits each grab that isn't null. setActive starts and
 * stops that timer, so isActive stays false when capture is asked for but not available.
 */
#include "live/screen_source.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <algorithm>

namespace kavo {

ScreenSource::ScreenSource(QObject* parent)
    : QObject(parent)
{
    setRate(MaxGrabsPerSecond);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ScreenSource::grabNow);
}

void ScreenSource::setRate(int fps)
{
    // The clamp also rules out division by zero; in whole milliseconds, 15 a second becomes a 66
    // ms interval.
    m_timer.setInterval(1000 / std::clamp(fps, 1, MaxGrabsPerSecond));
}

bool ScreenSource::available()
{
    // The offscreen platform "grabs" only its own windows, not a screen.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    return QGuiApplication::primaryScreen() != nullptr;
}

QImage ScreenSource::grab()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !available())
        return QImage();
    return screen->grabWindow(0).toImage();
}

void ScreenSource::setActive(bool on)
{
    if (on && available()) {
        // Repeated calls leave a running timer alone; a fresh start grabs at once instead of
        // waiting one interval.
        if (!m_timer.isActive()) {
            m_timer.start();
            grabNow();
        }
    } else {
        m_timer.stop();
    }
}

void ScreenSource::grabNow()
{
    const QImage picture = grab();
    if (!picture.isNull())
        emit captured(picture);
}

} // namespace kavo
