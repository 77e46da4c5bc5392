#pragma once
#include "recordcodec.h"
#include "store/deletedrecords.h"
#include "store/followups.h"
#include "store/valuesummary.h"

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QObject>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>
#include <memory>
#include <optional>

// Writes the records of a synchronisation into table value of the default connection.
//
// A commit with a full sync costs about a millisecond and journals every page it touches, while a
// meter can deliver hundreds of records in that time, so the records of many replies share one
// transaction. Until the download clears the meter every record is still on the meter too, so a
// longer transaction risks nothing. The transaction is committed once it is flushInterval old, when the meter falls silent for as long, on request
// and when the writer goes away, so a cancelled or broken link leaves every record received so
// far in the database. Every commit runs with synchronous = FULL: the download that may follow
// clears the meter, and by then each record must be on disk, not in a cache.
class RecordWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr int flushIntervalMs = 1000;
    // How long a commit of records stored aside waits for readers of data.db before it fails.
    static constexpr int asideBusyTimeoutMs = 120000;

    // On the default connection unless another connection's name is given.
    explicit RecordWriter(QObject *parent = nullptr, const QString &connectionName = QString());
    ~RecordWriter() override;

    // Lets a synchronisation store its records aside: on data.db, when the program's connection
    // holds no transaction and no unfinished statement at reset(), the records go to a
    // connection and a thread of their own while this thread runs the link and the dialog.
    // store() then only queues them and returns 0; makeDurable() waits until every queued
    // record is stored and committed, and the counts are those of the records stored aside.
    void setStoresAside(bool allowed) { storesAsideAllowed = allowed; }
    // True while the synchronisation since reset() stores aside.
    bool storesAside() const { return asideActive; }

    // Stores the rows whose vindex, time and date are not in table value yet (including rows
    // stored earlier in the same batch) and were not deleted on a PC; returns how many were new.
    // On a server the rows of the open transaction are sent in batches (see serverBatchRows):
    // rows still waiting for theirs count when it is sent, at the latest by makeDurable().
    int store(const QList<RecordCodec::Row> &rows);

    // Commits whatever is pending and, for a database in WAL mode, copies it into the database
    // file. True when every record handed over since the last reset() is on disk.
    bool makeDurable();

    // Starts a new synchronisation: forgets earlier failures and prepares the statements afresh
    // (the default connection may have been reopened since).
    void reset();

    // The meter was asked to forget its records (the download announced the users).
    void noteMeterCleared();
    // The audit entry of the synchronisation since reset(): the meter, records received, stored
    // and skipped as already stored or as deleted, and whether the meter was cleared.
    bool auditSynchronisation(quint32 meterIndex);

    // False: bind through Qt even where SQLite's own API could be used (for tests that compare
    // the two).
    void setSqliteApiAllowed(bool allowed) { sqliteApiAllowed = allowed; }

    // Records found new and inserted since reset().
    int inserted() const;
    // Since reset(), after makeDurable(): the records handed over, and of them those whose
    // transaction committed, as stored, as found already stored and as skipped because they
    // were deleted on a PC. The rest were not saved.
    qint64 receivedCount() const { return total.received; }
    qint64 committedStored() const { return committed.stored; }
    qint64 committedDuplicates() const { return committed.duplicates; }
    qint64 committedSkipped() const { return committed.skippedDeleted; }
    // Records skipped since reset() because they were deleted on a PC (see DeletedRecords).
    int skippedAsDeleted() const;
    // True when an insert or a commit failed since reset().
    bool failed() const;

private:
    class Aside;

    QSqlDatabase database() const;
    bool canStoreAside() const;
    bool prepare();
    void begin();
    bool commit();
    void restoreCache();

    bool prepareDirect();
    void finalizeDirect();
    int storeDirect(const QList<RecordCodec::Row> &rows);
    void countStored(bool isNew);
    // True (and counted) when the row was deleted on a PC and must not be stored again.
    bool skipsDeleted(const RecordCodec::Row &row);

    QString connection;  // empty: the default connection
    bool storesAsideAllowed = false;
    bool asideActive = false;
    std::unique_ptr<Aside> aside;

    std::optional<QSqlQuery> findQuery;
    std::optional<QSqlQuery> insertQuery;
    std::optional<QSqlQuery> batchQuery;  // on a server: the batch's insert
    // On data.db, when the driver shares its SQLite handle: the same two statements through
    // SQLite's own API. They live only while the writer's transaction is open, so they are
    // finalized before anything can close the connection.
    bool sqliteApiAllowed = true;
    sqlite3 *directHandle = nullptr;
    sqlite3_stmt *directFind = nullptr;
    sqlite3_stmt *directInsert = nullptr;
    int directInsertAt[12] = {};  // the insert's parameters, in the order storeDirect binds them
    bool skipsExisting = false;
    qint64 session = 0;
    QTimer flushTimer;
    QElapsedTimer openSince;
    QVariant previousCacheSize;   // set while the larger cache is in force
    QVariant previousTempStore;   // set while temporary data stays in memory
    bool inTransaction = false;
    // The per-day counts of the open transaction's records, made in one pass before it commits.
    std::optional<ValueSummary::Deferral> deferredCount;
    bool failure = false;
    int insertedRows = 0;
    // What the open transaction holds (its audit entry goes in with it) and the totals since reset().
    struct Counts
    {
        qint64 received = 0;
        qint64 stored = 0;
        qint64 duplicates = 0;
        qint64 skippedDeleted = 0;
    };
    DeletedRecords::Filter deletedRecords;
    Counts pending;
    Counts total;
    // Only what a commit made lasting: the audit entry of the synchronisation and the user are
    // told these, never what an insert that was rolled back afterwards claimed.
    Counts committed;
    void countCommitted(const Counts &counts);
    QVariant pendingMeter;
    // On a server: the rows of the open transaction, stored again in a new one when the server
    // aborted it (a deadlock) or a reconnection ended it.
    QList<RecordCodec::Row> uncommittedRows;
    // The records the open transaction's inserts stored, with the values they stored, so that
    // their follow-ups are opened without reading them back; on a server also where they are
    // (their ctids). On data.db kept only while every record of the transaction went through
    // storeDirect() (storedAllDirect).
    QList<Followups::StoredRecord> uncommittedStored;
    // The lists the rows of uncommittedStored are in, kept so that its texts stay where they are.
    QList<QList<RecordCodec::Row>> uncommittedStoredRows;
    QStringList uncommittedPlaces;
    bool storedAllDirect = false;
    // Points to the row's texts: its list must be in uncommittedStoredRows (keepStoredRows()).
    static Followups::StoredRecord storedRecord(const RecordCodec::Row &row);
    void keepStoredRows(const QList<RecordCodec::Row> &rows)
    {
        // A copy shares its rows with rows: their texts stay where they are.
        if (uncommittedStoredRows.isEmpty() || uncommittedStoredRows.constLast().constData() != rows.constData())
            uncommittedStoredRows.append(rows);
    }
    void forgetUncommitted()
    {
        uncommittedRows.clear();
        uncommittedStored.clear();
        uncommittedStoredRows.clear();
        uncommittedPlaces.clear();
    }
    bool brokenTransaction = false;
    int replays = 0;
    static constexpr int maxReplays = 3;
    // Stores uncommittedRows again once the server answers; true when they are stored again.
    bool replayOnServer();
    void abandonBroken();
    // Takes what the open transaction claimed out of the totals: it was rolled back.
    void withdrawPending();
    static constexpr int serverPatienceMs = 20000;
    // On a server: one statement per row costs a round trip and runs the table's statement
    // triggers each time, so the rows of the open transaction that passed the deleted-record
    // check wait here and go in one statement once this many have come, and before a commit.
    static constexpr int serverBatchRows = 2000;
    QList<RecordCodec::Row> batchRows;
    // Sends batchRows; counts each as stored or as already stored. False when the statement
    // failed (in a transaction the transaction is then broken and its rows are replayed).
    bool sendBatch();
    // On a server: every record of this synchronisation, and the server instance that was asked
    // first. A reconnection may reach another instance (a standby promoted after a fail-over)
    // that never received the last commits of the one before; those records must be found there
    // before the meter may be cleared.
    QSet<QString> serverKeys;
    QString firstInstance;
    static QString keyOf(const RecordCodec::Row &row);
    // How many of serverKeys the server holds neither as a record nor as a deleted one; -1 when
    // it could not be asked.
    qint64 missingOnServer();
    void checkServerKeptEverything();
    bool meterCleared = false;
    bool auditPending();

    // Follow-ups of the failed tests among the records of the transaction, opened in it before it
    // commits (see store/followups.h). On data.db the records above the mark are the new ones.
    bool followupsAvailable = false;
    Followups::Policy followupPolicy;
    std::optional<qint64> followupMark;
    bool openFollowups();
};
