/*
 * Draws the record list on a paged device. readCounts totals the results and finds the date span
 * of an unfiltered list; render then uses those figures for the header and intro. render sizes
 * columns from a sample of rows and picks portrait or landscape. It then fits the widths to the
 * frame's body and runs the listing statement a second time, drawing each row as it is read
 * through PagedList. writePdf hands render to PageFrame's PDF writer.
 */
#include "recordlistreport.h"

#include "records/myitemdelegate.h"
#include "reports/pageframe.h"
#include "store/valuecolumns.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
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
    // A null or non-integer value becomes code -1, so it gets whatever word the delegate gives -1
    // rather than the word for 0.
    bool known = false;
    const int code = value.toInt(&known);
    return MyItemDelegate::resultWord(known && !value.isNull() ? code : -1).trimmed();
}

// Runs again on every render, so the counts and dates always match the current filter.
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
        // Groups are matched by their word, not their code, so a stored value the delegate names
        // like 0, 1 or 2 joins that count; any other value adds to recordCount only.
        if (word == resultText(0))
            passCount += n;
        else if (word == resultText(1))
            cautionCount += n;
        else if (word == resultText(2))
            failCount += n;
    }
    // Every record: the header names the dates they span, not just "all dates".
    firstDate = lastDate = QDate();
    // A filtered list already has its range in rangeText, so the span is looked up only for all
    // records.
    if (filter.isEmpty() && recordCount > 0) {
        QSqlQuery span(db);
        if (span.exec(QStringLiteral("SELECT min(TestDate), max(TestDate) FROM value")) && span.next()) {
            firstDate = QDate::fromString(span.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
            lastDate = QDate::fromString(span.value(1).toString(), QStringLiteral("yyyy-MM-dd"));
            // An unparsable last date clears both, and render tests only firstDate, so no half
            // range is printed.
            if (!lastDate.isValid())
                firstDate = QDate();
        }
    }
    return true;
}

bool RecordListReport::render(QPagedPaintDevice *device, const Progress &progress)
{
    if (!readCounts())
        return false;

    // The frame's fonts, sized for this device, measure the columns.
    PageFrame fonts;
    // An empty rectangle is enough here: only the fonts, sized for this device, are needed before
    // the real layout.
    fonts.prepare(device, QRectF());
    const QFontMetricsF body(fonts.bodyFont, device);
    const QFontMetricsF bold(fonts.boldFont, device);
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
        // Only the first 500 rows are measured; wider later values are elided when drawn.
        for (int row = 0; row < sampledRows && sample.next(); ++row) {
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = sample.value(columns.at(i).position);
                const bool result = columns.at(i).position == ValueColumn::Result;
                const QString text = result ? resultText(v) : v.toString();
                widths[i] = std::max(widths[i], body.horizontalAdvance(text) + 2 * pad + (result ? markerRoom : 0));
            }
        }
    }

    PageFrame frame = PageFrame::forDatabase(db);
    frame.generatedAt = printedAt;
    frame.kind = tr("Test records");
    frame.dateRange = rangeText;
    if (filter.isEmpty() && firstDate.isValid())
        frame.dateRange += QStringLiteral(" (") + PageFrame::rangeText(firstDate, lastDate) + QLatin1Char(')');
    frame.signature = signature;
    printedRange = frame.dateRange;

    QPageLayout layout = device->pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    layout.setMargins(QMarginsF(12, 12, 12, 12));
    layout.setOrientation(QPageLayout::Portrait);
    const int dpi = device->logicalDpiX();
    double natural = 0;
    for (double w : std::as_const(widths))
        natural += w;
    // The natural total is compared with the portrait paint area in device pixels; anything wider
    // switches the page to landscape before painting begins.
    if (natural > layout.paintRectPixels(dpi).width())
        layout.setOrientation(QPageLayout::Landscape);
    device->setPageLayout(layout);

    QPainter painter;
    if (!painter.begin(device))
        return false;
    // The frame is prepared again with the painter's viewport, so the body reflects the chosen
    // orientation.
    frame.prepare(device, QRectF(QPointF(0, 0), QSizeF(painter.viewport().size())));
    const QRectF page = frame.body();

    // Columns keep their natural width when the line has room (the rest is shared out in
    // proportion); otherwise only the widest are narrowed, to one common width, so that short
    // values such as the result words stay whole and a long note is shortened instead.
    double sum = 0;
    for (double w : std::as_const(widths))
        sum += w;
    // With room to spare the widths are scaled up: on a 1000-wide body, 200 and 300 become 400 and
    // 600.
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

    QStringList titles;
    for (const Column &c : std::as_const(columns))
        titles << c.title;
    const QStringList intro{tr("Filters: %1").arg(filterText.isEmpty() ? tr("none") : filterText),
                            tr("Records: %1    %2: %3    %4: %5    %6: %7")
                                .arg(recordCount)
                                .arg(resultText(0))
                                .arg(passCount)
                                .arg(resultText(1))
                                .arg(cautionCount)
                                .arg(resultText(2))
                                .arg(failCount)};
    PagedList list(painter, device, frame, titles, widths, intro);
    // The total is estimated from recordCount so that progress can report pages in all; finish
    // supplies the final count.
    pageCount = list.pagesFor(recordCount);
    list.begin(pageCount);

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(statement)) {
        painter.end();
        return false;
    }
    // Indexed by result code; the check below keeps the index within 0 to 2.
    static const QColor markers[3] = {Qt::green, Qt::yellow, Qt::red};
    while (query.next()) {
        // nextRow takes progress; when it returns false, the painter is ended and render reports
        // false.
        if (!list.nextRow(progress)) {
            painter.end();
            return false;
        }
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
                    const QRectF c = list.cell(i);
                    painter.fillRect(QRectF(c.left(), c.top() + (c.height() - side) / 2, side, side), markers[code]);
                    // The text starts after the marker, which is why markerRoom was added when
                    // measuring.
                    indent = side + list.padding() / 2;
                }
            } else {
                text = v.toString();
            }
            const QRectF cell = list.cell(i, indent);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, body.elidedText(text, Qt::ElideRight, cell.width()));
        }
    }
    // With no records, one explanatory line is drawn where the first row would be.
    if (recordCount == 0)
        painter.drawText(list.line(), Qt::AlignLeft | Qt::AlignVCenter, tr("No records match the filters."));
    pageCount = list.finish(progress);
    return painter.end();
}

bool RecordListReport::writePdf(const QString &path, const Progress &progress)
{
    // render runs inside PageFrame's writer with the device it supplies; progress is passed
    // through unchanged.
    return PageFrame::writePdfFile(path, tr("Test records"), [&](QPagedPaintDevice *device) { return render(device, progress); });
}
