#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

// One group of a statistics file drawn as a page: a frame, the group title, one chart cell per
// period and the colour legend. The chart window sets the fields directly and repaints.
class plotFigure : public QWidget
{
    Q_OBJECT
public:
    explicit plotFigure(QWidget *parent = nullptr);

    int kind = 0; // 0 histogram, 1 pie, 2 line
    QString title;
    QStringList values;      // pass, caution, fail counts per period
    QStringList periodNames; // one per period; decides the number of cells
    QStringList legendNames; // pass, caution, fail
    bool showLabel = true;
    // Titles without ligatures, for documents: a title copied or searched in a PDF is then spelt
    // as typed ("fi", not one glyph). The screen keeps the font's own shaping.
    bool plainText = false;

    // Where cell i of n sits on a page of the given size, and its side.
    struct CellPlace
    {
        int x = 0;
        int y = 0;
        int side = 0;
    };
    static CellPlace cellPlace(int i, int n, int width, int height);
    // The three shares of period i in percent, in the order pass, caution, fail.
    static void percentages(const QStringList &values, int period, float out[3]);

    // Draws the page on any device (screen, printer, PDF) as a width x height area at the
    // painter's origin; the screen, the printout and the PDF file share this one drawing.
    void paintPage(QPainter &painter, int width, int height) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
