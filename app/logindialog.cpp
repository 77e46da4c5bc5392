#include "logindialog.h"

#include "app/accounts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(QSqlDatabase database, QWidget *parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("Log in"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    name = new QLineEdit;
    name->setMaxLength(Accounts::maximumNameLength);
    password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    said = new QLabel;
    said->setWordWrap(true);
    said->hide();
    auto *form = new QFormLayout;
    form->addRow(tr("Name"), name);
    form->addRow(tr("Password"), password);
    auto *buttons = new QDialogButtonBox;
    logIn = buttons->addButton(tr("Log in"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    logIn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);
    intro = new QLabel;
    intro->setWordWrap(true);
    intro->hide();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(said);
    layout->addWidget(buttons);
    name->setFocus(Qt::OtherFocusReason);
}

void LoginDialog::setLocked(const QString &person, const QString &why)
{
    intro->setText(why);
    intro->setVisible(!why.isEmpty());
    name->setText(person);
    if (!person.isEmpty())
        password->setFocus(Qt::OtherFocusReason);
}

QString LoginDialog::message() const
{
    return said->isHidden() ? QString() : said->text();
}

void LoginDialog::refuse(const QString &text)
{
    said->setText(text);
    said->show();
    password->clear();
    password->setFocus(Qt::OtherFocusReason);
}

void LoginDialog::accept()
{
    Accounts::Account account;
    QString error;
    const Accounts::Outcome outcome = Accounts::logIn(db, name->text(), password->text(), &account, &error);
    switch (outcome) {
    case Accounts::Outcome::Done:
        break;
    case Accounts::Outcome::Locked:
        refuse(tr("This account is locked after %1 failed attempts; an administrator can unlock it.")
                   .arg(Accounts::maximumFailures));
        return;
    case Accounts::Outcome::Disabled:
        refuse(tr("This account is disabled."));
        return;
    case Accounts::Outcome::Failed:
        refuse(tr("The login could not be checked: %1").arg(error));
        return;
    default:
        refuse(tr("The name or the password is wrong."));
        return;
    }
    password->clear();
    if (account.mustChange) {
        NewPasswordDialog change(tr("Change password"), tr("Choose a new password for %1.").arg(account.name), this);
        for (;;) {
            if (change.exec() != QDialog::Accepted) {
                // Without a password of their own the person is not let in.
                Accounts::logOff(db);
                refuse(tr("The password must be changed before the program can be used."));
                return;
            }
            const Accounts::Outcome changed = Accounts::changePassword(db, account.name, change.password(), &error);
            if (changed == Accounts::Outcome::Done)
                break;
            change.say(changed == Accounts::Outcome::SamePassword
                           ? tr("Choose a password other than the current one.")
                           : tr("The password could not be changed: %1").arg(error));
        }
    }
    QDialog::accept();
}

NewPasswordDialog::NewPasswordDialog(const QString &title, const QString &intro, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    first = new QLineEdit;
    first->setEchoMode(QLineEdit::Password);
    second = new QLineEdit;
    second->setEchoMode(QLineEdit::Password);
    said = new QLabel;
    said->setWordWrap(true);
    said->hide();
    auto *form = new QFormLayout;
    form->addRow(tr("New password"), first);
    form->addRow(tr("Repeat"), second);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewPasswordDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(intro));
    layout->addLayout(form);
    layout->addWidget(said);
    layout->addWidget(buttons);
    first->setFocus(Qt::OtherFocusReason);
}

QString NewPasswordDialog::password() const
{
    return first->text();
}

QString NewPasswordDialog::message() const
{
    return said->isHidden() ? QString() : said->text();
}

void NewPasswordDialog::say(const QString &text)
{
    said->setText(text);
    said->show();
    first->clear();
    second->clear();
    first->setFocus(Qt::OtherFocusReason);
}

void NewPasswordDialog::accept()
{
    if (!Accounts::passwordLongEnough(first->text())) {
        say(tr("The password needs at least %1 characters.").arg(Accounts::minimumPasswordLength));
        return;
    }
    if (first->text() != second->text()) {
        say(tr("The two passwords differ."));
        return;
    }
    QDialog::accept();
}
