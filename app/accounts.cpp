/*
 * Keeps the personal accounts of table account: adding them, checking logins and confirmations,
 * and the administrator's changes. Reads go through lookUp, which matches names without regard to
 * case and fills an Account from the shared column list. Writes that change an account run inside
 * an AuditLog::Change, so the update and its audit entry are committed together, and a failed step
 * returns Failed with the database's error text. Wrong passwords go through countFailure, which
 * raises the count in the database and reports Locked once it reaches maximumFailures.
 */
#include "accounts.h"

#include "app/passwords.h"
#include "store/auditlog.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace Accounts {

namespace {

// This order fixes the indexes that fromQuery and lookUp read (0 name, 1 role, 2 hash, and so on)
// and the order of the placeholders in add's INSERT; changing one means changing the others.
const QString columns
    = QStringLiteral("Name, Role, PasswordHash, Enabled, FailedAttempts, PasswordChangedAt, MustChange");

// UTC in ISO form with milliseconds; stored in PasswordChangedAt, whose first 19 characters the
// accounts dialog shows.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Audit subject of an account, e.g. "account admin" for the name admin.
QString subject(const QString &name)
{
    return QStringLiteral("account ") + name;
}

// Index 2, the hash, is skipped: an Account never carries it, and only lookUp hands it out
// separately. Enabled and MustChange are stored as integers, where any nonzero value means true.
Account fromQuery(const QSqlQuery &q)
{
    Account a;
    a.name = q.value(0).toString();
    a.role = Access::roleFromName(q.value(1).toString());
    a.enabled = q.value(3).toInt() != 0;
    a.failedAttempts = q.value(4).toInt();
    a.passwordChangedAt = q.value(5).toString();
    a.mustChange = q.value(6).toInt() != 0;
    return a;
}

// The stored row of name (any case) with its hash; nothing when there is none or on an error.
std::optional<Account> lookUp(QSqlDatabase db, const QString &name, QString *hash, bool *failed)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Both sides are lowered, so any case matches; the Account returned holds the stored spelling,
    // which the updates elsewhere use for their exact Name match.
    q.prepare(QStringLiteral("SELECT %1 FROM account WHERE lower(Name) = lower(?)").arg(columns));
    q.addBindValue(name);
    *failed = !q.exec();
    if (*failed || !q.next())
        return std::nullopt;
    if (hash)
        *hash = q.value(2).toString();
    return fromQuery(q);
}

// Copies the error text only when the caller asked for it, and always yields Failed.
Outcome failed(const QSqlError &sqlError, QString *error)
{
    if (error)
        *error = sqlError.text();
    return Outcome::Failed;
}

// One change of a stored account and its entry, together or not at all.
Outcome change(QSqlDatabase db, const QString &name, const QString &assignments, const QVariantList &values,
               const char *event, const QJsonObject &details, QString *error)
{
    bool lookupFailed = false;
    // Looked up first, so a missing account gives Unknown before any transaction opens, and the
    // UPDATE below can match the stored spelling exactly.
    const std::optional<Account> account = lookUp(db, name, nullptr, &lookupFailed);
    if (lookupFailed)
        return failed(db.lastError(), error);
    if (!account)
        return Outcome::Unknown;
    AuditLog::Change unit(db);
    if (!unit.isOpen())
        return failed(db.lastError(), error);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE account SET %1 WHERE Name = ?").arg(assignments));
    for (const QVariant &value : values)
        q.addBindValue(value);
    // Bound last, for the WHERE placeholder after those in assignments, so values must hold
    // exactly one entry per placeholder in assignments.
    q.addBindValue(account->name);
    if (!q.exec())
        return failed(q.lastError(), error);
    // A failure of either the entry or the commit returns Failed without committing.
    if (!AuditLog::append(db, QString::fromLatin1(event), subject(account->name), details) || !unit.commit())
        return failed(db.lastError(), error);
    return Outcome::Done;
}

// A wrong password: one more failed attempt of the account, and its entry; the attempt that
// reaches maximumFailures locks it. `details` says more about where it was typed.
Outcome countFailure(QSqlDatabase db, const Account &account, QJsonObject details, Account *out, QString *error)
{
    // The transaction is opened before the increment, so the new count, its reread and the entry
    // belong together.
    AuditLog::Change unit(db);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE account SET FailedAttempts = FailedAttempts + 1 WHERE Name = ?"));
    q.addBindValue(account.name);
    if (!unit.isOpen() || !q.exec())
        return failed(q.lastError(), error);
    // Counted by the database, so attempts on two PCs at once add up.
    bool lookupFailed = false;
    const std::optional<Account> now = lookUp(db, account.name, nullptr, &lookupFailed);
    // If the reread fails or finds nothing, the count is taken as the one passed in plus one; e.g.
    // 4 stored gives 5, which equals maximumFailures and so reports Locked.
    const int attempts = now ? now->failedAttempts : account.failedAttempts + 1;
    details.insert(QStringLiteral("failed attempts"), attempts);
    details.insert(QStringLiteral("locked"), attempts >= maximumFailures);
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::loginFailed), subject(account.name), details)
        || !unit.commit())
        return failed(db.lastError(), error);
    if (out)
        out->failedAttempts = attempts;
    return attempts >= maximumFailures ? Outcome::Locked : Outcome::Refused;
}

}

QString cleanName(const QString &typed)
{
    // Length is checked after trimming, so "  bob  " counts as 3 characters. A control or format
    // character, such as a zero-width joiner, makes the whole name unusable rather than being
    // stripped.
    const QString name = typed.trimmed();
    if (name.isEmpty() || name.size() > maximumNameLength)
        return QString();
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QString();
    }
    return name;
}

bool passwordLongEnough(const QString &password)
{
    return password.size() >= minimumPasswordLength;
}

bool available(QSqlDatabase db)
{
    QSqlQuery q(db);
    // Only whether the query runs is returned; the count itself is never read.
    return q.exec(QStringLiteral("SELECT count(*) FROM account"));
}

std::optional<QList<Account>> list(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ordered by lower(Name), so names are listed without regard to case.
    if (!q.exec(QStringLiteral("SELECT %1 FROM account ORDER BY lower(Name)").arg(columns)))
        return std::nullopt;
    QList<Account> accounts;
    while (q.next())
        accounts << fromQuery(q);
    return accounts;
}

std::optional<Account> find(QSqlDatabase db, const QString &name, bool *lookupFailed)
{
    bool failed = false;
    std::optional<Account> account = lookUp(db, name, nullptr, &failed);
    // lookupFailed is optional; without it, a database error looks the same as a missing account.
    if (lookupFailed)
        *lookupFailed = failed;
    return account;
}

Outcome add(QSqlDatabase db, const QString &typedName, Access::Role role, const QString &password, bool mustChange,
            QString *error)
{
    // Validation comes before any transaction: a bad name, no role or a short password returns
    // without touching the database.
    const QString name = cleanName(typedName);
    if (name.isEmpty())
        return Outcome::BadName;
    if (role == Access::Role::None)
        return Outcome::BadRole;
    if (!passwordLongEnough(password))
        return Outcome::TooShort;
    AuditLog::Change unit(db);
    if (!unit.isOpen())
        return failed(db.lastError(), error);
    bool lookupFailed = false;
    // The existence check runs inside the transaction, so the insert follows from the same state;
    // a name equal apart from case gives Exists.
    if (lookUp(db, name, nullptr, &lookupFailed))
        return Outcome::Exists;
    if (lookupFailed)
        return failed(db.lastError(), error);
    QSqlQuery q(db);
    // A new account always starts enabled with no failed attempts; the five placeholders take
    // name, role, hash, now and mustChange in the order of columns.
    q.prepare(QStringLiteral("INSERT INTO account (%1) VALUES (?, ?, ?, 1, 0, ?, ?)").arg(columns));
    q.addBindValue(name);
    q.addBindValue(Access::roleName(role));
    q.addBindValue(Passwords::hash(password));
    q.addBindValue(now());
    q.addBindValue(mustChange ? 1 : 0);
    if (!q.exec())
        return failed(q.lastError(), error);
    const QJsonObject details{{QStringLiteral("role"), Access::roleName(role)},
                              {QStringLiteral("must change password"), mustChange}};
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::accountAdded), subject(name), details)
        || !unit.commit())
        return failed(db.lastError(), error);
    return Outcome::Done;
}

Outcome logIn(QSqlDatabase db, const QString &typedName, const QString &password, Account *out, QString *error)
{
    QString hash;
    bool lookupFailed = false;
    // Only the name is trimmed; the password is checked exactly as typed.
    std::optional<Account> account = lookUp(db, typedName.trimmed(), &hash, &lookupFailed);
    if (lookupFailed)
        return failed(db.lastError(), error);
    // A name that is no account is not recorded: it may be a password typed into the wrong field.
    if (!account)
        return Outcome::Refused;
    if (out)
        *out = *account;
    // Disabled is tested before Locked, and both before the password, so in neither state is an
    // attempt counted or the password's rightness shown.
    if (!account->enabled)
        return Outcome::Disabled;
    if (account->locked())
        return Outcome::Locked;
    if (!Passwords::verify(password, hash))
        return countFailure(db, *account, {}, out, error);
    AuditLog::Change unit(db);
    QSqlQuery q(db);
    // The count is set to zero even when it already was, in the same transaction as the login
    // entry.
    q.prepare(QStringLiteral("UPDATE account SET FailedAttempts = 0 WHERE Name = ?"));
    q.addBindValue(account->name);
    if (!unit.isOpen() || !q.exec())
        return failed(q.lastError(), error);
    // The entry names the person who logged in.
    Access::setPerson(account->name, account->role);
    if (!AuditLog::append(db, QString::fromLatin1(AuditLog::Event::loggedIn), subject(account->name), {})
        || !unit.commit()) {
        // If the entry or the commit fails, the person set just before is cleared, so nobody stays
        // logged in without an entry.
        Access::clearPerson();
        return failed(db.lastError(), error);
    }
    if (out)
        out->failedAttempts = 0;
    return Outcome::Done;
}

void logOff(QSqlDatabase db)
{
    // Does nothing when nobody is logged in; the entry is written before the person is cleared, so
    // the person is still set while it is written, as at login.
    const QString name = Access::personName();
    if (name.isEmpty())
        return;
    AuditLog::record(db, QString::fromLatin1(AuditLog::Event::loggedOff), subject(name), {});
    Access::clearPerson();
}

Outcome changePassword(QSqlDatabase db, const QString &name, const QString &password, QString *error)
{
    if (!passwordLongEnough(password))
        return Outcome::TooShort;
    QString hash;
    bool lookupFailed = false;
    // The same password as the stored one gives SamePassword. A failed or empty lookup skips this
    // test, and change then does its own lookup and reports Failed or Unknown.
    if (lookUp(db, name, &hash, &lookupFailed) && Passwords::verify(password, hash))
        return Outcome::SamePassword;
    return change(db, name, QStringLiteral("PasswordHash = ?, PasswordChangedAt = ?, MustChange = 0"),
                  {Passwords::hash(password), now()}, AuditLog::Event::passwordChanged, {}, error);
}

Outcome setEnabled(QSqlDatabase db, const QString &name, bool enabled, QString *error)
{
    // Enabled is stored as 1 or 0, and the entry records the new value.
    return change(db, name, QStringLiteral("Enabled = ?"), {enabled ? 1 : 0}, AuditLog::Event::accountChanged,
                  {{QStringLiteral("enabled"), enabled}}, error);
}

Outcome unlock(QSqlDatabase db, const QString &name, QString *error)
{
    // Clears the count whether or not the account was locked; with no values, only the name is
    // bound.
    return change(db, name, QStringLiteral("FailedAttempts = 0"), {}, AuditLog::Event::accountChanged,
                  {{QStringLiteral("unlocked"), true}}, error);
}

Outcome resetPassword(QSqlDatabase db, const QString &name, const QString &password, QString *error)
{
    if (!passwordLongEnough(password))
        return Outcome::TooShort;
    // A reset also lifts a lock: the person can only use the new password if they may try it.
    return change(db, name,
                  QStringLiteral("PasswordHash = ?, PasswordChangedAt = ?, MustChange = 1, FailedAttempts = 0"),
                  {Passwords::hash(password), now()}, AuditLog::Event::accountChanged,
                  {{QStringLiteral("password reset"), true}}, error);
}

Outcome setRole(QSqlDatabase db, const QString &name, Access::Role role, QString *error)
{
    // Role::None is refused before any lookup, as add does.
    if (role == Access::Role::None)
        return Outcome::BadRole;
    return change(db, name, QStringLiteral("Role = ?"), {Access::roleName(role)}, AuditLog::Event::accountChanged,
                  {{QStringLiteral("role"), Access::roleName(role)}}, error);
}

Outcome confirmPassword(QSqlDatabase db, const QString &name, const QString &password, const char *purpose,
                        Account *out, QString *error)
{
    QString hash;
    bool lookupFailed = false;
    // Unlike logIn, the name is not trimmed, and an unknown name gives Unknown rather than
    // Refused.
    const std::optional<Account> account = lookUp(db, name, &hash, &lookupFailed);
    if (lookupFailed)
        return failed(db.lastError(), error);
    if (!account)
        return Outcome::Unknown;
    if (out)
        *out = *account;
    if (!account->enabled)
        return Outcome::Disabled;
    if (account->locked())
        return Outcome::Locked;
    if (!Passwords::verify(password, hash))
        return countFailure(db, *account, {{QStringLiteral("during"), QString::fromLatin1(purpose)}}, out, error);
    // A right password ends a run of wrong ones, as at login.
    if (account->failedAttempts > 0) {
        // Skipped when the count is already zero, so a routine confirmation writes nothing.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE account SET FailedAttempts = 0 WHERE Name = ?"));
        q.addBindValue(account->name);
        if (!q.exec())
            return failed(q.lastError(), error);
    }
    return Outcome::Done;
}

}
