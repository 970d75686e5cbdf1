// The screen source on a real X server: this program starts its own Xvfb
// and runs on it, shows a window of a known colour and finds that colour in
// the Screen layout of composed frames.

#include "live/live_engine.h"
#include "live/screen_source.h"
#include "support/fresh_settings.h"
#include "support/process_helpers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <cstdio>

using namespace kavo;

namespace {

// Each channel is compared on its own and alpha is ignored. With the default tolerance of 12, Teal
// (20, 180, 160) accepts red 8 to 32, green 168 to 192 and blue 148 to 172.
bool near(QRgb pixel, QColor expected, int tolerance = 12)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance;
}

const QColor Teal(20, 180, 160);

} // namespace

// The tests share one window, shown once in initTestCase and left up, while each test that needs
// an engine builds its own. A test that changes the window has to put it back for those after it.
class TestScreenCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screenLayoutShowsTheWindow();
    void switchingOffClearsTheScreen();
    void grabCost();

private:
    // A QWidget needs a live QApplication, so the test object may only be created after the
    // application, as main does.
    QWidget m_window;
};

void TestScreenCapture::initTestCase()
{
    // Under another platform plugin, such as offscreen, there would be no X server to grab from,
    // so the run stops here.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(LiveEngine::screenCaptureAvailable());
    QPalette palette = m_window.palette();
    palette.setColor(QPalette::Window, Teal);
    m_window.setPalette(palette);
    m_window.setAutoFillBackground(true);
    m_window.setWindowFlag(Qt::FramelessWindowHint);
    // The window covers only the top left 1280x720 of the 1920x1080 display. Points sampled on a
    // full-size canvas must stay inside that area to hit it.
    m_window.setGeometry(0, 0, 1280, 720);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    QTest::qWait(200);
}

void TestScreenCapture::screenLayoutShowsTheWindow()
{
    LiveEngine engine;
    // The canvas has the size of the display, so (960, 540) and (20, 20) on it both fall on the
    // window.
    engine.setCanvas({1920, 1080}, 30);
    engine.setLayout(LiveEngine::Layout::Screen);
    engine.setScreenCapture(true);
    // The first image isn't there as soon as capture is switched on. The macro runs the event loop
    // while it polls, for up to 3 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!engine.latestImage(LiveEngine::Source::Screen).isNull(), 3000);
    const QImage screen = engine.latestImage(LiveEngine::Source::Screen);
    // This is the size of the whole display given to Xvfb, not of the 1280x720 window.
    QCOMPARE(screen.size(), QSize(1920, 1080));
    const QImage canvas = engine.compose(0);
    QVERIFY2(near(canvas.pixel(960, 540), Teal), qPrintable(QString::number(canvas.pixel(960, 540), 16)));
    QVERIFY(near(canvas.pixel(20, 20), Teal));

    // The window's colour changes; the next grabs pick it up.
    QPalette palette = m_window.palette();
    palette.setColor(QPalette::Window, Qt::darkMagenta);
    m_window.setPalette(palette);
    m_window.update();
    QTRY_VERIFY_WITH_TIMEOUT(near(engine.compose(0).pixel(960, 540), QColor(Qt::darkMagenta)), 3000);
    // The window is shared, so it gets its known colour back for later tests.
    palette.setColor(QPalette::Window, Teal);
    m_window.setPalette(palette);
}

void TestScreenCapture::switchingOffClearsTheScreen()
{
    LiveEngine engine;
    engine.setCanvas({1280, 720}, 30);
    engine.setLayout(LiveEngine::Layout::ScreenWithCamera);
    engine.setScreenCapture(true);
    QTRY_VERIFY_WITH_TIMEOUT(!engine.latestImage(LiveEngine::Source::Screen).isNull(), 3000);
    engine.setScreenCapture(false);
    QVERIFY(engine.latestImage(LiveEngine::Source::Screen).isNull());
    // The first check covers the immediate clearing. Running the event loop for a while then gives
    // a grab that was still due the chance to bring the image back, which the second check would
    // catch.
    QTest::qWait(200);
    QVERIFY(engine.latestImage(LiveEngine::Source::Screen).isNull());
    // With no screen image the centre shows the near-black background. The window's green of 180
    // is far outside the tolerance, so a leftover picture can't pass.
    QVERIFY(near(engine.compose(0).pixel(640, 360), QColor(10, 10, 12)));
}

void TestScreenCapture::grabCost()
{
    // Not a timing check: it prints what a grab costs the GUI thread, the
    // figure behind the source's fixed grab rate.
    QElapsedTimer timer;
    timer.start();
    int grabs = 0;
    // The loop runs for about a second and a null grab ends the test. The average uses the time
    // read after the loop, since the last grab may overrun: 40 grabs in 1000 ms print as 25.0 ms.
    while (timer.elapsed() < 1000) {
        QVERIFY(!ScreenSource::grab().isNull());
        ++grabs;
    }
    qInfo("screen grab of 1920x1080: %.1f ms", double(timer.elapsed()) / grabs);
}

// A main of its own is needed because the display must exist before QApplication is constructed,
// and QTEST_MAIN would construct it first.
int main(int argc, char** argv)
{
    kavo::test::useFreshSettingsFolders();
    const QString xvfb = kavo::test::findProgram(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed.\n");
        return 1;
    }
    // -displayfd picks a free display and writes its number.
    QProcess server;
    // The display number goes to file descriptor 1, the server's standard output, where QProcess
    // can read it. The screen size here is the one the tests compare against.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!server.waitForStarted(10000)) {
        std::fprintf(stderr, "Xvfb didn't start.\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    // Waiting for a complete line avoids reading half a number. The wait goes in slices of 200 ms,
    // up to about 15 seconds in all.
    while (!server.canReadLine() && timer.elapsed() < 15000)
        server.waitForReadyRead(200);
    const QByteArray display = server.readLine().trimmed();
    if (display.isEmpty()) {
        std::fprintf(stderr, "Xvfb gave no display: %s\n", server.readAllStandardError().constData());
        return 1;
    }
    // Qt picks its platform plugin and connects to the display while QApplication is constructed,
    // so both variables must be set before that. An answer of "99" becomes ":99".
    qputenv("DISPLAY", ":" + display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    int status = 0;
    {
        // The inner scope destroys the test with its window, and then the application, before the
        // server is stopped. Otherwise Qt would lose its X connection while still using it.
        QApplication app(argc, argv);
        TestScreenCapture test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    // The server is first asked to end and is killed only if it hasn't done so within 5 seconds.
    // The exit status stays that of the tests.
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    return status;
}

#include "tst_screen_capture.moc"
