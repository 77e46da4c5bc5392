#include "backup.h"

#include "store/appsettings.h"
#include "store/auditanchors.h"
#include "store/auditedrestore.h"
#include "store/database.h"
#include "store/installation.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <thread>

namespace Backup {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Backup", text);
}

// A connection of our own, closed when it goes out of scope.
struct Connection
{
    sqlite3 *db = nullptr;
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection() { sqlite3_close_v2(db); }

    bool open(const QString &file, int flags, QString *error)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            if (error)
                *error = db ? QString::fromUtf8(sqlite3_errmsg(db)) : tr("Out of memory.");
            return false;
        }
        // The program's own connection may be in the middle of a commit; wait for it.
        sqlite3_busy_timeout(db, 10000);
        return true;
    }
    QString message() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
};

struct Statement
{
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
    bool row() { return stmt && sqlite3_step(stmt) == SQLITE_ROW; }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                                 sqlite3_column_bytes(stmt, column));
    }
};

// What the program reads from a database, table by table, in its column order. A column the
// program names in its queries must carry that name (SQLite compares names without regard to
// case); the others are read by position only, so an older installer's names do as well.
struct Table
{
    const char *name;
    QList<const char *> columns;  // nullptr: read by position only
};

const QList<Table> &requiredTables()
{
    static const QList<Table> tables{
        {"value",
         {"vindex", "UserID", "PlanName", "Prog", "Location", "Surface", "Result", "RLU", "Lower_ID", "Upper_ID",
          "TestTime", "TestDate", "Notes"}},
        {"userid", {nullptr, nullptr}},
        {"program", {"Location", "Surface", nullptr, nullptr, nullptr}},
        {"plan", {"Name", nullptr}},
        {"template_cn", {nullptr, nullptr}},
        {"template_en", {nullptr, nullptr}},
    };
    return tables;
}

bool hasColumns(const QStringList &found, const Table &table)
{
    if (found.size() < table.columns.size())
        return false;
    for (int i = 0; i < table.columns.size(); ++i) {
        if (table.columns.at(i) && found.at(i).compare(QLatin1String(table.columns.at(i)), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

bool count(sqlite3 *db, const char *sql, qint64 *out, QString *error)
{
    Statement s(db, sql);
    if (!s.row()) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    *out = sqlite3_column_int64(s.stmt, 0);
    return true;
}

// Renames over an existing file in one step, on every platform (std::filesystem replaces the
// target on Windows as on POSIX).
bool replaceFile(const QString &from, const QString &to, QString *error)
{
    std::error_code code;
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), code);
    if (code && error)
        *error = QString::fromLocal8Bit(code.message().c_str());
    return !code;
}

void removeWithJournal(const QString &file)
{
    QFile::remove(file);
    QFile::remove(file + QStringLiteral("-journal"));
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
}

// Copies every page of `from` into `to`. Pages are taken in steps so that writers of the source
// get their turn in between; SQLite restarts the copy when another connection changed the source
// meanwhile, and after a few restarts the rest goes in one step so a busy source cannot keep the
// copy from ever ending.
bool copyPages(sqlite3 *from, sqlite3 *to, const Progress &progress, QString *error)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(to));
        return false;
    }
    constexpr int pagesPerStep = 1024;
    int restarts = 0;
    qint64 lastRemaining = -1;
    int rc = SQLITE_OK;
    bool stopped = false;
    while (true) {
        rc = sqlite3_backup_step(backup, restarts >= 3 ? -1 : pagesPerStep);
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        const qint64 remaining = sqlite3_backup_remaining(backup);
        const qint64 total = sqlite3_backup_pagecount(backup);
        if (lastRemaining >= 0 && remaining > lastRemaining)
            ++restarts;
        lastRemaining = remaining;
        if (progress && !progress(total - remaining, total)) {
            stopped = true;
            break;
        }
        // Leaves the source unlocked for a moment: the program's own commits go first.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const qint64 total = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    if (stopped) {
        if (error)
            *error = tr("The backup was cancelled.");
        return false;
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errstr(rc));
        return false;
    }
    if (progress)
        progress(total, total);
    return true;
}

// SQLite's quick check of `file`: false with its first complaint in *problem.
bool quickCheck(const QString &file, QString *problem)
{
    Connection c;
    if (!c.open(file, SQLITE_OPEN_READONLY, problem))
        return false;
    Statement check(c.db, "PRAGMA quick_check");
    QStringList found;
    while (check.row())
        found << check.text(0);
    if (found == QStringList{QStringLiteral("ok")})
        return true;
    if (problem)
        *problem = found.isEmpty() ? c.message() : found.first();
    return false;
}

}

namespace {

// Done to a finished copy under its temporary name, before it takes its final one.
using Finish = std::function<bool(sqlite3 *copy, QString *error)>;

bool run(sqlite3 *db, const char *sql, QString *error)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    return false;
}

// A live database never holds the checkpoints; a backup holds them anew each time it is written.
bool dropCarried(sqlite3 *copy, QString *error)
{
    return run(copy, QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(AuditAnchors::carriedTable)).toUtf8(),
               error);
}

bool writeCarried(sqlite3 *copy, const QList<AuditAnchors::Checkpoint> &carried, QString *error);

// The checkpoints known in dataDir and the copy's own trail head (*head, entry 0 without a trail),
// into the copy, in one transaction: the copy is written with a sync at each commit.
bool carryCheckpoints(sqlite3 *copy, const QString &dataDir, const QString &source, AuditAnchors::Checkpoint *head,
                      QString *error)
{
    QList<AuditAnchors::Checkpoint> carried = AuditAnchors::loadCheckpoints(dataDir);
    {
        Statement last(copy, "SELECT id, Hash FROM audit ORDER BY id DESC LIMIT 1");
        if (last.row()) {
            head->entry = sqlite3_column_int64(last.stmt, 0);
            head->hash = last.text(1);
            head->time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            head->source = source;
            carried.append(*head);
        }
    }
    if (!run(copy, "BEGIN", error))
        return false;
    if (writeCarried(copy, carried, error) && run(copy, "COMMIT", error))
        return true;
    sqlite3_exec(copy, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool writeCarried(sqlite3 *copy, const QList<AuditAnchors::Checkpoint> &carried, QString *error)
{
    const QString table = QLatin1String(AuditAnchors::carriedTable);
    if (!dropCarried(copy, error))
        return false;
    if (carried.isEmpty())
        return true;
    if (!run(copy,
             QStringLiteral("CREATE TABLE %1(entry INTEGER NOT NULL, hash TEXT NOT NULL, time TEXT, source TEXT)")
                 .arg(table)
                 .toUtf8(),
             error))
        return false;
    const QByteArray insert
        = QStringLiteral("INSERT INTO %1(entry, hash, time, source) VALUES (?1, ?2, ?3, ?4)").arg(table).toUtf8();
    for (const AuditAnchors::Checkpoint &c : carried) {
        Statement add(copy, insert.constData());
        const QByteArray hash = c.hash.toUtf8(), time = c.time.toUtf8(), from = c.source.toUtf8();
        sqlite3_bind_int64(add.stmt, 1, c.entry);
        sqlite3_bind_text(add.stmt, 2, hash.constData(), int(hash.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(add.stmt, 3, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(add.stmt, 4, from.constData(), int(from.size()), SQLITE_TRANSIENT);
        if (!add.stmt || sqlite3_step(add.stmt) != SQLITE_DONE) {
            if (error)
                *error = QString::fromUtf8(sqlite3_errmsg(copy));
            return false;
        }
    }
    return true;
}

bool copyFile(const QString &source, const QString &target, const Progress &progress, QString *error,
              const Finish &finish)
{
    if (!QFileInfo::exists(source)) {
        if (error)
            *error = tr("The database %1 does not exist.").arg(QDir::toNativeSeparators(source));
        return false;
    }
    Connection from;
    if (!from.open(source, SQLITE_OPEN_READONLY, error))
        return false;
    // A file beside the target, so the final rename stays on one file system.
    const QString part = target + QStringLiteral(".part");
    removeWithJournal(part);
    bool ok = false;
    {
        Connection to;
        if (to.open(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error)) {
            sqlite3_exec(to.db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
            ok = copyPages(from.db, to.db, progress, error);
            ok = ok && (!finish || finish(to.db, error));
        }
    }
    // SQLite synced the copy when its transaction ended; only now may it take the final name.
    if (ok)
        ok = replaceFile(part, target, error);
    if (!ok)
        removeWithJournal(part);
    return ok;
}

}

bool writeCopy(const QString &source, const QString &target, const Progress &progress, QString *error)
{
    return copyFile(source, target, progress, error, {});
}

bool writeBackup(const QString &dataDir, const QString &target, const QString &source, const Progress &progress,
                 QString *error)
{
    AuditAnchors::Checkpoint head;
    const Finish carry
        = [&](sqlite3 *copy, QString *failure) { return carryCheckpoints(copy, dataDir, source, &head, failure); };
    if (!copyFile(QDir(dataDir).filePath(QStringLiteral("data.db")), target, progress, error, carry))
        return false;
    // The copy vouches for itself already; the folder's own record of it is a second witness.
    if (head.entry > 0)
        AuditAnchors::addCheckpoint(dataDir, head);
    return true;
}

bool count(const QString &file, Contents *contents, QString *error)
{
    Connection c;
    if (!c.open(file, SQLITE_OPEN_READONLY, error))
        return false;
    Contents found;
    QString reason;
    if (!count(c.db, "SELECT count(*) FROM value", &found.records, &reason)
        || !count(c.db, "SELECT count(*) FROM userid", &found.users, &reason)
        || !count(c.db, "SELECT count(*) FROM program", &found.programs, &reason)
        || !count(c.db, "SELECT count(*) FROM plan", &found.plans, &reason)) {
        if (error)
            *error = tr("The records cannot be read: %1").arg(reason);
        return false;
    }
    Statement newest(c.db, "SELECT max(TestDate) FROM value");
    if (newest.row() && sqlite3_column_type(newest.stmt, 0) != SQLITE_NULL)
        found.newestDate = newest.text(0);
    if (contents)
        *contents = found;
    return true;
}

bool inspect(const QString &file, Contents *contents, QString *error)
{
    QFile raw(file);
    if (!raw.open(QIODevice::ReadOnly)) {
        if (error)
            *error = tr("The file cannot be read.");
        return false;
    }
    // SQLite opens any file lazily; its header tells a database from anything else at once.
    if (raw.read(16) != QByteArray("SQLite format 3", 16)) {
        if (error)
            *error = tr("The file is not a database.");
        return false;
    }
    raw.close();

    Connection c;
    if (!c.open(file, SQLITE_OPEN_READONLY, error))
        return false;
    {
        Statement check(c.db, "PRAGMA integrity_check");
        QStringList problems;
        while (check.row())
            problems << check.text(0);
        if (problems != QStringList{QStringLiteral("ok")}) {
            if (error)
                *error = tr("The database is damaged: %1")
                             .arg(problems.isEmpty() ? c.message() : problems.first());
            return false;
        }
    }
    {
        Statement version(c.db, "PRAGMA user_version");
        const int found = version.row() ? sqlite3_column_int(version.stmt, 0) : 0;
        if (found > Installation::SchemaVersion) {
            if (error)
                *error = tr("The file was made by a newer version of the program (layout %1; this version knows "
                            "up to %2).")
                             .arg(found)
                             .arg(Installation::SchemaVersion);
            return false;
        }
    }
    for (const Table &table : requiredTables()) {
        Statement info(c.db, "SELECT name FROM pragma_table_info(?1)");
        sqlite3_bind_text(info.stmt, 1, table.name, -1, SQLITE_STATIC);
        QStringList columns;
        while (info.row())
            columns << info.text(0);
        if (!hasColumns(columns, table)) {
            if (error)
                *error = columns.isEmpty()
                             ? tr("The table %1 is missing.").arg(QLatin1String(table.name))
                             : tr("The table %1 does not have the columns of this program.")
                                   .arg(QLatin1String(table.name));
            return false;
        }
    }
    return count(file, contents, error);
}

bool restore(const QString &file, const QString &dbPath, QString *keptAs, QString *error)
{
    if (!inspect(file, nullptr, error))
        return false;
    if (QFileInfo(file).canonicalFilePath() == QFileInfo(dbPath).canonicalFilePath()) {
        if (error)
            *error = tr("The file is the database in use.");
        return false;
    }
    if (keptAs)
        keptAs->clear();
    if (!AuditedRestore::checkBackupTrail(file, QFileInfo(dbPath).absolutePath(), error))
        return false;
    // Nothing to keep and no one to share the file with: the copy takes the lost file's place.
    if (!QFileInfo::exists(dbPath))
        return copyFile(file, dbPath, {}, error, dropCarried);

    // Two restores within a second must not share a name: the second would replace the first's.
    const QString stamp = dbPath + QLatin1Char('.')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString kept = stamp + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = stamp + QStringLiteral("-%1.bak").arg(n);
    if (!writeCopy(dbPath, kept, {}, error))
        return false;

    // The live trail stays and records the restore, in the same transaction.
    if (!AuditedRestore::replaceContents(file, dbPath, error))
        return false;
    if (keptAs)
        *keptAs = kept;
    return true;
}

bool serverInUse(const QString &dataDir)
{
    return Database::namesServer(dataDir);
}

QString dailyFolder(const QString &dataDir)
{
    return AppSettings::backupFolder(dataDir);
}

namespace {
const QRegularExpression &dailyName()
{
    static const QRegularExpression name(QStringLiteral("^data-\\d{8}\\.db$"));
    return name;
}
}

void noteTaken(const QString &dataDir)
{
    AppSettings::remember(dataDir, QString::fromLatin1(AppSettings::lastBackupKey),
                          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
}

QDateTime lastTaken(const QString &dataDir)
{
    QDateTime last = QDateTime::fromString(
        AppSettings::remembered(dataDir, QString::fromLatin1(AppSettings::lastBackupKey)).toString(),
        Qt::ISODateWithMs);
    const QFileInfoList copies =
        QDir(dailyFolder(dataDir)).entryInfoList({QStringLiteral("data-*.db")}, QDir::Files);
    for (const QFileInfo &copy : copies) {
        if (!dailyName().match(copy.fileName()).hasMatch())
            continue;
        const QDateTime written = copy.lastModified();
        if (!last.isValid() || written > last)
            last = written;
    }
    return last.isValid() ? last.toLocalTime() : last;
}

QString runDaily(const QString &dataDir, int keep, const std::atomic_bool *stop, QString *error, QDate day)
{
    if (keep <= 0)
        return {};
    const QString folder = dailyFolder(dataDir);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = tr("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(folder));
        return {};
    }
    QDir dir(folder);
    // A copy cut short by a crash or a kill never got its final name; it is of no use.
    for (const QString &name : dir.entryList({QStringLiteral("data-*.db.part*")}, QDir::Files))
        dir.remove(name);

    if (!day.isValid())
        day = QDate::currentDate();
    const QString today = QStringLiteral("data-%1.db").arg(day.toString(QStringLiteral("yyyyMMdd")));
    QString written;
    if (!dir.exists(today)) {
        const Progress carryOn = [stop](qint64, qint64) { return !stop || !stop->load(); };
        if (!writeBackup(dataDir, dir.filePath(today), QStringLiteral("backup"), carryOn, error))
            return {};
        // The copy is page for page what data.db holds, damage included: a damaged copy must not
        // push out the older copies that may be the last sound ones.
        QString problem;
        if (!quickCheck(dir.filePath(today), &problem)) {
            removeWithJournal(dir.filePath(today));
            if (error)
                *error = tr("The daily copy %1 failed its check (%2); the older copies are kept. Check the "
                            "database with Verify and restore a sound copy if need be.")
                             .arg(QDir::toNativeSeparators(dir.filePath(today)), problem);
            return {};
        }
        written = dir.filePath(today);
        noteTaken(dataDir);
    }

    QStringList copies = dir.entryList({QStringLiteral("data-*.db")}, QDir::Files, QDir::Name | QDir::Reversed);
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [](const QString &name) { return !dailyName().match(name).hasMatch(); }),
                 copies.end());
    for (int i = keep; i < copies.size(); ++i)
        dir.remove(copies.at(i));
    return written;
}

}
