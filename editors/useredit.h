#pragma once
#include <QWidget>

class QSqlTableModel;

// The User tab: the users the meter offers for a test.
class UserEdit : public QWidget
{
    Q_OBJECT
public:
    explicit UserEdit(QWidget *parent = nullptr);

    // False while a newly added row is still incomplete.
    bool valid = true;
    QSqlTableModel *model() const { return userModel; }

private:
    QSqlTableModel *userModel = nullptr;
};
