// The timeline widget on one fixture draft, driven with the mouse, the wheel
// and keys under the offscreen platform, with its pixels read back.

#include "studio_media.h"
#include "support/gui_test_main.h"
#include "support/process_helpers.h"

#include "media/media_probe.h"
#include "model/project.h"
#include "studio/timeline_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <memory>

using kavo::Project;
using kavo::TimelineView;
using Sel = kavo::TimelineView::Selection;

Q_DECLARE_METATYPE(Sel)

namespace {

// At 684 px wide a 10 s draft fits at (684 - 84) / 10 = 60 px/s, so time t
// sits at x = 44 + 60 t. Rows: T2 (y 28), T1 (66), V2 (104), V1 (142), A1 (180).
constexpr int kWidth = 684;
constexpr int kHeight = 300;
int xAt(double t) { return 44 + int(std::lround(t * 60)); }
constexpr int kT2 = 28 + 17, kT1 = 66 + 17, kV2 = 104 + 17, kV1 = 142 + 17, kA1 = 180 + 17;

void wheel(QWidget& w, QPoint pos, int delta, Qt::KeyboardModifiers mods, bool horizontal = false)
{
    const QPoint angle = horizontal ? QPoint(delta, 0) : QPoint(0, delta);
    QWheelEvent e(QPointF(pos), QPointF(w.mapToGlobal(pos)), QPoint(), angle, Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

QColor pixel(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

} // namespace

class TestTimelineView : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString introPath; // "intro.take.mp4": a name with two dots
    QString brollPath;
    double introLength = 0;
    double brollLength = 0;

    // The fixture draft: main track intro (0-4 s) and b-roll (4-10 s, at 2x),
    // an overlay on layer 1 (2-5 s) and one on layer 0 (no row), texts on
    // lane 0 (1-3 s and 2-4 s overlapping, the second a caption) and on
    // lane 1 (5-7 s), and one audio clip on lane 0 (0-8 s); the lane-1 text
    // and the audio clip form a compound.
    Project fixture() const
    {
        Project p = Project::create(QStringLiteral("Fixture"), QStringLiteral("9:16"));
        p.appendVideo(introPath, introLength);
        p.appendVideo(brollPath, brollLength);
        p.setSpeed(1, 2);
        // Probed lengths may differ from the asked ones by a frame.
        p.videoClips[0].timelineRange.duration = 4;
        p.videoClips[1].timelineRange.duration = 6;
        p.relayout();
        p.videoClips[1].raw.insert(QStringLiteral("isReversed"), true);
        p.addOverlay(brollPath, 3, 2);
        p.overlays[0].layer = 1;
        p.addOverlay(brollPath, 3, 0);
        p.overlays[1].layer = 0;
        p.addText(1, QStringLiteral("First  line\nsecond"), 2);
        p.addText(2, QStringLiteral("<b>caption</b>"), 2);
        p.textOverlays[1].isCaption = true;
        p.addText(5, QStringLiteral("Grouped"), 2);
        p.textOverlays[2].lane = 1;
        p.addAudio(brollPath, 8, 0, QStringLiteral("music"));
        QJsonObject compound{{QStringLiteral("id"), QStringLiteral("GROUP-1")},
                             {QStringLiteral("name"), QStringLiteral("Group")},
                             {QStringLiteral("textIDs"), QJsonArray{p.textOverlays[2].id}},
                             {QStringLiteral("audioIDs"), QJsonArray{p.audioClips[0].id}}};
        p.raw.insert(QStringLiteral("compounds"), QJsonArray{compound});
        return p;
    }

    // A shown view of that size holding draft, at the fitted zoom.
    std::unique_ptr<TimelineView> viewOf(Project* draft, int width = kWidth, int height = kHeight)
    {
        auto view = std::make_unique<TimelineView>(nullptr);
        view->resize(width, height);
        view->show();
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get()))
            qWarning("the timeline was not activated");
        view->setProject(draft);
        return view;
    }

private slots:
    void initTestCase()
    {
        dir = std::make_unique<QTemporaryDir>(kavo::test::tempRoot() + QStringLiteral("/timeline-XXXXXX"));
        QVERIFY(dir->isValid());
        introPath = dir->filePath(QStringLiteral("intro.take.mp4"));
        brollPath = dir->filePath(QStringLiteral("b roll #2.mp4"));
        QString error;
        QVERIFY2(kavo::test::makeTestClip(introPath, 4, &error), qPrintable(error));
        QVERIFY2(kavo::test::makeTestClip(brollPath, 12, &error), qPrintable(error));
        introLength = kavo::probeMedia(introPath).duration;
        brollLength = kavo::probeMedia(brollPath).duration;
        QVERIFY(std::abs(introLength - 4) < 0.1);
        QVERIFY(std::abs(brollLength - 12) < 0.1);
    }

    void mediaBaseNameKeepsAllButTheLastExtension()
    {
        Project p = fixture();
        QCOMPARE(kavo::mediaBaseName(p.videoClips[0].assetID), QStringLiteral("intro.take"));
        QCOMPARE(kavo::mediaBaseName(p.videoClips[1].assetID), QStringLiteral("b roll #2"));
        QCOMPARE(kavo::mediaBaseName(QStringLiteral("file:///tmp/caf%C3%A9.mov")), QStringLiteral("café"));
    }

    void withoutDraftOnlyTheMessageShows()
    {
        auto view = viewOf(nullptr);
        QSignalSpy seeked(view.get(), &TimelineView::seeked);
        QSignalSpy selection(view.get(), &TimelineView::selectionChanged);
        QVERIFY(view->rows().isEmpty());
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(200, kV1));
        QTest::mouseMove(view.get(), QPoint(260, kV1));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(260, kV1));
        QCOMPARE(seeked.count(), 0);
        QCOMPARE(selection.count(), 0);
        QVERIFY(view->hasFocus());
        // The ruler is not drawn: the top-left is the panel colour.
        QCOMPARE(pixel(*view, 300, 5), QColor(0x14, 0x14, 0x18));
    }

    void rowsAndLabels()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        QCOMPARE(view->zoom(), 60.0);
        const QList<TimelineView::Row> rows = view->rows();
        QStringList labels;
        for (const TimelineView::Row& r : rows)
            labels << r.label;
        QCOMPARE(labels, QStringList({"T2", "T1", "V2", "V1", "A1"}));
        QCOMPARE(rows[0].kind, int(TimelineView::Text));
        QCOMPARE(rows[0].index, 1);
        QCOMPARE(rows[2].kind, int(TimelineView::Overlay));
        QCOMPARE(rows[2].index, 1);
        QCOMPARE(rows[3].rect, QRect(0, 142, kWidth, 34));

        Project empty = Project::create(QStringLiteral("Empty"), QStringLiteral("9:16"));
        view->setProject(&empty);
        labels.clear();
        for (const TimelineView::Row& r : view->rows())
            labels << r.label;
        QCOMPARE(labels, QStringList({"T1", "V1", "A1"}));
    }

    void hitAndEdge_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<Sel>("expected");
        QTest::addColumn<int>("edge");
        // Intro covers x 44..282, b-roll 284..642 (item rectangles end 1 px short).
        QTest::newRow("clip body") << QPoint(150, kV1) << Sel{TimelineView::Clip, 0} << 0;
        QTest::newRow("clip left edge") << QPoint(51, kV1) << Sel{TimelineView::Clip, 0} << -1;
        QTest::newRow("left of first clip, in slack") << QPoint(44, kV1) << Sel{TimelineView::Clip, 0} << -1;
        QTest::newRow("clip right edge zone") << QPoint(275, kV1) << Sel{TimelineView::Clip, 0} << 1;
        QTest::newRow("just inside right zone") << QPoint(274, kV1) << Sel{TimelineView::Clip, 0} << 0;
        QTest::newRow("right slack of first") << QPoint(285, kV1) << Sel{TimelineView::Clip, 0} << 1;
        QTest::newRow("second clip left") << QPoint(286, kV1) << Sel{TimelineView::Clip, 1} << -1;
        QTest::newRow("past the last clip") << QPoint(650, kV1) << Sel{} << 0;
        QTest::newRow("header column") << QPoint(20, kV1) << Sel{} << 0;
        QTest::newRow("gap above item") << QPoint(150, 143) << Sel{} << 0;
        QTest::newRow("gap between rows") << QPoint(150, 140) << Sel{} << 0;
        QTest::newRow("overlay layer 1") << QPoint(xAt(3), kV2) << Sel{TimelineView::Overlay, 0} << 0;
        QTest::newRow("overlapping texts: later wins") << QPoint(xAt(2.5), kT1) << Sel{TimelineView::Text, 1}
                                                       << 0;
        QTest::newRow("earlier text alone") << QPoint(xAt(1.5), kT1) << Sel{TimelineView::Text, 0} << 0;
        QTest::newRow("text edge has no trim") << QPoint(xAt(5) + 1, kT2) << Sel{TimelineView::Text, 2} << -1;
        QTest::newRow("audio") << QPoint(xAt(7), kA1) << Sel{TimelineView::Audio, 0} << 0;
        QTest::newRow("ruler") << QPoint(150, 10) << Sel{} << 0;
    }

    void hitAndEdge()
    {
        QFETCH(QPoint, point);
        QFETCH(Sel, expected);
        QFETCH(int, edge);
        Project p = fixture();
        auto view = viewOf(&p);
        int got = 99;
        const Sel hit = view->hitTest(point, &got);
        QCOMPARE(hit.kind, expected.kind);
        QCOMPARE(hit.index, expected.index);
        QCOMPARE(got, edge);
    }

    void hoverCursorShowsTrimZones()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        QTest::mouseMove(view.get(), QPoint(46, kV1));
        QCOMPARE(view->cursor().shape(), Qt::SizeHorCursor);
        QTest::mouseMove(view.get(), QPoint(150, kV1));
        QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
        // Texts have no trim zones.
        QTest::mouseMove(view.get(), QPoint(xAt(5) + 1, kT2));
        QCOMPARE(view->cursor().shape(), Qt::ArrowCursor);
    }

    void pressSeeksAndSelects()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        QSignalSpy seeked(view.get(), &TimelineView::seeked);
        QSignalSpy selection(view.get(), &TimelineView::selectionChanged);

        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(150, kV1));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(150, kV1));
        QCOMPARE(view->selection(), (Sel{TimelineView::Clip, 0}));
        QCOMPARE(selection.count(), 1);
        QCOMPARE(seeked.count(), 1);
        QCOMPARE(seeked.takeFirst().at(0).toDouble(), (150 - 44) / 60.0);

        // The ruler seeks and keeps the selection.
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(xAt(3), 10));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(xAt(3), 10));
        QCOMPARE(view->selection(), (Sel{TimelineView::Clip, 0}));
        QCOMPARE(seeked.takeFirst().at(0).toDouble(), 3.0);

        // The header column clears the selection and seeks, never below 0.
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(10, kV1));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(10, kV1));
        QCOMPARE(view->selection(), Sel{});
        QCOMPARE(selection.count(), 2);
        QCOMPARE(seeked.takeFirst().at(0).toDouble(), 0.0);

        // An overlay is selected, and dragging it only seeks.
        const double before = p.overlays[0].video.timelineRange.start;
        QSignalSpy edited(view.get(), &TimelineView::edited);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(xAt(3), kV2));
        QTest::mouseMove(view.get(), QPoint(xAt(4), kV2));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(xAt(4), kV2));
        QCOMPARE(view->selection(), (Sel{TimelineView::Overlay, 0}));
        QCOMPARE(p.overlays[0].video.timelineRange.start, before);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(seeked.last().at(0).toDouble(), 4.0);

        // setSelection with the same selection says nothing.
        const int changes = int(selection.count());
        view->setSelection({TimelineView::Overlay, 0});
        QCOMPARE(selection.count(), changes);
        view->setSelection({});
        QCOMPARE(selection.count(), changes + 1);
        // setProject clears the selection without a signal.
        view->setSelection({TimelineView::Audio, 0});
        const int afterSet = int(selection.count());
        view->setProject(&p);
        QCOMPARE(view->selection(), Sel{});
        QCOMPARE(selection.count(), afterSet);
    }

    void trimDrag_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QList<int>>("moves"); // pointer travel in px, one move each
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("sourceStart");
        QTest::newRow("end longer") << QPoint(280, kV1) << QList<int>{60, 120} << 6.0 << 0.0;
        QTest::newRow("end held at the shortest") << QPoint(280, kV1) << QList<int>{-600} << 0.1 << 0.0;
        QTest::newRow("start shorter") << QPoint(46, kV1) << QList<int>{60, 120} << 2.0 << 2.0;
        QTest::newRow("start back and forth") << QPoint(46, kV1) << QList<int>{120, 30, 60} << 3.0 << 1.0;
        QTest::newRow("start held at the media start") << QPoint(46, kV1) << QList<int>{-60} << 4.0 << 0.0;
    }

    void trimDrag()
    {
        QFETCH(QPoint, press);
        QFETCH(QList<int>, moves);
        QFETCH(double, duration);
        QFETCH(double, sourceStart);
        Project p = fixture();
        auto view = viewOf(&p);
        QSignalSpy about(view.get(), &TimelineView::aboutToEdit);
        QSignalSpy edited(view.get(), &TimelineView::edited);
        bool editedAfterAbout = true;
        connect(view.get(), &TimelineView::edited, this, [&] { editedAfterAbout &= about.count() == 1; });

        QTest::mousePress(view.get(), Qt::LeftButton, {}, press);
        for (int dx : moves)
            QTest::mouseMove(view.get(), press + QPoint(dx, 0));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, press + QPoint(moves.last(), 0));

        QCOMPARE(about.count(), 1);
        QCOMPARE(edited.count(), moves.size());
        QVERIFY(editedAfterAbout);
        QVERIFY(std::abs(p.videoClips[0].timelineRange.duration - duration) < 1e-9);
        QVERIFY(std::abs(p.videoClips[0].sourceStart - sourceStart) < 1e-9);
        // The main track stays magnetic.
        QVERIFY(std::abs(p.videoClips[1].timelineRange.start - duration) < 1e-9);

        // A later move without a press does nothing more.
        QTest::mouseMove(view.get(), press + QPoint(200, 0));
        QCOMPARE(edited.count(), moves.size());
    }

    // A trim drag that goes in and comes back leaves the draft as one trim to
    // where it ended would: the texts, overlays and sounds that a shorter
    // main track clamped on the way are whole again.
    void trimOutAndBackIsOneTrim_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<bool>("tail");
        QTest::addColumn<int>("clip");
        QTest::addColumn<QList<int>>("moves");
        QTest::newRow("end in and back") << QPoint(xAt(10) - 2, kV1) << true << 1 << QList<int>{-240, -300, -30};
        QTest::newRow("end past the shortest and back")
            << QPoint(xAt(10) - 2, kV1) << true << 1 << QList<int>{-2000, 0};
        QTest::newRow("start in and back") << QPoint(xAt(0) + 2, kV1) << false << 0 << QList<int>{180, 30};
    }
    void trimOutAndBackIsOneTrim()
    {
        QFETCH(QPoint, press);
        QFETCH(bool, tail);
        QFETCH(int, clip);
        QFETCH(QList<int>, moves);
        Project p = fixture();
        auto view = viewOf(&p);
        Project once = p;
        const double travel = moves.last() / view->zoom();
        if (tail)
            once.trimTail(clip, travel);
        else
            once.trimHead(clip, travel);

        QTest::mousePress(view.get(), Qt::LeftButton, {}, press);
        QCOMPARE(view->selection(), (Sel{TimelineView::Clip, clip}));
        for (int dx : moves)
            QTest::mouseMove(view.get(), press + QPoint(dx, 0));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, press + QPoint(moves.last(), 0));
        QCOMPARE(QJsonDocument(p.toJson()).toJson(), QJsonDocument(once.toJson()).toJson());
        // The texts at 5-7 s and the sound at 0-8 s came through untouched.
        QCOMPARE(p.textOverlays[2].timelineRange.end(), 7.0);
        QCOMPARE(p.audioClips[0].timelineRange.end(), 8.0);
    }

    // Lanes that don't fit the height scroll: the wheel and the bar bring the
    // lowest lane into view, where its clip can be selected; the ruler stays.
    void lanesScrollVertically()
    {
        Project p = fixture();
        p.addAudio(brollPath, 3, 1, QStringLiteral("music"));
        p.audioClips[1].lane = 1;
        p.addAudio(brollPath, 3, 2, QStringLiteral("soundEffect"));
        p.audioClips[2].lane = 2;
        auto view = viewOf(&p, kWidth, 240);
        QScrollBar* bar = view->laneScrollBar();
        QVERIFY(bar->isVisible());
        // Seven rows of 38 px from 28 px need 294 px.
        QCOMPARE(bar->maximum(), 294 - 240);
        // A2 starts 22 px above the bottom; A3 is out of view.
        QCOMPARE(view->rows().last().label, QStringLiteral("A2"));

        wheel(*view, QPoint(300, 150), -120, {});
        QCOMPARE(view->laneScroll(), 38);
        QCOMPARE(view->scroll(), 0.0); // the time didn't move
        wheel(*view, QPoint(300, 150), -240, {});
        QCOMPARE(view->laneScroll(), bar->maximum());
        const QList<TimelineView::Row> rows = view->rows();
        QCOMPARE(rows.last().label, QStringLiteral("A3"));
        QVERIFY(rows.last().rect.bottom() < 240);
        const QPoint a3(xAt(3), rows.last().rect.center().y());
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, a3);
        QCOMPARE(view->selection(), (Sel{TimelineView::Audio, 2}));
        // A row scrolled under the ruler can't be hit through it.
        QCOMPARE(view->hitTest(QPoint(xAt(1.5), 10)), Sel{});
        // Shift turns the wheel back to time.
        wheel(*view, QPoint(300, 150), -120, Qt::ShiftModifier);
        QCOMPARE(view->scroll(), 1.0);

        bar->setValue(0);
        QCOMPARE(view->rows().first().label, QStringLiteral("T2"));
        // Tall enough for every lane: no bar, and the wheel scrolls time.
        view->resize(kWidth, 400);
        QVERIFY(!bar->isVisible());
        QCOMPARE(view->laneScroll(), 0);
    }

    void pressWithoutMoveLeavesNoEdit()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        QSignalSpy about(view.get(), &TimelineView::aboutToEdit);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(280, kV1));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(280, kV1));
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(xAt(1.5), kT1));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(xAt(1.5), kT1));
        QCOMPARE(about.count(), 0);
    }

    void compoundMovesTogether()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        QSignalSpy about(view.get(), &TimelineView::aboutToEdit);
        QSignalSpy edited(view.get(), &TimelineView::edited);
        const QPoint press(xAt(6), kT2);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, press);
        QCOMPARE(view->selection(), (Sel{TimelineView::Text, 2}));
        QTest::mouseMove(view.get(), press + QPoint(30, 0));
        QTest::mouseMove(view.get(), press + QPoint(60, 0));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, press + QPoint(60, 0));
        QCOMPARE(about.count(), 1);
        QCOMPARE(edited.count(), 2);
        QCOMPARE(p.textOverlays[2].timelineRange.start, 6.0);
        QCOMPARE(p.audioClips[0].timelineRange.start, 1.0);
        // Members outside the compound stay.
        QCOMPARE(p.textOverlays[0].timelineRange.start, 1.0);

        // Dragging the audio clip far left stops the earliest member at 0.
        const QPoint audio(xAt(4), kA1);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, audio);
        QTest::mouseMove(view.get(), audio - QPoint(300, 0));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, audio - QPoint(300, 0));
        QCOMPARE(p.audioClips[0].timelineRange.start, 0.0);
        QCOMPARE(p.textOverlays[2].timelineRange.start, 5.0);
    }

    void textStopsAtTheMainTrackEnd()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        const QPoint press(xAt(1.5), kT1);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, press);
        QTest::mouseMove(view.get(), press + QPoint(2000, 0));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, press + QPoint(2000, 0));
        QCOMPARE(p.textOverlays[0].timelineRange.start, p.videoEnd() - 2);
        // Left of 0 it stops at 0.
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(xAt(8.5), kT1));
        QTest::mouseMove(view.get(), QPoint(xAt(8.5) - 2000, kT1));
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(xAt(8.5) - 2000, kT1));
        QCOMPARE(p.textOverlays[0].timelineRange.start, 0.0);
    }

    void dragEndsWhenTheSelectionGoes()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        QSignalSpy edited(view.get(), &TimelineView::edited);
        QSignalSpy about(view.get(), &TimelineView::aboutToEdit);
        const QPoint press(xAt(7), kA1);
        QTest::mousePress(view.get(), Qt::LeftButton, {}, press);
        // An edit from elsewhere clears the selection and the clip while dragging.
        view->setSelection({});
        p.audioClips.clear();
        QTest::mouseMove(view.get(), press + QPoint(60, 0));
        QCOMPARE(edited.count(), 0);
        QCOMPARE(about.count(), 0);
        // A selection of another kind doesn't take over the drag.
        view->setSelection({TimelineView::Text, 0});
        QTest::mouseMove(view.get(), press + QPoint(90, 0));
        QCOMPARE(edited.count(), 0);
        QCOMPARE(p.textOverlays[0].timelineRange.start, 1.0);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, press);
    }

    void zoomClampsAndFit()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        const QPoint at(xAt(5), kV1);
        wheel(*view, at, 120, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 75.0);
        // The time under the pointer stays under it.
        QVERIFY(std::abs(view->timeForX(at.x()) - 5) < 1e-9);
        for (int i = 0; i < 40; ++i)
            wheel(*view, at, 120, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 600.0);
        for (int i = 0; i < 60; ++i)
            wheel(*view, at, -120, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 2.0);
        QCOMPARE(view->scroll(), 0.0);

        // A notch sent as eight high-resolution events is one step, and
        // half a notch is none yet.
        view->setProject(&p);
        for (int i = 0; i < 8; ++i)
            wheel(*view, at, 15, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 75.0);
        for (int i = 0; i < 4; ++i)
            wheel(*view, at, -15, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 75.0);
        for (int i = 0; i < 4; ++i)
            wheel(*view, at, -15, Qt::ControlModifier);
        QCOMPARE(view->zoom(), 60.0);

        // Opening fits 4..200 px/s; a zero-length draft keeps the zoom.
        Project shortDraft = Project::create(QStringLiteral("Short"), QStringLiteral("9:16"));
        shortDraft.appendVideo(introPath, 0.5);
        view->setProject(&shortDraft);
        QCOMPARE(view->zoom(), 200.0);
        Project longDraft = Project::create(QStringLiteral("Long"), QStringLiteral("9:16"));
        longDraft.appendVideo(introPath, 5000);
        view->setProject(&longDraft);
        QCOMPARE(view->zoom(), 4.0);
        Project empty = Project::create(QStringLiteral("Empty"), QStringLiteral("9:16"));
        view->setProject(&empty);
        QCOMPARE(view->zoom(), 4.0);
    }

    void wheelAndPanStopAtZero()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        wheel(*view, QPoint(300, kV1), -120, {});
        QCOMPARE(view->scroll(), 1.0); // one notch is 60 px
        wheel(*view, QPoint(300, kV1), -120, {}, true);
        QCOMPARE(view->scroll(), 2.0);
        wheel(*view, QPoint(300, kV1), 1200, {});
        QCOMPARE(view->scroll(), 0.0);

        QTest::mousePress(view.get(), Qt::MiddleButton, {}, QPoint(400, kV1));
        QTest::mouseMove(view.get(), QPoint(100, kV1));
        QCOMPARE(view->scroll(), 5.0);
        QTest::mouseMove(view.get(), QPoint(600, kV1));
        QCOMPARE(view->scroll(), 0.0);
        QTest::mouseRelease(view.get(), Qt::MiddleButton, {}, QPoint(600, kV1));
    }

    void rulerTicks_data()
    {
        QTest::addColumn<int>("width"); // the fitted zoom of the 10 s draft is (width - 84) / 10
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("pitch");
        QTest::newRow("60 px/s") << 684 << QStringList{"0:00", "0:02", "0:04", "0:06", "0:08", "0:10"} << 120;
        QTest::newRow("150 px/s") << 1584 << QStringList{"0.0", "0.5", "1.0", "1.5", "2.0", "2.5"} << 75;
    }

    void rulerTicks()
    {
        QFETCH(int, width);
        QFETCH(QStringList, labels);
        QFETCH(int, pitch);
        Project p = fixture();
        auto view = viewOf(&p, width);
        const QList<TimelineView::Tick> ticks = view->rulerTicks();
        QVERIFY(ticks.size() >= labels.size());
        const QImage image = view->grab().toImage();
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(ticks[i].label, labels[i]);
            QCOMPARE(ticks[i].x, 44 + i * pitch);
            // The tick mark is drawn (antialiased, so blended with the well).
            QVERIFY(image.pixelColor(ticks[i].x, 21) != QColor(0x0A, 0x0A, 0x0C));
        }
        // Between ticks the ruler is the well colour.
        QCOMPARE(image.pixelColor(44 + pitch / 2, 21), QColor(0x0A, 0x0A, 0x0C));
    }

    void paintsPlayheadAndItemColours()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        view->setPlayhead(9);
        QCOMPARE(view->playhead(), 9.0);
        QImage image = view->grab().toImage();
        const int x = xAt(9);
        // Between the V1 and A1 rows nothing else is drawn.
        QCOMPARE(image.pixelColor(x, 178), QColor(0xFF, 0x1F, 0x4C));
        QCOMPARE(image.pixelColor(x - 1, 178), QColor(0xFF, 0x1F, 0x4C));
        QCOMPARE(image.pixelColor(x, 2), QColor(0xFF, 0x1F, 0x4C)); // the triangle
        // Item fills, sampled near their tops, clear of labels and outlines.
        QCOMPARE(image.pixelColor(250, 142 + 5), QColor(0xB8, 0x1F, 0x43));
        QCOMPARE(image.pixelColor(xAt(4.8), 104 + 5), QColor(0x6A, 0x3D, 0xB8));
        QCOMPARE(image.pixelColor(xAt(3.8), 66 + 5), QColor(0x2F, 0x6F, 0xB8)); // caption
        QCOMPARE(image.pixelColor(xAt(6.8), 28 + 5), QColor(0xC7, 0x8A, 0x1E));
        QCOMPARE(image.pixelColor(xAt(7.5), 180 + 5), QColor(0x1E, 0x8A, 0x5A));
        // The row band right of the header.
        QCOMPARE(image.pixelColor(xAt(9.8), 180 + 5).rgb(), QColor(0x0A, 0x0A, 0x0C).lighter(115).rgb());

        // A selected item is lightened.
        view->setSelection({TimelineView::Clip, 0});
        image = view->grab().toImage();
        QCOMPARE(image.pixelColor(250, 142 + 5).rgb(), QColor(0xB8, 0x1F, 0x43).lighter(120).rgb());

        // A playhead far ahead scrolls into view at 10 % of the span.
        view->setPlayhead(100);
        const double span = (kWidth - 44) / 60.0;
        QVERIFY(std::abs(view->scroll() - (100 - 0.1 * span)) < 1e-9);
        QCOMPARE(view->xForTime(100), 44 + 64);
        // Back at 0 it scrolls back.
        view->setPlayhead(-3);
        QCOMPARE(view->playhead(), 0.0);
        QCOMPARE(view->scroll(), 0.0);
    }

    void keys()
    {
        Project p = fixture();
        auto view = viewOf(&p);
        QSignalSpy split(view.get(), &TimelineView::splitRequested);
        QSignalSpy del(view.get(), &TimelineView::deleteRequested);
        QTest::keyClick(view.get(), Qt::Key_S);
        QTest::keyClick(view.get(), Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(view.get(), Qt::Key_S, Qt::ShiftModifier);
        QCOMPARE(split.count(), 1);
        QTest::keyClick(view.get(), Qt::Key_Delete);
        QTest::keyClick(view.get(), Qt::Key_Delete, Qt::ShiftModifier);
        QTest::keyClick(view.get(), Qt::Key_Backspace);
        QCOMPARE(del.count(), 3);
    }

    // Another device wrote a text on lane 100000: only the rows that fit are
    // built, so painting and hovering stay as cheap as for a small draft.
    // A far-off time (from a draft or an edit) draws only the ticks in view
    // and returns at once; before, the tick count overflowed and never ended.
    void rulerAtFarTimes_data()
    {
        QTest::addColumn<double>("time");
        QTest::newRow("a day") << 86400.0;
        QTest::newRow("1e15 s") << 1e15;
        QTest::newRow("1e21 s") << 1e21;
        QTest::newRow("largest double") << std::numeric_limits<double>::max();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    }
    void rulerAtFarTimes()
    {
        QFETCH(double, time);
        Project p = fixture();
        auto view = viewOf(&p);
        view->setPlayhead(time);
        const QList<TimelineView::Tick> ticks = view->rulerTicks();
        QVERIFY(ticks.size() <= kWidth / 70 + 1);
        for (const TimelineView::Tick& tick : ticks)
            QVERIFY(tick.x >= 44 && tick.x < kWidth);
        if (time <= 1e15)
            QVERIFY(!ticks.isEmpty());
        QVERIFY(!view->grab().isNull());
    }

    void hugeLaneBuildsOnlyVisibleRows()
    {
        Project p = fixture();
        p.textOverlays[0].lane = 100000;
        p.audioClips[0].lane = std::numeric_limits<int>::max();
        auto view = viewOf(&p);
        const QList<TimelineView::Row> rows = view->rows();
        // Rows start at 28 + 38 i; those starting above 300 px are built.
        QCOMPARE(rows.size(), 8);
        QCOMPARE(rows.first().label, QStringLiteral("T100001"));
        QCOMPARE(rows.last().label, QStringLiteral("T99994"));
        QTest::mouseMove(view.get(), QPoint(xAt(1.5), kT1));
        QCOMPARE(view->hitTest(QPoint(xAt(1.5), 28 + 17)).kind, int(TimelineView::Text));
        QVERIFY(!view->grab().isNull());

        // Enough height shows the audio lanes too, still bounded by the height.
        p.textOverlays[0].lane = 0;
        view->resize(kWidth, 800);
        const QList<TimelineView::Row> tall = view->rows();
        QCOMPARE(tall.size(), 21);
        QCOMPARE(tall[5].label, QStringLiteral("A2"));
    }
};

KAVO_GUI_TEST_MAIN(TestTimelineView)
#include "tst_timeline_view.moc"
