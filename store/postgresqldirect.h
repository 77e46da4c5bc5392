#pragma once
#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

// Bulk readers on a server read a statement's rows with libpq's COPY on the Qt connection's own
// handle: Qt's driver fetches a whole result into memory and converts every cell to a QVariant,
// which costs several times what the server takes to produce the rows. libpq is the library
// Qt's PostgreSQL driver runs on, so its handle is one that library owns; where it cannot be
// found (a driver built otherwise), the readers take Qt's query path.
namespace PostgresqlDirect {

// PostgreSQL's type numbers of the columns a reader here can hand on as Qt's driver would.
enum ColumnType : unsigned { Int8 = 20, Int2 = 21, Int4 = 23, Text = 25, Varchar = 1043 };

// Runs COPY (statement) TO STDOUT on the connection's handle. types gets the result's column
// types first; when accept(types) says no, or the connection is not a server's or libpq cannot
// be reached, nothing is run and the answer is false. Otherwise row is called with each row in
// COPY's text form (without its line end) and the answer is true; *ok is false when the copy
// failed or row returned false, after which the rest is read and dropped.
bool copyRows(const QSqlDatabase &db, const QString &statement, const std::function<bool(const QList<unsigned> &)> &accept,
              const std::function<bool(const char *row, qsizetype size)> &row, bool *ok);

// What a COPY ... FROM STDIN asks of its source each time: rows appended to the buffer, and
// whether more follow, or that the source failed (the copy is then abandoned on the server).
enum class Feed { More, End, Failed };

// Runs statement, a COPY ... FROM STDIN in text form, on the connection's handle and sends it
// what feed appends to its buffer (whole rows, each with its line end) until feed says End or
// Failed. The answer is false, with nothing run, when the connection is not a server's or libpq
// cannot be reached. Otherwise it is true; *ok tells whether the server took every row, and
// *error says why not when the server refused them.
bool copyIn(const QSqlDatabase &db, const QString &statement, const std::function<Feed(QByteArray *buffer)> &feed,
            bool *ok, QString *error);

// Appends one field in COPY's text form (the separator before it is the caller's): a null
// pointer is a null field, anything else is escaped.
void appendField(QByteArray *row, const char *text, qsizetype size);

// Splits one row of COPY's text form into its fields, escapes undone; a null field (\N) is a
// null QByteArray, an empty one an empty but not null one.
QList<QByteArray> fields(const char *row, qsizetype size);

// One field of a row in COPY's text form where it stands in the row: a reader going through
// millions of rows looks at the bytes in place and copies only the few fields it must change.
struct FieldView
{
    const char *data = nullptr;
    qsizetype size = 0;
    bool null = false;     // \N
    bool escaped = false;  // holds a backslash: fieldValue() undoes its escapes
};
// Splits one row into exactly `count` fields; false when it has another number of them.
bool splitFields(const char *row, qsizetype size, FieldView *fields, int count);
// A field's value as fields() gives it.
QByteArray fieldValue(const FieldView &field);

// Whether the connection is inside a usable transaction block, as libpq knows without asking
// the server; nothing when libpq cannot be reached or a statement is under way.
std::optional<bool> inTransactionBlock(const QSqlDatabase &db);

}
