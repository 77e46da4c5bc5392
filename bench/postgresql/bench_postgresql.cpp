// The program's own storage paths on a PostgreSQL server next to data.db, with the same records
// (by default 1,000,000 over two years at 300 locations, seed 20240331), measured in the same run:
// storing uploaded records (the synchronisation's writer), the record page's slowest answer, the
// report analysis and the Record tab's CSV export. The server's statistics and CSV files must be
// byte for byte those of data.db.
//
//   build/bench/postgresql/bench_postgresql [records]
//
// The server is KORAVEX_BENCH_POSTGRESQL (a postgresql:// URL of a database on which databases may
// be created) or else a throw-away server started by scripts/test-postgresql.sh.
#include "app/tableexport.h"
#include "bench/support/recordgenerator.h"
#include "device/recordcodec.h"
#include "device/recordwriter.h"
#include "reports/reportanalysis.h"
#include "store/database.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"
#include "store/servercopy.h"
#include "store/sqldialect.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>


#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const QDate firstDay(2023, 1, 1);
// Two years, so the 14 monthly periods of the analysis fall within the records.
const QDate lastDay(2024, 12, 31);

// The records of the other benchmarks, stored as the synchronisation stores them; the record
// identity is unique on the server, so the meter's index number never starts again.
bool fillDatabase(const QString &path, int total)
{
    RecordGenerator generator(path);
    // An error from the generator goes to stderr. The caller only times the fill.
    if (generator.spread(total, firstDay, lastDay, 0))
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(generator.error()));
    return false;
}

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

double bestOf(int runs, const std::function<void()> &work)
{
    // Starts high so the first run always replaces it. The minimum is taken because it is least
    // disturbed by other load.
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, seconds(work));
    return best;
}

// Results for one backend. main fills one for data.db and one for the server and compares them.
struct Figures
{
    // Stays 0 when not every uploaded record was counted as inserted.
    double storePerSecond = 0;
    // The largest of the three page steps.
    double slowestAnswer = 0;
    // First screen, location filter, date sort.
    double pageSteps[3] = {0, 0, 0};
    double scrolled = 0;
    // The model's row count after scrolling. Only the server's value is printed.
    int scrolledRows = 0;
    double unindexedSort = 0;
    double unindexedScrolled = 0;
    int unindexedRows = 0;
    double analysis = 0;
    // What the analysis is measured against: one plain GROUP BY over the records of the same range.
    double plainGroupBy = 0;
    double exportSeconds = 0;
    // The raw bytes of the statistics file and of the export, compared byte for byte between the
    // backends.
    QByteArray statistics;
    QByteArray csv;
};

// The synchronisation's writer: new records in the meter's batches of three.
double storeRate(int count)
{
    RecordWriter writer;
    QList<RecordCodec::Row> batch;
    int stored = 0;
    const double s = seconds([&] {
        // Record indexes start at 9,000,000 + n, so every uploaded record has its own identity.
        for (int n = 0; n < count; ++n) {
            RecordCodec::Row r;
            r.vindex = 9000000 + quint32(n);
            r.user = QStringLiteral("0001");
            r.plan = 1;
            r.program = 1;
            r.location = QStringLiteral("Test point 001");
            r.surface = QStringLiteral("Surface");
            r.rlu = 77;
            r.lower = 100;
            r.upper = 500;
            r.time = QStringLiteral("12:00:00");
            r.date = QStringLiteral("2025-01-01");
            batch.append(r);
            // Sends a batch at three records or at the last record. 20,000 records give 6,666
            // batches of three and one of two.
            if (batch.size() == 3 || n + 1 == count) {
                writer.store(batch);
                batch.clear();
            }
        }
        // On a server the rows wait for their batch: counted once it went in.
        if (writer.makeDurable())
            stored = writer.inserted();
    });
    // 0 when any record is missing. For example, 20,000 records in 4 s give 5,000 records/s.
    return stored == count ? count / s : 0;
}

// Runs the same steps on whichever connection it is given. The .sta file under dataDir is written
// again by the second backend, so it is read back right away.
Figures measure(const QSqlDatabase &db, const QString &dataDir)
{
    Figures f;
    // The record page: the first screen after opening, a location filter, the chronological sort.
    {
        MySqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("value"));
        f.pageSteps[0] = bestOf(3, [&] { model.select(); });
        // The record page's own form of a location filter on each backend.
        const QString text = QStringLiteral("'Test point 042'");
        const QString equals = SqlDialect::caseInsensitiveEquals(db, QStringLiteral("Location"), text);
        // On PostgreSQL the filter is the case-insensitive equality alone. On data.db it is LIKE
        // and equality joined by "and".
        model.setFilter(QStringLiteral("%1 and TestDate between '2023-01-01' and '2024-12-31'")
                            .arg(Database::isPostgresql(db)
                                     ? equals
                                     : QStringLiteral("(%1 and %2)")
                                           .arg(SqlDialect::caseInsensitiveLike(db, QStringLiteral("Location"), text),
                                                equals)));
        f.pageSteps[1] = bestOf(3, [&] { model.select(); });
        model.setFilter(QString());
        model.sort(11, Qt::DescendingOrder);
        f.pageSteps[2] = bestOf(3, [&] { model.select(); });
        // The slowest of the first screen, the filter and the date sort.
        f.slowestAnswer = *std::max_element(std::begin(f.pageSteps), std::end(f.pageSteps));
        // Scrolling on in the date order: the rows fetched as the view asks for them, 100 times.
        f.scrolled = seconds([&] {
            // At most 100 fetches, stopping early once the model holds every row.
            for (int i = 0; i < 100 && model.canFetchMore(); ++i)
                model.fetchMore();
        });
        f.scrolledRows = model.rowCount();
        // A column without an index of its own, on neither backend.
        model.sort(4, Qt::AscendingOrder);
        // Best of 2 instead of 3, as this sort is the slowest step.
        f.unindexedSort = bestOf(2, [&] { model.select(); });
        f.unindexedScrolled = seconds([&] {
            for (int i = 0; i < 20 && model.canFetchMore(); ++i)
                model.fetchMore();
        });
        f.unindexedRows = model.rowCount();
    }
    {
        const QString file = dataDir + QStringLiteral("report/bench.sta");
        f.analysis = bestOf(3, [&] {
            ReportAnalysis a;
            a.reportKind = ReportAnalysis::ByLocation;
            a.periodKind = ReportAnalysis::Monthly;
            a.periodCount = 14;
            a.endDate = lastDay;
            // Start of the 14 monthly periods ending on lastDay. The same call gives the GROUP BY
            // its range below.
            a.startDate = ReportAnalysis::periodStartDate(ReportAnalysis::Monthly, 14, lastDay, QDate());
            a.countFromDatabase(db);
            // Writing the file is part of the timed work.
            a.writeStatistics(file);
        });
        QFile sta(file);
        // If the file cannot be opened, statistics stays empty, which counts as a mismatch in
        // main.
        if (sta.open(QIODevice::ReadOnly))
            f.statistics = sta.readAll();
        const QDate first = ReportAnalysis::periodStartDate(ReportAnalysis::Monthly, 14, lastDay, QDate());
        f.plainGroupBy = bestOf(3, [&] {
            QSqlQuery q(db);
            // Forward-only, and the rows are read and dropped, so only the server's answer and its
            // transfer are timed.
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT Location, substr(TestDate, 1, 7), Result, count(*) FROM value "
                                     "WHERE TestDate BETWEEN ? AND ? GROUP BY 1, 2, 3"));
            q.addBindValue(first.toString(Qt::ISODate));
            q.addBindValue(lastDay.toString(Qt::ISODate));
            q.exec();
            while (q.next()) {
            }
        });
    }
    {
        // A model of its own, unsorted and unfiltered, so the export covers the whole table.
        MySqlTableModel model(nullptr, db);
        model.setTable(QStringLiteral("value"));
        model.select();
        f.exportSeconds = bestOf(2, [&] {
            QBuffer out;
            out.open(QIODevice::WriteOnly);
            TableExport::writeTable(out, &model);
            // The CSV kept is the one from the last run.
            f.csv = out.data();
        });
    }
    return f;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // 1,000,000 records by default. The 20,000 uploads are added on each backend after its
    // measurements.
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    const int uploads = 20000;
    QTemporaryDir dir;
    const QString dataDir = dir.path() + QLatin1Char('/');
    QString error;
    if (!Installation::provision(dataDir, &error)) {
        std::fprintf(stderr, "provisioning failed: %s\n", qPrintable(error));
        return 1;
    }
    const QString dbPath = dataDir + QStringLiteral("data.db");
    const double filled = seconds([&] { fillDatabase(dbPath, total); });
    std::printf("%d records, %s .. %s, 300 locations, seed %u (data.db filled in %.1f s)\n", total,
                qPrintable(firstDay.toString(Qt::ISODate)), qPrintable(lastDay.toString(Qt::ISODate)), RecordGenerator::spreadSeed, filled);

    // The server, and a fresh database on it.
    QString admin = qEnvironmentVariable("KORAVEX_BENCH_POSTGRESQL");
    // Outside the private temporary folder: the server runs as another user, who must reach it.
    const QString serverDir = QDir::tempPath() + QStringLiteral("/koravex-bench-pg-")
                            + QString::number(QCoreApplication::applicationPid());
    const QString script = QStringLiteral(KORAVEX_SOURCE_DIR "/scripts/test-postgresql.sh");
    // Without a given server, the script starts one in serverDir and prints its URL on stdout. The
    // wait is 120 s at most.
    if (admin.isEmpty()) {
        QProcess p;
        p.start(QStringLiteral("bash"), {script, QStringLiteral("start"), serverDir});
        p.waitForFinished(120000);
        admin = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        if (p.exitCode() != 0 || admin.isEmpty()) {
            std::fprintf(stderr, "no PostgreSQL server: %s\n", p.readAllStandardError().constData());
            return 1;
        }
    }
    // The process id keeps concurrent runs on one server apart. The name has only letters, digits
    // and underscores, so it needs no quoting.
    const QString name = QStringLiteral("koravex_bench_%1").arg(QCoreApplication::applicationPid());
    // Stays 1 unless the copy succeeds and both files match.
    int result = 1;
    {
        QSqlDatabase a = Database::addConnection(Database::fromUrl(admin), QStringLiteral("admin"));
        // The "admin" connection stays registered until the end, where it drops this database
        // again.
        if (!a.open() || !QSqlQuery(a).exec(QStringLiteral("CREATE DATABASE ") + name)) {
            std::fprintf(stderr, "cannot create the benchmark database: %s\n", qPrintable(a.lastError().text()));
            return 1;
        }
        a.close();
    }
    QUrl url(admin);
    // Same server and credentials, but the path now names the new database.
    url.setPath(QLatin1Char('/') + name);
    const Database::Target server = Database::fromUrl(url.toString());
    ServerCopy::Counts counts;
    bool copied = false;
    const double copySeconds = seconds([&] {
        // Creates the schema on the server first, then copies every record from data.db. Both
        // steps are timed together.
        copied = Database::provisionServer(server, &error) && ServerCopy::copy(dbPath, server, &counts, &error);
    });
    if (!copied) {
        std::fprintf(stderr, "copying to the server failed: %s\n", qPrintable(error));
    } else {
        std::printf("koravex --copy-to-server path: %.1f s (%.0f records/s)\n", copySeconds, total / copySeconds);
        {
            // Fresh statistics for the planner, as autovacuum would gather them after a while.
            QSqlDatabase s = Database::addConnection(server, QStringLiteral("analyze"));
            if (s.open())
                QSqlQuery(s).exec(QStringLiteral("ANALYZE"));
            s.close();
        }
        // Only after s has gone out of scope. Qt warns and keeps the connection if a QSqlDatabase
        // copy is still alive when it is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("analyze"));

        Figures local, remote;
        {
            Database::Target t;
            t.path = dbPath;
            // Opens under the default connection name, which is removed before the server takes
            // that same name.
            QSqlDatabase db = Database::addConnection(t);
            db.open();
            local = measure(db, dataDir);
            // The uploads come after measure, so the extra records dated 2025-01-01 do not enter
            // the compared statistics or CSV.
            local.storePerSecond = storeRate(uploads);
            db.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        {
            QSqlDatabase db = Database::addConnection(server);
            db.open();
            Database::prepareSession(db);
            remote = measure(db, dataDir);
            remote.storePerSecond = storeRate(uploads);
            db.close();
        }
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));

        // An empty file counts as a mismatch even when both sides are empty.
        const bool sameStatistics = !local.statistics.isEmpty() && local.statistics == remote.statistics;
        const bool sameCsv = !local.csv.isEmpty() && local.csv == remote.csv;
        // Where the files differ, both are kept for a look (KORAVEX_BENCH_KEEP=folder).
        if (!qEnvironmentVariableIsEmpty("KORAVEX_BENCH_KEEP") && (!sameCsv || !sameStatistics)) {
            const QString keep = qEnvironmentVariable("KORAVEX_BENCH_KEEP") + QLatin1Char('/');
            for (const auto &[file, bytes] : {std::pair{QStringLiteral("local.csv"), local.csv},
                                              std::pair{QStringLiteral("server.csv"), remote.csv},
                                              std::pair{QStringLiteral("local.sta"), local.statistics},
                                              std::pair{QStringLiteral("server.sta"), remote.statistics}}) {
                QFile out(keep + file);
                if (out.open(QIODevice::WriteOnly))
                    out.write(bytes);
            }
        }
        // Ratios are turned so that above 1 means PostgreSQL is slower: records per second as
        // data.db / server, times as server / data.db.
        std::printf("                                     data.db   PostgreSQL   ratio\n");
        std::printf("  storing uploaded records (rec/s)  %8.0f   %10.0f   %5.2f\n", local.storePerSecond,
                    remote.storePerSecond, local.storePerSecond / remote.storePerSecond);
        std::printf("  record page slowest answer (s)    %8.3f   %10.3f   %5.2f\n", local.slowestAnswer,
                    remote.slowestAnswer, remote.slowestAnswer / local.slowestAnswer);
        std::printf("    first screen / filter / date sort %5.3f %5.3f %5.3f   %5.3f %5.3f %5.3f\n", local.pageSteps[0],
                    local.pageSteps[1], local.pageSteps[2], remote.pageSteps[0], remote.pageSteps[1], remote.pageSteps[2]);
        std::printf("    scrolled on to row %d (s)     %8.3f   %10.3f   %5.2f\n", remote.scrolledRows, local.scrolled,
                    remote.scrolled, remote.scrolled / local.scrolled);
        std::printf("    sorted by location, no index (s) %8.3f   %10.3f   %5.2f\n", local.unindexedSort,
                    remote.unindexedSort, remote.unindexedSort / local.unindexedSort);
        std::printf("    scrolled on in that order to row %d (s) %8.3f   %10.3f   %5.2f\n", remote.unindexedRows,
                    local.unindexedScrolled, remote.unindexedScrolled, remote.unindexedScrolled / local.unindexedScrolled);
        std::printf("  report analysis, 14 months (s)    %8.3f   %10.3f   %5.2f   same file: %s\n", local.analysis,
                    remote.analysis, remote.analysis / local.analysis, sameStatistics ? "yes" : "NO");
        std::printf("  plain GROUP BY of those months (s) %8.3f   %10.3f          analysis / GROUP BY: %.3f and %.3f\n",
                    local.plainGroupBy, remote.plainGroupBy, local.analysis / local.plainGroupBy,
                    remote.analysis / remote.plainGroupBy);
        std::printf("  CSV export of every record (s)    %8.3f   %10.3f   %5.2f   same bytes: %s (%lld bytes)\n",
                    local.exportSeconds, remote.exportSeconds, remote.exportSeconds / local.exportSeconds,
                    sameCsv ? "yes" : "NO", static_cast<long long>(local.csv.size()));
        // The worst of the four main ratios. The scrolling and unindexed figures are printed but
        // not counted.
        const double worst = std::max({local.storePerSecond / remote.storePerSecond,
                                       remote.slowestAnswer / local.slowestAnswer, remote.analysis / local.analysis,
                                       remote.exportSeconds / local.exportSeconds});
        std::printf("RESULT postgresql_report_analysis %.0f ms ratio %.2f (PostgreSQL / data.db, the worst of storing, "
                    "record page, analysis and export)\n",
                    remote.analysis * 1000, worst);
        result = sameStatistics && sameCsv ? 0 : 1;
    }
    {
        // Fetches the registered connection without opening it. It was closed after the CREATE, so
        // it is opened again here.
        QSqlDatabase a = QSqlDatabase::database(QStringLiteral("admin"), false);
        if (a.open())
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS ") + name + QStringLiteral(" WITH (FORCE)"));
        a.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin"));
    // The server is stopped only when this run started it.
    if (qEnvironmentVariableIsEmpty("KORAVEX_BENCH_POSTGRESQL"))
        QProcess::execute(QStringLiteral("bash"), {script, QStringLiteral("stop"), serverDir});
    return result;
}
