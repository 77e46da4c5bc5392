/*
 * Builds the SQL that differs between SQLite and PostgreSQL: each function asks
 * Database::isPostgresql() about the given connection and returns the server form or the SQLite
 * form. Callers splice the result into their own statements. Columns, literals and where clauses
 * are inserted exactly as passed, without quoting. The array helpers build PostgreSQL's text form
 * of arrays from single elements.
 */
#include "sqldialect.h"

#include "database.h"

namespace SqlDialect {

QString caseInsensitiveLike(const QSqlDatabase &db, const QString &column, const QString &literal)
{
    if (Database::isPostgresql(db))
        return column + QStringLiteral(" ILIKE ") + literal + QStringLiteral(" ESCAPE ''");
    return column + QStringLiteral(" like ") + literal;
}

QString integerLike(const QSqlDatabase &db, const QString &column, const QString &literal)
{
    if (Database::isPostgresql(db))
        return QStringLiteral("CAST(%1 AS text) ILIKE %2 ESCAPE ''").arg(column, literal);
    return column + QStringLiteral(" like ") + literal;
}

QString numberEquals(const QSqlDatabase &db, const QString &column, qlonglong number)
{
    // The server keeps such a column as text; data.db compares numbers with numbers.
    if (Database::isPostgresql(db))
        return QStringLiteral("%1 = '%2'").arg(column).arg(number);
    return QStringLiteral("%1 = %2").arg(column).arg(number);
}

QString caseInsensitiveEquals(const QSqlDatabase &db, const QString &column, const QString &literal)
{
    if (Database::isPostgresql(db))
        return QStringLiteral("lower(%1) = lower(%2)").arg(column, literal);
    return QStringLiteral("%1 = %2 COLLATE NOCASE").arg(column, literal);
}

QString sameValue(const QSqlDatabase &db)
{
    return Database::isPostgresql(db) ? QStringLiteral(" IS NOT DISTINCT FROM ") : QStringLiteral(" IS ");
}

QString quotedColumn(const QSqlDatabase &db, const QString &name)
{
    // For example, TestDate becomes "testdate" on the server and "TestDate" in SQLite.
    return QLatin1Char('"') + (Database::isPostgresql(db) ? name.toLower() : name) + QLatin1Char('"');
}

QString deleteOneRecord(const QSqlDatabase &db, const QString &where)
{
    // ctid and rowid name one physical row, so the LIMIT 1 subquery picks exactly one of several
    // rows that match alike.
    const QString key = Database::isPostgresql(db) ? QStringLiteral("ctid") : QStringLiteral("rowid");
    return QStringLiteral("DELETE FROM value WHERE %1 IN (SELECT %1 FROM value WHERE %2 LIMIT 1)").arg(key, where);
}

QString insertRecord(const QSqlDatabase &db)
{
    QString sql = QStringLiteral(
        "insert into value                     "
        "(vindex,UserID,PlanName,Prog,Location,Surface,Result,RLU,Lower_ID,Upper_ID,TestTime,TestDate)"
        "VALUES                     "
        "(:vindex,:UserID,:PlanName,:Prog,:Location,:Surface,:Result,:RLU,:Lower_ID,:Upper_ID,:TestTime,:TestDate)");
    // The conflict target needs a unique constraint on these three columns. A record that is
    // already stored then affects zero rows instead of failing.
    if (Database::isPostgresql(db))
        sql += QStringLiteral(" ON CONFLICT (vindex, TestDate, TestTime) DO NOTHING");
    return sql;
}

bool insertSkipsExisting(const QSqlDatabase &db)
{
    return Database::isPostgresql(db);
}

QString rememberDeletedRecord(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db))
        return QStringLiteral("INSERT INTO deleted_record (vindex, TestDate, TestTime, DeletedAt, DeletedBy, Admin) "
                              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (vindex, TestDate, TestTime) DO NOTHING");
    return QStringLiteral("INSERT OR IGNORE INTO deleted_record (vindex, TestDate, TestTime, DeletedAt, DeletedBy, "
                          "Admin) VALUES (?, ?, ?, ?, ?, ?)");
}

QString arrayElement(const QString &text)
{
    // An empty text still becomes a quoted "" element, so it stays distinct from NULL.
    if (text.isNull())
        return QStringLiteral("NULL");
    QString element;
    element.reserve(text.size() + 2);
    element += QLatin1Char('"');
    // For example, a"b\c becomes "a\"b\\c".
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            element += QLatin1Char('\\');
        element += c;
    }
    element += QLatin1Char('"');
    return element;
}

QString array(const QStringList &elements)
{
    return QLatin1Char('{') + elements.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString textArray(const QStringList &texts)
{
    QStringList quoted;
    quoted.reserve(texts.size());
    for (const QString &text : texts)
        quoted << arrayElement(text);
    return array(quoted);
}

}
