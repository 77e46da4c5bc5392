#include "valuesummary.h"

#include "database.h"
#include "installation.h"
#include "sqlitedirect.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <limits>

namespace ValueSummary {

QString columnOf(int kind)
{
    switch (kind) {
    case User:
        return QStringLiteral("UserID");
    case Plan:
        return QStringLiteral("PlanName");
    default:
        return QStringLiteral("Location");
    }
}

namespace {

const QStringList summaryObjects = {QStringLiteral("value_daily"), QStringLiteral("value_terms"),
                                    QStringLiteral("value_summary_state"), QStringLiteral("value_monthly"),
                                    QStringLiteral("value_monthly_state")};

// A day as the per-month counts take it: written as a date. Other texts have no month.
const char dayPattern[] = "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'";

bool isSummaryStatement(const QString &statement)
{
    // The triggers that keep the counts carry the block's prefix, also those that touch no
    // table of its own.
    if (statement.contains(QLatin1String("value_summary_")))
        return true;
    for (const QString &name : summaryObjects) {
        if (statement.contains(name))
            return true;
    }
    return false;
}

QString indexName(const QString &statement)
{
    static const QRegularExpression createIndex(
        QStringLiteral("^CREATE\\s+INDEX\\s+IF\\s+NOT\\s+EXISTS\\s+(\\w+)\\b"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = createIndex.match(statement);
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList existingObjects(const QSqlDatabase &db, const QString &type)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select name from sqlite_master where type = ?"));
    q.addBindValue(type);
    QStringList names;
    if (q.exec()) {
        while (q.next())
            names << q.value(0).toString();
    }
    return names;
}

// The triggers of the schema's block, by name: all of them must exist for the counts to hold.
// Those of the per-month counts (on value_daily) apart: the days are right without them.
QStringList readSummaryTriggerNames(bool months)
{
    static const QRegularExpression createTrigger(
        QStringLiteral("^CREATE\\s+TRIGGER\\s+IF\\s+NOT\\s+EXISTS\\s+(\\w+)\\b"), QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString &statement : Installation::schemaStatements()) {
        const QRegularExpressionMatch m = createTrigger.match(statement);
        if (m.hasMatch() && isSummaryStatement(statement)
            && statement.contains(QLatin1String("value_monthly")) == months)
            names << m.captured(1);
    }
    return names;
}

const QStringList &summaryTriggerNames()
{
    static const QStringList names = readSummaryTriggerNames(false);
    return names;
}

const QStringList &monthTriggerNames()
{
    static const QStringList names = readSummaryTriggerNames(true);
    return names;
}

// Counting a range of records into value_daily, per kind. The triggers do the same per record.
QString fillStatement(int kind)
{
    return QStringLiteral(
               "INSERT INTO value_daily (Kind, TestDate, Key, Pass, Caution, Fail, Other) "
               "SELECT %1, ifnull(TestDate, ''), ifnull(%2, ''), "
               "sum(typeof(Result) = 'integer' AND Result = 0), sum(typeof(Result) = 'integer' AND Result = 1), "
               "sum(typeof(Result) = 'integer' AND Result = 2), "
               "sum(typeof(Result) <> 'integer' OR Result NOT BETWEEN 0 AND 2) "
               "FROM value WHERE rowid > ? AND rowid <= ? GROUP BY 2, 3 "
               "ON CONFLICT (Kind, TestDate, Key) DO UPDATE SET Pass = Pass + excluded.Pass, "
               "Caution = Caution + excluded.Caution, Fail = Fail + excluded.Fail, Other = Other + excluded.Other")
        .arg(kind)
        .arg(columnOf(kind));
}

bool readState(const QSqlDatabase &db, qint64 *filled, qint64 *top)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select Filled, Top from value_summary_state")) || !q.next())
        return false;
    *filled = q.value(0).toLongLong();
    *top = q.value(1).toLongLong();
    // Exactly one row: the triggers read the first, and a second would mean someone else's hand.
    return !q.next();
}

bool readMonthState(const QSqlDatabase &db, bool *done, QString *next)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select Done, Next from value_monthly_state")) || !q.next())
        return false;
    *done = q.value(0).toLongLong() != 0;
    *next = q.value(1).toString();
    return !q.next();
}

// The per-month counts of the dated days in [from, to) as value_daily gives them (no end when
// not bounded), the same columns as value_monthly.
QString monthsOfDays(bool bounded)
{
    return QStringLiteral("SELECT Kind, substr(TestDate, 1, 7), Key, sum(Pass), sum(Caution), sum(Fail), sum(Other), "
                          "max(CASE WHEN Fail > 0 THEN TestDate ELSE '' END) FROM value_daily "
                          "WHERE Kind IN (0, 1, 2) AND TestDate >= ?%1 AND typeof(TestDate) = 'text' "
                          "AND TestDate GLOB %2 GROUP BY 1, 2, 3")
        .arg(bounded ? QStringLiteral(" AND TestDate < ?") : QString(), QLatin1String(dayPattern));
}

// The month rows that hold those days: a month "yyyy-MM" holds the days from "yyyy-MM" to
// "yyyy-MM\U0010FFFF", so with bounds at a month's end the rows and the days cover the same.
QString monthRows(bool bounded)
{
    return QStringLiteral("SELECT Kind, Month, Key, Pass, Caution, Fail, Other, LastFail FROM value_monthly "
                          "WHERE Kind IN (0, 1, 2) AND Month >= ?%1")
        .arg(bounded ? QStringLiteral(" AND Month < ?") : QString());
}

bool execBound(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    if (!q.prepare(sql))
        return false;
    // A null text is bound as NULL, which no day compares with.
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        q.bindValue(i, value.typeId() == QMetaType::QString && value.toString().isNull() ? QVariant(QStringLiteral(""))
                                                                                         : value);
    }
    return q.exec();
}

// The month rows of [from, to) counted anew from the days; `to` empty for no end.
bool addUpMonthsOf(const QSqlDatabase &db, const QString &from, const QString &to, QSqlError *error)
{
    const bool bounded = !to.isEmpty();
    const QVariantList bounds = bounded ? QVariantList{from, to} : QVariantList{from};
    QSqlQuery q(db);
    const QString remove = QStringLiteral("DELETE FROM value_monthly WHERE Kind IN (0, 1, 2) AND Month >= ?%1")
                               .arg(bounded ? QStringLiteral(" AND Month < ?") : QString());
    if (!execBound(q, remove, bounds)
        || !execBound(q, QStringLiteral("INSERT INTO value_monthly ") + monthsOfDays(bounded), bounds)) {
        *error = q.lastError();
        return false;
    }
    return true;
}

// Whether the month rows of [from, to) differ from their days, either way.
bool monthsDisagree(const QSqlDatabase &db, const QString &from, const QString &to, QSqlError *error)
{
    const bool bounded = !to.isEmpty();
    const QVariantList bounds = bounded ? QVariantList{from, to} : QVariantList{from};
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (const QString &sql : {QStringLiteral("SELECT EXISTS (%1 EXCEPT %2)").arg(monthsOfDays(bounded), monthRows(bounded)),
                               QStringLiteral("SELECT EXISTS (%2 EXCEPT %1)").arg(monthsOfDays(bounded), monthRows(bounded))}) {
        if (!execBound(q, sql, bounds + bounds) || !q.next()) {
            *error = q.lastError();
            return false;
        }
        if (q.value(0).toBool())
            return true;
    }
    return false;
}

// The first dated day from `from` on in value_daily; empty when there is none.
QString nextDatedDay(const QSqlDatabase &db, const QString &from, QSqlError *error)
{
    QString first;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    for (int kind = 0; kind < 3; ++kind) {
        const QString sql = QStringLiteral("SELECT TestDate FROM value_daily WHERE Kind = ? AND TestDate >= ? "
                                           "AND typeof(TestDate) = 'text' AND TestDate GLOB %1 ORDER BY TestDate LIMIT 1")
                                .arg(QLatin1String(dayPattern));
        if (!execBound(q, sql, {kind, from})) {
            *error = q.lastError();
            return QString();
        }
        if (q.next() && (first.isEmpty() || q.value(0).toString() < first))
            first = q.value(0).toString();
    }
    return first;
}

}

Pending pending(const QSqlDatabase &db)
{
    Pending work;
    // A server database gets its counts (and indexes) from `--provision`, in one transaction
    // by the owning role; the PCs' roles could not add them. Nothing is ever pending here.
    if (Database::isPostgresql(db))
        return work;
    const QStringList indexes = existingObjects(db, QStringLiteral("index"));
    const QStringList tables = existingObjects(db, QStringLiteral("table"));
    // The audit trail's indexes come with its table at start, not here; an index whose table
    // is not there could never be built.
    static const QRegularExpression onTable(QStringLiteral("\\bON\\s+(\\w+)"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &statement : Installation::schemaStatements()) {
        const QString name = indexName(statement);
        if (name.isEmpty() || indexes.contains(name, Qt::CaseInsensitive))
            continue;
        if (tables.contains(onTable.match(statement).captured(1), Qt::CaseInsensitive))
            work.indexStatements << statement;
    }
    const QStringList triggers = existingObjects(db, QStringLiteral("trigger"));
    for (const QString &name : summaryObjects) {
        if (!tables.contains(name))
            work.summaryMissing = true;
    }
    for (const QString &name : summaryTriggerNames() + monthTriggerNames()) {
        if (!triggers.contains(name))
            work.summaryMissing = true;
    }
    if (!work.summaryMissing && !readState(db, &work.filled, &work.top))
        work.summaryMissing = true;
    if (!work.summaryMissing && !readMonthState(db, &work.monthsDone, &work.monthsNext))
        work.summaryMissing = true;
    if (work.summaryMissing) {
        QSqlQuery q(db);
        work.monthsDone = false;
        work.monthsNext.clear();
        work.filled = 0;
        work.top = q.exec(QStringLiteral("select ifnull(max(rowid), 0) from value")) && q.next() ? q.value(0).toLongLong()
                                                                                                 : 0;
    }
    return work;
}

bool ready(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db)) {
        // The server's triggers count every statement as it runs; the counts are complete as
        // soon as they exist (the provisioning that adds them counts the records before).
        QSqlQuery q(db);
        return q.exec(QStringLiteral(
                   "select to_regclass('value_daily') is not null and to_regclass('value_terms') is not null "
                   "and (select count(*) from pg_trigger where tgrelid = to_regclass('value') and tgenabled <> 'D' "
                   "and tgname in ('value_summary_insert', 'value_summary_update', 'value_summary_delete', "
                   "'value_summary_truncate')) = 4"))
               && q.next() && q.value(0).toBool();
    }
    qint64 filled = 0;
    qint64 top = 0;
    if (!readState(db, &filled, &top) || filled < top)
        return false;
    const QStringList triggers = existingObjects(db, QStringLiteral("trigger"));
    for (const QString &name : summaryTriggerNames()) {
        if (!triggers.contains(name))
            return false;
    }
    return true;
}

bool monthsReady(const QSqlDatabase &db)
{
    if (!ready(db))
        return false;
    if (Database::isPostgresql(db)) {
        // A PC role not yet granted the table reads the days instead.
        QSqlQuery q(db);
        return q.exec(QStringLiteral(
                   "select to_regclass('value_monthly') is not null "
                   "and has_table_privilege(to_regclass('value_monthly'), 'SELECT') "
                   "and (select count(*) from pg_trigger where tgrelid = to_regclass('value_daily') and tgenabled <> 'D' "
                   "and tgname in ('value_monthly_insert', 'value_monthly_update', 'value_monthly_delete', "
                   "'value_monthly_truncate')) = 4"))
               && q.next() && q.value(0).toBool();
    }
    bool done = false;
    QString next;
    if (!readMonthState(db, &done, &next) || !done)
        return false;
    const QStringList triggers = existingObjects(db, QStringLiteral("trigger"));
    for (const QString &name : monthTriggerNames()) {
        if (!triggers.contains(name))
            return false;
    }
    return true;
}

std::optional<Deferral> deferCounting(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db) || !ready(db))
        return std::nullopt;
    Deferral deferral;
    QSqlQuery q(db);
    if (!readState(db, &deferral.filled, &deferral.top) || !q.exec(QStringLiteral("select ifnull(max(rowid), 0) from value"))
        || !q.next())
        return std::nullopt;
    deferral.from = q.value(0).toLongLong();
    q.finish();
    // Every record up to the highest rowid is counted (filled up to top, the rest by the
    // triggers); everything above it is left to countDeferred().
    QSqlQuery mark(db);
    if (!mark.prepare(QStringLiteral("UPDATE value_summary_state SET Filled = ?, Top = ?")))
        return std::nullopt;
    mark.bindValue(0, deferral.from);
    mark.bindValue(1, std::numeric_limits<qint64>::max());
    if (!mark.exec())
        return std::nullopt;
    return deferral;
}

bool countDeferred(const QSqlDatabase &db, const Deferral &deferral, QString *error)
{
    // When the transaction was rolled back meanwhile, the state is the old one again and every
    // record written since went through the triggers: nothing is left to count.
    qint64 filled = 0;
    qint64 top = 0;
    if (!readState(db, &filled, &top)) {
        if (error)
            *error = QStringLiteral("the state of the per-day counts cannot be read");
        return false;
    }
    if (filled != deferral.from || top != std::numeric_limits<qint64>::max())
        return true;
    QSqlQuery q(db);
    bool ok = true;
    for (int kind = 0; ok && kind < 3; ++kind) {
        ok = q.prepare(fillStatement(kind));
        q.bindValue(0, deferral.from);
        q.bindValue(1, std::numeric_limits<qint64>::max());
        ok = ok && q.exec();
    }
    // The state as it was: records above the old top count as the triggers' from now on, and
    // these were just counted.
    if (ok) {
        ok = q.prepare(QStringLiteral("UPDATE value_summary_state SET Filled = ?, Top = ?"));
        q.bindValue(0, deferral.filled);
        q.bindValue(1, deferral.top);
        ok = ok && q.exec();
    }
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}

QString matchingValuesCondition(int kind, const QString &patternLiteral)
{
    // Locations and users are found through indexes under NOCASE; plan numbers through a plain one.
    const QString column = columnOf(kind);
    const QString lhs = kind == Plan ? column : column + QStringLiteral(" COLLATE NOCASE");
    return QStringLiteral("%1 IN (SELECT Key FROM value_terms WHERE Kind = %2 AND Key LIKE %3)")
        .arg(lhs, QString::number(kind), patternLiteral);
}

qint64 countMatching(const QSqlDatabase &db, int kind, const QString &patternLiteral, const QString &firstDayLiteral,
                     const QString &lastDayLiteral, qint64 cap)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One pass of arg(): a pattern holding "%2" must stay as typed.
    const QString sql = QStringLiteral("select count(*) from (select 1 from value where %1 and TestDate between %2 and "
                                       "%3 limit %4)")
                            .arg(matchingValuesCondition(kind, patternLiteral), firstDayLiteral, lastDayLiteral,
                                 QString::number(cap));
    if (!q.exec(sql) || !q.next())
        return cap;
    return q.value(0).toLongLong();
}

std::optional<ResultTotals> resultTotals(const QSqlDatabase &db, int kind, const QString &pattern,
                                         const QString &firstDay, const QString &lastDay)
{
    static const QRegularExpression matchesEmpty(QStringLiteral("^%+$"));
    if (matchesEmpty.match(pattern).hasMatch() || !ready(db))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString sql = QStringLiteral("select coalesce(sum(Pass), 0), coalesce(sum(Caution), 0), coalesce(sum(Fail), 0), "
                                 "coalesce(sum(Other), 0) from value_daily where Kind = ?");
    QVariantList values{pattern.isEmpty() ? int(Location) : kind};
    if (!firstDay.isEmpty()) {
        sql += QStringLiteral(" and TestDate between ? and ?");
        values << firstDay << lastDay;
    }
    // The same LIKE as the record page's filter, on the same texts.
    if (!pattern.isEmpty()) {
        // On a server the page compares with ILIKE and no escape character.
        sql += Database::isPostgresql(db) ? QStringLiteral(" and Key ilike ? escape ''") : QStringLiteral(" and Key like ?");
        values << QString(pattern).remove(QChar(0));
    }
    if (!q.prepare(sql))
        return std::nullopt;
    for (const QVariant &value : std::as_const(values))
        q.addBindValue(value);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return ResultTotals{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                        q.value(3).toLongLong()};
}

namespace {

// Counting the records of the months given (as "yyyy-MM", "" for records without a date).
QString fillMonthStatement(int kind)
{
    return QStringLiteral(
               "INSERT INTO value_daily (Kind, TestDate, Key, Pass, Caution, Fail, Other) "
               "SELECT %1, ifnull(TestDate, ''), ifnull(%2, ''), "
               "sum(typeof(Result) = 'integer' AND Result = 0), sum(typeof(Result) = 'integer' AND Result = 1), "
               "sum(typeof(Result) = 'integer' AND Result = 2), "
               "sum(typeof(Result) <> 'integer' OR Result NOT BETWEEN 0 AND 2) "
               "FROM value WHERE substr(ifnull(TestDate, ''), 1, 7) = ? GROUP BY 2, 3")
        .arg(kind)
        .arg(columnOf(kind));
}

// The months among the records matching `recordsWhere` and the counts matching `dailyWhere` (the
// same days, and those between that have counts only) whose number of records differs from the
// counts of any kind. Each condition takes its own bound values.
QStringList monthsOutOfStep(const QSqlDatabase &db, const QString &recordsWhere, const QVariantList &recordBounds,
                            const QString &dailyWhere, const QVariantList &dailyBounds, QSqlError *error)
{
    QHash<QString, qint64> records;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = q.prepare(QStringLiteral("select substr(ifnull(TestDate, ''), 1, 7), count(*) from value where %1 group by 1")
                            .arg(recordsWhere));
    for (int i = 0; i < recordBounds.size(); ++i)
        q.bindValue(i, recordBounds.at(i));
    if (!ok || !q.exec()) {
        *error = q.lastError();
        return {};
    }
    while (q.next())
        records.insert(q.value(0).toString(), q.value(1).toLongLong());
    QHash<QString, QList<qint64>> counted;
    ok = q.prepare(QStringLiteral("select substr(TestDate, 1, 7), Kind, sum(Pass + Caution + Fail + Other) "
                                  "from value_daily where %1 group by 1, 2")
                       .arg(dailyWhere));
    for (int i = 0; i < dailyBounds.size(); ++i)
        q.bindValue(i, dailyBounds.at(i));
    if (!ok || !q.exec()) {
        *error = q.lastError();
        return {};
    }
    while (q.next()) {
        QList<qint64> &kinds = counted[q.value(0).toString()];
        kinds.resize(3);
        const int kind = q.value(1).toInt();
        if (kind >= 0 && kind < 3)
            kinds[kind] = q.value(2).toLongLong();
    }
    QStringList months;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (counted.value(it.key(), QList<qint64>(3, 0)) != QList<qint64>(3, it.value()))
            months << it.key();
    }
    for (auto it = counted.cbegin(); it != counted.cend(); ++it) {
        if (!records.contains(it.key()))
            months << it.key();
    }
    return months;
}

}

}

namespace {

// Another connection (the daily backup, the sqlite3 shell) holds the file for longer than the
// driver waits: the step is tried again later rather than given up.
bool isBusy(const QSqlError &error, sqlite3 *handle)
{
    // The driver does not always pass SQLite's code on (a failed commit); the handle still has it.
    const int code = handle && sqlite3_errcode(handle) != SQLITE_OK ? sqlite3_errcode(handle) & 0xff
                                                                    : error.nativeErrorCode().toInt() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}

ValueSummaryPreparer::ValueSummaryPreparer(QSqlDatabase database)
    : db(database)
{
    work = ValueSummary::pending(db);
    // An index costs about one pass over the records; the highest rowid stands for their number,
    // as counting them would itself be a pass the window waits for.
    QSqlQuery q(db);
    if (!work.indexStatements.isEmpty() && q.exec(QStringLiteral("select ifnull(max(rowid), 0) from value")) && q.next())
        indexWork = std::max<qint64>(q.value(0).toLongLong(), 1);
    // The months still to be added up, from the first and the last dated day left.
    qint64 months = 0;
    if (!work.summaryMissing && !work.monthsDone) {
        QSqlQuery span(db);
        span.setForwardOnly(true);
        const QString edge = QStringLiteral("select TestDate from value_daily where Kind = 0 and TestDate >= ? "
                                            "and typeof(TestDate) = 'text' and TestDate glob %1 order by TestDate %2 limit 1");
        QStringList ends;
        for (const char *order : {"asc", "desc"}) {
            if (span.prepare(edge.arg(QLatin1String(ValueSummary::dayPattern), QLatin1String(order)))) {
                span.addBindValue(work.monthsNext.isNull() ? QStringLiteral("") : work.monthsNext);
                if (span.exec() && span.next())
                    ends << span.value(0).toString();
            }
        }
        if (ends.size() == 2) {
            const auto monthNumber = [](const QString &day) { return day.left(4).toInt() * 12 + day.mid(5, 2).toInt(); };
            months = std::max(0, monthNumber(ends.at(1)) - monthNumber(ends.at(0))) + 1;
        }
    }
    totalWork = qint64(work.indexStatements.size()) * indexWork + (work.top - work.filled) + months + 1;
}

ValueSummaryPreparer::Outcome ValueSummaryPreparer::step()
{
    if (work.isEmpty() && checked)
        return Finished;
    // The window waits for a step: when another connection holds the file, the step gives way at
    // once and is tried again later, instead of waiting for the driver's time-out.
    QSqlQuery pragma(db);
    int previousTimeout = -1;
    if (pragma.exec(QStringLiteral("PRAGMA busy_timeout")) && pragma.next())
        previousTimeout = pragma.value(0).toInt();
    pragma.finish();
    if (previousTimeout > 0)
        pragma.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    const Outcome outcome = stepOnce();
    if (previousTimeout > 0)
        pragma.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(previousTimeout));
    return outcome;
}

ValueSummaryPreparer::Outcome ValueSummaryPreparer::stepOnce()
{
    sqlite3 *handle = SqliteDirect::handle(db);
    if (!handle) {
        lastError = QStringLiteral("no database");
        return Failed;
    }
    // Inside the program's own transaction a step would share its fate; wait for it to end.
    if (!sqlite3_get_autocommit(handle))
        return Busy;
    if (work.isEmpty())
        return checkCounts(handle);
    QSqlQuery q(db);
    if (work.summaryMissing) {
        // One transaction: the state row takes the highest rowid at the very moment the triggers
        // start counting, so no record is counted twice or missed.
        if (!db.transaction()) {
            lastError = db.lastError().text();
            return Failed;
        }
        QStringList statements;
        for (const QString &statement : Installation::schemaStatements()) {
            if (ValueSummary::isSummaryStatement(statement) && ValueSummary::indexName(statement).isEmpty())
                statements << statement;
        }
        // Whatever was missing, the months are added up anew from the days: while a trigger was
        // gone they may have drifted, and on a file without days there is nothing to add up.
        statements << QStringLiteral("DELETE FROM value_monthly")
                   << QStringLiteral("UPDATE value_monthly_state SET Done = NOT EXISTS (SELECT 1 FROM value_daily), "
                                     "Next = ''");
        for (const QString &statement : std::as_const(statements)) {
            if (!q.exec(statement)) {
                lastError = q.lastError().text();
                const bool busy = isBusy(q.lastError(), handle);
                db.rollback();
                return busy ? Busy : Failed;
            }
        }
        if (!db.commit()) {
            lastError = db.lastError().text();
            const bool busy = isBusy(db.lastError(), handle);
            db.rollback();
            return busy ? Busy : Failed;
        }
        work = ValueSummary::pending(db);
        doneWork += 1;
        return Progressed;
    }
    if (!work.indexStatements.isEmpty()) {
        if (!q.exec(work.indexStatements.first())) {
            lastError = q.lastError().text();
            return isBusy(q.lastError(), handle) ? Busy : Failed;
        }
        work.indexStatements.removeFirst();
        doneWork += indexWork;
        return Progressed;
    }

    if (work.filled >= work.top)
        return addUpMonths(handle);

    // The records that were there before, a slice at a time; the slice and the new mark go in
    // together, so an interruption loses at most the slice under way.
    const qint64 to = std::min(work.top, work.filled + slice);
    QElapsedTimer timer;
    timer.start();
    if (!db.transaction()) {
        lastError = db.lastError().text();
        return Failed;
    }
    bool ok = true;
    for (int kind = 0; ok && kind < 3; ++kind) {
        ok = q.prepare(ValueSummary::fillStatement(kind));
        q.bindValue(0, work.filled);
        q.bindValue(1, to);
        ok = ok && q.exec();
    }
    QSqlQuery mark(db);
    if (ok) {
        ok = mark.prepare(QStringLiteral("UPDATE value_summary_state SET Filled = ?"));
        mark.bindValue(0, to);
        ok = ok && mark.exec();
    }
    if (!ok) {
        const QSqlError error = q.lastError().isValid() ? q.lastError() : mark.lastError();
        lastError = error.text();
        const bool busy = isBusy(error, handle);
        db.rollback();
        return busy ? Busy : Failed;
    }
    if (!db.commit()) {
        lastError = db.lastError().text();
        const bool busy = isBusy(db.lastError(), handle);
        db.rollback();
        return busy ? Busy : Failed;
    }
    doneWork += to - work.filled;
    work.filled = to;
    // Slices of about a twentieth of a second keep the window responsive between them.
    const qint64 ms = std::max<qint64>(timer.elapsed(), 1);
    slice = std::clamp<qint64>(slice * 50 / ms, 1000, 200000);
    return Progressed;
}

ValueSummaryPreparer::Outcome ValueSummaryPreparer::addUpMonths(sqlite3 *handle)
{
    // A month at a time, as many as fit in about a twentieth of a second; the months and the
    // mark of where the next step goes on are kept together.
    QElapsedTimer timer;
    timer.start();
    if (!db.transaction()) {
        lastError = db.lastError().text();
        return Failed;
    }
    QSqlError error;
    QString from = work.monthsNext;
    bool done = false;
    qint64 months = 0;
    while (!error.isValid()) {
        const QString day = ValueSummary::nextDatedDay(db, from, &error);
        if (error.isValid())
            break;
        // The last stretch also drops months left over after the last day.
        const QString to = day.isEmpty() ? QString() : day.left(7) + QStringLiteral("\U0010FFFF");
        if (!ValueSummary::addUpMonthsOf(db, from, to, &error))
            break;
        ++months;
        if (day.isEmpty()) {
            done = true;
            from.clear();
            break;
        }
        from = to;
        if (timer.elapsed() >= 50)
            break;
    }
    QSqlQuery mark(db);
    if (!error.isValid()) {
        if (!mark.prepare(QStringLiteral("UPDATE value_monthly_state SET Done = ?, Next = ?")))
            error = mark.lastError();
        mark.addBindValue(done ? 1 : 0);
        mark.addBindValue(from.isNull() ? QStringLiteral("") : from);  // NOT NULL
        if (!error.isValid() && !mark.exec())
            error = mark.lastError();
    }
    if (error.isValid() || !db.commit()) {
        if (!error.isValid())
            error = db.lastError();
        lastError = error.text();
        const bool busy = isBusy(error, handle);
        db.rollback();
        return busy ? Busy : Failed;
    }
    work.monthsDone = done;
    work.monthsNext = from;
    doneWork += months;
    return Progressed;
}

ValueSummaryPreparer::Outcome ValueSummaryPreparer::checkCounts(sqlite3 *handle)
{
    // Counts that drifted from the records (a tool that dropped a trigger for a while, a file
    // from before a trigger existed) stay wrong for good unless something compares them. One
    // month per step, found and read through the date index: a pass over ten million records
    // at once would hold the window up for seconds.
    if (!ValueSummary::ready(db)) {
        checked = true;
        return Finished;
    }
    QString recordsWhere;
    QString dailyWhere;
    QVariantList recordBounds;
    QVariantList dailyBounds;
    // The step's progress is kept only when it completes: a busy file repeats it.
    bool lastStep = false;
    QString nextFrom = checkFrom;
    if (!checkStarted) {
        // The counts keep records without a date under an empty one.
        recordsWhere = QStringLiteral("TestDate IS NULL OR TestDate = ''");
        dailyWhere = QStringLiteral("TestDate = ''");
    } else {
        QSqlQuery next(db);
        next.setForwardOnly(true);
        if (!next.prepare(QStringLiteral("select TestDate from value where TestDate >= ? and TestDate <> '' "
                                         "order by TestDate limit 1"))) {
            lastError = next.lastError().text();
            return Failed;
        }
        next.bindValue(0, checkFrom);
        if (!next.exec()) {
            lastError = next.lastError().text();
            return isBusy(next.lastError(), handle) ? Busy : Failed;
        }
        // The counts are compared from where the last step ended, so counts of days between two
        // months of records are seen too.
        dailyWhere = QStringLiteral("TestDate >= ? AND TestDate <> ''");
        dailyBounds << checkFrom;
        if (!next.next()) {
            // Counts after the last record.
            recordsWhere = QStringLiteral("0");
            lastStep = true;
        } else {
            // Every date that shares the first one's month, whatever follows ("2024-02-30" too).
            const QString first = next.value(0).toString();
            const QString end = first.left(7) + QStringLiteral("\U0010FFFF");
            recordsWhere = QStringLiteral("TestDate >= ? AND TestDate < ?");
            recordBounds << first << end;
            dailyWhere += QStringLiteral(" AND TestDate < ?");
            dailyBounds << end;
            nextFrom = end;
        }
    }
    QSqlError error;
    const QStringList months =
        ValueSummary::monthsOutOfStep(db, recordsWhere, recordBounds, dailyWhere, dailyBounds, &error);
    // The same stretch of days against its month rows (the records without a date have none).
    const QString monthsTo = lastStep ? QString() : nextFrom;
    const bool monthsWrong = checkStarted && !error.isValid()
                             && ValueSummary::monthsDisagree(db, checkFrom, monthsTo, &error);
    if (error.isValid()) {
        lastError = error.text();
        return isBusy(error, handle) ? Busy : Failed;
    }
    const auto advance = [&] {
        checkStarted = true;
        checkFrom = nextFrom;
        checked = lastStep;
        return checked ? Finished : Progressed;
    };
    if (months.isEmpty() && !monthsWrong)
        return advance();
    if (!db.transaction()) {
        lastError = db.lastError().text();
        return Failed;
    }
    QSqlQuery q(db);
    bool ok = true;
    for (const QString &month : months) {
        ok = ok && q.prepare(QStringLiteral("DELETE FROM value_daily WHERE substr(TestDate, 1, 7) = ?"));
        q.bindValue(0, month);
        ok = ok && q.exec();
        for (int kind = 0; ok && kind < 3; ++kind) {
            ok = q.prepare(ValueSummary::fillMonthStatement(kind));
            q.bindValue(0, month);
            ok = ok && q.exec();
        }
    }
    // After the days: they carry their months along, only months that had drifted are redone.
    QSqlError monthsError;
    if (ok && monthsWrong && !ValueSummary::addUpMonthsOf(db, checkFrom, monthsTo, &monthsError))
        ok = false;
    if (!ok || !db.commit()) {
        if (monthsError.isValid()) {
            lastError = monthsError.text();
            const bool busy = isBusy(monthsError, handle);
            db.rollback();
            return busy ? Busy : Failed;
        }
        const QSqlError error = ok ? db.lastError() : q.lastError();
        lastError = error.text();
        const bool busy = isBusy(error, handle);
        db.rollback();
        return busy ? Busy : Failed;
    }
    return advance();
}

bool ValueSummaryPreparer::runToEnd()
{
    for (;;) {
        switch (step()) {
        case Progressed:
            break;
        case Finished:
            return true;
        case Busy:
        case Failed:
            return false;
        }
    }
}
