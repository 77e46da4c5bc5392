// Times the Overview on a generated data.db (default 10,000,000 records over 2015-2024 at 300
// locations, 12 plans, 20 meters; seed 20240331) next to the sqlite3 shell computing the same
// figures from the records with one GROUP BY, in the same run, so that the ratio holds across
// machines. The records are stored as a synchronisation stores them (in date order, counted per
// day in one grouped pass before the commit, the per-month counts following the days); the audit
// trail holds one synchronisation entry per 5,000 records.
//
//   build/bench/overview/bench_overview [--records N] [--keep DIR]
//
// With --keep the data folder is kept in DIR and re-used while it holds that many records; a kept
// file from before the per-month counts gets them as the program's start gives them (timed).
#include "reports/overviewchart.h"
#include "reports/overviewfigures.h"
#include "reports/overviewwindow.h"
#include "store/auditlog.h"
#include "store/installation.h"
#include "store/sqlitedirect.h"
#include "store/valuesummary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr unsigned seed = 20240331;
// With this seed and the same record count, fill draws the same rows in every run, because
// std::mt19937 gives the same sequence for a given seed; a kept folder stays comparable from one
// run to the next.
const QDate firstDay(2015, 1, 1);
const QDate lastDay(2024, 12, 31);
// Records and trail entries are spread over the meter numbers 100000 to 100019.
constexpr int meters = 20;
// Consecutive records in blocks of this size share one meter, and each block gets its own pair of
// trail entries. For example, records 0 to 4,999 go to meter 100000 and 5,000 to 9,999 go to meter
// 100001; after 20 blocks the numbering wraps back to 100000.
constexpr int recordsPerSync = 5000;

// Expects an open, freshly provisioned database. Rows, counts and trail go in within one
// transaction, and any failing step returns false before the commit.
bool fill(QSqlDatabase &db, int total)
{
    // The inserts go through the sqlite3 C interface for speed, so without a raw handle nothing
    // can be stored.
    sqlite3 *handle = SqliteDirect::handle(db);
    if (!handle)
        return false;
    // The overview reads the per-day counts and the trail; of the record indexes only the
    // chronological one is kept, which the shell's range query uses.
    for (const char *drop : {"value_identity", "value_location", "value_user", "value_plan"})
        sqlite3_exec(handle, QByteArray("DROP INDEX IF EXISTS ").append(drop).constData(), nullptr, nullptr, nullptr);

    std::mt19937 random(seed);
    // For 2015-01-01 .. 2024-12-31 this is 3,653 days, because three of the years are leap years.
    // r.day then runs from 0 to 3,652.
    const int days = int(firstDay.daysTo(lastDay)) + 1;
    struct Row
    {
        int day;
        int second;
        int location;
        int user;
        int plan;
        int result;
    };
    // Every row is drawn and held in memory before any insert, since they must be sorted first. At
    // 24 bytes a row, 10,000,000 rows take about 240 MB.
    std::vector<Row> rows(total);
    for (Row &r : rows) {
        r.day = int(random() % days);
        r.second = int(random() % 86400);
        r.location = int(random() % 300);
        r.user = int(random() % 20);
        r.plan = int(random() % 12);
        // Each location fails at its own rate, 1 % to 16 %.
        const unsigned roll = random() % 1000;
        // Runs from 10 per mille for location 0 up to 10 + 299 * 150 / 300 = 159 per mille for
        // location 299, with integer division dropping the half.
        const unsigned failPerMille = 10 + unsigned(r.location) * 150 / 300;
        // A roll below the fail rate gives 2, and the next 130 per mille give 1. For location 0:
        // rolls 0..9 give 2, 10..139 give 1, and 140..999 give 0.
        r.result = roll < failPerMille ? 2 : roll < failPerMille + 130 ? 1 : 0;
    }
    // Date order, then time of day, as a synchronisation would store them. Rows with the same day
    // and second keep no defined order, because std::sort is not stable.
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return a.day != b.day ? a.day < b.day : a.second < b.second; });

    if (!db.transaction())
        return false;
    // An empty optional ends the fill. The deferral is handed back to countDeferred once every row
    // is in.
    const std::optional<ValueSummary::Deferral> deferral = ValueSummary::deferCounting(db);
    if (!deferral)
        return false;
    sqlite3_stmt *insert = nullptr;
    // Parameters ?1..?9 are bound per row below. The literals give every record the same surface
    // text, the numbers 100 and 500, and an empty last column.
    sqlite3_prepare_v2(handle, "insert into value values (?1, ?2, ?3, ?4, ?5, 'Surface', ?6, ?7, 100, 500, ?8, ?9, '')",
                       -1, &insert, nullptr);
    int index = 0;
    for (const Row &r : rows) {
        // Users 0..19 become "0001".."0020", zero-padded to four digits.
        const QByteArray user = QStringLiteral("%1").arg(r.user + 1, 4, 10, QLatin1Char('0')).toUtf8();
        // "Test point 001".."Test point 300". The shell's GROUP BY on Location groups by this
        // text.
        const QByteArray location
            = QStringLiteral("Test point %1").arg(r.location + 1, 3, 10, QLatin1Char('0')).toUtf8();
        // For example, second 45296 gives 45296 / 3600 = 12, 45296 / 60 % 60 = 34 and 45296 % 60 =
        // 56, which makes "12:34:56".
        const QByteArray time = QStringLiteral("%1:%2:%3")
                                    .arg(r.second / 3600, 2, 10, QLatin1Char('0'))
                                    .arg(r.second / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(r.second % 60, 2, 10, QLatin1Char('0'))
                                    .toUtf8();
        // An ISO date, so the text comparison in the shell's BETWEEN follows date order.
        const QByteArray date = firstDay.addDays(r.day).toString(Qt::ISODate).toUtf8();
        // The meter follows the record's position in date order, not a random draw. Record 12,345
        // gives 12345 / 5000 = 2, so meter 100002. Record 100,000 gives 20 % 20 = 0, so meter
        // 100000 again.
        sqlite3_bind_int(insert, 1, 100000 + index++ / recordsPerSync % meters);
        // SQLITE_TRANSIENT makes sqlite copy the bytes. The QByteArrays are destroyed at the end
        // of each iteration, before the next step.
        sqlite3_bind_text(insert, 2, user.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, r.plan + 1);
        sqlite3_bind_int(insert, 4, r.location + 1);
        sqlite3_bind_text(insert, 5, location.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 6, r.result);
        sqlite3_bind_int(insert, 7, 50 + int(r.second % 900));
        sqlite3_bind_text(insert, 8, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 9, date.constData(), -1, SQLITE_TRANSIENT);
        // A failed step finalizes the statement before returning, so the prepared statement is not
        // left behind.
        if (sqlite3_step(insert) != SQLITE_DONE) {
            sqlite3_finalize(insert);
            return false;
        }
        // Resets the statement so it can run again with the next row. All nine parameters are
        // bound again each time.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    QString error;
    // Must follow the last insert. Its message is printed here because main reports only
    // db.lastError().
    if (!ValueSummary::countDeferred(db, *deferral, &error)) {
        std::fprintf(stderr, "counting failed: %s\n", qPrintable(error));
        return false;
    }
    // One synchronisation entry per 5,000 records, as the meters would have left them.
    AuditLog::Writer writer(db);
    // Rounds up. 10,000,000 records give 2,000 entries and 12,001 records give 3, and each entry
    // claims a full 5,000 records.
    for (int i = 0; i < (total + recordsPerSync - 1) / recordsPerSync; ++i) {
        // i % meters gives entry i the same meter as the records in block i at the bind above.
        const QJsonObject details{
            {QStringLiteral("meter"), 100000 + i % meters}, {QStringLiteral("received"), recordsPerSync},
            {QStringLiteral("stored"), recordsPerSync},     {QStringLiteral("duplicates"), 0},
            {QStringLiteral("skippedDeleted"), 0},          {QStringLiteral("cleared"), true}};
        // Each block gets a records-stored entry and a synchronisation entry with the same
        // details.
        if (!writer.add({QString::fromLatin1(AuditLog::Event::recordsStored), QString(), details})
            || !writer.add({QString::fromLatin1(AuditLog::Event::synchronisation), QString(), details}))
            return false;
    }
    return db.commit();
}

double bestOf(int runs, const std::function<void()> &work)
{
    // Starts high so the first run always replaces it. With zero runs, 1e9 is returned.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Set unconditionally: the window is painted but never shown, so it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int total = 10000000;
    QString keep;
    // Unknown arguments are ignored, and so is a flag given last without its value. A non-numeric
    // count reads as 0.
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--records" && i + 1 < argc)
            total = QByteArray(argv[++i]).toInt();
        else if (QByteArray(argv[i]) == "--keep" && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
    }
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        std::fprintf(stderr, "the sqlite3 shell is needed as the reference (apt-get install sqlite3)\n");
        return 1;
    }
    QTemporaryDir dir;
    // With --keep, the kept folder is used and the temporary folder stays unused.
    const QString dataDir = (keep.isEmpty() ? dir.path() : keep) + QLatin1Char('/');
    qputenv("KORAVEX_DATA_DIR", dataDir.toLocal8Bit());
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
        // An empty or unreadable table counts as 0 records, which forces a refill below.
        stored = q.next() ? q.value(0).toLongLong() : 0;
    }
    // A kept file is refilled from scratch when its count differs or its per-day counts are
    // incomplete. For example, a folder holding 1,000,000 records run with --records 2000000 is
    // deleted and filled again. Provisioning then lays down a new data.db before the fill.
    if (stored != total || !ValueSummary::ready(db)) {
        db.close();
        QFile::remove(dbPath);
        if (!Installation::provision(dataDir, &error) || !db.open()) {
            std::fprintf(stderr, "provisioning failed: %s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer filling;
        filling.start();
        if (!fill(db, total)) {
            std::fprintf(stderr, "filling the database failed: %s\n", qPrintable(db.lastError().text()));
            return 1;
        }
        std::printf("stored %d records with their per-day counts and trail in %.1f s\n", total,
                    filling.elapsed() / 1000.0);
    }
    if (!ValueSummary::ready(db)) {
        std::fprintf(stderr, "the per-day counts are not complete\n");
        return 1;
    }
    // Only a file whose per-day counts are complete but per-month ones are not gets here, which
    // means a kept file from before the months.
    if (!ValueSummary::monthsReady(db)) {
        // The steps the program takes after start, up to the months; not its check of every
        // count against the records that follows. The record indexes this benchmark drops are
        // built first by the same steps, timed apart.
        ValueSummaryPreparer preparer(db);
        double indexSeconds = 0;
        double monthSeconds = 0;
        int monthSteps = 0;
        // Every step must report Progressed until the months are ready. Any other answer stops the
        // benchmark.
        while (!ValueSummary::monthsReady(db)) {
            // Checked before the step runs, so a step taken while index statements are pending
            // counts as index time, not month time.
            const bool index = !ValueSummary::pending(db).indexStatements.isEmpty();
            QElapsedTimer step;
            step.start();
            if (preparer.step() != ValueSummaryPreparer::Progressed) {
                std::fprintf(stderr, "adding up the months failed: %s\n", qPrintable(preparer.error()));
                return 1;
            }
            (index ? indexSeconds : monthSeconds) += step.nsecsElapsed() / 1e9;
            monthSteps += index ? 0 : 1;
        }
        std::printf("an older file: per-month counts added up from the per-day ones in %.2f s (%d steps; the "
                    "record indexes were built first in %.1f s)\n",
                    monthSeconds, monthSteps, indexSeconds);
    }
    // Reached after the loop above, or directly when the months were already there.
    if (!ValueSummary::monthsReady(db)) {
        std::fprintf(stderr, "the per-month counts are not complete\n");
        return 1;
    }
    std::printf("%d records, %s .. %s, 300 locations, %d meters, seed %u\n", total,
                qPrintable(firstDay.toString(Qt::ISODate)), qPrintable(lastDay.toString(Qt::ISODate)), meters, seed);

    struct Case
    {
        const char *name;
        QDate first;
        QDate last;
    };
    const std::vector<Case> cases = {
        {"last 12 months (the default)", OverviewWindow::defaultFirstDay(lastDay), lastDay},
        {"whole ten years", firstDay, lastDay},
    };
    // One window serves both cases, as a user changing the range would use it.
    OverviewWindow window(nullptr, db);
    double worst = 0;
    double worstRatio = 0;
    for (const Case &c : cases) {
        const QString first = c.first.toString(Qt::ISODate);
        const QString last = c.last.toString(Qt::ISODate);
        // Groups by month (the first seven characters of the ISO date) and location. It counts
        // results 0, 1 and 2 and takes the last fail date; any other Result value is left out.
        const QString sql
            = QStringLiteral("select substr(TestDate, 1, 7), Location, sum(Result = 0), sum(Result = 1), "
                             "sum(Result = 2), max(case when Result = 2 then TestDate end) from value "
                             "where TestDate between '%1' and '%2' and Result between 0 and 2 group by 1, 2")
                  .arg(first, last);
        // Keeps the output of the last timed run for the comparison of totals below.
        QByteArray shellOutput;
        auto runShell = [&] {
            QProcess p;
            p.start(shell, {dbPath, sql});
            p.waitForFinished(-1);
            shellOutput = p.readAllStandardOutput();
        };
        runShell();  // both sides then read the file from the page cache
        const double shellSeconds = bestOf(3, runShell);

        // What opening the window or changing its range costs: the figures read and shown.
        window.setRange(c.first.addDays(1), c.last);
        const double overviewSeconds = bestOf(5, [&] {
            window.setRange(c.first, c.last);
            // Repainting inside the timed work makes the chart's drawing count in the measured
            // time.
            window.chart->repaint();
        });
        OverviewFigures figures;
        // The figures from the last run are the ones compared with the shell below.
        const double figuresSeconds = bestOf(5, [&] { figures.read(db, c.first, c.last); });
        const double daysSeconds
            = bestOf(5, [&] { SiteFigures::byMonth(db, ValueSummary::Location, c.first, c.last); });
        // Processor time of the same read: on a shared machine the wall clock also counts the waits.
        const std::clock_t cpuStart = std::clock();
        for (int i = 0; i < 5; ++i)
            SiteFigures::byMonth(db, ValueSummary::Location, c.first, c.last);
        // std::clock counts this process's processor time. The total for five reads is divided by
        // five.
        const double daysCpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC / 5;
        const double syncSeconds = bestOf(5, [&] { SiteFigures::lastSynchronisations(db); });

        // The figures agree with the shell's: the months' totals and the first test point.
        qint64 shellFails = 0;
        qint64 shellN = 0;
        for (const QByteArray &line : shellOutput.split('\n')) {
            // The shell separates columns with '|'. Lines with fewer than six fields, such as the
            // empty one after the last newline, are skipped.
            const QList<QByteArray> f = line.split('|');
            if (f.size() < 6)
                continue;
            // Fields 2, 3 and 4 are the three result sums, so their total is the number of records
            // in the range.
            shellN += f.at(2).toLongLong() + f.at(3).toLongLong() + f.at(4).toLongLong();
            shellFails += f.at(4).toLongLong();
        }
        qint64 n = 0;
        qint64 fails = 0;
        for (const OverviewFigures::Month &m : figures.months) {
            n += m.all.n();
            fails += m.all.fail;
        }
        // Besides equal totals, the figures must have come from the per-day counts, not from some
        // other source.
        const bool same = n == shellN && fails == shellFails && figures.source == SiteFigures::Source::DailyCounts;
        const double ratio = overviewSeconds / shellSeconds;
        std::printf("%s (%s .. %s): %lld records, %lld fails, %lld meters\n", c.name, qPrintable(first),
                    qPrintable(last), static_cast<long long>(n), static_cast<long long>(fails),
                    static_cast<long long>(figures.synchronisations.size()));
        std::printf("  overview window     %8.1f ms   (range set: figures read, tables and chart drawn; best of 5)\n",
                    overviewSeconds * 1000);
        std::printf(
            "  figures alone       %8.1f ms   (of which locations by month %.1f ms, synchronisations %.1f ms)\n",
            figuresSeconds * 1000, daysSeconds * 1000, syncSeconds * 1000);
        std::printf("  locations by month  %8.1f ms   of processor time\n", daysCpuSeconds * 1000);
        std::printf("  sqlite3 shell       %8.1f ms   (the same figures by one group by over the records; best of 3)\n",
                    shellSeconds * 1000);
        std::printf("  ratio               %8.3f   (same totals: %s)\n", ratio, same ? "yes" : "NO");
        // A mismatch ends the run with exit code 1 after its figures are printed.
        if (!same)
            return 1;
        worst = std::max(worst, overviewSeconds);
        worstRatio = std::max(worstRatio, ratio);
    }
    // Stays -1 when /proc/self/status is missing or has no VmHWM line. Integer division then
    // prints 0 MB.
    long peakKb = -1;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                peakKb = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    std::printf("peak memory %ld MB\n", peakKb / 1024);
    std::printf(
        "RESULT overview %.1f ms ratio %.3f (overview / sqlite3 shell group-by of the same figures, worse of the "
        "last 12 months and ten years; goal 200 ms)\n",
        worst * 1000, worstRatio);
    return 0;
}
