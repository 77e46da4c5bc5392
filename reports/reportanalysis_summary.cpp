#include "reportanalysis.h"

#include "reports/storedkey.h"
#include "store/database.h"
#include "store/sqlitedirect.h"
#include "store/valuesummary.h"

#include <QHash>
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
    if (!ValueSummary::ready(db))
        return -1;
    int kind = ValueSummary::Location;
    if (reportKind == ByUser)
        kind = ValueSummary::User;
    else if (reportKind == ByPlan)
        kind = ValueSummary::Plan;
    // Days in byte order, as data.db compares them, whatever the database's collation. Not forward only: Qt's driver would then read the rows one by one off the connection, and
    // the query of a day's first records in between would lose them.
    QSqlQuery days(db);
    if (!days.prepare(QStringLiteral("select TestDate, Key, Pass, Caution, Fail from value_daily where Kind = ? "
                                     "and TestDate between ? and ? and Pass + Caution + Fail > 0 "
                                     "order by TestDate collate \"C\"")))
        return -1;
    days.addBindValue(kind);
    days.addBindValue(startDate.toString(QStringLiteral("yyyy-MM-dd")));
    days.addBindValue(endDate.toString(QStringLiteral("yyyy-MM-dd")));
    if (!days.exec())
        return -1;
    // Where several groups start on one day, their order is that of their first record of the day
    // as data.db's range query meets them: by time (byte order, no time first), then storage order.
    QSqlQuery dayRecords(db);
    if (!dayRecords.prepare(QStringLiteral("select %1 from value where TestDate = ? and Result between 0 and 2 "
                                           "order by TestTime collate \"C\" nulls first, ctid")
                                .arg(keyColumn(reportKind))))
        return -1;

    resetGroups();
    records.clear();
    struct NewKey
    {
        QString key;
        std::array<qint64, 3> counts;
    };
    std::vector<NewKey> fresh;  // keys of the current day without a group yet
    QString day;
    int period = -1;
    qint64 counted = 0;
    const auto addGroup = [this](const QString &key) {
        ReportGroup group;
        group.key = key;
        group.counts = QVector<QVector<int>>(periodCount, QVector<int>(3, 0));
        groups.append(group);
        groupByKey.insert(key, int(groups.size()) - 1);
        return int(groups.size()) - 1;
    };
    const auto settleDay = [&]() -> bool {
        if (fresh.empty())
            return true;
        if (fresh.size() > 1) {
            QHash<QString, int> rank;
            for (const NewKey &k : fresh)
                rank.insert(k.key, -1);
            int ranked = 0;
            dayRecords.addBindValue(day);
            if (!dayRecords.exec())
                return false;
            while (ranked < int(rank.size()) && dayRecords.next()) {
                auto it = rank.find(dayRecords.value(0).toString());
                if (it != rank.end() && it.value() < 0)
                    it.value() = ranked++;
            }
            dayRecords.finish();
            if (ranked < int(rank.size()))
                return false;  // the day's records changed under us
            std::sort(fresh.begin(), fresh.end(),
                      [&](const NewKey &a, const NewKey &b) { return rank.value(a.key) < rank.value(b.key); });
        }
        for (const NewKey &k : fresh) {
            const int group = addGroup(k.key);
            for (int r = 0; r < 3; ++r)
                groups[group].counts[period][r] += int(k.counts[size_t(r)]);
        }
        fresh.clear();
        return true;
    };
    while (days.next()) {
        const QString date = days.value(0).toString();
        if (date != day) {
            if (!settleDay())
                return -1;
            day = date;
            period = periodIndex(parseStoredDate(date));
        }
        if (period < 0)
            continue;
        const std::array<qint64, 3> counts = {days.value(2).toLongLong(), days.value(3).toLongLong(),
                                              days.value(4).toLongLong()};
        counted += counts[0] + counts[1] + counts[2];
        const QString key = days.value(1).toString();
        auto named = groupByKey.constFind(key);
        if (named == groupByKey.constEnd()) {
            fresh.push_back({key, counts});
            continue;
        }
        for (int r = 0; r < 3; ++r)
            groups[named.value()].counts[period][r] += int(counts[size_t(r)]);
    }
    if (!settleDay())
        return -1;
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
