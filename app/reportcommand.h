#pragma once
#include <QDate>
#include <QString>
#include <QStringList>

// `koravex --report ...`: the wizard's report made without a window, for scheduled runs.
namespace ReportCommand {

enum ExitCode { Written = 0, BadArguments = 2, DatabaseUnusable = 3, NoResults = 4, WriteFailed = 5 };

struct Request
{
    static constexpr int followupsKind = 3;
    int reportKind = 0;  // as the wizard's: 0 location, 1 user, 2 plan; or followupsKind
    int periodKind = 0;  // as the wizard's: 0 all ... 5 yearly
    int periodCount = 1;
    QDate startDate;
    QDate endDate;
    QString pdfPath;
    QString staPath;
    bool force = false;  // an existing output file may be replaced (data.db never is)
};

// Reads the options after the program name. The range is the one the wizard gives for the same
// choices on `today`; an end after `today` is taken as given (a meter's clock may run ahead). Returns an empty string when the options make a report, otherwise the
// one-line reason (translated).
QString parse(const QStringList &arguments, const QDate &today, Request *request);

// Runs the report on the program's database and settings; the application object exists and
// the translators are installed. Messages go to standard error; returns the exit code.
int run(const Request &request, const QString &dataDir);

// The whole command, from the raw arguments: builds its own application object on the
// offscreen platform, so it needs no display.
int main(int argc, char **argv);

}
