#pragma once
#include <QByteArray>
#include <QDate>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// What a statistics file holds, one entry per group in file order.
struct StatFileData
{
    QVector<QString> titles;
    QVector<QStringList> periodNameLists;
    QVector<QStringList> valueLists;

    // What paper says besides the file's own keys, known only to the program that has just made
    // the report (ReportAnalysis::addPaperDetails); a file opened later has none of it: the dates
    // are then invalid, the kinds -1 and the lists empty.
    QVector<QString> limits;  // the limits in force of each group in words; empty where none
    QDate firstDay;
    QDate lastDay;
    QVector<QPair<QDate, QDate>> periodDays;  // first and last day of each period, in file order
    int reportKind = -1;
    int periodKind = -1;
    int periodCount = 0;
    QString dataSource;

    int groupCount() const { return int(titles.size()); }
};

// Reads statistics files (".sta", Qt's INI settings format).
//
// The open-file action lets a user pick any file, so everything in it is outside input. Limits that
// keep a hostile or mistaken file from exhausting memory or time (a real report is a few hundred
// kilobytes at most):
// - only regular files of at most maxFileSize bytes are read (QSettings would read a device or a
//   pipe such as /dev/zero until memory runs out);
// - "vbox" below 1, missing or not a number gives no groups; a larger "vbox" than the groups
//   actually in the file gives one group per index below "vbox" for which at least one of
//   "cTitle", "cPeriodName" or "cValue" is present, in index order;
// - at most maxGroups groups are read, the lowest indexes first;
// - a group keeps at most maxPeriods period names, and at most three values per period name.
class StatFileReader
{
public:
    static constexpr qint64 maxFileSize = 8 * 1024 * 1024;
    static constexpr int maxGroups = 10000;
    static constexpr int maxPeriods = 1000;

    // An empty path, a missing, unreadable, oversized or not regular file all give no groups.
    static StatFileData read(const QString &path);
    // The same on file contents already in memory.
    static StatFileData parse(const QByteArray &contents);
};
