/*
 * Tests the chart painter of plotFigure in two ways: shapes by sampling pixel colours of an ARGB
 * image rendered on white, texts by rendering onto a RecordingDevice whose engine stores each
 * drawTextItem call with its position, string and font. Each test fills a plotFigure with
 * generated period names and pass, caution and fail counts. It then recomputes the expected
 * geometry from plotFigure::cellPlace with the same arithmetic the layout rules give, and
 * compares. Colours are judged by broad families through isHue, so antialiased edges still match,
 * while text positions must match exactly after the same integer truncation.
 */
#include "reports/chartcell.h"
#include "reports/plotfigure.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtTest>
#include <cmath>

// The chart painter, checked where the geometry rules put things: colours in a rendered image for
// the shapes, and the exact baseline positions of every text through a recording paint engine.

namespace {

// Every cellPlace call and legend position in these tests uses this page size, so the hand-worked
// rows of cellLayout_data hold only for 1104 x 817.
const int W = 1104; // the page of a 1280 x 1024 desktop
const int H = 817;

// One text item as QPainter handed it to the engine; pos is compared exactly, so it must be the
// point the painter passed, not a measured box.
struct RecordedText
{
    QPointF pos;
    QString text;
    QFont font;
};

// Draws nothing and only records texts. Claiming every feature keeps QPainter from routing calls
// through its own emulation, so text items reach drawTextItem directly.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    // Must report success, or QPainter refuses to paint on the device and no text would be
    // recorded.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // Pen, brush and transform changes are ignored; positions are recorded exactly as the painter
    // passes them.
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    // Shapes are checked in images; the defaults of the other shape calls end up here.
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    // Appends in drawing order; tests search the list by text and position, so order only matters
    // where two texts are equal.
    void drawTextItem(const QPointF &p, const QTextItem &item) override { texts.append({p, item.text(), item.font()}); }
    // User marks the engine as none of Qt's own types.
    Type type() const override { return QPaintEngine::User; }

    // Grows across every render on this engine; each RecordingDevice owns its own engine, so each
    // renderTexts call starts from an empty list.
    QList<RecordedText> texts;
};

// A paint device of a given pixel size at 96 dpi whose only painting effect is filling the
// engine's text list; pixel-sized fonts therefore measure the same here as in the tests'
// QFontMetrics.
class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize s)
        : size(s)
    {
    }
    // paintEngine is const in QPaintDevice, hence the mutable engine below.
    QPaintEngine *paintEngine() const override { return &engine; }
    QList<RecordedText> texts() const { return engine.texts; }

protected:
    // QPainter and font code query these metrics to size the device and resolve fonts.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return size.width();
        case PdmHeight:
            return size.height();
        case PdmWidthMM:
            // Millimetres from 96 dpi: width / 96 inches x 25.4, so 1104 px gives 280416 / 960 =
            // 292 mm.
            return size.width() * 254 / 960;
        case PdmHeightMM:
            return size.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // The scaled device pixel ratio for a ratio of 1.
            return int(devicePixelRatioFScale());
        }
        // Any metric not listed reads as 0.
        return 0;
    }

private:
    // Mutable because paintEngine() is const but must return a non-const engine.
    mutable RecordingEngine engine;
    QSize size;
};

// Colour families the tests look for: the three series colours and the grey of shadows.
enum Hue { Green, Yellow, Red, Grey };

// Classifies a pixel by its channels with margins of 60 (or 40 and 20), so shades and antialiased
// edges of a series colour still match. For example rgb(200,200,40) is Yellow: r and g exceed 120,
// 40 + 60 = 100 is below 200, and |r - g| is 0. Grey needs near-equal channels between 91 and 169,
// so neither white background nor black outline counts as grey.
bool isHue(QRgb c, Hue hue)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    switch (hue) {
    case Green:
        return g > 120 && g > r + 60 && g > b + 60;
    case Yellow:
        return r > 120 && g > 120 && b + 60 < std::min(r, g) && std::abs(r - g) < 40;
    case Red:
        return r > 120 && r > g + 60 && r > b + 60;
    case Grey:
        return std::abs(r - g) < 20 && std::abs(g - b) < 20 && r > 90 && r < 170;
    }
    // Reached only for a value outside the enum.
    return false;
}

// Indexed by k, the position of a count within a period: pass, caution and fail in the order of
// the legend names.
const Hue seriesHue[3] = {Green, Yellow, Red};

// Used only to show the actual colour in failure messages.
QString describe(QRgb c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Truncates the sample point to int like QImage::pixel needs; the do-while makes the macro a
// single statement, and a failure reports what was checked, where, and the colour found.
#define EXPECT_HUE(img, px, py, hue, what)                                                                  \
    do {                                                                                                    \
        const QRgb c_ = (img).pixel(int(px), int(py));                                                     \
        QVERIFY2(isHue(c_, hue), qPrintable(QStringLiteral("%1 at (%2,%3) is %4").arg(what).arg(int(px)).arg(int(py)).arg(describe(c_)))); \
    } while (0)

// The opposite check with the same report, used to prove a shape ends where the rules say.
#define EXPECT_NOT_HUE(img, px, py, hue, what)                                                              \
    do {                                                                                                    \
        const QRgb c_ = (img).pixel(int(px), int(py));                                                     \
        QVERIFY2(!isHue(c_, hue), qPrintable(QStringLiteral("%1 at (%2,%3) is %4").arg(what).arg(int(px)).arg(int(py)).arg(describe(c_)))); \
    } while (0)

// Counts per period: a clear pass majority, some caution, little fail; the period emptyAt has no
// records at all.
QStringList countsFor(int n, int emptyAt)
{
    // Flat list, three counts per period. With emptyAt -1 no period is empty; period 0 gets 12, 5,
    // 2 (total 19, shares 63.16%, 26.32%, 10.53%), period 1 gets 13, 5, 3.
    QStringList values;
    for (int i = 0; i < n; ++i) {
        if (i == emptyAt)
            values << "0" << "0" << "0";
        else
            values << QString::number(12 + i % 3) << QString::number(5) << QString::number(2 + i % 2);
    }
    return values;
}

// Names one day apart counting back from a fixed day, newest first, in the short yy/MM/dd form the
// statistics files use.
QStringList labelsFor(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QDate(2024, 3, 31).addDays(-i).toString(QStringLiteral("yy/MM/dd"));
    return names;
}

// kind 0, 1 and 2 are the histogram, pie and line charts as the tests use them; the title carries
// the period count.
void fill(plotFigure &f, int kind, const QStringList &names, const QStringList &values)
{
    f.resize(W, H);
    f.kind = kind;
    f.title = QStringLiteral("Location: Cold room (%1 Day Trend Report)").arg(names.size());
    f.periodNames = names;
    f.values = values;
    f.legendNames = QStringList{"Pass", "Caution", "Fail"};
}

// The white fill matters: unpainted pixels must read white for the frame and the EXPECT_NOT_HUE
// checks.
QImage renderImage(plotFigure &f)
{
    QImage img(f.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    f.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// A fresh device per call keeps texts of an earlier render out of the result.
QList<RecordedText> renderTexts(plotFigure &f)
{
    RecordingDevice device(f.size());
    f.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.texts();
}

// The share the painter should show for count k of a period, as a float like the painter's texts;
// a period whose counts sum to 0 gives 0 instead of dividing by zero. For 12, 5, 2: 100 x 12 / 19
// = 63.157.
float share(const QStringList &values, int period, int k)
{
    const double c[3] = {values.at(3 * period).toDouble(), values.at(3 * period + 1).toDouble(),
                         values.at(3 * period + 2).toDouble()};
    const double t = c[0] + c[1] + c[2];
    return t > 0 ? float(100 * c[k] / t) : 0.0f;
}

// Pixel size is side / 13 with integer division: side 247 gives 19 px, side 127 gives 9 px.
QFont cellFont(int side)
{
    QFont f(QStringLiteral("verdana"));
    f.setPixelSize(side / 13);
    return f;
}

// Two decimals and a percent sign, so 63.157 becomes "63.16%", the form every share text is
// searched by.
QString pct(double v)
{
    return QString::number(v, 'f', 2) + QLatin1Char('%');
}

} // namespace

// Each *_data slot feeds the slot of the same name; pie_data and line_data reuse the histogram
// rows.
class TestReportsPainter : public QObject
{
    Q_OBJECT
private slots:
    void cellLayout_data();
    void cellLayout();
    void histogram_data();
    void histogram();
    void pie_data();
    void pie();
    void line_data();
    void line();
    void legendAndTitle();
    void pieTextDirections_data();
    void pieTextDirections();
    void lineTextsStayApart();
    void labelsOffKeepsNamesTitleAndLegend();
    void unreadableValues_data();
    void unreadableValues();
};

void TestReportsPainter::cellLayout_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("side");
    // Worked out by hand from the layout rules.
    QTest::newRow("1 period") << W << H << 1 << 0 << 428 << 275 << 247;
    // Seven periods fit one row: the last cell sits at 17 + 6 x 157, a step of the side 127 plus
    // 30.
    QTest::newRow("7 periods, first") << W << H << 7 << 0 << 17 << 335 << 127;
    QTest::newRow("7 periods, last") << W << H << 7 << 6 << 959 << 335 << 127;
    // Eight periods take two rows of side 127; the first row moves up to y 246 to centre both
    // rows.
    QTest::newRow("8 periods, first") << W << H << 8 << 0 << 15 << 246 << 127;
    // The eighth period starts the second row at the left edge, 453 = 246 + 127 + 80 below the
    // top.
    QTest::newRow("8 periods, second row") << W << H << 8 << 7 << 15 << 453 << 127;
    QTest::newRow("14 periods, last") << W << H << 14 << 13 << 957 << 453 << 127;
    QTest::newRow("3 periods, small page") << 700 << 500 << 3 << 1 << 275 << 165 << 150;
    // On the small page with 14 periods, index 7 is again the first cell of the second row.
    QTest::newRow("14 periods, small page") << 700 << 500 << 14 << 7 << 15 << 295 << 70;
}

void TestReportsPainter::cellLayout()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, n);
    QFETCH(int, i);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, side);
    // cellPlace is static, so the geometry can be checked without a widget.
    const plotFigure::CellPlace p = plotFigure::cellPlace(i, n, width, height);
    QCOMPARE(p.x, x);
    QCOMPARE(p.y, y);
    QCOMPARE(p.side, side);

    // The period name is centred under that square, 25 pixels below it.
    plotFigure f;
    f.resize(width, height);
    f.periodNames = labelsFor(n);
    f.values = countsFor(n, -1);
    f.legendNames = QStringList{"Pass", "Caution", "Fail"};
    // With labels off, only the names, legend and title are drawn, so the name search below cannot
    // hit a share text.
    f.showLabel = false;
    const QList<RecordedText> texts = renderTexts(f);
    const QString name = f.periodNames.at(i);
    auto it = std::find_if(texts.cbegin(), texts.cend(), [&](const RecordedText &t) { return t.text == name; });
    QVERIFY(it != texts.cend());
    // The expected x truncates twice like the layout: half the label width in integer pixels, then
    // the sum to int. For side 247 at x 428, a 60 px name gives int(428 + 123.5 - 30) = 521.
    const int labelWidth = QFontMetrics(cellFont(side)).horizontalAdvance(name);
    // y is the baseline, 25 pixels below the square's bottom edge.
    QCOMPARE(it->pos, QPointF(int(x + side / 2.0 - labelWidth / 2), y + side + 25));
}

void TestReportsPainter::histogram_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("emptyAt");
    // emptyAt -1 means no empty period; in the 8-period row the empty period is the first cell of
    // the second row.
    QTest::newRow("1 period") << 1 << -1;
    QTest::newRow("1 period without records") << 1 << 0;
    QTest::newRow("7 periods") << 7 << 3;
    QTest::newRow("8 periods") << 8 << 7;
    QTest::newRow("14 periods") << 14 << 10;
}

void TestReportsPainter::histogram()
{
    QFETCH(int, n);
    QFETCH(int, emptyAt);
    plotFigure f;
    fill(f, 0, labelsFor(n), countsFor(n, emptyAt));
    const QImage img = renderImage(f);
    const QList<RecordedText> texts = renderTexts(f);

    for (int i = 0; i < n; ++i) {
        const plotFigure::CellPlace p = plotFigure::cellPlace(i, n, W, H);
        const double s = p.side;
        // Three bars and three 15 px gaps fill the cell, 45 + 3 bw = s: side 247 gives bars of
        // 67.33 px.
        const double bw = (s - 45) / 3;
        const QFontMetrics fm(cellFont(p.side));
        for (int k = 0; k < 3; ++k) {
            const float v = share(f.values, i, k);
            // A 15 px gap before each bar; bar 1 of a 247 cell starts at x + 15 + 82.33 = x +
            // 97.33.
            const double left = p.x + 15 + (bw + 15) * k;
            const double mid = left + bw / 2;
            // A bar is s x v / 100 + 5 pixels high from the cell bottom, so a 0% bar still shows 5
            // px; 63.16% in a 247 cell reaches 161 px up.
            const double top = p.y + s - (s * v / 100 + 5);
            const QString what = QStringLiteral("cell %1 bar %2").arg(i).arg(k);
            // 3 px above the cell bottom lies inside every bar, even a 5 px one.
            EXPECT_HUE(img, mid, p.y + s - 3, seriesHue[k], what + " bottom");
            EXPECT_HUE(img, mid, top, seriesHue[k], what + " top edge");
            // 3 px above the computed top must already be off the bar, proving the height is not
            // larger.
            EXPECT_NOT_HUE(img, mid, top - 3, seriesHue[k], what + " above the top");
            // The grey shadow 5 px left of the bar is checked only when the bar is tall enough to
            // sample it; with these counts only the empty period falls short, hence the equality
            // below.
            if (s * v / 100 - 2.5 >= 3) {
                EXPECT_HUE(img, left - 5, p.y + s - 3, Grey, what + " shadow");
            } else {
                // The empty period's bars are 5 pixels high.
                QCOMPARE(v, 0.0f);
                // 9 px above the bottom is above a 5 px bar.
                EXPECT_NOT_HUE(img, mid, p.y + s - 9, seriesHue[k], what + " above a 0% bar");
            }
            const QString text = pct(v);
            // Share text centred over the bar, its baseline half a line above the bar top minus 2,
            // both coordinates truncated like the painter's.
            const QPointF at(int(left + bw / 2 - fm.horizontalAdvance(text) / 2),
                             int(p.y + s - s * v / 100 - fm.height() / 2 - 2));
            // Text and position must both match one recorded item exactly.
            const bool found = std::any_of(texts.cbegin(), texts.cend(),
                                           [&](const RecordedText &t) { return t.text == text && t.pos == at; });
            QVERIFY2(found, qPrintable(what + " text " + text));
        }
    }
}

void TestReportsPainter::pie_data()
{
    histogram_data();
}

void TestReportsPainter::pie()
{
    QFETCH(int, n);
    QFETCH(int, emptyAt);
    plotFigure f;
    fill(f, 1, labelsFor(n), countsFor(n, emptyAt));
    const QImage img = renderImage(f);
    const QList<RecordedText> texts = renderTexts(f);

    for (int i = 0; i < n; ++i) {
        const plotFigure::CellPlace p = plotFigure::cellPlace(i, n, W, H);
        // The pie fills the cell square: radius half the side, centre in the middle.
        const double R = p.side / 2.0;
        const double cx = p.x + R;
        const double cy = p.y + R;
        // Angles run counter-clockwise from three o'clock; y is subtracted because image y grows
        // downward. radius is a fraction of R; 0.85 keeps samples inside a slice and clear of its
        // outline.
        auto at = [&](double degrees, double radius) {
            const double a = qDegreesToRadians(degrees);
            return QPointF(cx + radius * R * std::cos(a), cy - radius * R * std::sin(a));
        };
        const QString what = QStringLiteral("cell %1").arg(i);
        if (i == emptyAt) {
            // No slices: nothing of the three colours anywhere in the disc, no shadow below it.
            for (double deg = 0; deg < 360; deg += 30) {
                const QPointF q = at(deg, 0.85);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NOT_HUE(img, q.x(), q.y(), seriesHue[k], what + " empty disc");
            }
            // Where a pie with slices has its shadow, 3 px below the disc.
            EXPECT_NOT_HUE(img, cx, p.y + p.side + 3, Grey, what + " no shadow");
            // Three 0.00% texts right of the centre.
            const int count = int(std::count_if(texts.cbegin(), texts.cend(), [&](const RecordedText &t) {
                return t.text == QLatin1String("0.00%") && t.pos.x() > cx - R / 2 && t.pos.x() < cx + R
                    && std::abs(t.pos.y() - cy) < R / 2;
            }));
            QCOMPARE(count, 3);
            continue;
        }
        // Slices start at 0 degrees and follow in series order; 3.6 degrees per percent, so 63.16%
        // spans 227.4 degrees and is sampled at 113.7.
        double start = 0;
        for (int k = 0; k < 3; ++k) {
            const double span = share(f.values, i, k) * 3.6;
            const QPointF q = at(start + span / 2, 0.85);
            EXPECT_HUE(img, q.x(), q.y(), seriesHue[k], what + QStringLiteral(" slice %1").arg(k));
            start += span;
        }
        // The shadow shows 5 pixels below the pie.
        EXPECT_HUE(img, cx, p.y + p.side + 3, Grey, what + " shadow");
    }
}

void TestReportsPainter::line_data()
{
    histogram_data();
}

void TestReportsPainter::line()
{
    QFETCH(int, n);
    QFETCH(int, emptyAt);
    plotFigure f;
    fill(f, 2, labelsFor(n), countsFor(n, emptyAt));
    const QImage img = renderImage(f);
    const QList<RecordedText> texts = renderTexts(f);

    // All three series of a cell share one x, (s - 105) / 3 + 70 from the cell's left; y rises by
    // the share's fraction of the side above a 10 px bottom margin.
    auto point = [&](int i, int k) {
        const plotFigure::CellPlace p = plotFigure::cellPlace(i, n, W, H);
        const double s = p.side;
        const double px = p.x + (s - 105) / 3 + 70;
        const double py = p.y + s - s * share(f.values, i, k) / 100 - 10;
        return QPointF(px, py);
    };
    for (int i = 0; i < n; ++i) {
        const QString what = QStringLiteral("cell %1").arg(i);
        if (i == emptyAt) {
            // All three points sit on the bottom line, the last drawn (fail) on top; no texts.
            const plotFigure::CellPlace p = plotFigure::cellPlace(i, n, W, H);
            const QPointF q = point(i, 2);
            // A 0% share lands exactly on that bottom line.
            QCOMPARE(q.y(), double(p.y + p.side - 10));
            // Samples 5 px right of and 2.5 px below the point, inside the point's mark; fail is
            // drawn last, so red covers the other two there.
            EXPECT_HUE(img, q.x() + 5, q.y() + 2.5, Red, what + " bottom point");
            const double px = q.x();
            QVERIFY(std::none_of(texts.cbegin(), texts.cend(), [&](const RecordedText &t) {
                // No share text in the 80 px left of the point within the cell.
                return t.text.endsWith(QLatin1Char('%')) && t.pos.x() < px && t.pos.x() > px - 80
                    && t.pos.y() > p.y && t.pos.y() < p.y + p.side;
            }));
        } else {
            for (int k = 0; k < 3; ++k) {
                const QPointF q = point(i, k);
                EXPECT_HUE(img, q.x() + 5, q.y() + 2.5, seriesHue[k], what + QStringLiteral(" point %1").arg(k));
            }
        }
        // Every seventh cell starts a row and has no predecessor to join.
        if (i % 7 == 0)
            continue;
        // Joined to the previous cell of the row, series by series.
        for (int k = 0; k < 3; ++k) {
            // A line down to or up from the bottom line crosses the other series, so its midpoint
            // colour is not reliable.
            if (i == emptyAt || i - 1 == emptyAt)
                continue; // lines to the bottom line cross the other series
            // Joining lines run between points offset by (2, 2); their midpoint is sampled.
            const QPointF a = point(i - 1, k) + QPointF(2, 2);
            const QPointF b = point(i, k) + QPointF(2, 2);
            const QPointF m = (a + b) / 2;
            EXPECT_HUE(img, m.x(), m.y(), seriesHue[k], what + QStringLiteral(" joining line %1").arg(k));
        }
    }
    // Only with a second row, and only when neither cell at the break is empty, since an empty
    // cell's points sit on its bottom line.
    if (n > 7 && emptyAt != 7 && emptyAt != 6) {
        // The second row starts afresh: nothing drawn from the seventh point to the eighth.
        for (int k = 0; k < 3; ++k) {
            const QPointF a = point(6, k) + QPointF(2, 2);
            const QPointF b = point(7, k) + QPointF(2, 2);
            // Five samples from 0.2 to 0.8 of the way keep clear of the points' own marks at both
            // ends.
            for (double t = 0.2; t < 0.85; t += 0.15) {
                const QPointF m = a + (b - a) * t;
                EXPECT_NOT_HUE(img, m.x(), m.y(), seriesHue[k], QStringLiteral("row break line %1").arg(k));
            }
        }
    }
}

void TestReportsPainter::legendAndTitle()
{
    plotFigure f;
    fill(f, 0, labelsFor(3), countsFor(3, -1));
    const QImage img = renderImage(f);
    const QList<RecordedText> texts = renderTexts(f);

    // The legend's font; its line height fh is also the side of each legend square.
    QFont legendFont(QStringLiteral("Arial"));
    legendFont.setWeight(QFont::Bold);
    legendFont.setPixelSize(14);
    const QFontMetrics fm(legendFont);
    const int fh = fm.height();
    // The legend starts 100 px left of the page centre, squares topped at H - 39.
    double x = W / 2 - 100;
    const double y = H - 39;
    for (int k = 0; k < 3; ++k) {
        const QString name = f.legendNames.at(k);
        // Both inner corners of the square carry the series colour, so the square spans fh pixels.
        EXPECT_HUE(img, x + 1, y + 1, seriesHue[k], QStringLiteral("legend square %1 corner").arg(k));
        EXPECT_HUE(img, x + fh - 1, y + fh - 1, seriesHue[k], QStringLiteral("legend square %1 far corner").arg(k));
        EXPECT_NOT_HUE(img, x + fh + 1, y + fh / 2, seriesHue[k], QStringLiteral("right of legend square %1").arg(k));
        const bool found = std::any_of(texts.cbegin(), texts.cend(), [&](const RecordedText &t) {
            // Name baseline 10 px right of the square and 2 px above its bottom, truncated to int.
            return t.text == name && t.pos == QPointF(int(x + fh + 10), int(y + fh - 2));
        });
        QVERIFY2(found, qPrintable(name));
        // Next entry: square, 10 px gap, the name's width, 10 more px.
        x += fh + 10 + fm.horizontalAdvance(name) + 10;
    }

    QFont titleFont = legendFont;
    // The title uses the same bold family at 18 px, centred with an integer half width, baseline
    // at y 45.
    titleFont.setPixelSize(18);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(f.title);
    QVERIFY(std::any_of(texts.cbegin(), texts.cend(), [&](const RecordedText &t) {
        return t.text == f.title && t.pos == QPointF(W / 2 - titleWidth / 2, 45) && t.font.pixelSize() == 18
            && t.font.bold();
    }));

    // The frame: a one-pixel black outline 10 pixels in from every edge.
    QCOMPARE(QColor(img.pixel(10, H / 2)), QColor(Qt::black));
    QCOMPARE(QColor(img.pixel(W - 10, H / 2)), QColor(Qt::black));
    QCOMPARE(QColor(img.pixel(W / 2, 10)), QColor(Qt::black));
    QCOMPARE(QColor(img.pixel(W / 2, H - 10)), QColor(Qt::black));
    // Four pixels inside the top outline the page is white, so the outline is one pixel wide.
    QCOMPARE(QColor(img.pixel(W / 2, 14)), QColor(Qt::white));
}

void TestReportsPainter::pieTextDirections_data()
{
    QTest::addColumn<QStringList>("counts");
    QTest::addColumn<int>("slice");
    QTest::addColumn<double>("cosine");
    QTest::addColumn<double>("sine");
    // The direction of a slice middle in radians at 6.28 / 360 per degree; with 10, 5, 5 the pass
    // slice spans 180 degrees and its middle is at 90.
    const double m1 = (0 + 50 * 1.8) * 6.28 / 360;
    QTest::newRow("large slice at its middle") << QStringList{"10", "5", "5"} << 0 << std::cos(m1) << std::sin(m1);
    // Small neighbouring slices have their texts moved off their middles; these rows give the
    // expected directions as cosine and sine.
    QTest::newRow("small caution next to small pass")
        << QStringList{"1", "1", "18"} << 1 << 0.90640124882012 << 0.42241777440979805;
    QTest::newRow("small caution between large pass and small fail")
        << QStringList{"18", "1", "1"} << 1 << 0.905051122473787 << -0.42530279297100565;
    // The fail middle after 90% pass (324 degrees) and 5% caution (18) plus half of its own 5% (9)
    // is 351 degrees.
    const double mf = (90 * 3.6 + 5 * 3.6 + 5 * 1.8) * 6.28 / 360;
    QTest::newRow("small fail after large pass keeps its middle") << QStringList{"18", "1", "1"} << 2 << std::cos(mf)
                                                                   << std::sin(mf);
    QTest::newRow("small fail after small pass")
        << QStringList{"1", "18", "1"} << 2 << 0.9695505525006718 << -0.24489125371405585;
    // A 5% pass slice keeps its middle at 9 degrees.
    const double mp = (0 + 5 * 1.8) * 6.28 / 360;
    QTest::newRow("small pass keeps its middle") << QStringList{"1", "18", "1"} << 0 << std::cos(mp) << std::sin(mp);
    // With no records the caution text takes the same direction as in the small-caution row above.
    QTest::newRow("period without records") << QStringList{"0", "0", "0"} << 1 << 0.90640124882012
                                            << 0.42241777440979805;
}

void TestReportsPainter::pieTextDirections()
{
    QFETCH(QStringList, counts);
    QFETCH(int, slice);
    QFETCH(double, cosine);
    QFETCH(double, sine);
    plotFigure f;
    fill(f, 1, labelsFor(1), counts);
    const plotFigure::CellPlace p = plotFigure::cellPlace(0, 1, W, H);
    // Integer radius and centre: one period gives side 247, so R 123, cx int(428 + 123.5) = 551
    // and cy int(275 + 123.5) = 398.
    const int R = p.side / 2;
    const int cx = int(p.x + p.side / 2.0);
    const int cy = int(p.y + p.side / 2.0);
    // The text anchor is half a radius out along the direction, y flipped for the image.
    const int ax = int(cx + R / 2 * cosine);
    const int ay = int(cy - R / 2 * sine);
    const QFontMetrics fm(cellFont(p.side));
    const QString text = pct(share(counts, 0, slice));
    // Centred on the anchor with an integer half width; baseline 0.37 of a line below the anchor,
    // truncated.
    const QPointF expected(ax - fm.horizontalAdvance(text) / 2, int(ay + 0.37 * fm.height()));
    const QList<RecordedText> texts = renderTexts(f);
    // Every recorded text, listed in the failure message to show where the share went instead.
    QStringList seen;
    for (const RecordedText &t : texts)
        seen << QStringLiteral("%1@(%2,%3)").arg(t.text).arg(t.pos.x()).arg(t.pos.y());
    QVERIFY2(std::any_of(texts.cbegin(), texts.cend(), [&](const RecordedText &t) { return t.text == text && t.pos == expected; }),
             qPrintable(QStringLiteral("%1 expected at (%2,%3); drawn: %4").arg(text).arg(expected.x()).arg(expected.y()).arg(seen.join(", "))));
}

void TestReportsPainter::lineTextsStayApart()
{
    // 10%, 11% and 79%: the 11% text would overlap the 10% one and moves up by a line; 79% is far
    // enough away to stay at its point. Zeros are never written.
    plotFigure f;
    fill(f, 2, labelsFor(1), QStringList{"79", "11", "10"});
    const plotFigure::CellPlace p = plotFigure::cellPlace(0, 1, W, H);
    const double s = p.side;
    const double px = p.x + (s - 105) / 3 + 70;
    const QFontMetrics fm(cellFont(p.side));
    const int fh = fm.height();
    // The unmoved baseline-centre y of a share; in a 247 cell 10% and 11% are only 2.47 px apart,
    // less than one line of a 19 px font.
    auto rawTy = [&](double v) { return p.y + s - s * v / 100 - 10; };
    const double ty10 = rawTy(10);
    // Moved up by exactly one line height.
    const double ty11 = ty10 - fh;
    QVERIFY(ty10 - rawTy(11) < fh);
    const double ty79 = rawTy(79);
    const QList<RecordedText> texts = renderTexts(f);
    auto expectAt = [&](const QString &text, double ty) {
        // Share texts end 5 px left of the point, centred on its y with the 0.37 line offset.
        const QPointF at(int(px - (fm.horizontalAdvance(text) + 5)), int(ty + 0.37 * fh));
        return std::any_of(texts.cbegin(), texts.cend(), [&](const RecordedText &t) { return t.text == text && t.pos == at; });
    };
    QVERIFY(expectAt(QStringLiteral("10.00%"), ty10));
    QVERIFY(expectAt(QStringLiteral("11.00%"), ty11));
    QVERIFY(expectAt(QStringLiteral("79.00%"), ty79));

    // Rendering again after refilling the same figure must use only the new values.
    fill(f, 2, labelsFor(1), QStringList{"5", "0", "5"});
    const QList<RecordedText> two = renderTexts(f);
    // Equal values share one place; the zero has no text.
    const int fifty = int(std::count_if(two.cbegin(), two.cend(), [](const RecordedText &t) { return t.text == QLatin1String("50.00%"); }));
    QCOMPARE(fifty, 2);
    QVERIFY(std::none_of(two.cbegin(), two.cend(), [](const RecordedText &t) { return t.text == QLatin1String("0.00%"); }));
    QList<QPointF> places;
    for (const RecordedText &t : two)
        if (t.text == QLatin1String("50.00%"))
            places << t.pos;
    QCOMPARE(places.at(0), places.at(1));
}

void TestReportsPainter::labelsOffKeepsNamesTitleAndLegend()
{
    // Kinds 0, 1 and 2: histogram, pie and line.
    for (int kind = 0; kind < 3; ++kind) {
        plotFigure f;
        fill(f, kind, labelsFor(8), countsFor(8, 2));
        f.showLabel = false;
        const QList<RecordedText> texts = renderTexts(f);
        QStringList drawn;
        for (const RecordedText &t : texts)
            drawn << t.text;
        // Compared as sorted lists so drawing order does not matter, but duplicates and extras do.
        QStringList expected = QStringList{f.title, "Pass", "Caution", "Fail"} + f.periodNames;
        std::sort(drawn.begin(), drawn.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(drawn, expected);

        f.showLabel = true;
        const QList<RecordedText> withLabels = renderTexts(f);
        const int percentTexts = int(std::count_if(withLabels.cbegin(), withLabels.cend(),
                                                   [](const RecordedText &t) { return t.text.endsWith('%'); }));
        // Histogram and pie write all three shares of every period (the empty period's pie too);
        // the line kind skips the zeros.
        QCOMPARE(percentTexts, kind == 2 ? 7 * 3 : 8 * 3);
    }
}

void TestReportsPainter::unreadableValues_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("firstShares"); // shares of period 0
    // Each row gives the first period's shares as percentages() returns them: an unreadable word
    // and a negative count read as 0.
    QTest::newRow("words") << QStringList{"a"} << QStringList{"lots", "3", "x"} << QSize(W, H) << "0.00,100.00,0.00";
    QTest::newRow("negative counts") << QStringList{"a"} << QStringList{"-5", "5", "5"} << QSize(W, H) << "0.00,50.00,50.00";
    // A second period with no counts at all must not stop drawing; the first period's third count,
    // missing, reads as 0.
    QTest::newRow("missing counts") << QStringList{"a", "b"} << QStringList{"2", "2"} << QSize(W, H) << "50.00,50.00,0.00";
    QTest::newRow("no counts") << QStringList{""} << QStringList{""} << QSize(W, H) << "0.00,0.00,0.00";
    // Counts past 32 bits still split exactly in half.
    QTest::newRow("counts beyond 32 bits") << QStringList{"a"} << QStringList{"3000000000", "3000000000", "0"} << QSize(W, H)
                                           << "50.00,50.00,0.00";
    // A count past 64 bits reads as 0, leaving the 1 as 100%.
    QTest::newRow("counts beyond 64 bits") << QStringList{"a"} << QStringList{"99999999999999999999", "1", "0"} << QSize(W, H)
                                           << "0.00,100.00,0.00";
    QTest::newRow("30 periods") << labelsFor(30) << countsFor(30, 4) << QSize(W, H) << "63.16,26.32,10.53";
    // Huge period lists and tiny or empty pages must render within the time limit below.
    QTest::newRow("1000 periods") << labelsFor(1000) << countsFor(1000, -1) << QSize(W, H) << "63.16,26.32,10.53";
    QTest::newRow("tiny page") << labelsFor(14) << countsFor(14, -1) << QSize(40, 30) << "63.16,26.32,10.53";
    QTest::newRow("empty page") << labelsFor(3) << countsFor(3, -1) << QSize(0, 0) << "63.16,26.32,10.53";
}

void TestReportsPainter::unreadableValues()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, values);
    QFETCH(QSize, size);
    QFETCH(QString, firstShares);

    float out[3];
    // Fills the three shares of period 0 into out.
    plotFigure::percentages(values, 0, out);
    QCOMPARE(QStringLiteral("%1,%2,%3").arg(out[0], 0, 'f', 2).arg(out[1], 0, 'f', 2).arg(out[2], 0, 'f', 2), firstShares);

    for (int kind = 0; kind < 3; ++kind) {
        plotFigure f;
        f.resize(size);
        f.kind = kind;
        f.periodNames = names;
        f.values = values;
        f.legendNames = QStringList{"Pass", "Caution", "Fail"};
        // At least 1 x 1, since a QImage of size 0 is null and cannot be painted on.
        QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
        img.fill(Qt::white);
        QElapsedTimer timer;
        timer.start();
        f.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        // Cells below the page are not painted, however many periods a file lists.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
    if (names.size() > 14) {
        // Rows beyond the second still start at the page's left edge, below the title.
        const plotFigure::CellPlace p = plotFigure::cellPlace(14, int(names.size()), W, H);
        QCOMPARE(p.x, 15);
        QVERIFY(p.y > 45);
        QVERIFY(plotFigure::cellPlace(0, int(names.size()), W, H).y > 45);
    }
}

QTEST_MAIN(TestReportsPainter)
#include "test_reports_painter.moc"
