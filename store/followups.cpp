#include "followups.h"

#include "access.h"
#include "appsettings.h"
#include "auditlog.h"
#include "database.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace Followups {

namespace {

const QString table = QStringLiteral("followup");

// A test point as stored in a follow-up: a missing location or surface is an empty text.
struct Point
{
    QString location;
    QString surface;
    bool operator==(const Point &o) const { return location == o.location && surface == o.surface; }
};
size_t qHash(const Point &p, size_t seed = 0)
{
    return ::qHash(p.location, seed) ^ ::qHash(p.surface, seed + 1);
}

// A record of table value as the follow-ups need it.
struct Record
{
    qint64 vindex = 0;
    QString date, time, user, plan, location, surface;
    QVariant result, rlu, lower, upper;
};

const char recordColumns[] = "vindex, TestDate, TestTime, UserID, PlanName, Location, Surface, Result, RLU, "
                             "Lower_ID, Upper_ID";

Record recordFrom(const QSqlQuery &q)
{
    Record r;
    r.vindex = q.value(0).toLongLong();
    r.date = q.value(1).toString();
    r.time = q.value(2).toString();
    r.user = q.value(3).toString();
    r.plan = q.value(4).toString();
    // A test point without a location or surface is still one: its empty text.
    r.location = q.value(5).toString();
    if (r.location.isNull())
        r.location = QStringLiteral("");
    r.surface = q.value(6).toString();
    if (r.surface.isNull())
        r.surface = QStringLiteral("");
    r.result = q.value(7);
    r.rlu = q.value(8);
    r.lower = q.value(9);
    r.upper = q.value(10);
    return r;
}

QString subjectOf(qint64 vindex, const QString &date, const QString &time)
{
    return AuditLog::recordSubject(vindex, date, time);
}

// Everything one change does to the follow-ups, with the audit entries that go with it.
class Work
{
public:
    Work(QSqlDatabase db, const Policy &policy, const QString &who, const QDateTime &now)
        : db(db)
        , policy(policy)
        , who(who)
        , now(now)
        , trail(db)
        , server(Database::isPostgresql(db))
    {
    }

    // Opens one for the record unless it has one; its id, 0 when it had one, -1 on an error.
    qint64 open(const Record &r, qint64 previous, int inARow)
    {
        // A record without a date or time has no identity to keep a follow-up by.
        if (r.date.isNull() || r.time.isNull())
            return 0;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO followup (vindex, TestDate, TestTime, UserID, PlanName, Location, "
                                 "Surface, Result, RLU, Lower_ID, Upper_ID, OpenedAt, OpenedBy, Previous, InARow) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT (vindex, TestDate, TestTime) DO NOTHING RETURNING id"));
        for (const QVariant &v : {QVariant(r.vindex), QVariant(r.date), QVariant(r.time), QVariant(r.user),
                                  QVariant(r.plan), QVariant(r.location), QVariant(r.surface), r.result, r.rlu,
                                  r.lower, r.upper, QVariant(stamp(now)), QVariant(who),
                                  previous ? QVariant(previous) : QVariant(QMetaType::fromType<qint64>()),
                                  QVariant(inARow)})
            q.addBindValue(v);
        if (!q.exec())
            return fail(q);
        if (!q.next())
            return 0;
        const qint64 id = q.value(0).toLongLong();
        q.finish();
        QJsonObject details{{QStringLiteral("followup"), id},
                            {QStringLiteral("Location"), r.location},
                            {QStringLiteral("Surface"), r.surface},
                            {QStringLiteral("Result"), r.result.toInt()},
                            {QStringLiteral("RLU"), r.rlu.toLongLong()}};
        if (previous)
            details.insert(QStringLiteral("previous"), previous);
        if (!trail.add({QString::fromLatin1(AuditLog::Event::followupOpened), subjectOf(r.vindex, r.date, r.time),
                        details}))
            return -1;
        ++opened;
        points.insert({r.location, r.surface});
        return id;
    }

    // Links the next record after each follow-up at the test point that waits for its retest.
    bool linkRetests(const Point &p)
    {
        // Empty, not null: a null text is bound as NULL, which no comparison matches.
        QString afterDate = QStringLiteral(""), afterTime = QStringLiteral("");
        qint64 afterId = -1;
        for (;;) {
            QSqlQuery waiting(db);
            waiting.prepare(QStringLiteral("SELECT id, vindex, TestDate, TestTime, InARow FROM followup "
                                           "WHERE RetestDate IS NULL AND Location = ? AND Surface = ? "
                                           "AND (TestDate > ? OR (TestDate = ? AND (TestTime > ? OR (TestTime = ? "
                                           "AND id > ?)))) ORDER BY TestDate, TestTime, id LIMIT 1"));
            for (const QVariant &v : {QVariant(p.location), QVariant(p.surface), QVariant(afterDate),
                                      QVariant(afterDate), QVariant(afterTime), QVariant(afterTime), QVariant(afterId)})
                waiting.addBindValue(v);
            if (!waiting.exec())
                return fail(waiting) != -1;
            if (!waiting.next())
                return true;
            const qint64 id = waiting.value(0).toLongLong();
            const qint64 vindex = waiting.value(1).toLongLong();
            const QString date = waiting.value(2).toString();
            const QString time = waiting.value(3).toString();
            const int inARow = waiting.value(4).toInt();
            waiting.finish();
            afterDate = date;
            afterTime = time;
            afterId = id;
            const std::optional<Record> next = nextRecord(p, date, time, vindex);
            if (!next) {
                if (failed)
                    return false;
                continue;
            }
            const bool passed = policy.passes(next->result);
            QSqlQuery link(db);
            link.prepare(QStringLiteral("UPDATE followup SET RetestVindex = ?, RetestDate = ?, RetestTime = ?, "
                                        "RetestRLU = ?, RetestResult = ?, Status = ?, Settled = ?, Version = Version + 1 "
                                        "WHERE id = ? AND RetestDate IS NULL"));
            for (const QVariant &v : {QVariant(next->vindex), QVariant(next->date), QVariant(next->time), next->rlu,
                                      next->result, QVariant(passed ? RetestPassed : RetestFailed),
                                      QVariant(passed ? 0 : 1), QVariant(id)})
                link.addBindValue(v);
            if (!link.exec())
                return fail(link) != -1;
            // Another PC linked it meanwhile (its transaction committed first).
            if (link.numRowsAffected() == 0)
                continue;
            ++linked;
            QJsonObject details{{QStringLiteral("followup"), id},
                                {QStringLiteral("retest"), subjectOf(next->vindex, next->date, next->time)},
                                {QStringLiteral("Result"), next->result.toInt()},
                                {QStringLiteral("passed"), passed}};
            if (!trail.add({QString::fromLatin1(AuditLog::Event::followupRetest), subjectOf(vindex, date, time),
                            details}))
                return false;
            if (passed)
                continue;
            // The failed retest carries the work on: its own follow-up, linked to this one.
            QSqlQuery chain(db);
            chain.prepare(QStringLiteral("UPDATE followup SET Previous = ?, InARow = ?, Version = Version + 1 "
                                         "WHERE vindex = ? AND TestDate = ? AND TestTime = ?"));
            for (const QVariant &v : {QVariant(id), QVariant(inARow + 1), QVariant(next->vindex),
                                      QVariant(next->date), QVariant(next->time)})
                chain.addBindValue(v);
            if (!chain.exec())
                return fail(chain) != -1;
            if (chain.numRowsAffected() == 0 && open(*next, id, inARow + 1) < 0)
                return false;
        }
    }

    // The first record at the test point after the given one.
    std::optional<Record> nextRecord(const Point &p, const QString &date, const QString &time, qint64 vindex)
    {
        QSqlQuery q(db);
        // Through the location index of the record page, which compares without regard to case.
        const QString location = server ? QStringLiteral("lower(Location) = lower(?) AND Location = ?")
                                        : QStringLiteral("Location = ? COLLATE NOCASE AND Location = ?");
        const QString surface = server ? QStringLiteral("coalesce(Surface, '') = ?")
                                       : QStringLiteral("ifnull(Surface, '') = ?");
        q.prepare(QStringLiteral("SELECT %1 FROM value WHERE %2 AND %3 AND TestDate >= ? AND (TestDate > ? OR "
                                 "TestTime > ?) ORDER BY TestDate, TestTime, vindex LIMIT 1")
                      .arg(QLatin1String(recordColumns), location, surface));
        for (const QVariant &v : {QVariant(p.location), QVariant(p.location), QVariant(p.surface), QVariant(date),
                                  QVariant(date), QVariant(time)})
            q.addBindValue(v);
        Q_UNUSED(vindex);
        if (!q.exec()) {
            fail(q);
            return std::nullopt;
        }
        if (!q.next())
            return std::nullopt;
        return recordFrom(q);
    }

    qint64 fail(const QSqlQuery &q)
    {
        failed = true;
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return -1;
    }

    QSqlDatabase db;
    Policy policy;
    QString who;
    QDateTime now;
    AuditLog::Writer trail;
    bool server = false;
    bool failed = false;
    int opened = 0;
    int linked = 0;
    QSet<Point> points;
};

QString openingResults(const Policy &policy)
{
    return policy.cautionOpens ? QStringLiteral("(1, 2)") : QStringLiteral("(2)");
}

}  // namespace

bool Policy::opens(const QVariant &result) const
{
    bool ok = false;
    const int r = result.toInt(&ok);
    return ok && (r == 2 || (cautionOpens && r == 1));
}

Policy Policy::fromSettings(const QString &dataDir)
{
    Policy p;
    p.cautionOpens = AppSettings::followupOnCaution(dataDir);
    p.overdueHours = AppSettings::followupHours(dataDir);
    return p;
}

QStringList schemaStatements(const QSqlDatabase &db)
{
    static const QRegularExpression ours(QStringLiteral("^CREATE\\s+(TABLE|INDEX)\\s+(IF\\s+NOT\\s+EXISTS\\s+)?followup"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    for (const QString &s : Database::schemaStatements(Database::backendOf(db))) {
        if (ours.match(s).hasMatch())
            statements << s;
    }
    return statements;
}

bool exists(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db)) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT to_regclass('followup') IS NOT NULL")) && q.next() && q.value(0).toBool();
    }
    return db.tables().contains(table);
}

bool ensureTable(QSqlDatabase db)
{
    if (!db.isOpen())
        return false;
    // A server's tables are its owner's to add (`koravex --provision`).
    if (Database::isPostgresql(db))
        return exists(db);
    QSqlQuery q(db);
    for (const QString &statement : schemaStatements(db)) {
        if (!q.exec(statement))
            return false;
    }
    return true;
}

std::optional<qint64> rowidMark(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db))
        return std::nullopt;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT ifnull(max(rowid), 0) FROM value")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

namespace {

// Runs one statement of afterStore(); the ids it returns (RETURNING id) are appended to *ids.
bool runSet(QSqlQuery &q, const QString &sql, const QVariantList &values, QList<qint64> *ids = nullptr,
            int *affected = nullptr)
{
    if (!q.prepare(sql)) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return false;
    }
    if (affected)
        *affected = q.numRowsAffected();
    while (ids && q.next())
        ids->append(q.value(0).toLongLong());
    q.finish();
    return true;
}

// Our own numbers as an SQL list: no outside text ever goes into it.
QString idList(const QList<qint64> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (qint64 id : ids)
        texts << QString::number(id);
    return QLatin1Char('(') + texts.join(QLatin1Char(',')) + QLatin1Char(')');
}

QJsonArray jsonIds(const QList<qint64> &ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(id);
    return array;
}

}  // namespace

bool afterStore(QSqlDatabase db, const NewRecords &records, const Policy &policy, const QString &who,
                const QDateTime &now, int *opened, int *linked)
{
    if (!records.rowidMark && records.candidates.isEmpty())
        return true;
    const bool server = Database::isPostgresql(db);
    // Which rows of table value this transaction stored, as a condition on alias v and its values.
    QString fresh;
    QVariantList freshValues;
    if (records.rowidMark) {
        fresh = QStringLiteral("v.rowid > ?");
        freshValues << *records.rowidMark;
    } else {
        // Only rows this very transaction inserted: a row another PC stored first is that PC's to
        // follow up, and one stored before follow-ups existed opens none.
        QStringList vindexes, dates, times;
        auto element = [](QString text) {
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            text.replace(QLatin1Char('"'), QLatin1String("\\\""));
            return QLatin1Char('"') + text + QLatin1Char('"');
        };
        for (const auto &[vindex, date, time] : records.candidates) {
            if (date.isNull() || time.isNull())
                continue;
            vindexes << QString::number(vindex);
            dates << element(date);
            times << element(time);
        }
        if (vindexes.isEmpty())
            return true;
        fresh = QStringLiteral("(v.vindex, v.TestDate, v.TestTime) IN (SELECT * FROM unnest(cast(? as bigint[]), "
                               "cast(? as text[]), cast(? as text[]))) AND v.xmin::text::bigint = txid_current() % "
                               "4294967296");
        freshValues << QLatin1Char('{') + vindexes.join(QLatin1Char(',')) + QLatin1Char('}')
                    << QLatin1Char('{') + dates.join(QLatin1Char(',')) + QLatin1Char('}')
                    << QLatin1Char('{') + times.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    const QString results = openingResults(policy);
    // The same test point: through the location index of the record page, which compares without
    // regard to case, then exactly.
    const QString samePoint = server ? QStringLiteral("lower(n.Location) = lower(t.Location) AND n.Location = "
                                                      "t.Location AND coalesce(n.Surface, '') = t.Surface")
                                     : QStringLiteral("n.Location = t.Location COLLATE NOCASE AND n.Location = "
                                                      "t.Location AND coalesce(n.Surface, '') = t.Surface");
    const QString after = QStringLiteral(" AND n.TestDate >= t.TestDate AND (n.TestDate > t.TestDate OR n.TestTime > "
                                         "t.TestTime)");
    const QString stamped = stamp(now);
    QSqlQuery q(db);

    // Every new record whose result opens one, in one statement.
    QList<qint64> openedIds;
    if (!runSet(q,
                QStringLiteral("INSERT INTO followup (vindex, TestDate, TestTime, UserID, PlanName, Location, Surface, "
                               "Result, RLU, Lower_ID, Upper_ID, OpenedAt, OpenedBy, InARow) SELECT v.vindex, "
                               "v.TestDate, v.TestTime, v.UserID, v.PlanName, coalesce(v.Location, ''), "
                               "coalesce(v.Surface, ''), v.Result, v.RLU, v.Lower_ID, v.Upper_ID, ?, ?, 1 FROM value v "
                               "WHERE %1 AND v.Result IN %2 AND v.TestDate IS NOT NULL AND v.TestTime IS NOT NULL "
                               "ON CONFLICT (vindex, TestDate, TestTime) DO NOTHING RETURNING id")
                    .arg(fresh, results),
                QVariantList{stamped, who} + freshValues, &openedIds))
        return false;

    // Every follow-up waiting at a test point that got a record gets the first record after its
    // own there as its retest. Each finds its own, so the order they are linked in does not matter.
    QList<qint64> linkedIds;
    const QString next = QStringLiteral("FROM value n WHERE %1%2").arg(samePoint, after);
    if (!runSet(q,
                QStringLiteral("UPDATE followup AS t SET (RetestVindex, RetestDate, RetestTime, RetestRLU, "
                               "RetestResult) = (SELECT n.vindex, n.TestDate, n.TestTime, n.RLU, n.Result %1 ORDER BY "
                               "n.TestDate, n.TestTime, n.vindex LIMIT 1), Version = Version + 1 WHERE t.RetestDate IS "
                               "NULL AND (t.Location, t.Surface) IN (SELECT coalesce(v.Location, ''), "
                               "coalesce(v.Surface, '') FROM value v WHERE %2) AND EXISTS (SELECT 1 %1) RETURNING id")
                    .arg(next, fresh),
                freshValues, &linkedIds))
        return false;
    QList<qint64> failedIds;
    if (!linkedIds.isEmpty()) {
        const QString linkedSet = idList(linkedIds);
        if (!runSet(q,
                    QStringLiteral("UPDATE followup SET Status = CASE WHEN coalesce(RetestResult IN %1, false) THEN 3 "
                                   "ELSE 2 END, Settled = CASE WHEN coalesce(RetestResult IN %1, false) THEN 1 ELSE 0 "
                                   "END WHERE id IN %2")
                        .arg(results, linkedSet),
                    {}))
            return false;
        if (!runSet(q, QStringLiteral("SELECT id FROM followup WHERE Status = 3 AND id IN %1").arg(linkedSet), {},
                    &failedIds))
            return false;
    }
    if (!failedIds.isEmpty()) {
        const QString failedSet = idList(failedIds);
        // A failed retest carries the work on in a follow-up of its own (opened above unless its
        // record was stored before follow-ups existed), linked to the one it failed.
        if (!runSet(q,
                    QStringLiteral("INSERT INTO followup (vindex, TestDate, TestTime, UserID, PlanName, Location, "
                                   "Surface, Result, RLU, Lower_ID, Upper_ID, OpenedAt, OpenedBy, InARow) SELECT "
                                   "n.vindex, n.TestDate, n.TestTime, n.UserID, n.PlanName, coalesce(n.Location, ''), "
                                   "coalesce(n.Surface, ''), n.Result, n.RLU, n.Lower_ID, n.Upper_ID, ?, ?, 1 FROM "
                                   "followup f JOIN value n ON n.vindex = f.RetestVindex AND n.TestDate = f.RetestDate "
                                   "AND n.TestTime = f.RetestTime WHERE f.id IN %1 ON CONFLICT (vindex, TestDate, "
                                   "TestTime) DO NOTHING RETURNING id")
                        .arg(failedSet),
                    {stamped, who}, &openedIds))
            return false;
        // Fails in a row: each step down a chain stored at once needs the count of the one before
        // it, so the counts are carried forward until nothing changes.
        for (int round = 0;; ++round) {
            int changed = 0;
            if (!runSet(q,
                        QStringLiteral("UPDATE followup AS t SET Previous = f.id, InARow = f.InARow + 1 FROM followup f "
                                       "WHERE f.id IN %1 AND t.vindex = f.RetestVindex AND t.TestDate = f.RetestDate "
                                       "AND t.TestTime = f.RetestTime AND (t.Previous IS NULL OR t.InARow <> f.InARow "
                                       "+ 1)")
                            .arg(failedSet),
                        {}, nullptr, &changed))
                return false;
            if (changed <= 0)
                break;
            if (round > failedIds.size())
                return false;  // cannot happen: a chain runs forward in time
        }
    }

    // One entry each for what this transaction opened and linked, naming the follow-ups.
    AuditLog::Writer trail(db);
    if (!openedIds.isEmpty()
        && !trail.add({QString::fromLatin1(AuditLog::Event::followupOpened), QString(),
                       QJsonObject{{QStringLiteral("followups"), jsonIds(openedIds)},
                                   {QStringLiteral("records"), qint64(openedIds.size())}}}))
        return false;
    if (!linkedIds.isEmpty()
        && !trail.add({QString::fromLatin1(AuditLog::Event::followupRetest), QString(),
                       QJsonObject{{QStringLiteral("followups"), jsonIds(linkedIds)},
                                   {QStringLiteral("records"), qint64(linkedIds.size())},
                                   {QStringLiteral("failed"), jsonIds(failedIds)}}}))
        return false;
    if (opened)
        *opened = int(openedIds.size());
    if (linked)
        *linked = int(linkedIds.size());
    return true;
}

QDateTime Item::failedAt() const
{
    return QDateTime(QDate::fromString(date, QStringLiteral("yyyy-MM-dd")),
                     QTime::fromString(time, QStringLiteral("HH:mm:ss")));
}

bool Item::overdue(const QDateTime &now, int hours) const
{
    if (settled(status) || hasAction())
        return false;
    const QDateTime at = failedAt();
    return at.isValid() && at.addSecs(qint64(hours) * 3600) <= now;
}

QString itemColumns()
{
    return QStringLiteral("id, vindex, TestDate, TestTime, UserID, PlanName, Location, Surface, Result, RLU, "
                          "Lower_ID, Upper_ID, OpenedAt, OpenedBy, Previous, InARow, ActionTaken, ActionText, "
                          "ActionBy, ActionAt, RetestVindex, RetestDate, RetestTime, RetestRLU, RetestResult, Status, "
                          "ClosedBy, ClosedAt, Version");
}

Item itemFrom(const QSqlQuery &q, int o)
{
    Item i;
    i.id = q.value(o + 0).toLongLong();
    i.vindex = q.value(o + 1).toLongLong();
    i.date = q.value(o + 2).toString();
    i.time = q.value(o + 3).toString();
    i.user = q.value(o + 4).toString();
    i.plan = q.value(o + 5).toString();
    i.location = q.value(o + 6).toString();
    i.surface = q.value(o + 7).toString();
    i.result = q.value(o + 8);
    i.rlu = q.value(o + 9);
    i.lower = q.value(o + 10);
    i.upper = q.value(o + 11);
    i.openedAt = q.value(o + 12).toString();
    i.openedBy = q.value(o + 13).toString();
    i.previous = q.value(o + 14).toLongLong();
    i.inARow = q.value(o + 15).toInt();
    i.action = q.value(o + 16).toString();
    i.actionText = q.value(o + 17).toString();
    i.actionBy = q.value(o + 18).toString();
    i.actionAt = q.value(o + 19).toString();
    i.retestVindex = q.value(o + 20);
    i.retestDate = q.value(o + 21).toString();
    i.retestTime = q.value(o + 22).toString();
    i.retestRlu = q.value(o + 23);
    i.retestResult = q.value(o + 24);
    i.status = q.value(o + 25).toInt();
    i.closedBy = q.value(o + 26).toString();
    i.closedAt = q.value(o + 27).toString();
    i.version = q.value(o + 28).toLongLong();
    return i;
}

std::optional<Item> find(const QSqlDatabase &db, qint64 id)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM followup WHERE id = ?").arg(itemColumns()));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return itemFrom(q);
}

QString whereClause(const Filter &filter, QVariantList *values)
{
    QStringList terms;
    if (filter.status == statusUnsettled) {
        terms << QStringLiteral("Settled = 0");
    } else if (filter.status >= 0) {
        terms << QStringLiteral("Status = ?");
        values->append(filter.status);
    }
    if (filter.first.isValid()) {
        terms << QStringLiteral("TestDate >= ?");
        values->append(filter.first.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (filter.last.isValid()) {
        terms << QStringLiteral("TestDate <= ?");
        values->append(filter.last.toString(QStringLiteral("yyyy-MM-dd")));
    }
    if (!filter.location.isEmpty()) {
        terms << QStringLiteral("Location = ?");
        values->append(filter.location);
    }
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
}

QString orderClause()
{
    return QStringLiteral(" ORDER BY Settled, TestDate, TestTime, id");
}

std::optional<Counts> counts(const QSqlDatabase &db, const QDateTime &now, int overdueHours)
{
    const QDateTime due = now.addSecs(-qint64(overdueHours) * 3600);
    const QString dueDate = due.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString dueTime = due.time().toString(QStringLiteral("HH:mm:ss"));
    QSqlQuery q(db);
    // Two counts, each answered from an index alone.
    q.prepare(QStringLiteral("SELECT (SELECT count(*) FROM followup WHERE Settled = 0), (SELECT count(*) FROM followup "
                             "WHERE Settled = 0 AND ActionTaken = '' AND (TestDate < ? OR (TestDate = ? AND TestTime <= "
                             "?)))"));
    q.addBindValue(dueDate);
    q.addBindValue(dueDate);
    q.addBindValue(dueTime);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Counts{q.value(0).toLongLong(), q.value(1).toLongLong()};
}

namespace {

// After an update that found nothing to change: was it changed by someone else, or not allowed?
Outcome whyNot(const QSqlDatabase &db, qint64 id, qint64 version)
{
    const std::optional<Item> now = find(db, id);
    if (!now)
        return Outcome::Failed;
    return now->version != version ? Outcome::ChangedMeanwhile : Outcome::NotAllowed;
}

}  // namespace

Outcome recordAction(QSqlDatabase db, qint64 id, qint64 version, const QString &action, const QString &text,
                     const QString &by, const QDateTime &at, const QDateTime &now)
{
    Q_UNUSED(now);
    if (action.isEmpty() || by.trimmed().isEmpty())
        return Outcome::NotAllowed;
    AuditLog::Change change(db);
    if (!change.isOpen())
        return Outcome::Failed;
    QSqlQuery q(db);
    // Compare and set: the version read when the window listed it must still be the stored one,
    // so two PCs recording at once cannot overwrite each other unseen.
    q.prepare(QStringLiteral("UPDATE followup SET ActionTaken = ?, ActionText = ?, ActionBy = ?, ActionAt = ?, "
                             "Status = CASE WHEN Status = 0 THEN 1 ELSE Status END, Version = Version + 1 "
                             "WHERE id = ? AND Version = ? AND Status <> 4"));
    for (const QVariant &v : {QVariant(action), QVariant(text.isNull() ? QStringLiteral("") : text),
                              QVariant(by.trimmed()), QVariant(stamp(at)),
                              QVariant(id), QVariant(version)})
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return Outcome::Failed;
    }
    if (q.numRowsAffected() != 1) {
        q.finish();
        change.rollback();
        return whyNot(db, id, version);
    }
    q.finish();
    const std::optional<Item> item = find(db, id);
    if (!item)
        return Outcome::Failed;
    const QJsonObject details{{QStringLiteral("followup"), id},
                              {QStringLiteral("action"), action},
                              {QStringLiteral("text"), text},
                              {QStringLiteral("by"), by.trimmed()},
                              {QStringLiteral("at"), stamp(at)}};
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::followupAction),
                          subjectOf(item->vindex, item->date, item->time), details))
        return Outcome::Failed;
    return change.commit() ? Outcome::Done : Outcome::Failed;
}

Outcome close(QSqlDatabase db, qint64 id, qint64 version, const QString &by, const QDateTime &now)
{
    AuditLog::Change change(db);
    if (!change.isOpen())
        return Outcome::Failed;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE followup SET Status = 4, Settled = 1, ClosedBy = ?, ClosedAt = ?, "
                             "Version = Version + 1 WHERE id = ? AND Version = ? AND Status = 2 AND ActionTaken <> ''"));
    for (const QVariant &v : {QVariant(by), QVariant(stamp(now)), QVariant(id), QVariant(version)})
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning("koravex: follow-ups: %s", qPrintable(q.lastError().text()));
        return Outcome::Failed;
    }
    if (q.numRowsAffected() != 1) {
        q.finish();
        change.rollback();
        return whyNot(db, id, version);
    }
    q.finish();
    const std::optional<Item> item = find(db, id);
    if (!item)
        return Outcome::Failed;
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::followupClosed),
                          subjectOf(item->vindex, item->date, item->time),
                          {{QStringLiteral("followup"), id}, {QStringLiteral("by"), by}}))
        return Outcome::Failed;
    return change.commit() ? Outcome::Done : Outcome::Failed;
}

QList<Unfollowed> unfollowed(const QSqlDatabase &db, const QDate &first, const QDate &last, const Policy &policy,
                             int limit)
{
    QList<Unfollowed> list;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT v.vindex, v.TestDate, v.TestTime, v.Location, v.Surface, v.UserID, v.Result, "
                             "v.RLU FROM value v WHERE v.TestDate BETWEEN ? AND ? AND v.Result IN %1 AND NOT EXISTS "
                             "(SELECT 1 FROM followup f WHERE f.vindex = v.vindex AND f.TestDate = v.TestDate AND "
                             "f.TestTime = v.TestTime) ORDER BY v.TestDate, v.TestTime, v.vindex LIMIT %2")
                  .arg(openingResults(policy))
                  .arg(limit));
    q.addBindValue(first.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(last.toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec())
        return list;
    while (q.next()) {
        Unfollowed u;
        u.vindex = q.value(0).toLongLong();
        u.date = q.value(1).toString();
        u.time = q.value(2).toString();
        u.location = q.value(3).toString();
        u.surface = q.value(4).toString();
        u.user = q.value(5).toString();
        u.result = q.value(6);
        u.rlu = q.value(7);
        list << u;
    }
    return list;
}

bool openFor(QSqlDatabase db, const QList<Unfollowed> &records, const Policy &policy, const QString &who,
             const QDateTime &now, int *opened)
{
    AuditLog::Change change(db);
    if (!change.isOpen())
        return false;
    Work work(db, policy, who, now);
    QList<Point> order;
    for (const Unfollowed &u : records) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM value WHERE vindex = ? AND TestDate = ? AND TestTime = ?")
                      .arg(QLatin1String(recordColumns)));
        q.addBindValue(u.vindex);
        q.addBindValue(u.date);
        q.addBindValue(u.time);
        if (!q.exec())
            return false;
        if (!q.next())
            continue;  // deleted meanwhile
        const Record r = recordFrom(q);
        q.finish();
        if (work.open(r, 0, 1) < 0)
            return false;
        const Point p{r.location, r.surface};
        if (!order.contains(p))
            order << p;
    }
    for (const Point &p : std::as_const(order)) {
        if (!work.linkRetests(p))
            return false;
    }
    if (work.failed || !change.commit())
        return false;
    if (opened)
        *opened = work.opened;
    return true;
}

QString currentPerson()
{
    return Access::personal() ? Access::personName() : AuditLog::osUserName();
}

QString stamp(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

}
