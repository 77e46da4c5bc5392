#include "recordmanage.h"

#include "store/mysqltablemodel.h"

RecordManage::RecordManage(QWidget *parent)
    : QWidget(parent)
{
    recordModel = new MySqlTableModel(this);
    recordModel->setTable(QStringLiteral("value"));
}

void RecordManage::setLanguage(const QString &lang)
{
    language = lang;
    recordModel->select();
}

void RecordManage::refresh()
{
    recordModel->select();
}
