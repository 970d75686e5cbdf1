#pragma once

// The shell of the program: a header strip with the wordmark and the LIVE and
// STUDIO tab buttons over a stack holding the two pages, and the menu bar that
// drives both pages.

#include <QMainWindow>

class QPushButton;
class QStackedWidget;

namespace kavo {

class LivePage;
class StudioPage;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void showLive();
    void showStudio();
    // Screenshot mode: the Studio page with the most recently modified draft.
    void showStudioWithLatestDraft();

    void openDraftFromLive(const QString& draftId);
    void setLiveTabState(bool live);
    void setDraftTitle(const QString& name);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void openSettings();

    QStackedWidget* stack = nullptr;
    LivePage* livePage = nullptr;
    StudioPage* studioPage = nullptr;
    QPushButton* liveTab = nullptr;
    QPushButton* studioTab = nullptr;
};

} // namespace kavo
