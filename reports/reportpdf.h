#pragma once
#include "reports/statfilereader.h"

#include <QString>

// A report as a PDF document: one A4 landscape page per group, drawn as vectors by the same code
// that paints the chart window, so titles, period names and percentages stay real text.
namespace ReportPdf {

// "<report name>.pdf" beside the statistics file it was made from.
QString proposedPath(const QString &statisticsPath);

// Writes the whole report, each page laid out on A4 landscape at 96 dots per inch, so every PDF
// looks the same whatever screen made it; an existing file is replaced only once the new one is complete.
// kind and showLabel are the chart window's choices (0 histogram, 1 pie, 2 line). Returns false
// when the report has no groups or the file cannot be written.
bool write(const QString &pdfPath, const StatFileData &data, int kind, bool showLabel,
           const QString &documentTitle);

}
