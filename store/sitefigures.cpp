#include "sitefigures.h"

#include "auditlog.h"
#include "valuesummary.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace SiteFigures {

Source sourceFor(const QSqlDatabase &db)
{
    // ready() is false on a server (no per-day counts kept there yet) and on a data.db whose
    // counts are still being prepared: the records themselves answer then, grouped by the
    // database, so the figures are right at every moment.
    return ValueSummary::ready(db) ? Source::DailyCounts : Source::Records;
}

QList<MonthKey> byMonth(const QSqlDatabase &db, int kind, const QDate &first, const QDate &last, Source *source,
                        bool *ok)
{
    const Source from = sourceFor(db);
    if (source)
        *source = from;
    if (ok)
        *ok = false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString sql;
    if (from == Source::DailyCounts) {
        sql = QStringLiteral("select substr(TestDate, 1, 7), Key, sum(Pass), sum(Caution), sum(Fail), "
                             "max(case when Fail > 0 then TestDate end) from value_daily "
                             "where Kind = ? and TestDate between ? and ? and Pass + Caution + Fail > 0 "
                             "group by 1, 2");
    } else {
        // The same figures from the records; the missing value reads "" as in the per-day counts.
        sql = QStringLiteral(
                  "select substr(TestDate, 1, 7), coalesce(%1, ''), "
                  "sum(case when Result = 0 then 1 else 0 end), sum(case when Result = 1 then 1 else 0 end), "
                  "sum(case when Result = 2 then 1 else 0 end), max(case when Result = 2 then TestDate end) "
                  "from value where TestDate between ? and ? and Result between 0 and 2 group by 1, 2")
                  .arg(ValueSummary::columnOf(kind));
    }
    if (!q.prepare(sql))
        return {};
    if (from == Source::DailyCounts)
        q.addBindValue(kind);
    q.addBindValue(first.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(last.toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec())
        return {};
    QList<MonthKey> rows;
    while (q.next()) {
        MonthKey row;
        row.month = q.value(0).toString();
        row.key = q.value(1);
        row.pass = q.value(2).toLongLong();
        row.caution = q.value(3).toLongLong();
        row.fail = q.value(4).toLongLong();
        row.lastFail = q.value(5).toString();
        rows.append(row);
    }
    if (ok)
        *ok = q.lastError().type() == QSqlError::NoError;
    return rows;
}

QList<Synchronisation> lastSynchronisations(const QSqlDatabase &db)
{
    // Newest first, so the first entry met for a meter is its last synchronisation. The details
    // are read here rather than by the database, whose JSON functions differ between backends.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select Time, Details from audit where Event = ? order by id desc")))
        return {};
    q.addBindValue(QString::fromLatin1(AuditLog::Event::synchronisation));
    if (!q.exec())
        return {};
    QList<Synchronisation> list;
    QHash<qint64, int> seen;
    while (q.next()) {
        const QJsonObject details = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
        const QJsonValue meter = details.value(QStringLiteral("meter"));
        if (!meter.isDouble())
            continue;
        const qint64 index = meter.toInteger();
        if (seen.contains(index))
            continue;
        seen.insert(index, int(list.size()));
        Synchronisation sync;
        sync.meter = index;
        sync.time = q.value(0).toString();
        sync.stored = details.value(QStringLiteral("stored")).toInteger();
        sync.received = details.value(QStringLiteral("received")).toInteger();
        list.append(sync);
    }
    return list;
}

}
