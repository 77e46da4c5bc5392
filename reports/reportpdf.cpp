/*
 * Draws a statistics report into a PDF with QPainter on a QPdfWriter that writes through
 * QSaveFile, so an existing file is replaced only when the new one is committed. write first turns
 * each group of the StatFileData into Periods (periodsOf) and a GroupLayout (Painter::layout),
 * adding up their pages so every footer can show the total. It then paints each group with
 * Painter::paintGroup: the frame, the title, an optional limits line, the chart of ChartCells, and
 * the table on the first page and on as many following pages as it needs. One page counter is
 * passed by pointer through all groups. A failed newPage stops the run and cancels the file.
 */
#include "reportpdf.h"

#include "reports/chartcell.h"
#include "reports/pageframe.h"
#include "reports/reportanalysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace ReportPdf {

namespace {

// All painting coordinates are device units at this resolution, so the same report lays out
// identically on any machine.
constexpr int pdfResolution = 96;
// Chart cells per row; layout also uses it: a group with more than two rows of cells (14 periods)
// keeps its table off the first page.
constexpr int cellsPerRow = 7;

QString chartText(const char *text)
{
    // Looked up in the chart window's translation context, so Pass, Caution and Fail read the same
    // in the PDF as on screen.
    return QCoreApplication::translate("ReportChart", text);
}

// The days of a period from its label, for files that do not name them: the program's reports
// never reach before 2001, so a two-digit year is one of this century.
QPair<QDate, QDate> daysFromLabel(const QString &label)
{
    // Matches yy/mm/dd or yy/mm/dd-yy/mm/dd, year first; e.g. "24/03/18-24/03/31" gives 2024-03-18
    // to 2024-03-31, and "24/03/18" alone gives that day as both ends.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{2})/(\\d{2})/(\\d{2})(?:-(\\d{2})/(\\d{2})/(\\d{2}))?$"));
    const QRegularExpressionMatch m = pattern.match(label.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate first(2000 + m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QDate last = m.captured(4).isEmpty()
        ? first
        : QDate(2000 + m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // An impossible date such as month 13, or a range ending before it starts, gives an empty
    // pair; callers treat its invalid first date as undated.
    if (!first.isValid() || !last.isValid() || last < first)
        return {};
    return {first, last};
}

// One period of a group: one cell of the chart and one row of the table.
struct Period
{
    QString name;      // four-digit years where the days are known, else the file's label
    QString firstLine; // the name split for a chart cell
    QString secondLine;
    QDate first;
    // Pass, caution and fail counts in that order, matching the colors and the table columns.
    qint64 counts[3] = {0, 0, 0};
    qint64 total() const { return counts[0] + counts[1] + counts[2]; }
};

// The periods of group g, oldest first.
QVector<Period> periodsOf(const StatFileData &data, int g)
{
    const QStringList names = data.periodNameLists.at(g);
    const QStringList values = data.valueLists.at(g);
    // The file's own day list is used only when it has exactly one entry per period name of this
    // group; otherwise each label is parsed.
    const bool filesDays = data.periodDays.size() == names.size();
    QVector<Period> periods;
    bool allDated = true;
    for (int i = 0; i < names.size(); ++i) {
        Period p;
        const QPair<QDate, QDate> days = filesDays ? data.periodDays.at(i) : daysFromLabel(names.at(i));
        if (days.first.isValid()) {
            p.first = days.first;
            p.firstLine = days.first.toString(QStringLiteral("yyyy-MM-dd"));
            p.name = PageFrame::rangeText(days.first, days.second);
            // A single-day period has no second line under its cell.
            if (days.second != days.first)
                p.secondLine = QStringLiteral("- ") + days.second.toString(QStringLiteral("yyyy-MM-dd"));
        } else {
            allDated = false;
            // An undated label goes unchanged into the name and the chart's first line; one such
            // period makes the whole group keep the file's order, reversed.
            p.name = p.firstLine = names.at(i);
        }
        for (int k = 0; k < 3; ++k) {
            bool ok = false;
            // values holds three counts per period; a missing, non-numeric or negative value
            // counts as 0. E.g. period 2 reads values 6, 7 and 8.
            const qlonglong c = values.value(3 * i + k).toLongLong(&ok);
            p.counts[k] = ok && c > 0 ? c : 0;
        }
        periods.append(p);
    }
    // The program writes the newest period first; dated periods are put in order whatever the file.
    if (allDated)
        std::stable_sort(periods.begin(), periods.end(), [](const Period &a, const Period &b) { return a.first < b.first; });
    else
        std::reverse(periods.begin(), periods.end());
    return periods;
}

QString groupingText(const StatFileData &data)
{
    // A negative reportKind means the file names no grouping, and the text is empty; kinds 0 to 2
    // index the three names below.
    if (data.reportKind < 0)
        return QString();
    static const char *const groups[] = {QT_TRANSLATE_NOOP("ReportPdf", "Grouped by location"),
                                         QT_TRANSLATE_NOOP("ReportPdf", "Grouped by user"),
                                         QT_TRANSLATE_NOOP("ReportPdf", "Grouped by plan")};
    QString text = QCoreApplication::translate("ReportPdf", groups[data.reportKind]);
    if (data.periodKind >= 0) {
        ReportAnalysis analysis;
        analysis.periodKind = data.periodKind;
        // The count is shown only for kinds at or after ReportAnalysis::Daily with a positive
        // count, e.g. ", 3 " before the period word; other kinds get the word alone.
        const bool counted = data.periodKind >= ReportAnalysis::Daily && data.periodCount > 0;
        text += QStringLiteral(", ") + (counted ? QString::number(data.periodCount) + QLatin1Char(' ') : QString())
            + analysis.periodWord();
    }
    return text;
}

QString rangeOf(const StatFileData &data)
{
    // The file's own first and last day win; otherwise the range spans the earliest start and the
    // latest end of every label that parses, in any group, and it is empty when none parses.
    if (data.firstDay.isValid())
        return PageFrame::rangeText(data.firstDay, data.lastDay);
    QDate first;
    QDate last;
    for (const QStringList &names : data.periodNameLists) {
        for (const QString &name : names) {
            const QPair<QDate, QDate> days = daysFromLabel(name);
            if (!days.first.isValid())
                continue;
            if (!first.isValid() || days.first < first)
                first = days.first;
            if (!last.isValid() || days.second > last)
                last = days.second;
        }
    }
    return first.isValid() ? PageFrame::rangeText(first, last) : QString();
}

// How one group is laid out: the chart on its first page, the table below it and, when a file
// has more periods than fit, on pages of their own.
struct GroupLayout
{
    // Periods listed under the chart on the group's first page; 0 puts the whole table on later
    // pages.
    int tableRowsFirst = 0;
    int tableRowsPerPage = 0;
    // Pages the group takes, its first page included.
    int pages = 1;
};

// Paints groups page by page. It keeps references to the painter and the frame, so both must
// outlive it.
class Painter
{
public:
    Painter(QPainter &painter, QPagedPaintDevice *device, const PageFrame &frame, int kind, bool showLabel)
        : p(painter)
        , device(device)
        , frame(frame)
        , kind(kind)
        , showLabel(showLabel)
    {
        titleFont = frame.boldFont;
        titleFont.setPointSizeF(11);
        // The title row is one and a half lines of the 11-point bold font, rounded up to whole
        // device units.
        titleHeight = std::ceil(QFontMetricsF(titleFont, device).height() * 1.5);
        rowH = frame.lineHeight;
    }

    // Height of a table of the given rows plus its header row.
    double tableHeight(int rows) const { return (rows + 1) * rowH; }

    GroupLayout layout(int periods) const
    {
        const QRectF body = frame.body();
        GroupLayout l;
        // A full table page holds the body height in rows, less the header. It is at least one, so
        // the page count below never divides by zero.
        l.tableRowsPerPage = std::max(1, int(body.height() / rowH) - 1);
        // The table takes what it needs up to half of what the title leaves; the chart the rest.
        const double room = body.height() - titleHeight - rowH;
        // E.g. with 600 units of room and rows of 20: 600 / 2 / 20 = 15, less the header row,
        // gives at most 14 table rows under the chart.
        const int fit = std::max(1, int(room / 2 / rowH) - 1);
        // More periods than two rows of cells come only from files made by hand: the chart then
        // has the first page to itself and the table follows on pages of its own.
        l.tableRowsFirst = periods > 2 * cellsPerRow ? 0 : std::min(periods, fit);
        const int rest = periods - l.tableRowsFirst;
        // Ceiling division of the remaining periods over full pages; e.g. 20 periods, none on the
        // first page and 16 per page give 1 + 2 = 3 pages.
        l.pages = 1 + (rest > 0 ? (rest + l.tableRowsPerPage - 1) / l.tableRowsPerPage : 0);
        return l;
    }

    // page is the running page number shared by all groups, already counting this group's first
    // page; pages is the document total shown in footers. A failed newPage sets *failed and stops
    // painting.
    void paintGroup(const QString &title, const QString &limits, const QVector<Period> &periods, const GroupLayout &l,
                    int *page, int pages, bool *failed)
    {
        const QRectF body = frame.body();
        frame.paint(p, *page, pages);
        p.setFont(titleFont);
        p.setPen(QPen(Qt::black, 0));
        const QFontMetricsF tm(titleFont, device);
        p.drawText(QRectF(body.left(), body.top(), body.width(), titleHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                   tm.elidedText(title, Qt::ElideRight, body.width()));
        double chartTop = body.top() + titleHeight;
        if (!limits.isEmpty()) {
            p.setFont(frame.bodyFont);
            const QFontMetricsF fm(frame.bodyFont, device);
            p.drawText(QRectF(body.left(), chartTop, body.width(), rowH), Qt::AlignHCenter | Qt::AlignVCenter,
                       fm.elidedText(QCoreApplication::translate("ReportPdf", "Limits in force (RLU): %1").arg(limits), Qt::ElideRight, body.width()));
            chartTop += rowH;
        }
        // The table sits against the bottom of the body. Without table rows, tableTop is put one
        // row below the body, so the chart, which leaves a row's gap above the table, reaches the
        // bottom.
        const double tableTop = l.tableRowsFirst > 0 ? body.bottom() - tableHeight(l.tableRowsFirst) : body.bottom() + rowH;
        paintChart(QRectF(body.left(), chartTop, body.width(), tableTop - chartTop - rowH), periods);
        if (l.tableRowsFirst > 0)
            paintTable(tableTop, periods, 0, l.tableRowsFirst);
        int from = l.tableRowsFirst;
        // Periods left over from the first page go on in full-page tables, each under a fresh
        // frame.
        while (from < periods.size()) {
            if (!device->newPage()) {
                *failed = true;
                return;
            }
            ++*page;
            frame.paint(p, *page, pages);
            const int rows = std::min(int(periods.size()) - from, l.tableRowsPerPage);
            paintTable(body.top(), periods, from, rows);
            from += rows;
        }
    }

private:
    // Draws the legend, then one ChartCell per period in rows of cellsPerRow with a date label
    // under each; line charts carry their last points from cell to cell through lineX and lineY.
    void paintChart(const QRectF &area, const QVector<Period> &periods)
    {
        static const Qt::GlobalColor colors[3] = {Qt::green, Qt::yellow, Qt::red};
        const QStringList names{chartText("Pass"), chartText("Caution"), chartText("Fail")};
        // The legend at the top right of the chart.
        QFont legendFont = frame.bodyFont;
        legendFont.setPointSizeF(9);
        p.setFont(legendFont);
        const QFontMetricsF lm(legendFont, device);
        double legendWidth = 0;
        for (const QString &name : names)
            legendWidth += lm.height() + 10 + lm.horizontalAdvance(name) + 10;
        ChartCell legend;
        legend.legendX = area.right() - legendWidth;
        legend.legendY = area.top();
        for (int k = 0; k < 3; ++k)
            legend.entries.append({names.at(k), colors[k], 0});
        legend.drawLegend(p);

        const int n = int(periods.size());
        if (n == 0)
            return;
        // E.g. 9 periods give 2 rows 7 columns wide; 3 periods give one row of 3, centred by left
        // below.
        const int rows = (n + cellsPerRow - 1) / cellsPerRow;
        const int perRow = std::min(n, cellsPerRow);
        const double gap = 30;
        // Room below each cell for two label lines plus a margin.
        const double labelRoom = 2.6 * frame.lineHeight + 8;
        // Room above for the percentage of a full bar.
        const double top = area.top() + lm.height() + 10 + frame.lineHeight;
        // Bars and lines take the height the page has; a pie stays round.
        const double room = (area.bottom() - top) / rows - labelRoom;
        // side bounds a pie: the smaller of the column width, the row's room and 320, never under
        // 20.
        const double side = std::max(20.0, std::min({(area.width() - gap * perRow) / perRow, room, 320.0}));
        const double width = kind == 1 ? side : std::max(20.0, std::min((area.width() - gap * perRow) / perRow, 320.0));
        const double height = kind == 1 ? side : std::max(20.0, std::min(room, 2.2 * width));
        const double rowWidth = perRow * (width + gap);
        const double left = area.left() + (area.width() - rowWidth) / 2 + gap / 2;
        const double chartHeight = rows * (height + labelRoom);
        // The rows start so that the block of cells sits centred in the height left, or at the top
        // when it does not fit.
        const double y0 = top + std::max(0.0, (area.bottom() - top - chartHeight) / 2);

        int lineX = 0;
        int lineY[3] = {0, 0, 0};
        // Starts broken, so the first cell with data begins its own line instead of joining the
        // zeroed points.
        bool lineBroken = true;
        for (int i = 0; i < n; ++i) {
            const Period &period = periods.at(i);
            const double x = left + (i % cellsPerRow) * (width + gap);
            const double y = y0 + (i / cellsPerRow) * (height + labelRoom);
            const bool firstInRow = i % cellsPerRow == 0;
            // Cells that would run into the table stay out; the table lists every period.
            if (y + height + labelRoom > area.bottom() + 1)
                break;
            if (period.total() == 0) {
                // No records: nothing to draw a share of, and nothing to join a line to.
                p.setFont(frame.boldFont);
                p.setPen(QPen(Qt::gray, 0));
                p.drawRect(QRectF(x, y, width, height));
                p.setPen(QPen(Qt::black, 0));
                p.drawText(QRectF(x, y, width, height), Qt::AlignCenter, QCoreApplication::translate("ReportPdf", "no data"));
                lineBroken = true;
            } else {
                ChartCell cell;
                cell.x = x;
                cell.y = y;
                cell.w = width;
                cell.h = height;
                cell.kind = kind;
                cell.showLabel = showLabel;
                // A cell begins a fresh line at the start of a row or after a no-data gap;
                // otherwise ChartCell joins it to the previous cell's points passed in lineX and
                // lineY and hands back its own.
                cell.firstInRow = firstInRow || lineBroken;
                for (int k = 0; k < 3; ++k)
                    cell.entries.append({names.at(k), colors[k], float(100.0 * period.counts[k] / period.total())});
                cell.lineX = lineX;
                std::copy(lineY, lineY + 3, cell.lineY);
                cell.drawCell(p);
                lineX = cell.lineX;
                std::copy(cell.lineY, cell.lineY + 3, lineY);
                lineBroken = false;
            }
            p.setPen(QPen(Qt::black, 0));
            p.setFont(frame.bodyFont);
            const QRectF label(x - gap / 2, y + height + 4, width + gap, frame.lineHeight);
            const QFontMetricsF fm(frame.bodyFont, device);
            p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, fm.elidedText(period.firstLine, Qt::ElideRight, label.width()));
            if (!period.secondLine.isEmpty())
                p.drawText(label.translated(0, frame.lineHeight), Qt::AlignHCenter | Qt::AlignTop, period.secondLine);
            if (firstInRow)
                lineBroken = true;
        }
        // Pen, brush and antialiasing are reset so that the table and later pages do not inherit
        // what the cells set.
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::NoBrush);
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    // Draws a shaded header row at top, then `rows` periods from index `from`, each rowH below the
    // last.
    void paintTable(double top, const QVector<Period> &periods, int from, int rows)
    {
        const QRectF body = frame.body();
        const QStringList titles{QCoreApplication::translate("ReportPdf", "Period"),  QCoreApplication::translate("ReportPdf", "n"),           chartText("Pass"), QCoreApplication::translate("ReportPdf", "Pass %"),
                                 chartText("Caution"), QCoreApplication::translate("ReportPdf", "Caution %"), chartText("Fail"), QCoreApplication::translate("ReportPdf", "Fail %")};
        // Column widths as shares of the body width, one per title.
        const double shares[] = {0.28, 0.09, 0.09, 0.0975, 0.09, 0.0975, 0.09, 0.0975};
        const QFontMetricsF fm(frame.bodyFont, device);
        const double pad = fm.averageCharWidth();
        // Lays out one row: text left-aligned in the first column and right-aligned elsewhere,
        // each cell inset by an average character width and elided to fit. The header gets a rule
        // beneath it.
        auto rowCells = [&](double y, const QStringList &texts, bool header) {
            double x = body.left();
            for (int c = 0; c < texts.size(); ++c) {
                const double w = body.width() * shares[c];
                const QRectF cell(x + pad, y, w - 2 * pad, rowH);
                p.drawText(cell, (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                           fm.elidedText(texts.at(c), Qt::ElideRight, cell.width()));
                x += w;
            }
            if (header)
                p.drawLine(QPointF(body.left(), y + rowH), QPointF(body.right(), y + rowH));
        };
        p.setPen(QPen(Qt::black, 0));
        p.setFont(frame.boldFont);
        p.fillRect(QRectF(body.left(), top, body.width(), rowH), QColor(225, 225, 225));
        rowCells(top, titles, true);
        p.setFont(frame.bodyFont);
        for (int r = 0; r < rows; ++r) {
            const Period &period = periods.at(from + r);
            const double y = top + (r + 1) * rowH;
            if (period.total() == 0) {
                // A period without records fills only its first three columns: its name, 0 and "no
                // data".
                rowCells(y, {period.name, QStringLiteral("0"), QCoreApplication::translate("ReportPdf", "no data")}, false);
                continue;
            }
            QStringList texts{period.name, QString::number(period.total())};
            for (int k = 0; k < 3; ++k) {
                texts << QString::number(period.counts[k])
                      << ChartCell::percentText(float(100.0 * period.counts[k] / period.total()));
            }
            rowCells(y, texts, false);
        }
    }

    QPainter &p;
    QPagedPaintDevice *device;
    const PageFrame &frame;
    int kind;
    bool showLabel;
    QFont titleFont;
    double titleHeight = 0;
    double rowH = 0;
};

}

PageFrame frameFor(const StatFileData &data, const QSqlDatabase &db)
{
    // Starts from the database's frame, then sets the report's own kind, date range and grouping.
    PageFrame frame = PageFrame::forDatabase(db);
    // The report names where its records came from; the connection now may be another one.
    if (!data.dataSource.isEmpty())
        frame.dataSource = data.dataSource;
    frame.kind = QCoreApplication::translate("ReportPdf", "Trend report");
    frame.dateRange = rangeOf(data);
    frame.grouping = groupingText(data);
    return frame;
}

QString dateRange(const StatFileData &data)
{
    return rangeOf(data);
}

QString proposedPath(const QString &statisticsPath)
{
    const QFileInfo info(statisticsPath);
    // completeBaseName drops only the last suffix; e.g. "reports/a.week.sta" becomes
    // "reports/a.week.pdf".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
}

bool write(const QString &pdfPath, const StatFileData &data, int kind, bool showLabel, const QString &documentTitle,
           const QSqlDatabase &db, int *pagesWritten, const PageFrame::Signature &signature)
{
    if (data.groupCount() == 0 || pdfPath.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces pdfPath only at commit; cancelWriting
    // leaves any existing file as it was.
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        // The writer and the painter live in this block, so they are gone before the file is
        // committed.
        QPdfWriter writer(&file);
        writer.setResolution(pdfResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(12, 12, 12, 12),
                                         QPageLayout::Millimeter));
        writer.setTitle(documentTitle);
        writer.setCreator(QCoreApplication::applicationName());

        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return false;
        }
        PageFrame frame = frameFor(data, db);
        frame.signature = signature;
        // The frame measures itself against the painter's whole viewport, in device units.
        frame.prepare(&writer, QRectF(QPointF(0, 0), QSizeF(painter.viewport().size())));

        Painter pages(painter, &writer, frame, kind, showLabel);
        // Laid out first, so that every footer can count the pages.
        QVector<QVector<Period>> groups;
        QVector<GroupLayout> layouts;
        int total = 0;
        for (int g = 0; g < data.groupCount(); ++g) {
            groups.append(periodsOf(data, g));
            layouts.append(pages.layout(int(groups.last().size())));
            total += layouts.last().pages;
        }
        int page = 0;
        bool failed = false;
        for (int g = 0; g < data.groupCount() && !failed; ++g) {
            // Each group after the first starts on a new page; the first group uses the page the
            // writer opens with.
            if (g > 0 && !writer.newPage()) {
                failed = true;
                break;
            }
            // Counts the group's first page here; paintGroup counts each of its table pages.
            ++page;
            pages.paintGroup(data.titles.at(g), data.limits.value(g), groups.at(g), layouts.at(g), &page, total, &failed);
        }
        // A failed end or page discards the temporary file, so no partial PDF replaces an existing
        // one.
        if (!painter.end() || failed) {
            file.cancelWriting();
            return false;
        }
        // Gets the total planned in the layout pass, and only when painting succeeded.
        if (pagesWritten)
            *pagesWritten = total;
    }
    return file.commit();
}

}
