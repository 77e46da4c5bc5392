#pragma once
#include <QString>
#include <QWidget>

// One statistics file shown as a stack of chart pages, one per group.
class ReportChart : public QWidget
{
    Q_OBJECT
public:
    explicit ReportChart(QWidget *parent = nullptr);

    // Loads the file and builds the pages; an empty path does nothing.
    void open(const QString &path);

signals:
    void chartsViewClosed();
};
