#include "reportchart.h"

ReportChart::ReportChart(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

void ReportChart::open(const QString &path)
{
    Q_UNUSED(path);
}
