/*
 * Keeps a time-ordered list of moments that manual marks, gifts and chat bursts all enter through
 * mark, which turns away near duplicates. Each chat message passes through the spike detector,
 * whose sliding window of arrival times decides whether to mark. The changed signal goes out after
 * the list is updated and sorted.
 */
#include "live/moment_list.h"

#include "model/json_fields.h"

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

constexpr double kClosest = 2.0;
constexpr int kGiftAmount = 99;
constexpr qint64 kWindowMs = 90000;
constexpr qint64 kRecentMs = 8000;
constexpr int kLeastRecent = 6;
constexpr double kBackgroundSeconds = 82.0;
constexpr double kFactor = 3.5;
constexpr qint64 kQuietMs = 45000;

}  // namespace

QString Moment::kindName() const
{
    switch (kind) {
    case Marked:
        return QStringLiteral("marked");
    case ChatSpike:
        return QStringLiteral("chat spike");
    case Gift:
        return QStringLiteral("gift");
    default:
        return QString();
    }
}

QString Moment::timeLabel() const
{
    // Halves round away from zero; a time that isn't a number shows as 0.
    const double rounded = std::isfinite(time) ? std::round(time) : 0.0;
    // The clamp keeps the cast within qint64. 3725.5 rounds to 3726 and shows as 01:02:06.
    const qint64 s = qint64(std::clamp(rounded, -9.0e15, 9.0e15));
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1:%2:%3").arg(two(s / 3600), two((s % 3600) / 60), two(s % 60));
}

bool ChatSpikeDetector::add(const QDateTime& now)
{
    times.push_back(now);
    while (!times.empty() && times.front().msecsTo(now) > kWindowMs)
        times.pop_front();
    // The message is already recorded, so chat during the quiet time still counts towards later
    // rates.
    if (lastSpike && lastSpike->msecsTo(now) < kQuietMs)
        return false;
    int recent = 0;
    for (const QDateTime& t : times) {
        if (t.msecsTo(now) <= kRecentMs)
            ++recent;
    }
    if (recent < kLeastRecent)
        return false;
    const int rest = std::max(int(times.size()) - recent, 1);
    // Compares messages per second, recent / 8 against rest / 82. Six recent give 0.75, so 17
    // older ones (17 / 82 * 3.5 = 0.73) allow a spike and 18 (0.77) don't.
    if (rest / kBackgroundSeconds * kFactor >= recent * 0.125)
        return false;
    lastSpike = now;
    return true;
}

void ChatSpikeDetector::clear()
{
    times.clear();
    lastSpike.reset();
}

MomentList::MomentList(QObject* parent) : QObject(parent) {}

std::optional<Moment> MomentList::mark(double time, int kind)
{
    for (const Moment& m : list) {
        if (std::abs(m.time - time) < kClosest)
            return std::nullopt;
    }
    Moment m;
    m.id = newId();
    m.time = time;
    m.kind = kind;
    list.append(m);
    std::stable_sort(list.begin(), list.end(), [](const Moment& a, const Moment& b) { return a.time < b.time; });
    emit changed();
    return m;
}

void MomentList::onChatMessage(double time, const QDateTime& nowUtc)
{
    // The detector's quiet time starts even if mark then refuses the moment.
    if (spikes.add(nowUtc))
        mark(time, Moment::ChatSpike);
}

void MomentList::onGift(double time, int amount)
{
    // Marking the gift first means a chat spike at the same time is refused as too close, so the
    // moment stays a gift.
    if (amount >= kGiftAmount)
        mark(time, Moment::Gift);
}

std::optional<Moment> MomentList::nextAfter(const QString& id) const
{
    const qsizetype n = list.size();
    if (n == 0)
        return std::nullopt;
    qsizetype a = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (list[i].id == id)
            a = i;
    }
    for (qsizetype j = 1; j <= n; ++j) {
        // An unknown id leaves a at -1, so the search starts at index 0; with id at index 1 of 3
        // it visits 2, 0, 1.
        const Moment& m = list[(n + a + j) % n];
        if (m.queued || m.id == id)
            continue;
        return m;
    }
    return std::nullopt;
}

void MomentList::setQueued(const QString& id, bool queued)
{
    for (Moment& m : list) {
        if (m.id == id)
            m.queued = queued;
    }
    emit changed();
}

QList<Moment> MomentList::queuedMoments() const
{
    QList<Moment> out;
    for (const Moment& m : list) {
        if (m.queued)
            out.append(m);
    }
    return out;
}

void MomentList::clear()
{
    list.clear();
    // Otherwise old messages and a running quiet time would affect the next stream.
    spikes.clear();
    emit changed();
}

}  // namespace kavo
