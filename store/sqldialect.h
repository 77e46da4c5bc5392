#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The SQL that is not the same on SQLite and on PostgreSQL, one function per difference, each
// answering for the backend of the given connection. Everything else the program runs is
// plain SQL that both accept.
namespace SqlDialect {

// "column LIKE literal" where the case of letters does not matter and % and _ are the only
// wildcards (SQLite's LIKE; PostgreSQL's ILIKE with its backslash escape switched off).
QString caseInsensitiveLike(const QSqlDatabase &db, const QString &column, const QString &literal);
// The same for a column that holds integers: the number's decimal text is matched.
QString integerLike(const QSqlDatabase &db, const QString &column, const QString &literal);
// "column = number" for a column of numbers the meter writes and a correction may replace by a
// text (the record's plan and program).
QString numberEquals(const QSqlDatabase &db, const QString &column, qlonglong number);
// "column = literal" ignoring case, in the form the backend's filter indexes are built on.
QString caseInsensitiveEquals(const QSqlDatabase &db, const QString &column, const QString &literal);

// " IS " with a NULL-safe meaning: true for two NULLs, false for NULL and a value.
QString sameValue(const QSqlDatabase &db);

// A column of the record table, quoted as the backend stores its name (a server folds the names
// of unquoted columns to lower case).
QString quotedColumn(const QSqlDatabase &db, const QString &name);

// Deletes one row of table `value` among those matching `where` (whose placeholders stay
// unbound here), so that of two identical records only one goes.
QString deleteOneRecord(const QSqlDatabase &db, const QString &where);

// The insert of an uploaded record with the twelve named placeholders. On a server the
// statement itself skips a record that is already stored (another PC may be storing the same
// one at this very moment); numRowsAffected() then tells whether it was new.
QString insertRecord(const QSqlDatabase &db);
// Whether insertRecord() skips existing records by itself, so no lookup is needed before it.
bool insertSkipsExisting(const QSqlDatabase &db);

// Remembers a deleted record in table deleted_record: vindex, TestDate, TestTime, DeletedAt,
// DeletedBy and Admin as six positional placeholders. An identity remembered already (by another
// PC, or for a twin deleted earlier) is left as it is.
QString rememberDeletedRecord(const QSqlDatabase &db);

// One text of an array in the server's text form ('{a,b}', bound as text and cast to an array):
// quoted, so no text can end the element or the array early; a null text is the unquoted NULL.
QString arrayElement(const QString &text);
// An array in that form of elements already in it (numbers, arrayElement()s).
QString array(const QStringList &elements);
// An array in that form of these texts, each quoted as arrayElement() quotes it.
QString textArray(const QStringList &texts);

}
