/*
 * Decides when a gift becomes a line of chat and how that line reads. A gift that can't streak is
 * shown at once, while a streak's updates wait in pending until its end event comes or a sweep
 * finds the streak idle. The sweep moves such a streak's key to flushed, so that a late end isn't
 * shown again. Neither path reads a clock: the caller passes the time and has to keep calling
 * sweep, or a streak without an end never appears.
 */
#include "live/chat/tiktok_gifts.h"

#include <QLocale>

#include <algorithm>
#include <limits>

namespace kavo::tiktok {

namespace {

constexpr qint64 kIdleMs = 12000;
constexpr qint64 kForgetFlushedMs = 60000;

}  // namespace

bool RecentIds::insert(const QString& id)
{
    if (id.isEmpty() || id == QLatin1String("0"))
        return true;
    if (seen.contains(id))
        return false;
    seen.insert(id);
    order.push_back(id);
    // order and seen hold the same ids, so both drop the oldest together. A limit of 0 or less
    // empties them, and then every id counts as new.
    while (order.size() > size_t(std::max(limit, 0))) {
        seen.remove(order.front());
        order.pop_front();
    }
    return true;
}

QString streakKey(const QString& user, int giftId, const QString& groupId)
{
    return QStringLiteral("%1|%2|%3").arg(user, QString::number(giftId), groupId);
}

QList<SentGift> GiftCombos::update(const Gift& gift, const QString& user, const QString& author, const QDateTime& nowUtc)
{
    const SentGift sent{author, gift};
    if (!gift.streakable)
        return {sent};
    const QString key = streakKey(user, gift.giftId, gift.groupId);
    if (gift.repeatEnd) {
        pending.remove(key);
        if (flushed.remove(key) > 0)
            return {};
        // The end event's own count is shown, not the one kept in pending.
        return {sent};
    }
    // A repeat after the sweep reopens the streak, so its end is shown again with the newer count.
    flushed.remove(key);
    pending.insert(key, qMakePair(sent, nowUtc));
    return {};
}

QList<SentGift> GiftCombos::sweep(const QDateTime& nowUtc)
{
    for (auto it = flushed.begin(); it != flushed.end();) {
        if (it.value().msecsTo(nowUtc) >= kForgetFlushedMs)
            it = flushed.erase(it);
        else
            ++it;
    }
    QList<SentGift> out;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it.value().second.msecsTo(nowUtc) >= kIdleMs) {
            out.append(it.value().first);
            flushed.insert(it.key(), nowUtc);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    // Hash order is arbitrary; sorting makes the order by author predictable.
    std::sort(out.begin(), out.end(), [](const SentGift& a, const SentGift& b) {
        return QString::compare(a.author, b.author, Qt::CaseSensitive) < 0;
    });
    return out;
}

int giftAmount(const Gift& gift)
{
    // 3000 × 1000000 is 3000000000, too big for an int, and gives 2147483647.
    const qint64 amount = qint64(gift.repeatCount) * qint64(gift.diamondCount);
    return int(std::clamp<qint64>(amount, 0, std::numeric_limits<int>::max()));
}

QString giftText(const Gift& gift)
{
    QString text = gift.repeatCount < 2 ? QStringLiteral("sent ") + gift.giftName
                                        : QStringLiteral("sent %1 ×%2").arg(gift.giftName, QString::number(gift.repeatCount));
    const int amount = giftAmount(gift);
    if (amount > 0)
        text += QStringLiteral(" · %1 coin%2").arg(QLocale().toString(amount), amount == 1 ? QString() : QStringLiteral("s"));
    return text;
}

}  // namespace kavo::tiktok
