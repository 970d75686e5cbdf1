#include "app/screenshot_mode.h"

#include "app/main_window.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

namespace kavo {

void startScreenshotMode(MainWindow& window, const QString& folder)
{
    // Failures to create the folder or save a picture are not reported: the
    // mode always ends by quitting, so unattended runs never hang.
    QDir().mkpath(folder);
    MainWindow* w = &window;
    QTimer::singleShot(2500, w, [w, folder] {
        w->grab().save(folder + QStringLiteral("/live.png"));
        w->showStudioWithLatestDraft();
        QTimer::singleShot(1500, w, [w, folder] {
            w->grab().save(folder + QStringLiteral("/studio.png"));
            QApplication::quit();
        });
    });
}

} // namespace kavo
