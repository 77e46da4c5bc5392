/*
 * Keeps the audit trail's outside anchors as plain files in a data folder. The site key file is
 * written once, through a temporary file created with owner-only rights. The checkpoint file is a
 * text file that only ever gains lines: "checkpoint" lines and "restart" lines. Each line goes to
 * the data folder's file and, when the daily copies go to a folder outside it, also to a spare
 * file there; only the data folder's write decides success. load() gathers the key, the checkpoint
 * file's presence and the checkpoints for a verification, and leaves the key out for a server
 * connection, whose folder comes from folderOf().
 */
#include "auditanchors.h"

#include "appsettings.h"
#include "database.h"
#include "paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QVariant>

namespace AuditAnchors {

namespace {

// Given to open() so the key file gets these rights when it is created, not afterwards.
const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

// The number after the highest one the trail ever gave out: AUTOINCREMENT keeps it in
// sqlite_sequence also when the last entries are gone.
qint64 nextEntry(const QSqlDatabase &db)
{
    // A connection that is not open has given out no numbers, so the key applies from the first
    // entry.
    if (!db.isOpen())
        return 1;
    qint64 highest = 0;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT max(id) FROM audit")) && q.next())
        highest = q.value(0).toLongLong();
    // PostgreSQL has no sqlite_sequence. The sequence also covers the highest entries that were
    // deleted: with max(id) 40 and seq 45 the result is 46.
    if (!Database::isPostgresql(db) && q.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'audit'"))
        && q.next())
        highest = qMax(highest, q.value(0).toLongLong());
    return highest + 1;
}

// Opens in append mode at every call, creating the file when it is absent. The result is true only
// when the line and its newline were all written and flushed, so a short write counts as failure.
bool appendLine(const QString &file, const QByteArray &line)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    return f.write(line + '\n') == line.size() + 1 && f.flush();
}

}

QString keyFile(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("audit.key"));
}

// Later key= or from= lines override earlier ones, and any other line, the '#' comments among
// them, is skipped. A from below 1 becomes 1. A missing file or a key under 16 bytes gives an
// empty key with from 1.
SiteKey loadKey(const QString &dataDir)
{
    SiteKey found;
    QFile f(keyFile(dataDir));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return found;
    QByteArray key;
    qint64 from = 1;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.startsWith("key="))
            key = QByteArray::fromHex(line.mid(4));
        else if (line.startsWith("from="))
            from = qMax<qint64>(1, line.mid(5).toLongLong());
    }
    // A key too short to resist guessing is no key.
    if (key.size() >= 16) {
        found.key = key;
        found.from = from;
    }
    return found;
}

bool ensureKey(const QString &dataDir, const QSqlDatabase &db, bool *created, QString *error)
{
    if (created)
        *created = false;
    const QString path = keyFile(dataDir);
    // An existing file is left as it is, even an unreadable one or one holding a short key;
    // *created stays false.
    if (QFileInfo::exists(path))
        return true;
    // 32 random bytes become 64 hex characters, well above the 16 bytes loadKey requires.
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    const QByteArray text = "# The audit trail's site key. Whoever holds it can re-hash the trail: keep it\n"
                            "# readable by this account only, and a copy where data.db's backups are not.\n"
                            "key=" + key.toHex() + "\nfrom=" + QByteArray::number(nextEntry(db)) + '\n';
    // Written beside its name with the owner's rights from the start, then moved into place, so
    // the key is never readable by others nor half written under its final name.
    const QString part = path + QStringLiteral(".part");
    // A leftover ".part" is removed first because the NewOnly open below fails on an existing
    // file.
    QFile::remove(part);
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) || f.write(text) != text.size()
        || !f.flush()) {
        if (error)
            *error = f.errorString();
        f.remove();
        return false;
    }
    f.close();
    // QFile::rename does not overwrite, so a key file that appeared in the meantime is kept and
    // this attempt fails.
    if (!QFile::rename(part, path)) {
        if (error)
            *error = QStringLiteral("cannot create ") + path;
        QFile::remove(part);
        return false;
    }
    if (created)
        *created = true;
    return true;
}

QString checkpointFile(const QString &dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("audit-checkpoints.txt"));
}

bool trailKnown(const QString &dataDir)
{
    return QFileInfo::exists(checkpointFile(dataDir));
}

namespace {

// Every header line starts with '#', so loadCheckpoints skips it: its first word is neither
// "checkpoint" nor "restart".
const QByteArray fileHeader
    = "# Checkpoints of the audit trail in data.db: entry number, hash, time (UTC), what wrote it.\n"
      "# A verification compares the trail with every one of them.";

// The header is written only while the file is absent, so the file's existence, which trailKnown
// tests, marks the trail as known even before any checkpoint.
bool startFile(const QString &folder)
{
    if (trailKnown(folder))
        return true;
    return appendLine(checkpointFile(folder), fileHeader);
}

// Into the data folder's file and the one beside the copies outside it; only the data folder's
// decides whether the line was written, the other is a spare.
bool appendCheckpointLine(const QString &dataDir, const QByteArray &line)
{
    // Found afresh for each line; an empty result means there is no spare to write. The spare's
    // result is ignored.
    const QString outside = outsideFolder(dataDir);
    if (!outside.isEmpty() && startFile(outside))
        appendLine(checkpointFile(outside), line);
    return startFile(dataDir) && appendLine(checkpointFile(dataDir), line);
}

}

bool markTrailKnown(const QString &dataDir)
{
    return startFile(dataDir);
}

// Each line is simplified and split at spaces. A "restart" line throws away every checkpoint
// before it. For example, checkpoint 10, restart 12, checkpoint 15 gives [15] with *restartedAt
// 12. A missing file gives an empty list and 0.
QList<Checkpoint> loadCheckpoints(const QString &dataDir, qint64 *restartedAt)
{
    QList<Checkpoint> found;
    qint64 restart = 0;
    QFile f(checkpointFile(dataDir));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!f.atEnd()) {
            const QList<QByteArray> parts = f.readLine().simplified().split(' ');
            if (parts.size() >= 4 && parts.at(0) == "checkpoint") {
                Checkpoint c;
                c.entry = parts.at(1).toLongLong();
                c.hash = QString::fromLatin1(parts.at(2));
                c.time = QString::fromLatin1(parts.at(3));
                // The source is optional. A restart's time and reason are never read back; only
                // its entry number is.
                c.source = parts.size() > 4 ? QString::fromLatin1(parts.at(4)) : QString();
                if (c.entry > 0)
                    found.append(c);
            } else if (parts.size() >= 2 && parts.at(0) == "restart") {
                found.clear();
                restart = parts.at(1).toLongLong();
            }
        }
    }
    if (restartedAt)
        *restartedAt = restart;
    return found;
}

bool addCheckpoint(const QString &dataDir, const Checkpoint &c)
{
    // A hash holding a space would split into extra words when read back and shift the time and
    // source into the wrong places.
    if (c.entry <= 0 || c.hash.isEmpty() || c.hash.contains(QLatin1Char(' ')))
        return false;
    // An empty time is stamped with the moment of writing. An empty source is written as "-" so
    // the line keeps its five words, and it reads back as "-".
    const QString time = c.time.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) : c.time;
    return appendCheckpointLine(dataDir, QStringLiteral("checkpoint %1 %2 %3 %4")
                                             .arg(c.entry)
                                             .arg(c.hash, time, c.source.isEmpty() ? QStringLiteral("-") : c.source)
                                             .toLatin1());
}

bool addRestart(const QString &dataDir, qint64 firstEntry, const QString &why)
{
    // The reason is simplified so the line stays one line, and it is encoded as UTF-8 because it
    // may hold any text.
    return appendCheckpointLine(dataDir,
                                QStringLiteral("restart %1 %2 %3")
                                    .arg(firstEntry)
                                    .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), why.simplified())
                                    .toUtf8());
}

// The list is cleared first. A database without the table gives true with an empty list and
// *carries false.
bool loadCarried(const QSqlDatabase &db, QList<Checkpoint> *checkpoints, bool *carries)
{
    checkpoints->clear();
    const bool has = db.tables().contains(QLatin1String(carriedTable));
    if (carries)
        *carries = has;
    if (!has)
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(
            QStringLiteral("SELECT entry, hash, time, source FROM %1 ORDER BY rowid").arg(QLatin1String(carriedTable))))
        return false;
    while (q.next()) {
        Checkpoint c;
        c.entry = q.value(0).toLongLong();
        c.hash = q.value(1).toString();
        c.time = q.value(2).toString();
        c.source = q.value(3).toString();
        // A row that names no entry vouches for nothing; it is not a reason to doubt the others.
        if (c.entry > 0)
            checkpoints->append(c);
    }
    return true;
}

// Canonical paths keep a link or a relative form of the same folder from looking different, and a
// folder that does not exist gives an empty path. For example, data /srv/k with copies in
// /srv/k/backups gives empty, while copies in /mnt/share/k give "/mnt/share/k/".
QString outsideFolder(const QString &dataDir)
{
    if (dataDir.isEmpty())
        return QString();
    const QString data = QDir(dataDir).canonicalPath();
    const QString folder = QDir(AppSettings::backupFolder(dataDir)).canonicalPath();
    if (data.isEmpty() || folder.isEmpty() || folder == data || folder.startsWith(data + QLatin1Char('/')))
        return QString();
    return folder + QLatin1Char('/');
}

QString folderOf(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db))
        return Paths::dataFolder();
    const QString name = db.databaseName();
    // An in-memory or URI-named database has no folder; load() then returns an empty Set.
    if (name.isEmpty() || name == QLatin1String(":memory:") || name.startsWith(QLatin1String("file:")))
        return QString();
    return QFileInfo(name).absolutePath() + QLatin1Char('/');
}

Set load(const QString &dataDir, bool server)
{
    // With an empty folder the Set stays default: no key, trailKnown false, no checkpoints,
    // restartedAt 0.
    Set set;
    if (dataDir.isEmpty())
        return set;
    if (!server)
        set.key = loadKey(dataDir);
    set.trailKnown = trailKnown(dataDir);
    set.checkpoints = loadCheckpoints(dataDir, &set.restartedAt);
    return set;
}

Set load(const QSqlDatabase &db)
{
    return load(folderOf(db), Database::isPostgresql(db));
}

}
