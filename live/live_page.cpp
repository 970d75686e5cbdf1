#include "live/live_page.h"

#include "core/settings.h"
#include "live/panel_builders.h"

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kavo {

namespace {

// Marks a moment row as queued for rendering.
constexpr int QueuedRole = Qt::UserRole + 1;

QString clockText(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

LivePage::LivePage(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    QFrame* panel = makePanel(this);
    auto* column = new QVBoxLayout(panel);
    column->addWidget(makeHeading(tr("Preview"), panel));
    previewLabel = new QLabel(panel);
    previewLabel->setObjectName(QStringLiteral("Big"));
    column->addWidget(previewLabel);
    statusLabel = new QLabel(panel);
    statusLabel->setObjectName(QStringLiteral("liveStatus"));
    statusLabel->setWordWrap(true);
    column->addWidget(statusLabel);
    column->addWidget(makeHeading(tr("Moments"), panel));
    momentsList = new QListWidget(panel);
    column->addWidget(momentsList, 1);
    layout->addWidget(panel);
}

bool LivePage::isLive() const
{
    return live;
}

void LivePage::startPreview()
{
    if (live)
        return;
    const QSize canvas = liveCanvasSize();
    previewLabel->setText(tr("Canvas %1 × %2 at %3 fps").arg(canvas.width()).arg(canvas.height()).arg(liveFps()));
    showStatus(tr("No camera, screen or microphone is captured in this build."));
}

void LivePage::toggleLive()
{
    live = !live;
    if (live) {
        liveClock.start();
        showStatus(tr("On air — no destination receives this stream in this build."));
    } else {
        showStatus(tr("Stream ended."));
    }
    emit liveChanged(live);
}

void LivePage::markMoment()
{
    if (!live)
        return;
    auto* item = new QListWidgetItem(tr("Moment at %1").arg(clockText(liveClock.elapsed())), momentsList);
    item->setData(QueuedRole, false);
    showStatus(tr("Moment marked."));
}

void LivePage::queueMomentAndNext()
{
    if (momentsList->count() == 0)
        return;
    int row = momentsList->currentRow();
    if (row < 0)
        row = 0;
    QListWidgetItem* item = momentsList->item(row);
    if (!item->data(QueuedRole).toBool()) {
        item->setData(QueuedRole, true);
        item->setText(QStringLiteral("✓ ") + item->text());
    }
    for (int next = row + 1; next < momentsList->count(); ++next) {
        if (!momentsList->item(next)->data(QueuedRole).toBool()) {
            momentsList->setCurrentRow(next);
            return;
        }
    }
}

void LivePage::renderQueuedMoments()
{
    bool anyQueued = false;
    for (int i = 0; i < momentsList->count(); ++i)
        anyQueued = anyQueued || momentsList->item(i)->data(QueuedRole).toBool();
    if (!anyQueued)
        return;
    // No recording is ever saved by this page, so queued moments always wait.
    showStatus(tr("Queued moments render once the stream has ended and the recording is saved."));
}

void LivePage::showStatus(const QString& text)
{
    statusLabel->setText(text);
}

} // namespace kavo
