#pragma once
#include "store/access.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The personal accounts of table account (store/access.h tells what each role may do). Every
// change of an account, every login and every refused password is an entry of the audit trail,
// written in the same transaction; a password is never stored, logged or recorded, only its
// salted PBKDF2 hash as the administrator password has it (app/passwords.h).
namespace Accounts {

inline constexpr int minimumPasswordLength = 8;
// Failed attempts in a row that lock an account until an administrator unlocks it.
inline constexpr int maximumFailures = 5;
inline constexpr int maximumNameLength = 64;

struct Account
{
    QString name;
    Access::Role role = Access::Role::None;
    bool enabled = true;
    int failedAttempts = 0;
    QString passwordChangedAt;
    bool mustChange = false;
    bool locked() const { return failedAttempts >= maximumFailures; }
};

// A name as stored: trimmed; empty when it cannot be a name (empty, too long, control characters).
QString cleanName(const QString &typed);
bool passwordLongEnough(const QString &password);

// Every account, by name; nothing when the table cannot be read.
std::optional<QList<Account>> list(QSqlDatabase db);
// The account of that name, compared without regard to case.
std::optional<Account> find(QSqlDatabase db, const QString &name, bool *lookupFailed = nullptr);
// Whether the table exists and can be read (a server provisioned before it lacks it).
bool available(QSqlDatabase db);

enum class Outcome {
    Done,
    BadName,  // empty, too long or control characters
    BadRole,
    Exists,        // a name equal without regard to case is taken
    TooShort,      // fewer than minimumPasswordLength characters
    SamePassword,  // a forced change to the password already held
    Unknown,       // no such account
    Refused,       // wrong name or password
    Locked,        // too many failed attempts
    Disabled,
    Failed,  // the database refused; *error says why
};

// Adds an account; mustChange makes its owner choose a password at the first login.
Outcome add(QSqlDatabase db, const QString &name, Access::Role role, const QString &password, bool mustChange,
            QString *error = nullptr);

// Checks a login. A wrong password counts as a failed attempt of that account and the fifth in a
// row locks it; a right one clears the count and makes the account the current person
// (Access::setPerson), whose "logged in" entry follows. *account gets the account found.
Outcome logIn(QSqlDatabase db, const QString &name, const QString &password, Account *account = nullptr,
              QString *error = nullptr);
// The password of an account typed again by its owner, already logged in, to confirm an act
// (a signature): a wrong one counts as a failed attempt, as at login, and its entry says
// `purpose` ("signing"); Locked when it was the attempt that locks the account. *account gets the
// account as stored now (its role may have changed on another PC since the login).
Outcome confirmPassword(QSqlDatabase db, const QString &name, const QString &password, const char *purpose,
                        Account *account = nullptr, QString *error = nullptr);

// The current person's "logged off" entry; then nobody is logged in.
void logOff(QSqlDatabase db);

// The owner's own new password (clears the must-change flag).
Outcome changePassword(QSqlDatabase db, const QString &name, const QString &password, QString *error = nullptr);

// An administrator's changes.
Outcome setEnabled(QSqlDatabase db, const QString &name, bool enabled, QString *error = nullptr);
Outcome unlock(QSqlDatabase db, const QString &name, QString *error = nullptr);
// A new password that its owner must change at the next login.
Outcome resetPassword(QSqlDatabase db, const QString &name, const QString &password, QString *error = nullptr);
Outcome setRole(QSqlDatabase db, const QString &name, Access::Role role, QString *error = nullptr);

}
