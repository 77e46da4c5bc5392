#pragma once
#include <QWidget>

class QSqlTableModel;

// The Plan tab: ordered lists of programs.
class PlanEdit : public QWidget
{
    Q_OBJECT
public:
    explicit PlanEdit(QWidget *parent = nullptr);

    QSqlTableModel *model() const { return planModel; }

signals:
    void addPlanFiled();

public slots:
    void progDelete(int);
    void progAdd();

private:
    QSqlTableModel *planModel = nullptr;
};
