#pragma once

// One picture scaled into the widget keeping its shape, or, before there is a
// picture, a black frame of the set shape with a message inside. The Studio
// shows the draft's frame at the playhead in it and the Live page its canvas;
// pictures made on other threads arrive by queued invocation. GUI thread only.

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace kavo {

class PreviewView : public QWidget {
    Q_OBJECT
public:
    explicit PreviewView(QWidget* parent);

    // A null image brings back the empty frame with the message.
    void setImage(const QImage& image);
    // The shape of the empty frame (for example the draft's render size).
    void setAspect(QSize aspect);
    void setMessage(const QString& message);

    const QImage& currentImage() const { return image; }
    QSize currentAspect() const { return aspect; }
    QString currentMessage() const { return message; }

    // Where the picture or the empty frame is drawn in a widget of that size.
    QRect frameRect(QSize widgetSize) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image;
    QString message;
    QSize aspect{16, 9};
};

} // namespace kavo
