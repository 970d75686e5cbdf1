#pragma once

// What the caption and AI Trim commands and their dialogs need of the Studio
// page: the open draft, its transcript, one-step edits and a way to stop a
// running transcription. The page implements it; tests use a small stand-in.

#include "studio/transcription.h"

#include <QString>

#include <functional>

namespace kavo {

struct Project;

class EditorHost {
public:
    virtual ~EditorHost() = default;

    // The open draft; null when none is open.
    virtual const Project* openDraft() const = 0;
    // The draft's timed words (StudioPage::transcript).
    virtual bool transcript(const QString& language, QList<captions::Word>* words, QString* error,
                            const captions::Progress& progress, const captions::KeepGoing& keepGoing) = 0;
    // Runs edit on a copy of the open draft and installs the copy as one undo
    // step; when edit returns false the draft and history stay untouched.
    virtual bool applyEdit(const std::function<bool(Project&, QString*)>& edit, QString* error) = 0;
    // Aborts the transcription upload under way, if any.
    virtual void cancelTranscription() = 0;
};

namespace captions {

// Transcribes the open draft, builds lines of wordsPerCaption words and
// replaces the draft's captions with them as one undo step. The format is
// asked for once the transcript has arrived, so a choice changed during the
// run applies. The number of captions made; 0 with a sentence in *error.
int makeCaptions(EditorHost& host, const QString& language, int wordsPerCaption, Style style,
                 const std::function<Format()>& format, QString* error, const Progress& progress,
                 const KeepGoing& keepGoing);

} // namespace captions
} // namespace kavo
