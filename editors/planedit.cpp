#include "planedit.h"

#include <QSqlTableModel>

PlanEdit::PlanEdit(QWidget *parent)
    : QWidget(parent)
{
    planModel = new QSqlTableModel(this);
    planModel->setTable(QStringLiteral("plan"));
    planModel->select();
}

void PlanEdit::progDelete(int)
{
}

void PlanEdit::progAdd()
{
}
