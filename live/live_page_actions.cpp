// What the Live page does: going live and ending the stream, moments, drafts
// cut from the recording, rendering queued moments, and the lists, the
// clock and the encoder line.

#include "live/live_page.h"

#include "app/theme.h"
#include "core/settings.h"
#include "media/encoders.h"
#include "media/exporter.h"
#include "media/media_probe.h"
#include "model/project.h"
#include "model/project_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QCheckBox>

#include <cmath>

namespace kavo {

namespace {

// The circle is inset by one pixel, so box must be at least diameter + 2 to leave a clear margin
// on every side, as with 12 and 10 or 10 and 8 below.
QIcon dot(const QColor& colour, int box, int diameter)
{
    QPixmap pixmap(box, box);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, diameter, diameter));
    painter.end();
    return QIcon(pixmap);
}

const QColor Normal(242, 242, 245);
const QColor Dim(0x9A, 0x9A, 0xA6);
const QColor LiveGreen(76, 217, 100);
const QColor Highlight(255, 200, 61);
const QColor Failure(255, 107, 107);

// Caps both the waiting batch and the visible list, so one flush never adds more rows than the
// list may keep.
constexpr int kChatRows = 300;

// A recording's clock as people say it: 0:42, 12:07, 1:02:05.
QString clockText(double seconds)
{
    // Negative times count as zero and fractions are dropped, so 59.9 reads 0:59.
    const qint64 s = qint64(std::floor(std::max(seconds, 0.0)));
    const QString minutesSeconds = QStringLiteral("%1:%2").arg((s / 60) % 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    if (s < 3600)
        return minutesSeconds;
    // From an hour on, the minutes are padded too: 3725 s gives 1, 02 and 05, hence 1:02:05.
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Colons in the time label become dots because Windows doesn't allow them in file names: 12:07
// turns into 12.07.
QString clipName(const QString& base, const Moment& moment)
{
    return base + QLatin1Char(' ') + moment.timeLabel().replace(QLatin1Char(':'), QLatin1Char('.')) + QStringLiteral(".mp4");
}

} // namespace

// Runs its own event loop until the user dismisses the box, so the caller continues only after
// that.
void LivePage::warn(const QString& title, const QString& text)
{
    // The text comes from outside (FFmpeg, the file system, the engine): plain.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// One control for both directions. When live, it stops the engine and the chat; otherwise it
// collects targets, starts the engine, and resets the page for the new session only once the start
// has succeeded.
void LivePage::toggleLive()
{
    if (engine.isLive()) {
        engine.stop();
        chat.stop();
        clockLabel->clear();
        return;
    }
    QList<LiveEngine::Target> targets;
    QList<Destination> streamed;
    QStringList leftOut;
    // A destination without a stream target doesn't hold up the others: its name is kept for the
    // message at the end.
    for (const Destination& destination : destinations.enabledDestinations()) {
        const std::optional<StreamTarget> target = destination.streamTarget();
        if (target) {
            targets.append({destination.id, destination.displayName(), target->serverUrl, target->path, target->key,
                            target->tls});
            // The chat later starts with this list, so it covers just the destinations handed to
            // the engine.
            streamed.append(destination);
        } else {
            leftOut << destination.displayName();
        }
    }
    QString recording;
    if (recordCheck->isChecked()) {
        // Read once and used for both the folder and the file, so the two names can't differ if a
        // second passes in between.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        recording = ProjectStore::recordingsRoot() + QStringLiteral("/Record_") + stamp + QStringLiteral("/Kavo Live ")
            + stamp + QStringLiteral(".mp4");
    }
    // A recording alone is enough to start. With neither, the hint depends on whether any
    // destination exists at all, switched on or not.
    if (targets.isEmpty() && recording.isEmpty()) {
        messageLabel->setText(!destinations.destinations().isEmpty()
                                  ? tr("Turn on a destination with a server and stream key, or Record while live.")
                                  : tr("Add a destination first (+ Add), or turn on Record while live."));
        return;
    }
    QString error;
    // A failed start returns before anything is cleared, so the previous session's moments and
    // recording remain usable.
    if (!engine.start(targets, recording, liveVideoKbps(), liveEncoder(), &error)) {
        warn(tr("Couldn't go live"), error);
        return;
    }
    // Everything tied to the last session goes now, including chat rows still waiting for a flush.
    // The empty recordingPath also keeps drafts from being cut out of the old file.
    moments.clear();
    pendingChat.clear();
    chatList->clear();
    openRecordingButton->hide();
    recordingPath.clear();
    recordingSeconds = 0;
    chat.start(streamed);
    if (!leftOut.isEmpty())
        messageLabel->setText(tr("Left out (no server or key): ") + leftOut.join(QStringLiteral(", ")));
    else if (!targets.isEmpty())
        messageLabel->clear();
    else
        messageLabel->setText(tr("Recording only — no destinations are on."));
}

void LivePage::updateClock()
{
    if (!engine.isLive())
        return;
    // Whole seconds only: 3725.8 becomes 3725, which shows as 01:02:05, the minutes being 62 - 60
    // * 1.
    const qint64 s = qint64(engine.elapsedSeconds());
    clockLabel->setText(tr("● LIVE  %1:%2:%3")
                            .arg(s / 3600, 2, 10, QLatin1Char('0'))
                            .arg(s / 60 - 60 * (s / 3600), 2, 10, QLatin1Char('0'))
                            .arg(s % 60, 2, 10, QLatin1Char('0')));
}

void LivePage::markMoment()
{
    if (!engine.isLive())
        return;
    // The confirmation appears only when mark() reports that it took the moment.
    if (moments.mark(engine.elapsedSeconds(), int(Moment::Kind::Marked)))
        messageLabel->setText(tr("Moment marked."));
}

// Queues the selected moment, or the first one if none is selected, then selects the following
// moment, so repeated calls walk down the list. At the last moment the selection isn't moved on.
void LivePage::queueMomentAndNext()
{
    QListWidgetItem* row = momentsList->currentItem();
    if (!row)
        row = momentsList->item(0);
    if (!row)
        return;
    // The id is copied out before the moment changes, because a rebuild such as refreshMoments()
    // deletes the row items and would leave this pointer dangling.
    const QString id = row->data(Qt::UserRole).toString();
    moments.setQueued(id, true);
    const std::optional<Moment> next = moments.nextAfter(id);
    if (!next)
        return;
    // The next row is looked up by id rather than by position, so it is found even if the list was
    // rebuilt in the meantime.
    for (int i = 0; i < momentsList->count(); ++i) {
        if (momentsList->item(i)->data(Qt::UserRole).toString() == next->id) {
            momentsList->setCurrentRow(i);
            return;
        }
    }
}

// Cuts start to end, in seconds of the recording, into a saved project and returns its id, or an
// empty string on failure. An end of 0 or less means the end of the file.
QString LivePage::makeDraftFromRecording(const QString& name, double start, double end)
{
    if (recordingPath.isEmpty())
        return {};
    const MediaInfo info = probeMedia(recordingPath);
    if (!info.ok) {
        warn(tr("Couldn't open the recording"), info.error);
        return {};
    }
    const double stop = end > 0 ? end : info.duration;
    // The end is capped at the probed duration: with 600 s of video, a start of 580 and an end of
    // 610 give 20 s.
    const double length = std::min(info.duration, stop) - start;
    Project project = Project::create(name, liveShape());
    // Only the length is passed here; the offset into the recording is set on the clip afterwards,
    // and without it the draft would not begin at the moment.
    project.appendVideo(recordingPath, length);
    if (!project.videoClips.isEmpty())
        project.videoClips.first().sourceStart = start;
    QString error;
    if (!ProjectStore::save(project, &error)) {
        warn(tr("Couldn't save the draft"), error);
        return {};
    }
    return project.id;
}

void LivePage::openMomentDraft(QListWidgetItem* item)
{
    if (engine.isLive() || recordingPath.isEmpty()) {
        messageLabel->setText(tr("Moments open in Studio once the stream has ended and the recording is saved."));
        return;
    }
    const QString id = item->data(Qt::UserRole).toString();
    for (const Moment& moment : moments.moments()) {
        if (moment.id != id)
            continue;
        // Checked before cutting, since a moment past the end of the file has no picture of its
        // own to show.
        if (outsideRecording(moment)) {
            messageLabel->setText(tr("This moment is outside the recording: the file holds only the first %1.")
                                      .arg(clockText(recordingSeconds)));
            return;
        }
        // The window is clipped to the recording at both ends. For a moment at 5 s with 20 s
        // before and 10 s after, it runs from 0 to 15.
        const double start = std::max(moment.time - moment.before, 0.0);
        const double end = std::min(recordingSeconds, moment.time + moment.after);
        const QString draft = makeDraftFromRecording(tr("Moment ") + moment.timeLabel(), start, end);
        // An empty id needs no message here: makeDraftFromRecording() has already shown its own
        // warning.
        if (!draft.isEmpty())
            emit openProject(draft);
        return;
    }
}

// Exports each queued moment as its own clip into a Clips folder beside the recording. It works on
// a list taken at the start, so taking finished moments off the queue doesn't disturb the loop.
void LivePage::renderQueuedMoments()
{
    const QList<Moment> queued = moments.queuedMoments();
    if (queued.isEmpty())
        return;
    if (engine.isLive() || recordingPath.isEmpty()) {
        messageLabel->setText(tr("Queued moments render once the stream has ended and the recording is saved."));
        return;
    }
    const MediaInfo info = probeMedia(recordingPath);
    if (!info.ok) {
        warn(tr("Couldn't open the recording"), info.error);
        return;
    }
    const QFileInfo recording(recordingPath);
    const QString clips = recording.absolutePath() + QStringLiteral("/Clips");
    QDir().mkpath(clips);
    const QString base = recording.completeBaseName();

    // Each moment owns 100 steps, so three moments span 0 to 300 and the second one half done
    // stands at 150.
    QProgressDialog progress(tr("Rendering moments…"), tr("Cancel"), 0, 100 * int(queued.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    // Shows the dialog at once instead of after Qt's default delay.
    progress.setMinimumDuration(0);
    progress.setValue(0);
    QStringList rendered;
    QStringList failures;
    for (int i = 0; i < queued.size(); ++i) {
        if (progress.wasCanceled())
            break;
        const Moment& moment = queued.at(i);
        // Such a moment is reported and stays queued, and the remaining ones still render.
        if (outsideRecording(moment)) {
            failures << moment.timeLabel() + tr(": outside the recording (the file holds the first %1)")
                                                .arg(clockText(recordingSeconds));
            continue;
        }
        Project project = Project::create(base + QLatin1Char(' ') + moment.timeLabel(), liveShape());
        // With 600 s on disk, a moment at 595 with 20 before and 10 after starts at 575 and lasts
        // 25 s. The half-second floor below matters at the very end: at 599.8 with nothing before,
        // 0.2 s becomes 0.5.
        const double start = std::max(moment.time - moment.before, 0.0);
        // The container's own duration can promise more than reached the
        // disk; the length read back from the file can't.
        const double length = std::max(std::min(recordingSeconds, moment.time + moment.after) - start, 0.5);
        project.appendVideo(recordingPath, length);
        if (!project.videoClips.isEmpty())
            project.videoClips.first().sourceStart = start;
        const QString path = clips + QLatin1Char('/') + clipName(base, moment);
        progress.setLabelText(tr("Rendering %1 of %2 — %3").arg(i + 1).arg(queued.size()).arg(moment.timeLabel()));

        // A fresh exporter for each clip. Its connections end with it, so a cancel reaches only
        // the export that is running.
        Exporter exporter;
        // run() returns only when the clip is finished, so events are processed here to repaint
        // the dialog and deliver a click on Cancel. Timers and other slots of this page can run in
        // the middle of an export too.
        connect(&exporter, &Exporter::progress, &progress, [&progress, i](double fraction) {
            progress.setValue(100 * i + int(100 * fraction));
            QCoreApplication::processEvents();
        });
        // A direct call sets the cancel while run() is still on the stack.
        connect(&progress, &QProgressDialog::canceled, &exporter, &Exporter::cancel, Qt::DirectConnection);
        QString error;
        // Only a finished clip leaves the queue; a failed or cancelled one stays for another try.
        // Cancelling is told apart from failure by the exporter's exact error text, so the two
        // must stay in step.
        if (exporter.run(project, ExportOptions{path, 0, liveEncoder()}, &error)) {
            rendered << path;
            moments.setQueued(moment.id, false);
        } else if (error != QLatin1String("Cancelled.")) {
            failures << moment.timeLabel() + QStringLiteral(": ") + error;
        }
    }
    progress.close();
    if (!failures.isEmpty())
        warn(tr("Some moments didn't render"), failures.join(QLatin1Char('\n')));
    if (!rendered.isEmpty())
        messageLabel->setText(tr("Rendered %1 clip%2 into %3")
                                  .arg(rendered.size())
                                  .arg(rendered.size() == 1 ? QString() : QStringLiteral("s"))
                                  .arg(QDir::toNativeSeparators(clips)));
}

// Path and length are stored before the moments are refreshed, because outsideRecording() reads
// both to decide which rows to dim.
void LivePage::onRecordingSaved(const QString& path, double seconds)
{
    recordingPath = path;
    recordingSeconds = seconds;
    messageLabel->setText(tr("Stream recorded (%1 min) — saved in %2")
                              .arg(QString::number(seconds / 60.0, 'f', 1), QDir::toNativeSeparators(path)));
    openRecordingButton->show();
    refreshMoments();
}

// stoppedAt is where the recording broke off, heldSeconds how much can be read back, and the two
// may differ. If nothing was held, recordingPath isn't set, so drafts and rendering stay
// unavailable.
void LivePage::onRecordingFailed(const QString& path, double stoppedAt, const QString& reason, double heldSeconds)
{
    const QString held = heldSeconds > 0 ? tr("The file holds the first %1.").arg(clockText(heldSeconds))
                                         : tr("Nothing of it reached the file.");
    messageLabel->setText(tr("The recording stopped at %1: %2. %3").arg(clockText(stoppedAt), reason, held));
    // What did reach the file can still be cut, but only that.
    if (heldSeconds > 0) {
        recordingPath = path;
        recordingSeconds = heldSeconds;
        openRecordingButton->show();
    }
    refreshMoments();
}

// Answers false while live or without a recording, when the final length isn't known. It judges
// the moment's own time, not its lead-in: with 600 s held, a moment at exactly 600 is already
// outside.
bool LivePage::outsideRecording(const Moment& moment) const
{
    return !recordingPath.isEmpty() && !engine.isLive() && moment.time >= recordingSeconds;
}

void LivePage::refreshDestinations()
{
    // Setting check states makes the list emit itemChanged; blocked here, so the rebuild isn't
    // taken for the user ticking boxes.
    const QSignalBlocker blocker(destinationsList);
    destinationsList->clear();
    for (const Destination& destination : destinations.destinations()) {
        const bool streams = destination.streamTarget().has_value();
        QString text = destination.displayName();
        const bool chatPlatform = destination.platform == QLatin1String("twitch")
            || destination.platform == QLatin1String("youtube") || destination.platform == QLatin1String("tiktok");
        // A missing server or key comes first, so a destination lacking that and its chat setup
        // shows only the former.
        if (!streams)
            text += tr("  — add a server and stream key");
        else if (chatPlatform && !destination.chatReady())
            text += tr("  — chat not set up");
        auto* item = new QListWidgetItem(dot(platformColor(destination.platform), 12, 10), text, destinationsList);
        item->setForeground(streams ? Normal : Dim);
        item->setData(Qt::UserRole, destination.id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(destination.enabled ? Qt::Checked : Qt::Unchecked);
    }
    if (destinations.destinations().isEmpty()) {
        auto* hint = new QListWidgetItem(tr("No destinations yet — + Add one"), destinationsList);
        // Without flags the hint can't be selected or ticked, which matters because it carries no
        // destination id.
        hint->setFlags(Qt::NoItemFlags);
    }
}

void LivePage::refreshMoments()
{
    const QListWidgetItem* current = momentsList->currentItem();
    // Saved before the clear, which deletes the items. The selection is restored by id, and is
    // lost only if that moment no longer exists.
    const QString currentId = current ? current->data(Qt::UserRole).toString() : QString();
    momentsList->clear();
    int queuedCount = 0;
    for (const Moment& moment : moments.moments()) {
        const QString text = (moment.queued ? QStringLiteral("✓ ") : QString()) + moment.timeLabel() + QStringLiteral("   ")
            + moment.kindName();
        const bool outside = outsideRecording(moment);
        auto* item = new QListWidgetItem(outside ? text + tr("   (outside the recording)") : text, momentsList);
        item->setData(Qt::UserRole, moment.id);
        // Being outside the recording outranks being a gift, so such a gift is dimmed rather than
        // highlighted.
        if (outside)
            item->setForeground(Dim);
        else if (moment.kind == int(Moment::Kind::Gift))
            item->setForeground(Highlight);
        if (!currentId.isEmpty() && moment.id == currentId)
            momentsList->setCurrentItem(item);
        queuedCount += moment.queued;
    }
    renderButton->setText(queuedCount > 0 ? tr("Render queued (%1)").arg(queuedCount) : tr("Render queued"));
    // The button follows the queue alone; renderQueuedMoments() itself checks that the stream has
    // ended and a recording exists.
    renderButton->setEnabled(queuedCount > 0);
}

void LivePage::refreshOutputs()
{
    outputsList->clear();
    for (const LiveEngine::OutputStatus& row : engine.outputs()) {
        QString word;
        QColor colour;
        switch (row.state) {
        case LiveOutput::State::Connecting: word = tr("connecting"); colour = Dim; break;
        case LiveOutput::State::Live: word = row.recording ? tr("recording") : tr("live"); colour = LiveGreen; break;
        case LiveOutput::State::Reconnecting: word = tr("reconnecting"); colour = Highlight; break;
        case LiveOutput::State::Failed: word = tr("failed"); colour = Failure; break;
        case LiveOutput::State::Stopped: word = tr("ended"); colour = Dim; break;
        }
        QString text = QStringLiteral("%1 — %2").arg(row.label, word);
        // The bitrate is shown only for a live stream, not for the recording, and an output's
        // message only when it isn't live.
        if (row.state == LiveOutput::State::Live && !row.recording)
            text += tr(" · %1 kbps").arg(qint64(row.kbps));
        if (!row.message.isEmpty() && row.state != LiveOutput::State::Live)
            text += QStringLiteral(" · ") + row.message;
        auto* item = new QListWidgetItem(text, outputsList);
        item->setForeground(colour);
    }
    const QString encoder = engine.encoderDescription();
    encoderLabel->setText(encoder.isEmpty() ? QString() : tr("Encoder: ") + encoderDisplayName(encoder));
}

void LivePage::onChatMessage(const ChatMessage& message)
{
    // Moments need the time the message came; its row can wait for the batch.
    if (engine.isLive()) {
        // Read once, so a gift, which is passed to both calls below, carries the same time in
        // each.
        const double now = engine.elapsedSeconds();
        if (message.kind == ChatMessage::Kind::Gift)
            moments.onGift(now, message.amount);
        moments.onChatMessage(now, QDateTime::currentDateTimeUtc());
    }
    pendingChat.append(message);
    // Only the newest rows can be shown; older ones would be dropped unseen.
    if (pendingChat.size() > kChatRows)
        pendingChat.remove(0, pendingChat.size() - kChatRows);
    // Only an idle timer is started. Restarting it for each message would keep pushing the flush
    // back for as long as the chat stays busy.
    if (!chatFlushTimer->isActive())
        chatFlushTimer->start();
}

void LivePage::flushChat()
{
    if (pendingChat.isEmpty())
        return;
    for (const ChatMessage& message : std::as_const(pendingChat)) {
        // Icons are drawn once per platform and reused, which spares a painting for each row.
        auto it = chatIcons.find(message.platform);
        if (it == chatIcons.end())
            it = chatIcons.insert(message.platform, dot(platformColor(message.platform), 10, 8));
        // Created without a parent so it is fully styled before it enters the list; addItem() then
        // takes ownership.
        auto* item = new QListWidgetItem(*it, message.author + QStringLiteral("  ") + message.text);
        QFont font = item->font();
        if (message.kind == ChatMessage::Kind::Chat) {
            item->setForeground(Normal);
            font.setWeight(QFont::Normal);
        } else {
            item->setForeground(Highlight);
            font.setWeight(QFont::Bold);
        }
        item->setFont(font);
        item->setToolTip(DestinationStore::platformLabel(message.platform));
        // Row numbers shift when old rows are removed, while a serial stays with its row and only
        // grows.
        item->setData(ChatRowDelegate::SerialRole, chatSerial++);
        chatList->addItem(item);
    }
    pendingChat.clear();
    const int extra = chatList->count() - kChatRows;
    if (extra > 0) {
        // Removes the oldest rows in one model change: 340 rows lose the first 40. The first
        // remaining serial then tells the delegate which rows are gone.
        chatList->model()->removeRows(0, extra);
        chatRows->forgetBefore(chatList->item(0)->data(ChatRowDelegate::SerialRole).toULongLong());
    }
    chatList->scrollToBottom();

    const QList<ChatMessage>& recent = chat.recent();
    QStringList lines;
    // Takes the last eight messages at most: 20 start at index 12, while 5 would give -3 and are
    // clamped to 0.
    for (qsizetype i = std::max<qsizetype>(0, recent.size() - 8); i < recent.size(); ++i)
        lines << recent.at(i).author + QStringLiteral(": ") + recent.at(i).text;
    engine.setChatLines(lines);
}

} // namespace kavo
