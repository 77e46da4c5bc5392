#pragma once
#include <QWidget>

class QSqlTableModel;

// The Program tab: test points with their limits.
class ProgramEdit : public QWidget
{
    Q_OBJECT
public:
    explicit ProgramEdit(QWidget *parent = nullptr);

    // False while a newly added row is still incomplete.
    bool valid = true;
    QSqlTableModel *model() const { return programModel; }

signals:
    void progDelete(int);
    void progNew();

private:
    QSqlTableModel *programModel = nullptr;
};
