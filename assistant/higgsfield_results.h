#pragma once

// Putting one finished Higgsfield result into the draft open on the Studio
// page: download it, turn a picture into a 3 s clip beside it, add the clip
// as one undo step, and only then mark the result added.

#include <QString>
#include <QUrl>

namespace kavo {

class Higgsfield;
class StudioPage;

// True once the media is in the draft and the job's row is marked added.
// Otherwise false with a whole sentence in *error ("Open or make a draft
// first.", "Couldn't download it: …", "Couldn't turn the picture into a
// clip: …", "Couldn't add it to the draft: …"); the draft, the job and the
// download folder are then left as they were.
bool addResultToDraft(Higgsfield& client, StudioPage& studio, const QString& jobId, const QUrl& url,
                      QString* error);

} // namespace kavo
