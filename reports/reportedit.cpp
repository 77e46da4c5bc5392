#include "reportedit.h"

ReportEdit::ReportEdit(QWidget *parent)
    : QWidget(parent)
{
}

void ReportEdit::setReportDir(const QString &dir)
{
    reportDir = dir;
}

void ReportEdit::openIt(const QString &name)
{
    Q_UNUSED(name);
}
