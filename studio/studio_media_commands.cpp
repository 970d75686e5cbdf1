// The media commands of the page: export, still pictures, clip reversal,
// voice effects, sound effects and motion graphics.

#include "studio/studio_page.h"

#include "media/renderer.h"
#include "studio/timeline_view.h"

#include <QFileInfo>

namespace kavo {

void StudioPage::exportVideo()
{
    notYet(tr("Export"));
}

QImage StudioPage::renderStill(double time, int width)
{
    const QSize fitted = project.renderSize.scaled(width, 4 * width, Qt::KeepAspectRatio);
    const QSize even(fitted.width() / 2 * 2, fitted.height() / 2 * 2);
    Renderer renderer(project);
    return renderer.renderFrame(time, even);
}

bool StudioPage::reverseClip(int, QString* error)
{
    if (error)
        *error = tr("Reversing clips isn't available in this build yet.");
    return false;
}

bool StudioPage::applyVoiceEffect(int, const QString&, QString* error)
{
    if (error)
        *error = tr("Voice effects aren't available in this build yet.");
    return false;
}

void StudioPage::toggleReverse()
{
    if (inspectorLoading)
        return;
    notYet(tr("Play backwards"));
    refreshInspector();
}

void StudioPage::chooseVoiceEffect()
{
    if (inspectorLoading)
        return;
    notYet(tr("Voice effects"));
    refreshInspector();
}

void StudioPage::showSoundMenu() { notYet(tr("Sound effects")); }
void StudioPage::soundDesign() { notYet(tr("Sound design")); }
void StudioPage::addSoundEffectAtPlayhead(const QString&) { notYet(tr("Sound effects")); }
void StudioPage::showMotionMenu() { notYet(tr("Kavo Motion graphics")); }
void StudioPage::addMotionGraphic(const QFileInfo&) { notYet(tr("Kavo Motion graphics")); }
void StudioPage::finishExport(bool, const QString&, const QString&, const QString&) {}

} // namespace kavo
