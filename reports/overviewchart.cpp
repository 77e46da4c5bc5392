/*
 * Shows the monthly pass rates of an OverviewFigures that the widget only points to, and does not
 * own. The drawing lives in the static paint, so any painter and rectangle can use it, not only
 * this widget. setFigures stores the pointer and schedules a repaint. paintEvent draws nothing
 * until a pointer is set, then calls paint with a 4 px inset and the widget's font. paint draws
 * the legend, the percentage grid, the month labels and the "no data" marks. It then hands each
 * series to drawLine, which breaks the line at months without a rate.
 */
#include "overviewchart.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

OverviewChart::OverviewChart(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(180);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void OverviewChart::setFigures(const OverviewFigures *shown)
{
    // The pointer is dereferenced on every repaint, so the figures must stay alive while they are
    // set here.
    figures = shown;
    update();
}

QSize OverviewChart::sizeHint() const
{
    return QSize(640, 260);
}

void OverviewChart::paintEvent(QPaintEvent *)
{
    if (!figures)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()).adjusted(4, 4, -4, -4), *figures, font());
}

namespace {

void drawLine(QPainter &painter, const QList<QPointF> &points, const QList<bool> &present, const QColor &colour,
              double marker)
{
    // The line width follows the marker radius, never below one unit: a marker of 3 gives a width
    // of 1.2.
    QPen pen(colour, std::max(1.0, marker / 2.5));
    painter.setPen(pen);
    QPainterPath path;
    bool open = false;
    for (int i = 0; i < points.size(); ++i) {
        // A missing month ends the current subpath, so the next present month starts a new one
        // with moveTo. A present month with gaps on both sides has only a moveTo, so it shows as
        // its marker alone.
        if (!present.at(i)) {
            open = false;
            continue;
        }
        if (open)
            path.lineTo(points.at(i));
        else
            path.moveTo(points.at(i));
        open = true;
    }
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    // Markers are filled after the path is stroked, so they sit on top of the line.
    painter.setBrush(colour);
    for (int i = 0; i < points.size(); ++i) {
        if (present.at(i))
            painter.drawEllipse(points.at(i), marker, marker);
    }
}

}

void OverviewChart::paint(QPainter &painter, const QRectF &area, const OverviewFigures &figures, const QFont &font)
{
    painter.save();
    painter.setFont(font);
    const QFontMetricsF fm(font, painter.device());
    const double line = fm.height();
    // The marker radius is a fifth of a text line, at least 2: a line height of 15 gives 3.
    const double marker = std::max(2.0, line / 5);

    // The legend on top, the axis labels left and below.
    const QString siteText = QCoreApplication::translate("OverviewWindow", "Whole site");
    const double legendY = area.top() + line / 2;
    // The legend starts past the widest scale label, "100 %", plus one line, roughly level with
    // the plot's left edge.
    double x = area.left() + fm.horizontalAdvance(QStringLiteral("100 %")) + line;
    const auto legend = [&](const QString &text, const QColor &colour) {
        painter.setPen(QPen(colour, marker / 1.5));
        painter.drawLine(QPointF(x, legendY), QPointF(x + 2 * line, legendY));
        painter.setPen(Qt::black);
        // Lifts the baseline by half the ascent and lowers it by half the descent, so the text is
        // centred on the sample line.
        painter.drawText(QPointF(x + 2.5 * line, legendY + fm.ascent() / 2 - fm.descent() / 2), text);
        // Each entry takes a two-line sample, half a line of gap, the text, and half a line before
        // the next entry.
        x += 3 * line + fm.horizontalAdvance(text);
    };
    legend(siteText, siteColour());
    if (!figures.chosen.isEmpty())
        legend(OverviewFigures::choiceText(figures.chosen), chosenColour());

    const double left = area.left() + fm.horizontalAdvance(QStringLiteral("100 %")) + line / 2;
    // The plot leaves 1.6 lines above it for the legend. Its height is reduced by 3.4 lines,
    // leaving about 1.8 lines below for the month labels.
    const QRectF plot(left, area.top() + 1.6 * line, area.right() - left - line / 2, area.height() - 3.4 * line);
    // If the area is too small for a plot, only the legend is drawn.
    if (plot.width() <= 0 || plot.height() <= 0) {
        painter.restore();
        return;
    }

    painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 0));
    for (int percent = 0; percent <= 100; percent += 25) {
        // 0 % is the plot's bottom and 100 % its top: with a height of 200, the 25 % line is 50
        // above the bottom.
        const double y = plot.bottom() - plot.height() * percent / 100.0;
        painter.setPen(QPen(percent == 0 ? QColor(Qt::black) : QColor(0xd0, 0xd0, 0xd0), 0));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), y - line / 2, plot.left() - area.left() - line / 4, line),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 %").arg(percent));
    }

    const int count = int(figures.months.size());
    if (count == 0) {
        painter.restore();
        return;
    }
    // Each month gets an equal column with its point in the middle. For a width of 600 and 12
    // months, the step is 50 and the centres are at 25, 75, and so on.
    const double step = plot.width() / count;
    QList<QPointF> site;
    QList<bool> siteHas;
    QList<QPointF> chosen;
    QList<bool> chosenHas;
    const QString noData = QCoreApplication::translate("OverviewWindow", "no data");
    // Label every month when they fit, else every second, third... month.
    const double labelWidth = fm.horizontalAdvance(QStringLiteral("0000-00")) + line / 2;
    // With 60-wide labels and a step of 25, ceil(2.4) = 3, so every third month is labelled,
    // centred across three columns.
    const int every = std::max(1, int(std::ceil(labelWidth / step)));
    for (int i = 0; i < count; ++i) {
        const OverviewFigures::Month &month = figures.months.at(i);
        const double cx = plot.left() + step * (i + 0.5);
        const auto point = [&](const OverviewFigures::Counts &counts, QList<QPointF> &points, QList<bool> &has) {
            const std::optional<double> rate = counts.passRate();
            // A month without a rate still gets a point, at 0 %, so the lists stay aligned by
            // index. Its `has` entry is false, so drawLine skips it.
            points.append(QPointF(cx, plot.bottom() - plot.height() * rate.value_or(0)));
            has.append(rate.has_value());
        };
        point(month.all, site, siteHas);
        point(month.chosen, chosen, chosenHas);
        painter.setPen(Qt::black);
        if (i % every == 0)
            painter.drawText(QRectF(cx - step * every / 2, plot.bottom() + line / 4, step * every, line),
                             Qt::AlignCenter, month.first.toString(QStringLiteral("yyyy-MM")));
        // Where a month is too narrow for the words, the gap in the line and the table say it.
        if (!month.all.passRate() && step >= line * 1.2) {
            // Written upwards in the empty month, so that neighbouring marks do not overlap.
            painter.save();
            painter.setPen(QColor(0x80, 0x80, 0x80));
            painter.translate(cx, plot.bottom() - line / 2);
            painter.rotate(-90);
            // After the rotation, the rectangle's x runs up the plot, so the text reads bottom to
            // top within the plot's height less one line.
            painter.drawText(QRectF(0, -line / 2, plot.height() - line, line), Qt::AlignLeft | Qt::AlignVCenter,
                             noData);
            painter.restore();
        }
    }
    drawLine(painter, site, siteHas, siteColour(), marker);
    // Chosen points are always collected, but drawn only when a plan or location is chosen.
    if (!figures.chosen.isEmpty())
        drawLine(painter, chosen, chosenHas, chosenColour(), marker);
    painter.restore();
}
