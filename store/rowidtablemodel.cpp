#include "rowidtablemodel.h"

#include "database.h"
#include "sqldialect.h"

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
    const QSqlRecord before = primaryValues(row);
    const QString statement = driver->sqlStatement(QSqlDriver::UpdateStatement, keyTable(), changed, true)
        + QStringLiteral(" WHERE ") + unchangedSince(before);
    QSqlQuery query(database());
    if (!query.prepare(statement)) {
        setLastError(query.lastError());
        return false;
    }
    for (int c = 0; c < changed.count(); ++c)
        query.addBindValue(changed.value(c));
    bindUnchangedSince(query, id, before);
    if (!query.exec()) {
        setLastError(query.lastError());
        return false;
    }
    return writtenOrChangedElsewhere(query, id);
}

QString RowIdTableModel::unchangedSince(const QSqlRecord &before) const
{
    // The row as this page read it: another PC (or another program on data.db) may have changed
    // or removed it since, and a write must not silently undo that.
    QString condition = keyColumn + QStringLiteral(" = ?");
    QSqlDriver *driver = database().driver();
    const QString same = SqlDialect::sameValue(database());
    for (int c = 0; c < before.count(); ++c)
        condition += QStringLiteral(" AND ") + driver->escapeIdentifier(before.fieldName(c), QSqlDriver::FieldName)
            + same + QLatin1Char('?');
    return condition;
}

void RowIdTableModel::bindUnchangedSince(QSqlQuery &query, qint64 id, const QSqlRecord &before) const
{
    query.addBindValue(id);
    for (int c = 0; c < before.count(); ++c)
        query.addBindValue(before.value(c));
}

bool RowIdTableModel::writtenOrChangedElsewhere(const QSqlQuery &query, qint64 id)
{
    if (query.numRowsAffected() > 0)
        return true;
    QSqlQuery exists(database());
    exists.prepare(QStringLiteral("SELECT 1 FROM ") + keyTable() + QStringLiteral(" WHERE ") + keyColumn
                   + QStringLiteral(" = ?"));
    exists.addBindValue(id);
    const bool removed = exists.exec() && !exists.next();
    setLastError(QSqlError(removed ? QStringLiteral("the row was removed meanwhile")
                                   : QStringLiteral("the row was changed meanwhile"),
                           QString(), QSqlError::TransactionError));
    emit rowChangedElsewhere(removed);
    return false;
}

bool RowIdTableModel::deleteRowFromTable(int row)
{
    const qint64 id = rowIdOf(row);
    if (id < 0)
        return QSqlTableModel::deleteRowFromTable(row);
    const QSqlRecord before = primaryValues(row);
    QSqlQuery query(database());
    if (!query.prepare(QStringLiteral("DELETE FROM ") + keyTable() + QStringLiteral(" WHERE ")
                       + unchangedSince(before))) {
        setLastError(query.lastError());
        return false;
    }
    bindUnchangedSince(query, id, before);
    if (!query.exec()) {
        setLastError(query.lastError());
        return false;
    }
    return writtenOrChangedElsewhere(query, id);
}
