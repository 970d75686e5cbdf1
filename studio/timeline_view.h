#pragma once

// The Studio's timeline: the open draft drawn against a time ruler (text lanes
// on top, overlay layers, the main track, audio lanes below) with the
// playhead. The view never owns the draft; it edits the page's Project in
// place through the model's operations and tells the page before the first
// change of a drag (aboutToEdit, for one undo step per drag) and after every
// change (edited). GUI thread only.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class QScrollBar;

namespace kavo {

struct Project;

class TimelineView : public QWidget {
    Q_OBJECT
public:
    // Kinds of timeline items; Selection::kind holds one of these.
    // Overlay names the kind inside the class; the record is kavo::Overlay.
    enum ItemKind : int {
        None = 0,
        Clip = 1,    // an element of videoClips, the main track
        Overlay = 2, // overlays
        Text = 3,    // textOverlays
        Audio = 4,   // audioClips
    };

    struct Selection {
        int kind = None;
        int index = -1; // position in the list of that kind; -1 for none

        friend bool operator==(const Selection&, const Selection&) = default;
    };

    enum class DragMode : int { None = 0, Seek, TrimStart, TrimEnd, Move, Pan };

    // One band of the timeline, built afresh for every paint and hit test.
    struct Row {
        int kind = None; // kind of the items in the row
        int index = 0;   // lane (Text, Audio), layer (Overlay), 0 for the main track
        QRect rect;      // the band across the whole widget
        QString label;   // the header text
    };

    static constexpr int kHeaderWidth = 44;
    static constexpr int kRulerHeight = 24;
    static constexpr int kRowTop = 28;
    static constexpr int kRowHeight = 34;
    static constexpr int kRowPitch = 38;
    static constexpr double kFitMinZoom = 4;
    static constexpr double kFitMaxZoom = 200;
    static constexpr double kMinZoom = 2;
    static constexpr double kMaxZoom = 600;

    explicit TimelineView(QWidget* parent);
    ~TimelineView() override;

    QSize sizeHint() const override;

    // Shows a draft (null for none): clears the selection without a signal,
    // scrolls to 0 and fits the zoom to a draft longer than 0 s.
    void setProject(Project* project);
    // Moves the playhead (never below 0) and scrolls it into view.
    void setPlayhead(double t);
    double playhead() const { return playheadTime; }
    // Emits selectionChanged only when s differs from the current selection.
    void setSelection(Selection s);
    Selection selection() const { return currentSelection; }

    double zoom() const { return pixelsPerSecond; }
    double scroll() const { return scrollTime; }

    // The rows that lie at least partly inside the widget's height below the
    // ruler, after the vertical scroll, top to bottom; empty without a
    // draft. Lanes outside the view are never built, so a draft naming a
    // huge lane costs no more than a small one.
    QList<Row> rows() const;
    // How far the lanes are scrolled up, in pixels (0 when they all fit).
    int laneScroll() const;
    // The vertical scroll bar, shown when the lanes don't fit the height.
    QScrollBar* laneScrollBar() const { return laneBar; }
    // The rectangle of the item of that kind and index in row.
    QRect itemRect(int kind, int index, const Row& row) const;
    // The item under point; *edge (when given) becomes -1 on a main-track
    // clip's left trim zone, 1 on its right one, else 0.
    Selection hitTest(const QPoint& point, int* edge = nullptr) const;

    // The ruler's ticks left to right: widget x and label text.
    struct Tick {
        int x = 0;
        QString label;
    };
    QList<Tick> rulerTicks() const;

    // Widget x of a timeline time, and the time a widget x stands for.
    int xForTime(double t) const;
    double timeForX(double x) const;

signals:
    void seeked(double time);
    void selectionChanged();
    void aboutToEdit();
    void edited();
    void splitRequested();
    void deleteRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintRuler(QPainter& p);
    void paintRow(QPainter& p, const Row& row);
    void dragTrim(double travel);
    void dragMove(double travel);
    // Every lane, main track and layer the draft has, top to bottom.
    qint64 rowCount() const;
    // The height from the top of the widget to the end of the last row.
    int lanesHeight() const;
    // Fits the vertical scroll bar to the lanes and the height.
    void updateLaneBar();

    Project* project = nullptr;
    double playheadTime = 0;
    double pixelsPerSecond = 60;
    double scrollTime = 0;
    Selection currentSelection;
    DragMode dragMode = DragMode::None;
    QPoint pressPos;
    double pressTime = 0;
    double pressValue = 0;
    bool editStarted = false;
    // The draft as it was when a trim drag began: each move trims from it,
    // so a drag that goes out and comes back leaves what one trim would.
    std::unique_ptr<Project> dragStart;
    // Wheel angle not yet turned into a zoom step (120 units a notch).
    int zoomAngle = 0;
    QScrollBar* laneBar = nullptr;
    int pressKind = None; // the kind the running drag started on
};

// The file name of a media reference without its last extension.
QString mediaBaseName(const QString& assetID);

} // namespace kavo
