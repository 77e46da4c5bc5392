/*
 * Holds the option table behind --help and checks command-line arguments against the chosen mode.
 * check picks the first entry of `modes` present among the arguments. It marks as taken the mode
 * itself, up to its count of values, its flags and its valued options with their values; without a
 * mode it marks the simulated meter and Qt's own options. The first unmarked argument is reported
 * as stray, together with a usage line built from the table's row for the mode. helpText lays the
 * same table out in two columns, translating each help text when printed.
 */
#include "commandline.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstring>
#include <iterator>

namespace CommandLine {

namespace {
// QT_TRANSLATE_NOOP keeps the English text here and marks it for translation; helpText translates
// it with the same "CommandLine" context.
const Option optionTable[] = {
    {"--simulated-meter", "", QT_TRANSLATE_NOOP("CommandLine", "start with the simulated meter instead of a real one")},
    {"--provision", "", QT_TRANSLATE_NOOP("CommandLine", "create the data folder, data.db and settings.ini where missing, print the folder; with a server in database, create its schema on an empty database")},
    {"--copy-to-server", "", QT_TRANSLATE_NOOP("CommandLine", "copy data.db into the provisioned, empty server database named by database, in one transaction, and print the counts")},
    {"--hash-password", "admin|develop", QT_TRANSLATE_NOOP("CommandLine", "read a password from standard input, print its settings.ini line")},
    {"--report", "location|user|plan", QT_TRANSLATE_NOOP("CommandLine", "write a trend report without a window, grouped by location, user or plan")},
    {" --period", "all|range|day|week|month|year", QT_TRANSLATE_NOOP("CommandLine", "the time range and its periods (required)")},
    {" --count", "N", QT_TRANSLATE_NOOP("CommandLine", "number of periods, 1 to 14 (day, week, month, year; default 2)")},
    {" --from", "YYYY-MM-DD", QT_TRANSLATE_NOOP("CommandLine", "first day (range only, required there)")},
    {" --to", "YYYY-MM-DD", QT_TRANSLATE_NOOP("CommandLine", "last day (default today; not with all)")},
    {" --pdf", "FILE", QT_TRANSLATE_NOOP("CommandLine", "write the charts as a PDF file")},
    {" --sta", "FILE", QT_TRANSLATE_NOOP("CommandLine", "write the statistics file")},
    {" --force", "", QT_TRANSLATE_NOOP("CommandLine", "replace a FILE that exists (never data.db); also with --backup")},
    {"--backup", "FILE [--force]", QT_TRANSLATE_NOOP("CommandLine", "write a consistent copy of data.db to FILE")},
    {"--restore", "FILE --yes [--account NAME]", QT_TRANSLATE_NOOP("CommandLine", "replace the contents of data.db with the backup FILE (--yes confirms); with personal accounts an administrator's NAME, its password read from standard input")},
    {"--verify", "[FILE]", QT_TRANSLATE_NOOP("CommandLine", "check the audit trail with the site key and the checkpoints; exit 0 intact, 1 broken, 2 cannot check; with FILE, check that backup against the checkpoints it carries")},
    {"--verify-signature", "FILE", QT_TRANSLATE_NOOP("CommandLine", "check that FILE.sig is a signature of the firmware image FILE by a known key; for a PDF, find its signature in the audit trail and say who signed it, when and with what meaning; exit 0 valid, 1 not valid or changed, 2 cannot check")},
    {"--add-account", "NAME --role operator|supervisor|administrator", QT_TRANSLATE_NOOP("CommandLine", "add a personal account, reading its password twice from standard input; exit 0 added, 1 refused or failed, 2 bad arguments")},
    {"--version", "", QT_TRANSLATE_NOOP("CommandLine", "print the program's version and exit")},
    {"--help", "", QT_TRANSLATE_NOOP("CommandLine", "show this list and exit")},
};

// Qt's own options, which the window's application object takes; those in the first list take
// the next argument as their value.
const QStringList qtOptionsWithValue{"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                     "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
                                     "stylesheet", "qmljsdebugger"};
// Taken only without an inline value: "-reverse=1" stays stray.
const QStringList qtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The options that choose a mode, with the number of values and the flags each takes.
struct Mode
{
    const char *name;
    // Arguments right after the mode taken as its values, such as FILE.
    int values;
    // Taken wherever they stand, before or after the mode, each time they occur.
    QStringList flags;
    // Options of the mode that take the next argument as their value.
    QStringList valued = {};
};
// The first mode in this list wins, not the first on the command line: with "--restore a --backup
// b", --backup is chosen, and "--restore" is then the stray argument.
const Mode modes[] = {
    {"--backup", 1, {"--force"}}, {"--restore", 1, {"--yes"}, {"--account"}}, {"--hash-password", 1, {}}, {"--version", 0, {}},
    {"--provision", 0, {}},       {"--copy-to-server", 0, {}}, {"--verify", 1, {}},
    {"--verify-signature", 1, {}}, {"--add-account", 1, {}, {"--role"}},
};

QString usageOf(const char *mode)
{
    for (const Option &option : optionTable) {
        // Names match exactly, so "" matches no row and gets the generic line. trimmed() drops the
        // blank left by an empty argument, giving "Usage: koravex --version".
        if (std::strcmp(option.name, mode) == 0)
            return QCoreApplication::translate("CommandLine", "Usage: koravex %1")
                .arg(QLatin1String(option.name) + QLatin1Char(' ') + QLatin1String(option.argument))
                .trimmed();
    }
    return QCoreApplication::translate("CommandLine", "Usage: koravex [option]");
}
}

Check check(const QStringList &arguments)
{
    Check result;
    const Mode *mode = nullptr;
    int at = -1;
    for (const Mode &m : modes) {
        // indexOf compares whole arguments, so "--backup=x" chooses no mode; only the first
        // occurrence is taken, so a second "--backup" is stray.
        at = int(arguments.indexOf(QLatin1String(m.name)));
        if (at >= 0) {
            mode = &m;
            break;
        }
    }
    QList<bool> taken(arguments.size(), false);
    if (mode) {
        taken[at] = true;
        // A missing value is the mode's own complaint; an option is never taken as one.
        for (int i = 1; i <= mode->values && at + i < arguments.size()
                        && !arguments.at(at + i).startsWith(QLatin1String("--"));
             ++i)
            taken[at + i] = true;
        for (int i = 0; i < arguments.size(); ++i) {
            // With "--account --yes", --account takes no value and --yes is still taken here as a
            // flag.
            taken[i] = taken[i] || mode->flags.contains(arguments.at(i));
            if (mode->valued.contains(arguments.at(i))) {
                taken[i] = true;
                if (i + 1 < arguments.size() && !arguments.at(i + 1).startsWith(QLatin1String("--")))
                    taken[++i] = true;
            }
        }
        result.usage = usageOf(mode->name);
    } else {
        // Plain words are skipped but stay untaken, so the first of them becomes the stray
        // argument.
        for (int i = 0; i < arguments.size(); ++i) {
            const QString &argument = arguments.at(i);
            if (argument == QLatin1String("--simulated-meter")) {
                taken[i] = true;
                continue;
            }
            if (!argument.startsWith(QLatin1Char('-')))
                continue;
            // One or two leading dashes are stripped. "-style=fusion" is taken alone, while
            // "-style fusion" also takes "fusion", even when that value starts with a dash.
            QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
            const bool inlineValue = name.contains(QLatin1Char('='));
            name = name.section(QLatin1Char('='), 0, 0);
            if (qtFlags.contains(name) && !inlineValue) {
                taken[i] = true;
            } else if (qtOptionsWithValue.contains(name)) {
                taken[i] = true;
                if (!inlineValue && i + 1 < arguments.size())
                    taken[++i] = true;
            }
        }
        result.usage = usageOf("");
    }
    // Reports the first untaken argument in command-line order; stray stays empty when all are
    // taken.
    for (int i = 0; i < arguments.size(); ++i) {
        if (!taken.at(i)) {
            result.stray = arguments.at(i);
            break;
        }
    }
    return result;
}

const Option *options(int *count)
{
    *count = int(std::size(optionTable));
    return optionTable;
}

QString helpText()
{
    QStringList left;
    int width = 0;
    // Rows with a leading blank print it after the two-space indent, so the --report options
    // appear one column deeper under their row.
    for (const Option &option : optionTable) {
        QString text = QLatin1String("  ") + QLatin1String(option.name);
        if (*option.argument)
            text += QLatin1Char(' ') + QLatin1String(option.argument);
        width = std::max(width, int(text.size()));
        left << text;
    }
    QString out = QCoreApplication::translate("CommandLine", "Usage: koravex [option]") + QLatin1Char('\n');
    out += QCoreApplication::translate("CommandLine", "Without an option the program opens its window.") + QLatin1Char('\n');
    for (int i = 0; i < left.size(); ++i) {
        // Padding to width + 2 leaves at least two blanks between the longest left column and its
        // help text.
        out += left.at(i).leftJustified(width + 2)
            + QCoreApplication::translate("CommandLine", optionTable[i].help) + QLatin1Char('\n');
    }
    out += QCoreApplication::translate("CommandLine",
                                       "Report exit codes: 0 written, 2 bad arguments, 3 database unusable, "
                                       "4 no matching test results, 5 a file cannot be written.")
        + QLatin1Char('\n');
    return out;
}

}
