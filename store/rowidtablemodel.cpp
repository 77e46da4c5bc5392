#include "rowidtablemodel.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

RowIdTableModel::RowIdTableModel(QObject *parent, QSqlDatabase db)
    : QSqlTableModel(parent, db)
{
}

bool RowIdTableModel::keyed() const
{
    return database().driverName() == QLatin1String("QSQLITE") && !tableName().isEmpty();
}

QString RowIdTableModel::orderByClause() const
{
    const QString clause = QSqlTableModel::orderByClause();
    if (!clause.isEmpty() || !keyed())
        return clause;
    return QStringLiteral("ORDER BY ") + database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName)
        + QStringLiteral(".rowid");
}

bool RowIdTableModel::select()
{
    rowIds.clear();
    if (!QSqlTableModel::select())
        return false;
    if (!keyed())
        return true;
    // Read in the same order as the rows, so that position i of both lists is the same row.
    QSqlQuery query(database());
    query.setForwardOnly(true);
    QString statement = QStringLiteral("SELECT rowid FROM ")
        + database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName);
    if (!filter().isEmpty())
        statement += QStringLiteral(" WHERE ") + filter();
    statement += QLatin1Char(' ') + orderByClause();
    if (!query.exec(statement)) {
        rowIds.clear();
        return true;
    }
    while (query.next())
        rowIds.append(query.value(0).toLongLong());
    return true;
}

qint64 RowIdTableModel::rowIdOf(int row) const
{
    if (!keyed())
        return -1;
    const QModelIndex inQuery = indexInQuery(index(row, 0));
    if (!inQuery.isValid() || inQuery.row() >= rowIds.size())
        return -1;
    return rowIds.at(inQuery.row());
}

bool RowIdTableModel::updateRowInTable(int row, const QSqlRecord &values)
{
    const qint64 id = rowIdOf(row);
    if (id < 0)
        return QSqlTableModel::updateRowInTable(row, values);
    QSqlRecord changed = values;
    for (int c = changed.count() - 1; c >= 0; --c) {
        if (!changed.isGenerated(c))
            changed.remove(c);
    }
    if (changed.isEmpty())
        return true;
    QSqlDriver *driver = database().driver();
    const QString table = driver->escapeIdentifier(tableName(), QSqlDriver::TableName);
    const QString statement = driver->sqlStatement(QSqlDriver::UpdateStatement, table, changed, true)
        + QStringLiteral(" WHERE rowid = ?");
    QSqlQuery query(database());
    if (!query.prepare(statement)) {
        setLastError(query.lastError());
        return false;
    }
    for (int c = 0; c < changed.count(); ++c)
        query.addBindValue(changed.value(c));
    query.addBindValue(id);
    if (!query.exec()) {
        setLastError(query.lastError());
        return false;
    }
    return true;
}

bool RowIdTableModel::deleteRowFromTable(int row)
{
    const qint64 id = rowIdOf(row);
    if (id < 0)
        return QSqlTableModel::deleteRowFromTable(row);
    QSqlQuery query(database());
    if (!query.prepare(QStringLiteral("DELETE FROM ")
                       + database().driver()->escapeIdentifier(tableName(), QSqlDriver::TableName)
                       + QStringLiteral(" WHERE rowid = ?"))) {
        setLastError(query.lastError());
        return false;
    }
    query.addBindValue(id);
    if (!query.exec()) {
        setLastError(query.lastError());
        return false;
    }
    return true;
}
