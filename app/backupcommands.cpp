/*
 * Runs the window-less backup and restore commands. Each builds its own QCoreApplication, refuses
 * an absent or option-like FILE with exit code 2, refuses data kept on a database server, and
 * reports on standard error. A backup writes the copy, notes it as taken, then counts what the
 * written file holds. A restore first takes the single-instance guard. In personal mode it then
 * logs an administrator in on a temporary named connection, inspects the backup before replacing
 * data.db, and finally logs the administrator off again in the restored data.
 */
#include "backupcommands.h"

#include "app/accounts.h"
#include "app/singleinstance.h"
#include "store/access.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/installation.h"
#include "store/paths.h"
#include "store/platform.h"

#include <QSqlDatabase>
#include <QSqlError>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace BackupCommands {

namespace {
// Prints one line; newlines in the message become blanks, so a script reading standard error line
// by line gets one line per failure. It returns `code` so callers can write `return fail(...)`: 1
// by default, 2 for usage errors.
int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "koravex: %s\n", qPrintable(QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return code;
}

// Shared by the login and the logoff; each removes the connection when done, so the two never hold
// it at once.
const char *const loginConnection = "koravex-restore-login";

// The administrator's login for a restore in personal mode: 0 when the account may restore, else
// the exit code, its reason on standard error. Like the window's login it counts a wrong password
// against the account and records the login in the trail.
int logInToRestore(const QString &dataDir, const QString &dbPath, const char *account)
{
    const QString usage = QStringLiteral("usage: koravex --restore FILE --yes --account NAME (the password on "
                                         "standard input)");
    // A null or empty name, or one starting with "--", is refused with exit 2; for example
    // "--account --yes" would otherwise take the flag as the name.
    if (!account || !*account || QByteArray(account).startsWith("--"))
        return fail(QStringLiteral("restoring needs an administrator's account here; ") + usage, 2);
    // Refused with exit 1 before any connection is made or any password is read.
    if (!QFileInfo::exists(dbPath))
        return fail(QStringLiteral("%1 is missing, so there is no account to check; see the README on restoring a "
                                   "lost database with personal accounts")
                        .arg(QDir::toNativeSeparators(dbPath)));
    // The inner block ends `db` before removeDatabase below; Qt warns and keeps a connection in
    // use while a QSqlDatabase object still refers to it.
    int code = 0;
    {
        QSqlDatabase db = Database::addConnection(Database::target(dataDir), QLatin1String(loginConnection));
        if (!db.open()) {
            code = fail(QStringLiteral("the database cannot be opened: %1").arg(db.lastError().text()));
        } else {
            Installation::ensureAccounts(db);
            // The password is read only after the database has opened, so a failed open leaves
            // standard input unread.
            const QString password = QString::fromLocal8Bit(Platform::readSecretLine());
            Access::setPersonal(true);
            Accounts::Account found;
            QString error;
            switch (Accounts::logIn(db, QString::fromLocal8Bit(account), password, &found, &error)) {
            case Accounts::Outcome::Done:
                // A correct login by a role without the Restore right is logged off at once, so
                // the session it opened is closed, and the restore is refused with exit 1.
                if (!Access::roleMay(found.role, Access::Right::Restore)) {
                    Accounts::logOff(db);
                    code = fail(QStringLiteral("the account %1 is no administrator's; nothing was changed")
                                    .arg(found.name));
                }
                break;
            case Accounts::Outcome::Locked:
                code = fail(QStringLiteral("the account is locked after too many failed attempts"));
                break;
            case Accounts::Outcome::Disabled:
                code = fail(QStringLiteral("the account is disabled"));
                break;
            case Accounts::Outcome::Failed:
                code = fail(QStringLiteral("the login could not be checked: %1").arg(error));
                break;
            // Every other outcome, such as a wrong name or a wrong password, gets this one
            // message, which does not say which of the two was wrong.
            default:
                code = fail(QStringLiteral("the name or the password is wrong"));
                break;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QLatin1String(loginConnection));
    return code;
}

// The administrator's "logged off" after the restore, in the trail the restore kept.
void logOffAfterRestore(const QString &dataDir)
{
    // Returns without touching the database when no person is logged in.
    if (Access::personName().isEmpty())
        return;
    {
        // Opens the data as it stands after the restore. If the open fails, the logoff is skipped
        // with no message and the restore's own result still stands.
        QSqlDatabase db = Database::addConnection(Database::target(dataDir), QLatin1String(loginConnection));
        if (db.open())
            Accounts::logOff(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(loginConnection));
}

QString summary(const Backup::Contents &c)
{
    return QStringLiteral("%1 records, %2 users, %3 programs, %4 plans")
        .arg(c.records)
        .arg(c.users)
        .arg(c.programs)
        .arg(c.plans);
}
}

int backUp(int argc, char **argv, const char *file, bool force)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    // A FILE starting with "--" means the next option was taken as FILE, as in "--backup --force";
    // exit 2.
    if (!file || !*file || QByteArray(file).startsWith("--"))
        return fail(QStringLiteral("usage: koravex --backup FILE [--force]"), 2);
    const QString dataDir = Paths::dataFolder();
    if (Backup::serverInUse(dataDir))
        return fail(QStringLiteral("the data is kept on a database server: use the server's own backup tools"));
    // Made absolute so the comparison with data.db and the printed path do not depend on the
    // current folder.
    const QString target = QFileInfo(QString::fromLocal8Bit(file)).absoluteFilePath();
    const QString dbPath = dataDir + QStringLiteral("data.db");
    // Checked before the exists test, so --force never lifts it: "--backup data.db --force" run
    // from the data folder is still refused.
    if (Paths::sameFile(target, dbPath))
        return fail(QStringLiteral("the backup cannot replace the database in use"), 2);
    if (QFileInfo::exists(target) && !force)
        return fail(QCoreApplication::translate("BackupCommands", "%1 exists; add --force to replace it")
                        .arg(QDir::toNativeSeparators(target)),
                    2);
    QString error;
    if (!Backup::writeBackup(dataDir, target, QStringLiteral("backup"), {}, &error))
        return fail(QStringLiteral("backup failed: %1").arg(error));
    // The backup is noted only once the file has been written; a failed write returns above
    // without noting it.
    Backup::noteTaken(dataDir);
    // The counts are those of the copy as written, or none at all.
    Backup::Contents contents;
    // Counts are read from the written file, not from the live database. A failed count only
    // changes the message: the backup stands and the exit code stays 0.
    const QString counted = Backup::count(target, &contents, &error)
        ? summary(contents)
        : QCoreApplication::translate("BackupCommands", "its contents could not be counted: %1").arg(error);
    std::fprintf(stderr, "koravex: backed up to %s (%s)\n", qPrintable(QDir::toNativeSeparators(target)),
                 qPrintable(QString(counted).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    return 0;
}

int restore(int argc, char **argv, const char *file, bool confirmed, const char *account)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    if (!file || !*file || QByteArray(file).startsWith("--"))
        return fail(QStringLiteral("usage: koravex --restore FILE --yes"), 2);
    // Without --yes, nothing is opened or changed; exit 2.
    if (!confirmed)
        return fail(QStringLiteral("restoring replaces all data; add --yes to confirm"), 2);
    const QString dataDir = Paths::dataFolder();
    if (Backup::serverInUse(dataDir))
        return fail(QStringLiteral("the data is kept on a database server: use the server's own backup tools"));
    // A lost data.db is restored too: the backup takes its place.
    const QString dbPath = dataDir + QStringLiteral("data.db");
    // The running program would go on with pages read from the old data.
    SingleInstance guard(dataDir);
    // The guard lives until this function returns, so it covers the login, the replacement and the
    // logoff.
    if (!guard.acquire())
        return fail(QStringLiteral("the program is running; close it before restoring"));
    if (Access::personalSetting(dataDir)) {
        // A non-zero code from the login becomes the exit code as it is.
        if (const int refused = logInToRestore(dataDir, dbPath, account))
            return refused;
    }
    const QString source = QFileInfo(QString::fromLocal8Bit(file)).absoluteFilePath();
    Backup::Contents contents;
    QString error;
    // The backup is inspected before anything is replaced; its counts are the ones the summary
    // prints later.
    if (!Backup::inspect(source, &contents, &error))
        return fail(QStringLiteral("%1 cannot be restored: %2 Nothing was changed.").arg(QDir::toNativeSeparators(source), error));
    QString keptAs;
    const bool restored = Backup::restore(source, dbPath, &keptAs, &error);
    // Runs whether or not the restore succeeded, so the session opened by the login is closed in
    // both cases.
    logOffAfterRestore(dataDir);
    if (!restored)
        return fail(QStringLiteral("restore failed: %1 Nothing was changed.").arg(error));
    // When keptAs is empty, the message names no place where the previous data was kept.
    if (keptAs.isEmpty())
        std::fprintf(stderr, "koravex: restored %s (%s)\n", qPrintable(QDir::toNativeSeparators(source)),
                     qPrintable(summary(contents)));
    else
        std::fprintf(stderr, "koravex: restored %s (%s); the previous data is kept in %s\n",
                     qPrintable(QDir::toNativeSeparators(source)), qPrintable(summary(contents)),
                     qPrintable(QDir::toNativeSeparators(keptAs)));
    return 0;
}

}
