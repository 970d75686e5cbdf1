// The page's editing commands: the edit path from outside, the drag path of
// the timeline, undo and redo, and split, delete, group, ungroup and "+ Text".

#include "studio/studio_page.h"

#include "model/compounds.h"
#include "studio/preview_frames.h"
#include "studio/preview_view.h"
#include "studio/timeline_view.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

namespace kavo {

namespace {

// The index -1 fits no list, so code that checks only the range rejects it too.
const TimelineView::Selection kNoSelection{TimelineView::None, -1};

// After undo or redo the name box shows the draft's name again: left as it
// was, leaving the box would rename the draft back and undo the undo. True
// when the box changed.
bool showName(QLineEdit* edit, const QString& name)
{
    if (edit->text() == name)
        return false;
    edit->setText(name);
    return true;
}

} // namespace

// Runs the edit on a copy, so the history receives the untouched draft and a failed edit costs
// nothing. The selection is an index into a list; the edit may have shifted or removed items, so
// it is cleared rather than left pointing at another one.
void StudioPage::applyEdit(const std::function<void(Project&)>& edit)
{
    Project copy = project;
    edit(copy); // an exception leaves here, before anything is recorded
    history.push(project);
    project = std::move(copy);
    timeline->setSelection(kNoSelection);
    refreshAfterEdit();
}

// The common end of the commands that change the draft. Callers set the selection first, because
// the inspector is filled from it here. The worker gets its copy before a frame is requested, so
// that frame can show the change.
void StudioPage::refreshAfterEdit()
{
    frames->setDraft(project);
    if (!project.renderSize.isEmpty())
        preview->setAspect(project.renderSize);
    timeline->update();
    // Starting a timer that already runs begins its interval again, so a quick series of edits
    // keeps putting the save off.
    autosave->start();
    unsavedChanges = true;
    // An edit that shortened the draft leaves the playhead inside it.
    if (timeline->playhead() > project.duration())
        timeline->setPlayhead(project.duration());
    // Comes after the playhead is moved: with the playhead at 12 and a draft cut to 8, the label
    // and the frame are both for 8.
    updateTimeLabel();
    refreshInspector();
    requestFrame();
}

// Only records the draft. Call it once, before a drag's first change: each call is a step of its
// own, and a later one would record a half-dragged state.
void StudioPage::snapshotBeforeDrag()
{
    history.push(project);
}

// The history writes the earlier draft straight into project and returns false when there is none,
// in which case nothing is refreshed.
void StudioPage::undo()
{
    if (draftOpen && history.undo(project)) {
        timeline->setSelection(kNoSelection);
        refreshAfterEdit();
        if (showName(nameEdit, project.name))
            emit titleChanged(project.name);
    }
}

void StudioPage::redo()
{
    if (draftOpen && history.redo(project)) {
        timeline->setSelection(kNoSelection);
        refreshAfterEdit();
        if (showName(nameEdit, project.name))
            emit titleChanged(project.name);
    }
}

void StudioPage::splitAtPlayhead()
{
    if (!draftOpen)
        return;
    // The split works in place and tells only afterwards whether it cut anything. The copy is
    // recorded on success alone, so a split that hits nothing leaves no empty undo step.
    const Project before = project;
    if (project.splitAt(timeline->playhead())) {
        history.push(before);
        refreshAfterEdit();
    }
}

void StudioPage::deleteSelection()
{
    const TimelineView::Selection s = timeline->selection();
    if (!draftOpen || s.kind == TimelineView::None)
        return;
    history.push(project);
    switch (s.kind) {
    case TimelineView::Clip:
        project.removeVideo(s.index);
        break;
    case TimelineView::Overlay:
        // removeAt needs an index inside the list, so a stale selection is checked here.
        if (s.index >= 0 && s.index < project.overlays.size())
            project.overlays.removeAt(s.index);
        break;
    case TimelineView::Text:
        project.removeText(s.index);
        break;
    case TimelineView::Audio:
        project.removeAudio(s.index);
        break;
    default:
        break;
    }
    timeline->setSelection(kNoSelection);
    refreshAfterEdit();
}

// The selected item only supplies the stretch of time: a text from 2 to 5 groups what
// createCompound finds between 2 and 5. A selected clip gives no range and leads to the hint.
void StudioPage::groupSelection()
{
    if (!draftOpen)
        return;
    const TimelineView::Selection s = timeline->selection();
    std::optional<TimeRange> range;
    if (s.kind == TimelineView::Text && s.index >= 0 && s.index < project.textOverlays.size())
        range = project.textOverlays.at(s.index).timelineRange;
    else if (s.kind == TimelineView::Audio && s.index >= 0 && s.index < project.audioClips.size())
        range = project.audioClips.at(s.index).timelineRange;
    else if (s.kind == TimelineView::Overlay && s.index >= 0 && s.index < project.overlays.size())
        range = project.overlays.at(s.index).video.timelineRange;
    if (!range) {
        dialogs.inform(this, tr("Group"),
                       tr("Select a text, a sound or an overlay: everything over the same stretch of time is "
                          "grouped with it and then moves as one."));
        return;
    }
    // Tried on a copy; an empty result drops it, with neither the draft nor the history touched.
    Project copy = project;
    if (copy.createCompound(range->start, range->end(), QStringLiteral("Compound")).isEmpty())
        return;
    history.push(project);
    project = std::move(copy);
    refreshAfterEdit();
}

// One selected member is enough to find its compound. Both lookups come before the push, so an
// item without an id or outside any compound adds no undo step.
void StudioPage::ungroupSelection()
{
    if (!draftOpen)
        return;
    const TimelineView::Selection s = timeline->selection();
    QString member;
    if (s.kind == TimelineView::Text && s.index >= 0 && s.index < project.textOverlays.size())
        member = project.textOverlays.at(s.index).id;
    else if (s.kind == TimelineView::Audio && s.index >= 0 && s.index < project.audioClips.size())
        member = project.audioClips.at(s.index).id;
    else if (s.kind == TimelineView::Overlay && s.index >= 0 && s.index < project.overlays.size())
        member = project.overlays.at(s.index).raw.value(QLatin1String("id")).toString();
    if (member.isEmpty())
        return;
    const QString compound = compoundContaining(project.raw, member);
    if (compound.isEmpty())
        return;
    history.push(project);
    removeCompound(project.raw, compound);
    refreshAfterEdit();
}

void StudioPage::addText()
{
    if (!draftOpen)
        return;
    if (project.videoEnd() <= 0) {
        dialogs.inform(this, tr("Add text"), tr("Add a video first — text sits over the footage."));
        return;
    }
    history.push(project);
    const int index = project.addText(timeline->playhead(), QStringLiteral("Your text"), 3.0);
    // Selected before the refresh, so the inspector already shows the text page when the box takes
    // the focus. With everything selected there, the first key typed replaces the placeholder.
    timeline->setSelection({TimelineView::Text, index});
    refreshAfterEdit();
    textEdit->setFocus();
    textEdit->selectAll();
}

} // namespace kavo
