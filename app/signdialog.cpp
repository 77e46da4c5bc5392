/*
 * Builds the signing dialog: a choice of meaning, the logged-in signer's name and role, and a
 * password field, laid out by PasswordForm. The meanings are Reviewed and Approved, stored by name
 * and shown translated. accept() checks the password against the database and the account's
 * current right to sign. On either failure it shows a refusal and stays open; on success it clears
 * the password before closing. ask() runs the dialog modally and returns the chosen meaning's
 * name, or nullopt on cancel.
 */
#include "signdialog.h"

#include "app/accounts.h"
#include "app/passwordform.h"
#include "store/access.h"
#include "store/signatures.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

SignDialog::SignDialog(QSqlDatabase database, QWidget *parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("Sign"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    meanings = new QComboBox;
    for (Signatures::Meaning m : {Signatures::Meaning::Reviewed, Signatures::Meaning::Approved}) {
        const QString name = Signatures::meaningName(m);
        // Item data keeps the meaning's name, which meaning() returns; the visible text is its
        // translation.
        meanings->addItem(Signatures::meaningText(name), name);
    }
    password = PasswordForm::passwordEdit();
    auto *form = new QFormLayout;
    form->addRow(tr("Signer"), new QLabel(tr("%1 (%2)").arg(Access::personName(), Access::roleText(Access::personRole()))));
    form->addRow(tr("Meaning"), meanings);
    form->addRow(tr("Password"), password);
    auto *buttons = PasswordForm::buttons(this, tr("Sign"), tr("Cancel"), &sign);
    auto *intro = new QLabel(tr("Your name, the meaning and the time are printed on every page and recorded in the "
                                "audit trail with the file's SHA-256."));
    intro->setWordWrap(true);
    // said is the label refusals are written to and that message() reads back.
    said = PasswordForm::layOut(this, intro, form, buttons);
    password->setFocus(Qt::OtherFocusReason);
}

QString SignDialog::meaning() const
{
    return meanings->currentData().toString();
}

QString SignDialog::message() const
{
    return PasswordForm::refusal(said);
}

void SignDialog::refuse(const QString &text)
{
    PasswordForm::refuse(said, text, {password});
}

void SignDialog::accept()
{
    QString error;
    Accounts::Account account;
    // The password is checked under the logged-in name; account receives the stored account, whose
    // role is tested below.
    const Accounts::Outcome outcome =
        Accounts::confirmPassword(db, Access::personName(), password->text(), "signing", &account, &error);
    if (outcome != Accounts::Outcome::Done) {
        refuse(PasswordForm::refusalText(outcome, tr("The password could not be checked: %1").arg(error),
                                         tr("The password is wrong.")));
        return;
    }
    // An administrator on another PC may have changed the role since the login.
    if (!Access::roleMay(account.role, Access::Right::Sign)) {
        refuse(tr("Your role does not allow this."));
        return;
    }
    // Cleared before closing, so the password does not stay in the widget once signing is
    // accepted.
    password->clear();
    QDialog::accept();
}

std::optional<QString> SignDialog::ask(QWidget *parent, QSqlDatabase db)
{
    SignDialog dialog(db, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Returns the meaning's name from the item data, not its translated text.
    return dialog.meaning();
}
