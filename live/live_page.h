#pragma once

// The Live page as the main window sees it: preview start, going live and
// ending the stream, moments, and the two signals the window listens to.
// Capture, encoding and the destinations are not part of this build yet; the
// page says so instead of pretending to stream.

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QListWidget;

namespace kavo {

class LivePage : public QWidget {
    Q_OBJECT
public:
    explicit LivePage(QWidget* parent);

    bool isLive() const;

public slots:
    void startPreview();
    void toggleLive();
    void markMoment();
    void queueMomentAndNext();
    void renderQueuedMoments();

signals:
    void openProject(const QString& projectID);
    void liveChanged(bool live);

private:
    void showStatus(const QString& text);

    bool live = false;
    QElapsedTimer liveClock;
    QLabel* previewLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QListWidget* momentsList = nullptr;
};

} // namespace kavo
