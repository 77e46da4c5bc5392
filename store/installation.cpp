/*
 * Provisions the data folder and brings an older data.db up to the layout of the schema resource.
 * Every routine takes its SQL from schemaStatements(), which splits the resource into whole
 * statements. Each ensure function runs only the statements whose text matches a pattern for the
 * part it adds, and those patterns match only CREATE ... IF NOT EXISTS, so running them again
 * changes nothing already there. A new database is built under a temporary name on a connection of
 * its own, stamped with SchemaVersion, and then renamed into place.
 */
#include "installation.h"

#include "followups.h"

#include "auditanchors.h"
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <sqlite3.h>

namespace Installation {

QStringList schemaStatements()
{
    QFile file(QStringLiteral(":/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A trigger's body holds semicolons of its own, so a statement ends where SQLite says one is
    // complete, not at every semicolon.
    QStringList statements;
    QByteArray pending;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // A line whose first non-blank text is -- is dropped whole, but a -- comment after code on
        // a line stays in the statement.
        if (line.trimmed().startsWith("--"))
            continue;
        pending += line + '\n';
        // The cheap check for a semicolon comes first, and sqlite3_complete then refuses a
        // semicolon inside a trigger's BEGIN ... END until the line holding END; arrives.
        if (line.contains(';') && sqlite3_complete(pending.constData())) {
            QString s = QString::fromUtf8(pending).trimmed();
            if (s.endsWith(QLatin1Char(';')))
                s.chop(1);
            if (!s.trimmed().isEmpty())
                statements << s.trimmed();
            pending.clear();
        }
    }
    // Text after the last complete statement, such as a final statement without a semicolon, is
    // still returned.
    if (!pending.trimmed().isEmpty())
        statements << QString::fromUtf8(pending).trimmed();
    return statements;
}

namespace {

// A private connection so that provisioning never disturbs the program's default one.
class ScopedConnection
{
public:
    // A fresh UUID makes each connection name unique, so this never replaces a connection
    // registered under another name.
    explicit ScopedConnection(const QString &path)
        : name(QStringLiteral("koravex-install-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
    }
    // Removing the registration while a copy of the handle is alive makes Qt warn; callers declare
    // db after the ScopedConnection, so it is destroyed first.
    ~ScopedConnection() { QSqlDatabase::removeDatabase(name); }
    // false returns the registered connection without opening it, so callers open it themselves.
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }

private:
    QString name;
};

bool createDatabase(const QString &path, QString *error)
{
    // Build the file beside its final name and move it into place only when complete, so a
    // failure never leaves a half-made data.db that the program would then accept.
    const QString temp = path + QStringLiteral(".new");
    // A leftover .new from an interrupted earlier run is thrown away first.
    QFile::remove(temp);
    bool ok = true;
    {
        ScopedConnection conn(temp);
        QSqlDatabase db = conn.db();
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
            return false;
        }
        {
            QSqlQuery q(db);
            for (const QString &statement : schemaStatements()) {
                if (!q.exec(statement)) {
                    if (error)
                        *error = q.lastError().text() + QStringLiteral(": ") + statement;
                    ok = false;
                    break;
                }
            }
        }
        if (ok && !stampSchemaVersion(db)) {
            if (error)
                *error = db.lastError().text();
            ok = false;
        }
        db.close();
    }
    // QFile::rename does not overwrite, so a data.db that appeared meanwhile is kept and this
    // reports a failure.
    if (ok && !QFile::rename(temp, path)) {
        if (error)
            *error = QStringLiteral("cannot create ") + path;
        ok = false;
    }
    if (!ok)
        QFile::remove(temp);
    return ok;
}

}

int schemaVersion(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

bool stampSchemaVersion(QSqlDatabase db)
{
    const int version = schemaVersion(db);
    // With SchemaVersion 1, a file at 0 is stamped to 1 and a file at 1 is left as it is, while 2,
    // or -1 when unreadable, returns false.
    if (version < 0 || version > SchemaVersion)
        return false;
    if (version == SchemaVersion)
        return true;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
}

bool provision(const QString &dataDir, QString *error)
{
    QDir dir(dataDir);
    if (!Paths::makeDataFolder(dataDir) || !dir.mkpath(QStringLiteral("report"))) {
        if (error)
            *error = QStringLiteral("cannot create ") + dir.filePath(QStringLiteral("report"));
        return false;
    }
    const QString dbPath = dir.filePath(QStringLiteral("data.db"));
    // Existence is checked before creation, so a file already present is never rebuilt.
    const bool fresh = !QFileInfo::exists(dbPath);
    if (fresh && !createDatabase(dbPath, error))
        return false;
    {
        // The trail's site key, never inside data.db. On a file made earlier it applies after the
        // entries already written.
        ScopedConnection conn(dbPath);
        QSqlDatabase db = conn.db();
        if (!fresh)
            db.open();
        const bool keyed = AuditAnchors::ensureKey(dataDir, db, nullptr, error);
        db.close();
        if (!keyed)
            return false;
    }

    const QString iniPath = dir.filePath(QStringLiteral("settings.ini"));
    if (!QFileInfo::exists(iniPath)) {
        QFile ini(iniPath);
        // NewOnly makes the open fail rather than overwrite, should the file appear between the
        // check and the open.
        if (!ini.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (error)
                *error = QStringLiteral("cannot create ") + iniPath;
            return false;
        }
        ini.write("[General]\nlanguage=cn\n");
    }
    return true;
}

void ensureIndexes(QSqlDatabase db)
{
    // Only statements starting with CREATE INDEX IF NOT EXISTS qualify, and their failures are
    // ignored, so a missing index never stops the start.
    static const QRegularExpression createIndex(QStringLiteral("^CREATE\\s+INDEX\\s+IF\\s+NOT\\s+EXISTS\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
    QSqlQuery q(db);
    for (const QString &statement : schemaStatements()) {
        if (createIndex.match(statement).hasMatch())
            q.exec(statement);
    }
}

bool ensureAuditTrail(QSqlDatabase db)
{
    // Matches tables, indexes and triggers whose name begins with audit, such as audit itself and
    // any audit_ object.
    static const QRegularExpression auditStatement(
        QStringLiteral("^CREATE\\s+(TABLE|INDEX|TRIGGER)\\s+IF\\s+NOT\\s+EXISTS\\s+audit\\w*\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!db.isOpen())
        return false;
    // The table and its guards appear together or not at all.
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    for (const QString &statement : schemaStatements()) {
        if (auditStatement.match(statement).hasMatch() && !q.exec(statement)) {
            // Rolling back drops whatever audit objects this call had already created.
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

bool ensureDeletedRecords(QSqlDatabase db)
{
    static const QRegularExpression deletedTable(
        QStringLiteral("^CREATE\\s+TABLE\\s+IF\\s+NOT\\s+EXISTS\\s+deleted_record\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    for (const QString &statement : schemaStatements()) {
        if (deletedTable.match(statement).hasMatch() && !q.exec(statement))
            return false;
    }
    return true;
}

bool ensureAccounts(QSqlDatabase db)
{
    static const QRegularExpression accountTable(
        QStringLiteral("^CREATE\\s+TABLE\\s+IF\\s+NOT\\s+EXISTS\\s+account\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    for (const QString &statement : schemaStatements()) {
        if (accountTable.match(statement).hasMatch() && !q.exec(statement))
            return false;
    }
    // Without an audit table there are no columns to add, and this still succeeds.
    if (!db.tables().contains(QStringLiteral("audit")))
        return true;
    // Columns at the end, as the schema has them; the default fills the entries already there,
    // whose hashes do not cover the new columns while they are empty.
    const QSqlRecord columns = db.record(QStringLiteral("audit"));
    // Each column is added only when db.record shows it missing, so a second run changes nothing.
    for (const char *column : {"Person", "PersonRole"}) {
        if (columns.indexOf(QLatin1String(column)) >= 0)
            continue;
        // SQLite refuses to add a NOT NULL column to an existing table without a default, so the
        // empty default is required.
        const QString add = QStringLiteral("ALTER TABLE audit ADD COLUMN %1 TEXT NOT NULL DEFAULT ''");
        if (!q.exec(add.arg(QLatin1String(column))))
            return false;
    }
    return true;
}

bool ensureFollowups(QSqlDatabase db)
{
    return Followups::ensureTable(db);
}

}
