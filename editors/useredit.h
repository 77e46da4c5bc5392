#pragma once
#include <QSqlDatabase>
#include <QWidget>

class QModelIndex;
class QSqlTableModel;
class QToolButton;
class CellTableView;
class LineDelegate;

// The User tab: the users the meter offers for a test.
class UserEdit : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxUsers = 255;

    explicit UserEdit(QWidget *parent = nullptr);
    ~UserEdit() override;

    // False while a newly added row is still incomplete.
    bool valid = true;
    QSqlTableModel *model() const { return userModel; }

    // Exposed for the pages' owner and for tests that drive the page like a user.
    CellTableView *view() const { return userView; }
    QToolButton *addButton() const { return userAddButton; }
    QToolButton *removeButton() const { return userRemoveButton; }

public slots:
    void loadData();

private slots:
    void userAdd();
    void userRemove();
    void showme();
    void itemInvalidProcess(const QModelIndex &index, const QString &oldText, int code);
    void enterEditor(const QModelIndex &index);
    void exitEditorProcess(const QModelIndex &index);
    void nameOverflow();

private:
    bool pageActive() const;

    CellTableView *userView = nullptr;
    QSqlDatabase db;
    QSqlTableModel *userModel = nullptr;
    LineDelegate *delegate = nullptr;
    QToolButton *userAddButton = nullptr;
    QToolButton *userRemoveButton = nullptr;
};
