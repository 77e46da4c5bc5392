#include "reportanalysis.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

// The periods, keys and titles of a report, counting records into groups and the statistics
// file. Reading the records from the database: reportanalysis_database.cpp; counting from the
// per-day counts: reportanalysis_summary.cpp.

namespace {

QString labelDate(const QDate &date)
{
    return date.toString(QStringLiteral("yy/MM/dd"));
}

} // namespace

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
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return QDate();
    }
    const int year = QStringView(text).mid(0, 4).toInt();
    const int month = QStringView(text).mid(5, 2).toInt();
    const int day = QStringView(text).mid(8, 2).toInt();
    return QDate(year, month, day);
}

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
    if (noSave)
        return dataDir + QStringLiteral("tmpsta");
    return reportDir + fileName + QStringLiteral(".sta");
}

QVector<QDate> ReportAnalysis::periodFirstDays() const
{
    QVector<QDate> days;
    switch (periodKind) {
    case Unlimited:
    case SpecificRange:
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
    if (!date.isValid() || !endDate.isValid() || date > endDate)
        return -1;
    qint64 index = -1;
    switch (periodKind) {
    case Unlimited:
    case SpecificRange:
        index = date < startDate ? -1 : 0;
        break;
    case Daily:
        index = date.daysTo(endDate);
        break;
    case Weekly:
        index = date.daysTo(endDate) / 7;
        break;
    case Monthly:
    case Yearly: {
        QDate d = endDate;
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

void ReportAnalysis::resetGroups()
{
    groups.clear();
    groupByKey.clear();
}

int ReportAnalysis::groupFor(const QString &key)
{
    auto found = groupByKey.constFind(key);
    if (found != groupByKey.constEnd())
        return found.value();
    ReportGroup fresh;
    fresh.key = key;
    fresh.counts = QVector<QVector<int>>(periodCount, QVector<int>(3, 0));
    groups.append(fresh);
    groupByKey.insert(key, int(groups.size()) - 1);
    return int(groups.size()) - 1;
}

bool ReportAnalysis::countRecord(const ReportRecord &record)
{
    if (record.result < 0 || record.result > 2)
        return false;
    const int period = periodIndex(record.testDate);
    if (period < 0)
        return false;
    ++groups[groupFor(record.key)].counts[period][record.result];
    return true;
}

void ReportAnalysis::countRecords()
{
    resetGroups();
    for (const ReportRecord &record : std::as_const(records))
        countRecord(record);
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

QString ReportAnalysis::titleSuffix() const
{
    const QString report = QCoreApplication::translate("MainWindow", " Report");
    if (periodKind == Unlimited || periodKind == SpecificRange)
        return QLatin1Char('(') + periodWord() + report + QLatin1Char(')');
    return QLatin1Char('(') + QString::number(periodCount) + QLatin1Char(' ') + periodWord() + report + QLatin1Char(')');
}

QString ReportAnalysis::groupTitle(int group) const
{
    return titlePrefix() + QLatin1Char(' ') + groups.at(group).key + QLatin1Char(' ') + titleSuffix();
}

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
    return file.status() == QSettings::NoError;
}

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
    data.firstDay = first;
    data.lastDay = endDate;
    data.periodDays.clear();
    const QVector<QDate> firstDays = periodFirstDays();
    for (int i = 0; i < firstDays.size(); ++i) {
        const QDate last = i == 0 ? endDate : firstDays.at(i - 1).addDays(-1);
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
