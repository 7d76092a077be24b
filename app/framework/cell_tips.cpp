/*
 * Works out and shows the tooltips of cells whose column is too narrow. The delegate's helpEvent
 * asks CellToolTip for the text, which in turn asks CellIsCut to compare the delegate's size hint
 * with the rectangle the view gives the cell.
 */
#include "app/framework/cell_tips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace app {

bool CellIsCut(const QAbstractItemView* view, const QModelIndex& index)
{
    if (!view || !index.isValid())
        return false;
    const QRect rect = view->visualRect(index);
    if (rect.isEmpty())
        return false;
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.decorationSize = view->iconSize();
    option.widget = view;
    option.rect = rect;
    const QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
    if (!delegate)
        return false;
    // The hint is the width the delegate wants for the whole content: 120 in a column of 100 is
    // cut, 100 in 100 is not.
    return delegate->sizeHint(option, index).width() > rect.width();
}

QString CellToolTip(const QAbstractItemView* view, const QModelIndex& index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    QString own = index.data(Qt::ToolTipRole).toString();
    // The list's model answers a cell's own text when its row has no
    // tooltip of its own.
    if (own == text)
        own.clear();
    // A cut cell "Song" whose row has the tooltip "failed" gives "Song", a line break and
    // "failed".
    QString tip = !text.isEmpty() && CellIsCut(view, index) ? text : QString();
    if (!own.isEmpty())
        tip = tip.isEmpty() ? own : tip + QLatin1Char('\n') + own;
    return tip;
}

bool CCellTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = CellToolTip(view, index);
    if (tip.isEmpty()) {
        // The tip of the cell the mouse came from may still be up, so it is taken down when this
        // cell has none.
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(event->globalPos(), tip, view ? view->viewport() : nullptr,
                           option.rect);
    }
    return true;
}

} // namespace app
