#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Where the program keeps its data: the local "data.db" (the default) or a PostgreSQL server
// named by the `database` setting. Everything that differs between the two backends when a
// connection is made, checked or provisioned lives here; the SQL that differs lives in
// store/sqldialect.h.
namespace Database {

enum class Backend { Sqlite, Postgresql };

// The parsed `database` setting.
struct Target
{
    Backend backend = Backend::Sqlite;
    // SQLite: the data.db path.
    QString path;
    // PostgreSQL: the parts of the URL; every query parameter (sslmode, host for a Unix socket
    // folder, connect_timeout, ...) passes through to libpq unchanged.
    QString host;
    int port = -1;
    QString databaseName;
    QString userName;
    QStringList libpqOptions;
    // Empty when the setting is usable; otherwise why not (a PostgreSQL URL that cannot be parsed
    // or that carries a password, which never belongs in a settings file).
    QString error;

    bool isValid() const { return error.isEmpty(); }
    // The server as the messages name it: user@host:port/database, never a password.
    QString serverName() const;
};

// Version of the schema this program works with, as recorded in a server database.
inline constexpr int schemaVersion = 1;

// Reads the `database` setting of the data folder: absent or empty means data.db in that folder.
Target target(const QString &dataDir);
// A `postgresql://` (or `postgres://`) URL; anything else is reported as not valid.
Target fromUrl(const QString &url);
// Whether the data folder's `database` setting names a server (a PostgreSQL URL). An absent,
// empty or unusable setting does not: the program then refuses to start or uses data.db.
bool namesServer(const QString &dataDir);

// Registers (but does not open) a connection to the target under the given name. A password
// is only ever given here, from memory; libpq's own sources (~/.pgpass, PGPASSWORD, client
// certificates) work without one.
QSqlDatabase addConnection(const Target &target, const QString &connectionName
                           = QLatin1String(QSqlDatabase::defaultConnection),
                           const QString &password = QString());

Backend backendOf(const QSqlDatabase &db);
inline bool isPostgresql(const QSqlDatabase &db) { return backendOf(db) == Backend::Postgresql; }

// The server process behind a connection (0 for data.db or when it cannot be asked): a
// transaction is only whole when it is committed in the session that began it, and a
// reconnection in between makes a new session.
qint64 sessionId(const QSqlDatabase &db);

// Which server instance answers a connection: its start time, which differs after a restart and
// on a standby promoted in a fail-over (empty for data.db or when it cannot be asked).
QString instanceOf(const QSqlDatabase &db);

// Settles a freshly opened server session so that a table without an ORDER BY is read in its
// stored order every time: no parallel scan (its workers interleave the rows in no fixed order)
// and no scan that joins another one half-way through the table. The record page and the export
// list the records unsorted, and must do so as data.db does. Nothing for data.db.
void prepareSession(const QSqlDatabase &db);

// Whether a transaction is open on this server connection (a server takes a BEGIN inside one
// with a mere warning, so it has to be asked). Always false for data.db.
bool inTransactionBlock(const QSqlDatabase &db);

// Why opening a server connection failed.
enum class Failure { None, Unreachable, Authentication, PasswordNeeded, NoDatabase, Other };
Failure classifyOpenError(const QSqlDatabase &db);

// What a server database holds: our schema of a known version, nothing at all, or something else.
enum class SchemaState { Current, Empty, Missing, UnknownVersion };
SchemaState schemaState(const QSqlDatabase &db, int *foundVersion = nullptr);

// The statements of an installation schema file; statements are split at semicolons outside
// quotes, dollar-quoted bodies and comments.
QStringList splitStatements(const QString &script);
QStringList schemaStatements(Backend backend);
// A server's stamped, keyed trail (part of schemaStatements(Postgresql)); each statement may run
// again, so provisioning also adds it to a database provisioned before it.
QStringList serverTrailStatements();
// A server's per-day counts (part of schemaStatements(Postgresql)); may run again as well, and
// counts an older database's records the first time.
QStringList serverSummaryStatements();

// Creates the schema on a server database that holds no tables at all, in one transaction.
// A database that already holds this schema only gets what was added to it since (table
// deleted_record, the server-stamped trail and the rights it takes back; true, *created false);
// one holding anything else is left untouched and reported (false with a message).
bool provisionServer(const Target &target, QString *error, bool *created = nullptr,
                     const QString &password = QString());

}
