// Storing on a database server: rows sent in batches, sent again after a reconnection, and a
// check that the server answering at the end still holds what was committed.
#include "recordwriter.h"

#include "store/database.h"
#include "store/sqldialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <utility>

bool RecordWriter::replayOnServer()
{
    QSqlDatabase db = database();
    qint64 now = Database::sessionId(db);
    if (now == 0 && db.isOpen() && inTransaction) {
        // An aborted transaction refuses every statement until it is rolled back.
        db.rollback();
        inTransaction = false;
        now = Database::sessionId(db);
    }
    if (now == 0)
        return false;  // the server is not back yet: the rows wait for the next try
    if (++replays > maxReplays) {
        // The same rows fail again and again: not a passing outage. They stay on the meter.
        if (now == session)
            db.rollback();
        withdrawPending();
        total.received += uncommittedRows.size();
        forgetUncommitted();
        batchRows.clear();
        inTransaction = false;
        brokenTransaction = false;
        failure = true;
        return false;
    }
    // A deadlock or an error aborted the transaction in this session; after a reconnection the
    // server has rolled it back already and the statements belong to the old session.
    if (now == session && inTransaction)
        db.rollback();
    inTransaction = false;
    findQuery.reset();
    insertQuery.reset();
    batchQuery.reset();
    withdrawPending();
    brokenTransaction = false;
    batchRows.clear();
    const QList<RecordCodec::Row> rows = std::exchange(uncommittedRows, {});
    forgetUncommitted();
    store(rows);
    // Sent now: the caller may commit right after.
    if (!brokenTransaction && !sendBatch() && inTransaction)
        brokenTransaction = true;
    return !brokenTransaction;
}

QString RecordWriter::keyOf(const RecordCodec::Row &row)
{
    return QString::number(row.vindex) + QLatin1Char('\n') + row.date + QLatin1Char('\n') + row.time;
}

qint64 RecordWriter::missingOnServer()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral(
            "select count(*) from unnest(cast(? as bigint[]), cast(? as text[]), cast(? as text[])) as k(v, d, t) "
            "where not exists (select 1 from value where vindex = k.v and TestDate = k.d and TestTime = k.t) "
            "and not exists (select 1 from deleted_record where vindex = k.v and TestDate = k.d and TestTime = k.t)")))
        return -1;
    qint64 missing = 0;
    QStringList vindexes, dates, times;
    auto ask = [&] {
        q.addBindValue(SqlDialect::array(vindexes));
        q.addBindValue(SqlDialect::array(dates));
        q.addBindValue(SqlDialect::array(times));
        const bool asked = q.exec() && q.next();
        if (asked)
            missing += q.value(0).toLongLong();
        q.finish();
        vindexes.clear();
        dates.clear();
        times.clear();
        return asked;
    };
    for (const QString &key : std::as_const(serverKeys)) {
        const QStringList parts = key.split(QLatin1Char('\n'));
        vindexes << parts.at(0);
        dates << SqlDialect::arrayElement(parts.at(1));
        times << SqlDialect::arrayElement(parts.at(2));
        if (vindexes.size() == 2000 && !ask())
            return -1;
    }
    if (!vindexes.isEmpty() && !ask())
        return -1;
    return missing;
}

void RecordWriter::checkServerKeptEverything()
{
    // Checked after a failure too: a write that failed because the first server went away leaves
    // the counts of what that server committed, which the one answering now may not hold.
    if (serverKeys.isEmpty() || firstInstance.isEmpty() || Database::instanceOf(database()) == firstInstance)
        return;
    // Another instance answers now: what the first one committed may not have reached it.
    const qint64 missing = missingOnServer();
    if (missing == 0)
        return;
    failure = true;
    // Not known (the server cannot be asked): the failure stands, the counts are left as they are.
    if (missing < 0)
        return;
    const qint64 fromStored = std::min(missing, committed.stored);
    committed.stored -= fromStored;
    committed.duplicates -= std::min(missing - fromStored, committed.duplicates);
    qWarning("koravex: the database server that answers now lacks %lld records of this synchronisation",
             missing);
}

namespace {

void appendElement(QString &array, const QString &text)
{
    if (array.size() > 1)
        array += QLatin1Char(',');
    array += SqlDialect::arrayElement(text);
}

void appendNumber(QString &array, qint64 number)
{
    if (array.size() > 1)
        array += QLatin1Char(',');
    array += QString::number(number);
}

}  // namespace

bool RecordWriter::sendBatch()
{
    if (batchRows.isEmpty())
        return true;
    QSqlDatabase db = database();
    bool sent = batchQuery.has_value() && db.isOpen();
    // Inside our transaction only the session that began it may take the rows: after a
    // reconnection they would commit by themselves, and the replay would find them stored.
    if (sent && inTransaction && Database::sessionId(db) != session)
        sent = false;
    QHash<QString, int> insertedKeys;
    // The records deleted on a PC are skipped (and counted) first; the meters' deleted records
    // are read in one statement.
    QList<RecordCodec::Row> rows;
    if (sent) {
        QSet<qint64> unknown;
        for (const RecordCodec::Row &row : std::as_const(batchRows)) {
            if (!deletedRecords.knows(row.vindex))
                unknown.insert(row.vindex);
        }
        deletedRecords.read(db, unknown.values());
        for (const RecordCodec::Row &row : std::as_const(batchRows)) {
            if (!skipsDeleted(row))
                rows.append(row);
        }
    }
    if (sent && !rows.isEmpty()) {
        QString columns[12];
        for (QString &c : columns)
            c = QStringLiteral("{");
        for (const RecordCodec::Row &row : std::as_const(rows)) {
            appendNumber(columns[0], row.vindex);
            appendElement(columns[1], row.user);
            appendNumber(columns[2], row.plan);
            appendNumber(columns[3], row.program);
            appendElement(columns[4], row.location);
            appendElement(columns[5], row.surface);
            appendNumber(columns[6], row.result);
            appendNumber(columns[7], row.rlu);
            appendNumber(columns[8], row.lower);
            appendNumber(columns[9], row.upper);
            appendElement(columns[10], row.time);
            appendElement(columns[11], row.date);
        }
        QSqlQuery &insert = *batchQuery;
        for (int i = 0; i < 12; ++i)
            insert.bindValue(i, columns[i] + QLatin1Char('}'));
        sent = insert.exec();
        while (sent && insert.next()) {
            uncommittedPlaces << insert.value(3).toString();
            if (!insert.isNull(1) && !insert.isNull(2))
                ++insertedKeys[insert.value(0).toString() + QLatin1Char('\n') + insert.value(1).toString()
                               + QLatin1Char('\n') + insert.value(2).toString()];
        }
        insert.finish();
    }
    if (!sent) {
        if (!inTransaction) {
            // Received but neither stored nor found (those skipped as deleted are counted).
            const qsizetype lost = rows.isEmpty() ? batchRows.size() : rows.size();
            pending.received += lost;
            total.received += lost;
            failure = true;
            batchRows.clear();
        }
        return false;
    }
    for (const RecordCodec::Row &row : std::as_const(rows)) {
        // A record without a date or time has no identity and is always stored anew.
        bool isNew = row.date.isNull() || row.time.isNull();
        if (!isNew) {
            const auto it = insertedKeys.find(keyOf(row));
            isNew = it != insertedKeys.end() && it.value() > 0;
            if (isNew) {
                --it.value();
                keepStoredRows(rows);
                uncommittedStored.append(storedRecord(row));
            }
        }
        countStored(isNew);
    }
    batchRows.clear();
    return true;
}
