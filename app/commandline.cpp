#include "commandline.h"

#include <QCoreApplication>
#include <QStringList>
#include <iterator>

namespace CommandLine {

namespace {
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
    {"--backup", "FILE", QT_TRANSLATE_NOOP("CommandLine", "write a consistent copy of data.db to FILE")},
    {"--restore", "FILE --yes", QT_TRANSLATE_NOOP("CommandLine", "replace the contents of data.db with the backup FILE (--yes confirms)")},
    {"--verify", "", QT_TRANSLATE_NOOP("CommandLine", "check the audit trail with the site key and the checkpoints; exit 0 intact, 1 broken, 2 cannot check")},
    {"--version", "", QT_TRANSLATE_NOOP("CommandLine", "print the program's version and exit")},
    {"--help", "", QT_TRANSLATE_NOOP("CommandLine", "show this list and exit")},
};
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
