/*
 * Draws one test point's readings as discs over time, with the limit lines across them and a
 * legend below. plotArea fixes the drawing rectangle from the widget's size. topValue fixes the
 * value scale. rowOf and columnOf turn a value and a time into a pixel in that rectangle.
 * paintEvent uses them in a fixed order: frame and title, value scale, range dates, limits,
 * readings, legend. The two static colours colour the limit pens, and drawLimit also uses them to
 * tell a suggested limit from a current one.
 */
#include "limitchart.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

// drawLimit tells the two kinds of limit apart by pen colour alone, so these two colours must stay
// different.
const QColor LimitChart::currentColor(Qt::black);
const QColor LimitChart::suggestedColor(Qt::blue);

LimitChart::LimitChart(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(400, 220);
}

// For a 700 by 320 widget this gives the rectangle from (80, 60) to (670, 245).
QRect LimitChart::plotArea() const
{
    // Room for the title above, the value scale on the left, the dates and the legend below.
    return QRect(QPoint(80, 60), QPoint(width() - 30, height() - 75));
}

double LimitChart::topValue() const
{
    // The floor of 10 keeps the scale above zero when there are no readings and every limit is 0.
    qint64 top = std::max<qint64>({10, currentLower, currentUpper, suggestedLower, suggestedUpper});
    for (const Reading &r : readings)
        top = std::max(top, r.rlu);
    // Adds 10 % headroom so the highest value does not touch the top edge: a highest value of 5000
    // gives a top of 5500.
    return top * 1.1;
}

int LimitChart::rowOf(double rlu) const
{
    const QRect area = plotArea();
    // Value 0 lands on area.bottom() and topValue() on area.top(). With rows 60 to 245 (height
    // 186), half the top value gives 245 - 185 * 0.5 = 152.5, truncated to 152.
    return int(area.bottom() - (area.height() - 1) * (rlu / topValue()));
}

int LimitChart::columnOf(const QDateTime &when) const
{
    const QRect area = plotArea();
    const QDateTime start(from, QTime(0, 0));
    // The range ends at midnight after `to`, so readings taken on the last day still fall inside
    // it.
    const QDateTime end(to.addDays(1), QTime(0, 0));
    // If `to` lies before `from` the span would be zero or negative; the floor of one second
    // avoids a division by zero.
    const double span = std::max<qint64>(1, start.secsTo(end));
    // Readings outside the range are pinned to the left or right edge rather than drawn outside
    // the plot.
    const double at = std::clamp<double>(start.secsTo(when), 0, span);
    // With `from` equal to `to`, the span is 86400 s, so a reading at noon (43200 s) lands halfway
    // across the plot.
    return int(area.left() + (area.width() - 1) * (at / span));
}

void LimitChart::paintEvent(QPaintEvent *)
{
    const int W = width();
    const int H = height();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawRect(10, 10, W - 20, H - 20);

    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setWeight(QFont::Bold);
    titleFont.setPixelSize(18);
    painter.setFont(titleFont);
    // Centres the title horizontally on a baseline 45 px down, inside the frame drawn above.
    painter.drawText(W / 2 - painter.fontMetrics().horizontalAdvance(title) / 2, 45, title);

    const QRect area = plotArea();
    QFont scaleFont(QStringLiteral("verdana"));
    scaleFont.setPixelSize(12);
    painter.setFont(scaleFont);
    const QFontMetrics fm = painter.fontMetrics();

    // Value scale: five steps of a round size.
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.drawLine(area.bottomLeft(), area.topLeft());
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    const double top = topValue();
    const double rough = top / 5;
    // The step is the smallest of 1, 2, 5 or 10 times this power of ten that is at least top/5.
    // For a top of 5500: rough is 1100, magnitude 1000, so step is 2000 and the labels are 0, 2000
    // and 4000. For the smallest top, 11: rough is 2.2, so step is 5 and the labels are 0, 5 and
    // 10.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * magnitude;
        if (step >= rough)
            break;
    }
    for (double v = 0; v <= top; v += step) {
        const int y = rowOf(v);
        const QString text = QString::number(qint64(v));
        painter.setPen(QPen(Qt::lightGray, 1, Qt::DotLine));
        // No grid line at 0, because the x axis is already drawn there.
        if (v > 0)
            painter.drawLine(area.left() + 1, y, area.right(), y);
        painter.setPen(QPen(Qt::black));
        // The number ends 8 px left of the axis and is roughly centred vertically on its grid row.
        painter.drawText(area.left() - 8 - fm.horizontalAdvance(text), y + fm.ascent() / 2 - 1, text);
    }
    painter.save();
    // Rotating about a point left of the plot's middle writes "RLU" upwards, centred on the value
    // axis.
    painter.translate(24, area.center().y());
    painter.rotate(-90);
    painter.drawText(-fm.horizontalAdvance(QStringLiteral("RLU")) / 2, 0, QStringLiteral("RLU"));
    painter.restore();

    // Dates of the range under both ends.
    const QString first = from.toString(Qt::ISODate);
    const QString last = to.toString(Qt::ISODate);
    painter.drawText(area.left(), area.bottom() + 4 + fm.ascent(), first);
    painter.drawText(area.right() - fm.horizontalAdvance(last), area.bottom() + 4 + fm.ascent(), last);

    // The limits go under the readings, which must stay visible where a label crosses them.
    const QPen currentPen(currentColor, 2, Qt::DashLine);
    const QPen suggestedPen(suggestedColor, 2, Qt::SolidLine);
    // Suggested limits are drawn after current ones, so where a pair shares a row the suggested
    // line lies on top.
    drawLimit(painter, currentLower, currentPen, tr("Lower %1").arg(currentLower), false);
    drawLimit(painter, currentUpper, currentPen, tr("Upper %1").arg(currentUpper), true);
    drawLimit(painter, suggestedLower, suggestedPen, tr("Suggested lower %1").arg(suggestedLower), false);
    drawLimit(painter, suggestedUpper, suggestedPen, tr("Suggested upper %1").arg(suggestedUpper), true);

    // Readings: shadow first, then the disc, as the report charts draw their points.
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A stored result of 0, 1 or 2 picks the pass, caution or fail colour, matching the legend.
    // Any other value is drawn grey.
    static const QColor resultColors[3] = {Qt::green, Qt::yellow, Qt::red};
    for (const Reading &r : std::as_const(readings)) {
        const int px = columnOf(r.when);
        const int py = rowOf(double(r.rlu));
        const QColor color = r.result >= 0 && r.result < 3 ? resultColors[r.result] : QColor(Qt::gray);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::darkGray);
        // The shadow disc is shifted 1 px right and down, so it shows below and to the right of
        // the coloured disc.
        painter.drawEllipse(QRectF(px + 1 - 2.5, py - 2.5 + 1, 5, 5));
        // Shaded across the disc itself: a gradient over the whole plot height would turn the
        // high readings, the ones that matter, nearly black.
        QLinearGradient gradient(QPointF(px, py - 2.5), QPointF(px, py + 2.5));
        gradient.setColorAt(0, color.lighter(130));
        gradient.setColorAt(1, color.darker(160));
        painter.setBrush(gradient);
        painter.setPen(QPen(color, 1));
        painter.drawEllipse(QRectF(px - 2.5, py - 2.5, 5, 5));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);

    // Legend: the result colours as squares, the two kinds of limit as short lines.
    QFont legendFont = titleFont;
    legendFont.setPixelSize(14);
    painter.setFont(legendFont);
    const QFontMetrics lm = painter.fontMetrics();
    const int fh = lm.height();
    // The legend row starts 39 px above the bottom, below the date labels, which sit under the
    // plot's bottom at H - 75.
    const int ly = H - 39;
    struct Entry
    {
        QString name;
        QColor color;
        const QPen *line;
    };
    const Entry entries[] = {
        {tr("Pass"), Qt::green, nullptr},
        {tr("Caution"), Qt::yellow, nullptr},
        {tr("Fail"), Qt::red, nullptr},
        {tr("Current limits"), currentColor, &currentPen},
        {tr("Suggested limits"), suggestedColor, &suggestedPen},
    };
    int legendWidth = 0;
    for (const Entry &e : entries)
        legendWidth += (e.line ? 2 * fh : fh) + 10 + lm.horizontalAdvance(e.name) + 10;
    // When the legend is wider than the widget, it starts 20 px in, inside the frame, rather than
    // at a negative x.
    int lx = std::max(20, W / 2 - legendWidth / 2);
    for (const Entry &e : entries) {
        const int mark = e.line ? 2 * fh : fh;
        if (e.line) {
            painter.setPen(*e.line);
            painter.drawLine(lx, ly + fh / 2, lx + mark, ly + fh / 2);
        } else {
            painter.fillRect(lx, ly, fh, fh, e.color);
        }
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        painter.drawText(lx + mark + 10, ly + fh - 2, e.name);
        lx += mark + 10 + lm.horizontalAdvance(e.name) + 10;
    }
}

void LimitChart::drawLimit(QPainter &painter, int value, const QPen &pen, const QString &text, bool above)
{
    // A value of 0 or less means there is no such limit, so neither line nor label is drawn.
    if (value <= 0)
        return;
    const QRect area = plotArea();
    const int y = rowOf(value);
    painter.setPen(pen);
    painter.drawLine(area.left() + 1, y, area.right(), y);
    // Lower limits are labelled under their line and upper ones over it, so that a pair close
    // together keeps both texts readable; suggested labels sit at the left, current at the right.
    const QFontMetrics fm = painter.fontMetrics();
    // Any pen not in suggestedColor is placed as a current limit, on the right.
    const bool suggested = pen.color() == suggestedColor;
    const int x = suggested ? area.left() + 6 : area.right() - 6 - fm.horizontalAdvance(text);
    // Upper labels sit with their baseline 4 px above the line. Lower labels start 4 px below it;
    // the ascent is added because drawText takes a baseline.
    const int baseline = above ? y - 4 : y + 4 + fm.ascent();
    painter.drawText(x, baseline, text);
}
