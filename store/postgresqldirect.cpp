/*
 * Reaches the libpq connection beneath a Qt PostgreSQL connection to stream rows with COPY in both
 * directions, and reads and writes COPY's text row format. libpq's functions are resolved once
 * from the already loaded library, and handleOf takes the PGconn from Qt's driver handle. When
 * either is missing, each entry point answers false or nothing so that callers can take Qt's query
 * path. After every COPY, drain reads the remaining results so that Qt's next statement finds the
 * connection idle.
 */
#include "postgresqldirect.h"

#include "database.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <cctype>
#include <cstring>

namespace PostgresqlDirect {

namespace {

// libpq's functions, from the library Qt's driver has loaded already; resolved once.
struct Libpq
{
    decltype(&PQexec) exec = nullptr;
    decltype(&PQresultStatus) status = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQftype) ftype = nullptr;
    decltype(&PQclear) clear = nullptr;
    decltype(&PQgetCopyData) getCopyData = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQputCopyData) putCopyData = nullptr;
    decltype(&PQputCopyEnd) putCopyEnd = nullptr;
    decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQtransactionStatus) transactionStatus = nullptr;
    bool usable = false;
    bool writes = false;
};

const Libpq &libpq()
{
    static const Libpq functions = [] {
        Libpq f;
        // Version 5 selects libpq's major version in the file name; PreventUnloadHint keeps the
        // library mapped after this QLibrary goes away, so the resolved pointers stay valid.
        QLibrary library(QStringLiteral("pq"), 5);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        // On failure every pointer stays null and both flags stay false.
        if (!library.load())
            return f;
        f.exec = reinterpret_cast<decltype(f.exec)>(library.resolve("PQexec"));
        f.status = reinterpret_cast<decltype(f.status)>(library.resolve("PQresultStatus"));
        f.nfields = reinterpret_cast<decltype(f.nfields)>(library.resolve("PQnfields"));
        f.ftype = reinterpret_cast<decltype(f.ftype)>(library.resolve("PQftype"));
        f.clear = reinterpret_cast<decltype(f.clear)>(library.resolve("PQclear"));
        f.getCopyData = reinterpret_cast<decltype(f.getCopyData)>(library.resolve("PQgetCopyData"));
        f.getResult = reinterpret_cast<decltype(f.getResult)>(library.resolve("PQgetResult"));
        f.freemem = reinterpret_cast<decltype(f.freemem)>(library.resolve("PQfreemem"));
        f.putCopyData = reinterpret_cast<decltype(f.putCopyData)>(library.resolve("PQputCopyData"));
        f.putCopyEnd = reinterpret_cast<decltype(f.putCopyEnd)>(library.resolve("PQputCopyEnd"));
        f.resultErrorMessage
            = reinterpret_cast<decltype(f.resultErrorMessage)>(library.resolve("PQresultErrorMessage"));
        f.errorMessage = reinterpret_cast<decltype(f.errorMessage)>(library.resolve("PQerrorMessage"));
        f.transactionStatus
            = reinterpret_cast<decltype(f.transactionStatus)>(library.resolve("PQtransactionStatus"));
        // usable covers what copyRows needs, writes adds what copyIn needs; transactionStatus is
        // checked on its own in inTransactionBlock.
        f.usable = f.exec && f.status && f.nfields && f.ftype && f.clear && f.getCopyData && f.getResult && f.freemem;
        f.writes = f.usable && f.putCopyData && f.putCopyEnd && f.resultErrorMessage && f.errorMessage;
        return f;
    }();
    return functions;
}

PGconn *handleOf(const QSqlDatabase &db)
{
    if (!Database::isPostgresql(db) || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt names the type after libpq's struct or its typedef, depending on its version.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    // The variant holds a PGconn pointer and constData points at that pointer, so one dereference
    // gives the connection.
    return *static_cast<PGconn *const *>(handle.constData());
}

// Reads every result left on the connection, so that Qt's next statement finds it idle; the
// first failure's message goes to *error when asked for.
void drain(const Libpq &pq, PGconn *connection, bool *ok, QString *error = nullptr)
{
    // getResult returns null once the command is finished; each result is cleared as it is read.
    while (PGresult *rest = pq.getResult(connection)) {
        const ExecStatusType status = pq.status(rest);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // The message is kept only while *ok is still true, so the first failure's reason wins
            // over later ones.
            if (*ok && error)
                *error = QString::fromUtf8(pq.resultErrorMessage(rest)).trimmed();
            *ok = false;
        }
        pq.clear(rest);
    }
}

}

bool copyRows(const QSqlDatabase &db, const QString &statement, const std::function<bool(const QList<unsigned> &)> &accept,
              const std::function<bool(const char *row, qsizetype size)> &row, bool *ok)
{
    PGconn *connection = handleOf(db);
    const Libpq &pq = libpq();
    if (!connection || !pq.usable)
        return false;
    // The columns' types, from the statement's description without its rows.
    QList<unsigned> types;
    {
        // The subquery with limit 0 yields the column list with no rows, e.g. "select * from
        // (select id from t) as described limit 0".
        const QByteArray describe = QByteArrayLiteral("select * from (") + statement.toUtf8()
                                    + QByteArrayLiteral(") as described limit 0");
        PGresult *result = pq.exec(connection, describe.constData());
        const bool described = result && pq.status(result) == PGRES_TUPLES_OK;
        if (described) {
            for (int c = 0; c < pq.nfields(result); ++c)
                types << unsigned(pq.ftype(result, c));
        }
        pq.clear(result);
        // Answers false with *ok untouched, so the caller can still fall back to Qt's path.
        if (!described || !accept(types))
            return false;
    }
    const QByteArray copy = QByteArrayLiteral("copy (") + statement.toUtf8() + QByteArrayLiteral(") to stdout");
    PGresult *started = pq.exec(connection, copy.constData());
    const bool copying = started && pq.status(started) == PGRES_COPY_OUT;
    pq.clear(started);
    // From here on the answer is true and failure is reported through *ok; drain consumes the
    // error result.
    if (!copying) {
        *ok = false;
        drain(pq, connection, ok);
        return true;
    }
    bool wanted = true;
    for (;;) {
        char *line = nullptr;
        // With 0 the call blocks until a row arrives; libpq allocates line, which freemem
        // releases.
        const int size = pq.getCopyData(connection, &line, 0);
        if (size < 0)
            break;  // -1 the end, -2 an error: the result below tells
        // After row returns false, the rest is still read and freed but not handed on, since the
        // copy must run to its end before the connection is usable again.
        if (wanted) {
            // Each row ends in '\n', which is cut: "1\tab\n" of size 5 is passed with length 4.
            const qsizetype length = size > 0 && line[size - 1] == '\n' ? size - 1 : size;
            wanted = row(line, length);
        }
        pq.freemem(line);
    }
    *ok = wanted && *ok;
    drain(pq, connection, ok);
    return true;
}

bool copyIn(const QSqlDatabase &db, const QString &statement, const std::function<Feed(QByteArray *buffer)> &feed,
            bool *ok, QString *error)
{
    PGconn *connection = handleOf(db);
    const Libpq &pq = libpq();
    if (!connection || !pq.writes)
        return false;
    *ok = true;
    const QByteArray copy = statement.toUtf8();
    PGresult *started = pq.exec(connection, copy.constData());
    const bool copying = started && pq.status(started) == PGRES_COPY_IN;
    if (!copying) {
        *ok = false;
        *error = QString::fromUtf8(started ? pq.resultErrorMessage(started) : pq.errorMessage(connection)).trimmed();
        pq.clear(started);
        drain(pq, connection, ok);
        return true;
    }
    pq.clear(started);
    QByteArray buffer;
    Feed fed = Feed::More;
    bool sent = true;
    // The buffer is cleared each round so that feed only appends new rows; More with an empty
    // buffer just asks feed again.
    while (fed == Feed::More && sent) {
        buffer.clear();
        fed = feed(&buffer);
        // Whatever feed appended before answering Failed is not sent.
        if (fed != Feed::Failed && !buffer.isEmpty())
            sent = pq.putCopyData(connection, buffer.constData(), int(buffer.size())) == 1;
    }
    if (!sent) {
        // The connection failed; what the server said, if anything, comes with the results.
        *ok = false;
        *error = QString::fromUtf8(pq.errorMessage(connection)).trimmed();
    }
    // An abandoned copy leaves nothing behind: the server ends the statement with an error.
    const bool abandon = fed == Feed::Failed;
    // A non-null message makes the server fail the COPY, so none of the sent rows are kept; the
    // end's error replaces *error only if sending had gone well, so the earlier message stays.
    if (pq.putCopyEnd(connection, abandon ? "the source of the copy failed" : nullptr) != 1 && sent) {
        *ok = false;
        *error = QString::fromUtf8(pq.errorMessage(connection)).trimmed();
    }
    if (abandon)
        *ok = false;
    // error is handed on only while it is still empty, so the earliest reason is what the caller
    // sees.
    drain(pq, connection, ok, error->isEmpty() ? error : nullptr);
    return true;
}

void appendField(QByteArray *row, const char *text, qsizetype size)
{
    // An empty non-null field appends nothing, which keeps it apart from a null one.
    if (!text) {
        row->append("\\N", 2);
        return;
    }
    qsizetype plain = 0;
    // Plain runs are appended in one call each; only backslash, tab, newline and CR are escaped,
    // so "a\tb" (3 bytes) becomes 'a', '\\', 't', 'b'.
    for (qsizetype i = 0; i < size; ++i) {
        const char c = text[i];
        const char *escape = nullptr;
        switch (c) {
        case '\\': escape = "\\\\"; break;
        case '\t': escape = "\\t"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        default: continue;
        }
        row->append(text + plain, i - plain);
        row->append(escape, 2);
        plain = i + 1;
    }
    row->append(text + plain, size - plain);
}

namespace {

// The field that starts at row[from]; its end is the next tab or the end of the row.
FieldView fieldAt(const char *row, qsizetype size, qsizetype from)
{
    FieldView field;
    field.data = row + from;
    // Requires from <= size; the field ends at the first tab at or after from.
    const void *tab = std::memchr(row + from, '\t', size_t(size - from));
    field.size = tab ? static_cast<const char *>(tab) - (row + from) : size - from;
    field.escaped = std::memchr(field.data, '\\', size_t(field.size)) != nullptr;
    // A null is exactly the two raw bytes \N; an escaped backslash before N ("\\\\N", 3 bytes) is
    // not taken for one.
    field.null = field.size == 2 && field.data[0] == '\\' && field.data[1] == 'N';
    return field;
}

}

bool splitFields(const char *row, qsizetype size, FieldView *fields, int count)
{
    qsizetype i = 0;
    for (int n = 0; n < count; ++n) {
        fields[n] = fieldAt(row, size, i);
        // After adding the field's size, i stands on the tab that ends it or on the row's end.
        i += fields[n].size;
        // Each field but the last ends at a tab.
        if ((n + 1 < count) != (i < size))
            return false;
        ++i;
    }
    return true;
}

QByteArray fieldValue(const FieldView &view)
{
    if (view.null)
        return QByteArray();
    if (!view.escaped)
        return view.size ? QByteArray(view.data, view.size) : QByteArray("");
    const char *row = view.data;
    const qsizetype end = view.size;
    QByteArray field;
    field.reserve(end);
    for (qsizetype k = 0; k < end; ++k) {
        const char c = row[k];
        // A backslash that is the field's last byte is kept as itself.
        if (c != '\\' || k + 1 >= end) {
            field += c;
            continue;
        }
        const char n = row[++k];
        switch (n) {
        case 'b': field += '\b'; break;
        case 'f': field += '\f'; break;
        case 'n': field += '\n'; break;
        case 'r': field += '\r'; break;
        case 't': field += '\t'; break;
        case 'v': field += '\v'; break;
        // \x takes one or two hex digits, as in "\x41" giving byte 0x41; with no digit it is the
        // letter x.
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && k + 1 < end && std::isxdigit(static_cast<unsigned char>(row[k + 1]))) {
                const char h = row[++k];
                // h | 0x20 lowercases 'A'–'F' so that one formula covers both cases.
                value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            field += digits ? char(value) : 'x';
            break;
        }
        default:
            // Up to three octal digits, as in "\101" giving 65.
            if (n >= '0' && n <= '7') {
                int value = n - '0';
                for (int digits = 1; digits < 3 && k + 1 < end && row[k + 1] >= '0' && row[k + 1] <= '7'; ++digits)
                    value = value * 8 + (row[++k] - '0');
                field += char(value);
            } else {
                // Any other escaped byte stands for itself, so "\\\\" gives one backslash.
                field += n;
            }
        }
    }
    // Keeps the promise that only \N yields a null value.
    if (field.isNull())
        field = QByteArray("");
    return field;
}

QList<QByteArray> fields(const char *row, qsizetype size)
{
    QList<QByteArray> out;
    qsizetype i = 0;
    // There is always at least one field: an empty row gives one empty field, and "a\t" gives "a"
    // and an empty last field.
    for (;;) {
        const FieldView field = fieldAt(row, size, i);
        out << fieldValue(field);
        i += field.size;
        if (i >= size)
            break;
        ++i;
    }
    return out;
}

std::optional<bool> inTransactionBlock(const QSqlDatabase &db)
{
    const Libpq &pq = libpq();
    // transactionStatus is not part of usable, so it is checked here before the handle is looked
    // up.
    PGconn *connection = pq.transactionStatus ? handleOf(db) : nullptr;
    if (!connection)
        return std::nullopt;
    // An active statement and a broken connection (PQTRANS_ACTIVE, PQTRANS_UNKNOWN) fall to the
    // default and give nothing.
    switch (pq.transactionStatus(connection)) {
    case PQTRANS_INTRANS:
        return true;
    case PQTRANS_IDLE:
    case PQTRANS_INERROR:  // a savepoint would be refused there too
        return false;
    default:
        return std::nullopt;
    }
}

}
