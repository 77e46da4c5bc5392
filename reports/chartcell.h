#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QVector>

class QPainter;

struct ChartEntry
{
    QString name;
    QColor color;
    float value = 0; // a percentage
};

// Paints one period cell of a chart page (histogram, pie or line points with their percentages
// and the period name), or the page's colour legend. A fresh one is used per cell; only the line
// kind carries lineX/lineY from one cell to the next of the same row.
class ChartCell
{
public:
    ChartCell();

    void drawCell(QPainter &painter);
    void drawLegend(QPainter &painter);

    double startAngle = 0;
    double x = 0;
    double y = 0;
    double w = 100;
    double h = 100;
    double legendX = 120;
    double legendY = 0;
    QString label;
    QVector<ChartEntry> entries;
    int kind = 1;
    QFont font;
    bool firstInRow = false;
    bool showLabel = true;
    int lineX = 0;
    int lineY[3] = {0, 0, 0};

    // The percentage as drawn, e.g. "33.33%".
    static QString percentText(float value);

private:
    void drawHistogram(QPainter &painter);
    void drawPie(QPainter &painter);
    void drawLine(QPainter &painter);
};
