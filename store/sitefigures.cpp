#include "sitefigures.h"

#include "auditlog.h"
#include "sqlitedirect.h"
#include "valuesummary.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace SiteFigures {

Source sourceFor(const QSqlDatabase &db)
{
    // ready() is false on a data.db whose counts are still being prepared (and on a server
    // database not yet given its counts by --provision): the records themselves answer then,
    // grouped by the database, so the figures are right at every moment.
    return ValueSummary::ready(db) ? Source::DailyCounts : Source::Records;
}

namespace {

// Adds up days into months per key. The days come in date order; a month and key are one cell of
// a dense table, keys numbered as they first appear.
class MonthTable
{
public:
    MonthTable(const QDate &first, const QDate &last)
        : base(first.year() * 12 + first.month() - 1)
        , months(std::max(0, last.year() * 12 + last.month() - 1 - base + 1))
    {
    }

    // A month's row of the per-month counts: `month` "yyyy-MM", `lastFail` its last day with a
    // fail as stored ("yyyy-MM-dd", empty without one). The same as adding up its days.
    void addMonth(const char *month, int size, int key, qint64 pass, qint64 caution, qint64 fail,
                  const char *lastFail, int lastFailSize)
    {
        if (months == 0 || size != 7 || month[4] != '-')
            return;
        const int year = digits(month, 4);
        const int number = digits(month + 5, 2);
        if (year < 0 || number < 1 || number > 12)
            return;
        const int index = year * 12 + number - 1 - base;
        if (index < 0 || index >= months)
            return;
        Cell &cell = cellAt(key, index);
        cell.pass += pass;
        cell.caution += caution;
        cell.fail += fail;
        if (fail > 0 && lastFailSize == 10 && lastFail[4] == '-' && lastFail[7] == '-') {
            const int day = digits(lastFail + 8, 2);
            const int lastDay = year * 10000 + number * 100 + day;
            if (day >= 0 && lastDay > cell.lastFail)
                cell.lastFail = lastDay;
        }
    }

    // `date` as stored ("yyyy-MM-dd"); a day outside the months of the range is left out.
    void add(const char *date, int size, int key, qint64 pass, qint64 caution, qint64 fail)
    {
        // Nothing longer than a date is one.
        if (months == 0 || size > int(sizeof lastDate))
            return;
        if (size != lastSize || std::memcmp(date, lastDate, size_t(size)) != 0) {
            lastSize = size;
            std::memcpy(lastDate, date, size_t(lastSize));
            lastMonth = -1;
            lastDay = 0;
            if (size == 10 && date[4] == '-' && date[7] == '-') {
                const int year = digits(date, 4);
                const int month = digits(date + 5, 2);
                const int day = digits(date + 8, 2);
                if (year >= 0 && month >= 1 && month <= 12 && day >= 0) {
                    const int index = year * 12 + month - 1 - base;
                    if (index >= 0 && index < months) {
                        lastMonth = index;
                        lastDay = year * 10000 + month * 100 + day;
                    }
                }
            }
        }
        if (lastMonth < 0)
            return;
        Cell &cell = cellAt(key, lastMonth);
        cell.pass += pass;
        cell.caution += caution;
        cell.fail += fail;
        if (fail > 0 && lastDay > cell.lastFail)
            cell.lastFail = lastDay;
    }

    QList<MonthKey> rows(const QList<QVariant> &keys) const
    {
        QList<MonthKey> list;
        if (months == 0)
            return list;
        // Ten years of several hundred keys are tens of thousands of rows: the texts are written
        // by hand, a month's once, rather than through QString::arg().
        QStringList monthTexts;
        for (int m = 0; m < months; ++m) {
            const int month = base + m;
            char text[8];
            writeDigits(text, month / 12, 4);
            text[4] = '-';
            writeDigits(text + 5, month % 12 + 1, 2);
            monthTexts << QString::fromLatin1(text, 7);
        }
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell &cell = cells[i];
            if (cell.pass + cell.caution + cell.fail == 0)
                continue;
            MonthKey row;
            row.month = monthTexts.at(int(i % size_t(months)));
            row.key = keys.at(int(i / size_t(months)));
            row.pass = cell.pass;
            row.caution = cell.caution;
            row.fail = cell.fail;
            if (cell.lastFail > 0) {
                char text[10];
                writeDigits(text, cell.lastFail / 10000, 4);
                text[4] = '-';
                writeDigits(text + 5, cell.lastFail / 100 % 100, 2);
                text[7] = '-';
                writeDigits(text + 8, cell.lastFail % 100, 2);
                row.lastFail = QString::fromLatin1(text, 10);
            }
            list.append(std::move(row));
        }
        return list;
    }

private:
    // `value` in `count` decimal digits, leading zeros included.
    static void writeDigits(char *text, int value, int count)
    {
        value = std::clamp(value, 0, count == 4 ? 9999 : 99);
        for (int i = count - 1; i >= 0; --i) {
            text[i] = char('0' + value % 10);
            value /= 10;
        }
    }

    static int digits(const char *text, int count)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    }

    struct Cell
    {
        qint64 pass = 0;
        qint64 caution = 0;
        qint64 fail = 0;
        int lastFail = 0;  // yyyymmdd
    };
    Cell &cellAt(int key, int month)
    {
        if (size_t(key) >= cells.size() / size_t(months))
            cells.resize(size_t(key + 1) * size_t(months));
        return cells[size_t(key) * size_t(months) + size_t(month)];
    }
    int base;
    int months;
    std::vector<Cell> cells;
    char lastDate[16] = {};
    int lastSize = -1;
    int lastMonth = -1;
    int lastDay = 0;
};

// The keys met while reading, numbered as they first appear; the days and the months of one
// reading share them.
class KeyTable
{
public:
    // The key in column `column` of the statement's row.
    int number(sqlite3_stmt *st, int column)
    {
        // A stored 3 and a stored "3" are different keys, as they are to the database.
        const int type = sqlite3_column_type(st, column);
        const char *bytes = reinterpret_cast<const char *>(sqlite3_column_blob(st, column));
        const int size = sqlite3_column_bytes(st, column);
        raw.assign(1, char('0' + type));
        if (bytes)
            raw.append(bytes, size_t(size));
        auto it = directKeys.find(raw);
        if (it == directKeys.end()) {
            QVariant key;
            if (type == SQLITE_INTEGER)
                key = qint64(sqlite3_column_int64(st, column));
            else if (type == SQLITE_FLOAT)
                key = sqlite3_column_double(st, column);
            else
                key = QString::fromUtf8(bytes, size);
            keys.append(key);
            it = directKeys.emplace(raw, int(keys.size()) - 1).first;
        }
        return it->second;
    }

    // The same through Qt's driver.
    int number(const QVariant &key)
    {
        const bool isNumber = key.typeId() == QMetaType::LongLong || key.typeId() == QMetaType::Int
                              || key.typeId() == QMetaType::Double;
        const QString raw = (isNumber ? QLatin1Char('n') : QLatin1Char('t')) + key.toString();
        auto it = driverKeys.find(raw);
        if (it == driverKeys.end()) {
            keys.append(key);
            it = driverKeys.insert(raw, int(keys.size()) - 1);
        }
        return it.value();
    }

    QList<QVariant> keys;

private:
    std::unordered_map<std::string, int> directKeys;
    QHash<QString, int> driverKeys;
    std::string raw;
};

const char daysSql[] = "SELECT TestDate, Key, Pass, Caution, Fail FROM value_daily "
                       "WHERE Kind = ? AND TestDate BETWEEN ? AND ? AND Pass + Caution + Fail > 0";
// The months strictly between two months.
const char monthsSql[] = "SELECT Month, Key, Pass, Caution, Fail, LastFail FROM value_monthly "
                         "WHERE Kind = ? AND Month > ? AND Month < ? AND Pass + Caution + Fail > 0";

// The days (or months) of `kind` between two bounds through SQLite's own API: a row costs a step
// and a lookup, where a grouping by month in SQL would first sort every day row.
bool readDirect(sqlite3 *handle, bool months, int kind, const QByteArray &from, const QByteArray &to,
                MonthTable &table, KeyTable &keys)
{
    SqliteDirect::Statement statement;
    if (sqlite3_prepare_v2(handle, months ? monthsSql : daysSql, -1, &statement.statement, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *st = statement.statement;
    sqlite3_bind_int(st, 1, kind);
    sqlite3_bind_text(st, 2, from.constData(), int(from.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, to.constData(), int(to.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int key = keys.number(st, 1);
        const char *date = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        const int dateSize = sqlite3_column_bytes(st, 0);
        if (months) {
            const char *lastFail = reinterpret_cast<const char *>(sqlite3_column_text(st, 5));
            table.addMonth(date ? date : "", dateSize, key, sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3),
                           sqlite3_column_int64(st, 4), lastFail ? lastFail : "", sqlite3_column_bytes(st, 5));
        } else {
            table.add(date ? date : "", dateSize, key, sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3),
                      sqlite3_column_int64(st, 4));
        }
    }
    return rc == SQLITE_DONE;
}

// The same rows through Qt, for a server or a driver with its own copy of SQLite.
bool readThroughDriver(const QSqlDatabase &db, bool months, int kind, const QString &from, const QString &to,
                       MonthTable &table, KeyTable &keys)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromLatin1(months ? monthsSql : daysSql)))
        return false;
    q.addBindValue(kind);
    q.addBindValue(from);
    q.addBindValue(to);
    if (!q.exec())
        return false;
    while (q.next()) {
        const int key = keys.number(q.value(1));
        const QByteArray date = q.value(0).toString().toUtf8();
        if (months) {
            const QByteArray lastFail = q.value(5).toString().toUtf8();
            table.addMonth(date.constData(), int(date.size()), key, q.value(2).toLongLong(), q.value(3).toLongLong(),
                           q.value(4).toLongLong(), lastFail.constData(), int(lastFail.size()));
        } else {
            table.add(date.constData(), int(date.size()), key, q.value(2).toLongLong(), q.value(3).toLongLong(),
                      q.value(4).toLongLong());
        }
    }
    return q.lastError().type() == QSqlError::NoError;
}

}

QList<MonthKey> byMonth(const QSqlDatabase &db, int kind, const QDate &first, const QDate &last, Source *source,
                        bool *ok)
{
    const Source from = sourceFor(db);
    if (source)
        *source = from;
    if (ok)
        *ok = false;
    const QString firstText = first.toString(QStringLiteral("yyyy-MM-dd"));
    const QString lastText = last.toString(QStringLiteral("yyyy-MM-dd"));
    if (from == Source::DailyCounts) {
        MonthTable table(first, last);
        KeyTable keys;
        // Parts of the range, each [from, to] of days or (from, to) of months. With months between
        // its first and its last, those are read from the per-month counts, and only the days of
        // the range's first and last month from the per-day ones: a day row of those months is
        // "yyyy-MM-dd" with two digits of day, between "yyyy-MM-00" and "yyyy-MM-99".
        struct Part
        {
            bool months;
            QString from;
            QString to;
        };
        QList<Part> parts;
        const QString firstMonth = first.toString(QStringLiteral("yyyy-MM"));
        const QString lastMonth = last.toString(QStringLiteral("yyyy-MM"));
        const int between = (last.year() * 12 + last.month()) - (first.year() * 12 + first.month()) - 1;
        if (first.isValid() && last.isValid() && between > 0 && ValueSummary::monthsReady(db)) {
            parts << Part{false, firstText, firstMonth + QStringLiteral("-99")}
                  << Part{true, firstMonth, lastMonth}
                  << Part{false, lastMonth + QStringLiteral("-00"), lastText};
        } else {
            parts << Part{false, firstText, lastText};
        }
        sqlite3 *handle = SqliteDirect::handle(db);
        for (const Part &part : std::as_const(parts)) {
            const bool read = handle ? readDirect(handle, part.months, kind, part.from.toUtf8(), part.to.toUtf8(),
                                                  table, keys)
                                     : readThroughDriver(db, part.months, kind, part.from, part.to, table, keys);
            if (!read)
                return {};
        }
        if (ok)
            *ok = true;
        return table.rows(keys.keys);
    }

    // The same figures from the records, grouped by the database; the missing value reads "" as in
    // the per-day counts.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql
        = QStringLiteral("select substr(TestDate, 1, 7), coalesce(%1, ''), "
                         "sum(case when Result = 0 then 1 else 0 end), "
                         "sum(case when Result = 1 then 1 else 0 end), "
                         "sum(case when Result = 2 then 1 else 0 end), "
                         "max(case when Result = 2 then TestDate end) "
                         "from value where TestDate between ? and ? and Result between 0 and 2 group by 1, 2")
              .arg(ValueSummary::columnOf(kind));
    if (!q.prepare(sql))
        return {};
    q.addBindValue(firstText);
    q.addBindValue(lastText);
    if (!q.exec())
        return {};
    QList<MonthKey> rows;
    while (q.next()) {
        MonthKey row;
        row.month = q.value(0).toString();
        row.key = q.value(1);
        row.pass = q.value(2).toLongLong();
        row.caution = q.value(3).toLongLong();
        row.fail = q.value(4).toLongLong();
        row.lastFail = q.value(5).toString();
        rows.append(row);
    }
    if (ok)
        *ok = q.lastError().type() == QSqlError::NoError;
    return rows;
}

QList<Synchronisation> lastSynchronisations(const QSqlDatabase &db)
{
    // Newest first, so the first entry met for a meter is its last synchronisation. The details
    // are read here rather than by the database, whose JSON functions differ between backends.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select Time, Details from audit where Event = ? order by id desc")))
        return {};
    q.addBindValue(QString::fromLatin1(AuditLog::Event::synchronisation));
    if (!q.exec())
        return {};
    QList<Synchronisation> list;
    QHash<qint64, int> seen;
    while (q.next()) {
        const QJsonObject details = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
        const QJsonValue meter = details.value(QStringLiteral("meter"));
        if (!meter.isDouble())
            continue;
        const qint64 index = meter.toInteger();
        if (seen.contains(index))
            continue;
        seen.insert(index, int(list.size()));
        Synchronisation sync;
        sync.meter = index;
        sync.time = q.value(0).toString();
        sync.stored = details.value(QStringLiteral("stored")).toInteger();
        sync.received = details.value(QStringLiteral("received")).toInteger();
        list.append(sync);
    }
    return list;
}

}
