#pragma once
#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

// What vouches for the audit trail from outside the database, kept in the data folder: the site
// key that keys every entry's hash, so that whoever can write data.db but cannot read the key
// cannot re-hash an entry they edited; and the checkpoints (entry number and hash at a moment),
// so that a trail cut short, restarted or rewritten before a checkpoint is found even by someone
// holding the key. The key is never stored in the database nor in a backup of it. The checkpoints
// never go into data.db either, but every backup carries those known when it was written, its own
// trail head's among them, in a table that only backups have: a copy cut short or edited later
// no longer matches what it carries. Where the daily copies go to a folder outside the data
// folder, the checkpoints are written to a file there too, so that losing the data folder does not
// lose them.
namespace AuditAnchors {

struct SiteKey
{
    QByteArray key;  // empty: the folder has no key
    // Entries from this number on were written with the key and must carry a keyed hash; entries
    // before it may carry the plain hash of a trail written before the key existed.
    qint64 from = 1;
    bool isValid() const { return !key.isEmpty(); }
};

QString keyFile(const QString &dataDir);
SiteKey loadKey(const QString &dataDir);
// Makes the key when the folder has none: random bytes in a file only its owner can read,
// applying from the entry after the highest number `db` gave out (from the first entry when db
// is not open). *created tells whether it was made now. False with a message when it could not be
// written; an existing key is never replaced.
bool ensureKey(const QString &dataDir, const QSqlDatabase &db, bool *created = nullptr, QString *error = nullptr);

struct Checkpoint
{
    qint64 entry = 0;
    QString hash;
    QString time;    // UTC, ISO 8601
    QString source;  // what wrote it: "verify", "backup", "export", "start"
};

QString checkpointFile(const QString &dataDir);
// Whether this folder's database has had a trail: the checkpoint file exists, written when the
// program first started on it (or a checkpoint was taken), with or without checkpoints in it yet.
bool trailKnown(const QString &dataDir);
bool markTrailKnown(const QString &dataDir);

// The checkpoints written since the trail was last found missing and begun anew, oldest first;
// *restartedAt gets the first entry number of the trail since then (0 when it never restarted).
QList<Checkpoint> loadCheckpoints(const QString &dataDir, qint64 *restartedAt = nullptr);
bool addCheckpoint(const QString &dataDir, const Checkpoint &checkpoint);
// The trail was found missing or wound back and goes on from `firstEntry`: earlier checkpoints
// describe the trail that was lost and no longer apply.
bool addRestart(const QString &dataDir, qint64 firstEntry, const QString &why);

// The table of a backup file holding the checkpoints known when it was written (entry, hash, time,
// source); data.db never has it.
inline constexpr const char *carriedTable = "audit_checkpoint";
// The checkpoints a backup carries, oldest first. *carries tells whether it has the table at all;
// false when the table is there but cannot be read.
bool loadCarried(const QSqlDatabase &db, QList<Checkpoint> *checkpoints, bool *carries = nullptr);

// The folder outside dataDir where the daily copies go and the checkpoints are written as well;
// empty when the copies stay in the data folder or their folder does not exist.
QString outsideFolder(const QString &dataDir);

// The data folder whose key and checkpoints belong to a connection: the folder of data.db, or the
// program's data folder for a server.
QString folderOf(const QSqlDatabase &db);

// Everything a verification compares the trail with.
struct Set
{
    SiteKey key;
    bool trailKnown = false;
    QList<Checkpoint> checkpoints;
    qint64 restartedAt = 0;
};
// The anchors of a data folder. A server's trail is not keyed by a PC's file: its key is left out.
Set load(const QString &dataDir, bool server);
Set load(const QSqlDatabase &db);

}
