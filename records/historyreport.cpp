#include "historyreport.h"

#include "records/historywindow.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

struct Column
{
    int position;  // HistoryModel::Column
    double share;  // of the line's width
};

// The hashes stay in the CSV export: on paper they would crowd out what a reader looks for.
const Column columns[] = {
    {HistoryModel::Number, 0.06}, {HistoryModel::Time, 0.12},    {HistoryModel::OsUser, 0.09},
    {HistoryModel::Administrator, 0.07}, {HistoryModel::Event, 0.13}, {HistoryModel::Subject, 0.18},
    {HistoryModel::Details, 0.35},
};

QString cellText(const QSqlQuery &query, int position)
{
    const QVariant value = query.value(position);
    switch (position) {
    case HistoryModel::Time:
        return HistoryModel::timeText(value.toString());
    case HistoryModel::Administrator:
        return HistoryModel::administratorText(value);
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
    entryCount = count ? count() : 0;
    if (entryCount < 0)
        return false;

    QFont bodyFont(QStringLiteral("Sans Serif"));
    bodyFont.setPointSizeF(8);
    // No ligatures: a word copied or searched in the PDF is spelt as typed.
    bodyFont.setStyleStrategy(QFont::PreferNoShaping);
    QFont boldFont = bodyFont;
    boldFont.setBold(true);
    QFont titleFont = bodyFont;
    titleFont.setPointSizeF(13);
    titleFont.setBold(true);

    QPageLayout layout = device->pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(QMarginsF(12, 12, 12, 12));
    layout.setOrientation(QPageLayout::Landscape);
    device->setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(device))
        return false;
    const QRectF page = QRectF(QPointF(0, 0), QSizeF(painter.viewport().size()));
    const QFontMetricsF body(bodyFont, device);
    const QFontMetricsF bold(boldFont, device);
    const double pad = body.averageCharWidth();

    const QStringList titles = {HistoryWindow::tr("No."),     HistoryWindow::tr("Time"),    HistoryWindow::tr("OS user"),
                                HistoryWindow::tr("Administrator"), HistoryWindow::tr("Event"), HistoryWindow::tr("Subject"),
                                HistoryWindow::tr("Details")};
    QList<double> widths;
    for (const Column &c : columns)
        widths.append(page.width() * c.share);

    const double rowHeight = std::ceil(body.height() * 1.35);
    const double titleHeight = QFontMetricsF(titleFont, device).height() * 1.5;
    const int headerLines = subjectText.isEmpty() ? 3 : 4;
    const double headerBlock = titleHeight + headerLines * rowHeight + rowHeight / 2;
    const double footerHeight = rowHeight * 1.5;
    const int rowsPerPage = std::max(1, int((page.height() - footerHeight - rowHeight) / rowHeight));
    const int rowsFirstPage = std::max(1, int((page.height() - footerHeight - headerBlock - rowHeight) / rowHeight));
    pageCount = 1;
    if (entryCount > rowsFirstPage)
        pageCount += int((entryCount - rowsFirstPage + rowsPerPage - 1) / rowsPerPage);

    const QString printed = tr("Printed: %1").arg(QLocale().toString(printedAt, QStringLiteral("yyyy-MM-dd hh:mm")));
    auto drawFooter = [&](int number) {
        painter.setFont(bodyFont);
        const QRectF line(0, page.height() - rowHeight, page.width(), rowHeight);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, printed);
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, tr("Page %1 of %2").arg(number).arg(pageCount));
    };
    auto drawColumnTitles = [&](double y) {
        painter.setFont(boldFont);
        painter.fillRect(QRectF(0, y, page.width(), rowHeight), QColor(225, 225, 225));
        double x = 0;
        for (int i = 0; i < titles.size(); ++i) {
            const QRectF cell(x + pad, y, widths.at(i) - 2 * pad, rowHeight);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             bold.elidedText(titles.at(i), Qt::ElideRight, cell.width()));
            x += widths.at(i);
        }
        painter.drawLine(QPointF(0, y + rowHeight), QPointF(page.width(), y + rowHeight));
        painter.setFont(bodyFont);
        return y + rowHeight;
    };
    auto headerLine = [&](double y, const QString &text) {
        painter.drawText(QRectF(0, y, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         body.elidedText(text, Qt::ElideRight, page.width()));
        return y + rowHeight;
    };

    painter.setFont(titleFont);
    painter.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, tr("History"));
    painter.setFont(bodyFont);
    double y = titleHeight;
    if (!subjectText.isEmpty())
        y = headerLine(y, subjectText);
    y = headerLine(y, tr("Date range: %1").arg(rangeText));
    y = headerLine(y, tr("Text filter: %1").arg(filterText.isEmpty() ? tr("none") : filterText));
    headerLine(y, tr("Entries: %1").arg(entryCount));
    y = drawColumnTitles(headerBlock);

    QSqlQuery query = rows();
    query.setForwardOnly(true);
    if (!query.exec()) {
        painter.end();
        return false;
    }
    int pageNumber = 1;
    int rowsOnPage = 0;
    int rowsThisPage = rowsFirstPage;
    qint64 drawn = 0;
    while (query.next()) {
        if (rowsOnPage == rowsThisPage) {
            drawFooter(pageNumber);
            if (progress && !progress(pageNumber, pageCount)) {
                painter.end();
                return false;
            }
            if (!device->newPage()) {
                painter.end();
                return false;
            }
            ++pageNumber;
            rowsOnPage = 0;
            rowsThisPage = rowsPerPage;
            y = drawColumnTitles(0);
        }
        double x = 0;
        for (int i = 0; i < int(std::size(columns)); ++i) {
            const QRectF cell(x + pad, y, widths.at(i) - 2 * pad, rowHeight);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             body.elidedText(cellText(query, columns[i].position), Qt::ElideRight, cell.width()));
            x += widths.at(i);
        }
        y += rowHeight;
        ++rowsOnPage;
        ++drawn;
    }
    if (drawn == 0)
        painter.drawText(QRectF(0, y, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         tr("No entries match the filters."));
    // Entries written between the count and the listing do not change the numbering.
    pageCount = std::max(pageCount, pageNumber);
    drawFooter(pageNumber);
    if (progress)
        progress(pageNumber, pageCount);
    return painter.end();
}

bool HistoryReport::writePdf(const QString &path, const Progress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(tr("History"));
        writer.setCreator(QCoreApplication::applicationName());
        ok = render(&writer, progress);
    }
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
