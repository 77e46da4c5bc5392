#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

struct sqlite3;

// The per-day counts (value_daily) and distinct filter values (value_terms) that the database
// keeps beside table value, and the preparation that gives an older data.db what a new one has.
// Everything here that only SQLite understands (the triggers in the schema, the filling with
// upserts, the handle used to interrupt) stays in this file and in the schema's own block, so a
// server backend can put its counterpart beside it.
namespace ValueSummary {

// Kind of a counted column: the report kinds and the record page's filters share the numbering.
enum Kind { Location = 0, User = 1, Plan = 2 };
QString columnOf(int kind);

// What an older database still lacks. Nothing is pending on a database made from the schema.
struct Pending
{
    QStringList indexStatements;  // CREATE INDEX statements of missing indexes
    bool summaryMissing = false;  // the tables and triggers do not exist yet
    qint64 filled = 0;            // records with rowid in (filled, top] are not counted yet
    qint64 top = 0;
    bool monthsDone = true;       // value_monthly adds up every day of value_daily
    QString monthsNext;           // if not, the days from here on are still to be added up
    bool isEmpty() const { return indexStatements.isEmpty() && !summaryMissing && filled >= top && monthsDone; }
};
Pending pending(const QSqlDatabase &db);

// True when value_daily and value_terms count every record, so readers may use them. On a server
// they are kept by statement triggers (resources/schema-postgresql-summary.sql) and complete once
// provisioned.
bool ready(const QSqlDatabase &db);

// True when, beyond ready(), value_monthly adds up every day of value_daily (by kind, month
// "yyyy-MM" and key; only days written as a date), so a range's whole months may be read there.
// It follows the days through value_daily's own triggers, on both backends.
bool monthsReady(const QSqlDatabase &db);

// Counting many new records at once. The triggers count record by record, which costs a
// synchronisation about as much again as storing the records; inside a transaction of its own, a
// writer may instead leave its new records to one grouped count just before it commits. Between
// the two, ready() is false on that connection, so readers count the records themselves.
struct Deferral
{
    qint64 filled = 0;  // the state before, put back by the count
    qint64 top = 0;
    qint64 from = 0;    // records with a higher rowid are the writer's, not counted yet
};
// Inside an open transaction on a fully counted SQLite database; nothing when the counts are not
// complete (an older database still being prepared), on a server, or on an error.
std::optional<Deferral> deferCounting(const QSqlDatabase &db);
// Counts the records inserted since deferCounting() and restores the state, in the same open
// transaction; false on an error, after which the transaction must be rolled back.
bool countDeferred(const QSqlDatabase &db, const Deferral &deferral, QString *error = nullptr);

// An SQL condition, true for the records whose `kind` column is one of the stored distinct
// values that match the LIKE pattern given as an SQL literal. Those are exactly the records the
// pattern matches (the column index compares under NOCASE, which folds case as LIKE does), but
// found through the column's index instead of every record being read.
QString matchingValuesCondition(int kind, const QString &patternLiteral);

// Below this many matching records in the date range, the record page finds a wildcard filter's
// records through the column's index (and its date order sorts that few); above it, walking the
// records in the page's order meets a screenful of matches soon enough.
constexpr qint64 FewMatches = 20000;

// How many records of `kind` matching the pattern lie in the date range, counted through the
// column's index but not beyond `cap`; `cap` means "at least that many".
qint64 countMatching(const QSqlDatabase &db, int kind, const QString &patternLiteral, const QString &firstDayLiteral,
                     const QString &lastDayLiteral, qint64 cap);

// Records by result: 0 pass, 1 caution, 2 fail, anything else other.
struct ResultTotals
{
    qint64 pass = 0;
    qint64 caution = 0;
    qint64 fail = 0;
    qint64 other = 0;
    qint64 total() const { return pass + caution + fail + other; }
};
// The totals of the records whose `kind` column matches the LIKE pattern (every record when it is
// empty) and whose date lies in the range (every date when firstDay is empty), read from the
// per-day counts instead of the records. Nothing when those cannot answer exactly: counts not
// ready, or a pattern that also matches an empty text (the counts do not tell an empty column
// from a missing one, while LIKE does).
std::optional<ResultTotals> resultTotals(const QSqlDatabase &db, int kind, const QString &pattern,
                                         const QString &firstDay, const QString &lastDay);

}

// Prepares an older data.db one short step at a time on the program's own connection: first the
// summary tables and triggers (from then on every change is counted), then each missing index,
// then the records that were there before, a slice per step, then the per-month counts from the
// per-day ones, some months per step; last, on every start, the counts are compared with the
// records month by month (and the months with their days) and what disagrees is counted anew. Steps run between the events of
// the program, on the connection it reads with: a second connection could not commit while the
// record page keeps its query open. Every step is kept as it completes; an interrupted
// preparation goes on from there at the next start, and readers never see a partial state.
class ValueSummaryPreparer
{
public:
    explicit ValueSummaryPreparer(QSqlDatabase db);

    enum Outcome { Progressed, Busy, Finished, Failed };
    // One step. Busy: the connection is inside a transaction of the program (a synchronisation)
    // or another connection holds the file, so nothing was kept; try again later.
    Outcome step();
    // Steps until finished or failed (for tools and tests); Busy counts as failed here.
    bool runToEnd();

    // Whether anything is still to be added; the last step, a comparison of the counts with the
    // records per month that rebuilds the months that disagree, is made either way.
    bool hasWork() const { return !work.isEmpty(); }
    qint64 done() const { return doneWork; }
    qint64 total() const { return totalWork; }
    QString error() const { return lastError; }

private:
    Outcome stepOnce();
    Outcome checkCounts(sqlite3 *handle);
    Outcome addUpMonths(sqlite3 *handle);

    QSqlDatabase db;
    ValueSummary::Pending work;
    qint64 indexWork = 1;
    qint64 doneWork = 0;
    qint64 totalWork = 0;
    qint64 slice = 5000;
    bool checked = false;
    bool checkStarted = false;
    // The dates below it are checked; empty, not null, as a null string is bound as NULL.
    QString checkFrom = QStringLiteral("");
    QString lastError;
};
