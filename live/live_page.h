#pragma once

// The Live page: sources and scene on the left, the preview and stream
// controls in the centre, destinations, chat and moments on the right. It
// owns the objects of a live session and wires every control to them.

#include "live/chat/chat_hub.h"
#include "live/chat_rows.h"
#include "live/destination_store.h"
#include "live/live_engine.h"
#include "live/moment_list.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace kavo {

class PreviewView;

class LivePage : public QWidget
{
    Q_OBJECT

public:
    explicit LivePage(QWidget* parent);
    ~LivePage() override;

    bool isLive() const { return engine.isLive(); }

    // Tests reach the engine's device seam and the session through these.
    LiveEngine& liveEngine() { return engine; }
    DestinationStore& destinationStore() { return destinations; }
    MomentList& momentList() { return moments; }
    ChatHub& chatHub() { return chat; }
    QString savedRecording() const { return recordingPath; }

    QString makeDraftFromRecording(const QString& name, double start, double end);

public slots:
    void startPreview();
    void toggleLive();
    void markMoment();
    void queueMomentAndNext();
    void renderQueuedMoments();

    void editDestination(const kavo::Destination& destination);
    void showPlatformMenu();
    void showDestinationMenu(const QPoint& pos);
    void openMomentDraft(QListWidgetItem* item);
    void onRecordingSaved(const QString& path, double seconds);
    void onRecordingFailed(const QString& path, double stoppedAt, const QString& reason, double heldSeconds);
    void onChatMessage(const kavo::ChatMessage& message);
    void refreshDestinations();
    void refreshMoments();
    void refreshOutputs();
    void updateClock();

signals:
    void openProject(const QString& projectID);
    void liveChanged(bool live);

private:
    QWidget* buildLeftColumn();
    QWidget* buildCenterColumn();
    QWidget* buildRightColumn();
    void warn(const QString& title, const QString& text);
    void flushChat();
    bool outsideRecording(const Moment& moment) const;

    LiveEngine engine;
    DestinationStore destinations;
    ChatHub chat;
    MomentList moments;
    QString recordingPath;
    double recordingSeconds = 0.0;

    PreviewView* preview = nullptr;
    QComboBox* cameraBox = nullptr;
    QComboBox* micBox = nullptr;
    QComboBox* layoutBox = nullptr;
    QComboBox* shapeBox = nullptr;
    QCheckBox* mirrorCheck = nullptr;
    QCheckBox* screenCheck = nullptr;
    QCheckBox* testPictureCheck = nullptr;
    QCheckBox* chatOverlayCheck = nullptr;
    QCheckBox* recordCheck = nullptr;
    QCheckBox* muteCheck = nullptr;
    QLineEdit* titleEdit = nullptr;
    QProgressBar* micMeter = nullptr;
    QPushButton* liveButton = nullptr;
    QPushButton* markButton = nullptr;
    QPushButton* openRecordingButton = nullptr;
    QPushButton* queueButton = nullptr;
    QPushButton* renderButton = nullptr;
    QLabel* clockLabel = nullptr;
    QLabel* encoderLabel = nullptr;
    QLabel* chatStatusLabel = nullptr;
    QLabel* messageLabel = nullptr;
    QListWidget* destinationsList = nullptr;
    QListWidget* outputsList = nullptr;
    QListWidget* chatList = nullptr;
    QListWidget* momentsList = nullptr;

    // Chat rows wait here and reach the list a few times a second in one
    // batch: a busy chat adding, wrapping and scrolling one row per message
    // would keep the window from answering.
    QList<ChatMessage> pendingChat;
    QTimer* chatFlushTimer = nullptr;
    ChatRowDelegate* chatRows = nullptr;
    QHash<QString, QIcon> chatIcons; // by platform
    quint64 chatSerial = 0; // of the next chat row
};

} // namespace kavo
