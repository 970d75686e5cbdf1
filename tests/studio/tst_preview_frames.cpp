// The preview's frame worker: requests made while a frame renders coalesce
// into one more render of the latest time and draft, and frames of a draft
// that was closed or replaced never reach the page.

#include "support/gui_test_main.h"

#include "model/project.h"
#include "studio/preview_frames.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

using kavo::PreviewFrames;
using kavo::Project;

namespace {

// A render function that holds its first frame until released, counts the
// renders and paints each frame with the draft's name so the test can tell
// which draft a frame shows.
struct GatedRender {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    bool started = false;
    std::atomic<int> renders{0};
    QString lastName;    // worker side: the draft the worker holds
    QStringList seen;    // draft names rendered, in order

    PreviewFrames::RenderFunction function()
    {
        return [this](const Project* changed, double time, QSize size) {
            std::unique_lock lock(mutex);
            started = true;
            released.notify_all();
            released.wait(lock, [this] { return open; });
            if (changed)
                lastName = changed->name;
            seen << lastName;
            ++renders;
            QImage frame(size, QImage::Format_RGB32);
            frame.fill(Qt::black);
            frame.setText(QStringLiteral("draft"), lastName);
            frame.setText(QStringLiteral("time"), QString::number(time));
            return frame;
        };
    }
    void waitStarted()
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return started; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

Project named(const QString& name)
{
    Project p = Project::create(name, QStringLiteral("9:16"));
    return p;
}

bool waitIdle(PreviewFrames& frames)
{
    return QTest::qWaitFor([&] { return !frames.busy(); }, 10000);
}

} // namespace

class TestPreviewFrames : public QObject {
    Q_OBJECT
private slots:
    void requestsDuringOneRenderCoalesce();
    void editsWhileRenderingReachTheWorkerWhole();
    void framesOfAClosedDraftAreDropped();
    void framesOfAReplacedDraftAreDropped();
    void nothingRendersWhileNoDraftIsOpen();
    void frameSizes_data();
    void frameSizes();
};

void TestPreviewFrames::requestsDuringOneRenderCoalesce()
{
    GatedRender gate;
    PreviewFrames frames;
    frames.setRenderFunction(gate.function());
    QSignalSpy shown(&frames, &PreviewFrames::frameReady);

    frames.open(named(QStringLiteral("draft 0")));
    frames.request(0.0, QSize(405, 720));
    gate.waitStarted();
    // 49 more requests while the first frame renders, each after an edit.
    for (int i = 1; i < 50; ++i) {
        frames.setDraft(named(QStringLiteral("draft %1").arg(i)));
        frames.request(i / 10.0, QSize(405, 720));
    }
    gate.release();
    QVERIFY(waitIdle(frames));
    QVERIFY(QTest::qWaitFor([&] { return shown.count() == gate.renders.load(); }, 5000));

    QCOMPARE(gate.renders.load(), 2);
    QCOMPARE(gate.seen, (QStringList{QStringLiteral("draft 0"), QStringLiteral("draft 49")}));
    const QImage last = shown.last().at(0).value<QImage>();
    QCOMPARE(last.text(QStringLiteral("draft")), QStringLiteral("draft 49"));
    QCOMPARE(shown.last().at(1).toDouble(), 4.9);
    QCOMPARE(last.size(), QSize(405, 720));

    // Idle again: a new request starts a new task with the same draft.
    frames.request(1.0, QSize(405, 720));
    QVERIFY(waitIdle(frames));
    QVERIFY(QTest::qWaitFor([&] { return shown.count() == 3; }, 5000));
    QCOMPARE(gate.seen.last(), QStringLiteral("draft 49"));
}

void TestPreviewFrames::editsWhileRenderingReachTheWorkerWhole()
{
    // Edits and requests arrive as fast as the GUI thread can make them
    // while the worker takes copies; every copy it gets must be one whole
    // draft (its name tells how many texts it holds).
    std::atomic<int> renders{0};
    std::atomic<int> torn{0};
    PreviewFrames frames;
    frames.setRenderFunction([&](const Project* changed, double, QSize size) {
        if (changed && changed->name != QString::number(changed->textOverlays.size()))
            ++torn;
        ++renders;
        return QImage(size, QImage::Format_RGB32);
    });
    Project draft = Project::create(QStringLiteral("0"), QStringLiteral("9:16"));
    frames.open(draft);
    for (int i = 1; i <= 2000; ++i) {
        draft.addText(0, QStringLiteral("t"), 1);
        draft.name = QString::number(draft.textOverlays.size());
        frames.setDraft(draft);
        frames.request(i / 100.0, QSize(36, 64));
    }
    QVERIFY(waitIdle(frames));
    QCOMPARE(torn.load(), 0);
    QVERIFY(renders.load() >= 1);
}

void TestPreviewFrames::framesOfAClosedDraftAreDropped()
{
    GatedRender gate;
    PreviewFrames frames;
    frames.setRenderFunction(gate.function());
    QSignalSpy shown(&frames, &PreviewFrames::frameReady);

    frames.open(named(QStringLiteral("deleted")));
    frames.request(0.5, QSize(405, 720));
    gate.waitStarted();
    frames.close(); // the draft is deleted while its frame renders
    gate.release();
    QVERIFY(waitIdle(frames));
    QTest::qWait(50);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(gate.renders.load(), 1);
}

void TestPreviewFrames::framesOfAReplacedDraftAreDropped()
{
    GatedRender gate;
    PreviewFrames frames;
    frames.setRenderFunction(gate.function());
    QSignalSpy shown(&frames, &PreviewFrames::frameReady);

    frames.open(named(QStringLiteral("old")));
    frames.request(0.5, QSize(405, 720));
    gate.waitStarted();
    frames.open(named(QStringLiteral("new"))); // another draft opens meanwhile
    frames.request(0.0, QSize(720, 405));
    gate.release();
    QVERIFY(waitIdle(frames));
    QVERIFY(QTest::qWaitFor([&] { return shown.count() >= 1; }, 5000));
    QTest::qWait(50);
    // Both frames rendered; only the new draft's was shown, at its own size.
    QCOMPARE(gate.seen, (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).value<QImage>().text(QStringLiteral("draft")), QStringLiteral("new"));
    QCOMPARE(shown.at(0).at(0).value<QImage>().size(), QSize(720, 405));
}

void TestPreviewFrames::nothingRendersWhileNoDraftIsOpen()
{
    GatedRender gate;
    gate.release();
    PreviewFrames frames;
    frames.setRenderFunction(gate.function());
    QSignalSpy shown(&frames, &PreviewFrames::frameReady);
    frames.request(0.0, QSize(405, 720));
    frames.open(named(QStringLiteral("a")));
    frames.close();
    frames.request(1.0, QSize(405, 720));
    QTest::qWait(50);
    QVERIFY(waitIdle(frames));
    QCOMPARE(gate.renders.load(), 0);
    QCOMPARE(shown.count(), 0);
}

void TestPreviewFrames::frameSizes_data()
{
    QTest::addColumn<QSize>("renderSize");
    QTest::addColumn<QSize>("frame");
    QTest::newRow("9:16") << QSize(1080, 1920) << QSize(405, 720);
    QTest::newRow("16:9") << QSize(1920, 1080) << QSize(720, 405);
    QTest::newRow("small, scaled up") << QSize(640, 360) << QSize(720, 405);
    QTest::newRow("square") << QSize(1080, 1080) << QSize(720, 720);
}

void TestPreviewFrames::frameSizes()
{
    QFETCH(QSize, renderSize);
    QFETCH(QSize, frame);
    QCOMPARE(PreviewFrames::frameSize(renderSize), frame);
}

KAVO_GUI_TEST_MAIN(TestPreviewFrames)
#include "tst_preview_frames.moc"
