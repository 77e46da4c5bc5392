// The History window on a generated audit trail of 1,000,000 entries (two years, seed 20240601):
// opening it, a text filter, a date range and one record's history, each beside the same
// statement's first 256 rows in the sqlite3 shell, then Verify over the whole chain and the CSV
// export of every entry.
//
//   bench_history [--entries N] [--keep DIR]
#include "records/historywindow.h"
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "store/installation.h"

#include <QApplication>
#include <QBuffer>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

namespace {

// Both are set by main and read by shellMs.
QString sqlite3Binary;
QString dbPath;

// Prints the reason and ends the process with status 1.
[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "bench_history: %s\n", qPrintable(message));
    std::exit(1);
}

// Fills the audit table of an already provisioned data folder with n entries, chained and keyed as
// the program chains them. It uses its own connection, named generate, which is removed once the
// scope holding its handle has closed.
void generate(const QString &file, qint64 n)
{
    // The site key is read from the folder holding the file, which provisioning has already
    // filled.
    const QByteArray key = AuditAnchors::loadKey(QFileInfo(file).absolutePath()).key;
    if (key.isEmpty())
        die(QStringLiteral("the provisioned data folder has no site key"));
    QElapsedTimer t;
    t.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("generate"));
        db.setDatabaseName(file);
        if (!db.open())
            die(db.lastError().text());
        QSqlQuery q(db);
        // Indexes are built once at the end rather than entry by entry.
        q.exec(QStringLiteral("drop index audit_time"));
        q.exec(QStringLiteral("drop index audit_subject"));
        db.transaction();
        if (!q.prepare(QStringLiteral("insert into audit (Time, OsUser, Admin, Version, Event, Subject, Details, "
                                      "PrevHash, Hash) values (?, ?, ?, ?, ?, ?, ?, ?, ?)")))
            die(q.lastError().text());
        // All draws come in a fixed order from one seeded generator, so changing their order
        // changes every later entry.
        std::mt19937 rng(20240601);
        std::uniform_int_distribution<int> percent(0, 99), meter(0, 49), location(1, 300), second(0, 86399);
        const QList<const char *> events = AuditLog::eventNames();
        // The other events are drawn from the event names after the first two in the list.
        std::uniform_int_distribution<int> otherEvent(2, int(events.size()) - 1);
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        // The entries are spread over 731 days. With n = 1,000,000, each entry lies 63158.4 ms
        // after the one before.
        const double spacing = 731.0 * 86400.0 / double(n);
        QString previous;
        for (qint64 i = 0; i < n; ++i) {
            const QDateTime at = start.addMSecs(qint64(double(i) * spacing * 1000.0));
            const int p = percent(rng);
            QString event, subject;
            QJsonObject details;
            // A record's test date is the day before the entry itself.
            const QDate day = at.date().addDays(-1);
            const QString time = QTime(0, 0).addSecs(second(rng)).toString(QStringLiteral("HH:mm:ss"));
            // p < 40 gives corrections (40 %), which also carry the changed column with its old
            // and new value. 40 to 69 gives deletions (30 %). The remaining 30 % use the other
            // events, with only a row count in their details.
            if (p < 70) {
                // Most entries are corrections and deletions of records.
                event = QString::fromLatin1(p < 40 ? AuditLog::Event::recordCorrected : AuditLog::Event::recordDeleted);
                // Record numbers run from 100000 to 100049, so many entries share a record.
                const int m = 100000 + meter(rng);
                subject = AuditLog::recordSubject(m, day.toString(Qt::ISODate), time);
                QJsonObject record{{QStringLiteral("vindex"), m},
                                   {QStringLiteral("UserID"), QStringLiteral("User%1").arg(p % 20)},
                                   {QStringLiteral("Location"), QStringLiteral("Location %1").arg(location(rng))},
                                   {QStringLiteral("TestDate"), day.toString(Qt::ISODate)},
                                   {QStringLiteral("TestTime"), time}};
                details.insert(QStringLiteral("record"), record);
                if (p < 40) {
                    details.insert(QStringLiteral("column"), QStringLiteral("Location"));
                    details.insert(QStringLiteral("old"), QStringLiteral("Location %1").arg(location(rng)));
                    details.insert(QStringLiteral("new"), QStringLiteral("Location %1").arg(location(rng)));
                }
            } else {
                event = QString::fromLatin1(events.at(otherEvent(rng)));
                details.insert(QStringLiteral("rows"), p);
            }
            const QString text = QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
            const QString stamp = at.toString(Qt::ISODateWithMs);
            const QString user = QStringLiteral("qa%1").arg(p % 7);
            // Record events are marked as an administrator's.
            const int admin = p < 70 ? 1 : 0;
            const QString version = QStringLiteral("1.0.13");
            // Keyed as the program keys them, so Verify does the work it does on a site's trail.
            const QString hash = AuditLog::keyedEntryHash(key, previous, stamp, user, admin, version, event, subject, text);
            q.bindValue(0, stamp);
            q.bindValue(1, user);
            q.bindValue(2, admin);
            q.bindValue(3, version);
            q.bindValue(4, event);
            // A null subject or previous hash is stored as empty text; the first entry's PrevHash
            // is therefore empty.
            q.bindValue(5, subject.isNull() ? QStringLiteral("") : subject);
            q.bindValue(6, text);
            q.bindValue(7, previous.isNull() ? QStringLiteral("") : previous);
            q.bindValue(8, hash);
            if (!q.exec())
                die(q.lastError().text());
            // The next entry chains onto this one's hash.
            previous = hash;
        }
        db.commit();
        // Rebuilds the two indexes that were dropped before the inserts.
        Installation::ensureIndexes(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("generate"));
    std::printf("generated %lld entries with their indexes in %.1f s\n", n, t.elapsed() / 1000.0);
}

// The sum of the statements' own times as the shell's .timer reports them.
double shellMs(const QString &script)
{
    QProcess p;
    p.start(sqlite3Binary, {dbPath});
    p.waitForStarted();
    // Output goes to /dev/null, so standard output holds only the .timer lines.
    p.write(".timer on\n.output /dev/null\n" + script.toUtf8() + "\n.quit\n");
    p.closeWriteChannel();
    // Waits at most ten minutes for the shell.
    p.waitForFinished(600000);
    static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+) user ([0-9.]+) sys ([0-9.]+)"));
    double total = 0;
    auto it = runTime.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const double real = m.captured(1).toDouble() * 1000.0;
        const double cpu = (m.captured(2).toDouble() + m.captured(3).toDouble()) * 1000.0;
        // Under 5 ms of real time, the larger of CPU time and real time less 0.5 ms is counted;
        // otherwise the real time. For example, real 0.002 with user 0.001 and sys 0 counts max(1,
        // 1.5) = 1.5 ms, while real 0.012 counts 12 ms.
        total += real < 5.0 ? std::max(cpu, real > 0 ? real - 0.5 : 0.0) : real;
    }
    const QByteArray err = p.readAllStandardError();
    // Anything the shell writes to standard error ends the run with that text.
    if (!err.isEmpty())
        die(QString::fromUtf8(err));
    return total;
}

// The statement the window's list runs, with its bound values written in as literals, for the shell.
QString shellStatement(const QSqlQuery &query)
{
    // Each ? in turn is replaced with the next bound value as a quoted text literal, with inner
    // single quotes doubled. For example, O'Neil becomes 'O''Neil', and 5 becomes '5'.
    QString sql = query.lastQuery();
    for (const QVariant &v : query.boundValues()) {
        const int at = int(sql.indexOf(QLatin1Char('?')));
        sql.replace(at, 1, QLatin1Char('\'') + v.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\''));
    }
    return sql;
}

double shellFirstRows(const QString &statement)
{
    double best = 1e9;
    // Best of three shell runs, each limited to the first 256 rows.
    for (int i = 0; i < 3; ++i)
        best = std::min(best, shellMs(statement + QStringLiteral(" LIMIT 256;")));
    return best;
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Set before provisioning and before any window is built.
    QCoreApplication::setApplicationName(QStringLiteral("KORAVEX"));
    qint64 n = 1000000;
    QString keep;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--entries") && i + 1 < args.size())
            n = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--keep") && i + 1 < args.size())
            keep = args.at(++i);
    }
    sqlite3Binary = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3Binary.isEmpty())
        die(QStringLiteral("the sqlite3 shell is needed for the reference times (apt-get install sqlite3)"));
    QTemporaryDir temp;
    const QString dir = keep.isEmpty() ? temp.path() + QLatin1Char('/') : QDir(keep).absolutePath() + QLatin1Char('/');
    QDir().mkpath(dir);
    dbPath = dir + QStringLiteral("data.db");
    // Read before provisioning, because provisioning leaves a data.db behind. An existing file is
    // used as it stands, whatever --entries asks for, so the count printed below comes from the
    // table.
    const bool reuse = QFile::exists(dbPath);
    QString error;
    if (!Installation::provision(dir, &error))
        die(error);
    if (!reuse)
        generate(dbPath, n);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dbPath);
    if (!db.open())
        die(db.lastError().text());
    QSqlQuery count(db);
    count.exec(QStringLiteral("select count(*) from audit"));
    count.next();
    std::printf("audit trail of %lld entries\n", count.value(0).toLongLong());

    // Opening: the window built, shown and painted with its first rows; best of three.
    double openMs = 1e9;
    // Each window is destroyed inside the timed call, so its teardown is part of the best of
    // three.
    for (int i = 0; i < 3; ++i) {
        openMs = std::min(openMs, timed([&] {
            HistoryWindow window(nullptr, db);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                die(QStringLiteral("the window did not show"));
            QCoreApplication::processEvents();
        }));
    }
    HistoryWindow window(nullptr, db);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        die(QStringLiteral("the window did not show"));
    // The shell's time is for the statement the window's list just ran, bound values included.
    const double openShell = shellFirstRows(shellStatement(window.listQuery()));
    std::printf("%-40s window %8.1f ms   sqlite3 %7.1f ms   (%d rows read)\n", "open (newest first)", openMs, openShell,
                window.model()->rowCount());

    struct Step
    {
        const char *name;
        std::function<void()> act;
    };
    const QDate lastDay(2025, 12, 31);
    // The steps act on one window in order, each on top of the last; the text filters run with the
    // whole date span chosen.
    const QList<Step> steps = {
        {"date range: one month", [&] { window.startDateEdit->setDate(QDate(2024, 6, 1)); window.endDateEdit->setDate(QDate(2024, 6, 30)); }},
        {"date range: whole span", [&] { window.startDateEdit->setDate(QDate(2001, 1, 1)); window.endDateEdit->setDate(window.endDateEdit->maximumDate()); }},
        {"text: Location 123", [&] { window.textFilter->setText(QStringLiteral("Location 123")); }},
        {"text: administrator login", [&] { window.textFilter->setText(QStringLiteral("administrator login")); }},
        {"text: no match (zzz)", [&] { window.textFilter->setText(QStringLiteral("zzz")); }},
        {"text cleared", [&] { window.textFilter->clear(); }},
    };
    double slowest = 0, slowestShell = 0;
    for (const Step &step : steps) {
        const double ms = timed([&] {
            step.act();
            QCoreApplication::processEvents();
        });
        const double shell = shellFirstRows(shellStatement(window.listQuery()));
        std::printf("%-40s window %8.1f ms   sqlite3 %7.1f ms   (%d rows read)\n", step.name, ms, shell,
                    window.model()->rowCount());
        // Keeps the step with the largest window time, together with the shell time taken for that
        // same step.
        if (ms > slowest) {
            slowest = ms;
            slowestShell = shell;
        }
    }
    Q_UNUSED(lastDay);

    // One record's history, as "Show history" opens it.
    QSqlQuery some(db);
    // Picks the newest entry whose Subject starts with "record ".
    some.exec(QStringLiteral("select Subject from audit where Subject like 'record %' order by id desc limit 1"));
    some.next();
    const QString subject = some.value(0).toString();
    const double recordMs = timed([&] {
        HistoryWindow own(nullptr, db);
        own.setSubject(subject, subject);
        own.show();
        if (!QTest::qWaitForWindowExposed(&own))
            die(QStringLiteral("the window did not show"));
        QCoreApplication::processEvents();
    });
    std::printf("%-40s window %8.1f ms\n", "one record's history (Show history)", recordMs);

    // Verify runs with no checkpoints given, and any break in the generated chain stops the run.
    const double verifyMs = timed([&] {
        const AuditLog::Verification v = AuditLog::verify(db);
        if (!v.intact())
            die(QStringLiteral("the generated chain does not verify"));
    });
    // Summing lengths makes the shell read these columns of every row without printing them; it
    // computes no hashes.
    const double verifyShell = shellMs(QStringLiteral("select sum(length(Time)+length(OsUser)+length(Version)+length(Event)"
                                                      "+length(Subject)+length(Details)+length(PrevHash)+length(Hash)) "
                                                      "from audit;"));
    std::printf("%-40s %8.1f ms   (sqlite3 reading the same columns: %.1f ms)\n", "Verify, whole chain", verifyMs,
                verifyShell);

    // Written to memory, so the export time leaves out disk writes.
    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    qint64 rows = 0;
    const double exportMs = timed([&] { window.writeCsv(csv, &rows); });
    std::printf("%-40s %8.1f ms   (%lld rows, %.1f MB)\n", "CSV export, every entry", exportMs, rows,
                csv.size() / 1048576.0);

    std::printf("open %.1f ms; slowest filter step %.1f ms (sqlite3 %.1f ms); Verify %.0f ms; export %.0f ms\n", openMs,
                slowest, slowestShell, verifyMs, exportMs);
    std::printf("RESULT history_open %.1f ms ratio %.2f (History window open, best of 3, vs the sqlite3 shell's first "
                "256 rows of the same statement)\n",
                openMs, openMs / std::max(0.01, openShell));
    return 0;
}
