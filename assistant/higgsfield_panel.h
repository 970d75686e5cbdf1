#pragma once

// The Higgsfield tab of the assistant pane: sign-in, the connection status,
// the generation choices and the results. It mirrors the client: refresh()
// rebuilds every widget from it after the client's changed signal, and
// clicks only call the client. The sign-in and the generation start with a
// request that waits in a nested event loop, so they are posted with the
// client as context and never run on a panel that a rebuild of the pane may
// delete.

#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QUrl;

namespace kavo {

class Higgsfield;
class StudioPage;

class HiggsfieldPanel : public QWidget {
    Q_OBJECT
public:
    // client and studio are not owned and outlive the panel.
    HiggsfieldPanel(Higgsfield* client, StudioPage* studio, QWidget* parent = nullptr);

    void refresh();
    // Downloads one finished result and adds it to the open draft.
    void addToDraft(const QString& jobId, const QUrl& url);

private:
    void signInOrOut();

    Higgsfield* client;
    StudioPage* studio;
    QLabel* statusLabel = nullptr;
    QLabel* creditsLabel = nullptr;
    QPushButton* signInButton = nullptr;
    QPushButton* generateButton = nullptr;
    QComboBox* modeBox = nullptr;
    QComboBox* modelBox = nullptr;
    QComboBox* shapeBox = nullptr;
    QSpinBox* lengthSpin = nullptr;
    QPlainTextEdit* prompt = nullptr;
    QListWidget* resultList = nullptr;
    bool updating = false;
};

} // namespace kavo
