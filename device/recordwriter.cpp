#include "recordwriter.h"

#include "store/auditlog.h"
#include "store/database.h"
#include "store/paths.h"
#include "store/sqldialect.h"
#include "store/sqlitedirect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMutex>
#include <QSqlDatabase>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

// The writer of one synchronisation whose records are stored aside: a RecordWriter of its own on a
// connection of its own, both made, used and removed in one thread of their own. Replies queue
// their rows here; the thread is woken once per batch of queued replies, not once per reply.
class RecordWriter::Aside
{
public:
    Aside(const QString &file, quint64 serial)
        : connectionName(QStringLiteral("records stored aside %1").arg(serial))
    {
        thread.setObjectName(QStringLiteral("RecordStore"));
        context.moveToThread(&thread);
        thread.start();
        open = run([this, file] {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
            db.setDatabaseName(file);
            // Another program reading data.db, or the daily copy, delays a commit here but must
            // not fail it: the records would be rolled back. This thread can wait; the window
            // does not wait with it (see runResponsive).
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(asideBusyTimeoutMs));
            if (!db.open())
                return false;
            writer = new RecordWriter(nullptr, connectionName);
            return true;
        });
    }

    ~Aside()
    {
        // The writer commits what it holds as it goes; its connection goes after it.
        run([this] {
            delete writer;
            writer = nullptr;
            QSqlDatabase::database(connectionName, false).close();
            QSqlDatabase::removeDatabase(connectionName);
            return true;
        });
        thread.quit();
        thread.wait();
    }

    bool isOpen() const { return open; }

    // As run(), but the calling (GUI) thread goes on handling its events, user input aside,
    // while it waits: a commit here may wait for a reader for many seconds.
    template<typename F>
    bool runResponsive(F f)
    {
        auto state = std::make_shared<std::atomic<int>>(0);  // 0 running, 1 false, 2 true
        QMetaObject::invokeMethod(
            &context,
            [this, f, state] {
                drain();
                state->store(f() ? 2 : 1);
            },
            Qt::QueuedConnection);
        while (state->load() == 0) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            if (state->load() == 0)
                QThread::msleep(2);
        }
        return state->load() == 2;
    }

    void enqueue(const QList<RecordCodec::Row> &rows)
    {
        QMutexLocker lock(&mutex);
        queue.append(rows);
        if (drainPosted)
            return;
        drainPosted = true;
        QMetaObject::invokeMethod(&context, [this] { drain(); }, Qt::QueuedConnection);
    }

    // Runs f in the thread once every queued reply is stored, and waits for its answer.
    template<typename F>
    bool run(F f)
    {
        bool answer = false;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                drain();
                answer = f();
            },
            Qt::BlockingQueuedConnection);
        return answer;
    }

    // Made, used and deleted in the thread only.
    RecordWriter *writer = nullptr;

private:
    void drain()
    {
        for (;;) {
            QList<QList<RecordCodec::Row>> batch;
            {
                QMutexLocker lock(&mutex);
                batch.swap(queue);
                if (batch.isEmpty()) {
                    drainPosted = false;
                    return;
                }
            }
            for (const QList<RecordCodec::Row> &rows : std::as_const(batch)) {
                if (writer)
                    writer->store(rows);
            }
        }
    }

    const QString connectionName;
    QThread thread;
    QObject context;  // lives in the thread: what work is sent to
    QMutex mutex;
    QList<QList<RecordCodec::Row>> queue;
    bool drainPosted = false;
    bool open = false;
};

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
    uncommittedRows.clear();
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
                "on conflict (vindex, TestDate, TestTime) do nothing returning vindex, TestDate, TestTime")))
            return false;
        batchQuery.emplace(std::move(batch));
    }
    followupsAvailable = Followups::exists(db);
    directHandle = !sqliteApiAllowed || Database::isPostgresql(db) ? nullptr : SqliteDirect::handle(db);
    return true;
}

bool RecordWriter::prepareDirect()
{
    if (directFind && directInsert)
        return true;
    finalizeDirect();
    QSqlDatabase db = database();
    // Binding through Qt looks every placeholder up by name and hands SQLite UTF-16 texts to
    // convert: a fifth of the time a record takes to store.
    const QByteArray find = QByteArrayLiteral("select 1 from value where vindex=?1 and TestTime=?2 and TestDate=?3");
    const QByteArray insert = SqlDialect::insertRecord(db).toUtf8();
    if (sqlite3_prepare_v3(directHandle, find.constData(), int(find.size()), SQLITE_PREPARE_PERSISTENT, &directFind,
                           nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v3(directHandle, insert.constData(), int(insert.size()), SQLITE_PREPARE_PERSISTENT,
                              &directInsert, nullptr)
               != SQLITE_OK) {
        finalizeDirect();
        return false;
    }
    static constexpr const char *names[] = {":vindex", ":UserID", ":PlanName", ":Prog", ":Location", ":Surface",
                                            ":Result", ":RLU", ":Lower_ID", ":Upper_ID", ":TestTime", ":TestDate"};
    static_assert(std::size(names) == std::size(decltype(directInsertAt){}));
    for (size_t i = 0; i < std::size(names); ++i)
        directInsertAt[i] = sqlite3_bind_parameter_index(directInsert, names[i]);
    return true;
}

void RecordWriter::finalizeDirect()
{
    sqlite3_finalize(directFind);
    sqlite3_finalize(directInsert);
    directFind = directInsert = nullptr;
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
    if (followupsAvailable && !followupMark)
        followupMark = Followups::rowidMark(db);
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

bool RecordWriter::openFollowups()
{
    if (!followupsAvailable)
        return true;
    QSqlDatabase db = database();
    Followups::NewRecords records;
    if (Database::isPostgresql(db)) {
        for (const RecordCodec::Row &row : std::as_const(uncommittedRows))
            records.candidates.append({qint64(row.vindex), row.date, row.time});
    } else {
        records.rowidMark = std::exchange(followupMark, std::nullopt);
    }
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
        uncommittedRows.clear();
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
    // Arrays as text: each element quoted, so no date or time text can end one early.
    auto element = [](QString text) {
        text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        text.replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + text + QLatin1Char('"');
    };
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral(
            "select count(*) from unnest(cast(? as bigint[]), cast(? as text[]), cast(? as text[])) as k(v, d, t) "
            "where not exists (select 1 from value where vindex = k.v and TestDate = k.d and TestTime = k.t) "
            "and not exists (select 1 from deleted_record where vindex = k.v and TestDate = k.d and TestTime = k.t)")))
        return -1;
    qint64 missing = 0;
    QStringList vindexes, dates, times;
    auto ask = [&] {
        q.addBindValue(QLatin1Char('{') + vindexes.join(QLatin1Char(',')) + QLatin1Char('}'));
        q.addBindValue(QLatin1Char('{') + dates.join(QLatin1Char(',')) + QLatin1Char('}'));
        q.addBindValue(QLatin1Char('{') + times.join(QLatin1Char(',')) + QLatin1Char('}'));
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
        dates << element(parts.at(1));
        times << element(parts.at(2));
        if (vindexes.size() == 2000 && !ask())
            return -1;
    }
    if (!vindexes.isEmpty() && !ask())
        return -1;
    return missing;
}

void RecordWriter::checkServerKeptEverything()
{
    if (failure || serverKeys.isEmpty() || firstInstance.isEmpty()
        || Database::instanceOf(database()) == firstInstance)
        return;
    // Another instance answers now: what the first one committed may not have reached it.
    const qint64 missing = missingOnServer();
    if (missing == 0)
        return;
    failure = true;
    if (missing > 0) {
        const qint64 fromStored = std::min(missing, committed.stored);
        committed.stored -= fromStored;
        committed.duplicates -= std::min(missing - fromStored, committed.duplicates);
    }
    qWarning("koravex: the database server that answers now lacks %lld records of this synchronisation",
             missing);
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
    uncommittedRows.clear();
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
        uncommittedRows.clear();
        replays = 0;
        return true;
    }
    uncommittedRows.clear();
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

namespace {

// Binds as Qt's driver does: a null text is NULL, any other text (the empty one too) is text.
int bindText(sqlite3_stmt *statement, int index, const QString &text, QByteArray &keep)
{
    if (text.isNull())
        return sqlite3_bind_null(statement, index);
    keep = text.toUtf8();
    return sqlite3_bind_text(statement, index, keep.constData(), int(keep.size()), SQLITE_STATIC);
}

// A text already converted for the lookup.
int bindKept(sqlite3_stmt *statement, int index, const QString &text, const QByteArray &kept)
{
    if (text.isNull())
        return sqlite3_bind_null(statement, index);
    return sqlite3_bind_text(statement, index, kept.constData(), int(kept.size()), SQLITE_STATIC);
}

}  // namespace

int RecordWriter::storeDirect(const QList<RecordCodec::Row> &rows)
{
    int added = 0;
    sqlite3_stmt *const find = directFind;
    sqlite3_stmt *const insert = directInsert;
    const auto &at = directInsertAt;
    QByteArray time, date, user, location, surface;
    for (const RecordCodec::Row &row : rows) {
        // Each text stays alive until both statements have run: SQLite reads it in place.
        bool ok = sqlite3_bind_int64(find, 1, row.vindex) == SQLITE_OK
                  && bindText(find, 2, row.time, time) == SQLITE_OK
                  && bindText(find, 3, row.date, date) == SQLITE_OK;
        const int found = ok ? sqlite3_step(find) : SQLITE_ERROR;
        sqlite3_reset(find);
        if (found != SQLITE_ROW && found != SQLITE_DONE) {
            failure = true;
            continue;
        }
        pendingMeter = row.vindex;
        if (found == SQLITE_ROW) {
            countStored(false);
            continue;
        }
        if (skipsDeleted(row))
            continue;
        ok = sqlite3_bind_int64(insert, at[0], row.vindex) == SQLITE_OK
             && bindText(insert, at[1], row.user, user) == SQLITE_OK
             && sqlite3_bind_int(insert, at[2], row.plan) == SQLITE_OK
             && sqlite3_bind_int(insert, at[3], row.program) == SQLITE_OK
             && bindText(insert, at[4], row.location, location) == SQLITE_OK
             && bindText(insert, at[5], row.surface, surface) == SQLITE_OK
             && sqlite3_bind_int(insert, at[6], row.result) == SQLITE_OK
             && sqlite3_bind_int64(insert, at[7], row.rlu) == SQLITE_OK
             && sqlite3_bind_int(insert, at[8], row.lower) == SQLITE_OK
             && sqlite3_bind_int(insert, at[9], row.upper) == SQLITE_OK
             && bindKept(insert, at[10], row.time, time) == SQLITE_OK
             && bindKept(insert, at[11], row.date, date) == SQLITE_OK;
        const int inserted = ok ? sqlite3_step(insert) : SQLITE_ERROR;
        sqlite3_reset(insert);
        if (inserted == SQLITE_DONE) {
            countStored(true);
            ++added;
        } else {
            ++pending.received;
            ++total.received;
            failure = true;
        }
    }
    return added;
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
            uncommittedRows.clear();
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
        uncommittedRows.clear();  // each insert committed by itself
    if (inTransaction && openSince.elapsed() >= flushIntervalMs)
        commit();
    else if (inTransaction)
        flushTimer.start();
    return added;
}

namespace {

// One element of an array in PostgreSQL's text form: quoted, so no text can end it early; a null
// text is the unquoted NULL.
void appendElement(QString &array, const QString &text)
{
    if (array.size() > 1)
        array += QLatin1Char(',');
    if (text.isNull()) {
        array += QLatin1String("NULL");
        return;
    }
    array += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            array += QLatin1Char('\\');
        array += c;
    }
    array += QLatin1Char('"');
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
            if (isNew)
                --it.value();
        }
        countStored(isNew);
    }
    batchRows.clear();
    return true;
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
