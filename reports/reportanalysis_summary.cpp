#include "reportanalysis.h"

#include "reports/storedkey.h"
#include "store/database.h"
#include "store/sqldialect.h"
#include "store/sqlitedirect.h"
#include "store/valuesummary.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// Counting a report from the per-day counts the database keeps: one row a day and key instead
// of one a record, in the same groups and order as counting record by record.

namespace {

// Whether the plain range query reads the records in date order, through the chronological
// index: the groups' order is their first appearance in that order, which the per-day counts
// keep. Another plan (statistics gathered by hand, an index dropped) means counting records.
bool rangeQueryInDateOrder(sqlite3 *handle)
{
    static const char sql[] = "EXPLAIN QUERY PLAN select * from  value where TestDate between ?1 and ?2";
    SqliteDirect::Statement plan;
    if (sqlite3_prepare_v2(handle, sql, -1, &plan.statement, nullptr) != SQLITE_OK)
        return false;
    int steps = 0;
    bool chronological = false;
    while (sqlite3_step(plan.statement) == SQLITE_ROW) {
        ++steps;
        const char *detail = reinterpret_cast<const char *>(sqlite3_column_text(plan.statement, 3));
        chronological = detail && std::strstr(detail, "USING INDEX value_chronology (TestDate>? AND TestDate<?)");
    }
    return steps == 1 && chronological;
}

} // namespace

qint64 ReportAnalysis::countFromServerSummary(const QSqlDatabase &db)
{
    if (!ValueSummary::ready(db) || !startDate.isValid() || !endDate.isValid())
        return -1;
    int kind = ValueSummary::Location;
    if (reportKind == ByUser)
        kind = ValueSummary::User;
    else if (reportKind == ByPlan)
        kind = ValueSummary::Plan;

    // The range as the server's rows name it. A calendar month most of whose days lie in one
    // period is its row a key in the per-month counts, counted to that period, corrected by its
    // days that belong elsewhere (another period, outside the range): each taken off there and
    // added to its own period. The periods need not follow the calendar (a month's period may
    // run from the 30th), so this reads a few days a month instead of all. Any other month is
    // read day by day. Days are matched by equal text: a stored text that is no date
    // (2024-02-30, 2024-3-30) is counted by no day, and taken off the month that holds it.
    struct Parts
    {
        QStringList months, monthPeriods;
        QStringList days, dayPeriods, daySigns;
        QStringList notDays, notDayPeriods;     // "yyyy-MM-00", "yyyy-MM-32" ... of the months read whole
        QStringList notDayFrom, notDayTo;       // the same as ranges, two a month
        QStringList countedDays;                // every day of the range that has a period, in order
        QMap<QString, QStringList> daysOfMonth; // the same by month "yyyy-MM"
    };
    Parts parts;
    const bool months = ValueSummary::monthsReady(db);
    for (QDate first(startDate.year(), startDate.month(), 1); first <= endDate; first = first.addMonths(1)) {
        const QString month = first.toString(QStringLiteral("yyyy-MM"));
        const int length = first.daysInMonth();
        QVector<int> periodOf(length, -1);
        QHash<int, int> daysIn;
        for (int i = 0; i < length; ++i) {
            const QDate day = first.addDays(i);
            if (day < startDate || day > endDate)
                continue;
            periodOf[i] = periodIndex(day);
            if (periodOf[i] < 0)
                continue;
            ++daysIn[periodOf[i]];
            const QString text = day.toString(QStringLiteral("yyyy-MM-dd"));
            parts.countedDays << text;
            parts.daysOfMonth[month] << text;
        }
        int mostly = -1;
        for (auto it = daysIn.cbegin(); it != daysIn.cend(); ++it) {
            if (mostly < 0 || it.value() > daysIn.value(mostly))
                mostly = it.key();
        }
        const bool whole = months && mostly >= 0 && 2 * daysIn.value(mostly) > length;
        if (whole) {
            parts.months << SqlDialect::arrayElement(month);
            parts.monthPeriods << QString::number(mostly);
            for (int d = 0; d < 100; d = d == 0 ? length + 1 : d + 1) {
                parts.notDays << SqlDialect::arrayElement(month + QStringLiteral("-%1").arg(d, 2, 10, QLatin1Char('0')));
                parts.notDayPeriods << QString::number(mostly);
            }
            parts.notDayFrom << month + QStringLiteral("-00") << month + QStringLiteral("-%1").arg(length + 1);
            parts.notDayTo << month + QStringLiteral("-00") << month + QStringLiteral("-99");
        }
        for (int i = 0; i < length; ++i) {
            if (whole && periodOf[i] == mostly)
                continue;
            const QString element = SqlDialect::arrayElement(first.addDays(i).toString(QStringLiteral("yyyy-MM-dd")));
            if (whole) {
                parts.days << element;
                parts.dayPeriods << QString::number(mostly);
                parts.daySigns << QStringLiteral("-1");
            }
            if (periodOf[i] >= 0) {
                parts.days << element;
                parts.dayPeriods << QString::number(periodOf[i]);
                parts.daySigns << QStringLiteral("1");
            }
        }
    }
    using SqlDialect::array;
    using SqlDialect::textArray;
    if (!parts.notDays.isEmpty()) {
        // Rare (a meter writes dates): only where such texts may exist are they looked up one by
        // one. The ranges hold every such text of a month (all of the shape "yyyy-MM-dd", which the
        // usual collations order as bytes do) and perhaps more, which the look-up then misses.
        QSqlQuery odd(db);
        if (!odd.prepare(QStringLiteral("select exists (select 1 from unnest(?::text[], ?::text[]) as r(First, Last) "
                                        "where exists (select 1 from value_daily d where d.Kind = ? "
                                        "and d.TestDate between r.First and r.Last and d.Pass + d.Caution + d.Fail > 0))")))
            return -1;
        odd.addBindValue(textArray(parts.notDayFrom));
        odd.addBindValue(textArray(parts.notDayTo));
        odd.addBindValue(kind);
        if (!odd.exec() || !odd.next())
            return -1;
        if (odd.value(0).toBool()) {
            parts.days << parts.notDays;
            parts.dayPeriods << parts.notDayPeriods;
            for (qsizetype i = 0; i < parts.notDays.size(); ++i)
                parts.daySigns << QStringLiteral("-1");
        }
    }

    // The counters of each key and period, added up by the server; with each, the first day the
    // key has a counted record on, or for a month read whole the month's "yyyy-MM-00".
    QSqlQuery counts(db);
    if (!counts.prepare(QStringLiteral(
            "select Key, Period, sum(Pass)::bigint, sum(Caution)::bigint, sum(Fail)::bigint, min(First collate \"C\") "
            "from (select m.Key, s.Period, m.Pass, m.Caution, m.Fail, m.Month || '-00' as First "
            "      from unnest(?::text[], ?::int[]) as s(Month, Period) join value_monthly m on m.Month = s.Month "
            "      where m.Kind = ? and m.Pass + m.Caution + m.Fail > 0 "
            "      union all "
            "      select d.Key, s.Period, s.Sign * d.Pass, s.Sign * d.Caution, s.Sign * d.Fail, "
            "             case when s.Sign > 0 then d.TestDate end "
            "      from unnest(?::text[], ?::int[], ?::int[]) as s(Day, Period, Sign) "
            "      join value_daily d on d.TestDate = s.Day "
            "      where d.Kind = ? and d.Pass + d.Caution + d.Fail > 0) as counted "
            "group by 1, 2")))
        return -1;
    counts.addBindValue(array(parts.months));
    counts.addBindValue(array(parts.monthPeriods));
    counts.addBindValue(kind);
    counts.addBindValue(array(parts.days));
    counts.addBindValue(array(parts.dayPeriods));
    counts.addBindValue(array(parts.daySigns));
    counts.addBindValue(kind);
    if (!counts.exec())
        return -1;

    struct KeyCounts
    {
        QString key;
        QString first;
        QVector<QVector<int>> counts;
    };
    std::vector<KeyCounts> keys;
    QHash<QString, int> keyIndex;
    qint64 counted = 0;
    while (counts.next()) {
        const int period = counts.value(1).toInt();
        if (period < 0 || period >= periodCount)
            return -1;
        const QString key = counts.value(0).toString();
        auto it = keyIndex.constFind(key);
        if (it == keyIndex.constEnd()) {
            it = keyIndex.insert(key, int(keys.size()));
            keys.push_back({key, QString(), QVector<QVector<int>>(periodCount, QVector<int>(3, 0))});
        }
        KeyCounts &k = keys[size_t(it.value())];
        for (int r = 0; r < 3; ++r) {
            const qint64 n = counts.value(2 + r).toLongLong();
            k.counts[period][r] += int(n);
            counted += n;
        }
        // No first day where only days taken off a month met the key.
        const QString first = counts.value(5).toString();
        if (!first.isEmpty() && (k.first.isEmpty() || first < k.first))
            k.first = first;
    }
    if (counts.lastError().isValid())
        return -1;
    counts.finish();

    // A key whose counters come to nothing had its records only on days taken off a month.
    std::vector<KeyCounts> kept;
    for (KeyCounts &k : keys) {
        qint64 total = 0;
        for (const QVector<int> &row : std::as_const(k.counts))
            total += row.at(0) + row.at(1) + row.at(2);
        if (total > 0)
            kept.push_back(std::move(k));
    }
    keys = std::move(kept);
    keyIndex.clear();
    for (size_t i = 0; i < keys.size(); ++i)
        keyIndex.insert(keys[i].key, int(i));

    // A key first met in a month read whole: its first day there with a counted record. One
    // whose records of that month all lie on days taken off it is looked for in the whole range.
    // Days in order, a few first and more at a time after: nearly every key is met on its
    // month's first days.
    const auto findFirstDays = [&](const QStringList &days, QStringList named, QSet<QString> *found) {
        QSqlQuery firstDays(db);
        if (!firstDays.prepare(QStringLiteral("select Key, min(TestDate collate \"C\") from value_daily where Kind = ? "
                                              "and TestDate between ? and ? and TestDate = any(?::text[]) "
                                              "and Key = any(?::text[]) and Pass + Caution + Fail > 0 group by 1")))
            return false;
        for (qsizetype from = 0, step = 1; from < days.size() && !named.isEmpty(); from += step, step *= 4) {
            const QStringList chunk = days.mid(from, step);
            firstDays.addBindValue(kind);
            firstDays.addBindValue(chunk.constFirst());
            firstDays.addBindValue(chunk.constLast());
            firstDays.addBindValue(textArray(chunk));
            firstDays.addBindValue(textArray(named));
            if (!firstDays.exec())
                return false;
            while (firstDays.next()) {
                const QString key = firstDays.value(0).toString();
                auto it = keyIndex.constFind(key);
                if (it == keyIndex.constEnd() || found->contains(key))
                    return false;
                keys[size_t(it.value())].first = firstDays.value(1).toString();
                found->insert(key);
            }
            firstDays.finish();
            named.removeIf([&](const QString &key) { return found->contains(key); });
        }
        return true;
    };
    QMap<QString, QStringList> keysOfMonth;
    for (const KeyCounts &k : keys) {
        if (k.first.endsWith(QLatin1String("-00")))
            keysOfMonth[k.first.left(7)] << k.key;
    }
    QStringList elsewhere;
    for (const KeyCounts &k : keys) {
        if (k.first.isEmpty())
            elsewhere << k.key;
    }
    for (auto month = keysOfMonth.cbegin(); month != keysOfMonth.cend(); ++month) {
        QSet<QString> found;
        if (!findFirstDays(parts.daysOfMonth.value(month.key()), month.value(), &found))
            return -1;
        for (const KeyCounts &k : keys) {
            if (k.first == month.key() + QStringLiteral("-00"))
                elsewhere << k.key;
        }
    }
    if (!elsewhere.isEmpty()) {
        QSet<QString> found;
        if (!findFirstDays(parts.countedDays, elsewhere, &found) || found.size() < elsewhere.size())
            return -1;  // the days changed under us
    }

    // Groups in the order of their first record as data.db's range query meets them: by day; where
    // several start on one day, by time (byte order, no time first), then storage order.
    std::stable_sort(keys.begin(), keys.end(), [](const KeyCounts &a, const KeyCounts &b) { return a.first < b.first; });
    QSqlQuery dayOrder(db);
    if (!dayOrder.prepare(QStringLiteral("select k from (select %1 as k, row_number() over (order by TestTime collate "
                                         "\"C\" nulls first, ctid) as n from value where TestDate = ? "
                                         "and Result between 0 and 2) as r group by k order by min(n)")
                              .arg(keyColumn(reportKind))))
        return -1;
    resetGroups();
    records.clear();
    for (size_t i = 0; i < keys.size();) {
        size_t end = i + 1;
        while (end < keys.size() && keys[end].first == keys[i].first)
            ++end;
        if (end - i > 1) {
            QHash<QString, int> rank;
            for (size_t k = i; k < end; ++k)
                rank.insert(keys[k].key, -1);
            int ranked = 0;
            dayOrder.addBindValue(keys[i].first);
            if (!dayOrder.exec())
                return -1;
            while (ranked < int(rank.size()) && dayOrder.next()) {
                auto it = rank.find(dayOrder.value(0).toString());
                if (it != rank.end() && it.value() < 0)
                    it.value() = ranked++;
            }
            dayOrder.finish();
            if (ranked < int(rank.size()))
                return -1;  // the day's records changed under us
            std::sort(keys.begin() + std::ptrdiff_t(i), keys.begin() + std::ptrdiff_t(end),
                      [&](const KeyCounts &a, const KeyCounts &b) { return rank.value(a.key) < rank.value(b.key); });
        }
        for (; i < end; ++i) {
            ReportGroup group;
            group.key = keys[i].key;
            group.counts = keys[i].counts;
            groupByKey.insert(group.key, int(groups.size()));
            groups.append(group);
        }
    }
    return counted;
}

qint64 ReportAnalysis::countFromSummary(const QSqlDatabase &db)
{
    if (Database::isPostgresql(db))
        return countFromServerSummary(db);
    sqlite3 *handle = SqliteDirect::handle(db);
    if (!handle || !ValueSummary::ready(db) || !rangeQueryInDateOrder(handle))
        return -1;
    int kind = ValueSummary::Location;
    if (reportKind == ByUser)
        kind = ValueSummary::User;
    else if (reportKind == ByPlan)
        kind = ValueSummary::Plan;

    SqliteDirect::Statement days;
    static const char daysSql[] = "SELECT TestDate, Key, Pass, Caution, Fail FROM value_daily "
                                  "WHERE Kind = ?3 AND TestDate BETWEEN ?1 AND ?2 AND Pass + Caution + Fail > 0 "
                                  "ORDER BY TestDate";
    if (sqlite3_prepare_v2(handle, daysSql, -1, &days.statement, nullptr) != SQLITE_OK)
        return -1;
    // The records of one day, in the order the plain range query returns them: only needed for a
    // day on which more than one group first appears.
    SqliteDirect::Statement dayRecords;
    const QByteArray dayRecordsSql = QStringLiteral("select %1, Result from value where TestDate between ?1 and ?1")
                                         .arg(keyColumn(reportKind))
                                         .toUtf8();
    if (sqlite3_prepare_v2(handle, dayRecordsSql.constData(), -1, &dayRecords.statement, nullptr) != SQLITE_OK)
        return -1;

    resetGroups();
    records.clear();
    const QByteArray first = startDate.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    const QByteArray last = endDate.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    sqlite3_stmt *st = days.statement;
    sqlite3_bind_text(st, 1, first.constData(), int(first.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, last.constData(), int(last.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, kind);

    struct NewKey
    {
        QString key;
        std::array<qint64, 3> counts;
    };
    std::vector<NewKey> fresh;  // keys of the current day without a group yet
    std::unordered_map<std::string, int> groupOfRaw;
    std::string raw;
    std::string day;
    int period = -1;
    qint64 counted = 0;

    const auto settleDay = [&]() -> bool {
        if (fresh.empty())
            return true;
        if (fresh.size() > 1) {
            // Several groups start on this day: their order is that of their first record.
            std::set<QString> open;
            for (const NewKey &k : fresh)
                open.insert(k.key);
            sqlite3_stmt *rs = dayRecords.statement;
            sqlite3_reset(rs);
            sqlite3_bind_text(rs, 1, day.data(), int(day.size()), SQLITE_TRANSIENT);
            while (!open.empty() && sqlite3_step(rs) == SQLITE_ROW) {
                if (sqlite3_column_type(rs, 1) != SQLITE_INTEGER)
                    continue;
                const sqlite3_int64 result = sqlite3_column_int64(rs, 1);
                if (result < 0 || result > 2)
                    continue;
                const QString key = StoredKey::text(rs, 0);
                if (open.erase(key))
                    groupFor(key);
            }
            if (!open.empty())
                return false;  // the day's records changed under us
        }
        for (const NewKey &k : fresh) {
            const int group = groupFor(k.key);
            for (int r = 0; r < 3; ++r)
                groups[group].counts[period][r] += int(k.counts[size_t(r)]);
        }
        fresh.clear();
        return true;
    };

    while (sqlite3_step(st) == SQLITE_ROW) {
        const char *dateText = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        const int dateSize = sqlite3_column_bytes(st, 0);
        if (sqlite3_column_type(st, 0) != SQLITE_TEXT)
            continue;
        if (size_t(dateSize) != day.size() || std::memcmp(dateText, day.data(), size_t(dateSize)) != 0) {
            if (!settleDay())
                return -1;
            day.assign(dateText, size_t(dateSize));
            period = periodIndex(parseStoredDate(QString::fromUtf8(dateText, dateSize)));
        }
        if (period < 0)
            continue;
        const std::array<qint64, 3> counts = {sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3),
                                              sqlite3_column_int64(st, 4)};
        counted += counts[0] + counts[1] + counts[2];
        StoredKey::raw(st, 1, raw);
        auto it = groupOfRaw.find(raw);
        if (it == groupOfRaw.end()) {
            const QString key = StoredKey::text(st, 1);
            auto named = groupByKey.constFind(key);
            if (named == groupByKey.constEnd()) {
                // Two stored values reading as the same text share one entry.
                auto same = std::find_if(fresh.begin(), fresh.end(), [&](const NewKey &k) { return k.key == key; });
                if (same == fresh.end())
                    fresh.push_back({key, counts});
                else
                    for (int r = 0; r < 3; ++r)
                        same->counts[size_t(r)] += counts[size_t(r)];
                continue;
            }
            it = groupOfRaw.emplace(raw, named.value()).first;
        }
        for (int r = 0; r < 3; ++r)
            groups[it->second].counts[period][r] += int(counts[size_t(r)]);
    }
    if (!settleDay())
        return -1;
    return counted;
}
