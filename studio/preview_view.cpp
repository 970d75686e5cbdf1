#include "studio/preview_view.h"

#include <QPainter>

namespace kavo {

namespace {
const QColor kWell(0x0A, 0x0A, 0x0C);
const QColor kSecondaryText(0x9A, 0x9A, 0xA6);
constexpr int kMargin = 8;   // the frame keeps this much space inside the widget
constexpr int kTextInset = 20;
} // namespace

PreviewView::PreviewView(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(240, 160);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PreviewView::setImage(const QImage& img)
{
    image = img;
    update();
}

void PreviewView::setAspect(QSize a)
{
    aspect = a;
    update();
}

void PreviewView::setMessage(const QString& m)
{
    message = m;
    update();
}

QRect PreviewView::frameRect(QSize widgetSize) const
{
    const QSize room(std::max(0, widgetSize.width() - kMargin), std::max(0, widgetSize.height() - kMargin));
    const QSize shape = image.isNull() ? aspect : image.size();
    // A shape without area (an aspect of 0×0 from a broken draft) would
    // scale to nothing; the frame then fills the room.
    const QSize frame = shape.isEmpty() ? room : shape.scaled(room, Qt::KeepAspectRatio);
    return QRect((widgetSize.width() - frame.width()) / 2, (widgetSize.height() - frame.height()) / 2,
                 frame.width(), frame.height());
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kWell);
    const QRect frame = frameRect(size());
    p.fillRect(frame, Qt::black);
    if (!image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(frame, image);
    } else if (!message.isEmpty()) {
        p.setPen(kSecondaryText);
        p.drawText(frame.adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset),
                   Qt::AlignCenter | Qt::TextWordWrap, message);
    }
}

} // namespace kavo
