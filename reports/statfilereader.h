#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// What a statistics file holds, one entry per group in file order.
struct StatFileData
{
    QVector<QString> titles;
    QVector<QStringList> periodNameLists;
    QVector<QStringList> valueLists;

    int groupCount() const { return int(titles.size()); }
};

// Reads statistics files (".sta", Qt's INI settings format).
//
// The open-file action lets a user pick any file, so everything in it is outside input. The file
// is parsed here rather than through QSettings: QSettings turns "@Variant(...)" values into
// QDataStream objects, and a crafted one can ask for gigabytes of memory before a single key is
// returned. Plain strings, quoted strings, escapes, comments, sections and unquoted comma lists are
// read the way QSettings writes and reads them, so every file the program writes reads back the same.
//
// Limits that keep a hostile file from exhausting memory or time (a real report is a few hundred
// kilobytes at most):
// - a file larger than maxFileSize is not read at all;
// - "vbox" below 1, missing or not a number gives no groups; a larger "vbox" than the groups
//   actually in the file gives one group per index below "vbox" for which at least one of
//   "cTitle", "cPeriodName" or "cValue" is present, in index order;
// - a group keeps at most maxPeriods period names, and at most three values per period name.
class StatFileReader
{
public:
    static constexpr qint64 maxFileSize = 16 * 1024 * 1024;
    static constexpr int maxPeriods = 1000;

    // An empty path, a missing, unreadable or oversized file all give no groups.
    static StatFileData read(const QString &path);
    // The same on file contents already in memory.
    static StatFileData parse(const QByteArray &contents);

    // The value of one key of the general section as the reader sees it (empty when missing),
    // for tests that compare the reader with QSettings.
    static QString valueOf(const QByteArray &contents, const QString &key, bool *found = nullptr);
};
