#pragma once
// The rows behind a report list view: texts by row and column and an image
// index per row. Plain vectors, so a row costs what its texts cost and the
// view (uniform row heights) never measures rows one by one.

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include <vector>

namespace app {

class ReportModel : public QAbstractTableModel {
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int InsertColumn(int column, const QString& heading, Qt::Alignment alignment);
    void Clear();
    int InsertRow(int row, const QString& text, int image);
    bool SetText(int row, int column, const QString& text);
    QString Text(int row, int column) const;
    // The row's image index (-1: none); only the row's first cell changes.
    bool SetImage(int row, int image);
    int Image(int row) const;
    // A tooltip for every cell of the row; empty: each cell shows its text.
    bool SetToolTip(int row, const QString& text);
    void SetIcons(std::vector<QIcon> icons);

private:
    struct Column {
        QString heading;
        Qt::Alignment alignment;
    };
    struct Row {
        std::vector<QString> cells; // grown on demand, up to the column count
        QString toolTip;
        int image = -1;
    };

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    std::vector<QIcon> m_icons;
};

} // namespace app
