#include "auditedrestore.h"

#include "auditanchors.h"
#include "auditlog.h"
#include "installation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <functional>

namespace AuditedRestore {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AuditedRestore", text);
}

// A connection of its own, removed when it goes out of scope.
class Connection
{
public:
    Connection(const QString &file, bool readOnly)
        : name(QStringLiteral("koravex-restore-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    }
    ~Connection()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }

private:
    QString name;
};

// The tables a restore replaces, with the columns the program reads.
struct Table
{
    const char *name;
    const char *columns;
};
const Table replaced[] = {
    {"value", "vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, Lower_ID, Upper_ID, TestTime, TestDate, "
              "Notes"},
    {"userid", "Name, Notes"},
    {"program", "Location, Surface, Lower_ID, Upper_ID, Notes"},
    {"plan", "Name, Programs"},
};
const char *const countNames[] = {"records", "users", "programs", "plans"};

// The first `count` columns of a table, quoted, in their order; empty when it has fewer.
QString positionalColumns(QSqlQuery &q, const QString &schema, const QString &table, int count)
{
    QStringList names;
    if (q.exec(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, table))) {
        while (q.next() && names.size() < count)
            names << QLatin1Char('"') + q.value(1).toString().replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    }
    return names.size() == count ? names.join(QStringLiteral(", ")) : QString();
}

QJsonObject counts(QSqlQuery &q, const QString &schema)
{
    QJsonObject result;
    for (int i = 0; i < int(std::size(replaced)); ++i) {
        if (q.exec(QStringLiteral("SELECT count(*) FROM %1.%2").arg(schema, QLatin1String(replaced[i].name))) && q.next())
            result.insert(QLatin1String(countNames[i]), q.value(0).toLongLong());
    }
    return result;
}

QString sha256Of(const QString &file)
{
    QFile f(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

}

bool checkBackupTrail(const QString &file, const QString &dataDir, QString *error)
{
    Connection conn(file, true);
    QSqlDatabase db = conn.db();
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // The site's key, and the checkpoints the copy carries rather than the folder's: an older backup
    // is rightly shorter than those, never than its own.
    AuditAnchors::Set anchors;
    anchors.key = AuditAnchors::loadKey(dataDir);
    if (!AuditAnchors::loadCarried(db, &anchors.checkpoints)) {
        if (error)
            *error = tr("Its audit trail cannot be read: %1").arg(db.lastError().text());
        return false;
    }
    anchors.trailKnown = !anchors.checkpoints.isEmpty();
    const bool trail = db.tables().contains(QStringLiteral("audit"));
    // Without checkpoints, a copy without a trail was written before the trail existed.
    if (!trail && !anchors.trailKnown)
        return true;
    QSqlQuery q(db);
    int guards = 0;
    if (q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'audit' "
                              "AND name IN ('audit_no_update', 'audit_no_delete')"))
        && q.next())
        guards = q.value(0).toInt();
    q.finish();
    if (trail && guards < 2) {
        if (error)
            *error = tr("The triggers that guard its audit trail were removed.");
        return false;
    }
    const AuditLog::Verification result = AuditLog::verify(db, anchors);
    if (result.fault == AuditLog::Verification::Fault::Unreadable) {
        if (error)
            *error = tr("Its audit trail cannot be read: %1").arg(result.error);
        return false;
    }
    if (!result.intact()) {
        if (error)
            *error = tr("Its audit trail is broken at entry %1.").arg(result.firstBroken);
        return false;
    }
    return true;
}

bool replaceContents(const QString &file, const QString &dbPath, QString *error)
{
    Connection conn(dbPath, false);
    QSqlDatabase db = conn.db();
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (!db.open())
        return fail(db.lastError().text());
    // A database written before the trail existed gets it first: the restore is its first entry.
    if (!Installation::ensureAuditTrail(db))
        return fail(tr("The audit trail cannot be added to the database."));
    const QString digest = sha256Of(file);
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
    q.exec(QStringLiteral("PRAGMA synchronous = FULL"));
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS restored"));
    q.addBindValue(file);
    if (!q.exec())
        return fail(q.lastError().text());
    bool ok = false;
    {
        AuditLog::Change change(db);
        if (!change.isOpen())
            return fail(db.lastError().text());
        auto run = [&](const QString &sql) {
            if (q.exec(sql))
                return true;
            fail(q.lastError().text());
            return false;
        };
        QJsonObject details{{QStringLiteral("file"), QFileInfo(file).absoluteFilePath()},
                            {QStringLiteral("sha256"), digest},
                            {QStringLiteral("before"), counts(q, QStringLiteral("main"))}};
        QJsonObject head;
        if (q.exec(QStringLiteral("SELECT id, Hash FROM restored.audit ORDER BY id DESC LIMIT 1")) && q.next())
            head = QJsonObject{{QStringLiteral("entry"), q.value(0).toLongLong()},
                               {QStringLiteral("hash"), q.value(1).toString()}};
        details.insert(QStringLiteral("backup trail head"), head.isEmpty() ? QJsonValue() : QJsonValue(head));
        const QStringList tables = db.tables();
        const bool summary = tables.contains(QStringLiteral("value_summary_state"));
        // The per-day counts are left to the preparation, as for an older database: counting
        // record by record while the records are replaced would cost as much again.
        ok = !summary || run(QStringLiteral("UPDATE value_summary_state SET Filled = 0, Top = 9223372036854775807"));
        for (const Table &t : replaced) {
            // Columns by position, as the program reads them: an older installer named them
            // otherwise (userid(name, notes)), in the live file or in the copy.
            const int wanted = int(QLatin1String(t.columns).count(QLatin1Char(',')) + 1);
            const QString into = positionalColumns(q, QStringLiteral("main"), QLatin1String(t.name), wanted);
            const QString from = positionalColumns(q, QStringLiteral("restored"), QLatin1String(t.name), wanted);
            ok = ok && !into.isEmpty() && !from.isEmpty()
                && run(QStringLiteral("DELETE FROM main.%1").arg(QLatin1String(t.name)))
                && run(QStringLiteral("INSERT INTO main.%1 (rowid, %2) SELECT rowid, %3 FROM restored.%1")
                           .arg(QLatin1String(t.name), into, from));
        }
        // The months first: emptied after their days, each day would look for its month's last
        // fail among the days still left.
        for (const char *table : {"value_monthly", "value_daily", "value_terms"}) {
            if (ok && tables.contains(QLatin1String(table)))
                ok = run(QStringLiteral("DELETE FROM main.%1").arg(QLatin1String(table)));
        }
        ok = ok
            && (!summary
                || run(QStringLiteral("UPDATE value_summary_state SET Filled = 0, "
                                      "Top = (SELECT ifnull(max(rowid), 0) FROM main.value)")));
        if (ok) {
            details.insert(QStringLiteral("after"), counts(q, QStringLiteral("main")));
            ok = AuditLog::append(db, QString::fromLatin1(AuditLog::Event::dataRestored), QString(), details);
            if (!ok)
                fail(tr("The entry of the restore could not be written."));
        }
        ok = ok && change.commit();
        if (!ok && error && error->isEmpty())
            *error = db.lastError().text();
    }
    q.exec(QStringLiteral("DETACH DATABASE restored"));
    return ok;
}

}
