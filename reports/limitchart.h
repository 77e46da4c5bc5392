#pragma once
#include <QDate>
#include <QDateTime>
#include <QRect>
#include <QVector>
#include <QWidget>

// One test point's readings over a date range, each a disc in the colour of its stored result, with
// the current and the suggested limits as horizontal lines: the picture behind a limit suggestion.
// Painted in the manner of the report charts (frame, bold title, shadowed gradient discs, legend).
class LimitChart : public QWidget
{
    Q_OBJECT
public:
    struct Reading
    {
        QDateTime when;
        qint64 rlu = 0;
        int result = 0;
    };

    explicit LimitChart(QWidget *parent = nullptr);

    QString title;
    QVector<Reading> readings;
    QDate from;
    QDate to;
    // 0 when there is no such limit to draw.
    int currentLower = 0;
    int currentUpper = 0;
    int suggestedLower = 0;
    int suggestedUpper = 0;

    // Where the readings are drawn, and the pixel row and column of a value and a time in it;
    // for the widget's current size.
    QRect plotArea() const;
    int rowOf(double rlu) const;
    int columnOf(const QDateTime &when) const;
    double topValue() const;

    static const QColor currentColor;
    static const QColor suggestedColor;

    QSize sizeHint() const override { return {700, 320}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawLimit(QPainter &painter, int value, const QPen &pen, const QString &text, bool above);
};
