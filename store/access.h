#pragma once
#include <QString>
#include <functional>

// Who may do what. With setting `accounts` absent or "shared" the program has one administrator
// login, and what it unlocks is what it unlocked before; with "personal" every person logs in to
// an account of their own, and its role decides. Every check of a right asks here, so the two
// modes cannot drift apart page by page.
namespace Access {

enum class Role { None, Operator, Supervisor, Administrator };

enum class Right {
    Connect,
    Synchronise,
    ViewRecords,
    Export,
    RunReports,
    CorrectRecords,
    DeleteRecords,
    EditUsers,
    EditPrograms,
    EditPlans,
    ApplyLimits,
    ManageAccounts,
    Settings,
    Restore,
    DevelopmentMode,
    // Putting one's name, with a meaning, under a PDF (a report, the record list, the History).
    Sign,
    // Closing a follow-up of a failed test once its action is recorded and its retest passed.
    CloseFollowups,
};

// "operator", "supervisor", "administrator": the names stored and typed on the command line.
QString roleName(Role role);
// Role::None for any other text.
Role roleFromName(const QString &name);
// The role's name in the current language.
QString roleText(Role role);

// The rights of a role in personal mode.
bool roleMay(Role role, Right right);
// The rights in shared mode: what the administrator login unlocked needs it, the rest is open
// to everyone, and accounts do not exist.
bool sharedMay(bool administratorLoggedIn, Right right);

// The mode of this run, read from "settings.ini" at start.
bool personalSetting(const QString &dataDir);
void setPersonal(bool personal);
bool personal();

// The person logged in (personal mode); empty name and Role::None when nobody is.
void setPerson(const QString &name, Role role);
void clearPerson();
QString personName();
Role personRole();

// Whether the person logged in still holds the account and role they logged in with (another PC
// may have disabled or demoted it meanwhile). The window gives the check; without one, true.
void setSessionCheck(std::function<bool()> check);
bool sessionValid();

// The current person's right in personal mode; in shared mode the answer for the administrator
// login as given.
bool may(Right right, bool sharedAdministrator);

}
