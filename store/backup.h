#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>

// Copies of data.db: taken while the program writes, checked before they replace anything, and
// the daily copies. Everything here talks to SQLite directly on connections of its
// own, so it runs the same from the window, from a worker thread and from the command line.
namespace Backup {

struct Contents
{
    qint64 records = 0;
    qint64 users = 0;
    qint64 programs = 0;
    qint64 plans = 0;
    // The latest TestDate among the records, empty when there are none.
    QString newestDate;
};

// Called with the pages copied so far and the pages in all; returning false stops the copy.
using Progress = std::function<bool(qint64 done, qint64 total)>;

// Writes a consistent copy of the database `source` to `target` through SQLite's online backup,
// page by page so that the program can go on writing meanwhile. The copy is written beside
// `target` under a temporary name and renamed over it only when complete, so `target` is
// either the old file or the whole copy. Returns false with a message in *error.
bool writeCopy(const QString &source, const QString &target, const Progress &progress = {},
               QString *error = nullptr);

// A backup of the data folder's data.db written to `target` as writeCopy does, carrying in a table of
// its own (AuditAnchors::carriedTable) the folder's checkpoints known now and that of the copy's own
// trail head, which is added to the folder's checkpoints as written by `source` ("backup").
bool writeBackup(const QString &dataDir, const QString &target, const QString &source, const Progress &progress = {},
                 QString *error = nullptr);

// Counts the records, users, programs and plans in the database `file`, whatever else it holds.
// False with the reason in *error when any of them cannot be counted; *contents is then unchanged.
bool count(const QString &file, Contents *contents, QString *error = nullptr);

// Opens `file` read-only and checks that it is an intact database holding the tables and
// columns the program reads (as it reads them: by position; names where it compares them, in any
// case) and that no newer program made it; fills *contents. Returns false with the reason in *error.
bool inspect(const QString &file, Contents *contents, QString *error);

// Replaces the contents of the database `dbPath` by those of the checked backup `file`, in one
// transaction of the destination, after keeping a copy of the current contents as
// "<dbPath>.<yyyyMMddHHmmss>.bak", numbered "-2", "-3"... when that name is taken (its name in
// *keptAs). Nothing changes when any step fails. Where `dbPath` does not exist (a lost data.db),
// the backup is copied into its place and *keptAs is empty. The checkpoints a backup carries are
// checked against its trail and never go into `dbPath`.
bool restore(const QString &file, const QString &dbPath, QString *keptAs, QString *error);

// The daily copy: when the folder of the daily copies (the `backupFolder` setting, "backups/" in
// the data folder by default) has no copy of `day` yet (an invalid date: today), writes
// "data-<yyyyMMdd>.db" there as writeBackup does, checks it with SQLite's quick check and only then keeps the newest
// `keep` copies (0: no copies at all). A copy that fails the check is removed and every older copy
// stays; *error says why. Leftovers of an interrupted run never carry a backup's name and are
// removed. `stop` ends the run early (the program is closing). Returns the file written, or an
// empty string.
QString runDaily(const QString &dataDir, int keep, const std::atomic_bool *stop = nullptr,
                 QString *error = nullptr, QDate day = {});

// Remembers that a copy of the data was written now (the window's "Back up...", `--backup`, a daily
// copy), so that it is known after a restart wherever the copy went.
void noteTaken(const QString &dataDir);

// When a copy of the data was last written: the time remembered by noteTaken, or the newest daily
// copy's when that is later (copies made before the time was remembered, or the remembered time
// lost with state.ini). Invalid when no copy is known.
QDateTime lastTaken(const QString &dataDir);

// True when the `database` setting is a PostgreSQL URL: the server's own backup tools apply there.
bool serverInUse(const QString &dataDir);

// The folder of the daily copies, with a trailing separator.
QString dailyFolder(const QString &dataDir);

}
