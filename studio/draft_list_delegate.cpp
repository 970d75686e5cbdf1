#include "studio/draft_list_delegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

namespace kavo {

QString fitDraftRowText(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i)
        lines[i] = metrics.elidedText(lines.at(i), i == 0 ? Qt::ElideMiddle : Qt::ElideRight, std::max(width, 0));
    return lines.join(QLatin1Char('\n'));
}

QSize DraftListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // No width of its own: the list gives every row its full width.
    return QSize(0, QStyledItemDelegate::sizeHint(option, index).height());
}

void DraftListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->rect.isEmpty())
        return; // measuring, not painting
    const QWidget* view = option->widget;
    const QStyle* style = view ? view->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, option, view);
    // The style keeps a small margin inside the text area on both sides.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The delegate has already turned the text's line breaks into line separators.
    QString text = option->text;
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text = fitDraftRowText(text, option->fontMetrics, textRect.width() - 2 * margin);
    option->text = text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    option->textElideMode = Qt::ElideNone;
}

} // namespace kavo
