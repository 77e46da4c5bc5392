#pragma once
#include <QString>

// The part of a restore that concerns the audit trail: a backup must bring a sound trail of its
// own, and the restore replaces records, users, programs and plans but never the live trail,
// which instead gains a "data restored" entry in the same transaction, so that a restore never
// winds history back.
namespace AuditedRestore {

// Refuses (false, the reason in *error) a backup whose trail does not verify with the site key of
// dataDir, that is shorter than or differs from a checkpoint it carries, or whose guard triggers
// were dropped. A backup written before the trail existed has none, and passes.
bool checkBackupTrail(const QString &file, const QString &dataDir, QString *error);

// In one transaction of the database dbPath: its records, users, programs and plans become those
// of the checked backup `file`, and the trail gets "data restored" with the backup's name and
// SHA-256, the counts before and after and the backup's trail head. Nothing changes on failure.
bool replaceContents(const QString &file, const QString &dbPath, QString *error);

}
