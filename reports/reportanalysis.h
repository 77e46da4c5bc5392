#pragma once
#include "reports/statfilereader.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

// One stored test record as the report counts it.
struct ReportRecord
{
    QString key;     // location, user ID or plan name, by report kind
    int result = 0;  // 0 pass, 1 caution, 2 fail
    QDate testDate;
};

// Pass, caution and fail counters of one group (location, user or plan), one row per period.
struct ReportGroup
{
    QString key;
    QVector<QVector<int>> counts;  // [period][0 pass, 1 caution, 2 fail]
};

// The statistics behind one trend report and the ".sta" file that carries them to the charts.
// Periods are numbered back from the end of the range: period 0 ends on endDate.
class ReportAnalysis
{
public:
    enum ReportKind { ByLocation = 0, ByUser = 1, ByPlan = 2 };
    enum PeriodKind { Unlimited = 0, SpecificRange = 1, Daily = 2, Weekly = 3, Monthly = 4, Yearly = 5 };

    int reportKind = ByLocation;
    int periodCount = 1;
    int periodKind = Unlimited;
    QDate startDate;
    QDate endDate;

    QList<ReportRecord> records;
    QList<ReportGroup> groups;
    QVector<QString> periodLabels;
    // Where the records came from (PageFrame::dataSourceText), for the statistics file.
    QString dataSource;
    // The test points' limits of each group key ("Surface lower-upper"), where the grouping has
    // them (locations), from table `program`.
    QHash<QString, QStringList> limitsByKey;
    // The oldest record's day, for "All Data" reports.
    QDate firstRecordDay;

    // The first day of a report of `count` periods of `periodKind` ending on `end`. For the
    // kinds without periods the start shown stays, unless the end moved before it.
    static QDate periodStartDate(int periodKind, int count, const QDate &end, const QDate &shownStart);

    // The date of a record as stored ("yyyy-MM-dd", a real calendar day); invalid otherwise.
    static QDate parseStoredDate(const QString &text);

    // Column of table `value` that groups the records of a report kind, and its position.
    static QString keyColumn(int reportKind);
    static int keyColumnPosition(int reportKind);

    // Whether `name` can be the plain name of a file in the report folder once ".sta" is added:
    // no path separator, not "." or "..", no character the file system refuses, not too long.
    static bool isPlainFileName(const QString &name);

    // Where a report goes: "tmpsta" in the data folder when it is not saved, otherwise
    // reportDir + name + ".sta". Both folders end with a separator.
    static QString statisticsPath(const QString &dataDir, const QString &reportDir, const QString &fileName,
                                  bool noSave);

    void buildPeriodLabels();
    // First day of each period, period 0 first (the last day of period i is the day before
    // the first day of period i - 1, and endDate for period 0).
    QVector<QDate> periodFirstDays() const;
    // Period of a record date: 0 .. periodCount - 1, or -1 when the date lies in none.
    int periodIndex(const QDate &date) const;

    // Counts one record into its group, creating the group at the end when its key is new.
    // Records outside every period or with a result other than 0, 1 or 2 are not counted.
    bool countRecord(const ReportRecord &record);
    // Counts `records` in list order (groups emptied first).
    void countRecords();

    // Reads the records of the range from table `value` in the order the database returns
    // them for the plain range query, skipping records whose date does not parse.
    void readRecords(const QSqlDatabase &db);
    // Builds the labels and counts the range straight from the database, without keeping
    // the records: the same groups in the same order as readRecords() + countRecords(),
    // much faster. Returns the number of records counted.
    qint64 countFromDatabase(const QSqlDatabase &db);

    // The same reading every record of the range, without the per-day counts.
    qint64 countRecordByRecord(const QSqlDatabase &db);
    // The same from the per-day counts the database keeps, reading days instead of records;
    // -1 (and nothing counted) when those counts are not complete or cannot give the same order.
    qint64 countFromSummary(const QSqlDatabase &db);

    QString titlePrefix() const;
    QString periodWord() const;
    QString titleSuffix() const;
    QString groupTitle(int group) const;

    // Writes the statistics file from scratch (an older file of that name is removed first, so
    // none of its keys survive). Returns false when it could not be written completely.
    bool writeStatistics(const QString &path) const;
    // Adds what paper says besides the counts (full days of the range and of each period, the
    // kinds, the data source, the limits) to the statistics file this report wrote, as read back.
    // False, and nothing added, when data holds other groups.
    bool addPaperDetails(StatFileData &data) const;

    // Reads what paper says besides the counts: dataSource, limitsByKey and firstRecordDay. Kept
    // apart from the counting, which must give the same file whichever way it counts.
    void readPaperDetails(const QSqlDatabase &db);

private:
    void resetGroups();
    // The position of the group of key in groups, a new group at the end when the key is new.
    int groupFor(const QString &key);
    qint64 countByQuery(const QSqlDatabase &db);
    qint64 countByGroups(const QSqlDatabase &db);
    qint64 countFromServerSummary(const QSqlDatabase &db);


    QHash<QString, int> groupByKey;  // key -> position in groups
};
