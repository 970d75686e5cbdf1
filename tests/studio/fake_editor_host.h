#pragma once

// A stand-in for the Studio page behind the caption and AI Trim dialogs: one
// open draft with its undo history, the real transcription with its cache and
// HTTP client, and a count of edits.

#include "core/http_client.h"
#include "model/history.h"
#include "model/project.h"
#include "studio/editor_host.h"

namespace kavo::test {

class FakeEditorHost : public EditorHost {
public:
    Project draft;
    bool open = true;
    History history;
    HttpClient speech;
    captions::TranscriptCache cache;
    int edits = 0;

    const Project* openDraft() const override { return open ? &draft : nullptr; }
    bool transcript(const QString& language, QList<captions::Word>* words, QString* error,
                    const captions::Progress& progress, const captions::KeepGoing& keepGoing) override;
    bool applyEdit(const std::function<bool(Project&, QString*)>& edit, QString* error) override;
    void cancelTranscription() override { speech.cancel(); }
};

} // namespace kavo::test
