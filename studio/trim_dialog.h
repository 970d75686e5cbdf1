#pragma once

// The modal "AI Trim" dialog: transcribe the draft ("Find cuts"), list the
// cut suggestions with a tick each, and cut the ticked ones from the draft as
// one undo step. While the suggestions are being found, the list and the cut
// button are disabled, so no cut is made against suggestions of an older draft.

#include "studio/busy_dialog.h"
#include "studio/cut_suggestions.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace kavo {

class EditorHost;

class TrimDialog : public BusyDialog {
    Q_OBJECT
public:
    TrimDialog(EditorHost* host, QWidget* parent);

    QList<CutSuggestion> tickedSuggestions() const;

private:
    void findCuts();
    void cut();
    void clearList();
    void refreshCutButton();

    EditorHost* host;
    QList<CutSuggestion> suggestions;
    QComboBox* languageBox = nullptr;
    QPushButton* findButton = nullptr;
    QListWidget* list = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* cutButton = nullptr;
    QPushButton* closeButton = nullptr;
};

} // namespace kavo
