#include "signdialog.h"

#include "app/accounts.h"
#include "store/access.h"
#include "store/signatures.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SignDialog::SignDialog(QSqlDatabase database, QWidget *parent)
    : QDialog(parent)
    , db(database)
{
    setWindowTitle(tr("Sign"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    meanings = new QComboBox;
    for (Signatures::Meaning m : {Signatures::Meaning::Reviewed, Signatures::Meaning::Approved}) {
        const QString name = Signatures::meaningName(m);
        meanings->addItem(Signatures::meaningText(name), name);
    }
    password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    said = new QLabel;
    said->setWordWrap(true);
    said->hide();
    auto *form = new QFormLayout;
    form->addRow(tr("Signer"), new QLabel(tr("%1 (%2)").arg(Access::personName(), Access::roleText(Access::personRole()))));
    form->addRow(tr("Meaning"), meanings);
    form->addRow(tr("Password"), password);
    auto *buttons = new QDialogButtonBox;
    sign = buttons->addButton(tr("Sign"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    sign->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &SignDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SignDialog::reject);
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("Your name, the meaning and the time are printed on every page and recorded in the "
                                "audit trail with the file's SHA-256."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(said);
    layout->addWidget(buttons);
    password->setFocus(Qt::OtherFocusReason);
}

QString SignDialog::meaning() const
{
    return meanings->currentData().toString();
}

QString SignDialog::message() const
{
    return said->isHidden() ? QString() : said->text();
}

void SignDialog::refuse(const QString &text)
{
    said->setText(text);
    said->show();
    password->clear();
    password->setFocus(Qt::OtherFocusReason);
}

void SignDialog::accept()
{
    QString error;
    Accounts::Account account;
    switch (Accounts::confirmPassword(db, Access::personName(), password->text(), "signing", &account, &error)) {
    case Accounts::Outcome::Done:
        // An administrator on another PC may have changed the role since the login.
        if (!Access::roleMay(account.role, Access::Right::Sign)) {
            refuse(tr("Your role does not allow this."));
            return;
        }
        password->clear();
        QDialog::accept();
        return;
    case Accounts::Outcome::Locked:
        refuse(tr("This account is locked after %1 failed attempts; an administrator can unlock it.")
                   .arg(Accounts::maximumFailures));
        return;
    case Accounts::Outcome::Disabled:
        refuse(tr("This account is disabled."));
        return;
    case Accounts::Outcome::Failed:
        refuse(tr("The password could not be checked: %1").arg(error));
        return;
    default:
        refuse(tr("The password is wrong."));
        return;
    }
}

std::optional<QString> SignDialog::ask(QWidget *parent, QSqlDatabase db)
{
    SignDialog dialog(db, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.meaning();
}
