#pragma once
// Tooltips of list and tree cells: a cell whose text is cut off by its
// column shows the whole text; a tooltip the page set for the row (why it
// failed) comes under it. A cell that shows all its text and has no such
// tooltip shows none.

#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QModelIndex;

namespace app {

// True when the cell's text and image need more width than its column
// gives them.
bool CellIsCut(const QAbstractItemView* view, const QModelIndex& index);

// What the cell's tooltip shows (empty: none).
QString CellToolTip(const QAbstractItemView* view, const QModelIndex& index);

// The delegate that shows CellToolTip; the list and tree controls use it.
class CCellTipDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace app
