#pragma once
#include "overviewfigures.h"

#include <QCoreApplication>
#include <QRectF>
#include <QWidget>

class QPainter;

// The pass rate per month as lines: the whole site, and the chosen plan or location beside it.
// A month without records has no point, so its line is broken there and the month is marked
// "no data" rather than drawn at 0 %. The same drawing serves the screen and the PDF.
class OverviewChart : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewChart(QWidget *parent = nullptr);

    void setFigures(const OverviewFigures *figures);
    QSize sizeHint() const override;

    // Draws into `area` with `font` for every text.
    static void paint(QPainter &painter, const QRectF &area, const OverviewFigures &figures, const QFont &font);

    static QColor siteColour() { return QColor(0x1f, 0x5f, 0xb4); }
    static QColor chosenColour() { return QColor(0xe0, 0x7b, 0x00); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const OverviewFigures *figures = nullptr;
};
