// Times the report analysis (counting the stored records and writing the statistics file) on
// 10,000,000 records over ten years at 300 locations, next to the sqlite3 shell grouping the same
// range by location and result, measured in the same run so that the ratio holds across machines.
// The data.db is made as an older installation has it (records only) and then prepared as the
// program does at start (indexes, per-day counts); that preparation is timed too.
//
//   build/bench/reports/bench_reports_analysis [records] [--keep DIR]
//
// With --keep the data folder is kept in DIR and re-used while it holds that many records.
#include "bench/support/recordgenerator.h"
#include "reports/reportanalysis.h"
#include "store/installation.h"
#include "store/valuesummary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>


#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QDate firstDay(2015, 1, 1);
const QDate lastDay(2024, 12, 31);

// An older installation's data.db: the records without any index or per-day counts.
bool fillDatabase(const QString &path, int total)
{
    RecordGenerator generator(path);
    if (generator.makeOlder() && generator.spread(total, firstDay, lastDay, 2000))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(generator.error()));
    return false;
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

ReportAnalysis choices(int periodKind, int count, const QDate &start, const QDate &end)
{
    ReportAnalysis a;
    a.reportKind = ReportAnalysis::ByLocation;
    a.periodKind = periodKind;
    a.periodCount = count;
    a.startDate = start;
    a.endDate = end;
    return a;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 && argv[1][0] != '-' ? QByteArray(argv[1]).toInt() : 10000000;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 shell is needed as the reference (apt-get install sqlite3)\n");
        return 1;
    }
    QString keep;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--keep" && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
    }
    QTemporaryDir dir;
    const QString dataDir = (keep.isEmpty() ? dir.path() : keep) + QLatin1Char('/');
    QString error;
    if (!Installation::provision(dataDir, &error)) {
        std::fprintf(stderr, "provisioning failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString dbPath = dataDir + QStringLiteral("data.db");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dbPath);
    if (!db.open()) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    qint64 stored = 0;
    {
        QSqlQuery q(QStringLiteral("select count(*) from value"), db);
        stored = q.next() ? q.value(0).toLongLong() : 0;
    }
    if (stored != total || !ValueSummary::pending(db).isEmpty()) {
        QElapsedTimer filling;
        filling.start();
        db.close();
        QFile::remove(dbPath);
        if (!Installation::provision(dataDir, &error) || !fillDatabase(dbPath, total)) {
            std::fprintf(stderr, "filling the database failed\n");
            return 1;
        }
        std::printf("stored %d records as an older data.db has them in %.1f s\n", total, filling.elapsed() / 1000.0);
        db.open();
        // What the program does after its window is shown, here in one go.
        QElapsedTimer preparing;
        preparing.start();
        ValueSummaryPreparer preparer(db);
        if (!preparer.runToEnd()) {
            std::fprintf(stderr, "preparation failed: %s\n", qPrintable(preparer.error()));
            return 1;
        }
        std::printf("prepared it (5 indexes, per-day counts) in %.1f s\n", preparing.elapsed() / 1000.0);
    }
    std::printf("%d records, %s .. %s, 300 locations, seed %u\n", total, qPrintable(firstDay.toString(Qt::ISODate)),
                qPrintable(lastDay.toString(Qt::ISODate)), RecordGenerator::spreadSeed);
    // The figures below are for the analysis, not for building the data set.
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }

    struct Case
    {
        const char *name;
        ReportAnalysis analysis;
    };
    const QDate monthlyEnd = lastDay;
    const std::vector<Case> cases = {
        {"whole range, None(Unlimited)", choices(ReportAnalysis::Unlimited, 1, QDate(2001, 1, 1), QDate::currentDate())},
        {"Month Report, 14 periods", choices(ReportAnalysis::Monthly, 14,
                                             ReportAnalysis::periodStartDate(ReportAnalysis::Monthly, 14, monthlyEnd, QDate()),
                                             monthlyEnd)},
    };

    double worstSeconds = 0;
    double worstRatio = 0;
    for (const Case &c : cases) {
        const QString first = c.analysis.startDate.toString(Qt::ISODate);
        const QString last = c.analysis.endDate.toString(Qt::ISODate);
        const QString sql = QStringLiteral("select Location, Result, count(*) from value where TestDate between '%1' and '%2' "
                                           "group by Location, Result")
                                .arg(first, last);
        auto runShell = [&] {
            QProcess p;
            p.start(shell, {dbPath, sql});
            p.waitForFinished(-1);
            p.readAllStandardOutput();
        };
        runShell();  // both sides then read the file from the page cache
        const double shellSeconds = bestOf(3, runShell);

        const QString fastFile = dataDir + QStringLiteral("report/fast.sta");
        qint64 counted = 0;
        const double analysisSeconds = bestOf(3, [&] {
            ReportAnalysis a = c.analysis;
            counted = a.countFromDatabase(db);
            a.writeStatistics(fastFile);
        });

        // Counting every record of the range, once, for comparison and as a check of the file.
        const QString slowFile = dataDir + QStringLiteral("report/slow.sta");
        const double slowSeconds = bestOf(1, [&] {
            ReportAnalysis a = c.analysis;
            a.countRecordByRecord(db);
            a.writeStatistics(slowFile);
        });
        const bool same = fileBytes(fastFile) == fileBytes(slowFile) && !fileBytes(fastFile).isEmpty();

        const double ratio = analysisSeconds / shellSeconds;
        std::printf("%s (%s .. %s): %lld records counted\n", c.name, qPrintable(first), qPrintable(last),
                    static_cast<long long>(counted));
        std::printf("  report analysis     %7.3f s\n", analysisSeconds);
        std::printf("  sqlite3 shell       %7.3f s   (group by Location, Result)\n", shellSeconds);
        std::printf("  ratio               %7.2f\n", ratio);
        std::printf("  record by record    %7.3f s   (same file: %s)\n", slowSeconds, same ? "yes" : "NO");
        if (!same)
            return 1;
        worstSeconds = std::max(worstSeconds, analysisSeconds);
        worstRatio = std::max(worstRatio, ratio);
    }
    long peakKb = -1;
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peakKb = line.mid(6).trimmed().split(' ').first().toLong();
            }
        }
    }
    std::printf("peak memory %ld MB (VmHWM during the analyses, the record-by-record checks included)\n", peakKb / 1024);
    std::printf("RESULT report_analysis %.0f ms ratio %.3f (report analysis / sqlite3 shell group-by of the same range, "
                "worse of the whole range and the 14-month report; goal 0.1)\n",
                worstSeconds * 1000, worstRatio);
    return 0;
}
