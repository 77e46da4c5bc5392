/*
 * Keeps deleted records' identities in table deleted_record and answers whether an uploaded record
 * is one of them. Recorder prepares its insert once, on the first add(), and fixes the moment, the
 * person and the administrator flag at that point, so every row of one deletion shares them.
 * Filter reads each meter's deleted date and time pairs into a set per meter, and contains() looks
 * a record up there.
 */
#include "deletedrecords.h"

#include "access.h"
#include "auditlog.h"
#include "database.h"
#include "sqldialect.h"

#include <QDateTime>

namespace DeletedRecords {

namespace {
QString key(const QString &date, const QString &time)
{
    // The separator character keeps two different date and time pairs from joining into the same
    // text.
    return date + QChar(0x1f) + time;
}
}

Recorder::Recorder(QSqlDatabase database)
    : db(database)
{
}

bool Recorder::add(const QVariant &vindex, const QVariant &date, const QVariant &time)
{
    if (vindex.isNull() || date.isNull() || time.isNull())
        return true;
    // Only the first add() prepares the statement; later calls just rebind the six positional
    // values and run it again.
    if (!insert) {
        QSqlQuery query(db);
        if (!query.prepare(SqlDialect::rememberDeletedRecord(db))) {
            error = query.lastError();
            return false;
        }
        insert.emplace(std::move(query));
        // One deletion, one moment, as its audit entries.
        when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        // The person logged in where there are personal accounts; else the operating-system
        // account, the only name there is.
        const QString person = Access::personal() ? Access::personName() : QString();
        who = person.isEmpty() ? AuditLog::osUserName() : person;
        admin = AuditLog::administrator() ? 1 : 0;
    }
    insert->bindValue(0, vindex.toLongLong());
    insert->bindValue(1, date.toString());
    insert->bindValue(2, time.toString());
    insert->bindValue(3, when);
    insert->bindValue(4, who);
    insert->bindValue(5, admin);
    // A failing insert keeps its error for lastError() and returns false.
    if (!insert->exec()) {
        error = insert->lastError();
        return false;
    }
    return true;
}

void Filter::read(const QSqlDatabase &db, qint64 vindex)
{
    if (!tablePresent) {
        // A failed statement would end a server transaction, the records' own among them: a server
        // database provisioned before the table existed is asked first.
        QSqlQuery q(db);
        // data.db is taken to have the table without asking; on a server, to_regclass gives null
        // rather than an error, so the open transaction survives.
        tablePresent = !Database::isPostgresql(db)
                       || (q.exec(QStringLiteral("select to_regclass('deleted_record') is not null")) && q.next()
                           && q.value(0).toBool());
    }
    QSet<QString> deleted;
    if (*tablePresent) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("select TestDate, TestTime from deleted_record where vindex = ?"));
        q.addBindValue(vindex);
        // A failing select leaves this meter with an empty set, that is, nothing deleted.
        if (q.exec()) {
            while (q.next())
                deleted.insert(key(q.value(0).toString(), q.value(1).toString()));
        }
    }
    // Inserted even when empty, so knows() holds for the meter afterwards.
    byMeter.insert(vindex, deleted);
}

void Filter::read(const QSqlDatabase &db, const QList<qint64> &vindexes)
{
    // The batched statement is used only on a server with at least two meters.
    if (!Database::isPostgresql(db) || vindexes.size() < 2) {
        for (qint64 vindex : vindexes)
            read(db, vindex);
        return;
    }
    if (!tablePresent) {
        QSqlQuery q(db);
        tablePresent = q.exec(QStringLiteral("select to_regclass('deleted_record') is not null")) && q.next()
                       && q.value(0).toBool();
    }
    QHash<qint64, QSet<QString>> deleted;
    QStringList numbers;
    for (qint64 vindex : vindexes) {
        // Every meter asked gets its own set, empty when no rows come back, so knows() is true for
        // all of them.
        deleted.insert(vindex, {});
        numbers << QString::number(vindex);
    }
    if (*tablePresent) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral(
            "select vindex, TestDate, TestTime from deleted_record where vindex = any(cast(? as bigint[]))"));
        // All the meters go in one bigint[] parameter: one statement whatever their number.
        q.addBindValue(SqlDialect::array(numbers));
        if (q.exec()) {
            while (q.next())
                deleted[q.value(0).toLongLong()].insert(key(q.value(1).toString(), q.value(2).toString()));
        }
    }
    for (auto it = deleted.cbegin(); it != deleted.cend(); ++it)
        byMeter.insert(it.key(), it.value());
}

bool Filter::contains(qint64 vindex, const QString &date, const QString &time) const
{
    // A record without a date or time never counts as deleted, and neither does one whose meter
    // has not been read.
    if (date.isNull() || time.isNull())
        return false;
    const auto it = byMeter.constFind(vindex);
    return it != byMeter.cend() && !it->isEmpty() && it->contains(key(date, time));
}

}
