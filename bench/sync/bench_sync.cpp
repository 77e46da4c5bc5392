// Synchronisation throughput: the real engine with its progress dialog synchronises new records
// from the simulated meter, answering at once, into a data.db that already holds many records.
// The figure is compared with what the USB link lets a real meter deliver, about 1,500 records/s
// (3 records per 2 ms round trip): the program must never be what slows a synchronisation down.
//
//   bench_sync [--records N] [--new M] [--runs R] [--keep DIR] [--followups with|without|both]
//              [--fails PERCENT]
//
// Each run starts from the same generated database (a copy of it), so every run stores the same
// M new records. With --keep the generated database stays in DIR for the next run. Of the meter's
// records 8 % are Fails, the share of the generated database, each of which opens a follow-up
// ("--fails PERCENT" sets another share, the others are passes and Cautions); "--followups both"
// alternates runs with and without the follow-up table (a database from before follow-ups: the
// writer opens none), so that both figures see the same load on a shared machine.

#include "device/comexchange.h"
#include "device/recordcodec.h"
#include "device/recordwriter.h"
#include "device/simulatedmeter.h"
#include "store/installation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <ctime>
#include <unistd.h>
#include <cstdio>
#include <random>

namespace {

constexpr double linkRecordsPerSecond = 1500.0;
constexpr int Meters = 4;
constexpr int Locations = 300;
constexpr quint32 benchMeter = 0x1EE0A5;

void die(const QString &what)
{
    std::fprintf(stderr, "bench_sync: %s\n", qPrintable(what));
    std::exit(1);
}

qint64 countRecords(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select count(*) from value")) && q.next() ? q.value(0).toLongLong() : -1;
}

// Two years of records from four meters, the bench's meter among them, in upload order.
void generate(const QString &file, qint64 n)
{
    QElapsedTimer t;
    t.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("generate"));
        db.setDatabaseName(file);
        if (!db.open())
            die(db.lastError().text());
        QSqlQuery q(db);
        q.exec(QStringLiteral("delete from value"));
        // Indexes are built once at the end rather than row by row.
        QStringList indexes;
        q.exec(QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = 'value' and sql is not null"));
        while (q.next())
            indexes.append(q.value(0).toString());
        for (const QString &index : indexes)
            q.exec(QStringLiteral("drop index \"%1\"").arg(index));
        db.transaction();
        q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                 "Lower_ID, Upper_ID, TestTime, TestDate) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        std::mt19937 rng(20240101);
        std::uniform_int_distribution<int> user(1, 20), plan(1, 50), location(1, Locations), meter(0, Meters - 1);
        std::uniform_int_distribution<int> percent(0, 99), rlu(0, 2000);
        const QDate first(2024, 1, 1);
        const double spacing = 731.0 * 86400.0 / double(n);
        for (qint64 i = 0; i < n; ++i) {
            const qint64 second = qint64(double(i) * spacing);
            const int loc = location(rng);
            const int p = percent(rng);
            q.bindValue(0, benchMeter + quint32(meter(rng)));
            q.bindValue(1, QStringLiteral("User%1").arg(user(rng), 2, 10, QLatin1Char('0')));
            q.bindValue(2, plan(rng));
            q.bindValue(3, loc);
            q.bindValue(4, QStringLiteral("Location %1").arg(loc, 3, 10, QLatin1Char('0')));
            q.bindValue(5, QStringLiteral("Surface %1").arg(loc % 12));
            q.bindValue(6, p < 80 ? 0 : p < 92 ? 1 : 2);
            q.bindValue(7, rlu(rng));
            q.bindValue(8, 150);
            q.bindValue(9, 300);
            q.bindValue(10, QTime(0, 0).addSecs(int(second % 86400)).toString(QStringLiteral("HH:mm:ss")));
            q.bindValue(11, first.addDays(second / 86400).toString(QStringLiteral("yyyy-MM-dd")));
            if (!q.exec())
                die(q.lastError().text());
        }
        db.commit();
        Installation::ensureIndexes(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generate"));
    std::printf("generated %lld records with their indexes in %.1f s\n", n, t.elapsed() / 1000.0);
}

// What the meter holds: records taken after the database's last day, as a meter brings them.
// failPercent of them lie above the upper limit, the rest at or below it.
QList<MeterRecord> meterRecords(int n, int failPercent)
{
    std::mt19937 rng(20260101);
    std::mt19937 share(20260102);
    std::uniform_int_distribution<int> sharePercent(0, 99);
    std::uniform_int_distribution<int> user(1, 5), program(1, 20), percent(0, 99), rlu(0, 900), templ(5001, 5010);
    QList<MeterRecord> records;
    records.reserve(n);
    QDateTime at(QDate(2026, 1, 5), QTime(7, 0));
    for (int i = 0; i < n; ++i) {
        MeterRecord r;
        r.user = quint8(user(rng));
        r.program = quint16(percent(rng) < 10 ? templ(rng) : program(rng));
        r.plan = quint8(1 + i % 7);
        const quint32 reading = quint32(rlu(rng));
        r.rlu = sharePercent(share) < failPercent ? 301 + reading % 600 : reading % 301;
        r.lower = 150;
        r.upper = 300;
        r.result = r.rlu <= 150 ? 0 : r.rlu <= 300 ? 1 : 2;
        r.time = at;
        records.append(r);
        at = at.addSecs(97);
    }
    return records;
}

// A fresh copy of the database, written out and read through once, as the file of a program in
// use is: the runs then differ by the synchronisation only, not by the kernel still writing back
// the copy.
void freshCopy(const QString &from, const QString &to, bool followups = true)
{
    QFile::remove(to);
    QFile::remove(to + QStringLiteral("-journal"));
    if (!QFile::copy(from, to))
        die(QStringLiteral("cannot copy the generated database"));
    QFile file(to);
    if (!file.open(QIODevice::ReadWrite))
        die(QStringLiteral("cannot open the copy"));
    ::fsync(file.handle());
    while (!file.read(1 << 20).isEmpty()) {
    }
    file.close();
    if (followups)
        return;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("without"));
        db.setDatabaseName(to);
        QSqlQuery drop(db);
        if (!db.open() || !drop.exec(QStringLiteral("drop table followup")))
            die(QStringLiteral("cannot drop the follow-up table: ") + drop.lastError().text());
        drop.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("without"));
}

struct Run
{
    double seconds = 0;
    double guiCpuSeconds = 0;   // processor time of the GUI thread in the same span
    qint64 stored = 0;
};

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

Run synchronise(const QString &file, int newRecords, int failPercent)
{
    Run run;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(file);
        if (!db.open())
            die(db.lastError().text());
        const qint64 before = countRecords(db);

        auto meter = std::make_shared<SimulatedMeter>(SimulatedMeter::DataSet::Empty);
        meter->setLatency(0);
        meter->setIndexNumber(benchMeter);
        QStringList users;
        for (int i = 1; i <= 5; ++i)
            users.append(QStringLiteral("User%1").arg(i, 2, 10, QLatin1Char('0')));
        meter->setUsers(users);
        QList<MeterProgram> programs;
        for (int i = 1; i <= 20; ++i)
            programs.append({QStringLiteral("Location %1").arg(i, 3, 10, QLatin1Char('0')),
                             QStringLiteral("Surface %1").arg(i % 12), 150, 300});
        meter->setPrograms(programs);
        meter->setRecords(meterRecords(newRecords, failPercent));

        ComExchange engine;
        engine.setPort(std::make_unique<SimulatedPort>(meter));
        engine.loadTemplate(QStringLiteral("en"));
        engine.resize(1000, 700);
        engine.show();
        if (!engine.comOpen() || !QTest::qWaitFor([&] { return engine.connected; }, 3000))
            die(QStringLiteral("the simulated meter did not connect"));

        QElapsedTimer clock;
        double cpuAtStart = 0;
        bool dialogShown = false;
        QObject::connect(&engine, &ComExchange::syncCompleted, &engine, [&] {
            run.seconds = clock.nsecsElapsed() / 1e9;
            run.guiCpuSeconds = threadCpuSeconds() - cpuAtStart;
            dialogShown = engine.progress && engine.progress->isVisible();
        });
        // The question that ends the synchronisation: No, the meter keeps its records.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, &answer, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::No)->click();
        });
        answer.start();
        cpuAtStart = threadCpuSeconds();
        clock.start();
        engine.syncData();
        answer.stop();
        if (!dialogShown)
            die(QStringLiteral("the progress dialog was not shown"));
        run.stored = countRecords(db) - before;
        engine.comClose();
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return run;
}

// The same records stored through the writer alone, without the link and the dialog: the share
// of the database in the figure above.
double storeOnly(const QString &file, int newRecords, int failPercent)
{
    double seconds = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        db.setDatabaseName(file);
        if (!db.open())
            die(db.lastError().text());
        const QStringList users{"User01", "User02", "User03", "User04", "User05"};
        QStringList programs;
        for (int i = 1; i <= 20; ++i)
            programs << QStringLiteral("Location %1").arg(i, 3, 10, QLatin1Char('0')) << QStringLiteral("Surface %1").arg(i % 12);
        const QStringList none;
        RecordCodec::Lookup lookup{&users, &programs, &none, &none};
        QByteArray bytes;
        for (const MeterRecord &r : meterRecords(newRecords, failPercent))
            bytes += r.encode();
        RecordWriter writer;
        QElapsedTimer clock;
        clock.start();
        for (int at = 0; at < newRecords; at += 3) {
            QList<RecordCodec::Row> rows;
            for (int i = at; i < std::min(at + 3, newRecords); ++i)
                rows.append(RecordCodec::toRow(RecordCodec::decode(bytes, i * RecordCodec::recordSize), benchMeter, lookup));
            writer.store(rows);
        }
        writer.makeDurable();
        seconds = clock.nsecsElapsed() / 1e9;
        if (writer.inserted() != newRecords)
            die(QStringLiteral("the writer stored %1 records instead of %2").arg(writer.inserted()).arg(newRecords));
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    return seconds;
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qint64 existing = 1000000;
    int newRecords = 30000;
    int runs = 3;
    QString keep;
    QString followups = QStringLiteral("with");
    int failPercent = 8;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--records"))
            existing = args.at(i + 1).toLongLong();
        else if (args.at(i) == QLatin1String("--new"))
            newRecords = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--runs"))
            runs = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--keep"))
            keep = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--followups")
                 && QStringList{"with", "without", "both"}.contains(args.at(i + 1)))
            followups = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--fails"))
            failPercent = args.at(i + 1).toInt();
        else
            die(QStringLiteral("usage: bench_sync [--records N] [--new M] [--runs R] [--keep DIR] "
                               "[--followups with|without|both] [--fails PERCENT]"));
    }
    if (failPercent < 0 || failPercent > 100)
        die(QStringLiteral("--fails must lie between 0 and 100"));
    if (newRecords < 1 || newRecords > 65535)
        die(QStringLiteral("--new must lie between 1 and 65535 (the meter's count is 16 bits)"));

    QTemporaryDir scratch;
    const QString dir = keep.isEmpty() ? scratch.path() : keep;
    QString error;
    if (!Installation::provision(dir, &error))
        die(error);
    const QString base = dir + QStringLiteral("/base.db");
    const QString work = dir + QStringLiteral("/data.db");
    bool fresh = !QFile::exists(base);
    if (!fresh) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(base);
        fresh = !db.open() || countRecords(db) != existing;
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    }
    if (fresh) {
        QFile::remove(base);
        if (!QFile::copy(work, base))
            die(QStringLiteral("cannot copy the installed data.db"));
        generate(base, existing);
    }
    {
        // A kept database as the program's start leaves it (a file from before gets what the
        // follow-ups need, and loses what they no longer use).
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("start"));
        db.setDatabaseName(base);
        if (!db.open() || !Installation::ensureFollowups(db))
            die(QStringLiteral("cannot prepare the follow-up table"));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("start"));
    }

    std::printf("synchronising %d new records into a data.db of %lld records, simulated meter answering at once, "
                "follow-ups: %s, Fails: %s\n",
                newRecords, existing, qPrintable(followups),
                qPrintable(QStringLiteral("%1 %").arg(failPercent)));
    QList<bool> kinds;
    if (followups != QLatin1String("without"))
        kinds << true;
    if (followups != QLatin1String("with"))
        kinds << false;
    double best = 0;
    double bestOf[2] = {0, 0};  // without, with
    QList<double> seconds[2];
    qint64 opened = 0;
    for (int i = 0; i < runs; ++i) {
        for (const bool with : std::as_const(kinds)) {
            freshCopy(base, work, with);
            const Run run = synchronise(work, newRecords, failPercent);
            if (run.stored != newRecords)
                die(QStringLiteral("stored %1 records instead of %2").arg(run.stored).arg(newRecords));
            const double rate = newRecords / run.seconds;
            best = std::max(best, rate);
            bestOf[with ? 1 : 0] = std::max(bestOf[with ? 1 : 0], rate);
            seconds[with ? 1 : 0].append(run.seconds);
            if (with) {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
                db.setDatabaseName(work);
                QSqlQuery q(db);
                opened = db.open() && q.exec(QStringLiteral("select count(*) from followup")) && q.next()
                             ? q.value(0).toLongLong()
                             : -1;
                q.finish();
                db.close();
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(QStringLiteral("count"));
            }
            std::printf("run %d %s follow-ups: %d records stored in %.3f s, %.0f records/s (GUI thread busy %.3f s)"
                        "%s\n",
                        i + 1, with ? "with" : "without", newRecords, run.seconds, rate, run.guiCpuSeconds,
                        with ? qPrintable(QStringLiteral(", %1 follow-ups opened").arg(opened)) : "");
            std::fflush(stdout);
        }
    }
    if (kinds.size() == 2) {
        std::printf("follow-ups: best %.0f records/s with, %.0f without: %.1f %% more time with them\n", bestOf[1],
                    bestOf[0], (bestOf[0] / bestOf[1] - 1.0) * 100.0);
        // The middle run of each kind: a shared machine slows single runs down by more than the
        // follow-ups cost, and the best run of each kind may have been spared by chance.
        auto median = [](QList<double> runs) {
            std::sort(runs.begin(), runs.end());
            const qsizetype n = runs.size();
            return n % 2 ? runs.at(n / 2) : (runs.at(n / 2 - 1) + runs.at(n / 2)) / 2;
        };
        const double with = median(seconds[1]), without = median(seconds[0]);
        std::printf("follow-ups: median %.3f s with, %.3f s without: %.1f %% more time with them\n", with, without,
                    (with / without - 1.0) * 100.0);
    }
    for (const bool with : std::as_const(kinds)) {
        double storing = 1e9;
        for (int i = 0; i < runs; ++i) {
            freshCopy(base, work, with);
            storing = std::min(storing, storeOnly(work, newRecords, failPercent));
        }
        std::printf("storing alone %s follow-ups (decode, duplicate check, insert, commits; no link, no dialog): "
                    "%.3f s, %.0f records/s (best of %d)\n",
                    with ? "with" : "without", storing, newRecords / storing, runs);
    }
    std::printf("RESULT sync_throughput %.0f records/s ratio %.1f (best of %d runs against the USB link's %.0f records/s)\n",
                best, best / linkRecordsPerSecond, runs, linkRecordsPerSecond);
    return 0;
}
