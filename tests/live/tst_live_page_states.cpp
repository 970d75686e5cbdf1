// The Live page after a stream and between states, offscreen with the test
// picture: a recording that fills a small disk (a tmpfs this test mounts,
// so it needs root) is reported as stopped, with when, why and what the file
// holds, never as saved, and moments past its end stay out of drafts and
// clips; "Go live" / "End stream" stays where it is whatever the lines under
// it say; a busy chat reaches the list in batches.

#include "live/live_page.h"
#include "model/project.h"
#include "model/project_store.h"
#include "page_widgets.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"
#include "support/small_disk.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>


using namespace kavo;
using namespace kavo::test;

namespace {

// Seconds in the page's "m:ss" clock text.
double clockSeconds(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    double seconds = 0;
    for (const QString& part : parts)
        seconds = seconds * 60 + part.toDouble();
    return seconds;
}

// The end of the last picture ffprobe decodes from the file.
double decodedEnd(const QString& path)
{
    QString output;
    runProgram(QStringLiteral("ffprobe"),
               {"-v", "quiet", "-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "default=nw=1:nk=1", path},
               &output, 60000);
    double last = 0;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        last = std::max(last, line.trimmed().toDouble());
    return last;
}

QString outputRow(QListWidget* list)
{
    return list->count() > 0 ? list->item(0)->text() : QString();
}

} // namespace

class TestLivePageStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void fullDiskIsNeverASavedRecording();
    void goLiveButtonStaysPut();
    void busyChatArrivesInBatches();

private:
    void prepare(LivePage& page);

    QTemporaryDir m_videos{makeTempDir()};
};

// Recordings go to a videos folder of this program's own: the small disk is
// mounted over it, and other tests running meanwhile share the home folder.
void TestLivePageStates::initTestCase()
{
    QVERIFY(m_videos.isValid());
    const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QVERIFY(!config.isEmpty());
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    QVERIFY(dirs.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(m_videos.path()).toUtf8()) > 0);
    QVERIFY(dirs.flush());
    dirs.close();
    QVERIFY2(ProjectStore::recordingsRoot().startsWith(m_videos.path()), qPrintable(ProjectStore::recordingsRoot()));
}

void TestLivePageStates::init()
{
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("live/videoKbps"), 1000);
    settings.sync();
}

// Recording only, with a small canvas so the test costs little.
void TestLivePageStates::prepare(LivePage& page)
{
    child<QCheckBox>(&page, "recordCheck")->setChecked(true);
    child<QCheckBox>(&page, "testPictureCheck")->setChecked(true);
    page.startPreview();
    page.liveEngine().setCanvas(QSize(640, 360), 30);
}

void TestLivePageStates::fullDiskIsNeverASavedRecording()
{
    const QString root = ProjectStore::recordingsRoot();
    SmallDisk disk(root, 384);
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("Needs root to mount a small tmpfs: ") + disk.why()));

    MessageBoxCatcher boxes;
    LivePage page(nullptr);
    prepare(page);
    auto* message = child<QLabel>(&page, "messageLabel");
    auto* outputs = child<QListWidget>(&page, "outputsList");
    auto* open = child<QPushButton>(&page, "openRecordingButton");
    auto* momentsList = child<QListWidget>(&page, "momentsList");
    page.toggleLive();
    QVERIFY2(page.isLive(), qPrintable(boxes.texts.join(" | ")));
    QTRY_VERIFY_WITH_TIMEOUT(outputRow(outputs).startsWith(QStringLiteral("Recording — failed")), 60000);
    QVERIFY2(outputRow(outputs).endsWith(QStringLiteral("No space left on device")), qPrintable(outputRow(outputs)));
    // The stream goes on past the failure; one moment inside the file, one
    // well past its end.
    const double failedAt = page.liveEngine().elapsedSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(page.liveEngine().elapsedSeconds() > failedAt + 2.0, 10000);
    QVERIFY(page.momentList().mark(0.2, int(Moment::Kind::Marked)));
    QVERIFY(page.momentList().mark(failedAt + 2.0, int(Moment::Kind::Marked)));
    const double session = page.liveEngine().elapsedSeconds();
    page.toggleLive();
    QVERIFY(!page.isLive());

    const QRegularExpression said(QStringLiteral(
        "^The recording stopped at (\\d+:\\d\\d): No space left on device\\. The file holds the first (\\d+:\\d\\d)\\.$"));
    const QRegularExpressionMatch match = said.match(message->text());
    QVERIFY2(match.hasMatch(), qPrintable(message->text()));
    const double stoppedAt = clockSeconds(match.captured(1));
    const double held = clockSeconds(match.captured(2));
    const QString path = page.savedRecording();
    QVERIFY(QFileInfo(path).absolutePath().startsWith(root));
    // What the file holds is what plays from it, not how long the stream ran.
    const double decoded = decodedEnd(path);
    QVERIFY2(std::abs(held - std::floor(decoded)) <= 1.0, qPrintable(QStringLiteral("%1 vs %2").arg(held).arg(decoded)));
    QVERIFY2(held <= stoppedAt && stoppedAt < session - 1.5,
             qPrintable(QStringLiteral("held %1, stopped %2, session %3").arg(held).arg(stoppedAt).arg(session)));

    // The moment past the end is marked and neither opens nor renders.
    QCOMPARE(momentsList->count(), 2);
    QVERIFY(!momentsList->item(0)->text().contains(QStringLiteral("outside")));
    QVERIFY2(momentsList->item(1)->text().endsWith(QStringLiteral("   (outside the recording)")),
             qPrintable(momentsList->item(1)->text()));
    QSignalSpy opened(&page, &LivePage::openProject);
    emit momentsList->itemDoubleClicked(momentsList->item(1));
    QCOMPARE(opened.size(), 0);
    QCOMPARE(message->text(), QStringLiteral("This moment is outside the recording: the file holds only the first %1.")
                                  .arg(match.captured(2)));
    const QString late = page.momentList().moments().at(1).id;
    page.momentList().setQueued(late, true);
    page.renderQueuedMoments();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().startsWith(QStringLiteral("Some moments didn't render: ")
                                            + page.momentList().moments().at(1).timeLabel()
                                            + QStringLiteral(": outside the recording")),
             qPrintable(boxes.texts.first()));

    // What did reach the file still opens, cut to what it holds.
    QVERIFY(!open->isHidden());
    open->click();
    QCOMPARE(opened.size(), 1);
    const Project draft = ProjectStore::load(opened.first().first().toString());
    QCOMPARE(draft.videoClips.size(), 1);
    QVERIFY2(draft.duration() <= decoded + 0.2, qPrintable(QString::number(draft.duration())));
    ProjectStore::remove(draft.id);
}

void TestLivePageStates::goLiveButtonStaysPut()
{
    MessageBoxCatcher boxes;
    LivePage page(nullptr);
    page.resize(1280, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    prepare(page);
    auto* button = child<QPushButton>(&page, "Primary");
    auto* message = child<QLabel>(&page, "messageLabel");
    auto* open = child<QPushButton>(&page, "openRecordingButton");
    const auto place = [&] {
        QApplication::processEvents();
        return QRect(button->mapTo(&page, QPoint(0, 0)), button->size());
    };
    const QRect idle = place();
    QVERIFY(!idle.isEmpty());

    page.toggleLive();
    QVERIFY2(page.isLive(), qPrintable(boxes.texts.join(" | ")));
    QCOMPARE(message->text(), QStringLiteral("Recording only — no destinations are on."));
    QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>(&page, "clockLabel")->text().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(child<QListWidget>(&page, "outputsList")->count() == 1, 5000);
    QCOMPARE(place(), idle);

    QTRY_VERIFY_WITH_TIMEOUT(page.liveEngine().elapsedSeconds() > 1.5, 5000);
    page.toggleLive();
    QVERIFY2(message->text().startsWith(QStringLiteral("Stream recorded (")), qPrintable(message->text()));
    QVERIFY(!open->isHidden());
    QCOMPARE(place(), idle);

    // The longest lines the page writes there: a failure report with a long
    // reason wraps, and still moves nothing.
    page.onRecordingFailed(page.savedRecording(), 4000, QString(QStringLiteral("Input/output error ")).repeated(6), 3900);
    QVERIFY(message->text().startsWith(QStringLiteral("The recording stopped at 1:06:40: ")));
    QCOMPARE(place(), idle);
    child<QCheckBox>(&page, "recordCheck")->setChecked(false);
    page.toggleLive();
    QVERIFY(!page.isLive());
    QCOMPARE(message->text(), QStringLiteral("Add a destination first (+ Add), or turn on Record while live."));
    QCOMPARE(place(), idle);
}

// 200 messages a second for two seconds, as the hub hands them on: the rows
// come in a few batches a second rather than one by one, the newest 300 stay,
// and a gift is still told apart.
void TestLivePageStates::busyChatArrivesInBatches()
{
    LivePage page(nullptr);
    page.resize(1280, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* chatList = child<QListWidget>(&page, "chatList");
    // Rows added between two ticks of the feed belong to one batch.
    int tick = 0;
    QSet<int> batches;
    connect(chatList->model(), &QAbstractItemModel::rowsInserted, &page, [&] { batches.insert(tick); });
    constexpr int kMessages = 400;
    int sent = 0;
    QTimer feed;
    feed.setInterval(5);
    connect(&feed, &QTimer::timeout, &page, [&] {
        for (int i = 0; i < 2 && sent < kMessages; ++i, ++sent) {
            ChatMessage message;
            message.platform = QStringLiteral("twitch");
            message.author = QStringLiteral("v%1").arg(sent);
            message.text = QStringLiteral("line %1 🔥 with a few more words to wrap").arg(sent);
            if (sent == kMessages - 2) {
                message.kind = ChatMessage::Gift;
                message.amount = 100;
            }
            page.onChatMessage(message);
        }
        ++tick;
        if (sent == kMessages)
            feed.stop();
    });
    QElapsedTimer fed;
    fed.start();
    feed.start();
    QTRY_VERIFY_WITH_TIMEOUT(sent == kMessages && chatList->count() == 300
                                 && chatList->item(299)->text().startsWith(QStringLiteral("v399  line 399")),
                             20000);
    const double seconds = fed.elapsed() / 1000.0;
    // At most four batches a second, one more for the last messages.
    QVERIFY2(batches.size() <= int(4 * seconds) + 2,
             qPrintable(QStringLiteral("%1 batches in %2 s").arg(batches.size()).arg(seconds)));
    QVERIFY(chatList->item(0)->text().startsWith(QStringLiteral("v100  line 100")));
    QListWidgetItem* gift = chatList->item(298);
    QVERIFY(gift->text().startsWith(QStringLiteral("v398  ")));
    QVERIFY(gift->font().bold());
    QCOMPARE(gift->foreground().color(), QColor(255, 200, 61));
    QVERIFY(!chatList->item(297)->font().bold());
}

KAVO_GUI_TEST_MAIN(TestLivePageStates)
#include "tst_live_page_states.moc"
