#include "app/main_window.h"
#include "app/screenshot_mode.h"
#include "app/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Help and version only print text, so they must answer on a terminal
// without any display too; Qt would otherwise stop at opening the platform.
void answerWithoutDisplay(int argc, char* argv[])
{
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM"))
        return;
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0) {
                qputenv("QT_QPA_PLATFORM", "offscreen");
                return;
            }
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    answerWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Oxeli"));
    QApplication::setApplicationName(QStringLiteral("Kavo Studio"));
    QApplication::setApplicationVersion(QStringLiteral("0.2.0"));
    kavo::applyTheme(app);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/KavoStudio.png")));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save live.png and studio.png into <folder>, then quit."),
                                        QStringLiteral("folder"));
    parser.addOption(screenshot);
    parser.process(app);
    // An empty folder would put the pictures at the file-system root.
    if (parser.isSet(screenshot) && parser.value(screenshot).trimmed().isEmpty()) {
        std::fputs("kavo-studio: --screenshot needs a folder.\n", stderr);
        return 1;
    }

    kavo::MainWindow window;
    window.show();
    if (parser.isSet(screenshot))
        kavo::startScreenshotMode(window, parser.value(screenshot));
    return app.exec();
}
