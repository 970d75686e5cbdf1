// The media commands of the page: export on its own thread, still pictures,
// clip reversal, voice effects, sound effects and motion graphics. Files a
// command makes for a draft go into the draft's "media" folder; a command
// that fails leaves the draft and its files as they were.

#include "studio/studio_page.h"

#include "core/settings.h"
#include "media/encoders.h"
#include "media/exporter.h"
#include "media/media_probe.h"
#include "media/renderer.h"
#include "media/sound_effects.h"
#include "media/voice_effects.h"
#include "model/project_store.h"
#include "model/timeline_edits.h"
#include "studio/export_name.h"
#include "studio/timeline_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QThread>

namespace kavo {

namespace {

// Milliseconds since the Unix epoch in base 36: the stamp in the names of
// files the commands make.
QString timeStamp()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
}

// A progress dialog whose label shows its text as plain text (file names may
// hold anything).
QProgressDialog* makeProgress(QWidget* parent, const QString& text, int maximum, int minimumDuration)
{
    auto* dialog = new QProgressDialog(parent);
    auto* label = new QLabel(text, dialog);
    label->setTextFormat(Qt::PlainText);
    dialog->setLabel(label);
    dialog->setCancelButtonText(QObject::tr("Cancel"));
    dialog->setRange(0, maximum);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(minimumDuration);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    return dialog;
}

int indexOfClip(const QList<VideoClip>& clips, const QString& id)
{
    for (int i = 0; i < clips.size(); ++i) {
        if (clips.at(i).id == id)
            return i;
    }
    return -1;
}

} // namespace

QString StudioPage::mediaFolder() const
{
    const QString folder = ProjectStore::draftFolder(project.id);
    if (folder.isEmpty())
        return {};
    const QString media = ProjectStore::ensureFolder(folder + QStringLiteral("/media"));
    return QFileInfo(media).isDir() ? media : QString();
}

void StudioPage::exportVideo()
{
    if (!draftOpen || !(project.duration() > 0)) {
        dialogs.inform(this, tr("Export"), tr("There's nothing on the timeline to export yet."));
        return;
    }
    if (exportThread)
        return; // its window-modal dialog is up; one export at a time
    stopPlayback();
    const QString proposed = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QLatin1Char('/')
        + exportFileName(project.name);
    const QString path = dialogs.saveFile(this, tr("Export video"), proposed, tr("MP4 video (*.mp4)"));
    if (path.isEmpty())
        return;

    QProgressDialog* dialog =
        makeProgress(this, tr("Exporting %1…").arg(QFileInfo(path).fileName()), 1000, 0);
    dialog->setObjectName(QStringLiteral("exportProgress"));
    exporter = new Exporter;
    auto* thread = new QThread(this);
    exportThread = thread;
    exporter->moveToThread(thread);

    Exporter* job = exporter;
    connect(job, &Exporter::progress, dialog, [dialog](double fraction) { dialog->setValue(int(fraction * 1000)); });
    // The exporter's thread is blocked in its run: the flag is set directly,
    // and one set before the run begins still ends it.
    connect(dialog, &QProgressDialog::canceled, this, [job] { job->cancel(); });
    const Project copy = project; // later edits don't reach the file
    connect(thread, &QThread::started, job, [this, job, thread, copy, path, dialog] {
        ExportOptions options;
        options.path = path;
        options.videoKbps = 0;
        options.encoder = liveEncoder();
        QString error;
        const bool ok = job->run(copy, options, &error);
        const QString encoder = job->encoderUsed;
        // Delivered with the page as its context: dropped if the page is gone.
        QMetaObject::invokeMethod(
            this,
            [this, ok, path, encoder, error, dialog] {
                // Closing a progress dialog reports a cancel; the run is over.
                QObject::disconnect(dialog, &QProgressDialog::canceled, this, nullptr);
                dialog->close();
                dialog->deleteLater();
                finishExport(ok, path, encoder, error);
            },
            Qt::QueuedConnection);
        thread->quit();
    });
    thread->start(QThread::InheritPriority);
    dialog->show();
}

void StudioPage::finishExport(bool ok, const QString& path, const QString& encoder, const QString& error)
{
    // The worker has posted this and is returning; its thread ends at once.
    if (exportThread) {
        exportThread->wait();
        delete exportThread.data();
    }
    delete exporter;
    exporter = nullptr;
    if (ok)
        dialogs.inform(this, tr("Exported"),
                       tr("Saved %1\nEncoder: %2").arg(QDir::toNativeSeparators(path), encoderDisplayName(encoder)));
    else if (error != QLatin1String("Cancelled."))
        dialogs.warn(this, tr("Export failed"), error);
}

QImage StudioPage::renderStill(double time, int width)
{
    if (width < 2 || width > 16384 || project.renderSize.isEmpty())
        return QImage();
    const QSize fitted = project.renderSize.scaled(width, 4 * width, Qt::KeepAspectRatio);
    const QSize even(fitted.width() / 2 * 2, fitted.height() / 2 * 2);
    if (even.isEmpty())
        return QImage();
    if (!stillRenderer || stillDraftId != project.id) {
        stillRenderer = std::make_unique<Renderer>(project);
        stillDraftId = project.id;
    } else {
        // Keeps the decoders of clips whose media are unchanged.
        stillRenderer->setProject(project);
    }
    return stillRenderer->renderFrame(time, even);
}

void StudioPage::dropStillRenderer()
{
    stillRenderer.reset();
    stillDraftId.clear();
}

bool StudioPage::reverseClip(int clipIndex, QString* error)
{
    if (!draftOpen || clipIndex < 0 || clipIndex >= project.videoClips.size())
        return false;
    if (reversing) {
        if (error)
            *error = tr("A clip is being reversed already.");
        return false;
    }
    stopPlayback();
    const VideoClip clip = project.videoClips.at(clipIndex);
    const QString draftId = project.id;
    const QString folder = mediaFolder();
    if (folder.isEmpty()) {
        if (error)
            *error = tr("Couldn't make the draft's media folder.");
        return false;
    }
    const QString output = folder + QStringLiteral("/reversed-") + timeStamp() + QStringLiteral(".mp4");

    reversing = true;
    // Shown and modal from the first moment, so nothing on the page can
    // change the clip while its reversed copy is made.
    std::unique_ptr<QProgressDialog> dialog(makeProgress(this, tr("Reversing the clip…"), 100, 0));
    dialog->setObjectName(QStringLiteral("reverseProgress"));
    dialog->show();
    QProgressDialog* progress = dialog.get();
    QString reason;
    const double length = clip.timelineRange.duration * edit::effectiveSpeed(clip.speed);
    const bool ok = reverseMedia(ProjectStore::localPath(clip.assetID), clip.sourceStart, length, output, &reason,
                                 [progress](double fraction) {
                                     progress->setValue(int(fraction * 100));
                                     QCoreApplication::processEvents();
                                     return !progress->wasCanceled();
                                 });
    dialog.reset();
    reversing = false;
    if (!ok) {
        QFile::remove(output);
        if (error)
            *error = reason;
        return false;
    }
    const int index = draftOpen && project.id == draftId ? indexOfClip(project.videoClips, clip.id) : -1;
    if (index < 0) {
        QFile::remove(output);
        if (error)
            *error = tr("The draft changed while reversing.");
        return false;
    }
    history.push(project);
    VideoClip& target = project.videoClips[index];
    target.assetID = ProjectStore::toFileUrl(output);
    target.sourceStart = 0;
    target.raw.insert(QLatin1String("isReversed"), !clip.raw.value(QLatin1String("isReversed")).toBool(false));
    refreshAfterEdit();
    return true;
}

void StudioPage::toggleReverse()
{
    if (inspectorLoading)
        return;
    const TimelineView::Selection s = timeline->selection();
    if (s.kind == TimelineView::Clip) {
        QString error;
        if (!reverseClip(s.index, &error) && !error.isEmpty() && error != QLatin1String("Cancelled."))
            dialogs.warn(this, tr("Couldn't reverse the clip"), error);
    }
    refreshInspector(); // the box follows the clip, also after a failure
}

bool StudioPage::applyVoiceEffect(int audioIndex, const QString& effect, QString* error)
{
    if (!draftOpen || audioIndex < 0 || audioIndex >= project.audioClips.size())
        return false;
    // The name becomes part of a file name: only the listed names are taken.
    if (!voiceEffectNames().contains(effect)) {
        if (error)
            *error = tr("There's no voice effect called “%1”.").arg(effect);
        return false;
    }
    stopPlayback();
    AudioClip clip = project.audioClips.at(audioIndex);
    // Every effect starts from the untouched sound, so effects never stack.
    const QString source = clip.raw.value(QLatin1String("originalAssetID")).toString(clip.assetID);
    if (effect == QLatin1String("none")) {
        clip.assetID = source;
        clip.raw.remove(QLatin1String("originalAssetID"));
    } else {
        const QString folder = mediaFolder();
        if (folder.isEmpty()) {
            if (error)
                *error = tr("Couldn't make the draft's media folder.");
            return false;
        }
        const QString output =
            folder + QStringLiteral("/voice-") + effect + QLatin1Char('-') + timeStamp() + QStringLiteral(".wav");
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QString reason;
        const bool ok = kavo::applyVoiceEffect(ProjectStore::localPath(source), effect, output, &reason);
        QApplication::restoreOverrideCursor();
        if (!ok) {
            QFile::remove(output); // no half-written sound left in the draft
            if (error)
                *error = reason;
            return false;
        }
        clip.assetID = ProjectStore::toFileUrl(output);
        clip.raw.insert(QLatin1String("originalAssetID"), source);
    }
    clip.raw.insert(QLatin1String("voiceEffect"), effect);
    history.push(project);
    project.audioClips[audioIndex] = clip;
    refreshAfterEdit();
    return true;
}

void StudioPage::chooseVoiceEffect()
{
    if (inspectorLoading)
        return;
    const TimelineView::Selection s = timeline->selection();
    if (s.kind == TimelineView::Audio) {
        QString error;
        if (!applyVoiceEffect(s.index, voiceEffectBox->currentData().toString(), &error) && !error.isEmpty())
            dialogs.warn(this, tr("Couldn't apply the voice effect"), error);
    }
    refreshInspector();
}

void StudioPage::showSoundMenu()
{
    if (!draftOpen)
        return;
    QMenu menu;
    for (const SoundEffect& effect : soundEffects())
        menu.addAction(effect.name)->setData(effect.id);
    menu.addSeparator();
    QAction* design = menu.addAction(tr("Sound design for animated text"));
    QAction* chosen = dialogs.runMenu(menu);
    if (!chosen)
        return;
    if (chosen == design)
        soundDesign();
    else
        addSoundEffectAtPlayhead(chosen->data().toString());
}

void StudioPage::addSoundEffectAtPlayhead(const QString& effectId)
{
    if (!draftOpen)
        return;
    Project copy = project;
    if (addSoundEffect(copy, effectId, timeline->playhead(), -1, QString()) < 0)
        return; // not in the catalogue, or no room before the end
    history.push(project);
    project = std::move(copy);
    refreshAfterEdit();
}

void StudioPage::soundDesign()
{
    if (!draftOpen)
        return;
    Project copy = project;
    const int added = addTextSounds(copy, {}, 1.0);
    if (added > 0 || copy.audioClips.size() != project.audioClips.size()) {
        history.push(project);
        project = std::move(copy);
        refreshAfterEdit();
        return;
    }
    dialogs.inform(this, tr("Sound design"),
                   tr("Sound design adds sounds to animated text. Pick an Animation for a text first."));
}

void StudioPage::showMotionMenu()
{
    QMenu menu;
    const QString sync = syncFolderPath();
    QFileInfoList graphics;
    if (!sync.isEmpty())
        graphics = QDir(sync + QStringLiteral("/Motion"))
                       .entryInfoList({QStringLiteral("*.mov"), QStringLiteral("*.mp4"), QStringLiteral("*.m4v")},
                                      QDir::Files, QDir::Time);
    for (const QFileInfo& file : graphics)
        menu.addAction(file.completeBaseName().replace(QLatin1Char('&'), QStringLiteral("&&")))  // no mnemonic
            ->setData(file.absoluteFilePath());
    if (graphics.isEmpty())
        menu.addAction(tr("No graphics yet"))->setEnabled(false);
    QAction* chosen = dialogs.runMenu(menu);
    if (chosen && !chosen->data().toString().isEmpty())
        addMotionGraphic(QFileInfo(chosen->data().toString()));
}

void StudioPage::addMotionGraphic(const QFileInfo& file)
{
    const QString title = tr("Kavo Motion");
    if (!draftOpen) {
        dialogs.inform(this, title, tr("Open or make a draft first."));
        return;
    }
    const MediaInfo info = probeMedia(file.absoluteFilePath());
    // A stream without a size (a stray file read as raw video) is no picture.
    if (!info.ok || !info.hasVideo || info.size.isEmpty()) {
        dialogs.warn(this, title,
                     tr("That graphic couldn't be read: ") + (info.ok ? tr("it holds no picture.") : info.error));
        return;
    }
    const QString folder = mediaFolder();
    const QString copy = folder + QStringLiteral("/motion-") + timeStamp() + QLatin1Char('-') + file.fileName();
    // QFile::copy writes through a temporary file, so a failed copy leaves
    // nothing behind.
    if (folder.isEmpty() || QFileInfo::exists(copy) || !QFile::copy(file.absoluteFilePath(), copy)) {
        dialogs.warn(this, title, tr("Couldn't copy the graphic into the draft."));
        return;
    }
    QString refusal;
    const Project before = project;
    const int index = project.addOverlay(copy, info.duration, timeline->playhead(), &refusal);
    if (index < 0) {
        QFile::remove(copy);
        dialogs.warn(this, title, refusal);
        return;
    }
    history.push(before);
    timeline->setSelection({TimelineView::Overlay, index});
    refreshAfterEdit();
}

} // namespace kavo
