/*
 * Counts test records from the value table into groups keyed by user, plan or location, with one
 * row of pass, caution and fail counts per period, then writes them as a statistics file and
 * gathers details for a printed page. countFromDatabase drives the counting: it first tries the
 * per-day summary table (countFromSummary, or countFromServerSummary on PostgreSQL), then a
 * grouped server query, and otherwise counts record by record through a direct SQLite handle or
 * through QSqlQuery rows. Every path rebuilds the shared groups and groupByKey state and orders
 * groups by the first appearance of their key in the plain date-range query, so each backend and
 * path writes the same file. buildPeriodLabels, periodFirstDays and periodIndex all derive periods
 * from endDate, periodKind and periodCount, so those fields must be set before counting.
 * writeStatistics and addPaperDetails only read the counted groups, together with what
 * readPaperDetails stored.
 */
#include "reportanalysis.h"

#include "reports/pageframe.h"
#include "store/database.h"

#include "store/sqlitedirect.h"
#include "store/valuesummary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>


#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <tuple>
#include <string>
#include <unordered_map>

namespace {

// Two-digit year, so 2024-03-05 becomes "24/03/05"; these short forms are what the period labels
// are built from.
QString labelDate(const QDate &date)
{
    return date.toString(QStringLiteral("yy/MM/dd"));
}

// Only the four integer meta types pass, so a Result stored as text "1" or as a double 1.0 is
// treated as unreadable, the same as a NULL.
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

// The text a stored key reads as, converted as the SQL module converts a stored value.
QString storedKeyText(sqlite3_stmt *st, int column)
{
    // Mirrors storedKeyRaw's storage classes, so every raw key maps to exactly one text; integer 5
    // and text "5" both read as "5" and so end up in one group.
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(st, column));
    case SQLITE_FLOAT:
        // Going through QVariant formats a real number the way a QSqlQuery value would show it.
        return QVariant(sqlite3_column_double(st, column)).toString();
    case SQLITE_NULL:
        return QString();
    case SQLITE_BLOB:
        return QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(st, column)),
                                 sqlite3_column_bytes(st, column));
    default:
        // The UTF-16 byte count is divided by the size of a QChar to give a character count, so 10
        // bytes make 5 characters.
        return QString(static_cast<const QChar *>(sqlite3_column_text16(st, column)),
                       sqlite3_column_bytes16(st, column) / int(sizeof(QChar)));
    }
}

// The storage class and bytes of a stored key: equal raw keys always read as the same text.
void storedKeyRaw(sqlite3_stmt *st, int column, std::string &raw)
{
    // The first byte holds the storage class, so integer 5 and text "5" give different raw keys
    // even though they read alike; the callers then join them by their text.
    const int keyType = sqlite3_column_type(st, column);
    raw.assign(1, char(keyType));
    switch (keyType) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(st, column);
        raw.append(reinterpret_cast<const char *>(&v), sizeof v);
        break;
    }
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(st, column);
        raw.append(reinterpret_cast<const char *>(&v), sizeof v);
        break;
    }
    case SQLITE_NULL:
        break;
    default: {
        // Text columns are taken as their UTF-8 bytes and blobs as their raw bytes, each with its
        // own byte length.
        const void *bytes = keyType == SQLITE_BLOB ? sqlite3_column_blob(st, column) : sqlite3_column_text(st, column);
        raw.append(static_cast<const char *>(bytes), size_t(sqlite3_column_bytes(st, column)));
        break;
    }
    }
}

} // namespace

// Examples with end 2024-03-10: Daily with count 7 starts on 03-04; Weekly with count 2 starts on
// end minus 13 days, 02-26. Monthly with count 1 and end 2024-03-31 steps to 02-29 and adds a day,
// giving 03-01. The qint64 keeps 7 × count from overflowing int. Any other kind returns the
// earlier of end and shownStart.
QDate ReportAnalysis::periodStartDate(int periodKind, int count, const QDate &end, const QDate &shownStart)
{
    switch (periodKind) {
    case Daily:
        return end.addDays(-(count - 1));
    case Weekly:
        return end.addDays(-(7 * qint64(count) - 1));
    case Monthly:
        return end.addMonths(-count).addDays(1);
    case Yearly:
        return end.addYears(-count).addDays(1);
    default:
        return end < shownStart ? end : shownStart;
    }
}

QDate ReportAnalysis::parseStoredDate(const QString &text)
{
    // Exactly the form the synchronisation stores; anything else (or 2023-02-29) is no date.
    if (text.size() != 10 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return QDate();
    // Positions 4 and 7 are the dashes already checked; every other position must be an ASCII
    // digit, so signs, spaces and other digit scripts are refused before toInt runs.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return QDate();
    }
    const int year = QStringView(text).mid(0, 4).toInt();
    const int month = QStringView(text).mid(5, 2).toInt();
    const int day = QStringView(text).mid(8, 2).toInt();
    return QDate(year, month, day);
}

// Used as a column name in the grouped SQL text; keyColumnPosition must name the same column by
// its index in the select * rows that readRecords reads.
QString ReportAnalysis::keyColumn(int reportKind)
{
    switch (reportKind) {
    case ByUser:
        return QStringLiteral("UserID");
    case ByPlan:
        return QStringLiteral("PlanName");
    default:
        return QStringLiteral("Location");
    }
}

// Indexes into a select * row of value: 1 for UserID, 2 for PlanName, 4 for Location, in step with
// keyColumn.
int ReportAnalysis::keyColumnPosition(int reportKind)
{
    switch (reportKind) {
    case ByUser:
        return 1;
    case ByPlan:
        return 2;
    default:
        return 4;
    }
}

// Returns true only for a name that can be joined onto a directory: not empty, not "." or "..",
// with no separator or control character and, on Windows, none of the reserved characters.
bool ReportAnalysis::isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A backslash is a separator where reports are also read, so it is refused everywhere.
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
#ifdef Q_OS_WIN
        if (QStringLiteral("<>:\"|?*").contains(c))
            return false;
#endif
    }
#ifdef Q_OS_WIN
    if (name.endsWith(QLatin1Char(' ')) || name.endsWith(QLatin1Char('.')))
        return false;
#endif
    // File systems limit a name to 255 bytes; ".sta" is added to it.
    return (name + QStringLiteral(".sta")).toUtf8().size() <= 255;
}

QString ReportAnalysis::statisticsPath(const QString &dataDir, const QString &reportDir, const QString &fileName,
                                       bool noSave)
{
    // No separator is added, so dataDir and reportDir must already end with one; with noSave every
    // report goes to the same "tmpsta" file and replaces the last.
    if (noSave)
        return dataDir + QStringLiteral("tmpsta");
    return reportDir + fileName + QStringLiteral(".sta");
}

// Index 0 is the latest period and each later index is an earlier one. With end 2024-03-31: Daily
// gives 03-31, 03-30 and so on; Weekly gives 03-25, 03-18 and so on; Monthly gives 03-01, then
// 01-30, because stepping back from 02-29 lands on 01-29.
QVector<QDate> ReportAnalysis::periodFirstDays() const
{
    QVector<QDate> days;
    switch (periodKind) {
    case Unlimited:
    case SpecificRange:
        // The whole range is one period starting at startDate; periodCount is not consulted here.
        days.append(startDate);
        break;
    case Daily:
        for (int i = 0; i < periodCount; ++i)
            days.append(endDate.addDays(-i));
        break;
    case Weekly:
        for (int i = 0; i < periodCount; ++i)
            days.append(endDate.addDays(-(7 * qint64(i) + 6)));
        break;
    case Monthly:
    case Yearly: {
        // Stepping one unit at a time keeps a clipped day clipped (31 March, 29 Feb, 29 Jan).
        QDate last = endDate;
        for (int i = 0; i < periodCount; ++i) {
            const QDate previous = periodKind == Monthly ? last.addMonths(-1) : last.addYears(-1);
            days.append(previous.addDays(1));
            last = previous;
        }
        break;
    }
    default:
        break;
    }
    return days;
}

// Each label runs from a period's first day to the day before the next later period starts, and
// period 0 ends at endDate; a weekly period 0 ending 2024-03-10 reads "24/03/04-24/03/10". Daily
// labels name a single day.
void ReportAnalysis::buildPeriodLabels()
{
    periodLabels.clear();
    const QVector<QDate> firstDays = periodFirstDays();
    for (int i = 0; i < firstDays.size(); ++i) {
        if (periodKind == Daily) {
            periodLabels.append(labelDate(firstDays.at(i)));
        } else {
            const QDate last = i == 0 ? endDate : firstDays.at(i - 1).addDays(-1);
            periodLabels.append(labelDate(firstDays.at(i)) + QLatin1Char('-') + labelDate(last));
        }
    }
}

int ReportAnalysis::periodIndex(const QDate &date) const
{
    // Dates after endDate and invalid dates never count; with date no later than endDate, daysTo
    // below cannot be negative.
    if (!date.isValid() || !endDate.isValid() || date > endDate)
        return -1;
    qint64 index = -1;
    switch (periodKind) {
    case Unlimited:
    case SpecificRange:
        index = date < startDate ? -1 : 0;
        break;
    case Daily:
        // With end 03-10, the date 03-08 is 2 days back and falls in period 2.
        index = date.daysTo(endDate);
        break;
    case Weekly:
        // Whole weeks counted back from endDate: days 0 to 6 back give 0, days 7 to 13 back give
        // 1.
        index = date.daysTo(endDate) / 7;
        break;
    case Monthly:
    // Uses the same one-step-at-a-time walk as periodFirstDays so the bounds agree. With end
    // 2024-03-31, date 03-01 is in period 0 because 02-29 is already before it; date 02-29 fails
    // that test and lands in period 1 when the walk reaches 01-29.
    case Yearly: {
        QDate d = endDate;
        // If no step lands before the date, it is older than every period, and periodCount is
        // rejected below.
        index = periodCount;
        for (int i = 0; i < periodCount; ++i) {
            d = periodKind == Monthly ? d.addMonths(-1) : d.addYears(-1);
            if (d < date) {
                index = i;
                break;
            }
        }
        break;
    }
    default:
        return -1;
    }
    // A date before the earliest period has no counter row.
    return index >= 0 && index < periodCount ? int(index) : -1;
}

// Both are always cleared together because groupByKey holds indices into groups.
void ReportAnalysis::resetGroups()
{
    groups.clear();
    groupByKey.clear();
}

// Returns false and counts nothing for a result outside 0..2 or a date outside every period. A key
// seen for the first time gets a new zeroed periodCount × 3 group at the end, so group order is
// first-appearance order.
bool ReportAnalysis::countRecord(const ReportRecord &record)
{
    if (record.result < 0 || record.result > 2)
        return false;
    const int period = periodIndex(record.testDate);
    if (period < 0)
        return false;
    auto found = groupByKey.constFind(record.key);
    int group;
    if (found != groupByKey.constEnd()) {
        group = found.value();
    } else {
        ReportGroup fresh;
        fresh.key = record.key;
        fresh.counts = QVector<QVector<int>>(periodCount, QVector<int>(3, 0));
        groups.append(fresh);
        group = int(groups.size()) - 1;
        groupByKey.insert(record.key, group);
    }
    // The result value 0, 1 or 2 selects the column, in the same order that writeStatistics lays
    // out.
    ++groups[group].counts[period][record.result];
    return true;
}

void ReportAnalysis::countRecords()
{
    resetGroups();
    // Recounts whatever readRecords left in records; groups are rebuilt from scratch, so calling
    // it twice gives the same result.
    for (const ReportRecord &record : std::as_const(records))
        countRecord(record);
}

// The dates are bound as yyyy-MM-dd text, whose text order is date order, so BETWEEN selects the
// whole range. Rows come back in the order the database returns them, and that order sets the
// group order in countRecord.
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
        // Columns 6 and 11 of the select * row are Result and TestDate; a row whose types do not
        // match is skipped, as countRecordByRecord skips it.
        const QVariant result = query.value(6);
        if (!isIntegerVariant(result))
            continue;
        const QVariant date = query.value(11);
        if (date.metaType().id() != QMetaType::QString)
            continue;
        ReportRecord record;
        record.key = query.value(keyPosition).toString();
        // The range is checked on the 64-bit value before narrowing to int; any other value
        // becomes -1 and is dropped just below.
        record.result = result.toLongLong() >= 0 && result.toLongLong() <= 2 ? result.toInt() : -1;
        record.testDate = parseStoredDate(date.toString());
        if (record.result < 0 || !record.testDate.isValid())
            continue;
        records.append(record);
    }
}

// Returns how many records were counted, not how many were read; records is emptied afterwards so
// the rows are not kept once counted.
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
    // Groups by key, date and result, so each result row carries the count of one key on one day
    // with one result. min(ctid)::text is PostgreSQL's row position as "(block,offset)", which is
    // used to order the groups.
    query.prepare(QStringLiteral("select %1, TestDate, Result, count(*), min(TestTime), min(ctid)::text from value "
                                 "where TestDate between ? and ? and Result between 0 and 2 group by 1, 2, 3")
                      .arg(keyColumn(reportKind)));
    query.addBindValue(startDate.toString(QStringLiteral("yyyy-MM-dd")));
    query.addBindValue(endDate.toString(QStringLiteral("yyyy-MM-dd")));
    if (!query.exec())
        return 0;

    // Compared as a tuple: date text, then time text, then block, then offset, which gives the
    // earliest record of a group.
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
        // Caches each date's period, including -1 for dates outside every period, so each distinct
        // date is parsed only once.
        const int period = known != periodOfDate.constEnd()
                               ? known.value()
                               : periodOfDate.insert(date, periodIndex(parseStoredDate(date))).value();
        if (period < 0)
            continue;
        const QString key = query.value(0).toString();
        // For "(12,3)" the comma is at 3, so mid(1, 2) gives "12" and mid(4, 6 - 3 - 2) gives "3".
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
            // A key met again keeps whichever of its rows has the earliest first record.
            if (first < pending[index].first)
                pending[index].first = first;
        }
        const int n = query.value(3).toInt();
        // Result is already limited to 0..2 by the query, so it indexes the column directly;
        // counted adds up records, not rows.
        pending[index].counts[period][query.value(2).toInt()] += n;
        counted += n;
    }
    // Stable, so keys with identical first records keep the order they were met in.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Pending &a, const Pending &b) { return a.first < b.first; });
    for (const Pending &p : std::as_const(pending)) {
        // groups and groupByKey are rebuilt in the sorted order so the indices stay paired.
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
        // Only for Unlimited: endDate moves forward to the newest stored date so records dated
        // after the PC's day still fall in period 0.
        QSqlQuery newest(db);
        if (newest.exec(QStringLiteral("select max(TestDate) from value")) && newest.next()) {
            const QDate last = QDate::fromString(newest.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
            if (last.isValid() && last > endDate)
                endDate = last;
        }
    }
    // Labels are built after endDate may have moved, and before counting.
    buildPeriodLabels();
    const qint64 fromDays = countFromSummary(db);
    // A negative result means the summary could not be used; PostgreSQL then counts with one
    // grouped query, and any other database counts record by record.
    if (fromDays < 0 && Database::isPostgresql(db))
        return countByGroups(db);
    if (fromDays >= 0)
        return fromDays;
    return countRecordByRecord(db);
}

// Gathers the page's data source, the oldest record day (for Unlimited only) and, for location
// reports, the limits per location.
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
    // Of the groupings only a location has test points, and so limits, of its own.
    if (reportKind != ByLocation)
        return;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select Location, Surface, Lower_ID, Upper_ID from program")))
        return;
    while (query.next()) {
        const QString lower = query.value(2).toString().trimmed();
        const QString upper = query.value(3).toString().trimmed();
        // A program row missing either limit adds nothing; Surface "A" with limits " 5 " and "9"
        // becomes "A 5-9".
        if (lower.isEmpty() || upper.isEmpty())
            continue;
        limitsByKey[query.value(0).toString()].append(query.value(1).toString() + QLatin1Char(' ') + lower
                                                      + QStringLiteral("-") + upper);
    }
}

qint64 ReportAnalysis::countRecordByRecord(const QSqlDatabase &db)
{
    // Labels are built here too, so the method also works when called on its own rather than
    // through countFromDatabase.
    buildPeriodLabels();
    // PostgreSQL, a missing SQLite handle and a failed prepare all fall back to countByQuery,
    // which gives the same groups.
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
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so first and last do not have to outlive the
    // bind.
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
        // The same filters as readRecords: an integer Result from 0 to 2 and a text TestDate,
        // otherwise the row is skipped.
        if (sqlite3_column_type(st, 1) != SQLITE_INTEGER)
            continue;
        const sqlite3_int64 result = sqlite3_column_int64(st, 1);
        if (result < 0 || result > 2)
            continue;
        if (sqlite3_column_type(st, 2) != SQLITE_TEXT)
            continue;
        const char *dateText = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
        const int dateSize = sqlite3_column_bytes(st, 2);
        // A date is parsed only when its bytes differ from the previous row's; haveDate forces the
        // parse on the first row.
        if (!haveDate || size_t(dateSize) != lastDate.size() || std::memcmp(dateText, lastDate.data(), dateSize) != 0) {
            lastDate.assign(dateText, size_t(dateSize));
            lastPeriod = periodIndex(parseStoredDate(QString::fromUtf8(dateText, dateSize)));
            haveDate = true;
        }
        if (lastPeriod < 0)
            continue;

        // The raw key is taken only for rows that will be counted.
        storedKeyRaw(st, 0, raw);

        int group;
        // Consecutive rows with the same raw key reuse the last group without a hash lookup.
        if (lastGroup >= 0 && raw == lastRaw) {
            group = lastGroup;
        } else {
            auto it = groupOfRaw.find(raw);
            if (it != groupOfRaw.end()) {
                group = it->second;
            } else {
                // A raw key met for the first time is turned into text; when another raw value
                // already reads as that text, the existing group is shared.
                const QString key = storedKeyText(st, 0);
                auto named = groupByKey.constFind(key);
                if (named != groupByKey.constEnd()) {
                    group = named.value();
                } else {
                    ReportGroup fresh;
                    fresh.key = key;
                    fresh.counts = QVector<QVector<int>>(periodCount, QVector<int>(3, 0));
                    groups.append(fresh);
                    group = int(groups.size()) - 1;
                    groupByKey.insert(key, group);
                }
                // Remembered by raw bytes, so each distinct stored value is converted to text only
                // once.
                groupOfRaw.emplace(raw, group);
            }
            lastRaw = raw;
            lastGroup = group;
        }
        // result is already known to be 0..2, and lastPeriod is a checked period index.
        ++groups[group].counts[lastPeriod][int(result)];
        ++counted;
    }
    return counted;
}

// The title pieces are the main window's texts: the report is its action.
QString ReportAnalysis::titlePrefix() const
{
    switch (reportKind) {
    case ByUser:
        return QCoreApplication::translate("MainWindow", "User:");
    case ByPlan:
        return QCoreApplication::translate("MainWindow", "Plan:");
    default:
        return QCoreApplication::translate("MainWindow", "Location:");
    }
}

QString ReportAnalysis::periodWord() const
{
    switch (periodKind) {
    case Unlimited:
        return QCoreApplication::translate("MainWindow", "All Data");
    case SpecificRange:
        return QCoreApplication::translate("MainWindow", "Specified Time");
    case Daily:
        return QCoreApplication::translate("MainWindow", "Day Trend");
    case Weekly:
        return QCoreApplication::translate("MainWindow", "Week Trend");
    case Monthly:
        return QCoreApplication::translate("MainWindow", "Month Trend");
    case Yearly:
        return QCoreApplication::translate("MainWindow", "Year Trend");
    default:
        return QString();
    }
}

// Without translation, Weekly with count 4 gives "(4 Week Trend Report)", and Unlimited gives
// "(All Data Report)" with no count; " Report" carries its own leading space.
QString ReportAnalysis::titleSuffix() const
{
    const QString report = QCoreApplication::translate("MainWindow", " Report");
    if (periodKind == Unlimited || periodKind == SpecificRange)
        return QLatin1Char('(') + periodWord() + report + QLatin1Char(')');
    return QLatin1Char('(') + QString::number(periodCount) + QLatin1Char(' ') + periodWord() + report + QLatin1Char(')');
}

// For example "Location: Hall A (4 Week Trend Report)"; addPaperDetails compares against this same
// text, so both must come from here.
QString ReportAnalysis::groupTitle(int group) const
{
    return titlePrefix() + QLatin1Char(' ') + groups.at(group).key + QLatin1Char(' ') + titleSuffix();
}

// Writes vbox as the number of groups and hbox as periodCount, then for each group i a title, the
// comma-joined period labels and the counts. Returns false if an old file cannot be removed or if
// writing fails.
bool ReportAnalysis::writeStatistics(const QString &path) const
{
    // The settings writer merges into an existing file; a report replaces it whole instead.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        return false;
    QSettings file(path, QSettings::IniFormat);
    file.setValue(QStringLiteral("vbox"), int(groups.size()));
    file.setValue(QStringLiteral("hbox"), periodCount);
    const QString names = QStringList(periodLabels.cbegin(), periodLabels.cend()).join(QLatin1Char(','));
    for (int i = 0; i < groups.size(); ++i) {
        QStringList values;
        values.reserve(periodCount * 3);
        // Counts are flattened period by period as pass, caution, fail, so two periods give
        // "p0,c0,f0,p1,c1,f1"; plotFigure::percentages reads them back at period × 3 + k.
        for (const QVector<int> &row : groups.at(i).counts) {
            for (int count : row)
                values.append(QString::number(count));
        }
        const QString n = QString::number(i);
        file.setValue(QStringLiteral("cTitle") + n, groupTitle(i));
        file.setValue(QStringLiteral("cPeriodName") + n, names);
        file.setValue(QStringLiteral("cValue") + n, values.join(QLatin1Char(',')));
    }
    file.sync();
    // The status is checked after sync so that a failed write to disk is reported.
    return file.status() == QSettings::NoError;
}

// Returns false and leaves data untouched unless the file has the same number of groups with the
// same titles, in the same order, as this report.
bool ReportAnalysis::addPaperDetails(StatFileData &data) const
{
    // Only for the file this report wrote: the same groups in the same order.
    if (data.groupCount() != groups.size())
        return false;
    for (int i = 0; i < groups.size(); ++i) {
        if (data.titles.at(i) != groupTitle(i))
            return false;
    }
    // "All" starts with the oldest record rather than the earliest day a report may name.
    const QDate first = periodKind == Unlimited && firstRecordDay.isValid() && firstRecordDay > startDate
        ? firstRecordDay
        : startDate;
    // lastDay is endDate, which countFromDatabase may have moved forward for Unlimited.
    data.firstDay = first;
    data.lastDay = endDate;
    data.periodDays.clear();
    const QVector<QDate> firstDays = periodFirstDays();
    for (int i = 0; i < firstDays.size(); ++i) {
        const QDate last = i == 0 ? endDate : firstDays.at(i - 1).addDays(-1);
        // One (first, last) pair per period, latest first, matching buildPeriodLabels; only
        // Unlimited's single period starts at the adjusted first day.
        data.periodDays.append({i == 0 && periodKind == Unlimited ? first : firstDays.at(i), last});
    }
    data.reportKind = reportKind;
    data.periodKind = periodKind;
    data.periodCount = periodCount;
    data.dataSource = dataSource;
    data.limits.clear();
    for (const ReportGroup &group : groups)
        data.limits.append(limitsByKey.value(group.key).join(QStringLiteral("; ")));
    return true;
}

namespace {

// Whether the plain range query reads the records in date order, through the chronological
// index: the groups' order is their first appearance in that order, which the per-day counts
// keep. Another plan (statistics gathered by hand, an index dropped) means counting records.
bool rangeQueryInDateOrder(sqlite3 *handle)
{
    // Column 3 of each EXPLAIN QUERY PLAN row is its detail text, and exactly one row must use the
    // index over the date range.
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
    // With one row only, the last detail checked is the only one; any extra plan step, such as a
    // temporary sort, makes the result false.
    return steps == 1 && chronological;
}

} // namespace

// Returns -1 whenever the summary cannot be used or a day cannot be ordered, and countFromDatabase
// then falls back; the groups may be left partly filled, but every fallback resets them.
qint64 ReportAnalysis::countFromServerSummary(const QSqlDatabase &db)
{
    if (!ValueSummary::ready(db))
        return -1;
    // Maps the report kind onto the summary's own kind codes, with location as the default.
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
    // Within a day, keys that already have groups are counted at once, while new keys wait here
    // until the day ends so that they can be ordered together.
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
    // Called before day and period move on, so a waiting key's counts still go to the day that
    // just ended. A single new key needs no query.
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
            // Reading stops as soon as every waiting key has its rank, so most days read only a
            // few records.
            while (ranked < int(rank.size()) && dayRecords.next()) {
                auto it = rank.find(dayRecords.value(0).toString());
                if (it != rank.end() && it.value() < 0)
                    it.value() = ranked++;
            }
            // finish releases the result so the next day can run the query again.
            dayRecords.finish();
            if (ranked < int(rank.size()))
                return false;  // the day's records changed under us
            // Ranks are unique and all are set by now, so the new groups follow their first record
            // of the day.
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
            // A day outside every period gets -1, and its rows, new keys included, are skipped.
            period = periodIndex(parseStoredDate(date));
        }
        if (period < 0)
            continue;
        const std::array<qint64, 3> counts = {days.value(2).toLongLong(), days.value(3).toLongLong(),
                                              days.value(4).toLongLong()};
        // counted adds up records, from the day's three counts.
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

// The SQLite path needs a direct handle, a ready summary and a date-ordered range plan; without
// them it returns -1 so that records are counted one by one.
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
    // Written as a range on one day, the same form as the plain range query, so its records come
    // in that query's order.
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
            // Several groups start on this day: their order is that of their first record.
            std::set<QString> open;
            for (const NewKey &k : fresh)
                open.insert(k.key);
            // Reset and rebind before each use, since the same statement serves every day that
            // needs ordering.
            sqlite3_stmt *rs = dayRecords.statement;
            sqlite3_reset(rs);
            sqlite3_bind_text(rs, 1, day.data(), int(day.size()), SQLITE_TRANSIENT);
            // Applies the same Result filter as countRecordByRecord; each waiting key becomes a
            // group at its first qualifying record, which sets the order directly.
            while (!open.empty() && sqlite3_step(rs) == SQLITE_ROW) {
                if (sqlite3_column_type(rs, 1) != SQLITE_INTEGER)
                    continue;
                const sqlite3_int64 result = sqlite3_column_int64(rs, 1);
                if (result < 0 || result > 2)
                    continue;
                const QString key = storedKeyText(rs, 0);
                if (open.erase(key))
                    addGroup(key);
            }
            if (!open.empty())
                return false;  // the day's records changed under us
        }
        for (const NewKey &k : fresh) {
            // After ordering, every waiting key already has a group; with a single new key it is
            // created here instead.
            auto found = groupByKey.constFind(k.key);
            const int group = found != groupByKey.constEnd() ? found.value() : addGroup(k.key);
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
            // A new date settles the previous day first, then takes its own period.
            period = periodIndex(parseStoredDate(QString::fromUtf8(dateText, dateSize)));
        }
        if (period < 0)
            continue;
        const std::array<qint64, 3> counts = {sqlite3_column_int64(st, 2), sqlite3_column_int64(st, 3),
                                              sqlite3_column_int64(st, 4)};
        counted += counts[0] + counts[1] + counts[2];
        storedKeyRaw(st, 1, raw);
        // groupOfRaw only holds keys that already have a group; rows of a still-waiting key go
        // back through the text lookup and the fresh list.
        auto it = groupOfRaw.find(raw);
        if (it == groupOfRaw.end()) {
            const QString key = storedKeyText(st, 1);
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
            // Once the group exists, the raw key is cached so later rows skip the text conversion.
            it = groupOfRaw.emplace(raw, named.value()).first;
        }
        for (int r = 0; r < 3; ++r)
            groups[it->second].counts[period][r] += int(counts[size_t(r)]);
    }
    if (!settleDay())
        return -1;
    return counted;
}
