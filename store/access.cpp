/*
 * Keeps the run's access state (mode, person, role and an optional session check) in file-local
 * variables guarded by one mutex. Rights are answered from two fixed tables, roleMay for personal
 * mode and sharedMay for shared mode. may picks the table by the mode last set with setPersonal.
 * That mode starts false, so until setPersonal(true) every check follows the shared rules.
 */
#include "access.h"

#include "appsettings.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

namespace Access {

namespace {
// Read by the audit trail's writers, which may run on another thread than the window's.
QMutex lock;
bool personalMode = false;
QString name;
Role role = Role::None;
std::function<bool()> sessionCheck;
}

QString roleName(Role r)
{
    switch (r) {
    case Role::Operator:
        return QStringLiteral("operator");
    case Role::Supervisor:
        return QStringLiteral("supervisor");
    case Role::Administrator:
        return QStringLiteral("administrator");
    case Role::None:
        break;
    }
    return QString();
}

Role roleFromName(const QString &text)
{
    // The match is exact and case-sensitive: "Operator" or an empty text gives Role::None.
    for (Role r : {Role::Operator, Role::Supervisor, Role::Administrator}) {
        if (text == roleName(r))
            return r;
    }
    return Role::None;
}

QString roleText(Role r)
{
    switch (r) {
    case Role::Operator:
        return QCoreApplication::translate("Access", "operator");
    case Role::Supervisor:
        return QCoreApplication::translate("Access", "supervisor");
    case Role::Administrator:
        return QCoreApplication::translate("Access", "administrator");
    case Role::None:
        break;
    }
    return QString();
}

bool roleMay(Role r, Right right)
{
    // The switch names every Right: None gets nothing, an Operator only the first group, a
    // Supervisor the first two groups, and an Administrator all. The final false is reached only
    // by a value outside the enum.
    switch (right) {
    case Right::Connect:
    case Right::Synchronise:
    case Right::ViewRecords:
    case Right::Export:
    case Right::RunReports:
        return r != Role::None;
    case Right::CorrectRecords:
    case Right::DeleteRecords:
    case Right::EditUsers:
    case Right::EditPrograms:
    case Right::EditPlans:
    case Right::ApplyLimits:
    case Right::Sign:
    case Right::CloseFollowups:
        return r == Role::Supervisor || r == Role::Administrator;
    case Right::ManageAccounts:
    case Right::Settings:
    case Right::Restore:
    case Right::DevelopmentMode:
        return r == Role::Administrator;
    }
    return false;
}

bool sharedMay(bool administratorLoggedIn, Right right)
{
    switch (right) {
    case Right::CorrectRecords:
    case Right::DeleteRecords:
    case Right::Restore:
        return administratorLoggedIn;
    case Right::ManageAccounts:
    // A signature names a person; the shared login names nobody.
    case Right::Sign:
        return false;
    default:
        // Development mode asks its own password in either mode.
        return true;
    }
}

bool personalSetting(const QString &dataDir)
{
    return AppSettings::value(dataDir, QString::fromLatin1(AppSettings::accountsKey)).toString().trimmed()
           == QLatin1String("personal");
}

void setPersonal(bool on)
{
    QMutexLocker locked(&lock);
    personalMode = on;
    // Leaving personal mode also forgets the person, so in shared mode personName is empty and
    // personRole is None.
    if (!on) {
        name.clear();
        role = Role::None;
    }
}

bool personal()
{
    QMutexLocker locked(&lock);
    return personalMode;
}

void setPerson(const QString &person, Role r)
{
    QMutexLocker locked(&lock);
    name = person;
    role = r;
}

void clearPerson()
{
    setPerson(QString(), Role::None);
}

QString personName()
{
    QMutexLocker locked(&lock);
    return name;
}

Role personRole()
{
    QMutexLocker locked(&lock);
    return role;
}

void setSessionCheck(std::function<bool()> check)
{
    QMutexLocker locked(&lock);
    sessionCheck = std::move(check);
}

bool sessionValid()
{
    // The check is copied under the lock and called outside it. A check that itself calls
    // functions here then does not block on this non-recursive QMutex.
    std::function<bool()> check;
    {
        QMutexLocker locked(&lock);
        check = sessionCheck;
    }
    // With no check set the session counts as valid.
    return !check || check();
}

bool may(Right right, bool sharedAdministrator)
{
    // Mode and role are read under one lock, so a concurrent setPerson or setPersonal cannot mix
    // an old mode with a new role.
    QMutexLocker locked(&lock);
    return personalMode ? roleMay(role, right) : sharedMay(sharedAdministrator, right);
}

}
