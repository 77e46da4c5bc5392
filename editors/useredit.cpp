#include "useredit.h"

#include <QSqlTableModel>

UserEdit::UserEdit(QWidget *parent)
    : QWidget(parent)
{
    userModel = new QSqlTableModel(this);
    userModel->setTable(QStringLiteral("userid"));
    userModel->select();
}
