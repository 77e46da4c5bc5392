#pragma once
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The figures of the site at a glance: results per month and key, and the meters' last
// synchronisations. Which source answers (the per-month and per-day counts, or the records grouped
// by the database) is decided here alone.
namespace SiteFigures {

// Pass, caution and fail records of one key in one month; records with another result are not
// counted, as in the reports.
struct MonthKey
{
    QString month;  // "yyyy-MM"
    QVariant key;   // as stored: a plan number stays a number, a missing value reads ""
    qint64 pass = 0;
    qint64 caution = 0;
    qint64 fail = 0;
    QString lastFail;  // "yyyy-MM-dd" of the month's last day with a fail; empty without one
};

// DailyCounts: the kept counts, whole months from the per-month ones where they are complete and
// the days at the range's ends (or all days, while they are not) from the per-day ones.
enum class Source { DailyCounts, Records };

// The counts of `kind` (ValueSummary::Kind) for every month and key with records dated in
// [first, last]. *source, when given, says where they came from. Nothing on a database error.
QList<MonthKey> byMonth(const QSqlDatabase &db, int kind, const QDate &first, const QDate &last,
                        Source *source = nullptr, bool *ok = nullptr);

// Where byMonth() takes its figures from on this database now.
Source sourceFor(const QSqlDatabase &db);

// The newest synchronisation of one meter, from its entry in the audit trail.
struct Synchronisation
{
    qint64 meter = 0;
    QString time;       // as stored: UTC, ISO 8601
    qint64 stored = 0;  // records stored by that synchronisation
    qint64 received = 0;
};

// One entry per meter, the most recently synchronised first.
QList<Synchronisation> lastSynchronisations(const QSqlDatabase &db);

}
