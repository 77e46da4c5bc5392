#pragma once
#include "reports/pageframe.h"
#include "reports/statfilereader.h"

#include <QSqlDatabase>
#include <QString>

// A report as a PDF document: one A4 landscape page per group in the page frame every paper of the
// program shares, the group's chart (cells drawn by the same code as the chart window's, periods
// oldest first, a period without records marked instead of drawn as 0 %) above a table of its
// numbers. Everything is vectors, so titles, dates and figures stay real text.
namespace ReportPdf {

// The header and footer of a report's pages: site, data source (the file's own when it names
// one, else db's), date range, kind and grouping.
PageFrame frameFor(const StatFileData &data,
                   const QSqlDatabase &db
                   = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false));

// "<report name>.pdf" beside the statistics file it was made from.
QString proposedPath(const QString &statisticsPath);

// Writes the whole report, each page laid out on A4 landscape at 96 dots per inch, so every PDF
// looks the same whatever screen made it; an existing file is replaced only once the new one is complete.
// kind and showLabel are the chart window's choices (0 histogram, 1 pie, 2 line). db names the
// data source in the header when the statistics file does not. Returns false when the report has
// no groups or the file cannot be written; *pagesWritten gets the number of pages.
bool write(const QString &pdfPath, const StatFileData &data, int kind, bool showLabel, const QString &documentTitle,
           const QSqlDatabase &db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false),
           int *pagesWritten = nullptr, const PageFrame::Signature &signature = {});

// The report's days as its pages' header gives them ("2024-03-18 - 2024-03-31").
QString dateRange(const StatFileData &data);

}
