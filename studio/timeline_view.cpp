/*
 * Draws the open draft as stacked lanes under a time ruler and turns the mouse, wheel and keys
 * into seeks, selections, trims and moves. Painting and hit testing share rows() and itemRect(),
 * both resting on xForTime(), so a press lands on what was painted. The view keeps a plain pointer
 * to the project and writes into it during a drag: aboutToEdit goes out before the first change
 * and edited after each one. Seeks, splits and deletions are only signalled, and carrying them out
 * is left to the listener. Scroll, zoom and the lane bar are view state and never touch the draft.
 */
#include "studio/timeline_view.h"

#include "model/compounds.h"
#include "model/project.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

const QColor kBackground(0x14, 0x14, 0x18);
const QColor kWell(0x0A, 0x0A, 0x0C);
const QColor kSecondaryText(0x9A, 0x9A, 0xA6);
const QColor kAccent(0xFF, 0x1F, 0x4C);
const QColor kClipColour(0xB8, 0x1F, 0x43);
const QColor kOverlayColour(0x6A, 0x3D, 0xB8);
const QColor kCaptionColour(0x2F, 0x6F, 0xB8);
const QColor kTextColour(0xC7, 0x8A, 0x1E);
const QColor kAudioColour(0x1E, 0x8A, 0x5A);

constexpr int kEdgeZone = 7;   // inside an item's edge, a press trims
constexpr int kHitSlack = 3;   // items are hit this far outside their sides
const QString kCompoundMark = QStringLiteral("⧉ ");

// Pixel positions are kept within this bound so that times read from a draft
// (which may be huge) never overflow int arithmetic in QRect.
constexpr double kPixelBound = 1 << 28;

bool finite(double v) { return std::isfinite(v); }

} // namespace

// The id is read as a percent-encoded URL, its path is decoded, and only the last extension is
// dropped: an id ending in "my%20clip.v2.mov" gives "my clip.v2".
QString mediaBaseName(const QString& assetID)
{
    const QUrl url = QUrl::fromEncoded(assetID.toUtf8(), QUrl::TolerantMode);
    return QFileInfo(url.path(QUrl::FullyDecoded)).completeBaseName();
}

TimelineView::TimelineView(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and the resize cursor over
    // a clip's edge would not appear on hover.
    setMouseTracking(true);
    setMinimumHeight(180);
    laneBar = new QScrollBar(Qt::Vertical, this);
    laneBar->setObjectName(QStringLiteral("laneScrollBar"));
    laneBar->setSingleStep(kRowPitch / 2);
    laneBar->hide();
    // QWidget has several update() overloads; qOverload<> picks the one without arguments, so the
    // bar's value is dropped and the whole view repaints.
    connect(laneBar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

TimelineView::~TimelineView() = default;

QSize TimelineView::sizeHint() const { return {800, 240}; }

// With scrollTime 2 and 50 pixels per second, 5 s lands 150 pixels right of the header. The header
// width is added after the clamp, so the sum still fits an int.
int TimelineView::xForTime(double t) const
{
    double px = (t - scrollTime) * pixelsPerSecond;
    // A NaN would pass through the clamp and has no defined int value, so it goes to the left end
    // of the band; infinities go to the bound on their own side.
    if (!finite(px))
        px = std::isnan(px) ? 0 : (px > 0 ? kPixelBound : -kPixelBound);
    px = std::clamp(px, -kPixelBound, kPixelBound);
    return int(std::round(px)) + kHeaderWidth;
}

// The inverse of xForTime(), without its rounding or bound. Left of the header it can give a
// negative time, which is why the seeks clamp the result at 0.
double TimelineView::timeForX(double x) const
{
    return (x - kHeaderWidth) / pixelsPerSecond + scrollTime;
}

// Null is allowed and shows the empty hint. A drag under way is dropped together with its copy of
// the draft, so it can't write the former draft into the new one. The selection is cleared without
// emitting selectionChanged, and the playhead stays where it was.
void TimelineView::setProject(Project* p)
{
    project = p;
    currentSelection = Selection{};
    scrollTime = 0;
    dragMode = DragMode::None;
    dragStart.reset();
    zoomAngle = 0;
    laneBar->setValue(0);
    if (project) {
        const double d = project->duration();
        // Fits the whole draft into the width less 84 pixels: 884 pixels and 40 s give 20 pixels
        // per second, then held within the fit limits. An empty draft keeps the zoom it finds.
        if (d > 0 && finite(d))
            pixelsPerSecond = std::clamp((width() - 84) / d, kFitMinZoom, kFitMaxZoom);
    }
    updateLaneBar();
    update();
}

// There is at least one text row, the main track and one audio row even when they are empty, and
// unused lanes below the highest one count too. Texts on lanes 0 and 2, an overlay on layer 1 and
// a sound on lane 0 give 3 + 1 + 1 + 1 = 6. Overlay layers start at 1, as the main track takes the
// row below them.
qint64 TimelineView::rowCount() const
{
    if (!project)
        return 0;
    // Counts in 64 bits: a lane of INT_MAX from another device plus one must
    // not wrap.
    qint64 textLanes = 1;
    for (const TextOverlay& t : project->textOverlays)
        textLanes = std::max<qint64>(textLanes, qint64(t.lane) + 1);
    qint64 topLayer = 0;
    for (const kavo::Overlay& o : project->overlays)
        topLayer = std::max<qint64>(topLayer, o.layer);
    qint64 audioLanes = 1;
    for (const AudioClip& a : project->audioClips)
        audioLanes = std::max<qint64>(audioLanes, qint64(a.lane) + 1);
    return textLanes + topLayer + 1 + audioLanes;
}

int TimelineView::laneScroll() const
{
    return laneBar->isVisible() ? laneBar->value() : 0;
}

int TimelineView::lanesHeight() const
{
    // Bounded so that a lane number from another device can't overflow the
    // bar's int range.
    return int(std::min<qint64>(kRowTop + kRowPitch * rowCount(), qint64(kPixelBound)));
}

// The bar lies over the right end of the rows without a layout, so its geometry has to be set
// again at each resize. Its range is the part that doesn't fit: lanes 400 high in a view of 240
// scroll from 0 to 160, and Qt pulls a larger value back into the new range.
void TimelineView::updateLaneBar()
{
    const int overflow = lanesHeight() - height();
    const int extent = laneBar->sizeHint().width();
    laneBar->setGeometry(width() - extent, kRowTop, extent, std::max(0, height() - kRowTop));
    laneBar->setPageStep(std::max(kRowPitch, height() - kRowTop));
    laneBar->setRange(0, std::max(0, overflow));
    laneBar->setVisible(overflow > 0);
}

void TimelineView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateLaneBar();
}

// Scrolls by a page rather than with each step: with 10 s in view from 0, a playhead at 9.6 passes
// the 95 % mark and the view jumps to start at 8.6. It emits nothing, so a slot answering seeked
// can call it without a loop. The draft's end is not checked here; StudioPage::seek clamps to it.
void TimelineView::setPlayhead(double t)
{
    playheadTime = finite(t) ? std::max(0.0, t) : 0.0;
    const double span = (width() - kHeaderWidth) / pixelsPerSecond;
    if (scrollTime > playheadTime || playheadTime > scrollTime + 0.95 * span)
        scrollTime = std::max(0.0, playheadTime - 0.1 * span);
    update();
}

// An equal selection emits nothing, so a listener that sets the same selection again doesn't start
// a loop. The index is not checked against the project here; itemRect() and the drags check it
// where they use it.
void TimelineView::setSelection(Selection s)
{
    if (s == currentSelection)
        return;
    currentSelection = s;
    emit selectionChanged();
    update();
}

// From the top: text lanes with the highest first, overlay layers with the highest first, the main
// track, then audio lanes with the lowest first. Two text lanes and one overlay layer give T2, T1,
// V2, V1, A1. A row's index is the lane or layer number as its items store it, which is what
// painting and hit testing compare with.
QList<TimelineView::Row> TimelineView::rows() const
{
    QList<Row> out;
    if (!project)
        return out;

    qint64 textLanes = 1;
    for (const TextOverlay& t : project->textOverlays)
        textLanes = std::max<qint64>(textLanes, qint64(t.lane) + 1);
    qint64 topLayer = 0;
    for (const kavo::Overlay& o : project->overlays)
        topLayer = std::max<qint64>(topLayer, o.layer);
    const qint64 total = rowCount();

    const int h = height();
    const int w = laneBar->isVisible() ? width() - laneBar->width() : width();
    const int offset = laneScroll();
    // Only the rows that reach below the ruler and start above the bottom:
    // the first is found by arithmetic, not by walking the lanes above it.
    qint64 n = std::max<qint64>(0, (offset - kRowHeight) / kRowPitch);
    for (; n < total; ++n) {
        const qint64 top = kRowTop + kRowPitch * n - offset;
        if (top >= h)
            break;
        // The division above rounds down, so the first row tried may still lie wholly under the
        // ruler: if offset less kRowHeight is two pitches and 5 pixels, row 2 ends 5 pixels above
        // kRowTop.
        if (top + kRowHeight <= kRowTop)
            continue;
        int kind = Audio;
        qint64 index = 0;
        QString label;
        if (n < textLanes) {
            kind = Text;
            index = textLanes - 1 - n;
            label = QStringLiteral("T%1").arg(index + 1);
        } else if (n < textLanes + topLayer) {
            kind = Overlay;
            index = topLayer - (n - textLanes);
            label = QStringLiteral("V%1").arg(index + 1);
        } else if (n == textLanes + topLayer) {
            kind = Clip;
            label = QStringLiteral("V1");
        } else {
            index = n - textLanes - topLayer - 1;
            label = QStringLiteral("A%1").arg(index + 1);
        }
        out.append(Row{kind, int(index), QRect(0, int(top), w, kRowHeight), label});
    }
    return out;
}

QRect TimelineView::itemRect(int kind, int index, const Row& row) const
{
    TimeRange r;
    if (project && index >= 0) {
        switch (kind) {
        case Clip:
            if (index < project->videoClips.size())
                r = project->videoClips[index].timelineRange;
            break;
        case Overlay:
            if (index < project->overlays.size())
                r = project->overlays[index].video.timelineRange;
            break;
        case Text:
            if (index < project->textOverlays.size())
                r = project->textOverlays[index].timelineRange;
            break;
        case Audio:
            if (index < project->audioClips.size())
                r = project->audioClips[index].timelineRange;
            break;
        default:
            break;
        }
    }
    const int x1 = xForTime(r.start);
    const int x2 = xForTime(r.start + r.duration);
    // Both ends go through xForTime(), so a clip starting where another ends gets the same pixel,
    // and the 1 taken off the width leaves a gap between them. The minimum of 3 keeps a very short
    // item visible and possible to press.
    return QRect(x1, row.rect.top() + 2, std::max(3, x2 - x1 - 1), row.rect.height() - 4);
}

// On a hit, edge becomes -1 near the item's start, 1 near its end and 0 between; it may be null
// when the caller doesn't need it. Only Clip, Overlay, Text and Audio rows within view are
// searched.
TimelineView::Selection TimelineView::hitTest(const QPoint& point, int* edge) const
{
    if (edge)
        *edge = 0;
    if (!project)
        return {};

    const auto hit = [&](int kind, int index, const Row& row) {
        const QRect r = itemRect(kind, index, row);
        if (!r.adjusted(-kHitSlack, 0, kHitSlack, 0).contains(point))
            return false;
        if (edge) {
            // The start is tested first, so it wins on tiny items: one 3 pixels wide can be hit up
            // to 5 pixels right of its left side, all inside the start's zone of 7.
            if (point.x() <= r.left() + kEdgeZone)
                *edge = -1;
            else if (point.x() >= r.right() - kEdgeZone)
                *edge = 1;
        }
        return true;
    };

    // A row scrolled partly up has a rectangle reaching above kRowTop, where paintEvent() clips it
    // away; that hidden part must not take a press.
    if (point.y() < kRowTop || (laneBar->isVisible() && point.x() >= laneBar->x()))
        return {};
    for (const Row& row : rows()) {
        if (!row.rect.contains(point) || point.x() < kHeaderWidth)
            continue;
        switch (row.kind) {
        case Clip:
            // The slack makes neighbours overlap, and the clip earlier in the list wins: if one
            // ends at pixel 198 and the next starts at 200, a press at 201 still takes the end of
            // the first.
            for (int i = 0; i < project->videoClips.size(); ++i) {
                if (hit(Clip, i, row))
                    return {Clip, i};
            }
            break;
        case Overlay:
            for (int i = 0; i < project->overlays.size(); ++i) {
                if (project->overlays[i].layer == row.index && hit(Overlay, i, row))
                    return {Overlay, i};
            }
            break;
        case Text:
            // The later text is painted on top, so it is the one a press takes.
            for (int i = int(project->textOverlays.size()) - 1; i >= 0; --i) {
                if (project->textOverlays[i].lane == row.index && hit(Text, i, row))
                    return {Text, i};
            }
            break;
        case Audio:
            for (int i = 0; i < project->audioClips.size(); ++i) {
                if (project->audioClips[i].lane == row.index && hit(Audio, i, row))
                    return {Audio, i};
            }
            break;
        default:
            break;
        }
        // Rows don't overlap: the point can lie in this one only.
        break;
    }
    if (edge)
        *edge = 0;
    return {};
}

// Selects what lies under the pointer and chooses what the following moves will do. Only a
// main-track clip's edges trim and only texts and sounds move; a press on a clip's middle, an
// overlay or empty space seeks instead. Nothing in the draft changes until the mouse moves.
void TimelineView::mousePressEvent(QMouseEvent* event)
{
    // Brings S and Delete to this view. It also takes the focus from the page's text box, whose
    // FocusOut ends the stretch of typing that counts as one undo step.
    setFocus(Qt::MouseFocusReason);
    if (!project)
        return;
    const QPoint pos = event->position().toPoint();
    pressPos = pos;
    editStarted = false;

    if (event->button() == Qt::MiddleButton) {
        // For a pan, pressTime holds the scroll position at the press; for trims and moves it
        // holds the time under the pointer.
        pressTime = scrollTime;
        dragMode = DragMode::Pan;
        return;
    }
    if (event->position().y() < kRulerHeight) {
        dragMode = DragMode::Seek;
        emit seeked(std::max(0.0, timeForX(event->position().x())));
        return;
    }

    int edge = 0;
    const Selection hit = hitTest(pos, &edge);
    // The index in hit is used unchecked further down, so a slot on selectionChanged must not
    // remove items from the project.
    if (!(hit == currentSelection)) {
        currentSelection = hit;
        emit selectionChanged();
        update();
    }
    pressKind = hit.kind;
    pressTime = timeForX(event->position().x());

    if (hit.kind == Clip && edge != 0) {
        dragMode = edge < 0 ? DragMode::TrimStart : DragMode::TrimEnd;
        pressValue = project->videoClips[hit.index].timelineRange.duration;
    } else if (hit.kind == Text) {
        dragMode = DragMode::Move;
        pressValue = project->textOverlays[hit.index].timelineRange.start;
    } else if (hit.kind == Audio) {
        dragMode = DragMode::Move;
        pressValue = project->audioClips[hit.index].timelineRange.start;
    } else {
        dragMode = DragMode::Seek;
        emit seeked(std::max(0.0, pressTime));
    }
}

// The moves have already written their changes into the project, so there is nothing to commit
// here; only the copy kept for a trim is freed.
void TimelineView::mouseReleaseEvent(QMouseEvent*)
{
    dragMode = DragMode::None;
    dragStart.reset();
}

// Trims and moves receive the whole travel since the press, not the step since the last event, so
// events that Qt merges lose nothing.
void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    if (!project)
        return;
    const double t = timeForX(event->position().x());
    switch (dragMode) {
    case DragMode::None: {
        int edge = 0;
        const Selection hit = hitTest(event->position().toPoint(), &edge);
        setCursor(hit.kind == Clip && edge != 0 ? Qt::SizeHorCursor : Qt::ArrowCursor);
        break;
    }
    case DragMode::Seek:
        emit seeked(std::max(0.0, t));
        break;
    case DragMode::TrimStart:
    case DragMode::TrimEnd:
        dragTrim(t - pressTime);
        break;
    case DragMode::Move:
        dragMove(t - pressTime);
        break;
    case DragMode::Pan:
        // Reckoned from the scroll at the press, because timeForX() shifts along with scrollTime.
        // Dragging 100 pixels right at 50 pixels per second from a scroll of 5 s gives 3 s.
        scrollTime = std::max(0.0, pressTime - (event->position().x() - pressPos.x()) / pixelsPerSecond);
        update();
        break;
    }
}

void TimelineView::dragTrim(double travel)
{
    // The page may have replaced the selection while the drag runs (an edit
    // from elsewhere); then there is nothing left to trim.
    const int i = currentSelection.index;
    if (currentSelection.kind != Clip || pressKind != Clip || i < 0 || i >= project->videoClips.size())
        return;
    // Done at the first move, so a mere click on an edge makes no edit. aboutToEdit goes out while
    // the draft is still untouched, which lets a listener take its undo snapshot.
    if (!editStarted) {
        editStarted = true;
        emit aboutToEdit();
        dragStart = std::make_unique<Project>(*project);
    }
    // Every move trims the draft as it was when the drag began by the total
    // travel: a trim clamps texts and overlays to the new end, and clamping
    // move after move would keep what an earlier, shorter move cut off.
    *project = *dragStart;
    // If the end is pulled 3 s to the left and then back to 1 s, the second move has a travel of
    // -1 and trims the original clip by 1 s, not the shortened one by another.
    if (dragMode == DragMode::TrimEnd)
        project->trimTail(i, travel);
    else
        project->trimHead(i, travel);
    emit edited();
    update();
}

// Needs no copy of the draft as dragTrim() does: the new start is always worked out from the start
// at the press, so a text stopped at the end of the track follows the pointer again on the way
// back.
void TimelineView::dragMove(double travel)
{
    const int i = currentSelection.index;
    const int kind = currentSelection.kind;
    // pressValue belongs to the kind of item that was pressed; applied to another kind it would
    // throw that item to an unrelated time.
    if (kind != pressKind || i < 0)
        return;
    if (kind == Text ? i >= project->textOverlays.size()
                     : (kind != Audio || i >= project->audioClips.size()))
        return;
    if (!editStarted) {
        editStarted = true;
        emit aboutToEdit();
    }
    const double newStart = std::max(0.0, pressValue + travel);
    TimeRange& range = kind == Text ? project->textOverlays[i].timelineRange
                                    : project->audioClips[i].timelineRange;
    const QString id = kind == Text ? project->textOverlays[i].id : project->audioClips[i].id;
    const QString compound = id.isEmpty() ? QString() : compoundContaining(project->raw, id);
    if (!compound.isEmpty()) {
        // moveCompound() takes a distance, so it gets the difference from where the item is now.
        // Pressed at 4 s, a travel of 2 passes 2; with the item then at 6 s, a travel of 3 passes
        // 7 - 6 = 1.
        project->moveCompound(compound, newStart - range.start);
    } else if (kind == Text) {
        // A text never reaches past the end of the main track.
        range.start = std::min(newStart, std::max(0.0, project->videoEnd() - range.duration));
    } else {
        range.start = newStart;
    }
    emit edited();
    update();
}

// Ctrl zooms, a plain wheel scrolls the lanes while their bar is shown, and otherwise, or with
// Shift, the wheel scrolls through time.
void TimelineView::wheelEvent(QWheelEvent* event)
{
    const double x = event->position().x();
    if (event->modifiers() & Qt::ControlModifier) {
        // High-resolution wheels send a notch in several smaller events: the
        // angle is summed and each whole notch is one step.
        zoomAngle += event->angleDelta().y();
        // Integer division cuts towards zero, so both directions work alike: -150 is one step out
        // with -30 left for the next event.
        const int steps = zoomAngle / 120;
        zoomAngle -= steps * 120;
        if (steps != 0) {
            // Keeps the time under the pointer in place. With no scroll and 50 pixels per second,
            // 100 pixels right of the header is 2 s; one notch in makes it 62.5 if the limits
            // allow, and the scroll becomes 2 - 1.6 = 0.4 s. Near the start the clamp at 0 takes
            // precedence.
            const double anchor = (std::floor(x) - kHeaderWidth) / pixelsPerSecond + scrollTime;
            pixelsPerSecond *= std::pow(1.25, steps);
            pixelsPerSecond = std::clamp(pixelsPerSecond, kMinZoom, kMaxZoom);
            scrollTime = std::max(0.0, anchor - (x - kHeaderWidth) / pixelsPerSecond);
        }
    } else if (laneBar->isVisible() && event->angleDelta().y() != 0 && !(event->modifiers() & Qt::ShiftModifier)) {
        // Lanes that don't fit: the wheel scrolls them, as the bar does.
        laneBar->setValue(laneBar->value() - event->angleDelta().y() * kRowPitch / 120);
    } else {
        // The horizontal angle serves when there is no vertical one, as with a sideways wheel. A
        // notch of 120 moves the view by 60 pixels at any zoom, which is 1.2 s at 50 pixels per
        // second.
        const int d = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        scrollTime = std::max(0.0, scrollTime - d / pixelsPerSecond * 0.5);
    }
    event->accept();
    update();
}

void TimelineView::keyPressEvent(QKeyEvent* event)
{
    // Only a bare S splits; with a modifier the key goes on to QWidget, so shortcuts such as
    // Ctrl+S are not taken here.
    if (event->key() == Qt::Key_S && event->modifiers() == Qt::NoModifier) {
        emit splitRequested();
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        emit deleteRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), kBackground);
    if (!project) {
        p.setPen(kSecondaryText);
        p.drawText(rect(), Qt::AlignCenter, tr("Open a draft or import media to start editing."));
        return;
    }

    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    const int lanesWanted = lanesHeight();
    // The test compares exactly what updateLaneBar() sets, so it turns false once the bar fits and
    // paints don't keep queuing one another. The call is queued because showing or moving a child
    // widget inside a paint would ask for further paints.
    if ((lanesWanted > height()) != laneBar->isVisible() || laneBar->maximum() != std::max(0, lanesWanted - height()))
        // An edit changed the lanes: the bar is fitted after this paint.
        QMetaObject::invokeMethod(this, &TimelineView::updateLaneBar, Qt::QueuedConnection);
    paintRuler(p);
    // Rows scrolled up pass under the ruler, not over it.
    p.save();
    p.setClipRect(QRect(0, kRowTop, width(), height() - kRowTop));
    for (const Row& row : rows())
        paintRow(p, row);
    p.restore();

    const int x = xForTime(playheadTime);
    // Drawn after the rows to lie on top of them, and left out when scrolled off to the left,
    // where it would cross the lane labels.
    if (x >= kHeaderWidth) {
        p.setPen(QPen(kAccent, 2));
        p.drawLine(x, 0, x, height());
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        const QPointF triangle[3] = {QPointF(x - 6, 0), QPointF(x + 6, 0), QPointF(x, 8)};
        p.drawPolygon(triangle, 3);
    }
}

// Takes the smallest step that puts at least 70 pixels between ticks so the labels don't collide:
// at 50 pixels per second, 0.5 s gives 25 and 1 s gives 50, so the ticks stand 2 s apart.
QList<TimelineView::Tick> TimelineView::rulerTicks() const
{
    static constexpr double kSteps[] = {0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
    double step = 1;
    for (double s : kSteps) {
        if (s * pixelsPerSecond >= 70) {
            step = s;
            break;
        }
    }
    QList<Tick> ticks;
    // Only the ticks inside the view are counted, from indexes computed in
    // floating point: a far-off scroll (a huge time from a draft) would
    // overflow a 64-bit count or round it to the same tick for ever.
    const double first = std::ceil(std::max(0.0, timeForX(kHeaderWidth)) / step);
    const double last = std::floor(timeForX(width()) / step);
    constexpr double kExact = 9007199254740992.0; // 2^53: every integer below is a double
    if (!finite(first) || !finite(last) || last > kExact)
        return ticks;
    for (double k = first; k <= last; ++k) {
        const double t = k * step;
        const int x = xForTime(t);
        if (x >= width())
            break;
        if (x < kHeaderWidth)
            continue;
        QString label;
        if (step < 1) {
            label = QString::number(t, 'f', 1);
        } else {
            // Steps from 1 s up fall on whole seconds, and rounding removes any floating-point
            // remainder. 125 s reads 2:05; minutes don't carry into hours, so 3600 s reads 60:00.
            const qint64 s = std::llround(t);
            label = QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
        }
        ticks.append(Tick{x, label});
    }
    return ticks;
}

void TimelineView::paintRuler(QPainter& p)
{
    p.fillRect(QRect(0, 0, width(), kRulerHeight), kWell);
    p.setPen(kSecondaryText);
    for (const Tick& tick : rulerTicks()) {
        p.drawLine(tick.x, 18, tick.x, kRulerHeight);
        p.drawText(QPoint(tick.x + 3, 16), tick.label);
    }
}

void TimelineView::paintRow(QPainter& p, const Row& row)
{
    const QRect band = row.rect.adjusted(kHeaderWidth, 0, 0, 0);
    p.fillRect(band, kWell.lighter(115));
    p.setPen(kSecondaryText);
    p.drawText(QRect(0, row.rect.top(), kHeaderWidth, row.rect.height()), Qt::AlignCenter, row.label);

    p.save();
    // The lane label is drawn before this clip is set; from here on, items scrolled off to the
    // left can't paint over it.
    p.setClipRect(band);
    const QFontMetrics metrics = p.fontMetrics();
    // The label is made only for an item wide enough to show it.
    const auto item = [&](int kind, int index, const QColor& colour, const auto& makeLabel) {
        const QRect r = itemRect(kind, index, row);
        // Items wholly outside the band cost nothing to skip.
        if (r.right() < band.left() || r.left() > band.right())
            return;
        const bool selected = currentSelection == Selection{kind, index};
        p.setPen(selected ? QPen(Qt::white, 2) : QPen(colour.darker(160), 1));
        p.setBrush(selected ? colour.lighter(120) : colour);
        p.drawRoundedRect(r, 5, 5);
        // An item too narrow for any text gets no label (and costs no text
        // shaping, which dominates a paint of a zoomed-out draft).
        const int room = r.width() - 10;
        if (room <= 0)
            return;
        const QString label = makeLabel();
        if (label.isEmpty())
            return;
        p.setPen(Qt::white);
        // Labels come from drafts and file names: drawn as plain text.
        p.drawText(r.adjusted(6, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   metrics.elidedText(label, Qt::ElideRight, room));
    };
    // Searches the draft's raw data, so it is called only from the label makers, which run only
    // for items in view and wide enough for text. An empty id belongs to no compound.
    const auto inCompound = [this](const QString& id) {
        return !id.isEmpty() && !compoundContaining(project->raw, id).isEmpty();
    };

    switch (row.kind) {
    case Clip:
        for (int i = 0; i < project->videoClips.size(); ++i) {
            const VideoClip& c = project->videoClips[i];
            item(Clip, i, kClipColour, [&c] {
                QString label = mediaBaseName(c.assetID);
                // A speed within 0.01 of normal shows nothing. Three significant digits keep the
                // label short: 1.5 reads 1.5× and a third reads 0.333×.
                if (std::abs(c.speed - 1) > 0.01)
                    label += QStringLiteral("  %1×").arg(QString::number(c.speed, 'g', 3));
                if (c.raw.value(QLatin1String("isReversed")).toBool())
                    label += QStringLiteral("  REV");
                return label;
            });
        }
        break;
    case Overlay:
        for (int i = 0; i < project->overlays.size(); ++i) {
            const kavo::Overlay& o = project->overlays[i];
            if (o.layer == row.index)
                item(Overlay, i, kOverlayColour, [&o] { return mediaBaseName(o.video.assetID); });
        }
        break;
    case Text:
        for (int i = 0; i < project->textOverlays.size(); ++i) {
            const TextOverlay& t = project->textOverlays[i];
            if (t.lane != row.index)
                continue;
            // simplified() turns line breaks and runs of spaces into single spaces, so a text of
            // several lines fits the one-line label.
            item(Text, i, t.isCaption ? kCaptionColour : kTextColour,
                 [&] { return (inCompound(t.id) ? kCompoundMark : QString()) + t.text.simplified(); });
        }
        break;
    case Audio:
        for (int i = 0; i < project->audioClips.size(); ++i) {
            const AudioClip& a = project->audioClips[i];
            if (a.lane == row.index)
                item(Audio, i, kAudioColour, [&] { return (inCompound(a.id) ? kCompoundMark : QString()) + a.title; });
        }
        break;
    default:
        break;
    }
    p.restore();
}

} // namespace kavo
