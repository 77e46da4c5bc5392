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
        if (size_t(key) >= cells.size() / size_t(months))
            cells.resize(size_t(key + 1) * size_t(months));
        Cell &cell = cells[size_t(key) * size_t(months) + size_t(lastMonth)];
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
        for (size_t i = 0; i < cells.size(); ++i) {
            const Cell &cell = cells[i];
            if (cell.pass + cell.caution + cell.fail == 0)
                continue;
            const int month = base + int(i % size_t(months));
            MonthKey row;
            row.month = QStringLiteral("%1-%2")
                            .arg(month / 12, 4, 10, QLatin1Char('0'))
                            .arg(month % 12 + 1, 2, 10, QLatin1Char('0'));
            row.key = keys.at(int(i / size_t(months)));
            row.pass = cell.pass;
            row.caution = cell.caution;
            row.fail = cell.fail;
            if (cell.lastFail > 0)
                row.lastFail = QStringLiteral("%1-%2-%3")
                                   .arg(cell.lastFail / 10000, 4, 10, QLatin1Char('0'))
                                   .arg(cell.lastFail / 100 % 100, 2, 10, QLatin1Char('0'))
                                   .arg(cell.lastFail % 100, 2, 10, QLatin1Char('0'));
            list.append(row);
        }
        return list;
    }

private:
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
    int base;
    int months;
    std::vector<Cell> cells;
    char lastDate[16] = {};
    int lastSize = -1;
    int lastMonth = -1;
    int lastDay = 0;
};

// The days of `kind` in the range through SQLite's own API: a day row costs a step and a lookup,
// where a grouping by month in SQL would first sort every day row.
bool readDaysDirect(sqlite3 *handle, int kind, const QByteArray &first, const QByteArray &last, MonthTable &table,
                    QList<QVariant> &keys)
{
    static const char sql[] = "SELECT TestDate, Key, Pass, Caution, Fail FROM value_daily "
                              "WHERE Kind = ?1 AND TestDate BETWEEN ?2 AND ?3 AND Pass + Caution + Fail > 0";
    SqliteDirect::Statement statement;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement.statement, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt *st = statement.statement;
    sqlite3_bind_int(st, 1, kind);
    sqlite3_bind_text(st, 2, first.constData(), int(first.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, last.constData(), int(last.size()), SQLITE_TRANSIENT);
    // A stored 3 and a stored "3" are different keys, as they are to the database.
    std::unordered_map<std::string, int> keyOf;
    std::string raw;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const int type = sqlite3_column_type(st, 1);
        const char *bytes = reinterpret_cast<const char *>(sqlite3_column_blob(st, 1));
        const int size = sqlite3_column_bytes(st, 1);
        raw.assign(1, char('0' + type));
        if (bytes)
            raw.append(bytes, size_t(size));
        auto it = keyOf.find(raw);
        if (it == keyOf.end()) {
            QVariant key;
            if (type == SQLITE_INTEGER)
                key = qint64(sqlite3_column_int64(st, 1));
            else if (type == SQLITE_FLOAT)
                key = sqlite3_column_double(st, 1);
            else
                key = QString::fromUtf8(bytes, size);
            keys.append(key);
            it = keyOf.emplace(raw, int(keys.size()) - 1).first;
        }
        const char *date = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        table.add(date ? date : "", sqlite3_column_bytes(st, 0), it->second, sqlite3_column_int64(st, 2),
                  sqlite3_column_int64(st, 3), sqlite3_column_int64(st, 4));
    }
    return rc == SQLITE_DONE;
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
        QList<QVariant> keys;
        if (sqlite3 *handle = SqliteDirect::handle(db)) {
            if (!readDaysDirect(handle, kind, firstText.toUtf8(), lastText.toUtf8(), table, keys))
                return {};
        } else {
            // A driver with its own copy of SQLite: the same rows through Qt.
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(QStringLiteral("select TestDate, Key, Pass, Caution, Fail from value_daily "
                                          "where Kind = ? and TestDate between ? and ? and Pass + Caution + Fail > 0")))
                return {};
            q.addBindValue(kind);
            q.addBindValue(firstText);
            q.addBindValue(lastText);
            if (!q.exec())
                return {};
            QHash<QString, int> keyOf;
            while (q.next()) {
                const QVariant key = q.value(1);
                const bool number = key.typeId() == QMetaType::LongLong || key.typeId() == QMetaType::Int
                                    || key.typeId() == QMetaType::Double;
                const QString raw = (number ? QLatin1Char('n') : QLatin1Char('t')) + key.toString();
                auto it = keyOf.find(raw);
                if (it == keyOf.end()) {
                    keys.append(key);
                    it = keyOf.insert(raw, int(keys.size()) - 1);
                }
                const QByteArray date = q.value(0).toString().toUtf8();
                table.add(date.constData(), int(date.size()), it.value(), q.value(2).toLongLong(),
                          q.value(3).toLongLong(), q.value(4).toLongLong());
            }
        }
        if (ok)
            *ok = true;
        return table.rows(keys);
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
