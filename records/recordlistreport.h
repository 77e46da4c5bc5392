#pragma once
#include "reports/pageframe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class QPagedPaintDevice;

// The record list on paper (a printer or a PDF file): the records of one listing statement, in
// its order, in the page frame every paper of the program shares, with the filters and the result
// counts above the list on the first page. Rows are read forward and drawn as they come, one
// page at a time, so a million records never sit in memory together.
class RecordListReport
{
    Q_DECLARE_TR_FUNCTIONS(RecordListReport)

public:
    struct Column
    {
        int position = 0;  // column of table `value`
        QString title;
    };

    QSqlDatabase db;
    QString statement;    // the listing's SELECT over table `value`, with its filter and order
    QString filter;       // the same filter without "WHERE", for the counts; empty for all records
    QList<Column> columns;
    QString rangeText;    // e.g. "2024-01-01 - 2024-03-31"
    QString filterText;   // the active filters in words, or empty
    QDateTime printedAt = QDateTime::currentDateTime();
    // Drawn on every page when signed (its range, when empty, is the one printed).
    PageFrame::Signature signature;

    // Filled by render(): the counts in the header.
    qint64 passCount = 0;
    qint64 cautionCount = 0;
    qint64 failCount = 0;
    qint64 recordCount = 0;
    int pageCount = 0;
    QDate firstDate;  // the records' first and last test date when every record is listed
    QDate lastDate;
    QString printedRange;  // the header's date range as drawn

    // Called after every page with (pages done, pages in all); returning false cancels.
    using Progress = std::function<bool(int, int)>;

    // Lays the list out (portrait when the columns fit, landscape otherwise), then draws it on
    // the device. False when cancelled or when the database or the device fails.
    bool render(QPagedPaintDevice *device, const Progress &progress = {});

    // Writes the list as a PDF file, replacing an existing file only once the new one is complete.
    bool writePdf(const QString &path, const Progress &progress = {});

    // The word of the Result column for a stored value, as the record table shows it.
    static QString resultText(const QVariant &value);

private:
    bool readCounts();
};
