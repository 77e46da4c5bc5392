#include "mysqltablemodel.h"

#include "database.h"
#include "changereason.h"
#include "deletedrecords.h"
#include "serverlisting.h"
#include "sqldialect.h"
#include "store/auditlog.h"
#include "store/valuecolumns.h"

#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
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

QVariant MySqlTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant header = QSqlTableModel::headerData(section, orientation, role);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !Database::isPostgresql(database()))
        return header;
    const QString field = record().fieldName(section);
    if (!field.isEmpty() && header.toString() == field)
        return AuditLog::columnName(field);
    return header;
}

bool MySqlTableModel::paged() const
{
    return Database::isPostgresql(database()) && tableName().compare(QLatin1String("value"), Qt::CaseInsensitive) == 0
        && record().count() > ValueColumn::Notes;
}

QList<int> MySqlTableModel::pageOrder() const
{
    // Records of one moment are told apart by their serial, then by their address.
    const QList<int> chronological{ValueColumn::Date, ValueColumn::Time, ValueColumn::SerialMac};
    if (sortColumn == ValueColumn::Time || sortColumn == ValueColumn::Date)
        return chronological;
    if (sortColumn >= 0 && sortColumn < record().count())
        return QList<int>{sortColumn} + chronological;
    // A filtered listing without a chosen order comes in date order, the order in which the
    // filter indexes hold the records; the whole table in its own order.
    if (!filter().isEmpty())
        return chronological;
    return {};
}

bool MySqlTableModel::select()
{
    if (!paged())
        return QSqlTableModel::select();
    // One reset for the whole: the base model clears its pending rows and learns the columns
    // from a statement that returns none, then the pages take its place.
    beginResetModel();
    emptyListing = true;
    bool ok = QSqlTableModel::select();
    emptyListing = false;
    if (ok) {
        ServerListing::Order order;
        order.columns = pageOrder();
        order.descending = sortColumn >= 0 && sortOrder == 1;
        auto *listing = new ServerListing(database(), tableName(), record(), filter(), order,
                                          {ValueColumn::SerialMac, ValueColumn::Date, ValueColumn::Time},
                                          listingStatement());
        ok = listing->start();
        QSqlQueryModel::setQuery(QSqlQuery(listing));
    }
    endResetModel();
    return ok;
}

QString MySqlTableModel::listingStatement() const
{
    if (!paged())
        return selectStatement();
    // On a server the listing's statement is in the order its pages are read in, so a reader
    // going through the rows itself (an export, a paper) lists them as the page does: the
    // chosen order with its ties broken as the pages break them.
    QString statement = database().driver()->sqlStatement(QSqlDriver::SelectStatement, tableName(), record(), false);
    if (!filter().isEmpty())
        statement += QStringLiteral(" WHERE (") + filter() + QLatin1Char(')');
    const QList<int> columns = pageOrder();
    if (columns.isEmpty())
        return statement;
    const QSqlDriver *driver = database().driver();
    const QString dir = sortColumn >= 0 && sortOrder == 1 ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    const QString table = driver->escapeIdentifier(tableName(), QSqlDriver::TableName) + QLatin1Char('.');
    const QSqlRecord fields = record();
    QStringList keys;
    for (int column : columns)
        keys << table + driver->escapeIdentifier(fields.fieldName(column), QSqlDriver::FieldName) + dir;
    keys << table + QStringLiteral("ctid") + dir;
    return statement + QStringLiteral(" ORDER BY ") + keys.join(QLatin1Char(','));
}

QString MySqlTableModel::selectStatement() const
{
    const QString statement = QSqlTableModel::selectStatement();
    if (emptyListing && !statement.isEmpty())
        return statement + QStringLiteral(" LIMIT 0");
    return statement;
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

bool MySqlTableModel::writeRow(int row, const QSqlRecord &values, int *matched)
{
    QSqlDatabase db = database();
    // The base model prepares its update once and keeps it for good; after the connection to a
    // server was opened anew that statement no longer exists there, and a correction made during
    // the outage could never be written. A statement of its own each time works in any session,
    // and tells how many rows still held the values the page read.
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
    *matched = query.numRowsAffected();
    return true;
}

bool MySqlTableModel::updateRowInTable(int row, const QSqlRecord &values)
{
    const QSqlRecord stored = primaryValues(row);
    QList<AuditLog::Entry> entries;
    for (int c = 0; c < values.count(); ++c) {
        if (!values.isGenerated(c) || c >= stored.count())
            continue;
        const QVariant before = stored.value(c);
        const QVariant after = values.value(c);
        if (before.isNull() == after.isNull() && before.toString() == after.toString())
            continue;
        // Typed by someone who held the privilege, the value may meet someone who does not (a
        // locked window taken over by another person): it stays unwritten.
        if (c != ValueColumn::Notes && privilege != 1) {
            setLastError(QSqlError(QStringLiteral("correcting this column is not allowed"), QString(),
                                   QSqlError::UnknownError));
            return false;
        }
        QJsonObject details;
        details.insert(QStringLiteral("record"), AuditLog::recordValues(stored));
        details.insert(QStringLiteral("column"), AuditLog::columnName(values.fieldName(c)));
        details.insert(QStringLiteral("old"), before.isNull() ? QJsonValue() : QJsonValue(before.toString()));
        details.insert(QStringLiteral("new"), after.isNull() ? QJsonValue() : QJsonValue(after.toString()));
        entries.append({QString::fromLatin1(AuditLog::Event::recordCorrected),
                        AuditLog::recordSubject(stored.value(ValueColumn::SerialMac), stored.value(ValueColumn::Date),
                                                stored.value(ValueColumn::Time)),
                        details});
    }
    QSqlDatabase db = database();
    refusal = Refusal::None;
    // A value typed again as it was changes nothing and needs no reason.
    const std::optional<QString> reason =
        entries.isEmpty() ? std::optional<QString>(QString()) : ChangeReason::obtain(ChangeReason::Kind::Correction);
    if (!reason)
        return refuseWithoutReason();
    const ChangeReason::Scope because(*reason);
    AuditLog::Change change(db);
    if (!change.isOpen())
        return false;
    int matched = 0;
    if (!writeRow(row, values, &matched))
        return false;
    if (matched == 0) {
        // Changed or deleted by another PC or program since the page read it: the other value
        // stays, and nothing is recorded as corrected.
        QSqlQuery exists(db);
        exists.prepare(QStringLiteral("select 1 from value where vindex=? and TestDate=? and TestTime=?"));
        exists.addBindValue(stored.value(ValueColumn::SerialMac));
        exists.addBindValue(stored.value(ValueColumn::Date));
        exists.addBindValue(stored.value(ValueColumn::Time));
        const bool removed = exists.exec() && !exists.next();
        exists.finish();
        change.rollback();
        refusal = removed ? Refusal::RemovedElsewhere : Refusal::ChangedElsewhere;
        setLastError(QSqlError(removed ? QStringLiteral("the record was removed meanwhile")
                                       : QStringLiteral("the record was changed meanwhile"),
                               QString(), QSqlError::StatementError));
        emit correctionRefused();
        return false;
    }
    if (!entries.isEmpty() && !AuditLog::append(db, entries))
        return false;
    return change.commit();
}

bool MySqlTableModel::deleteRowFromTable(int row)
{
    const QSqlRecord stored = primaryValues(row);
    QSqlDatabase db = database();
    const std::optional<QString> reason = ChangeReason::obtain(ChangeReason::Kind::Deletion);
    if (!reason)
        return refuseWithoutReason();
    const ChangeReason::Scope because(*reason);
    AuditLog::Change change(db);
    if (!change.isOpen() || !QSqlTableModel::deleteRowFromTable(row))
        return false;
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::recordDeleted),
                          AuditLog::recordSubject(stored.value(ValueColumn::SerialMac), stored.value(ValueColumn::Date),
                                                  stored.value(ValueColumn::Time)),
                          QJsonObject{{QStringLiteral("record"), AuditLog::recordValues(stored)}}))
        return false;
    DeletedRecords::Recorder remembered(db);
    if (!remembered.add(stored.value(ValueColumn::SerialMac), stored.value(ValueColumn::Date),
                        stored.value(ValueColumn::Time))) {
        setLastError(remembered.lastError());
        return false;
    }
    return change.commit();
}

bool MySqlTableModel::refuseWithoutReason()
{
    refusal = Refusal::NoReason;
    setLastError(QSqlError(QStringLiteral("no reason was given for the change"), QString(), QSqlError::UnknownError));
    return false;
}
