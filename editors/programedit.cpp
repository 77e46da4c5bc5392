#include "programedit.h"

#include <QSqlTableModel>

ProgramEdit::ProgramEdit(QWidget *parent)
    : QWidget(parent)
{
    programModel = new QSqlTableModel(this);
    programModel->setTable(QStringLiteral("program"));
    programModel->select();
}
