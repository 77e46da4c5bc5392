#include "rowidtablemodel.h"

#include "database.h"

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
    return !keySource.isEmpty() && keySourceOf == tableName() && !tableName().isEmpty();
}

void RowIdTableModel::findKey()
{
    if (keySourceOf == tableName())
        return;
    keySourceOf = tableName();
    keySource.clear();
    keyColumn.clear();
    if (tableName().isEmpty())
        return;
    if (database().driverName() == QLatin1String("QSQLITE")) {
        keySource = tableName();
        keyColumn = QStringLiteral("rowid");
        return;
    }
    // A server keeps each of these tables as a base table "<name>_rows" behind a view of the
    // table's own name, ordered by the base table's hidden insertion sequence "seq": that
    // sequence plays the row identity's part.
    if (Database::isPostgresql(database())) {
        QSqlQuery query(database());
        query.prepare(QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = current_schema() "
                                     "AND table_name = ? AND column_name = 'seq'"));
        query.addBindValue(tableName().toLower() + QStringLiteral("_rows"));
        if (query.exec() && query.next()) {
            keySource = tableName().toLower() + QStringLiteral("_rows");
            keyColumn = QStringLiteral("seq");
        }
    }
}

QString RowIdTableModel::keyTable() const
{
    return database().driver()->escapeIdentifier(keySource, QSqlDriver::TableName);
}

QString RowIdTableModel::orderByClause() const
{
    const QString clause = QSqlTableModel::orderByClause();
    // The server's view already lists its rows in the sequence's order, which it does not show.
    if (!clause.isEmpty() || !keyed() || keySource != tableName())
        return clause;
    return QStringLiteral("ORDER BY ") + keyTable() + QLatin1Char('.') + keyColumn;
}

bool RowIdTableModel::select()
{
    rowIds.clear();
    findKey();
    if (!QSqlTableModel::select())
        return false;
    if (!keyed())
        return true;
    // Read in the same order as the rows, so that position i of both lists is the same row.
    QSqlQuery query(database());
    query.setForwardOnly(true);
    // The base table has the view's columns, so the filter and a chosen sort apply there alike.
    QString statement = QStringLiteral("SELECT ") + keyColumn + QStringLiteral(" FROM ") + keyTable();
    if (!filter().isEmpty())
        statement += QStringLiteral(" WHERE ") + filter();
    const QString clause = QSqlTableModel::orderByClause();
    statement += QLatin1Char(' ')
        + (clause.isEmpty() ? QStringLiteral("ORDER BY ") + keyTable() + QLatin1Char('.') + keyColumn : clause);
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
    const QString statement = driver->sqlStatement(QSqlDriver::UpdateStatement, keyTable(), changed, true)
        + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral(" = ?");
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
    if (!query.prepare(QStringLiteral("DELETE FROM ") + keyTable() + QStringLiteral(" WHERE ") + keyColumn
                       + QStringLiteral(" = ?"))) {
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
