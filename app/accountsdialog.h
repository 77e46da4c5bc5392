#pragma once
#include <QDialog>
#include <QSqlDatabase>

class QPushButton;
class QTableWidget;

// Option > "Accounts...": the administrator adds accounts, disables and enables them (never
// removes them: the trail names them), unlocks them, resets a password (its owner chooses a new
// one at the next login) and changes a role. Every change is an entry of the audit trail.
class AccountsDialog : public QDialog
{
    Q_OBJECT
public:
    AccountsDialog(QSqlDatabase db, QWidget *parent = nullptr);

    enum Column { Name, Role, Enabled, Locked, MustChange, PasswordChanged, ColumnCount };
    QTableWidget *table() const { return list; }
    QPushButton *addButton() const { return addAct; }
    QPushButton *enableButton() const { return enableAct; }
    QPushButton *unlockButton() const { return unlockAct; }
    QPushButton *resetButton() const { return resetAct; }
    QPushButton *roleButton() const { return roleAct; }

public slots:
    void refresh();
    void addAccount();
    void toggleEnabled();
    void unlockAccount();
    void resetPassword();
    void changeRole();

private:
    QString selectedName() const;
    void updateButtons();
    // False (and said) when the change would be made to the administrator's own account.
    bool notOwnAccount(const QString &name);
    void report(int outcome, const QString &error);

    QSqlDatabase db;
    QTableWidget *list = nullptr;
    QPushButton *addAct = nullptr;
    QPushButton *enableAct = nullptr;
    QPushButton *unlockAct = nullptr;
    QPushButton *resetAct = nullptr;
    QPushButton *roleAct = nullptr;
};
