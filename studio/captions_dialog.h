#pragma once

// The modal "Captions" dialog: choose the spoken language, the look, the words
// per caption, letter case and punctuation; make captions with progress and a
// Stop button; restyle the captions in place when letter case or punctuation
// change; remove them. Every change to the draft is one undo step.

#include "studio/busy_dialog.h"
#include "studio/caption_lines.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace kavo {

class EditorHost;

class CaptionsDialog : public BusyDialog {
    Q_OBJECT
public:
    CaptionsDialog(EditorHost* host, QWidget* parent);

    // The choices as the controls show them.
    QString languageCode() const;
    int wordsPerCaption() const;
    captions::Format format() const;

private:
    void makeCaptions();
    void stop();
    void removeCaptions();
    void formatChanged();
    void refreshRemoveButton();
    void setRunning(bool running);

    EditorHost* host;
    bool stopRequested = false;
    QComboBox* languageBox = nullptr;
    QComboBox* lookBox = nullptr;
    QSlider* wordsSlider = nullptr;
    QLabel* wordsLabel = nullptr;
    QComboBox* lettersBox = nullptr;
    QCheckBox* noPunctuationBox = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* makeButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* closeButton = nullptr;
};

} // namespace kavo
