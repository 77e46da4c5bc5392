#pragma once
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The signer's confirmation: the person logged in types their password again and chooses what
// the signature means. Accepted only with the right password; a wrong one counts as a failed
// attempt of the account, as at login.
class SignDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SignDialog(QSqlDatabase db, QWidget *parent = nullptr);

    // The meaning chosen, by its stored name.
    QString meaning() const;
    QComboBox *meaningBox() const { return meanings; }
    QLineEdit *passwordEdit() const { return password; }
    QPushButton *signButton() const { return sign; }
    // What the last refused attempt said; empty before any.
    QString message() const;

    // Signing::Ceremony: the dialog, modal over parent.
    static std::optional<QString> ask(QWidget *parent, QSqlDatabase db);

public slots:
    void accept() override;

private:
    void refuse(const QString &text);

    QSqlDatabase db;
    QComboBox *meanings = nullptr;
    QLineEdit *password = nullptr;
    QLabel *said = nullptr;
    QPushButton *sign = nullptr;
};
