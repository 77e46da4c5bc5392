#include "mysqltablemodel.h"

#include "database.h"
#include "sqldialect.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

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

bool MySqlTableModel::updateRowInTable(int row, const QSqlRecord &values)
{
    QSqlDatabase db = database();
    if (!Database::isPostgresql(db))
        return QSqlTableModel::updateRowInTable(row, values);
    // The base model prepares its update once and keeps it for good; after the connection to a
    // server was opened anew that statement no longer exists there, and a correction made during
    // the outage could never be written. A statement of its own each time works in any session.
    QSqlRecord rec(values);
    emit beforeUpdate(row, rec);
    const QSqlRecord whereValues = primaryValues(row);
    const QString set = db.driver()->sqlStatement(QSqlDriver::UpdateStatement, tableName(), rec, true);
    const QString where = db.driver()->sqlStatement(QSqlDriver::WhereStatement, tableName(), whereValues, true);
    if (set.isEmpty() || where.isEmpty() || row < 0 || row >= rowCount())
        return false;
    QSqlQuery query(db);
    if (!query.prepare(set + QLatin1Char(' ') + where)) {
        setLastError(query.lastError());
        return false;
    }
    for (int i = 0; i < rec.count(); ++i) {
        if (rec.isGenerated(i))
            query.addBindValue(rec.value(i));
    }
    for (int i = 0; i < whereValues.count(); ++i) {
        if (whereValues.isGenerated(i) && !whereValues.isNull(i))
            query.addBindValue(whereValues.value(i));
    }
    if (!query.exec()) {
        setLastError(query.lastError());
        return false;
    }
    return true;
}
