#include "mysqltablemodel.h"

#include "sqldialect.h"

#include "store/valuecolumns.h"

#include <QSqlDriver>
#include <QSqlRecord>

MySqlTableModel::MySqlTableModel(QObject *parent, QSqlDatabase db)
    : QSqlTableModel(parent, db)
{
}

Qt::ItemFlags MySqlTableModel::flags(const QModelIndex &index) const
{
    // The plain flags of an abstract model: the base SQL model would make every cell editable.
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (!index.isValid())
        return f;
    const int column = index.column();
    if (column == ValueColumn::Notes || (privilege == 1 && column >= ValueColumn::User && column <= ValueColumn::Surface))
        f |= Qt::ItemIsEditable;
    return f;
}

void MySqlTableModel::sort(int column, Qt::SortOrder order)
{
    if (beforeSort && !beforeSort())
        return;
    sortColumn = column;
    sortOrder = order == Qt::AscendingOrder ? 0 : 1;
    QSqlTableModel::sort(column, order);
}

QString MySqlTableModel::orderByClause() const
{
    // Dates and times are stored as zero-padded text, so text order is chronological; both keys
    // take one direction so that a day's records stay in time order either way.
    if (sortColumn == ValueColumn::Time || sortColumn == ValueColumn::Date) {
        const QString dir = sortOrder == 0 ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        const QString table = tableName();
        const QSqlDatabase db = database();
        return QStringLiteral("ORDER BY ") + table + QLatin1Char('.') + SqlDialect::quotedColumn(db, QStringLiteral("TestDate"))
            + dir + QLatin1Char(',') + table + QLatin1Char('.') + SqlDialect::quotedColumn(db, QStringLiteral("TestTime"))
            + dir;
    }
    // Any other column also keeps its order across a re-binding, as the header still shows it.
    const QSqlRecord fields = record();
    if (sortColumn >= 0 && sortColumn < fields.count()) {
        const QSqlDriver *driver = database().driver();
        const QString dir = sortOrder == 0 ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
        return QStringLiteral("ORDER BY ")
            + driver->escapeIdentifier(tableName(), QSqlDriver::TableName) + QLatin1Char('.')
            + driver->escapeIdentifier(fields.fieldName(sortColumn), QSqlDriver::FieldName) + dir;
    }
    return QSqlTableModel::orderByClause();
}
