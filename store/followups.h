#pragma once
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

// Follow-ups: what was done about each failed test, and the retest that showed whether it worked.
// A follow-up belongs to one failed record (its identity on the meter: serial, date, time) and
// keeps a copy of what the record said, so that the paper trail stays whole when the record is
// corrected or deleted later. Every change here goes into the caller's transaction together with
// its audit entry; the synchronisation opens and links follow-ups inside the records' own one.
namespace Followups {

// Stored in column Status. Retest failed and closed are settled: nothing is left to do there (a
// failed retest hands the work on to the follow-up its own record opened).
enum Status { Open = 0, ActionRecorded = 1, RetestPassed = 2, RetestFailed = 3, Closed = 4 };
inline constexpr int statusCount = 5;
inline bool settled(int status) { return status == RetestFailed || status == Closed; }

// The picks of the action; stored by these names, shown translated.
inline constexpr const char *actions[] = {"Re-cleaned", "Re-sanitized", "Equipment repaired", "Operator retrained",
                                          "Other"};

// Fails in a row at one test point from which it is marked for investigation.
inline constexpr int investigateAfter = 3;

// Which results open a follow-up: Fail always, Caution when the setting says so.
struct Policy
{
    bool cautionOpens = false;
    int overdueHours = 24;
    bool opens(const QVariant &result) const;
    bool opens(qint64 result) const;
    // A retest passes when its result would open nothing.
    bool passes(const QVariant &result) const { return !opens(result); }
    static Policy fromSettings(const QString &dataDir);
};

// The SQL of the follow-up table and its indexes for db's backend (from the schema files).
QStringList schemaStatements(const QSqlDatabase &db);
// Creates what an older database lacks. False on an error.
bool ensureTable(QSqlDatabase db);
bool exists(const QSqlDatabase &db);

// A record a synchronisation's insert stored, with the values it stored: its follow-up is decided
// without reading the row back. One is made for every record stored, and most open nothing: the
// texts are not copied but point to the caller's, which stay alive and unchanged until
// afterStore() returns. A null user is stored as NULL; the plan number is stored as text on a
// server.
struct StoredRecord
{
    qint64 vindex = 0;
    const QString *date = nullptr, *time = nullptr, *location = nullptr, *surface = nullptr, *user = nullptr;
    qint64 result = 0, rlu = 0, plan = 0, lower = 0, upper = 0;
};

}  // namespace Followups

Q_DECLARE_TYPEINFO(Followups::StoredRecord, Q_PRIMITIVE_TYPE);

namespace Followups {

// What the synchronisation hands over at the end of a transaction that stored records. On data.db
// the records are those above `rowidMark`, and `stored` when `storedKnown` (every one of them was
// stored where the writer saw it); on a server `stored`, whose ctids ("(page,item)") its own
// inserts returned as `serverRows`.
struct NewRecords
{
    std::optional<qint64> rowidMark;
    QList<StoredRecord> stored;
    bool storedKnown = false;
    QStringList serverRows;
};
// The highest rowid of table value now (data.db); nothing on a server or on an error.
std::optional<qint64> rowidMark(const QSqlDatabase &db);

// Opens a follow-up for every new record whose result the policy names and links every new record
// that is the next one at a test point with a follow-up waiting for its retest, with their audit
// entries, inside the transaction open on db. `who` is stamped as the opener. False on an error:
// the caller rolls everything back.
bool afterStore(QSqlDatabase db, const NewRecords &records, const Policy &policy, const QString &who,
                const QDateTime &now, int *opened = nullptr, int *linked = nullptr);

// One follow-up as the window and the report show it.
struct Item
{
    qint64 id = 0;
    qint64 vindex = 0;
    QString date, time, user, plan, location, surface;
    QVariant result, rlu, lower, upper;
    QString openedAt, openedBy;
    qint64 previous = 0;
    int inARow = 1;
    QString action, actionText, actionBy, actionAt;
    QVariant retestVindex;
    QString retestDate, retestTime;
    QVariant retestRlu, retestResult;
    int status = Open;
    QString closedBy, closedAt;
    qint64 version = 0;

    QDateTime failedAt() const;
    bool hasAction() const { return !action.isEmpty(); }
    bool investigate() const { return inARow >= investigateAfter; }
    bool overdue(const QDateTime &now, int hours) const;
};

// The columns of the table as Item reads them, for listings that select them in this order.
QString itemColumns();
Item itemFrom(const class QSqlQuery &query, int offset = 0);
std::optional<Item> find(const QSqlDatabase &db, qint64 id);

// Listing conditions shared by the window and the report.
struct Filter
{
    int status = -1;  // -1 any, else a Status; statusUnsettled for open, action recorded and retest passed
    QDate first, last;  // of the failed test; invalid: no bound
    QString location;   // exact test point location; empty: every one
};
inline constexpr int statusUnsettled = 100;
// "where ..." with its values as positional placeholders, and the values.
QString whereClause(const Filter &filter, QVariantList *values);
// Unsettled first, each part oldest first.
QString orderClause();

struct Counts
{
    qint64 open = 0;     // not settled
    qint64 overdue = 0;  // not settled and without an action after the policy's hours
};
// Nothing when the table cannot be read.
std::optional<Counts> counts(const QSqlDatabase &db, const QDateTime &now, int overdueHours);

// The outcome of a change made by a person.
enum class Outcome { Done, ChangedMeanwhile, NotAllowed, Failed };

// Records the action, if the follow-up still has `version`; a change by another PC meanwhile
// leaves it as that PC left it.
Outcome recordAction(QSqlDatabase db, qint64 id, qint64 version, const QString &action, const QString &text,
                     const QString &by, const QDateTime &at, const QDateTime &now);
// Closes it when an action is recorded and its retest passed.
Outcome close(QSqlDatabase db, qint64 id, qint64 version, const QString &by, const QDateTime &now);

// Fails (by the policy) of the date range that have no follow-up: those stored before follow-ups
// existed, which open none by themselves.
struct Unfollowed
{
    qint64 vindex = 0;
    QString date, time, location, surface, user;
    QVariant result, rlu;
};
QList<Unfollowed> unfollowed(const QSqlDatabase &db, const QDate &first, const QDate &last, const Policy &policy,
                             int limit = 5000);
// Opens follow-ups for these records (and links their retests), in a change of its own. False on
// an error, after which nothing was opened.
bool openFor(QSqlDatabase db, const QList<Unfollowed> &records, const Policy &policy, const QString &who,
             const QDateTime &now, int *opened = nullptr);

// Who a change is stamped with: the person logged in to a personal account, else the account the
// program runs as.
QString currentPerson();

// Stored times: UTC, ISO 8601.
QString stamp(const QDateTime &time);

}
