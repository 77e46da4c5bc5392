// Times the limit suggestions' answer to a range change (one grouped read of the records, the
// statistics of every program, the filled table) on 1,000,000 records over two years at 300 test
// points with one program each, next to the sqlite3 shell running the same grouped statement on the
// same range in the same run, so that the ratio holds across machines.
//
//   build/bench/limits/bench_limits [records]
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

#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr unsigned seed = 20240612;
constexpr int points = 300;
const QDate firstDay(2023, 1, 1);
const QDate lastDay(2024, 12, 31);

// Readings spread like swabs of cleaned surfaces: mostly tens to a few hundred RLU, each test point
// with its own level, and a long tail of dirty ones. Results as a meter with limits 100/500 judges.
bool fillDatabase(const QString &path, int total)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    std::mt19937 random(seed);
    std::vector<double> level(points);
    std::uniform_real_distribution<double> levels(std::log(10.0), std::log(200.0));
    for (double &l : level)
        l = levels(random);
    std::normal_distribution<double> spread(0.0, 0.7);
    const int days = int(firstDay.daysTo(lastDay)) + 1;
    struct Row
    {
        int day;
        int second;
        int point;
        int rlu;
    };
    std::vector<Row> rows(total);
    for (Row &r : rows) {
        r.day = int(random() % days);
        r.second = int(random() % 86400);
        r.point = int(random() % points);
        r.rlu = int(std::min(16777215.0, std::exp(level[r.point] + spread(random))));
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.day != b.day ? a.day < b.day : a.second < b.second;
    });
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *program = nullptr;
    sqlite3_prepare_v2(db, "insert into program values (?1, 'Surface', '100', '500', '')", -1, &program, nullptr);
    for (int p = 0; p < points; ++p) {
        const QByteArray location = QStringLiteral("Test point %1").arg(p + 1, 3, 10, QLatin1Char('0')).toUtf8();
        sqlite3_bind_text(program, 1, location.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(program) != SQLITE_DONE)
            return false;
        sqlite3_reset(program);
    }
    sqlite3_finalize(program);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into value values (?1, 'U1', 1, ?2, ?3, 'Surface', ?4, ?5, 100, 500, ?6, ?7, '')",
                       -1, &insert, nullptr);
    int index = 0;
    for (const Row &r : rows) {
        const QByteArray location = QStringLiteral("Test point %1").arg(r.point + 1, 3, 10, QLatin1Char('0')).toUtf8();
        const QByteArray time = QStringLiteral("%1:%2:%3")
                                    .arg(r.second / 3600, 2, 10, QLatin1Char('0'))
                                    .arg(r.second / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg(r.second % 60, 2, 10, QLatin1Char('0'))
                                    .toUtf8();
        const QByteArray date = firstDay.addDays(r.day).toString(Qt::ISODate).toUtf8();
        sqlite3_bind_int(insert, 1, ++index % 2000);
        sqlite3_bind_int(insert, 2, r.point + 1);
        sqlite3_bind_text(insert, 3, location.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, r.rlu <= 100 ? 0 : r.rlu < 500 ? 1 : 2);
        sqlite3_bind_int(insert, 5, r.rlu);
        sqlite3_bind_text(insert, 6, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, date.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            return false;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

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
    if (!fillDatabase(dbPath, total)) {
        std::fprintf(stderr, "filling the database failed\n");
        return 1;
    }
    std::printf("%d records, %s .. %s, %d test points with a program each, seed %u (stored in %.1f s)\n", total,
                qPrintable(firstDay.toString(Qt::ISODate)), qPrintable(lastDay.toString(Qt::ISODate)), points, seed,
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
