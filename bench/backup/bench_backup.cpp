// Times "Back up..." on a data.db of 1,000,000 generated records next to the sqlite3 shell's
// ".backup" of the same file in the same run, and the check a restore makes of such a copy.
//
//   bench_backup [--records N] [--keep DIR]
//
// With --keep the generated data.db stays in DIR and is re-used while it holds N records.

#include "store/backup.h"
#include "store/installation.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

// Prints the reason and ends the whole process with status 1.
void die(const char *what)
{
    std::fprintf(stderr, "bench_backup: %s\n", what);
    std::exit(1);
}

// Gives -1 when the file cannot be opened or has no value table, so main then generates a fresh
// data.db.
qint64 countRecords(const QString &file)
{
    sqlite3 *db = nullptr;
    qint64 n = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM value", -1, &s, nullptr) == SQLITE_OK
            && sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return n;
}

// Two years of records at 300 locations with a fixed seed, through the installation's schema.
void generate(const QString &dir, qint64 n)
{
    QString error;
    QFile::remove(dir + QStringLiteral("data.db"));
    if (!Installation::provision(dir, &error))
        die(qPrintable(error));
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(dir + QStringLiteral("data.db")).constData(), &db);
    sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO value VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 150, 300, ?9, ?10, '')", -1,
                       &ins, nullptr);
    std::mt19937 rng(20240101);
    std::uniform_int_distribution<int> user(1, 20), plan(1, 50), location(1, 300), percent(0, 99), rlu(0, 2000);
    // Spreads n records evenly over 731 days. With n = 1,000,000 the spacing is 63.1584 s, so
    // record 1000 falls at second 63158, which is 2024-01-01 17:32:38.
    const double spacing = 731.0 * 86400.0 / double(n);
    for (qint64 i = 0; i < n; ++i) {
        const qint64 second = qint64(double(i) * spacing);
        const QByteArray date = QDate(2024, 1, 1).addDays(second / 86400).toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        const QByteArray time = QTime(0, 0).addSecs(int(second % 86400)).toString(QStringLiteral("HH:mm:ss")).toLatin1();
        const int loc = location(rng);
        const QByteArray userName = QStringLiteral("User%1").arg(user(rng), 2, 10, QLatin1Char('0')).toUtf8();
        const QByteArray place = QStringLiteral("Kitchen %1").arg(loc, 3, 10, QLatin1Char('0')).toUtf8();
        // The surface follows from the location, so a location always gets the same surface.
        const QByteArray surface = QStringLiteral("Surface %1").arg(loc % 12).toUtf8();
        const int p = percent(rng);
        // The first column cycles through four consecutive values, one for each i % 4.
        sqlite3_bind_int(ins, 1, 0x100001 + int(i % 4));
        sqlite3_bind_text(ins, 2, userName.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 3, plan(rng));
        sqlite3_bind_int(ins, 4, loc);
        sqlite3_bind_text(ins, 5, place.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 6, surface.constData(), -1, SQLITE_TRANSIENT);
        // With p from 0 to 99, the shares are 80 % 0, 12 % 1 (80 to 91) and 8 % 2 (92 to 99).
        sqlite3_bind_int(ins, 7, p < 80 ? 0 : p < 92 ? 1 : 2);
        sqlite3_bind_int(ins, 8, rlu(rng));
        // The ninth column gets the time and the tenth the date; the other columns come from the
        // statement's fixed 150, 300 and ''.
        sqlite3_bind_text(ins, 9, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(ins, 10, date.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(ins) != SQLITE_DONE)
            die(sqlite3_errmsg(db));
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

double seconds(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 records = 1000000;
    QString keep;
    const QStringList args = app.arguments();
    // Each flag needs a value after it; a flag in last place and unknown words are ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--records"))
            records = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--keep"))
            keep = args.at(i + 1);
    }
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        die("the sqlite3 shell is needed as the reference (apt install sqlite3)");

    QTemporaryDir scratch;
    // The trailing slash is needed because later paths are made by appending file names such as
    // data.db.
    const QString dir = QDir(keep.isEmpty() ? scratch.path() : keep).absolutePath() + QLatin1Char('/');
    QDir().mkpath(dir);
    const QString db = dir + QStringLiteral("data.db");
    // A kept data.db is regenerated unless it holds exactly the requested number of records.
    if (countRecords(db) != records) {
        QElapsedTimer t;
        t.start();
        generate(dir, records);
        std::printf("generated %lld records in %.1f s\n", records, seconds(t));
    }
    std::printf("data.db: %lld records, %.1f MB\n", records, double(QFileInfo(db).size()) / 1e6);

    const QString ours = dir + QStringLiteral("ours.db");
    const QString theirs = dir + QStringLiteral("shell.db");
    double best = 1e9, bestShell = 1e9, bestCheck = 1e9;
    for (int run = 0; run < 3; ++run) {
        // Each run starts without the earlier copies, so both tools always write a new file.
        QFile::remove(ours);
        QFile::remove(theirs);
        QElapsedTimer t;
        t.start();
        QString error;
        // Timed from the call to the finished copy.
        if (!Backup::writeCopy(db, ours, {}, &error))
            die(qPrintable(error));
        best = std::min(best, seconds(t));

        t.restart();
        QProcess p;
        // The shell runs as a separate process, so its time includes starting that process.
        p.start(shell, {db, QStringLiteral(".backup '%1'").arg(theirs)});
        if (!p.waitForFinished(-1) || p.exitCode() != 0)
            die("the sqlite3 shell failed");
        bestShell = std::min(bestShell, seconds(t));

        t.restart();
        Backup::Contents contents;
        // The check also proves the copy is whole: a record count other than the source's ends the
        // run.
        if (!Backup::inspect(ours, &contents, &error) || contents.records != records)
            die("the copy does not hold the records");
        bestCheck = std::min(bestCheck, seconds(t));
    }
    // ru_maxrss is read after all runs, so it is the peak of the whole process, generation
    // included. It is taken as kilobytes, so 1024 of them make one MB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("backup (best of 3): %.3f s; sqlite3 shell .backup: %.3f s; check before a restore: %.3f s; "
                "peak memory %.0f MB\n",
                best, bestShell, bestCheck, double(usage.ru_maxrss) / 1024.0);
    QFile::remove(ours);
    QFile::remove(theirs);
    // A ratio below 1 means the program's backup beat the shell's.
    std::printf("RESULT backup_1M %.3f s ratio %.2f (backup against the sqlite3 shell's .backup of the same file)\n",
                best, best / bestShell);
    return 0;
}
