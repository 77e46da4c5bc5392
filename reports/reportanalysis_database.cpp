#include "reportanalysis.h"

#include "reports/pageframe.h"
#include "reports/storedkey.h"
#include "store/database.h"
#include "store/sqlitedirect.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <unordered_map>

// Counting the records of a report's range as they are stored: record by record (through
// SQLite's own API where it can), grouped by the server, and what paper says besides the counts.

namespace {

bool isIntegerVariant(const QVariant &value)
{
    if (value.isNull())
        return false;
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

void ReportAnalysis::readRecords(const QSqlDatabase &db)
{
    records.clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select * from  value where TestDate between ? and ?"));
    query.addBindValue(startDate.toString(QStringLiteral("yyyy-MM-dd")));
    query.addBindValue(endDate.toString(QStringLiteral("yyyy-MM-dd")));
    if (!query.exec())
        return;
    const int keyPosition = keyColumnPosition(reportKind);
    while (query.next()) {
        const QVariant result = query.value(6);
        if (!isIntegerVariant(result))
            continue;
        const QVariant date = query.value(11);
        if (date.metaType().id() != QMetaType::QString)
            continue;
        ReportRecord record;
        record.key = query.value(keyPosition).toString();
        record.result = result.toLongLong() >= 0 && result.toLongLong() <= 2 ? result.toInt() : -1;
        record.testDate = parseStoredDate(date.toString());
        if (record.result < 0 || !record.testDate.isValid())
            continue;
        records.append(record);
    }
}

qint64 ReportAnalysis::countByQuery(const QSqlDatabase &db)
{
    readRecords(db);
    resetGroups();
    qint64 counted = 0;
    for (const ReportRecord &record : std::as_const(records))
        counted += countRecord(record) ? 1 : 0;
    records.clear();
    return counted;
}

qint64 ReportAnalysis::countByGroups(const QSqlDatabase &db)
{
    // A server counts far faster than it ships rows: one grouped query per report. The local
    // range query meets the records in date, time and insertion order, and its groups follow
    // the first record of each; the server's rows carry what it takes to put the groups in
    // that same order (the earliest time of each date and the earliest row position), so both
    // backends write the same file.
    resetGroups();
    records.clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("select %1, TestDate, Result, count(*), min(TestTime), min(ctid)::text from value "
                                 "where TestDate between ? and ? and Result between 0 and 2 group by 1, 2, 3")
                      .arg(keyColumn(reportKind)));
    query.addBindValue(startDate.toString(QStringLiteral("yyyy-MM-dd")));
    query.addBindValue(endDate.toString(QStringLiteral("yyyy-MM-dd")));
    if (!query.exec())
        return 0;

    struct First
    {
        QString date;
        QString time;
        qint64 block = 0;
        qint64 offset = 0;
        bool operator<(const First &o) const
        {
            return std::tie(date, time, block, offset) < std::tie(o.date, o.time, o.block, o.offset);
        }
    };
    struct Pending
    {
        QString key;
        First first;
        QVector<QVector<int>> counts;
    };
    QHash<QString, int> pendingOf;
    QList<Pending> pending;
    QHash<QString, int> periodOfDate;
    qint64 counted = 0;
    while (query.next()) {
        const QString date = query.value(1).toString();
        auto known = periodOfDate.constFind(date);
        const int period = known != periodOfDate.constEnd()
                               ? known.value()
                               : periodOfDate.insert(date, periodIndex(parseStoredDate(date))).value();
        if (period < 0)
            continue;
        const QString key = query.value(0).toString();
        const QString position = query.value(5).toString();  // "(block,offset)"
        const int comma = int(position.indexOf(QLatin1Char(',')));
        First first{date, query.value(4).toString(), position.mid(1, comma - 1).toLongLong(),
                    position.mid(comma + 1, position.size() - comma - 2).toLongLong()};
        auto it = pendingOf.constFind(key);
        int index;
        if (it == pendingOf.constEnd()) {
            index = int(pending.size());
            pending.append({key, first, QVector<QVector<int>>(periodCount, QVector<int>(3, 0))});
            pendingOf.insert(key, index);
        } else {
            index = it.value();
            if (first < pending[index].first)
                pending[index].first = first;
        }
        const int n = query.value(3).toInt();
        pending[index].counts[period][query.value(2).toInt()] += n;
        counted += n;
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending &a, const Pending &b) { return a.first < b.first; });
    for (const Pending &p : std::as_const(pending)) {
        groupByKey.insert(p.key, int(groups.size()));
        ReportGroup group;
        group.key = p.key;
        group.counts = p.counts;
        groups.append(group);
    }
    return counted;
}

qint64 ReportAnalysis::countFromDatabase(const QSqlDatabase &db)
{
    // "All" is every record, also those of a meter whose clock runs ahead of the PC's.
    if (periodKind == Unlimited) {
        QSqlQuery newest(db);
        if (newest.exec(QStringLiteral("select max(TestDate) from value")) && newest.next()) {
            const QDate last = QDate::fromString(newest.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
            if (last.isValid() && last > endDate)
                endDate = last;
        }
    }
    buildPeriodLabels();
    const qint64 fromDays = countFromSummary(db);
    if (fromDays < 0 && Database::isPostgresql(db))
        return countByGroups(db);
    if (fromDays >= 0)
        return fromDays;
    return countRecordByRecord(db);
}

void ReportAnalysis::readPaperDetails(const QSqlDatabase &db)
{
    dataSource = PageFrame::dataSourceText(db);
    firstRecordDay = QDate();
    if (periodKind == Unlimited) {
        QSqlQuery oldest(db);
        if (oldest.exec(QStringLiteral("select min(TestDate) from value")) && oldest.next())
            firstRecordDay = QDate::fromString(oldest.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
    }
    limitsByKey.clear();
    // A location and a plan have test points, and so limits, of their own; a user has none.
    if (reportKind != ByLocation && reportKind != ByPlan)
        return;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // In row order: a program's number is its row position.
    if (!query.exec(QStringLiteral("select * from program")))
        return;
    QStringList pointOfProgram;  // "Location Surface lower-upper", empty without both limits
    while (query.next()) {
        const QString lower = query.value(2).toString().trimmed();
        const QString upper = query.value(3).toString().trimmed();
        const bool limited = !lower.isEmpty() && !upper.isEmpty();
        const QString limits = query.value(1).toString() + QLatin1Char(' ') + lower + QStringLiteral("-") + upper;
        if (reportKind == ByLocation) {
            if (limited)
                limitsByKey[query.value(0).toString()].append(limits);
            continue;
        }
        pointOfProgram.append(limited ? query.value(0).toString() + QLatin1Char(' ') + limits : QString());
    }
    if (reportKind != ByPlan)
        return;
    // The meter stores a plan's number (its row position, from 1); a correction on the record page
    // stores its name. Either names the plan's test points, in the plan's order, each once.
    if (!query.exec(QStringLiteral("select * from plan")))
        return;
    int number = 0;
    while (query.next()) {
        ++number;
        QStringList points;
        for (const QString &part : query.value(1).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int program = part.trimmed().toInt(&ok);
            if (ok && program >= 1 && program <= pointOfProgram.size() && !pointOfProgram.at(program - 1).isEmpty()
                && !points.contains(pointOfProgram.at(program - 1)))
                points.append(pointOfProgram.at(program - 1));
        }
        if (points.isEmpty())
            continue;
        limitsByKey.insert(QString::number(number), points);
        const QString name = query.value(0).toString();
        if (!name.isEmpty() && !limitsByKey.contains(name))
            limitsByKey.insert(name, points);
    }
}

qint64 ReportAnalysis::countRecordByRecord(const QSqlDatabase &db)
{
    buildPeriodLabels();
    if (Database::isPostgresql(db))
        return countByQuery(db);
    sqlite3 *handle = SqliteDirect::handle(db);
    if (!handle)
        return countByQuery(db);

    // The same range query as readRecords(), so the rows come in the same order, but only the
    // three columns the count needs, read without building a value object per cell.
    resetGroups();
    records.clear();
    const QByteArray sql = QStringLiteral("select %1, Result, TestDate from value where TestDate between ?1 and ?2")
                               .arg(keyColumn(reportKind))
                               .toUtf8();
    SqliteDirect::Statement guard;
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &guard.statement, nullptr) != SQLITE_OK)
        return countByQuery(db);
    const QByteArray first = startDate.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    const QByteArray last = endDate.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
    sqlite3_bind_text(guard.statement, 1, first.constData(), int(first.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(guard.statement, 2, last.constData(), int(last.size()), SQLITE_TRANSIENT);

    sqlite3_stmt *st = guard.statement;
    qint64 counted = 0;
    // Rows arrive in date order, so the period of the previous date string is nearly always reused.
    std::string lastDate;
    int lastPeriod = -1;
    bool haveDate = false;
    // Stored values are mapped to groups once; the key is the storage class plus the raw bytes,
    // and different stored values that read as the same text share a group.
    std::unordered_map<std::string, int> groupOfRaw;
    std::string raw;
    std::string lastRaw;
    int lastGroup = -1;

    while (sqlite3_step(st) == SQLITE_ROW) {
        if (sqlite3_column_type(st, 1) != SQLITE_INTEGER)
            continue;
        const sqlite3_int64 result = sqlite3_column_int64(st, 1);
        if (result < 0 || result > 2)
            continue;
        if (sqlite3_column_type(st, 2) != SQLITE_TEXT)
            continue;
        const char *dateText = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
        const int dateSize = sqlite3_column_bytes(st, 2);
        if (!haveDate || size_t(dateSize) != lastDate.size() || std::memcmp(dateText, lastDate.data(), dateSize) != 0) {
            lastDate.assign(dateText, size_t(dateSize));
            lastPeriod = periodIndex(parseStoredDate(QString::fromUtf8(dateText, dateSize)));
            haveDate = true;
        }
        if (lastPeriod < 0)
            continue;

        StoredKey::raw(st, 0, raw);

        int group;
        if (lastGroup >= 0 && raw == lastRaw) {
            group = lastGroup;
        } else {
            auto it = groupOfRaw.find(raw);
            if (it != groupOfRaw.end()) {
                group = it->second;
            } else {
                group = groupFor(StoredKey::text(st, 0));
                groupOfRaw.emplace(raw, group);
            }
            lastRaw = raw;
            lastGroup = group;
        }
        ++groups[group].counts[lastPeriod][int(result)];
        ++counted;
    }
    return counted;
}
