#include "plotfigure.h"

#include "chartcell.h"

#include <QPainter>
#include <algorithm>

plotFigure::plotFigure(QWidget *parent)
    : QWidget(parent)
{
    // A page is printed as it looks on screen: white paper rather than the window colour.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
}

plotFigure::CellPlace plotFigure::cellPlace(int i, int n, int width, int height)
{
    int s = width / 7 - 30;
    const int r = n / 8 + 1;
    if (r == 1)
        s += (7 - n) * 20;
    // A single row is centred, more rows start at the left edge. (Centring by the whole count for
    // three or more rows, as for one, would push every cell off the page.)
    const int o = r == 1 ? (width - n * (s + 30)) / 2 : 0;
    int top = height / 2 - 10 - 25 * (r / 2) - (s * r) / 2;
    // Files with more than fourteen periods are not made by the program; their extra rows run
    // down the page from under the title instead of rising out of view above it.
    if (r > 2)
        top = std::max(top, 55);
    CellPlace p;
    p.x = (s + 30) * (i % 7) + o + 15;
    p.y = (s + 80) * (i / 7) + top;
    p.side = s;
    return p;
}

void plotFigure::percentages(const QStringList &values, int period, float out[3])
{
    double counts[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const qsizetype at = qsizetype(period) * 3 + k;
        if (at >= values.size())
            continue;
        bool ok = false;
        const qlonglong c = values.at(at).toLongLong(&ok);
        // Counts cannot be negative; such a text is as unreadable as a word.
        if (ok && c > 0)
            counts[k] = double(c);
    }
    const double total = counts[0] + counts[1] + counts[2];
    for (int k = 0; k < 3; ++k)
        out[k] = total > 0 ? float(100 * counts[k] / total) : 0.0f;
}

void plotFigure::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPage(painter, width(), height());
}

void plotFigure::paintPage(QPainter &painter, int W, int H) const
{
    // Pages of a PDF share one painter: each starts from the state a fresh painter has.
    painter.save();
    painter.setPen(QPen());
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);

    painter.drawRect(10, 10, W - 20, H - 20);

    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setWeight(QFont::Bold);
    titleFont.setPixelSize(18);
    if (plainText)
        titleFont.setStyleStrategy(QFont::PreferNoShaping);
    painter.setFont(titleFont);
    painter.drawText(W / 2 - painter.fontMetrics().horizontalAdvance(title) / 2, 45, title);

    static const Qt::GlobalColor colors[3] = {Qt::green, Qt::yellow, Qt::red};
    ChartCell legend;
    legend.legendX = W / 2 - 100;
    legend.legendY = H - 39;
    for (int k = 0; k < 3; ++k)
        legend.entries.append({legendNames.value(k), colors[k], 0});
    QFont legendFont = titleFont;
    legendFont.setPixelSize(14);
    painter.setFont(legendFont);
    legend.drawLegend(painter);

    const int n = int(periodNames.size());
    int lineX = 0;
    int lineY[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const CellPlace place = cellPlace(i, n, W, H);
        // Rows only go further down from here; the rest would be painted out of sight.
        if (place.y > H)
            break;
        ChartCell cell;
        cell.x = place.x;
        cell.y = place.y;
        cell.w = place.side;
        cell.h = place.side;
        cell.kind = kind;
        cell.showLabel = showLabel;
        cell.firstInRow = i % 7 == 0;
        cell.label = periodNames.at(i);
        float shares[3];
        percentages(values, i, shares);
        for (int k = 0; k < 3; ++k)
            cell.entries.append({legendNames.value(k), colors[k], shares[k]});
        cell.lineX = lineX;
        std::copy(lineY, lineY + 3, cell.lineY);
        cell.drawCell(painter);
        lineX = cell.lineX;
        std::copy(cell.lineY, cell.lineY + 3, lineY);
    }
    painter.restore();
}
