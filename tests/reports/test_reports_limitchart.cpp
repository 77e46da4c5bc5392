/*
 * Renders LimitChart into images and checks two things: how it maps values and times to pixels,
 * and which colours it paints at those pixels. plotArea, topValue, rowOf and columnOf give the
 * positions. The drawing tests then sample the image at those positions for the limit lines, the
 * reading discs and the frame. fill gives the shared setup: an 800 by 400 chart over January 2024
 * with two readings and both pairs of limits. It must run before render or before any geometry is
 * read, because the geometry follows the size.
 */
#include "reports/limitchart.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

class TestReportsLimitChart : public QObject
{
    Q_OBJECT

    static QImage render(LimitChart &chart)
    {
        // A new QImage holds undefined pixels, so it is filled white first. RGB32 makes pixel()
        // comparable exactly to QColor::rgb().
        QImage image(chart.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        chart.render(&image);
        return image;
    }

    static void fill(LimitChart &chart)
    {
        chart.resize(800, 400);
        chart.title = QStringLiteral("Sink / Tap");
        chart.from = QDate(2024, 1, 1);
        chart.to = QDate(2024, 1, 31);
        // Early in the range, so that the middle of the plot stays free of discs.
        chart.readings = {{QDateTime(QDate(2024, 1, 2), QTime(12, 0)), 20, 0},
                          {QDateTime(QDate(2024, 1, 3), QTime(12, 0)), 300, 2}};
        // As the tests below expect, the current limits 50 and 250 are drawn as black dashes and
        // the suggested limits 30 and 120 as solid blue lines.
        chart.currentLower = 50;
        chart.currentUpper = 250;
        chart.suggestedLower = 30;
        chart.suggestedUpper = 120;
    }

    // Only exact matches count, so blended edge pixels of a line are left out of the total.
    static int countColour(const QImage &image, int row, QRgb colour)
    {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, row) == colour;
        return n;
    }

private slots:
    void geometry()
    {
        LimitChart chart;
        fill(chart);
        const QRect area = chart.plotArea();
        QVERIFY(area.left() > 10 && area.right() < 790 && area.top() > 45 && area.bottom() < 360);
        // The highest value shown leaves a tenth above the largest reading or limit.
        QCOMPARE(chart.topValue(), 330.0);
        // The largest value set by fill is the reading 300, so a tenth more gives the 330 above.
        // Value 0 sits on the bottom edge, topValue on the top edge, and a larger value gets a
        // smaller row.
        QCOMPARE(chart.rowOf(0), area.bottom());
        QVERIFY(chart.rowOf(chart.topValue()) == area.top());
        QVERIFY(chart.rowOf(120) < chart.rowOf(30));
        QCOMPARE(chart.columnOf(QDateTime(chart.from, QTime(0, 0))), area.left());
        // The range includes the whole of its last day, so the right edge is midnight after 31
        // January, 31 days after the left edge.
        QCOMPARE(chart.columnOf(QDateTime(chart.to.addDays(1), QTime(0, 0))), area.right());
        // Readings outside the range stay on its edges.
        QCOMPARE(chart.columnOf(QDateTime(QDate(2023, 6, 1), QTime(0, 0))), area.left());
        QCOMPARE(chart.columnOf(QDateTime(QDate(2025, 6, 1), QTime(0, 0))), area.right());
        // Half of those 31 days is 15.5 days, which from midnight on 1 January lands at noon on 16
        // January. One pixel of rounding is allowed.
        const int mid = chart.columnOf(QDateTime(QDate(2024, 1, 16), QTime(12, 0)));
        QVERIFY(qAbs(mid - area.center().x()) <= 1);
    }

    void limitsAreHorizontalLines()
    {
        LimitChart chart;
        fill(chart);
        const QImage image = render(chart);
        const QRect area = chart.plotArea();
        const int middle = area.center().x();
        const QRgb blue = QColor(Qt::blue).rgb();
        const QRgb black = QColor(Qt::black).rgb();

        // Suggested limits: solid blue across the plot.
        for (int value : {30, 120}) {
            const int y = chart.rowOf(value);
            QCOMPARE(image.pixel(middle, y), blue);
            // More than three quarters of the row must be blue, so a single blue pixel at the
            // middle is not enough to pass.
            QVERIFY(countColour(image, y, blue) > area.width() * 3 / 4);
        }
        // Current limits: black dashes with gaps between them.
        for (int value : {50, 250}) {
            const int y = chart.rowOf(value);
            int dark = 0;
            int light = 0;
            // The 200 pixels sampled start 200 pixels from the left edge, clear of the discs. More
            // than 60 dark and 20 light pixels mean a line that is both drawn and broken.
            for (int x = area.left() + 200; x < area.left() + 400; ++x) {
                dark += image.pixel(x, y) == black;
                light += image.pixel(x, y) != black;
            }
            QVERIFY2(dark > 60 && light > 20, qPrintable(QStringLiteral("%1 dark, %2 light").arg(dark).arg(light)));
        }
        // Nothing blue on the row of a value that is no limit.
        QCOMPARE(countColour(image, chart.rowOf(180), blue), 0);
    }

    void readingsInTheirResultColour()
    {
        LimitChart chart;
        fill(chart);
        const QImage image = render(chart);
        // The centre of the first disc, whose reading has result 0, must be clearly green: green
        // above 100 and at least 50 over both red and blue.
        const QColor pass = image.pixelColor(chart.columnOf(chart.readings.at(0).when), chart.rowOf(20));
        QVERIFY2(pass.green() > 100 && pass.green() > pass.red() + 50 && pass.green() > pass.blue() + 50,
                 qPrintable(pass.name()));
        // High up as well: the shading stays within the disc.
        const QColor fail = image.pixelColor(chart.columnOf(chart.readings.at(1).when), chart.rowOf(300));
        // The second reading, with result 2, sits at 300, close to the top of a scale that ends at
        // 330, and its centre must be clearly red.
        QVERIFY2(fail.red() > 100 && fail.red() > fail.green() + 50 && fail.red() > fail.blue() + 50,
                 qPrintable(fail.name()));
        // With the discs' shadow under them.
        const QColor shadow =
            image.pixelColor(chart.columnOf(chart.readings.at(0).when) + 3, chart.rowOf(20) + 3);
        // A pixel three to the right of and three below the first disc's centre must not be left
        // white.
        QVERIFY2(shadow != QColor(Qt::white), qPrintable(shadow.name()));
    }

    void noSuggestionNoSuggestedLines()
    {
        LimitChart chart;
        fill(chart);
        // With both suggested limits at zero no suggested line is drawn, and the loop below scans
        // every row of the plot for blue.
        chart.suggestedLower = 0;
        chart.suggestedUpper = 0;
        const QImage image = render(chart);
        const QRect area = chart.plotArea();
        int blue = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            blue += countColour(image, y, QColor(Qt::blue).rgb());
        QCOMPARE(blue, 0);
        // The current ones are still there.
        QVERIFY(countColour(image, chart.rowOf(250), QColor(Qt::black).rgb()) > 100);
    }

    void emptyChartPaints()
    {
        LimitChart chart;
        chart.resize(500, 300);
        const QImage image = render(chart);
        // The frame is drawn even with nothing to show.
        QCOMPARE(image.pixel(10, 150), QColor(Qt::black).rgb());
        // With no readings and no limits the scale still gets a positive top, 11.
        QCOMPARE(chart.topValue(), 11.0);
    }
};

QTEST_MAIN(TestReportsLimitChart)
#include "test_reports_limitchart.moc"
