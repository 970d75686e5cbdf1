// The Studio page's speech commands: transcript, captions and AI Trim.

#include "studio/studio_page.h"

#include "studio/captions_dialog.h"
#include "studio/editor_host.h"
#include "studio/trim_dialog.h"

namespace kavo {

namespace {

// An edit that declines to run: thrown through applyEdit, which then leaves
// the draft and its history as they were.
struct DeclinedEdit {};

// The page as its speech commands and dialogs see it.
class PageHost : public EditorHost {
public:
    explicit PageHost(StudioPage* page)
        : page(page)
    {
    }

    // The pointer is to the page's own draft, not a copy. StudioPage::applyEdit later moves a new
    // project into that same object, so the pointer stays good across an edit, but references into
    // its lists don't.
    const Project* openDraft() const override { return page->draftOpen ? &page->project : nullptr; }

    bool transcript(const QString& language, QList<captions::Word>* words, QString* error,
                    const captions::Progress& progress, const captions::KeepGoing& keepGoing) override
    {
        return page->transcript(language, words, error, progress, keepGoing);
    }

    // False means that no draft is open or that the edit declined; the edit itself fills in the
    // reason for declining. Any other exception passes through to the caller.
    bool applyEdit(const std::function<bool(Project&, QString*)>& edit, QString* error) override
    {
        if (!page->draftOpen) {
            if (error)
                *error = QStringLiteral("No draft is open.");
            return false;
        }
        try {
            // The callback given to the page returns nothing, so throwing is how a declined edit
            // stops it before the history push.
            page->applyEdit([&](Project& p) {
                if (!edit(p, error))
                    throw DeclinedEdit{};
            });
        } catch (const DeclinedEdit&) {
            return false;
        }
        return true;
    }

    void cancelTranscription() override { page->cancelTranscription(); }

private:
    StudioPage* page;
};

} // namespace

bool StudioPage::transcript(const QString& language, QList<captions::Word>* words, QString* error,
                            const std::function<void(const QString&)>& progress,
                            const std::function<bool()>& keepGoing)
{
    // The draft goes in as a function, so each call sees whether one is open at that moment rather
    // than when the work began.
    return captions::transcript([this]() -> const Project* { return draftOpen ? &project : nullptr; }, language,
                                &speech, &transcriptCache, [this] { stopPlayback(); }, words, error, progress,
                                keepGoing);
}

int StudioPage::makeCaptions(const QString& language, int wordsPerCaption, captions::Style style,
                             const captions::Format& format, QString* error,
                             const std::function<void(const QString&)>& progress,
                             const std::function<bool()>& keepGoing)
{
    PageHost host(this);
    // The settings are fixed for this run: the lambda holds its own copy of the format and returns
    // it on every call.
    return captions::makeCaptions(host, language, wordsPerCaption, style, [format] { return format; }, error,
                                  progress, keepGoing);
}

void StudioPage::cancelTranscription() { speech.cancel(); }

void StudioPage::captionsDialog()
{
    if (!draftOpen)
        return;
    // Declared before the dialog, which keeps a pointer to it, so the host is destroyed last.
    // exec() returns only once the dialog is closed.
    PageHost host(this);
    CaptionsDialog dialog(&host, this);
    dialog.exec();
}

void StudioPage::trimDialog()
{
    if (!draftOpen)
        return;
    PageHost host(this);
    TrimDialog dialog(&host, this);
    dialog.exec();
}

} // namespace kavo
