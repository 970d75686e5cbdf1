// The preview widget's fitted frame and what it draws in it, read back from
// its pixels under the offscreen platform.

#include "support/gui_test_main.h"

#include "studio/preview_view.h"

#include <QImage>
#include <QTest>

using kavo::PreviewView;

namespace {

const QColor kWell(0x0A, 0x0A, 0x0C);
const QColor kSecondary(0x9A, 0x9A, 0xA6);

// Whether any pixel of rect (clipped to the image) has that colour.
bool anyPixel(const QImage& image, const QRect& rect, const QColor& colour)
{
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

class TestPreviewView : public QObject {
    Q_OBJECT

private slots:
    void frameFits_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QSize>("shape"); // an aspect, or the size of a picture
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("16:9 aspect") << QSize(408, 300) << QSize(16, 9) << false << QRect(4, 37, 400, 225);
        QTest::newRow("vertical picture") << QSize(408, 300) << QSize(1080, 1920) << true
                                          << QRect(122, 4, 164, 292);
        QTest::newRow("vertical aspect") << QSize(408, 300) << QSize(1080, 1920) << false
                                         << QRect(122, 4, 164, 292);
        QTest::newRow("odd margins divide whole") << QSize(409, 301) << QSize(16, 9) << false
                                                  << QRect(4, 38, 401, 225);
        QTest::newRow("no area fills the room") << QSize(408, 300) << QSize(0, 0) << false
                                                << QRect(4, 4, 400, 292);
    }

    void frameFits()
    {
        QFETCH(QSize, widget);
        QFETCH(QSize, shape);
        QFETCH(bool, picture);
        QFETCH(QRect, frame);
        PreviewView view(nullptr);
        view.resize(widget);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (picture) {
            QImage image(shape, QImage::Format_ARGB32);
            image.fill(QColor(0x20, 0xC0, 0x40));
            view.setImage(image);
        } else {
            view.setAspect(shape);
        }
        QCOMPARE(view.frameRect(view.size()), frame);

        const QImage shot = view.grab().toImage();
        const QColor inside = picture ? QColor(0x20, 0xC0, 0x40) : QColor(Qt::black);
        QCOMPARE(shot.pixelColor(frame.topLeft()), inside);
        QCOMPARE(shot.pixelColor(frame.bottomRight()), inside);
        QCOMPARE(shot.pixelColor(frame.center()), inside);
        // Around the frame the well colour shows.
        if (frame.left() > 0)
            QCOMPARE(shot.pixelColor(frame.left() - 1, frame.center().y()), kWell);
        if (frame.top() > 0)
            QCOMPARE(shot.pixelColor(frame.center().x(), frame.top() - 1), kWell);
        QCOMPARE(shot.pixelColor(frame.right() + 1, frame.center().y()), kWell);
    }

    void messageOnlyWithoutPicture()
    {
        PreviewView view(nullptr);
        view.resize(408, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.minimumSize(), QSize(240, 160));
        QCOMPARE(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        view.setMessage(QStringLiteral("Open a draft, or import a video to start."));
        const QRect frame(4, 37, 400, 225);
        // The message is drawn (antialiased) inside the frame less 20 px.
        QVERIFY(anyPixel(view.grab().toImage(), frame.adjusted(20, 20, -20, -20), kSecondary));

        // A long message wraps inside the inset frame: nothing is drawn in the 20 px border.
        view.setMessage(QString(40, QLatin1Char('w')) + QStringLiteral(" words that wrap ").repeated(8));
        QImage shot = view.grab().toImage();
        for (int x = frame.left(); x <= frame.right(); ++x) {
            QCOMPARE(shot.pixelColor(x, frame.top() + 5), QColor(Qt::black));
            QCOMPARE(shot.pixelColor(x, frame.bottom() - 5), QColor(Qt::black));
        }
        for (int y = frame.top(); y <= frame.bottom(); ++y)
            QCOMPARE(shot.pixelColor(frame.left() + 10, y), QColor(Qt::black));

        // A picture hides the message; a null picture brings it back, with
        // the aspect and message untouched.
        QImage image(1080, 1920, QImage::Format_RGB32);
        image.fill(Qt::white);
        view.setAspect(QSize(16, 9));
        view.setImage(image);
        QCOMPARE(view.currentAspect(), QSize(16, 9));
        shot = view.grab().toImage();
        QCOMPARE(shot.pixelColor(204, 150), QColor(Qt::white));
        QCOMPARE(shot.pixelColor(60, 150), kWell);
        view.setImage(QImage());
        shot = view.grab().toImage();
        QCOMPARE(shot.pixelColor(60, 150), QColor(Qt::black)); // inside the 16:9 frame again
        QVERIFY(!view.currentMessage().isEmpty());
    }
};

KAVO_GUI_TEST_MAIN(TestPreviewView)
#include "tst_preview_view.moc"
