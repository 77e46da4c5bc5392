#pragma once
#include <QDialog>
#include <QSqlDatabase>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The personal login: a name and a password, checked against table account (app/accounts.h).
// Accepted only once a person is logged in, with a password of their own: an account whose
// password must change gets the change asked here, before the window can be used.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    LoginDialog(QSqlDatabase db, QWidget *parent = nullptr);

    QLineEdit *nameEdit() const { return name; }
    QLineEdit *passwordEdit() const { return password; }
    QPushButton *logInButton() const { return logIn; }
    // The locked window's login: the name of who was working is filled in, and the text says why.
    void setLocked(const QString &person, const QString &why);
    // What the last refused attempt said; empty before any.
    QString message() const;

public slots:
    void accept() override;

private:
    void refuse(const QString &text);

    QSqlDatabase db;
    QLineEdit *name = nullptr;
    QLineEdit *password = nullptr;
    QLabel *said = nullptr;
    QPushButton *logIn = nullptr;
    QLabel *intro = nullptr;
};

// A new password typed twice: the forced change at login, and an administrator's reset.
class NewPasswordDialog : public QDialog
{
    Q_OBJECT
public:
    NewPasswordDialog(const QString &title, const QString &intro, QWidget *parent = nullptr);

    QString password() const;
    QLineEdit *firstEdit() const { return first; }
    QLineEdit *secondEdit() const { return second; }
    QString message() const;
    // Shown below the fields, e.g. why the password was not taken.
    void say(const QString &text);

public slots:
    // Accepts only a long enough password typed the same twice.
    void accept() override;

private:
    QLineEdit *first = nullptr;
    QLineEdit *second = nullptr;
    QLabel *said = nullptr;
};
