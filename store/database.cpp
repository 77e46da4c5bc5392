/*
 * Decides where the data lives and opens it: target() reads the database setting and yields either
 * an SQLite file in the data folder or a PostgreSQL target parsed by fromUrl(), and
 * addConnection() turns that Target into a Qt connection. provisionServer() opens such a
 * connection, reads its schemaState(), and either creates the whole schema on an empty server or
 * adds the later tables to a current one, each in one transaction. The schema scripts are
 * resources cut into statements by splitStatements(). The other helpers ask an open server
 * connection about its session, transaction state and instance, and sort open errors into a few
 * kinds.
 */
#include "database.h"
#include "postgresqldirect.h"

#include "appsettings.h"

#include <algorithm>

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace Database {

namespace {

// libpq's quoting of a connection parameter value, as Qt's driver applies it to its own ones.
QString libpqQuote(QString value)
{
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash just put before each quote. Example: it's comes out as 'it\'s'.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

bool isPostgresqlUrl(const QString &text)
{
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

}

QString Target::serverName() const
{
    // A server name reads like app@db1:5433/records: "localhost" when the host is empty, and no
    // port part when the port is -1.
    if (backend == Backend::Sqlite)
        return path;
    QString name;
    if (!userName.isEmpty())
        name += userName + QLatin1Char('@');
    name += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (port != -1)
        name += QLatin1Char(':') + QString::number(port);
    name += QLatin1Char('/') + databaseName;
    return name;
}

Target fromUrl(const QString &text)
{
    Target t;
    t.backend = Backend::Postgresql;
    const QString trimmed = text.trimmed();
    if (!isPostgresqlUrl(trimmed)) {
        t.error = QStringLiteral("not a postgresql:// URL");
        return t;
    }
    // libpq takes a list of hosts for fail-over ("a:5432,b:5432"), which QUrl refuses as one
    // host name: each is checked on its own and the URL is read with the first.
    QStringList hosts;
    QStringList ports;
    QString single = trimmed;
    {
        const int start = trimmed.indexOf(QLatin1String("://")) + 3;
        int end = trimmed.indexOf(QRegularExpression(QStringLiteral("[/?#]")), start);
        if (end < 0)
            end = trimmed.size();
        const QString authority = trimmed.mid(start, end - start);
        // lastIndexOf keeps any earlier @ in the user part; with no @ at is -1 and hostPart is the
        // whole authority.
        const int at = authority.lastIndexOf(QLatin1Char('@'));
        const QString hostPart = authority.mid(at + 1);
        if (hostPart.contains(QLatin1Char(','))) {
            for (const QString &one : hostPart.split(QLatin1Char(','))) {
                const QUrl hostUrl(QStringLiteral("postgresql://") + one, QUrl::StrictMode);
                if (one.isEmpty() || !hostUrl.isValid() || hostUrl.host().isEmpty()
                    || !hostUrl.path().isEmpty() || !hostUrl.userInfo().isEmpty()) {
                    t.error = QStringLiteral("not a host in the host list: ") + one;
                    return t;
                }
                hosts << hostUrl.host(QUrl::FullyDecoded);
                // An item without a port adds an empty entry, so ports stay aligned with hosts.
                ports << (hostUrl.port(-1) == -1 ? QString() : QString::number(hostUrl.port()));
            }
            single = trimmed.left(start) + authority.left(at + 1) + hosts.first() + trimmed.mid(end);
        }
    }
    const QUrl url(single, QUrl::StrictMode);
    if (!url.isValid()) {
        t.error = url.errorString();
        return t;
    }
    if (!url.password().isEmpty()) {
        t.error = QStringLiteral("the URL holds a password; keep it in ~/.pgpass or PGPASSWORD instead");
        return t;
    }
    t.userName = url.userName(QUrl::FullyDecoded);
    t.host = url.host(QUrl::FullyDecoded);
    t.port = url.port(-1);
    // With a host list, the driver's host field gets all hosts joined by commas and its single
    // port is cleared; the ports are passed on below as a libpq option.
    if (!hosts.isEmpty()) {
        t.host = hosts.join(QLatin1Char(','));
        t.port = -1;
    }
    // The leading slash of the path is dropped below, so /x names database x.
    t.databaseName = url.path(QUrl::FullyDecoded);
    if (t.databaseName.startsWith(QLatin1Char('/')))
        t.databaseName.remove(0, 1);
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        const QString key = item.first;
        const QString value = item.second;
        // Qt's driver joins its options with ';' and libpq would read one as part of a value.
        if (value.contains(QLatin1Char(';')) || key.contains(QLatin1Char(';'))) {
            t.error = QStringLiteral("a parameter holds a semicolon: ") + key;
            return t;
        }
        if (key == QLatin1String("password")) {
            t.error = QStringLiteral("the URL holds a password; keep it in ~/.pgpass or PGPASSWORD instead");
            return t;
        }
        // The URL's own parts have fields of their own in the driver; parameters of the same name
        // (a Unix socket folder as host, for one) take their place.
        if (key == QLatin1String("host"))
            t.host = value;
        else if (key == QLatin1String("port") && !value.contains(QLatin1Char(','))) {
            // A single port parameter replaces any ports from the host list; text that is not a
            // number gives 0 here.
            t.port = value.toInt();
            ports.clear();
        } else if (key == QLatin1String("port"))
            ports = value.split(QLatin1Char(','));
        else if (key == QLatin1String("user"))
            t.userName = value;
        else if (key == QLatin1String("dbname"))
            t.databaseName = value;
        else
            t.libpqOptions << key + QLatin1Char('=') + libpqQuote(value);
    }
    // The driver takes one port number; a list goes to libpq as a parameter, an empty item
    // meaning the default port, as libpq reads it.
    if (std::any_of(ports.cbegin(), ports.cend(), [](const QString &p) { return !p.isEmpty(); })) {
        // The list is passed on only when some item names a port, and each item must be empty or a
        // number. Example: hosts a:5432,b give ports "5432" and "", and the option port='5432,'.
        for (const QString &p : std::as_const(ports)) {
            bool ok = p.isEmpty();
            if (!ok)
                p.toInt(&ok);
            if (!ok) {
                t.error = QStringLiteral("not a port number: ") + p;
                return t;
            }
        }
        t.port = -1;
        t.libpqOptions << QStringLiteral("port=") + libpqQuote(ports.join(QLatin1Char(',')));
    }
    if (t.databaseName.isEmpty())
        t.error = QStringLiteral("the URL names no database");
    return t;
}

Target target(const QString &dataDir)
{
    // An empty setting means the SQLite file data.db in dataDir; the two are joined with no
    // separator, so dataDir must already end in one.
    const QString setting = AppSettings::text(dataDir, QString::fromLatin1(AppSettings::databaseKey)).trimmed();
    if (setting.isEmpty()) {
        Target t;
        t.path = dataDir + QStringLiteral("data.db");
        return t;
    }
    return fromUrl(setting);
}

void prepareSession(const QSqlDatabase &db)
{
    if (!isPostgresql(db) || !db.isOpen())
        return;
    QSqlQuery q(db);
    // Both settings last only for this session, so they are applied to each connection opened;
    // they turn off parallel workers for a query and make each sequential scan start at the
    // table's beginning.
    q.exec(QStringLiteral("SET max_parallel_workers_per_gather = 0"));
    q.exec(QStringLiteral("SET synchronize_seqscans = off"));
}

bool inTransactionBlock(const QSqlDatabase &db)
{
    if (!isPostgresql(db) || !db.isOpen())
        return false;
    // libpq knows without a round trip, and without the refused statement in the server's log.
    if (const std::optional<bool> known = PostgresqlDirect::inTransactionBlock(db))
        return *known;
    // Only a transaction block accepts a savepoint; outside one the statement fails and changes
    // nothing.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SAVEPOINT koravex_probe")))
        return false;
    // Released at once, so the probe leaves no savepoint behind in the caller's transaction.
    q.exec(QStringLiteral("RELEASE SAVEPOINT koravex_probe"));
    return true;
}

bool namesServer(const QString &dataDir)
{
    return isPostgresqlUrl(
        AppSettings::text(dataDir, QString::fromLatin1(AppSettings::databaseKey)).trimmed());
}

QSqlDatabase addConnection(const Target &target, const QString &connectionName, const QString &password)
{
    if (target.backend == Backend::Sqlite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(target.path);
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(target.host);
    // -1 leaves the driver's port unset, so libpq uses its default or a port= option.
    if (target.port != -1)
        db.setPort(target.port);
    db.setDatabaseName(target.databaseName);
    db.setUserName(target.userName);
    // With no password given, libpq looks for one itself, for example in ~/.pgpass or PGPASSWORD.
    if (!password.isEmpty())
        db.setPassword(password);
    // The options are joined with ';', which is why fromUrl refuses semicolons in parameters.
    db.setConnectOptions(target.libpqOptions.join(QLatin1Char(';')));
    return db;
}

Backend backendOf(const QSqlDatabase &db)
{
    // Every driver other than QPSQL counts as SQLite.
    return db.driverName() == QLatin1String("QPSQL") ? Backend::Postgresql : Backend::Sqlite;
}

qint64 sessionId(const QSqlDatabase &db)
{
    // 0 means there is no server session to report: SQLite, a closed connection or a failed query.
    if (!isPostgresql(db) || !db.isOpen())
        return 0;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next() ? q.value(0).toLongLong() : 0;
}

QString instanceOf(const QSqlDatabase &db)
{
    if (!isPostgresql(db) || !db.isOpen())
        return {};
    QSqlQuery q(db);
    // The server's start time as text differs after a server restart, so two different values
    // belong to two runs of the server.
    return q.exec(QStringLiteral("SELECT cast(pg_postmaster_start_time() as text)")) && q.next() ? q.value(0).toString()
                                                                                               : QString();
}

Failure classifyOpenError(const QSqlDatabase &db)
{
    const QSqlError error = db.lastError();
    if (!error.isValid())
        return Failure::None;
    // Both texts are searched case-insensitively in the order below and the first match wins: a
    // missing password first, then authentication, a missing database, and an unreachable server.
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    auto has = [&](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    if (has("no password supplied"))
        return Failure::PasswordNeeded;
    if (has("authentication failed") || has("pg_hba.conf") || has("role \"") || has("certificate")
        || has("SSL") || has("permission denied"))
        return Failure::Authentication;
    if (has("database \"") && has("does not exist"))
        return Failure::NoDatabase;
    if (has("could not connect") || has("connection to server") || has("could not translate host name")
        || has("timeout expired") || has("Connection refused") || has("No such file or directory"))
        return Failure::Unreachable;
    return Failure::Other;
}

SchemaState schemaState(const QSqlDatabase &db, int *foundVersion)
{
    QSqlQuery q(db);
    // A readable version row decides alone: any version other than schemaVersion, older or newer,
    // is UnknownVersion.
    if (q.exec(QStringLiteral("SELECT version FROM koravex_schema")) && q.next()) {
        const int version = q.value(0).toInt();
        if (foundVersion)
            *foundVersion = version;
        return version == schemaVersion ? SchemaState::Current : SchemaState::UnknownVersion;
    }
    // Without a readable version table, the database is Empty only when the catalog shows no
    // relations outside the system schemas.
    q.finish();
    // Anything of ours or of anyone else makes the database not empty.
    if (q.exec(QStringLiteral(
            "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') "
            "AND n.nspname NOT LIKE 'pg\\_toast%' AND n.nspname NOT LIKE 'pg\\_temp%'"))
        && q.next() && q.value(0).toLongLong() == 0)
        return SchemaState::Empty;
    // A failed count lands here too, so a database that cannot be inspected is treated as not
    // empty.
    return SchemaState::Missing;
}

QStringList splitStatements(const QString &script)
{
    QStringList statements;
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;
    // flush() keeps only non-blank statements, so ";;" or a final ";" adds nothing.
    auto flush = [&] {
        const QString s = current.trimmed();
        if (!s.isEmpty())
            statements << s;
        current.clear();
    };
    while (i < n) {
        const QChar c = script.at(i);
        // A -- comment is skipped up to its newline, which is then kept as ordinary text.
        if (c == QLatin1Char('-') && i + 1 < n && script.at(i + 1) == QLatin1Char('-')) {
            while (i < n && script.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        // A quoted part is copied whole, so a ; inside it does not end the statement; a doubled
        // quote reads as a close and a reopen, which copies the same text. An unclosed quote runs
        // to the end of the script.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = script.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            current += script.mid(i, stop - i);
            i = stop;
            continue;
        }
        // Example: $body$ ... $body$ or $$ ... $$ is copied whole, while a $ followed by anything
        // but letters, digits and _ up to the next $, as in $1, stays an ordinary character.
        if (c == QLatin1Char('$')) {
            // A dollar-quoted body: $tag$ ... $tag$
            const qsizetype close = script.indexOf(QLatin1Char('$'), i + 1);
            if (close > i) {
                const QString tag = script.mid(i, close - i + 1);
                bool plainTag = true;
                for (qsizetype k = 1; k + 1 < tag.size(); ++k)
                    plainTag = plainTag && (tag.at(k).isLetterOrNumber() || tag.at(k) == QLatin1Char('_'));
                if (plainTag) {
                    const qsizetype end = script.indexOf(tag, close + 1);
                    const qsizetype stop = end < 0 ? n : end + tag.size();
                    current += script.mid(i, stop - i);
                    i = stop;
                    continue;
                }
            }
        }
        if (c == QLatin1Char(';')) {
            flush();
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    flush();
    return statements;
}

namespace {
QStringList statementsOf(const QString &resource)
{
    // A resource that cannot be opened gives an empty list rather than an error.
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return splitStatements(QString::fromUtf8(file.readAll()));
}
}

QStringList schemaStatements(Backend backend)
{
    if (backend == Backend::Sqlite)
        return statementsOf(QStringLiteral(":/schema.sql"));
    // The server schema is the main script followed by the audit trail and then the per-day
    // summary, in that order.
    return statementsOf(QStringLiteral(":/schema-postgresql.sql")) + serverTrailStatements() + serverSummaryStatements();
}

QStringList serverSummaryStatements()
{
    return statementsOf(QStringLiteral(":/schema-postgresql-summary.sql"));
}

QStringList serverTrailStatements()
{
    return statementsOf(QStringLiteral(":/schema-postgresql-audit.sql"));
}

bool provisionServer(const Target &target, QString *error, bool *created, const QString &password)
{
    if (created)
        *created = false;
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (target.backend != Backend::Postgresql)
        return fail(QStringLiteral("not a server database"));
    if (!target.isValid())
        return fail(target.error);
    // A unique connection name keeps this connection apart from every other one the program has
    // open.
    const QString name = QStringLiteral("koravex-provision-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = addConnection(target, name, password);
        // On a failed open the connection is removed before returning, just as it is at the end.
        if (!db.open())
            return QSqlDatabase::removeDatabase(name), fail(target.serverName() + QStringLiteral(": ") + db.lastError().text());
        // The schema's "DROP ... IF EXISTS" statements answer with notices the person provisioning
        // has no use for; warnings and errors still show.
        QSqlQuery(db).exec(QStringLiteral("SET client_min_messages TO warning"));
        // Exactly one of the four cases runs; version is filled only when the version row was
        // read.
        int version = 0;
        switch (schemaState(db, &version)) {
        case SchemaState::Current: {
            // Tables added to the schema since the database was provisioned; the owner's role
            // runs this, the PCs' roles may not create anything.
            static const QRegularExpression laterTable(
                QStringLiteral("^CREATE\\s+TABLE\\s+(deleted_record|account|followup)\\b"),
                QRegularExpression::CaseInsensitiveOption);
            // Columns and indexes added later say IF NOT EXISTS themselves.
            static const QRegularExpression laterColumn(
                QStringLiteral("^(ALTER\\s+TABLE\\s+\\w+\\s+ADD\\s+COLUMN|CREATE\\s+INDEX)\\s+IF\\s+NOT\\s+EXISTS\\b"),
                QRegularExpression::CaseInsensitiveOption);
            // The server-stamped trail is added the same way (its script may run again), in one
            // transaction: a database that cannot take it (no pgcrypto) stays as it was, and the
            // PCs go on writing their entries themselves.
            if (!db.transaction()) {
                fail(db.lastError().text());
                break;
            }
            QSqlQuery q(db);
            ok = true;
            QStringList statements;
            // Only statements creating the later tables, or already saying IF NOT EXISTS for a
            // column or index, are kept, and the table ones are rewritten so that a database
            // already holding them is left unchanged. Example: "CREATE TABLE account (" becomes
            // "CREATE TABLE IF NOT EXISTS account (".
            for (QString statement : statementsOf(QStringLiteral(":/schema-postgresql.sql"))) {
                const QRegularExpressionMatch m = laterTable.match(statement);
                if (!m.hasMatch() && !laterColumn.match(statement).hasMatch())
                    continue;
                if (m.hasMatch())
                    statement.replace(0, m.capturedStart(1), QStringLiteral("CREATE TABLE IF NOT EXISTS "));
                statements << statement;
            }
            statements << serverTrailStatements();
            // The per-day counts, counted from the records the first time (under a lock that
            // holds every writer off until this transaction commits).
            statements << serverSummaryStatements();
            for (const QString &statement : std::as_const(statements)) {
                if (!q.exec(statement)) {
                    fail(q.lastError().text() + QStringLiteral(": ") + statement);
                    ok = false;
                    break;
                }
            }
            // finish() releases the last result before the commit or the rollback.
            q.finish();
            if (ok && !db.commit()) {
                fail(db.lastError().text());
                ok = false;
            }
            // Any failure rolls back the whole batch, so the database keeps exactly the tables and
            // columns it had before.
            if (!ok)
                db.rollback();
            break;
        }
        // A database of another version, or with tables of any kind, is reported and left
        // untouched.
        case SchemaState::UnknownVersion:
            fail(target.serverName() + QStringLiteral(" holds a schema of version ") + QString::number(version)
                 + QStringLiteral("; nothing was changed"));
            break;
        case SchemaState::Missing:
            fail(target.serverName() + QStringLiteral(" is not empty; nothing was changed"));
            break;
        case SchemaState::Empty: {
            // Server DDL is transactional: a failing statement leaves the database as empty as it was.
            if (!db.transaction()) {
                fail(db.lastError().text());
                break;
            }
            QSqlQuery q(db);
            ok = true;
            // The full server schema, trail and summary included, runs in one transaction; created
            // is set only once the commit has succeeded.
            for (const QString &statement : schemaStatements(Backend::Postgresql)) {
                if (!q.exec(statement)) {
                    fail(q.lastError().text() + QStringLiteral(": ") + statement);
                    ok = false;
                    break;
                }
            }
            q.finish();
            if (ok && !db.commit()) {
                fail(db.lastError().text());
                ok = false;
            }
            if (ok && created)
                *created = true;
            if (!ok)
                db.rollback();
            break;
        }
        }
        db.close();
    }
    // removeDatabase runs after the block, once db has gone out of scope and no handle to this
    // connection remains.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}
