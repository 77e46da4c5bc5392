// Times the limit suggestions' answer to a range change (one grouped read of the records, the
// statistics of every program, the filled table) on 1,000,000 records over two years at 300 test
// points with one program each, next to the sqlite3 shell running the same grouped statement on the
// same range in the same run, so that the ratio holds across machines.
//
//   build/bench/limits/bench_limits [records]
#include "bench/support/recordgenerator.h"
#include "editors/limitsuggestdialog.h"
#include "editors/limitsuggestion.h"
#include "editors/programedit.h"
#include "reports/limitchart.h"
#include "store/installation.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QDate firstDay = RecordGenerator::readingsFirstDay();
const QDate lastDay = RecordGenerator::readingsLastDay();

// CPU seconds (user + system) of this process or of its finished children: on a machine shared with
// other work the wall clock says more about the neighbours than about the code.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

}

int main(int argc, char *argv[])
{
    // The window is never shown; it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 shell is needed as the reference (apt-get install sqlite3)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString dataDir = dir.path() + QLatin1Char('/');
    QString error;
    if (!Installation::provision(dataDir, &error)) {
        std::fprintf(stderr, "provisioning failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString dbPath = dataDir + QStringLiteral("data.db");
    QElapsedTimer filling;
    filling.start();
    {
        RecordGenerator generator(dbPath);
        if (!generator.readings(total)) {
            std::fprintf(stderr, "filling the database failed: %s\n", qPrintable(generator.error()));
            return 1;
        }
    }
    std::printf("%d records, %s .. %s, %d test points with a program each, seed %u (stored in %.1f s)\n", total,
                qPrintable(firstDay.toString(Qt::ISODate)), qPrintable(lastDay.toString(Qt::ISODate)),
                RecordGenerator::readingPoints, RecordGenerator::readingsSeed,
                filling.elapsed() / 1000.0);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dbPath);
    if (!db.open()) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }

    ProgramEdit page;
    LimitSuggestDialog window(&page);

    struct Case
    {
        const char *name;
        QDate from;
        QDate to;
    };
    const std::vector<Case> cases = {
        {"last 90 days", lastDay.addDays(-89), lastDay},
        {"whole range", firstDay, lastDay},
    };
    double worstSeconds = 0;
    double worstRatio = 0;
    for (const Case &c : cases) {
        const QString first = c.from.toString(Qt::ISODate);
        const QString last = c.to.toString(Qt::ISODate);
        const QString sql = QStringLiteral("select Location, Surface, RLU, Result, count(*) from value "
                                           "where TestDate between '%1' and '%2' and RLU is not null "
                                           "group by Location, Surface, RLU, Result")
                                .arg(first, last);
        auto runShell = [&] {
            QProcess p;
            p.start(shell, {dbPath, sql});
            p.waitForFinished(-1);
            p.readAllStandardOutput();
        };
        runShell();  // both sides then read the file from the page cache
        const double shellCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        const double shellSeconds = bestOf(3, runShell);
        const double shellCpu = (cpuSeconds(RUSAGE_CHILDREN) - shellCpuBefore) / 3;

        // Range changes as the user makes them: each one reads the records and fills the table.
        window.toEdit()->setDate(c.to);
        window.fromEdit()->setDate(c.from);
        const int readsBefore = window.readCount();
        const double windowCpuBefore = cpuSeconds(RUSAGE_SELF);
        const double windowChange = bestOf(3, [&] {
            window.fromEdit()->setDate(c.from.addDays(1));
            window.fromEdit()->setDate(c.from);
        }) / 2;
        const double windowCpu = (cpuSeconds(RUSAGE_SELF) - windowCpuBefore) / 6;
        const int reads = window.readCount() - readsBefore;

        // Choosing a program reads its own readings for the chart.
        int pointsDrawn = 0;
        const double choosing = bestOf(3, [&] {
            window.table()->clearSelection();
            window.table()->selectRow(0);
            pointsDrawn = int(window.chart()->readings.size());
        });
        window.table()->clearSelection();

        QHash<LimitSuggestion::TestPoint, QVector<LimitSuggestion::Tally>> tallies;
        qint64 records = 0;
        int groups = 0;
        int suggested = 0;
        const double computeSeconds = bestOf(3, [&] {
            LimitSuggestion::readTallies(db, c.from, c.to, &tallies);
            records = 0;
            groups = 0;
            suggested = 0;
            for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
                const LimitSuggestion::Suggestion s = LimitSuggestion::suggest(it.value());
                records += s.records;
                groups += int(it.value().size());
                suggested += s.verdict == LimitSuggestion::Verdict::Suggested;
            }
        });

        const double ratio = windowChange / shellSeconds;
        std::printf("%s (%s .. %s): %lld records, %d grouped rows, %d of %d programs with a suggestion\n", c.name,
                    qPrintable(first), qPrintable(last), static_cast<long long>(records), groups, suggested,
                    window.table()->rowCount());
        std::printf("  window range change %7.3f s   (CPU %.3f s; %d reads for 6 changes)\n", windowChange, windowCpu,
                    reads);
        std::printf("  read + statistics   %7.3f s\n", computeSeconds);
        std::printf("  choosing a program  %7.3f s   (%d readings drawn)\n", choosing, pointsDrawn);
        std::printf("  sqlite3 shell       %7.3f s   (CPU %.3f s; the same grouped statement)\n", shellSeconds,
                    shellCpu);
        std::printf("  ratio               %7.2f\n", ratio);
        worstSeconds = std::max(worstSeconds, windowChange);
        worstRatio = std::max(worstRatio, ratio);
    }
    std::printf("RESULT limit_suggestions %.0f ms ratio %.2f (window's range change / sqlite3 shell running the same "
                "grouped statement, worse of the last 90 days and the whole range)\n",
                worstSeconds * 1000, worstRatio);
    return 0;
}
