/*
 * Keeps a flat table in plain vectors and answers Qt's view from them through rowCount, data and
 * headerData. Columns, rows and icons are stored apart: a row may hold fewer cells than there are
 * columns, and its image is just a number looked up in the icons when the view asks. The changing
 * methods bracket insertions and clearing with Qt's begin and end calls, and report edits in place
 * with dataChanged for the cells and role concerned.
 */
#include "app/framework/report_model.h"

#include <algorithm>

namespace app {

// A valid parent is a cell of the table, and cells have no children, so only the invalid root
// index reports rows. Without this a view that handles trees would find the whole table again
// below each cell.
int ReportModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ReportModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()) ||
        index.column() >= static_cast<int>(m_columns.size()))
        return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    // The row's own tooltip wins in each column. An empty one falls through to the display case,
    // so hovering shows the cell's text in full even where the column cuts it short.
    case Qt::ToolTipRole:
        if (!row.toolTip.isEmpty())
            return row.toolTip;
        [[fallthrough]];
    case Qt::DisplayRole: {
        const auto column = static_cast<std::size_t>(index.column());
        // Cells that were never set lie past the end of the row's vector and read as an empty
        // string, which lets short rows stay short.
        return column < row.cells.size() ? row.cells[column] : QString();
    }
    case Qt::DecorationRole:
        // The image number is checked here rather than when it is stored, so rows can be filled
        // before SetIcons is called. With 4 icons, -1 or 7 simply draws nothing.
        if (index.column() == 0 && row.image >= 0 && row.image < static_cast<int>(m_icons.size()))
            return m_icons[static_cast<std::size_t>(row.image)];
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns[static_cast<std::size_t>(index.column())].alignment |
                                   Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[static_cast<std::size_t>(section)].heading;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(m_columns[static_cast<std::size_t>(section)].alignment |
                                   Qt::AlignVCenter);
    return {};
}

int ReportModel::InsertColumn(int column, const QString& heading, Qt::Alignment alignment)
{
    const int count = static_cast<int>(m_columns.size());
    // A position outside 0..count means "append": with 3 columns both -1 and 9 become 3. The
    // return value tells the caller where the column really went; InsertRow does the same for
    // rows.
    if (column < 0 || column > count)
        column = count;
    beginInsertColumns(QModelIndex(), column, column);
    m_columns.insert(m_columns.begin() + column, Column{heading, alignment});
    for (Row& row : m_rows) {
        // Texts at or right of the new column must move along with their headings: cells {a, b}
        // with a column inserted at 1 become {a, "", b}. A row with only {a} needs nothing, as its
        // missing cells already read as empty.
        if (static_cast<int>(row.cells.size()) > column)
            row.cells.insert(row.cells.begin() + column, QString());
    }
    endInsertColumns();
    return column;
}

void ReportModel::Clear()
{
    // An empty model skips the reset, which would make the view drop its selection and scroll
    // position for nothing. Columns and icons survive a Clear.
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    endResetModel();
}

int ReportModel::InsertRow(int row, const QString& text, int image)
{
    const int count = static_cast<int>(m_rows.size());
    if (row < 0 || row > count)
        row = count;
    // Qt requires the announcement before the vector changes and endInsertRows after it, since
    // views and persistent indexes adjust their row numbers between the two.
    beginInsertRows(QModelIndex(), row, row);
    Row item;
    // Only the first cell is created; SetText adds the others when they get a text.
    item.cells.push_back(text);
    item.image = image;
    m_rows.insert(m_rows.begin() + row, std::move(item));
    endInsertRows();
    return row;
}

bool ReportModel::SetText(int row, int column, const QString& text)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 ||
        column >= std::max<int>(1, static_cast<int>(m_columns.size())))
        return false;
    auto& cells = m_rows[static_cast<std::size_t>(row)].cells;
    // Writing column 3 of a row with one cell grows it to four, leaving cells 1 and 2 empty.
    if (static_cast<int>(cells.size()) <= column)
        cells.resize(static_cast<std::size_t>(column) + 1);
    cells[static_cast<std::size_t>(column)] = text;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
    return true;
}

QString ReportModel::Text(int row, int column) const
{
    // A bad position and a cell never set both give an empty string, so the result can't tell them
    // apart.
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0)
        return {};
    const auto& cells = m_rows[static_cast<std::size_t>(row)].cells;
    return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)]
                                                   : QString();
}

bool ReportModel::SetImage(int row, int image)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    m_rows[static_cast<std::size_t>(row)].image = image;
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {Qt::DecorationRole});
    return true;
}

int ReportModel::Image(int row) const
{
    // The same -1 answers for a missing row and for a row without an image.
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return -1;
    return m_rows[static_cast<std::size_t>(row)].image;
}

bool ReportModel::SetToolTip(int row, const QString& text)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    m_rows[static_cast<std::size_t>(row)].toolTip = text;
    // The tooltip applies to the whole row, so the change spans column 0 to the last one, 3 when
    // there are four columns. The floor of 0 keeps the column from becoming -1 while there are
    // none.
    const int last = std::max(0, static_cast<int>(m_columns.size()) - 1);
    emit dataChanged(index(row, 0), index(row, last), {Qt::ToolTipRole});
    return true;
}

void ReportModel::SetIcons(std::vector<QIcon> icons)
{
    m_icons = std::move(icons);
    // Icons are drawn in column 0 alone, so that column's cells from first to last row are the
    // ones to repaint. An empty table has no valid index to report.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(m_rows.size()) - 1, 0),
                         {Qt::DecorationRole});
}

} // namespace app
