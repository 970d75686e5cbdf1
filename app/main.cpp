#include "app/main_window.h"
#include "app/screenshot_mode.h"
#include "app/theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>

int main(int argc, char* argv[])
{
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
