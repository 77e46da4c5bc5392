/*
 * Draws one cell of a chart inside the box x, y, w, h: the period label under the box, then,
 * chosen by kind, a bar, pie or line chart of the entries, whose values are percentages. drawCell
 * is the entry point: it sizes the font from the width, draws the label and hands over to one of
 * the three drawers. The line chart keeps state across calls: lineX and lineY hold the previous
 * cell's points and firstInRow says whether there is one, so cells must be drawn in order to be
 * joined. The legend is drawn separately, at legendX and legendY.
 */
#include "chartcell.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QtMath>
#include <algorithm>

ChartCell::ChartCell()
    : font(QStringLiteral("verdana"))
{
    font.setPixelSize(14);
}

QString ChartCell::percentText(float value)
{
    // Two decimals: 12.5 becomes "12.50%".
    return QString::number(double(value), 'f', 2) + QLatin1Char('%');
}

// Each entry is a square one font height wide, its name 10 px after it, and the next entry 10 px
// after the name; with a height of 16 and a name 40 px wide, the next entry starts 76 px further
// on.
void ChartCell::drawLegend(QPainter &painter)
{
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    const int fh = painter.fontMetrics().height();
    double lx = legendX;
    const double ly = legendY;
    for (const ChartEntry &e : std::as_const(entries)) {
        painter.fillRect(int(lx), int(ly), fh, fh, e.color);
        painter.drawText(int(lx + fh + 10), int(ly + fh - 2), e.name);
        lx += fh + 10 + painter.fontMetrics().horizontalAdvance(e.name) + 10;
    }
}

void ChartCell::drawCell(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // A tiny page would give a zero or negative pixel size, which QFont refuses.
    font.setPixelSize(std::max(1, int(w / 13)));
    painter.setFont(font);

    // Qt draws no text with an empty pen, so the period name takes the default pen.
    painter.setPen(QPen());
    const int labelWidth = painter.fontMetrics().horizontalAdvance(label);
    // The label is centred under the box, its baseline 25 px below the bottom edge.
    painter.drawText(int(x + w / 2 - labelWidth / 2), int(y + h + 25), label);
    painter.setPen(Qt::NoPen);

    // Any other kind draws the label only.
    switch (kind) {
    case 0:
        drawHistogram(painter);
        break;
    case 1:
        drawPie(painter);
        break;
    case 2:
        drawLine(painter);
        break;
    default:
        break;
    }
}

void ChartCell::drawHistogram(QPainter &painter)
{
    // Up to three bars with 15 px gaps: with w 300, each bar is 85 px wide and bar k starts at x +
    // 15 + 100k.
    const double bw = (w - 3 * 15) / 3;
    const QFontMetrics fm = painter.fontMetrics();
    for (int k = 0; k < entries.size() && k < 3; ++k) {
        const ChartEntry &e = entries.at(k);
        const double v = e.value;
        const double left = x + 15 + (bw + 15) * k;

        // The shadow's rise is measured up from its bottom edge; below 2.5 pixels it turns into a
        // small drop under the edge.
        const double shadowRise = h * v / 100 - 2.5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::darkGray);
        // The shadow sits 7.5 px to the left of the bar; normalized() turns the negative-height
        // rectangle into an ordinary one.
        painter.drawRect(QRectF(left - 7.5, y + h - 1, bw, -shadowRise).normalized());

        QLinearGradient gradient(QPointF(x + w / 2, y), QPointF(x + w / 2, y + h));
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, e.color);
        painter.setBrush(gradient);
        painter.setPen(QPen(e.color, 3));
        // Five pixels are added, so a value of 0 still shows a short bar; v 50 with h 200 gives a
        // height of 105.
        const double rise = h * v / 100 + 5;
        painter.drawRect(QRectF(left, y + h - rise, bw, rise));

        if (showLabel) {
            const QString text = percentText(e.value);
            painter.setPen(QPen());
            painter.setBrush(Qt::NoBrush);
            painter.drawText(int(left + bw / 2 - fm.horizontalAdvance(text) / 2),
                             int(y + h - h * v / 100 - fm.height() / 2 - 2), text);
        }
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::NoPen);
}

void ChartCell::drawPie(QPainter &painter)
{
    const QRectF box(x, y, w, h);
    // A percentage times 3.6 gives degrees, and Qt measures pie angles in sixteenths of a degree;
    // the shadow is one piece covering the whole total, shifted 5 px down.
    double total = 0;
    for (const ChartEntry &e : std::as_const(entries))
        total += e.value * 3.6;

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::darkGray);
    painter.drawPie(box.translated(0, 5), 0, int(total * 16));

    // Slices start at 0, Qt's three o'clock position, and follow each other anticlockwise.
    startAngle = 0;
    for (const ChartEntry &e : std::as_const(entries)) {
        const double span = e.value * 3.6;
        QLinearGradient gradient(QPointF(x + w / 2, y), QPointF(x + w / 2, y + 2.5 * h));
        gradient.setColorAt(0, e.color);
        gradient.setColorAt(1, Qt::black);
        painter.setBrush(gradient);
        painter.setPen(QPen(e.color, 2));
        // An empty share is no slice: drawn, its outline would leave a coloured radius.
        if (int(span * 16) != 0)
            painter.drawPie(box, int(startAngle * 16), int(span * 16));
        startAngle += span;
    }
    painter.setBrush(Qt::NoBrush);

    // Labels read the first three entries by index, so fewer than three draw none.
    if (!showLabel || entries.size() < 3)
        return;
    const double pass = entries.at(0).value;
    const double fail = entries.at(2).value;
    const bool allZero = entries.at(0).value == 0 && entries.at(1).value == 0 && entries.at(2).value == 0;
    const QFontMetrics fm = painter.fontMetrics();
    const int R = int(w / 2);
    const int cx = int(x + w / 2);
    const int cy = int(y + h / 2);
    painter.setPen(QPen());
    startAngle = 0;
    for (int k = 0; k < 3; ++k) {
        const double v = entries.at(k).value;
        if (v != 0 || allZero) {
            // The middle of the slice in radians, with 6.28 standing for a full turn: a first
            // entry of 50 gives about 1.57, so its text sits half a radius straight above the
            // centre.
            const double m = (startAngle + v * 1.8) * 6.28 / 360;
            double c = std::cos(m);
            double s = std::sin(m);
            // Small neighbouring slices would put their texts on top of each other.
            if (v < 8) {
                if (k == 1 && pass < 8) {
                    c = 0.90640124882012;
                    s = 0.42241777440979805;
                } else if (k == 1 && fail < 8) {
                    c = 0.905051122473787;
                    s = -0.42530279297100565;
                } else if (k == 2 && pass < 8) {
                    c = 0.9695505525006718;
                    s = -0.24489125371405585;
                }
            }
            const int ax = int(cx + R / 2 * c);
            // Subtracted because screen y grows downward.
            const int ay = int(cy - R / 2 * s);
            const QString text = percentText(entries.at(k).value);
            painter.drawText(ax - fm.horizontalAdvance(text) / 2, int(ay + 0.37 * fm.height()), text);
        }
        startAngle += v * 3.6;
    }
    painter.setPen(Qt::NoPen);
}

void ChartCell::drawLine(QPainter &painter)
{
    // All points of one cell share one x: with w 300, sw is 65 and px is x + 135.
    const double sw = (w - 3 * 35) / 3;
    const double px = x + sw + 70;
    for (int k = 0; k < entries.size() && k < 3; ++k) {
        const ChartEntry &e = entries.at(k);
        const double py = y + h - h * e.value / 100 - 10;

        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::darkGray);
        painter.drawEllipse(QRectF(px + 1, py, 5, 5));

        QLinearGradient gradient(QPointF(x + w / 2, y), QPointF(x + w / 2, y + h));
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, e.color);
        painter.setBrush(gradient);
        painter.setPen(QPen(e.color, 3));
        painter.drawEllipse(QRectF(px, py, 5, 5));

        // Joins each entry's point to the same entry's point in the previous cell.
        if (!firstInRow)
            painter.drawLine(QPointF(lineX + 2, lineY[k] + 2), QPointF(px + 2, py + 2));
        lineY[k] = int(py);
    }
    lineX = int(px);
    painter.setBrush(Qt::NoBrush);

    if (!showLabel) {
        painter.setPen(Qt::NoPen);
        return;
    }
    // Sorted ascending, each text lies higher than the one before; a text closer than one line to
    // the previous one is moved to a full line above it. With fh 16, a previous ty of 100 and a
    // new ty of 90, the new ty becomes 84. A text at exactly the same height is not moved.
    QVector<float> sorted;
    for (const ChartEntry &e : std::as_const(entries))
        sorted.append(e.value);
    std::sort(sorted.begin(), sorted.end());
    const QFontMetrics fm = painter.fontMetrics();
    const int fh = fm.height();
    bool drawn = false;
    double previousTy = 0;
    painter.setPen(QPen());
    for (float value : std::as_const(sorted)) {
        if (value == 0)
            continue;
        double ty = y + h - h * value / 100 - 10;
        // Keep close values from overwriting each other: push the higher text up by a line.
        if (drawn && previousTy != ty && previousTy - ty < fh)
            ty = previousTy - fh;
        previousTy = ty;
        drawn = true;
        const QString text = percentText(value);
        // The text ends 5 px to the left of the point.
        painter.drawText(int(px - (fm.horizontalAdvance(text) + 5)), int(ty + 0.37 * fh), text);
    }
    painter.setPen(Qt::NoPen);
}
