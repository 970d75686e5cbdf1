/*
 * Keeps each chat row's size by its serial, so a row is laid out again only when its width
 * changes, and drops the sizes of rows below a given serial.
 */
#include "live/chat_rows.h"

namespace kavo {

QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    bool ok = false;
    const quint64 serial = index.data(SerialRole).toULongLong(&ok);
    if (!ok)
        return QStyledItemDelegate::sizeHint(option, index);
    Measure& measure = m_measures[serial];
    // The row's text isn't compared, so a cached size holds only while the content behind a serial
    // stays the same.
    if (measure.width != option.rect.width() || !measure.size.isValid()) {
        measure.width = option.rect.width();
        measure.size = QStyledItemDelegate::sizeHint(option, index);
    }
    return measure.size;
}

void ChatRowDelegate::forgetBefore(quint64 serial)
{
    for (auto it = m_measures.begin(); it != m_measures.end();) {
        // erase returns the next entry, so the iterator moves on by hand only when nothing was
        // removed.
        if (it.key() < serial)
            it = m_measures.erase(it);
        else
            ++it;
    }
}

} // namespace kavo
