/*
 * Holds the personal login dialog and the dialog for typing a new password twice.
 * LoginDialog::accept() checks the name and password with Accounts::logIn and shows any refusal
 * under the form, leaving the dialog open. When the account must change its password, the same
 * NewPasswordDialog is run repeatedly until a change succeeds or is cancelled; cancelling logs the
 * person off again. NewPasswordDialog refuses a short or unmatched password itself, and its caller
 * shows the database's refusals through say().
 */
#include "logindialog.h"

#include "app/accounts.h"
#include "app/passwordform.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

LoginDialog::LoginDialog(QSqlDatabase database, QWidget *parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("Log in"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    name = new QLineEdit;
    name->setMaxLength(Accounts::maximumNameLength);
    password = PasswordForm::passwordEdit();
    auto *form = new QFormLayout;
    form->addRow(tr("Name"), name);
    form->addRow(tr("Password"), password);
    auto *buttons = PasswordForm::buttons(this, tr("Log in"), tr("Cancel"), &logIn);
    intro = new QLabel;
    intro->setWordWrap(true);
    intro->hide();
    said = PasswordForm::layOut(this, intro, form, buttons);
    name->setFocus(Qt::OtherFocusReason);
}

void LoginDialog::setLocked(const QString &person, const QString &why)
{
    intro->setText(why);
    intro->setVisible(!why.isEmpty());
    name->setText(person);
    // A filled-in name sends the cursor straight to the password.
    if (!person.isEmpty())
        password->setFocus(Qt::OtherFocusReason);
}

QString LoginDialog::message() const
{
    return PasswordForm::refusal(said);
}

void LoginDialog::refuse(const QString &text)
{
    PasswordForm::refuse(said, text, {password});
}

void LoginDialog::accept()
{
    Accounts::Account account;
    QString error;
    const Accounts::Outcome outcome = Accounts::logIn(db, name->text(), password->text(), &account, &error);
    // Any outcome other than Done refuses, and the dialog stays open for another try.
    if (outcome != Accounts::Outcome::Done) {
        refuse(PasswordForm::refusalText(outcome, tr("The login could not be checked: %1").arg(error),
                                         tr("The name or the password is wrong.")));
        return;
    }
    // The password is not left in the field once it has been checked.
    password->clear();
    if (account.mustChange) {
        // Made once, so each refused attempt shows its message in the same dialog.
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
            // Only a rejected change reaches here; the loop shows the dialog again.
            change.say(changed == Accounts::Outcome::SamePassword
                           ? tr("Choose a password other than the current one.")
                           : tr("The password could not be changed: %1").arg(error));
        }
    }
    // Reached only after a login with no change due, or after a successful change.
    QDialog::accept();
}

NewPasswordDialog::NewPasswordDialog(const QString &title, const QString &intro, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    first = PasswordForm::passwordEdit();
    second = PasswordForm::passwordEdit();
    auto *form = new QFormLayout;
    form->addRow(tr("New password"), first);
    form->addRow(tr("Repeat"), second);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewPasswordDialog::reject);
    said = PasswordForm::layOut(this, new QLabel(intro), form, buttons);
    first->setFocus(Qt::OtherFocusReason);
}

QString NewPasswordDialog::password() const
{
    // The first field alone suffices, since accept() requires both fields to match.
    return first->text();
}

QString NewPasswordDialog::message() const
{
    return PasswordForm::refusal(said);
}

void NewPasswordDialog::say(const QString &text)
{
    PasswordForm::refuse(said, text, {first, second});
}

void NewPasswordDialog::accept()
{
    // Length is checked first, so a short password gets that message even when the two entries
    // differ.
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
