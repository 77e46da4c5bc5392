#include "mysqltablemodel.h"

MySqlTableModel::MySqlTableModel(QObject *parent, QSqlDatabase db)
    : QSqlTableModel(parent, db)
{
}

Qt::ItemFlags MySqlTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (!index.isValid())
        return f;
    const int column = index.column();
    if (column == 12 || (privilege == 1 && column >= 1 && column <= 5))
        f |= Qt::ItemIsEditable;
    return f;
}

void MySqlTableModel::sort(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order == Qt::AscendingOrder ? 0 : 1;
    QSqlTableModel::sort(column, order);
}

QString MySqlTableModel::orderByClause() const
{
    if (sortColumn == 10 || sortColumn == 11) {
        const QString dir = sortOrder == 0 ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        const QString table = tableName();
        return QStringLiteral("ORDER BY ") + table + QStringLiteral(".\"TestDate\"") + dir + QLatin1Char(',')
            + table + QStringLiteral(".\"TestTime\"") + dir;
    }
    return QSqlTableModel::orderByClause();
}
