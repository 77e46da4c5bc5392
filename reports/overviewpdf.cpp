/*
 * Renders the Overview as a landscape paged report. render first builds a flat list of Items: the
 * chart, the monthly table, the worst test points, the meters' last synchronisations, and
 * follow-ups when present. It then lays that list out twice with the same height rules. The first
 * pass only counts pages. The second draws each page inside the PageFrame with its number out of
 * the total. A table row that moves to a new page gets its table's titles again. writePdf passes
 * render to PageFrame::writePdfFile, which supplies the device.
 */
#include "overviewpdf.h"

#include "overviewchart.h"
#include "pageframe.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

OverviewPdf::OverviewPdf(const OverviewFigures &figures, const QSqlDatabase &db)
    : figures(figures)
    , db(db)
{
}

QString OverviewPdf::percentText(const std::optional<double> &rate)
{
    if (!rate)
        return QCoreApplication::translate("OverviewWindow", "no data");
    // 0.12345 gives "12.35%": two decimals, no space before the sign.
    return QString::number(*rate * 100, 'f', 2) + QLatin1Char('%');
}

QString OverviewPdf::syncTimeText(const QString &stored)
{
    const QDateTime time = QDateTime::fromString(stored, Qt::ISODateWithMs);
    // Text that does not parse as an ISO date-time is shown as it was stored.
    if (!time.isValid())
        return stored;
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {

// One line of the flow of the pages: a chart, a heading, a table's column titles or one of its
// rows, or a line of text.
struct Item
{
    enum Type { Chart, Heading, Titles, Row, Text } type;
    QStringList cells;
    QList<double> shares;  // of the body's width, per cell
    QList<int> numbers;    // the cells right-aligned, as numbers are
};

}

bool OverviewPdf::render(QPagedPaintDevice *device)
{
    // Units, 12 mm margins and landscape are set before the painter begins, so the painter works
    // on the page as laid out here.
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
    frame.kind = tr("Overview");
    frame.dateRange = PageFrame::rangeText(figures.first, figures.last);
    frame.grouping = OverviewFigures::choiceText(figures.chosen);
    frame.prepare(device, QRectF(QPointF(0, 0), QSizeF(painter.viewport().size())));
    const QRectF body = frame.body();
    const double line = frame.lineHeight;
    const QLocale locale;
    // Counts are formatted in the default locale, with its digit grouping.
    const auto number = [&](qint64 value) { return locale.toString(value); };

    QList<Item> items;
    items.append({Item::Chart, {}, {}, {}});

    // The months' numbers, oldest first.
    const bool chosen = !figures.chosen.isEmpty();
    QList<double> monthShares = chosen ? QList<double>{0.12, 0.1, 0.1, 0.1, 0.1, 0.12, 0.1, 0.12}
                                       : QList<double>{0.16, 0.14, 0.14, 0.14, 0.14, 0.16};
    QStringList monthTitles = {tr("Month"), tr("n"), tr("Pass"), tr("Caution"), tr("Fail"), tr("Pass rate")};
    if (chosen)
        monthTitles << tr("n (%1)").arg(OverviewFigures::choiceText(figures.chosen))
                    << tr("Pass rate (%1)").arg(OverviewFigures::choiceText(figures.chosen));
    // Cell 0, the month, is left-aligned and the rest right-aligned. Without a choice, indices 6
    // and 7 simply match no cell.
    const QList<int> monthNumbers = {1, 2, 3, 4, 5, 6, 7};
    items.append({Item::Titles, monthTitles, monthShares, monthNumbers});
    for (const OverviewFigures::Month &month : figures.months) {
        QStringList cells = {month.first.toString(QStringLiteral("yyyy-MM")), number(month.all.n())};
        // A month without records leaves the pass, caution and fail cells blank; n shows 0 and the
        // rate "no data".
        if (month.all.n() == 0)
            cells << QString() << QString() << QString();
        else
            cells << number(month.all.pass) << number(month.all.caution) << number(month.all.fail);
        cells << percentText(month.all.passRate());
        if (chosen)
            cells << number(month.chosen.n()) << percentText(month.chosen.passRate());
        items.append({Item::Row, cells, monthShares, monthNumbers});
    }

    const QList<double> pointShares = {0.4, 0.12, 0.12, 0.14, 0.22};
    items.append({Item::Heading, {tr("Test points with the highest fail rate")}, {1.0}, {}});
    if (figures.worst.isEmpty()) {
        items.append({Item::Text, {tr("No fails in this range.")}, {1.0}, {}});
    } else {
        items.append({Item::Titles,
                      {tr("Test point"), tr("n"), tr("Fails"), tr("Fail rate"), tr("Last fail")},
                      pointShares,
                      {1, 2, 3}});
        for (const OverviewFigures::TestPoint &point : figures.worst)
            items.append({Item::Row,
                          {point.location, number(point.n), number(point.fails), percentText(point.rate()),
                           point.lastFail.toString(QStringLiteral("yyyy-MM-dd"))},
                          pointShares,
                          {1, 2, 3}});
    }

    const QList<double> syncShares = {0.2, 0.3, 0.2, 0.3};
    items.append({Item::Heading, {tr("Last synchronisation of each meter")}, {1.0}, {}});
    if (figures.synchronisations.isEmpty()) {
        items.append({Item::Text, {tr("No synchronisation recorded.")}, {1.0}, {}});
    } else {
        items.append({Item::Titles,
                      {tr("Meter"), tr("Time"), tr("Records stored"), tr("Records received")},
                      syncShares,
                      {2, 3}});
        for (const SiteFigures::Synchronisation &sync : figures.synchronisations)
            items.append(
                {Item::Row,
                 {QString::number(sync.meter), syncTimeText(sync.time), number(sync.stored), number(sync.received)},
                 syncShares,
                 {2, 3}});
    }
    if (figures.followUps) {
        items.append({Item::Heading, {tr("Follow-ups")}, {1.0}, {}});
        items.append(
            {Item::Text,
             {tr("%1 open, %2 overdue").arg(number(figures.followUps->open), number(figures.followUps->overdue))},
             {1.0},
             {}});
    }

    // The chart takes 45 % of the body's height.
    const double chartHeight = body.height() * 0.45;
    // A heading takes two lines: a gap above it, then its text, drawn 0.8 line down. Tables and
    // text take one line each.
    const auto heightOf = [&](const Item &item) {
        switch (item.type) {
        case Item::Chart:
            return chartHeight + line / 2;
        case Item::Heading:
            return line * 2;
        default:
            return line;
        }
    };
    const QFontMetricsF fm(frame.bodyFont, device);
    const double pad = fm.averageCharWidth();

    // Laid out twice: once to count the pages, once to draw them with "page n of m".
    int pages = 1;
    for (int pass = 0; pass < 2; ++pass) {
        const bool draw = pass == 1;
        int page = 1;
        double y = body.top();
        const Item *titles = nullptr;  // of the table being drawn, repeated on a new page
        if (draw)
            frame.paint(painter, page, pages);
        for (const Item &item : std::as_const(items)) {
            double h = heightOf(item);
            // A heading stays with at least its table's titles and first row.
            const double keep = item.type == Item::Heading ? h + 2 * line : item.type == Item::Titles ? 2 * line : h;
            // The y > body.top() test keeps an item taller than a whole page from breaking
            // forever; it is drawn overflowing instead.
            if (y + keep > body.bottom() && y > body.top()) {
                // New pages are only requested in the drawing pass; the counting pass only
                // advances the counter.
                if (draw && !device->newPage()) {
                    painter.end();
                    return false;
                }
                ++page;
                y = body.top();
                if (draw)
                    frame.paint(painter, page, pages);
                // The repeated titles advance y in both passes, so the counting pass and the
                // drawing pass break at the same places.
                if (item.type == Item::Row && titles) {
                    if (draw) {
                        painter.setFont(frame.boldFont);
                        painter.fillRect(QRectF(body.left(), y, body.width(), line), QColor(225, 225, 225));
                        double x = body.left();
                        for (int i = 0; i < titles->cells.size(); ++i) {
                            const double w = body.width() * titles->shares.at(i);
                            painter.drawText(QRectF(x + pad, y, w - 2 * pad, line),
                                             (titles->numbers.contains(i) ? Qt::AlignRight : Qt::AlignLeft)
                                                 | Qt::AlignVCenter,
                                             titles->cells.at(i));
                            x += w;
                        }
                    }
                    y += line;
                }
            }
            // Tracked after the break check, so titles that themselves open a page are not drawn
            // twice. A heading, text or the chart ends the table.
            if (item.type == Item::Titles)
                titles = &item;
            else if (item.type != Item::Row)
                titles = nullptr;
            if (draw) {
                painter.setPen(QPen(Qt::black, 0));
                switch (item.type) {
                case Item::Chart:
                    OverviewChart::paint(painter, QRectF(body.left(), y, body.width(), chartHeight), figures,
                                         frame.bodyFont);
                    break;
                case Item::Heading:
                    painter.setFont(frame.boldFont);
                    painter.drawText(QRectF(body.left(), y + line * 0.8, body.width(), line),
                                     Qt::AlignLeft | Qt::AlignVCenter, item.cells.first());
                    break;
                case Item::Text:
                    painter.setFont(frame.bodyFont);
                    painter.drawText(QRectF(body.left() + pad, y, body.width() - pad, line),
                                     Qt::AlignLeft | Qt::AlignVCenter, item.cells.first());
                    break;
                case Item::Titles:
                case Item::Row: {
                    const bool isTitles = item.type == Item::Titles;
                    painter.setFont(isTitles ? frame.boldFont : frame.bodyFont);
                    const QFontMetricsF metrics(isTitles ? frame.boldFont : frame.bodyFont, device);
                    if (isTitles)
                        painter.fillRect(QRectF(body.left(), y, body.width(), line), QColor(225, 225, 225));
                    double x = body.left();
                    for (int i = 0; i < item.cells.size(); ++i) {
                        const double w = body.width() * item.shares.at(i);
                        const QRectF cell(x + pad, y, w - 2 * pad, line);
                        const Qt::Alignment align = item.numbers.contains(i) ? Qt::AlignRight : Qt::AlignLeft;
                        // Cell text that is too long is cut with an ellipsis to fit its column.
                        painter.drawText(cell, align | Qt::AlignVCenter,
                                         metrics.elidedText(item.cells.at(i), Qt::ElideRight, cell.width()));
                        x += w;
                    }
                    break;
                }
                }
            }
            y += h;
        }
        // The first pass's page count becomes the "of m" in the second pass.
        pages = page;
    }
    pageCount = pages;
    return painter.end();
}

bool OverviewPdf::writePdf(const QString &path)
{
    return PageFrame::writePdfFile(path, tr("Overview"), [&](QPagedPaintDevice *device) { return render(device); });
}
