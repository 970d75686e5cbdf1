/*
 * Carries one link from download to a placed clip in a fixed order: check for an open draft,
 * download, check again, turn a picture into video, add it, count the clips, and mark the job
 * last. A failure before anything is on disk only reports its sentence, while a later one also
 * deletes the files made so far.
 */
#include "assistant/higgsfield_results.h"

#include "assistant/higgsfield.h"
#include "media/exporter.h"
#include "studio/studio_page.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace kavo {

namespace {

constexpr double kPictureSeconds = 3.0;

// Goes by the file name alone, in any letter case, without opening the file. A gif counts as a
// picture, so it becomes a still clip too.
bool isPicture(const QString& path)
{
    static const QStringList pictures = {"png", "jpg", "jpeg", "webp", "gif"};
    return pictures.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

bool addResultToDraft(Higgsfield& client, StudioPage& studio, const QString& jobId, const QUrl& url,
                      QString* error)
{
    // Returns false itself so that a failing step can report and leave in one statement; a null
    // error just loses the sentence.
    const auto fail = [error](const QString& sentence) {
        if (error)
            *error = sentence;
        return false;
    };
    if (!studio.draftOpen)
        return fail(QStringLiteral("Open or make a draft first."));

    // The download waits in a nested loop: the page or the client may be
    // gone, or another draft open, when it returns.
    const QPointer<StudioPage> page(&studio);
    // A QPointer turns null when its object is destroyed, which the plain references can't show.
    const QPointer<Higgsfield> alive(&client);
    // Copied before the wait, because the page's project may be another one afterwards.
    const QString draftId = studio.project.id;
    QString why;
    const QString downloaded = client.download(url, &why);
    if (downloaded.isEmpty())
        return fail(QStringLiteral("Couldn't download it: ") + why);
    // May be given a path that was never written: QFile::remove then only returns false.
    const auto discard = [&](const QStringList& paths, const QString& sentence) {
        for (const QString& path : paths)
            QFile::remove(path);
        return fail(sentence);
    };
    // The pointers are tested first, since the later conditions read through page.
    if (!page || !alive || !page->draftOpen || page->project.id != draftId)
        return discard({downloaded}, QStringLiteral("The draft was closed while the result downloaded."));

    QString clip = downloaded;
    if (isPicture(downloaded)) {
        // "shot.png" becomes "shot.mp4" in the same folder. The last dot belongs to the file name,
        // because isPicture has already found a suffix there.
        clip = downloaded.left(downloaded.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".mp4");
        if (!exportStill(downloaded, kPictureSeconds, clip, &why))
            return discard({downloaded, clip}, QStringLiteral("Couldn't turn the picture into a clip: ") + why);
    }

    // The clip count tells whether addMedia worked: it must have grown by exactly one.
    const qsizetype clipsBefore = page->project.videoClips.size();
    page->addMedia({clip});
    if (page->project.videoClips.size() != clipsBefore + 1) {
        QStringList made{clip};
        // For a video both names are the same path, so it is listed once.
        if (clip != downloaded)
            made << downloaded;
        return discard(made, QStringLiteral("Couldn't add it to the draft: the file couldn't be read."));
    }
    // The picture-to-clip export and the page's own messages may have let
    // the client go meanwhile.
    if (alive)
        alive->markAdded(jobId, url);
    return true;
}

} // namespace kavo
