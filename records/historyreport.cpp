/*
 * Draws the History list as a landscape, paged table on a printer or into a PDF file. render first
 * asks count for the number of entries so that PagedList can work out the pages, then runs the
 * rows query once, forward-only, and draws each entry's cells. Cell text goes through the same
 * HistoryModel text functions the window uses. A cancel through progress stops the drawing and
 * makes render return false. writePdf wraps render so it writes to a file.
 */
#include "historyreport.h"

#include "records/historywindow.h"
#include "reports/pageframe.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The eight shares add up to 1.00 (0.04+0.12+0.08+0.11+0.07+0.12+0.16+0.30), so the table spans
// the full body width; a changed share must be offset elsewhere to keep that.
struct Column
{
    int position;  // HistoryModel::Column
    double share;  // of the line's width
};

// The hashes stay in the CSV export: on paper they would crowd out what a reader looks for.
const Column columns[] = {
    {HistoryModel::Number, 0.04},        {HistoryModel::Time, 0.12},  {HistoryModel::OsUser, 0.08},
    {HistoryModel::Person, 0.11},        {HistoryModel::Administrator, 0.07}, {HistoryModel::Event, 0.12},
    {HistoryModel::Subject, 0.16},       {HistoryModel::Details, 0.30},
};

// Formats one cell as the window shows it. Person and Subject read their companion columns
// (PersonRole, Details) from the same row, so the query must select those too; Number and OS user
// fall to the default and print as stored.
QString cellText(const QSqlQuery &query, int position)
{
    const QVariant value = query.value(position);
    switch (position) {
    case HistoryModel::Time:
        return HistoryModel::timeText(value.toString());
    case HistoryModel::Administrator:
        return HistoryModel::administratorText(value);
    case HistoryModel::Person:
        return HistoryModel::personText(value.toString(), query.value(HistoryModel::PersonRole).toString());
    case HistoryModel::Event:
        return HistoryModel::eventText(value.toString());
    case HistoryModel::Subject:
        return HistoryModel::subjectText(value.toString(), query.value(HistoryModel::Details).toString());
    case HistoryModel::Details:
        return HistoryModel::detailsText(query.value(HistoryModel::Event).toString(), value.toString());
    default:
        return value.toString();
    }
}

}

bool HistoryReport::render(QPagedPaintDevice *device, const Progress &progress)
{
    // With no count function the report has zero entries; a negative count is treated as a failed
    // read, and nothing is drawn.
    entryCount = count ? count() : 0;
    if (entryCount < 0)
        return false;

    // Set before painter.begin, so the first page already uses landscape with 12 mm margins,
    // whatever orientation the print dialog chose.
    QPageLayout layout = device->pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(QMarginsF(12, 12, 12, 12));
    layout.setOrientation(QPageLayout::Landscape);
    device->setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(device))
        return false;
    PageFrame frame = PageFrame::forDatabase(db);
    frame.generatedAt = printedAt;
    frame.kind = tr("History");
    frame.dateRange = rangeText;
    frame.signature = signature;
    frame.prepare(device, QRectF(QPointF(0, 0), QSizeF(painter.viewport().size())));
    const QFontMetricsF body(frame.bodyFont, device);

    const QStringList titles = {HistoryWindow::tr("No."),     HistoryWindow::tr("Time"),
                                HistoryWindow::tr("OS user"), HistoryWindow::tr("Person"),
                                HistoryWindow::tr("Administrator"), HistoryWindow::tr("Event"),
                                HistoryWindow::tr("Subject"), HistoryWindow::tr("Details")};
    QList<double> widths;
    // Widths are in the frame's body units: a body 1000 wide gives Details 300 and No. 40.
    for (const Column &c : columns)
        widths.append(frame.body().width() * c.share);

    QStringList intro;
    if (!subjectText.isEmpty())
        intro << subjectText;
    intro << tr("Text filter: %1").arg(filterText.isEmpty() ? tr("none") : filterText)
          << tr("Entries: %1").arg(entryCount);
    PagedList list(painter, device, frame, titles, widths, intro);
    // The page total is estimated from entryCount before any row is drawn; finish later returns
    // the number of pages actually used.
    pageCount = list.pagesFor(entryCount);
    list.begin(pageCount);

    QSqlQuery query = rows();
    query.setForwardOnly(true);
    if (!query.exec()) {
        painter.end();
        return false;
    }
    qint64 drawn = 0;
    while (query.next()) {
        // nextRow returns false when progress reports a cancel; the painter is ended so the device
        // is released before returning.
        if (!list.nextRow(progress)) {
            painter.end();
            return false;
        }
        for (int i = 0; i < int(std::size(columns)); ++i) {
            const QRectF cell = list.cell(i);
            // Long text is cut with an ellipsis at the cell width, so each entry stays on one
            // line; the full details remain in the window's tooltip.
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             body.elidedText(cellText(query, columns[i].position), Qt::ElideRight, cell.width()));
        }
        ++drawn;
    }
    // An empty result still gives a page, with a note in place of the rows.
    if (drawn == 0)
        painter.drawText(list.line(), Qt::AlignLeft | Qt::AlignVCenter, tr("No entries match the filters."));
    pageCount = list.finish(progress);
    return painter.end();
}

bool HistoryReport::writePdf(const QString &path, const Progress &progress)
{
    // progress is captured by reference; this is sound because it is a parameter and outlives the
    // writePdfFile call.
    return PageFrame::writePdfFile(path, tr("History"), [&](QPagedPaintDevice *device) { return render(device, progress); });
}
