// Draws the small pictures of the theme's controls (spin and drop-down
// arrows, the check box tick, the radio dot, the show and hide eyes of
// secret fields) in the theme's colours, at one and two device pixels per
// point, into the folder given on the command line.
//
// Fusion draws these marks itself, but a style sheet that gives a control
// a border or a background takes the whole control over and leaves them
// out; the sheet then names these pictures instead. They are drawn at build
// time so no binary pictures live in the repository.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

const QColor kText(0xF2, 0xF2, 0xF5);
const QColor kSecondary(0x9A, 0x9A, 0xA6);
const QColor kDim(0x5C, 0x5C, 0x68);

using Draw = std::function<void(QPainter&)>;

// One picture of size w × h points at scale 1 and 2 ("name.png" and
// "name@2x.png", which Qt picks by the screen's pixel ratio).
bool write(const QString& folder, const char* name, int w, int h, const Draw& draw)
{
    for (int scale : {1, 2}) {
        QImage image(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            draw(p);
        }
        const QString file = folder + QLatin1Char('/') + QLatin1String(name)
                             + (scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png"));
        if (!image.save(file, "PNG")) {
            std::fprintf(stderr, "theme_images: couldn't write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}

// A filled triangle 10 × 6 points, pointing up or down.
Draw arrow(bool up, QColor colour)
{
    return [up, colour](QPainter& p) {
        QPainterPath path;
        if (up) {
            path.moveTo(0.5, 5.5);
            path.lineTo(5, 0.5);
            path.lineTo(9.5, 5.5);
        } else {
            path.moveTo(0.5, 0.5);
            path.lineTo(5, 5.5);
            path.lineTo(9.5, 0.5);
        }
        path.closeSubpath();
        p.fillPath(path, colour);
    };
}

void tick(QPainter& p)
{
    QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    path.moveTo(3, 7.5);
    path.lineTo(5.8, 10.3);
    path.lineTo(11, 4);
    p.drawPath(path);
}

void dot(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(7, 7), 3, 3);
}

// An open eye; crossed out, it says the text is shown and can be hidden.
Draw eye(bool crossed)
{
    return [crossed](QPainter& p) {
        p.setPen(QPen(kSecondary, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath lids;
        lids.moveTo(1.5, 8);
        lids.quadTo(8, 0.5, 14.5, 8);
        lids.quadTo(8, 15.5, 1.5, 8);
        p.drawPath(lids);
        p.setBrush(kSecondary);
        p.drawEllipse(QPointF(8, 8), 2.2, 2.2);
        if (crossed)
            p.drawLine(QPointF(2.5, 14), QPointF(13.5, 2));
    };
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: theme_images <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool ok = write(folder, "arrow-up", 10, 6, arrow(true, kText))
                    && write(folder, "arrow-down", 10, 6, arrow(false, kText))
                    && write(folder, "arrow-up-off", 10, 6, arrow(true, kDim))
                    && write(folder, "arrow-down-off", 10, 6, arrow(false, kDim))
                    && write(folder, "tick", 14, 14, tick)
                    && write(folder, "dot", 14, 14, dot)
                    && write(folder, "eye", 16, 16, eye(false))
                    && write(folder, "eye-off", 16, 16, eye(true));
    return ok ? 0 : 1;
}
