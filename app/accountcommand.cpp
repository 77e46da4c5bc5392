/*
 * Runs the add-account command without a window. main reads the name and role from the arguments
 * and checks them. add then opens the configured database under its own named connection, makes
 * sure the accounts table can be read, reads the password twice from standard input and passes it
 * to Accounts::add. Every refusal is printed to standard error through say, which also returns the
 * exit code, so each early return both reports and ends. The named connection is removed in main
 * only after add has returned and its QSqlDatabase handle has gone out of scope.
 */
#include "accountcommand.h"

#include "app/accounts.h"
#include "app/commandapp.h"
#include "store/appsettings.h"
#include "store/database.h"
#include "store/installation.h"
#include "store/paths.h"
#include "store/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <cstdio>
#include <cstring>

namespace AccountCommand {

namespace {

// Exit codes of main: 0 when the account was added, 1 for any refusal or database failure, 2 when
// the arguments cannot be used.
constexpr int Added = 0;
constexpr int Refused = 1;
constexpr int BadArguments = 2;
// The same name is passed to Database::addConnection and later to QSqlDatabase::removeDatabase, so
// the two must stay equal.
const char *const connectionName = "koravex-account";

QString tr(const char *text)
{
    return QCoreApplication::translate("AccountCommand", text);
}

// Prints the message to standard error behind the program's prefix and returns code unchanged, so
// a caller can write return say(...).
int say(const QString &message, int code)
{
    std::fprintf(stderr, "koravex: %s\n", message.toUtf8().constData());
    return code;
}

int add(const QString &dataDir, const QString &name, Access::Role role)
{
    const Database::Target target = Database::target(dataDir);
    if (!target.isValid())
        return say(tr("The database setting is not usable: %1").arg(target.error), Refused);
    // A server database has no file to check; for a file-based one, a missing path is refused
    // before any connection is opened.
    const bool server = target.backend == Database::Backend::Postgresql;
    if (!server && !QFileInfo::exists(target.path))
        return say(tr("There is no database at %1.").arg(QDir::toNativeSeparators(target.path)), Refused);
    QSqlDatabase db = Database::addConnection(target, QLatin1String(connectionName));
    if (!db.open())
        return say(tr("The database cannot be opened: %1").arg(db.lastError().text()), Refused);
    // Installation::ensureAccounts is called only for a local file; on a server the table must
    // already exist, which available checks next.
    if (server)
        Database::prepareSession(db);
    else
        Installation::ensureAccounts(db);
    if (!Accounts::available(db))
        return say(tr("The database has no table of accounts; run koravex --provision first."), Refused);
    // Checked before the password is asked for, so a taken name is refused without any typing;
    // Accounts::add checks again, and its Exists case below covers an account added in between.
    if (Accounts::find(db, name))
        return say(tr("An account named %1 exists already.").arg(name), Refused);

    // Each password is one line; the first must pass the length check, and the second must equal
    // it exactly.
    const QString password = QString::fromLocal8Bit(Platform::readSecretLine());
    if (!Accounts::passwordLongEnough(password))
        return say(tr("The password needs at least %1 characters.").arg(Accounts::minimumPasswordLength), Refused);
    const QString again = QString::fromLocal8Bit(Platform::readSecretLine());
    if (again != password)
        return say(tr("The two passwords differ."), Refused);

    QString error;
    switch (Accounts::add(db, name, role, password, false, &error)) {
    case Accounts::Outcome::Done:
        std::printf("%s\n", tr("Account %1 added as %2.").arg(name, Access::roleName(role)).toUtf8().constData());
        return Added;
    case Accounts::Outcome::Exists:
        return say(tr("An account named %1 exists already.").arg(name), Refused);
    default:
        return say(tr("The account could not be added: %1").arg(error), Refused);
    }
}

}

int main(int argc, char **argv)
{
    CommandApp command(argc, argv);
    const QString dataDir = command.dataDir;
    QString typedName;
    QString typedRole;
    bool named = false;
    bool roled = false;
    for (int i = 1; i < argc; ++i) {
        // A name is taken only when the next argument does not start with two dashes, so
        // "--add-account --role" leaves the name unset and usage is printed; --role takes its next
        // argument whatever it is. A repeated option keeps its last value.
        if (std::strcmp(argv[i], "--add-account") == 0 && i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
            typedName = QString::fromLocal8Bit(argv[++i]);
            named = true;
        } else if (std::strcmp(argv[i], "--role") == 0 && i + 1 < argc) {
            typedRole = QString::fromLocal8Bit(argv[++i]);
            roled = true;
        }
    }
    const QString usage = tr("Usage: koravex --add-account NAME --role operator|supervisor|administrator");
    if (!named || !roled)
        return say(usage, BadArguments);
    // cleanName trims the typed name; an empty result means the name was empty, longer than
    // maximumNameLength or held control or format characters.
    const QString name = Accounts::cleanName(typedName);
    if (name.isEmpty())
        return say(tr("%1 cannot be an account's name.").arg(typedName) + QLatin1Char('\n') + usage, BadArguments);
    const Access::Role role = Access::roleFromName(typedRole);
    if (role == Access::Role::None)
        return say(tr("unknown role: %1").arg(typedRole) + QLatin1Char('\n') + usage, BadArguments);
    const int code = add(dataDir, name, role);
    // Reached on every path add returns by, after add's QSqlDatabase has gone out of scope.
    QSqlDatabase::removeDatabase(QLatin1String(connectionName));
    return code;
}

}
