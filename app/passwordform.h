#pragma once
#include "app/accounts.h"

#include <QString>
#include <initializer_list>

class QDialog;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// What the dialogs that ask for a password share: a field that hides what is typed, the line
// below the form that says why an attempt was refused, and the order the parts are laid out in.
namespace PasswordForm {

QLineEdit *passwordEdit();

// An accepting button and a cancelling one, wired to the dialog's accept() and reject().
QDialogButtonBox *buttons(QDialog *dialog, const QString &acceptText, const QString &cancelText,
                          QPushButton **acceptButton);

// Lays the dialog out: the introduction (may be null), the form, the refusal line (hidden until
// something is said) and the buttons. Returns the refusal line.
QLabel *layOut(QDialog *dialog, QLabel *intro, QFormLayout *form, QDialogButtonBox *buttons);

// Shows `text` on the refusal line; the fields are emptied and the first gets the cursor, so
// the next attempt starts afresh.
void refuse(QLabel *said, const QString &text, std::initializer_list<QLineEdit *> fields);

// What the refusal line says; empty while it is hidden.
QString refusal(const QLabel *said);

// Why a password check that did not succeed was refused: a locked or disabled account says so;
// a check the database could not make, and any other outcome, get the caller's own texts.
QString refusalText(Accounts::Outcome outcome, const QString &notChecked, const QString &wrong);

}
