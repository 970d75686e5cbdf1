#pragma once

// Rows of the drafts list: as wide as the list and never wider, so a long
// draft name is shortened in the middle (its start and end tell drafts
// apart) where the list would otherwise scroll sideways to show it. The
// lines under the name (shape, length, date) are shortened at their end.

#include <QStyledItemDelegate>

class QFontMetrics;

namespace kavo {

// The row's text with each line fitted to width: the first line (the name)
// elided in the middle, the others at their end.
QString fitDraftRowText(const QString& text, const QFontMetrics& metrics, int width);

class DraftListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace kavo
