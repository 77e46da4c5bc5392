#pragma once
#include "reports/pageframe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>

class QPagedPaintDevice;

// The History window's list on paper (a printer or a PDF file): the entries of its listing, in
// its order, as the window shows them (local times, translated events, subjects and details),
// in the page frame every paper of the program shares, with the text filter above the list.
// Rows are read forward and drawn as they come, so a long trail never sits in memory.
class HistoryReport
{
    Q_DECLARE_TR_FUNCTIONS(HistoryReport)

public:
    // The listing's statement with its values bound, not yet run, and the number of its rows.
    std::function<QSqlQuery()> rows;
    std::function<qint64()> count;
    QSqlDatabase db;      // where the trail is kept: the page header names it
    QString subjectText;  // the record whose history this is, or empty
    QString rangeText;    // e.g. "2024-01-01 - 2024-03-31"
    QString filterText;   // the text filter, or empty
    QDateTime printedAt = QDateTime::currentDateTime();
    // Drawn on every page when signed (its range, when empty, is rangeText).
    PageFrame::Signature signature;

    // Filled by render().
    qint64 entryCount = 0;
    int pageCount = 0;

    // Called after every page with (pages done, pages in all); returning false cancels.
    using Progress = std::function<bool(int, int)>;

    // Draws the list across landscape pages. False when cancelled or when the database or the
    // device fails.
    bool render(QPagedPaintDevice *device, const Progress &progress = {});
    // Writes the list as a PDF file, replacing an existing file only once the new one is complete.
    bool writePdf(const QString &path, const Progress &progress = {});
};
