#pragma once

// The chat list's rows. A word-wrapped row's height costs a text layout
// (and, for colour emoji, decoding the glyphs' pictures), and the list asks
// every row for it whenever rows come or go. Each row is measured once for
// the width it is shown at; rows keep their size until the list's width
// changes.

#include <QHash>
#include <QSize>
#include <QStyledItemDelegate>

namespace kavo {

class ChatRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The item data role holding a row's serial, which keys its measure.
    static constexpr int SerialRole = Qt::UserRole + 1;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Rows older than this serial are gone: their measures can go too.
    void forgetBefore(quint64 serial);

private:
    struct Measure
    {
        int width = -1;
        QSize size;
    };
    mutable QHash<quint64, Measure> m_measures;
};

} // namespace kavo
