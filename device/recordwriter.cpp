#include "recordwriter.h"
#include "recordwriteraside.h"

#include "store/auditlog.h"
#include "store/database.h"
#include "store/paths.h"
#include "store/sqldialect.h"
#include "store/sqlitedirect.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <utility>

QSqlDatabase RecordWriter::database() const
{
    return QSqlDatabase::database(connection.isEmpty() ? QLatin1String(QSqlDatabase::defaultConnection) : connection,
                                  false);
}

RecordWriter::RecordWriter(QObject *parent, const QString &connectionName)
    : QObject(parent)
    , connection(connectionName)
{
    flushTimer.setSingleShot(true);
    flushTimer.setInterval(flushIntervalMs);
    // The meter has fallen silent: the synchronisation is over or has stopped.
    connect(&flushTimer, &QTimer::timeout, this, [this] {
        commit();
        restoreCache();
    });
}

RecordWriter::~RecordWriter()
{
    commit();
    restoreCache();
}

void RecordWriter::reset()
{
    commit();
    directHandle = nullptr;
    findQuery.reset();
    insertQuery.reset();
    batchQuery.reset();
    batchRows.clear();
    failure = false;
    insertedRows = 0;
    total = {};
    committed = {};
    forgetUncommitted();
    brokenTransaction = false;
    replays = 0;
    deletedRecords.forget();
    serverKeys.clear();
    firstInstance.clear();
    meterCleared = false;
    followupPolicy = Followups::Policy::fromSettings(Paths::dataFolder());
    followupMark.reset();
    asideActive = false;
    // One per synchronisation, on the file the program has open now.
    aside.reset();
    if (!storesAsideAllowed || !canStoreAside())
        return;
    static quint64 serial = 0;
    aside = std::make_unique<Aside>(database().databaseName(), ++serial);
    asideActive = aside->isOpen() && aside->run([w = aside->writer] {
        w->reset();
        return true;
    });
    if (!asideActive)
        aside.reset();
}

bool RecordWriter::canStoreAside() const
{
    QSqlDatabase db = database();
    // The aside connection is one of SQLite's own, on the library linked here.
    if (!connection.isEmpty() || SqliteDirect::sharedFile(db).isEmpty())
        return false;
    sqlite3 *handle = SqliteDirect::handle(db);
    if (!sqlite3_get_autocommit(handle))
        return false;
    // A statement left unfinished holds a read lock the whole time, and every commit of the
    // other connection would wait for it.
    for (sqlite3_stmt *s = sqlite3_next_stmt(handle, nullptr); s; s = sqlite3_next_stmt(handle, s)) {
        if (sqlite3_stmt_busy(s))
            return false;
    }
    return true;
}

void RecordWriter::noteMeterCleared()
{
    if (asideActive)
        aside->run([w = aside->writer] {
            w->noteMeterCleared();
            return true;
        });
    meterCleared = true;
}

int RecordWriter::inserted() const
{
    if (!asideActive)
        return insertedRows;
    int count = 0;
    aside->run([&, w = aside->writer] {
        count = w->inserted();
        return true;
    });
    return count;
}

int RecordWriter::skippedAsDeleted() const
{
    if (!asideActive)
        return int(total.skippedDeleted);
    int count = 0;
    aside->run([&, w = aside->writer] {
        count = w->skippedAsDeleted();
        return true;
    });
    return count;
}

bool RecordWriter::failed() const
{
    if (!asideActive)
        return failure;
    return aside->run([w = aside->writer] { return w->failed(); });
}

bool RecordWriter::prepare()
{
    if (findQuery && insertQuery)
        return true;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return false;
    // Only whether a row exists matters; fetching its thirteen columns for every uploaded record
    // would cost as much as the lookup itself.
    QSqlQuery find(db);
    find.setForwardOnly(true);
    QSqlQuery insert(db);
    if (!find.prepare(QStringLiteral(
            "select 1 from value where vindex=:vindex and  TestTime=:TestTime and TestDate =:TestDate"))
        || !insert.prepare(SqlDialect::insertRecord(db)))
        return false;
    findQuery.emplace(std::move(find));
    insertQuery.emplace(std::move(insert));
    skipsExisting = SqlDialect::insertSkipsExisting(db);
    batchQuery.reset();
    if (Database::isPostgresql(db)) {
        // Each column as one array: one statement, one round trip and one run of the table's
        // statement triggers for the whole batch. The unique record identity skips a record
        // that is stored already, by another PC too or earlier in the same batch.
        QSqlQuery batch(db);
        batch.setForwardOnly(true);
        if (!batch.prepare(QStringLiteral(
                "insert into value (vindex,UserID,PlanName,Prog,Location,Surface,Result,RLU,Lower_ID,Upper_ID,"
                "TestTime,TestDate) select * from unnest(cast(? as bigint[]), cast(? as text[]), cast(? as text[]), "
                "cast(? as text[]), cast(? as text[]), cast(? as text[]), cast(? as integer[]), cast(? as bigint[]), "
                "cast(? as integer[]), cast(? as integer[]), cast(? as text[]), cast(? as text[])) "
                "on conflict (vindex, TestDate, TestTime) do nothing returning vindex, TestDate, TestTime, ctid")))
            return false;
        batchQuery.emplace(std::move(batch));
    }
    followupsAvailable = Followups::exists(db);
    directHandle = !sqliteApiAllowed || Database::isPostgresql(db) ? nullptr : SqliteDirect::handle(db);
    return true;
}

void RecordWriter::begin()
{
    if (inTransaction)
        return;
    QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    if (Database::isPostgresql(db)) {
        // A server would accept a BEGIN inside another change's open transaction and our COMMIT
        // would end that one: then the records go into it, as on data.db, and are not reported
        // safe until it ends (see makeDurable).
        inTransaction = !Database::inTransactionBlock(db) && db.transaction();
        session = Database::sessionId(db);
        openSince.start();
        flushTimer.start();
        return;
    }
    // The safety level cannot change inside a transaction, so it is settled before each one.
    QSqlQuery pragma(db);
    if (pragma.exec(QStringLiteral("PRAGMA synchronous")) && pragma.next() && pragma.value(0).toInt() < 2) {
        pragma.finish();
        pragma.exec(QStringLiteral("PRAGMA synchronous = FULL"));
    }
    pragma.finish();
    // A large record table spreads the new rows over many index pages; with the default cache
    // they would be read and written back again and again within one transaction.
    if (!previousCacheSize.isValid() && pragma.exec(QStringLiteral("PRAGMA cache_size")) && pragma.next()) {
        previousCacheSize = pragma.value(0);
        pragma.finish();
        pragma.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    }
    pragma.finish();
    // The record table's triggers make every insert keep a statement journal. Once one insert
    // (a page split in several indexes) outgrows the in-memory journal, SQLite moves it to a
    // temporary file for the rest of the connection's life, and each following insert writes
    // its pages there: several writes per record. In memory there are no writes; a statement's
    // journal holds a few pages only.
    if (!previousTempStore.isValid() && pragma.exec(QStringLiteral("PRAGMA temp_store")) && pragma.next()) {
        previousTempStore = pragma.value(0);
        pragma.finish();
        pragma.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
    }
    pragma.finish();
    // Without a transaction of our own (another one is open on the connection) every insert
    // commits by itself: slower, never lost.
    // IMMEDIATE: a transaction that reads first (the duplicate check) and only then writes
    // cannot wait for another writer once it holds its read lock; SQLite refuses such an insert
    // at once instead. Taking the write lock at the start waits in the busy time-out instead.
    QSqlQuery beginQuery(db);
    inTransaction = beginQuery.exec(QStringLiteral("BEGIN IMMEDIATE"));
    beginQuery.finish();
    if (followupsAvailable && !followupMark) {
        followupMark = Followups::rowidMark(db);
        uncommittedStored.clear();
        uncommittedStoredRows.clear();
        storedAllDirect = inTransaction;
    }
    if (inTransaction)
        deferredCount = ValueSummary::deferCounting(db);
    openSince.start();
    flushTimer.start();
}

bool RecordWriter::auditPending()
{
    if (pending.received == 0)
        return true;
    const Counts counts = pending;
    pending = {};
    QJsonObject details{{QStringLiteral("meter"), pendingMeter.toLongLong()},
                        {QStringLiteral("received"), counts.received},
                        {QStringLiteral("stored"), counts.stored},
                        {QStringLiteral("duplicates"), counts.duplicates},
                        {QStringLiteral("skippedDeleted"), counts.skippedDeleted}};
    const QString event = QString::fromLatin1(AuditLog::Event::recordsStored);
    QSqlDatabase db = database();
    // Inside the records' own transaction when there is one, so the two are never apart.
    return inTransaction ? AuditLog::append(db, event, QString(), details)
                         : AuditLog::record(db, event, QString(), details);
}

Followups::StoredRecord RecordWriter::storedRecord(const RecordCodec::Row &row)
{
    return {qint64(row.vindex), &row.date,         &row.time,       &row.location,     &row.surface,
            &row.user,          qint64(row.result), qint64(row.rlu), qint64(row.plan), qint64(row.lower),
            qint64(row.upper)};
}

bool RecordWriter::openFollowups()
{
    if (!followupsAvailable)
        return true;
    QSqlDatabase db = database();
    Followups::NewRecords records;
    if (Database::isPostgresql(db)) {
        records.stored = uncommittedStored;
        records.serverRows = uncommittedPlaces;
    } else {
        records.rowidMark = std::exchange(followupMark, std::nullopt);
        records.storedKnown = std::exchange(storedAllDirect, false);
        records.stored = std::exchange(uncommittedStored, {});
    }
    // The stored records' texts stay in uncommittedStoredRows until the transaction ends.
    return Followups::afterStore(db, records, followupPolicy, Followups::currentPerson(),
                                 QDateTime::currentDateTime());
}

bool RecordWriter::auditSynchronisation(quint32 meterIndex)
{
    if (asideActive)
        return aside->run([w = aside->writer, meterIndex] { return w->auditSynchronisation(meterIndex); });
    const QJsonObject details{{QStringLiteral("meter"), qint64(meterIndex)},
                              {QStringLiteral("received"), total.received},
                              {QStringLiteral("stored"), committed.stored},
                              {QStringLiteral("duplicates"), committed.duplicates},
                              {QStringLiteral("skippedDeleted"), committed.skippedDeleted},
                              {QStringLiteral("cleared"), meterCleared}};
    return AuditLog::record(database(), QString::fromLatin1(AuditLog::Event::synchronisation), QString(), details);
}

void RecordWriter::withdrawPending()
{
    total.received -= pending.received;
    total.stored -= pending.stored;
    total.duplicates -= pending.duplicates;
    total.skippedDeleted -= pending.skippedDeleted;
    insertedRows -= int(pending.stored);
    pending = {};
}

void RecordWriter::abandonBroken()
{
    // What the broken transaction held is not stored; it stays on the meter.
    withdrawPending();
    total.received += uncommittedRows.size();
    forgetUncommitted();
    batchRows.clear();
    brokenTransaction = false;
    if (inTransaction && database().isOpen())
        database().rollback();
    inTransaction = false;
    failure = true;
}

bool RecordWriter::commit()
{
    flushTimer.stop();
    finalizeDirect();
    if (!brokenTransaction && !sendBatch() && inTransaction)
        brokenTransaction = true;
    if (brokenTransaction)
        replayOnServer();
    if (brokenTransaction)
        return false;  // no server yet: the rows wait for it (see makeDurable)
    if (!inTransaction) {
        // Each insert committed by itself.
        countCommitted(pending);
        if (!openFollowups() || !auditPending())
            failure = true;
        return !failure;
    }
    QSqlDatabase db = database();
    bool counted = true;
    if (deferredCount) {
        counted = db.isOpen() && ValueSummary::countDeferred(db, *deferredCount);
        deferredCount.reset();
    }
    if (!counted)
        pending = {};  // rolled back below: these records are not stored
    const Counts committing = pending;
    // After a reconnection the server has rolled the transaction back; a COMMIT in the new
    // session would succeed and hide that. Asked before the audit entry, whose failure would
    // leave the transaction refusing every statement.
    const bool server = Database::isPostgresql(db);
    const bool sameSession = !server || (session != 0 && Database::sessionId(db) == session);
    if (server && counted && !sameSession && replays < maxReplays) {
        // Reconnected meanwhile: the rows are stored again in the new session, then committed.
        brokenTransaction = true;
        return commit();
    }
    const bool audited = counted && openFollowups() && auditPending();
    inTransaction = false;
    if (audited && db.isOpen() && sameSession && db.commit()) {
        countCommitted(committing);
        forgetUncommitted();
        replays = 0;
        return true;
    }
    forgetUncommitted();
    failure = true;
    if (db.isOpen())
        db.rollback();
    return false;
}

void RecordWriter::restoreCache()
{
    if (!previousCacheSize.isValid() && !previousTempStore.isValid())
        return;
    QSqlDatabase db = database();
    if (db.isOpen()) {
        QSqlQuery pragma(db);
        if (previousCacheSize.isValid())
            pragma.exec(QStringLiteral("PRAGMA cache_size = %1").arg(previousCacheSize.toLongLong()));
        // Reports and index builds sort far more than memory should hold: back to files.
        if (previousTempStore.isValid())
            pragma.exec(QStringLiteral("PRAGMA temp_store = %1").arg(previousTempStore.toInt()));
    }
    previousCacheSize = QVariant();
    previousTempStore = QVariant();
}

void RecordWriter::countCommitted(const Counts &counts)
{
    committed.received += counts.received;
    committed.stored += counts.stored;
    committed.duplicates += counts.duplicates;
    committed.skippedDeleted += counts.skippedDeleted;
}

void RecordWriter::countStored(bool isNew)
{
    ++pending.received;
    ++total.received;
    if (isNew) {
        ++insertedRows;
        ++pending.stored;
        ++total.stored;
    } else {
        ++pending.duplicates;
        ++total.duplicates;
    }
}

bool RecordWriter::skipsDeleted(const RecordCodec::Row &row)
{
    if (!deletedRecords.knows(row.vindex))
        deletedRecords.read(database(), row.vindex);
    if (!deletedRecords.contains(row.vindex, row.date, row.time))
        return false;
    ++pending.received;
    ++total.received;
    ++pending.skippedDeleted;
    ++total.skippedDeleted;
    return true;
}

int RecordWriter::store(const QList<RecordCodec::Row> &rows)
{
    if (rows.isEmpty())
        return 0;
    if (asideActive) {
        aside->enqueue(rows);
        return 0;
    }
    const bool server = Database::isPostgresql(database());
    if (server) {
        if (firstInstance.isEmpty())
            firstInstance = Database::instanceOf(database());
        // A record without a date or time has no identity to look it up by (it is stored anew
        // each time, as a lookup of NULL finds nothing).
        for (const RecordCodec::Row &row : rows)
            if (!row.date.isNull() && !row.time.isNull())
                serverKeys.insert(keyOf(row));
        // Kept until their transaction commits: a server restart or a deadlock costs a replay
        // of these rows, not the records themselves.
        uncommittedRows += rows;
        if (brokenTransaction) {
            replayOnServer();
            return 0;
        }
    }
    if (!prepare()) {
        if (server && replays < maxReplays) {
            brokenTransaction = true;
            return 0;
        }
        failure = true;
        return 0;
    }
    begin();
    int added = 0;
    if (server && skipsExisting) {
        for (const RecordCodec::Row &row : rows)
            pendingMeter = row.vindex;
        batchRows += rows;
        const int before = insertedRows;
        // Without a transaction of our own each statement commits by itself: nothing waits.
        if ((batchRows.size() >= serverBatchRows || !inTransaction) && !sendBatch() && inTransaction)
            brokenTransaction = true;
        added = insertedRows - before;
        if (brokenTransaction) {
            replayOnServer();
            if (inTransaction)
                flushTimer.start();
            return added;
        }
        if (!inTransaction) {
            // Stored with whatever holds the connection: their follow-ups go in with them now,
            // while the rows are still known.
            if (!openFollowups())
                failure = true;
            forgetUncommitted();
        } else if (openSince.elapsed() >= flushIntervalMs)
            commit();
        else
            flushTimer.start();
        return added;
    }
    if (directHandle && inTransaction && prepareDirect()) {
        added = storeDirect(rows);
        if (openSince.elapsed() >= flushIntervalMs)
            commit();
        else
            flushTimer.start();
        return added;
    }
    // Bound by name through ready-made placeholder texts: binding by position makes Qt format a
    // placeholder text for every single value, which costs more than the lookup itself.
    static const QString vindex = QStringLiteral(":vindex"), user = QStringLiteral(":UserID"),
                         plan = QStringLiteral(":PlanName"), program = QStringLiteral(":Prog"),
                         location = QStringLiteral(":Location"), surface = QStringLiteral(":Surface"),
                         result = QStringLiteral(":Result"), rlu = QStringLiteral(":RLU"),
                         lower = QStringLiteral(":Lower_ID"), upper = QStringLiteral(":Upper_ID"),
                         time = QStringLiteral(":TestTime"), date = QStringLiteral(":TestDate");
    for (const RecordCodec::Row &row : rows) {
        bool known = false;
        if (!skipsExisting) {
            QSqlQuery &find = *findQuery;
            find.bindValue(vindex, row.vindex);
            find.bindValue(time, row.time);
            find.bindValue(date, row.date);
            if (!find.exec()) {
                if (server && inTransaction) {
                    brokenTransaction = true;
                    break;
                }
                failure = true;
                continue;
            }
            known = find.next();
            find.finish();
        }
        pendingMeter = row.vindex;
        if (known) {
            countStored(false);
            continue;
        }
        if (skipsDeleted(row))
            continue;

        storedAllDirect = false;
        QSqlQuery &insert = *insertQuery;
        insert.bindValue(vindex, row.vindex);
        insert.bindValue(user, row.user);
        insert.bindValue(plan, row.plan);
        insert.bindValue(program, row.program);
        insert.bindValue(location, row.location);
        insert.bindValue(surface, row.surface);
        insert.bindValue(result, row.result);
        insert.bindValue(rlu, row.rlu);
        insert.bindValue(lower, row.lower);
        insert.bindValue(upper, row.upper);
        insert.bindValue(time, row.time);
        insert.bindValue(date, row.date);
        if (insert.exec()) {
            // A server skips a record another PC stored meanwhile; only new rows count.
            const bool isNew = !skipsExisting || insert.numRowsAffected() > 0;
            countStored(isNew);
            added += isNew ? 1 : 0;
        } else if (server && inTransaction) {
            // The server aborted the transaction (a deadlock, a lost connection): every later
            // statement of it fails too. Its rows are stored again in a new one.
            brokenTransaction = true;
            break;
        } else {
            // Received but neither stored nor found: counted as received only.
            ++pending.received;
            ++total.received;
            failure = true;
        }
    }
    if (brokenTransaction) {
        replayOnServer();
        if (inTransaction)
            flushTimer.start();
        return added;
    }
    if (server && !inTransaction)
        forgetUncommitted();  // each insert committed by itself
    if (inTransaction && openSince.elapsed() >= flushIntervalMs)
        commit();
    else if (inTransaction)
        flushTimer.start();
    return added;
}

bool RecordWriter::makeDurable()
{
    if (asideActive) {
        // Everything queued is stored and committed there; the synchronisation goes on here with
        // its counts. The upload is over when this is asked, and the record page reads the table
        // again right after: a commit aside would then wait for its statement.
        Counts counts;
        Counts committedThere;
        int insertedThere = 0;
        bool failedThere = false;
        const bool durable = aside->runResponsive([&, w = aside->writer] {
            const bool done = w->makeDurable();
            counts = w->total;
            committedThere = w->committed;
            insertedThere = w->insertedRows;
            failedThere = w->failure;
            return done;
        });
        asideActive = false;
        aside.reset();
        total = counts;
        committed = committedThere;
        insertedRows = insertedThere;
        failure = failure || failedThere || !durable;
    }
    if (brokenTransaction) {
        // The server went away in the middle of the upload: wait a while for it (the window goes
        // on, so the connection can be opened again) and store the rows again.
        QElapsedTimer waited;
        waited.start();
        while (!replayOnServer() && waited.elapsed() < serverPatienceMs && brokenTransaction) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
            QThread::msleep(50);
        }
        if (brokenTransaction)
            abandonBroken();
    }
    commit();
    if (brokenTransaction)
        abandonBroken();
    restoreCache();
    QSqlDatabase db = database();
    if (!db.isOpen())
        return false;
    if (Database::isPostgresql(db)) {
        checkServerKeptEverything();
        return !failure && !Database::inTransactionBlock(db);
    }
    // Records written while another change held a transaction open (a deletion running its
    // dialog's events) are only as safe as that change: not on disk yet, whatever it decides.
    if (sqlite3 *handle = SqliteDirect::handle(db); handle && !sqlite3_get_autocommit(handle))
        return false;
    QSqlQuery mode(db);
    if (mode.exec(QStringLiteral("PRAGMA journal_mode")) && mode.next()
        && mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) {
        mode.finish();
        QSqlQuery checkpoint(db);
        // Columns: busy, log frames, frames checkpointed; busy means not everything was copied.
        if (!checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(FULL)")) || !checkpoint.next()
            || checkpoint.value(0).toInt() != 0)
            return false;
    }
    return !failure;
}
