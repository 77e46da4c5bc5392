/*
 * Builds the parts that the password dialogs share: a masked field, a button box wired to the
 * dialog, and a vertical layout with a hidden refusal line. There are also helpers to show, read
 * and choose refusal texts. A caller passes its form and buttons to layOut(), keeps the label it
 * returns, and gives that label to refuse() and refusal().
 */
#include "passwordform.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace PasswordForm {

QLineEdit *passwordEdit()
{
    auto *edit = new QLineEdit;
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QDialogButtonBox *buttons(QDialog *dialog, const QString &acceptText, const QString &cancelText,
                          QPushButton **acceptButton)
{
    auto *box = new QDialogButtonBox;
    QPushButton *accepting = box->addButton(acceptText, QDialogButtonBox::AcceptRole);
    box->addButton(cancelText, QDialogButtonBox::RejectRole);
    // As the default button, it is pressed by Enter.
    accepting->setDefault(true);
    // Through the pointer to the virtual slot: each dialog's own accept() checks the password.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // acceptButton may be null when the caller does not need the button.
    if (acceptButton)
        *acceptButton = accepting;
    return box;
}

QLabel *layOut(QDialog *dialog, QLabel *intro, QFormLayout *form, QDialogButtonBox *buttons)
{
    auto *said = new QLabel;
    said->setWordWrap(true);
    said->hide();
    // Built with the dialog as parent, the layout becomes the dialog's layout, and the widgets
    // added to it are reparented to the dialog.
    auto *layout = new QVBoxLayout(dialog);
    if (intro)
        layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(said);
    layout->addWidget(buttons);
    return said;
}

void refuse(QLabel *said, const QString &text, std::initializer_list<QLineEdit *> fields)
{
    said->setText(text);
    said->show();
    for (QLineEdit *field : fields)
        field->clear();
    // The guard is needed because an empty list has no first field to focus.
    if (fields.size() > 0)
        (*fields.begin())->setFocus(Qt::OtherFocusReason);
}

QString refusal(const QLabel *said)
{
    // This tests visibility rather than the text, so a line that holds old text but is hidden
    // reads as empty.
    return said->isHidden() ? QString() : said->text();
}

QString refusalText(Accounts::Outcome outcome, const QString &notChecked, const QString &wrong)
{
    switch (outcome) {
    case Accounts::Outcome::Locked:
        return QCoreApplication::translate(
                   "PasswordForm", "This account is locked after %1 failed attempts; an administrator can unlock it.")
            .arg(Accounts::maximumFailures);
    case Accounts::Outcome::Disabled:
        return QCoreApplication::translate("PasswordForm", "This account is disabled.");
    case Accounts::Outcome::Failed:
        return notChecked;
    // Every outcome other than Locked, Disabled and Failed gets the caller's wrong text.
    default:
        return wrong;
    }
}

}
