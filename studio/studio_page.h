#pragma once

// The STUDIO page: one draft at a time with its undo history, the drafts
// panel, the preview and transport, the timeline, the inspector and the
// editing and media commands. Every change of the open draft is one undo
// step (a stretch of typing in the text box counts as one change) and
// restarts one 800 ms autosave, so a burst of edits is written once. A save
// that fails is shown under the timeline and retried every 30 s.
//
// The page's own commands push the draft on the history and change it in
// place; everything from outside (editor tools, captions, trims) goes
// through applyEdit, which edits a copy so a failing edit leaves no trace.
// Everything runs on the GUI thread except the preview worker
// (studio/preview_frames.h) and the export thread.

#include "core/http_client.h"
#include "model/history.h"
#include "model/project.h"
#include "studio/caption_lines.h"
#include "studio/studio_dialogs.h"
#include "studio/transcription.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QAudioSink;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFileInfo;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QThread;
class QTimer;

namespace kavo {

class AssistantPane;
class Exporter;
class MixerDevice;
class PreviewFrames;
class PreviewView;
class Renderer;
class TimelineView;

class StudioPage : public QWidget {
    Q_OBJECT
public:
    // The play button's two states.
    static inline const QString kPlayText = QStringLiteral("▶  Play");
    static inline const QString kPauseText = QStringLiteral("❚❚  Pause");

    explicit StudioPage(QWidget* parent);
    // Stops playback, writes a pending autosave, cancels a running export
    // and waits for it and for the preview worker.
    ~StudioPage() override;

    // The open draft and whether there is one. The editor tools read both;
    // they change only through the operations below.
    Project project;
    bool draftOpen = false;

    // Runs edit on a copy of the open draft; when it returns, the draft as it
    // was becomes one undo step and the copy is installed. An exception from
    // edit passes out unchanged and leaves draft and history untouched.
    void applyEdit(const std::function<void(Project&)>& edit);
    // Writes the open draft now. False, with the store's reason, when the
    // write failed or no draft is open.
    bool saveNow(QString* error = nullptr);
    // The last save of the open draft before the program quits: true when
    // there was nothing to write or the write worked; otherwise the user is
    // warned with the reason first.
    bool saveBeforeQuit();
    double playhead() const;
    // The undo and redo snapshots (the editor tools bound their undo and
    // redo by them; tests read the depth).
    const History& editHistory() const { return history; }

    // The open draft rendered at time as it exports, fitted inside
    // width x 4·width with even sides.
    QImage renderStill(double time, int width);
    // Plays the main-track clip backwards: a reversed copy of its footage is
    // made in the draft's media folder behind a modal progress dialog. False
    // with a reason (none for a bad index or no open draft).
    bool reverseClip(int clipIndex, QString* error);
    // Renders the voice effect (a name of voiceEffectNames) of the audio
    // clip into the draft's media folder; "none" brings the original back.
    bool applyVoiceEffect(int audioIndex, const QString& effect, QString* error);

    // The dialogs the page asks and tells through (tests answer them).
    void setDialogs(const StudioDialogs& dialogs);
    // The assistant pane at the page's right; a child of the page.
    AssistantPane* assistantPane() const { return assistants; }

    // The timed words spoken in the open draft (OpenAI speech-to-text with
    // the ChatGPT key), sorted by start. The last result is kept, so the same
    // draft media in the same language answers at once without key or upload.
    // On failure *words is left as it was and *error says why. progress gets
    // status sentences; keepGoing is asked before each upload; both may be empty.
    bool transcript(const QString& language, QList<captions::Word>* words, QString* error,
                    const std::function<void(const QString&)>& progress, const std::function<bool()>& keepGoing);
    // Transcribes, builds lines of wordsPerCaption words and replaces the
    // draft's captions with them as one undo step: the number made, or 0 with
    // a sentence in *error.
    int makeCaptions(const QString& language, int wordsPerCaption, captions::Style style,
                     const captions::Format& format, QString* error,
                     const std::function<void(const QString&)>& progress, const std::function<bool()>& keepGoing);
    // Aborts a transcription upload under way (the dialogs' Stop).
    void cancelTranscription();

public slots:
    void refreshDraftsPanel();
    void newDraft();
    void importMedia();
    void openDraft(const QString& draftId);
    // Adds each file (video and pictures to the main track, sound at the
    // playhead) as one undo step; files that can't be read are listed.
    void addMedia(const QStringList& paths);
    void reloadAssistants();

    void undo();
    void redo();
    void splitAtPlayhead();
    void deleteSelection();
    void groupSelection();
    void ungroupSelection();
    void addText();
    // Ends every change: preview, timeline, autosave, time label, inspector.
    void refreshAfterEdit();
    void refreshInspector();

    void exportVideo();
    void showSoundMenu();
    void soundDesign();
    void showMotionMenu();
    void addMotionGraphic(const QFileInfo& file);
    void captionsDialog();
    void trimDialog();

    void togglePlay();
    void stopPlayback();
    void seek(double seconds);
    void updateTimeLabel();

signals:
    void titleChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildDraftsPanel();
    QWidget* buildInspector();
    void refreshDraftList();
    void deleteDraft();
    void renameDraft();
    void autosaveNow();
    // Every write of the open draft: a failure is shown under the timeline
    // and retried until a save works, which clears it.
    bool saveOpenDraft(QString* error);
    // The open draft's row of the drafts list, brought up to date and to the
    // top without reading the other drafts again.
    void updateDraftRow();
    void snapshotBeforeDrag();
    void requestFrame();
    void fitPlayButton();
    void onPlaybackTick();
    void applyClipValues();
    void applyTextField(int field);
    void applyAnimationChoice();
    void toggleReverse();
    void chooseVoiceEffect();
    void addSoundEffectAtPlayhead(const QString& effectId);
    void finishExport(bool ok, const QString& path, const QString& encoder, const QString& error);
    void notYet(const QString& command);
    QString mediaFolder() const;
    // Drops the still renderer, with its open media, when the draft goes.
    void dropStillRenderer();

    StudioDialogs dialogs = StudioDialogs::standard();
    History history;
    QTimer* autosave = nullptr;
    QTimer* saveRetry = nullptr;
    QLabel* saveProblem = nullptr;
    // Changes not yet written: set by every change, cleared by a save that
    // worked. A failed autosave leaves the timer stopped but this set, so a
    // draft switch or the destructor still writes (or keeps) the changes.
    bool unsavedChanges = false;
    QTimer* tick = nullptr;
    QElapsedTimer playClock;
    double playStart = 0;
    bool playing = false;
    std::unique_ptr<QAudioSink> sink;
    MixerDevice* mixer = nullptr;
    PreviewFrames* frames = nullptr; // child; waited for in the destructor
    // Kept between still pictures so each one doesn't reopen and seek every
    // clip's media; given each edit, made afresh for another draft.
    std::unique_ptr<Renderer> stillRenderer;
    QString stillDraftId;

    QListWidget* draftsList = nullptr;
    PreviewView* preview = nullptr;
    TimelineView* timeline = nullptr;
    QLabel* timeLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* playButton = nullptr;
    QStackedWidget* inspectorStack = nullptr;
    QLabel* inspectorHint = nullptr;
    QDoubleSpinBox* speedBox = nullptr;
    QDoubleSpinBox* volumeBox = nullptr;
    QDoubleSpinBox* textSizeBox = nullptr;
    QDoubleSpinBox* textHeightBox = nullptr;
    QPlainTextEdit* textEdit = nullptr;
    QLineEdit* colourEdit = nullptr;
    QComboBox* animationBox = nullptr;
    QCheckBox* reverseBox = nullptr;
    QComboBox* voiceEffectBox = nullptr;
    QPushButton* motionButton = nullptr;
    QLineEdit* nameEdit = nullptr;
    bool inspectorLoading = false;
    // The text (its index) whose stretch of typing is one undo step so far;
    // -1 when none is open.
    int typingText = -1;
    bool pushingTyping = false;
    // What the inspector showed, so leaving a field unchanged keeps the
    // stored value even where the control can't show it (a volume of 3).
    double shownSpeed = 0;
    double shownVolume = 0;
    double shownTextSize = 0;
    double shownTextHeight = 0;
    QString shownColour;

    // Speech transcription: its HTTP client and the last transcript.
    HttpClient speech;
    captions::TranscriptCache transcriptCache;

    // The running export: its thread and exporter, ended by the destructor.
    QPointer<QThread> exportThread;
    Exporter* exporter = nullptr;
    bool reversing = false;
    AssistantPane* assistants = nullptr;
};

} // namespace kavo
