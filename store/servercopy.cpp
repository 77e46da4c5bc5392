#include "servercopy.h"

#include "postgresqldirect.h"
#include "sqlitedirect.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <algorithm>

namespace ServerCopy {

namespace {

// Rows per insert statement: far fewer round trips than one statement per row, and well below
// the protocol's limit of 65535 bound values for the widest table.
constexpr int rowsPerStatement = 500;

class Connection
{
public:
    Connection(const Database::Target &target, const QString &password)
        : name(QStringLiteral("koravex-copy-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = Database::addConnection(target, name, password);
        if (target.backend == Database::Backend::Sqlite)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }

private:
    QString name;
};

qint64 count(const QSqlDatabase &db, const QString &table, bool *ok)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from ") + table) || !q.next()) {
        *ok = false;
        return -1;
    }
    return q.value(0).toLongLong();
}

QString insertStatement(const QString &table, const QStringList &names, int rows)
{
    const int columns = int(names.size());
    QString placeholders = QStringLiteral("(?");
    for (int c = 1; c < columns; ++c)
        placeholders += QStringLiteral(",?");
    placeholders += QLatin1Char(')');
    QString sql = QStringLiteral("insert into ") + table + QStringLiteral(" (") + names.join(QLatin1Char(','))
                  + QStringLiteral(") values ");
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            sql += QLatin1Char(',');
        sql += placeholders;
    }
    return sql;
}

// Every local column, by name: the server's trail has columns of its own (its stamps), which
// entries written on a PC leave empty. Empty, with the reason in *error, when the tables differ.
QStringList sharedColumns(const QSqlDatabase &from, const QSqlDatabase &to, const QString &table, QString *error)
{
    const QSqlRecord local = from.record(table);
    const QSqlRecord remote = to.record(table);
    QStringList names;
    for (int c = 0; c < local.count(); ++c) {
        if (remote.indexOf(local.fieldName(c)) < 0) {
            names.clear();
            break;
        }
        names << local.fieldName(c);
    }
    if (names.isEmpty() || (table != QLatin1String("audit") && remote.count() != names.size())) {
        *error = table + QStringLiteral(": the local and the server table have different columns");
        return {};
    }
    return names;
}

// Copies one table in read order (which is its row positions), appending to the server's.
bool copyTable(const QSqlDatabase &from, const QSqlDatabase &to, const QString &table, qint64 *copied,
               QString *error)
{
    const QStringList names = sharedColumns(from, to, table, error);
    const int columns = int(names.size());
    if (columns == 0)
        return false;
    QSqlQuery read(from);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("select * from ") + table)) {
        *error = table + QStringLiteral(": ") + read.lastError().text();
        return false;
    }
    QSqlQuery full(to);
    if (!full.prepare(insertStatement(table, names, rowsPerStatement))) {
        *error = table + QStringLiteral(": ") + full.lastError().text();
        return false;
    }
    QVariantList pending;
    pending.reserve(columns * rowsPerStatement);
    auto write = [&](QSqlQuery &q, int rows) {
        for (int i = 0; i < rows * columns; ++i)
            q.bindValue(i, pending.at(i));
        if (!q.exec()) {
            *error = table + QStringLiteral(" (near row ") + QString::number(*copied + 1) + QStringLiteral("): ")
                   + q.lastError().text();
            return false;
        }
        *copied += rows;
        pending.clear();
        return true;
    };
    *copied = 0;
    while (read.next()) {
        for (int c = 0; c < columns; ++c)
            pending.append(read.value(c));
        if (pending.size() == columns * rowsPerStatement && !write(full, rowsPerStatement))
            return false;
    }
    if (read.lastError().isValid()) {
        *error = table + QStringLiteral(": ") + read.lastError().text();
        return false;
    }
    if (!pending.isEmpty()) {
        const int rows = int(pending.size()) / columns;
        QSqlQuery rest(to);
        if (!rest.prepare(insertStatement(table, names, rows)) || !write(rest, rows))
            return false;
    }
    return true;
}

// The server's next number of the table's id column comes after the highest the file ever gave
// out (a removed last row included).
bool numberAfterCopied(const QSqlDatabase &from, const QSqlDatabase &to, const QString &table, QString *error)
{
    QSqlQuery highest(from);
    qint64 top = 0;
    if (highest.exec(QStringLiteral("SELECT max(n) FROM (SELECT max(id) AS n FROM %1 UNION ALL SELECT seq FROM "
                                    "sqlite_sequence WHERE name = '%1')")
                         .arg(table))
        && highest.next())
        top = highest.value(0).toLongLong();
    QSqlQuery sequence(to);
    sequence.prepare(QStringLiteral("SELECT setval('%1_id_seq', ?, ?)").arg(table));
    sequence.addBindValue(std::max<qint64>(top, 1));
    sequence.addBindValue(top > 0);
    if (!sequence.exec()) {
        *error = table + QStringLiteral(": ") + sequence.lastError().text();
        return false;
    }
    return true;
}

// The follow-ups, after the records they belong to: each keeps its own number, so that the links
// between them (Previous), the audit entries naming them and the server's next number stay right.
// A follow-up names its records by their identity on the meter, which the copy keeps. An older
// file has none to copy.
bool copyFollowups(const QSqlDatabase &from, const QSqlDatabase &to, const QStringList &localTables, Counts *done,
                   QString *error)
{
    const QString table = QStringLiteral("followup");
    qint64 copied = 0;
    if (localTables.contains(table)) {
        if (!copyTable(from, to, table, &copied, error))
            return false;
        bool counted = true;
        if (count(from, table, &counted) != copied || count(to, table, &counted) != copied || !counted) {
            *error = table + QStringLiteral(": the row counts do not match after copying");
            return false;
        }
        // An audit entry may name a follow-up that is gone.
        if (!numberAfterCopied(from, to, table, error))
            return false;
    }
    done->append({table, copied});
    return true;
}

// The records, read with SQLite's own calls and sent as one COPY ... FROM STDIN: the server takes
// them as a single statement, so its statement triggers (the per-day counts, the note of a change
// made outside the program) run once over all of them instead of once per batch of rows, and
// nothing passes through a QVariant. False with *direct false, and nothing done, when either
// handle cannot be used here; the caller then copies row by row.
bool copyRecords(const QSqlDatabase &from, const QSqlDatabase &to, qint64 *copied, QString *error, bool *direct)
{
    const QString table = QStringLiteral("value");
    sqlite3 *source = SqliteDirect::handle(from);
    *direct = source != nullptr;
    if (!*direct)
        return false;
    const QStringList names = sharedColumns(from, to, table, error);
    if (names.isEmpty())
        return false;
    SqliteDirect::Statement read;
    const QByteArray select = QByteArrayLiteral("select ") + names.join(QLatin1Char(',')).toUtf8()
                              + QByteArrayLiteral(" from ") + table.toUtf8();
    if (sqlite3_prepare_v2(source, select.constData(), -1, &read.statement, nullptr) != SQLITE_OK) {
        *error = table + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(source));
        return false;
    }
    const int columns = int(names.size());
    QString readError;
    *copied = 0;
    qint64 sent = 0;
    const auto feed = [&](QByteArray *buffer) {
        // Rows go out in pieces of about 256 KiB: few calls, little memory.
        while (buffer->size() < 256 * 1024) {
            const int step = sqlite3_step(read.statement);
            if (step == SQLITE_DONE)
                return PostgresqlDirect::Feed::End;
            if (step != SQLITE_ROW) {
                readError = QString::fromUtf8(sqlite3_errmsg(source));
                return PostgresqlDirect::Feed::Failed;
            }
            for (int c = 0; c < columns; ++c) {
                if (c > 0)
                    buffer->append('\t');
                const bool isNull = sqlite3_column_type(read.statement, c) == SQLITE_NULL;
                const char *text = isNull ? nullptr : reinterpret_cast<const char *>(sqlite3_column_text(read.statement, c));
                PostgresqlDirect::appendField(buffer, text, isNull ? 0 : sqlite3_column_bytes(read.statement, c));
            }
            buffer->append('\n');
            ++sent;
        }
        return PostgresqlDirect::Feed::More;
    };
    const QString statement = QStringLiteral("copy ") + table + QStringLiteral(" (") + names.join(QLatin1Char(','))
                              + QStringLiteral(") from stdin");
    bool ok = false;
    QString copyError;
    *direct = PostgresqlDirect::copyIn(to, statement, feed, &ok, &copyError);
    if (!*direct)
        return false;
    if (!ok) {
        *error = table + QStringLiteral(": ") + (readError.isEmpty() ? copyError : readError);
        return false;
    }
    *copied = sent;
    return true;
}

}

QStringList tables()
{
    return {QStringLiteral("value"),       QStringLiteral("userid"),      QStringLiteral("program"),
            QStringLiteral("plan"),        QStringLiteral("template_cn"), QStringLiteral("template_en"),
            QStringLiteral("audit"),       QStringLiteral("account")};
}

bool copy(const QString &sqlitePath, const Database::Target &server, Counts *counts, QString *error,
          const QString &password)
{
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    if (server.backend != Database::Backend::Postgresql)
        return fail(QStringLiteral("the `database` setting names no server"));
    if (!server.isValid())
        return fail(server.error);
    if (!QFileInfo(sqlitePath).isFile())
        return fail(sqlitePath + QStringLiteral(" does not exist"));

    Database::Target local;
    local.path = sqlitePath;
    Connection source(local, QString());
    Connection target(server, password);
    QSqlDatabase from = source.db();
    QSqlDatabase to = target.db();
    if (!from.open())
        return fail(sqlitePath + QStringLiteral(": ") + from.lastError().text());
    if (!to.open())
        return fail(server.serverName() + QStringLiteral(": ") + to.lastError().text());
    if (Database::schemaState(to) != Database::SchemaState::Current)
        return fail(server.serverName() + QStringLiteral(" is not provisioned; run koravex --provision first"));

    // Nothing is merged: the server must hold no data of its own yet.
    bool ok = true;
    for (const QString &table : {QStringLiteral("value"), QStringLiteral("userid"), QStringLiteral("program"),
                                 QStringLiteral("plan"), QStringLiteral("audit"), QStringLiteral("followup")}) {
        if (count(to, table, &ok) != 0)
            return fail(server.serverName() + QStringLiteral(" already holds data (table ") + table
                        + QStringLiteral("); nothing was copied"));
    }
    if (!ok)
        return fail(to.lastError().text());

    if (!to.transaction())
        return fail(to.lastError().text());
    // Read the local file as one snapshot, even if a program writes to it meanwhile.
    from.transaction();
    Counts done;
    QString message;
    const QStringList localTables = from.tables();
    const bool localAudit = localTables.contains(QStringLiteral("audit"));
    for (const QString &table : tables()) {
        // An older file lacks the tables added since.
        if ((table == QLatin1String("audit") || table == QLatin1String("account")) && !localTables.contains(table)) {
            done.append({table, 0});
            continue;
        }
        if (table.startsWith(QLatin1String("template_"))) {
            QSqlQuery clear(to);
            if (!clear.exec(QStringLiteral("delete from ") + table)) {
                message = table + QStringLiteral(": ") + clear.lastError().text();
                break;
            }
        }
        qint64 copied = 0;
        bool direct = false;
        bool copiedAll = table == QLatin1String("value") && copyRecords(from, to, &copied, &message, &direct);
        if (!direct)
            copiedAll = copyTable(from, to, table, &copied, &message);
        if (!copiedAll)
            break;
        // What arrived is what was there.
        bool counted = true;
        if (count(from, table, &counted) != copied || count(to, table, &counted) != copied || !counted) {
            message = table + QStringLiteral(": the row counts do not match after copying");
            break;
        }
        done.append({table, copied});
    }
    if (message.isEmpty())
        copyFollowups(from, to, localTables, &done, &message);
    // The next entry on the server gets the number after the highest the file ever gave out, so
    // the chain's check sees the same as on the file.
    if (message.isEmpty() && localAudit)
        numberAfterCopied(from, to, QStringLiteral("audit"), &message);
    from.rollback();
    if (!message.isEmpty()) {
        to.rollback();
        return fail(message + QStringLiteral("\nNothing was copied."));
    }
    if (!to.commit()) {
        const QString text = to.lastError().text();
        to.rollback();
        return fail(text + QStringLiteral("\nNothing was copied."));
    }
    if (counts)
        *counts = done;
    return true;
}

}
