/*
 * Edits run on a copy of the draft, so one that fails leaves the draft, history and count as they
 * were. Transcription shares this host's HTTP client, which is what lets cancelTranscription reach
 * it.
 */
#include "fake_editor_host.h"

namespace kavo::test {

bool FakeEditorHost::transcript(const QString& language, QList<captions::Word>* words, QString* error,
                                const captions::Progress& progress, const captions::KeepGoing& keepGoing)
{
    return captions::transcript([this] { return openDraft(); }, language, &speech, &cache, {}, words, error,
                                progress, keepGoing);
}

bool FakeEditorHost::applyEdit(const std::function<bool(Project&, QString*)>& edit, QString* error)
{
    if (!open)
        return false;
    Project copy = draft;
    if (!edit(copy, error))
        return false;
    // The old draft must go into the history before the next line overwrites it.
    history.push(draft);
    draft = copy;
    ++edits;
    return true;
}

} // namespace kavo::test
