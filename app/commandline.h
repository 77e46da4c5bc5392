#pragma once
#include <QString>

// The program's command-line options, listed once: `koravex --help` prints this table, so an
// option added to the program is added here as a row.
namespace CommandLine {

struct Option
{
    const char *name;      // "--report"; a leading blank marks an option that belongs to the row above
    const char *argument;  // what follows it, or "" when nothing does
    const char *help;      // English source text, translated when printed
};

// Every option, in the order --help lists them.
const Option *options(int *count);

// The help text in the current language.
QString helpText();

// The arguments after the program's name checked against what the chosen mode takes (the
// report's own options are checked by the report). `stray` is the first argument that does not
// belong, empty when all do; `usage` is the line that shows what does, in the current language.
struct Check
{
    QString stray;
    QString usage;
};
Check check(const QStringList &arguments);

}
