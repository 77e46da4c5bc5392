/*
 * Decides, before any window exists, whether this run is a command-line mode, and carries it out.
 * runCommandLineMode looks for help first, then refuses any argument that no mode takes, then
 * walks the arguments in order and runs the first mode it meets. It returns that mode's exit code,
 * or -1 so that the caller starts the window. Modes that need Qt's application object or the
 * translation make their own, for as long as they run; configureApplication sets what the window
 * side's application object carries.
 */
#include "startup.h"

#include "app/accountcommand.h"
#include "app/backupcommands.h"
#include "app/commandline.h"
#include "app/passwords.h"
#include "app/reportcommand.h"
#include "app/signaturecommand.h"
#include "app/verifycommand.h"
#include "store/appsettings.h"
#include "store/database.h"
#include "store/installation.h"
#include "store/paths.h"
#include "store/platform.h"
#include "store/servercopy.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QStringList>
#include <QStyleFactory>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace Startup {

namespace {
// The program's texts in the language of "settings.ini", for as long as it lives.
struct Translation
{
    // Kept as a member so that the translator stays alive while it is installed.
    QTranslator translator;
    Translation()
    {
        // Only the "cn" setting installs a translation, and only when the resource loads; any
        // other value, or a failed load, leaves the texts untranslated.
        if (AppSettings::language(Paths::dataFolder()) == QLatin1String("cn")
            && translator.load(QStringLiteral(":zh_CN.qm")))
            QCoreApplication::installTranslator(&translator);
    }
};

// koravex --help: the option table, in the language of "settings.ini".
int printHelp(int argc, char **argv)
{
    // Made here only because help is being shown; the translation is installed on it until the
    // help is printed.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    Translation translation;
    std::fputs(CommandLine::helpText().toUtf8().constData(), stdout);
    return 0;
}

// An argument that no mode takes ends the run before anything starts: a mistyped option in a
// scheduled line must not open the window, nor do part of what was asked.
int refuseStrayArgument(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // "--report" anywhere hands the whole line to the report, and -1 lets the dispatch below
        // reach it.
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // The report checks its own options and names what is wrong with them.
        if (argument == QLatin1String("--report") || argument.startsWith(QLatin1String("--report=")))
            return -1;
        arguments << argument;
    }
    // With no stray argument every argument belongs to some mode, so -1 continues the run; the
    // application object and translator are made only past this point, when there is a message to
    // print.
    if (CommandLine::check(arguments).stray.isEmpty())
        return -1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    Translation translation;
    const CommandLine::Check check = CommandLine::check(arguments);
    // A leading '-' marks an option: "--frobnicate" reads as an unknown option, "foo" as an
    // unexpected argument.
    const QString message = check.stray.startsWith(QLatin1Char('-'))
        ? QCoreApplication::translate("CommandLine", "unknown option: %1").arg(check.stray)
        : QCoreApplication::translate("CommandLine", "unexpected argument: %1").arg(check.stray);
    std::fprintf(stderr, "koravex: %s\n%s\n", qPrintable(message), qPrintable(check.usage));
    // Exit code 2 for a refused line, the same code printPasswordLine gives for its usage error.
    return 2;
}

// koravex --hash-password admin|develop: prints the "settings.ini" line for a new password.

int printPasswordLine(const char *which)
{
    // which is the argument right after "--hash-password", null when that option was last.
    const QString kind = which ? QString::fromLocal8Bit(which) : QString();
    if (kind != QLatin1String("admin") && kind != QLatin1String("develop")) {
        std::fprintf(stderr, "usage: koravex --hash-password admin|develop  (the password is read from standard input)\n");
        return 2;
    }
    // The password is read from standard input, never taken from the command line.
    const QString password = QString::fromLocal8Bit(Platform::readSecretLine());
    // An admin password is empty only when it has no characters at all, a develop password also
    // when it is only whitespace: "  " passes for admin and is refused for develop with exit code
    // 1.
    if ((kind == QLatin1String("admin") ? password : password.trimmed()).isEmpty()) {
        std::fprintf(stderr, "koravex: the password is empty\n");
        return 1;
    }
    // Only the settings line goes to standard output, so it can be redirected; errors go to
    // standard error.
    std::printf("%s\n", qPrintable(Passwords::settingsLine(kind, password)));
    return 0;
}
}

void configureApplication()
{
    // Plug-ins beside the installed program only, never from the current directory.
    QCoreApplication::addLibraryPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../plugins")));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon_atp")));
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KORAVEX_VERSION));
}

int runCommandLineMode(int argc, char **argv)
{
    // Help wins over everything else on the line, even a stray argument: "--help --typo" prints
    // the help and exits with 0.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return printHelp(argc, argv);
    }
    if (const int refused = refuseStrayArgument(argc, argv); refused >= 0)
        return refused;
    // The first mode in argument order decides: "--version --backup x" prints the version and
    // backs nothing up.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--report") == 0 || std::strncmp(argv[i], "--report=", 9) == 0)
            return ReportCommand::main(argc, argv);
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("koravex %s\n", KORAVEX_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--hash-password") == 0)
            return printPasswordLine(i + 1 < argc ? argv[i + 1] : nullptr);
        if (std::strcmp(argv[i], "--add-account") == 0)
            return AccountCommand::main(argc, argv);
        if (std::strcmp(argv[i], "--verify") == 0)
            return VerifyCommand::main(argc, argv);
        if (std::strcmp(argv[i], "--verify-signature") == 0)
            return SignatureCommand::main(argc, argv);
        if (std::strcmp(argv[i], "--backup") == 0) {
            bool force = false;
            // "--force" counts wherever it stands on the line; the argument right after "--backup"
            // is passed on as given, or null when there is none.
            for (int j = 1; j < argc; ++j)
                force = force || std::strcmp(argv[j], "--force") == 0;
            return BackupCommands::backUp(argc, argv, i + 1 < argc ? argv[i + 1] : nullptr, force);
        }
        if (std::strcmp(argv[i], "--restore") == 0) {
            bool confirmed = false;
            const char *account = nullptr;
            // "--yes" counts anywhere; "--account" takes the next argument, or an empty string
            // when it is last, and a later "--account" replaces an earlier one.
            for (int j = 1; j < argc; ++j) {
                confirmed = confirmed || std::strcmp(argv[j], "--yes") == 0;
                if (std::strcmp(argv[j], "--account") == 0)
                    account = j + 1 < argc ? argv[j + 1] : "";
            }
            return BackupCommands::restore(argc, argv, i + 1 < argc ? argv[i + 1] : nullptr, confirmed, account);
        }
        if (std::strcmp(argv[i], "--copy-to-server") == 0) {
            // Copies the data folder's data.db into the target's server, then prints one line per
            // table with its row count; a failure prints the error and exits with 1.
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
            const QString dir = Paths::dataFolder();
            const Database::Target target = Database::target(dir);
            ServerCopy::Counts counts;
            QString error;
            if (!ServerCopy::copy(dir + QStringLiteral("data.db"), target, &counts, &error)) {
                std::fprintf(stderr, "koravex: %s\n", qPrintable(error));
                return 1;
            }
            std::printf("copied %s into %s\n", qPrintable(QDir::toNativeSeparators(dir + QStringLiteral("data.db"))),
                        qPrintable(target.serverName()));
            for (const auto &[table, rows] : std::as_const(counts))
                std::printf("%-12s %lld\n", qPrintable(table), static_cast<long long>(rows));
            return 0;
        }
        if (std::strcmp(argv[i], "--provision") == 0) {
            QCoreApplication app(argc, argv);
            QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
            const QString dir = Paths::dataFolder();
            QString error;
            // The data folder is provisioned first, and a server only when the folder's target
            // names PostgreSQL; a failure in either step ends with exit code 1.
            if (!Installation::provision(dir, &error)) {
                std::fprintf(stderr, "koravex: %s\n", qPrintable(error));
                return 1;
            }
            std::printf("%s\n", qPrintable(QDir::toNativeSeparators(dir)));
            const Database::Target target = Database::target(dir);
            if (target.backend == Database::Backend::Postgresql) {
                bool created = false;
                if (!Database::provisionServer(target, &error, &created)) {
                    std::fprintf(stderr, "koravex: %s\n", qPrintable(error));
                    return 1;
                }
                // created tells a newly made schema apart from one that was already in place.
                std::printf("%s: %s\n", qPrintable(target.serverName()),
                            created ? "schema created" : "already provisioned, nothing changed");
            }
            return 0;
        }
    }
    // No argument named a mode, so -1 lets the window start.
    return -1;
}

}
