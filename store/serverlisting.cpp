#include "serverlisting.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QElapsedTimer>

#include <algorithm>

namespace {
// The physical address of a row, and its text form read with every row.
const QString address = QStringLiteral("ctid");
}

ServerListing::ServerListing(const QSqlDatabase &database, const QString &tableName, const QSqlRecord &columns,
                             const QString &condition, const Order &listingOrder, const QList<int> &identityColumns,
                             const QString &statement)
    : QSqlResult(database.driver()),
      db(database),
      table(database.driver()->escapeIdentifier(tableName, QSqlDriver::TableName)),
      fields(columns),
      filter(condition),
      order(listingOrder),
      identity(identityColumns)
{
    QStringList names;
    for (int c = 0; c < fields.count(); ++c)
        names << columnName(c);
    // Named apart from the address itself, which the statements compare and order by as such
    // (a column of the same name would make ORDER BY sort its text instead).
    selectList = names.join(QLatin1Char(',')) + QLatin1Char(',') + address + QStringLiteral("::text AS listed_address");
    setQuery(statement);
    setForwardOnly(false);
    setSelect(true);
}

QString ServerListing::columnName(int column) const
{
    return db.driver()->escapeIdentifier(fields.fieldName(column), QSqlDriver::FieldName);
}

QString ServerListing::literal(int column, const QVariant &value) const
{
    // Values read back from the server, yet formatted by the driver as any text would be.
    if (column < 0) {
        QSqlField field{QString(), QMetaType(QMetaType::QString)};
        field.setValue(value.toString());
        return db.driver()->formatValue(field) + QStringLiteral("::tid");
    }
    QSqlField field{fields.fieldName(column), value.metaType()};
    field.setValue(value);
    return db.driver()->formatValue(field);
}

bool ServerListing::start()
{
    setActive(true);
    setAt(QSql::BeforeFirstRow);
    if (readPage())
        return true;
    setActive(false);
    return false;
}

bool ServerListing::readPage()
{
    if (atEnd)
        return true;
    QElapsedTimer timer;
    timer.start();
    const bool ok = order.columns.isEmpty() ? readPhysical(pageRows) : readKeyed(pageRows);
    // An order no index serves makes the server read the whole table for every page, and such a
    // read costs about the same for a few rows as for many: go to the largest pages at once, so
    // that scrolling on costs one such read per many screens.
    if (timer.elapsed() > slowPageMilliseconds)
        pageRows = largestPage;
    return ok;
}

bool ServerListing::refreshBlockCount()
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QSqlField name{QString(), QMetaType(QMetaType::QString)};
    name.setValue(table);
    if (!q.exec(QStringLiteral("SELECT pg_relation_size(%1::regclass) / current_setting('block_size')::bigint")
                    .arg(db.driver()->formatValue(name)))
        || !q.next()) {
        setLastError(q.lastError());
        return false;
    }
    blockCount = q.value(0).toLongLong();
    return true;
}

bool ServerListing::readPhysical(int wanted)
{
    // The table in ranges of blocks: a range is read in address order, the next one when it is
    // used up. The ranges grow where the table holds few rows (space left by deletions).
    if (blockCount < 0 && !refreshBlockCount())
        return false;
    while (wanted > 0) {
        const qint64 end = nextBlock + blocksPerStatement;
        QStringList where;
        where << (lastAddress.isEmpty() ? address + QStringLiteral(" >= '(%1,0)'::tid").arg(nextBlock)
                                        : address + QStringLiteral(" > ") + literal(-1, lastAddress));
        where << address + QStringLiteral(" < '(%1,0)'::tid").arg(end);
        int got = 0;
        QVariantList last;
        const qsizetype before = rows.size();
        if (!readRows(where, address, wanted, &got, &last))
            return false;
        if (got > 0)
            lastAddress = last.constLast().toString();
        const int limit = wanted;
        wanted -= int(rows.size() - before);
        if (got < limit) {
            // The range is used up.
            nextBlock = end;
            lastAddress.clear();
            if (end >= blockCount) {
                // Rows added meanwhile may have made the table longer.
                if (!refreshBlockCount())
                    return false;
                if (end >= blockCount) {
                    atEnd = true;
                    return true;
                }
            }
            blocksPerStatement = std::min<qint64>(blocksPerStatement * 2, 1 << 16);
        }
    }
    return true;
}

QString ServerListing::afterCondition() const
{
    // Lexicographically after lastKey in the listing's order, an absent value being greater than
    // any other ascending and smaller descending.
    const bool desc = order.descending;
    const int n = int(order.columns.size());
    QStringList alternatives;
    QStringList equalSoFar;
    for (int i = 0; i <= n; ++i) {
        const bool isAddress = i == n;
        const int column = isAddress ? -1 : order.columns.at(i);
        const QString name = isAddress ? address : columnName(column);
        const QVariant key = lastKey.at(i);
        QString later;
        if (isAddress || !key.isNull())
            later = desc ? name + QStringLiteral(" < ") + literal(column, key)
                         : QLatin1Char('(') + name + QStringLiteral(" > ") + literal(column, key)
                    + (isAddress ? QString() : QStringLiteral(" OR ") + name + QStringLiteral(" IS NULL")) + QLatin1Char(')');
        else if (desc)
            later = name + QStringLiteral(" IS NOT NULL");
        if (!later.isEmpty())
            alternatives << QLatin1Char('(') + QStringList(equalSoFar + QStringList{later}).join(QStringLiteral(" AND "))
                    + QLatin1Char(')');
        if (!isAddress)
            equalSoFar << (key.isNull() ? name + QStringLiteral(" IS NULL")
                                        : name + QStringLiteral(" = ") + literal(column, key));
    }
    return QLatin1Char('(') + alternatives.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

bool ServerListing::readKeyed(int wanted)
{
    const bool desc = order.descending;
    const int firstColumn = order.columns.first();
    const QString first = columnName(firstColumn);
    QString orderBy;
    for (int column : std::as_const(order.columns))
        orderBy += columnName(column) + (desc ? QStringLiteral(" DESC,") : QStringLiteral(" ASC,"));
    orderBy += address + (desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    // Two parts: rows with a value in the first column and those without (last ascending, first
    // descending). Within the part with values the first column bounds the statement, so an
    // index on it goes straight to the page.
    while (wanted > 0 && part < 2) {
        const bool absentPart = desc ? part == 0 : part == 1;
        QStringList where;
        if (absentPart)
            where << first + QStringLiteral(" IS NULL");
        else if (lastKey.isEmpty())
            where << first + QStringLiteral(" IS NOT NULL");
        else
            where << first + (desc ? QStringLiteral(" <= ") : QStringLiteral(" >= ")) + literal(firstColumn, lastKey.at(0));
        if (!lastKey.isEmpty())
            where << afterCondition();
        int got = 0;
        QVariantList last;
        const qsizetype before = rows.size();
        if (!readRows(where, orderBy, wanted, &got, &last))
            return false;
        const int added = int(rows.size() - before);
        if (got > 0) {
            lastKey.clear();
            for (int column : std::as_const(order.columns))
                lastKey << last.at(column);
            lastKey << last.constLast();
        }
        if (got < wanted) {
            ++part;
            lastKey.clear();
        }
        wanted -= added;
    }
    if (part >= 2)
        atEnd = true;
    return true;
}

bool ServerListing::readRows(QStringList where, const QString &orderBy, int wanted, int *got, QVariantList *last)
{
    if (!filter.isEmpty())
        where.prepend(QLatin1Char('(') + filter + QLatin1Char(')'));
    const QString sql = QStringLiteral("SELECT ") + selectList + QStringLiteral(" FROM ") + table
        + QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ") + orderBy
        + QStringLiteral(" LIMIT ") + QString::number(wanted);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        setLastError(q.lastError());
        return false;
    }
    const int columns = int(fields.count());
    if (queryRecord.isEmpty()) {
        queryRecord = q.record();
        queryRecord.remove(columns);
    }
    *got = 0;
    while (q.next()) {
        ++*got;
        QVariantList row;
        row.reserve(columns + 1);
        for (int c = 0; c <= columns; ++c)
            row << q.value(c);
        QString key;
        bool named = !identity.isEmpty();
        for (int column : std::as_const(identity)) {
            named = named && !row.at(column).isNull();
            key += row.at(column).toString() + QChar(0x1f);
        }
        *last = row;
        if (named) {
            if (listed.contains(key))
                continue;
            listed.insert(key);
        }
        row.removeLast();
        rows.append(row);
    }
    return true;
}

QVariant ServerListing::data(int i)
{
    const int row = at();
    if (row < 0 || row >= rows.size() || i < 0 || i >= rows.at(row).size())
        return QVariant();
    return rows.at(row).at(i);
}

bool ServerListing::isNull(int i)
{
    return data(i).isNull();
}

bool ServerListing::reset(const QString &)
{
    // Read only through start(); the listing is not run again under another text.
    return false;
}

bool ServerListing::fetch(int i)
{
    if (i < 0)
        return false;
    while (i >= rows.size() && !atEnd) {
        if (!readPage()) {
            // The connection failed: what was read stays listed.
            atEnd = true;
            break;
        }
    }
    if (i >= rows.size())
        return false;
    setAt(i);
    return true;
}

bool ServerListing::fetchFirst()
{
    return fetch(0);
}

bool ServerListing::fetchLast()
{
    while (!atEnd) {
        if (!readPage())
            atEnd = true;
    }
    if (rows.isEmpty())
        return false;
    setAt(int(rows.size() - 1));
    return true;
}

int ServerListing::size()
{
    // Unknown until read through: the model then fetches as the view needs.
    return -1;
}

int ServerListing::numRowsAffected()
{
    return -1;
}

QSqlRecord ServerListing::record() const
{
    return queryRecord.isEmpty() ? fields : queryRecord;
}
