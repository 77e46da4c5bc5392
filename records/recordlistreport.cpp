#include "recordlistreport.h"

#include "records/myitemdelegate.h"
#include "store/valuecolumns.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

// Rows looked at to size the columns; the rest are elided to fit when wider.
constexpr int sampledRows = 500;

}

QString RecordListReport::resultText(const QVariant &value)
{
    bool known = false;
    const int code = value.toInt(&known);
    return MyItemDelegate::resultWord(known && !value.isNull() ? code : -1).trimmed();
}

bool RecordListReport::readCounts()
{
    passCount = cautionCount = failCount = recordCount = 0;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT Result, count(*) FROM value");
    if (!filter.isEmpty())
        sql += QStringLiteral(" WHERE ") + filter;
    sql += QStringLiteral(" GROUP BY Result");
    if (!query.exec(sql))
        return false;
    while (query.next()) {
        const qint64 n = query.value(1).toLongLong();
        recordCount += n;
        const QString word = resultText(query.value(0));
        if (word == resultText(0))
            passCount += n;
        else if (word == resultText(1))
            cautionCount += n;
        else if (word == resultText(2))
            failCount += n;
    }
    return true;
}

bool RecordListReport::render(QPagedPaintDevice *device, const Progress &progress)
{
    if (!readCounts())
        return false;

    QFont bodyFont(QStringLiteral("Sans Serif"));
    bodyFont.setPointSizeF(8);
    // No ligatures: a word copied or searched in the PDF is spelt as typed ("fi", not one glyph).
    bodyFont.setStyleStrategy(QFont::PreferNoShaping);
    QFont boldFont = bodyFont;
    boldFont.setBold(true);
    QFont titleFont = bodyFont;
    titleFont.setPointSizeF(13);
    titleFont.setBold(true);

    const QFontMetricsF body(bodyFont, device);
    const QFontMetricsF bold(boldFont, device);
    const double pad = body.averageCharWidth();

    // Natural width of each column: its title and the widest of the first rows.
    QList<double> widths;
    // The result column also holds the coloured marker.
    const double markerRoom = body.height() * 0.6 + pad / 2;
    for (const Column &c : std::as_const(columns))
        widths.append(bold.horizontalAdvance(c.title) + 2 * pad);
    {
        QSqlQuery sample(db);
        sample.setForwardOnly(true);
        if (!sample.exec(statement))
            return false;
        for (int row = 0; row < sampledRows && sample.next(); ++row) {
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = sample.value(columns.at(i).position);
                const bool result = columns.at(i).position == ValueColumn::Result;
                const QString text = result ? resultText(v) : v.toString();
                widths[i] = std::max(widths[i], body.horizontalAdvance(text) + 2 * pad + (result ? markerRoom : 0));
            }
        }
    }

    QPageLayout layout = device->pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(QMarginsF(12, 12, 12, 12));
    layout.setOrientation(QPageLayout::Portrait);
    const int dpi = device->logicalDpiX();
    double natural = 0;
    for (double w : std::as_const(widths))
        natural += w;
    if (natural > layout.paintRectPixels(dpi).width())
        layout.setOrientation(QPageLayout::Landscape);
    device->setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(device))
        return false;
    const QRectF page = QRectF(QPointF(0, 0), QSizeF(painter.viewport().size()));

    // Columns keep their natural width when the line has room (the rest is shared out in
    // proportion); otherwise only the widest are narrowed, to one common width, so that short
    // values such as the result words stay whole and a long note is shortened instead.
    double sum = 0;
    for (double w : std::as_const(widths))
        sum += w;
    if (sum > 0 && sum <= page.width()) {
        for (double &w : widths)
            w *= page.width() / sum;
    } else if (sum > 0) {
        QList<double> sorted = widths;
        std::sort(sorted.begin(), sorted.end());
        double cap = page.width() / sorted.size();
        double below = 0;
        for (int i = 0; i < sorted.size(); ++i) {
            const double rest = (page.width() - below) / (sorted.size() - i);
            if (sorted.at(i) > rest) {
                cap = rest;
                break;
            }
            below += sorted.at(i);
        }
        for (double &w : widths)
            w = std::min(w, cap);
    }

    const double rowHeight = std::ceil(body.height() * 1.35);
    const double titleHeight = QFontMetricsF(titleFont, device).height() * 1.5;
    const double headerBlock = titleHeight + 3 * rowHeight + rowHeight / 2;
    const double footerHeight = rowHeight * 1.5;
    const double tableTop = 0;
    const int rowsPerPage = std::max(1, int((page.height() - footerHeight - tableTop - rowHeight) / rowHeight));
    const int rowsFirstPage = std::max(1, int((page.height() - footerHeight - headerBlock - rowHeight) / rowHeight));
    pageCount = 1;
    if (recordCount > rowsFirstPage)
        pageCount += int((recordCount - rowsFirstPage + rowsPerPage - 1) / rowsPerPage);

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
        for (int i = 0; i < columns.size(); ++i) {
            const QRectF cell(x + pad, y, widths.at(i) - 2 * pad, rowHeight);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             bold.elidedText(columns.at(i).title, Qt::ElideRight, cell.width()));
            x += widths.at(i);
        }
        painter.drawLine(QPointF(0, y + rowHeight), QPointF(page.width(), y + rowHeight));
        painter.setFont(bodyFont);
        return y + rowHeight;
    };

    // The header of the first page.
    painter.setFont(titleFont);
    painter.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter, tr("Test records"));
    painter.setFont(bodyFont);
    double y = titleHeight;
    painter.drawText(QRectF(0, y, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Date range: %1").arg(rangeText));
    y += rowHeight;
    painter.drawText(QRectF(0, y, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Filters: %1").arg(filterText.isEmpty() ? tr("none") : filterText));
    y += rowHeight;
    painter.drawText(QRectF(0, y, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Records: %1    %2: %3    %4: %5    %6: %7")
                         .arg(recordCount)
                         .arg(resultText(0))
                         .arg(passCount)
                         .arg(resultText(1))
                         .arg(cautionCount)
                         .arg(resultText(2))
                         .arg(failCount));
    y = drawColumnTitles(headerBlock);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(statement)) {
        painter.end();
        return false;
    }
    int pageNumber = 1;
    int rowsOnPage = 0;
    int rowsThisPage = rowsFirstPage;
    static const QColor markers[3] = {Qt::green, Qt::yellow, Qt::red};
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
            y = drawColumnTitles(tableTop);
        }
        double x = 0;
        for (int i = 0; i < columns.size(); ++i) {
            const int position = columns.at(i).position;
            const QVariant v = query.value(position);
            QString text;
            double indent = 0;
            if (position == ValueColumn::Result) {
                text = resultText(v);
                bool known = false;
                const int code = v.toInt(&known);
                if (known && !v.isNull() && code >= 0 && code <= 2) {
                    // The same coloured marker as on screen, so a failure stands out on paper too.
                    const double side = body.height() * 0.6;
                    painter.fillRect(QRectF(x + pad, y + (rowHeight - side) / 2, side, side), markers[code]);
                    indent = side + pad / 2;
                }
            } else {
                text = v.toString();
            }
            const QRectF cell(x + pad + indent, y, widths.at(i) - 2 * pad - indent, rowHeight);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, body.elidedText(text, Qt::ElideRight, cell.width()));
            x += widths.at(i);
        }
        y += rowHeight;
        ++rowsOnPage;
    }
    if (recordCount == 0) {
        painter.drawText(QRectF(0, y, page.width(), rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         tr("No records match the filters."));
    }
    // The count was taken just before; records synchronised in between do not change the numbering.
    pageCount = std::max(pageCount, pageNumber);
    drawFooter(pageNumber);
    if (progress)
        progress(pageNumber, pageCount);
    return painter.end();
}

bool RecordListReport::writePdf(const QString &path, const Progress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool ok = false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(tr("Test records"));
        writer.setCreator(QCoreApplication::applicationName());
        ok = render(&writer, progress);
    }
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
