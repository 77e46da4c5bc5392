/*
 * Compares the audit table on data.db with the checkpoints kept in the data folder and, at start,
 * writes any mismatch into the trail itself. examine() reads the last checkpoint and the highest
 * audit id and sorts the result into a Finding kind. prepareAtStart() calls it before it creates
 * the trail or key, then logs any finding that is not Fine and marks a restart point.
 */
#include "trailguard.h"

#include "auditlog.h"
#include "installation.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

namespace TrailGuard {

Finding examine(const QSqlDatabase &db, const QString &dataDir)
{
    Finding finding;
    if (!AuditAnchors::trailKnown(dataDir))
        return finding;
    const QList<AuditAnchors::Checkpoint> checkpoints = AuditAnchors::loadCheckpoints(dataDir);
    if (!checkpoints.isEmpty())
        finding.last = checkpoints.last();
    // A known trail whose table is gone counts as Missing even when no checkpoint exists yet.
    if (!db.tables().contains(QStringLiteral("audit"))) {
        finding.kind = Finding::Missing;
        return finding;
    }
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT max(id) FROM audit")) && q.next())
        finding.found = q.value(0).toLongLong();
    if (finding.last.entry == 0)
        return finding;
    // For example, a checkpoint at entry 120 against a max(id) of 95 gives Shorter.
    if (finding.found < finding.last.entry) {
        finding.kind = Finding::Shorter;
        return finding;
    }
    q.prepare(QStringLiteral("SELECT Hash FROM audit WHERE id = ?"));
    q.addBindValue(finding.last.entry);
    if (q.exec() && q.next() && q.value(0).toString() != finding.last.hash)
        finding.kind = Finding::Rewritten;
    return finding;
}

Finding prepareAtStart(QSqlDatabase db, const QString &dataDir, bool *keyMade)
{
    // Examining comes first: once ensureAuditTrail() has recreated a dropped table, it would read
    // as empty instead of Missing.
    const Finding finding = examine(db, dataDir);
    Installation::ensureAuditTrail(db);
    AuditAnchors::ensureKey(dataDir, db, keyMade);
    AuditAnchors::markTrailKnown(dataDir);
    if (finding.fine())
        return finding;
    // Indexed by Finding::Kind, so the order must follow the enum: Fine, Missing, Shorter,
    // Rewritten.
    static const char *const kinds[] = {"", "table missing", "shorter than a checkpoint", "differs from a checkpoint"};
    QJsonObject details{{QStringLiteral("found"), QLatin1String(kinds[finding.kind])},
                        {QStringLiteral("last entry found"), finding.found}};
    if (finding.last.entry > 0) {
        details.insert(QStringLiteral("last checkpoint"),
                       QJsonObject{{QStringLiteral("entry"), finding.last.entry},
                                   {QStringLiteral("hash"), finding.last.hash},
                                   {QStringLiteral("time"), finding.last.time},
                                   {QStringLiteral("source"), finding.last.source}});
    }
    // The restart is added only when the entry was written. head() then gives that entry's number.
    if (AuditLog::record(db, QString::fromLatin1(AuditLog::Event::trailMissing), QString(), details)) {
        // The checkpoints so far describe the trail that was lost; from this entry on the trail is
        // compared with new ones.
        if (const auto head = AuditLog::head(db))
            AuditAnchors::addRestart(dataDir, head->entry, QLatin1String(kinds[finding.kind]));
    }
    return finding;
}

}
