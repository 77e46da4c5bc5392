/*
 * Runs a separate crash-child program, named by an environment variable, that performs one of
 * three long changes and kills it at a drawn moment after it prints "started". Each test first
 * does one uninterrupted run, cached in static variables, to learn the final state and how long
 * the change takes. Each kill then runs on a fresh data directory, and the file is checked for
 * SQLite integrity, per-day counts, follow-up consistency, and rows that match the state before or
 * after the change. Every check opens its own temporary QSQLITE connection named "crash-check" and
 * removes it on return. The kill moments come from a generator whose seed is logged at the start.
 */
#include "crashchild.h"
#include "tests/support/daycounts.h"
#include "tests/support/testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

// A crash at any moment of a long change: the program is killed (SIGKILL) at random moments of a
// synchronisation, of the deletion of a large selection and of the removal of programs that
// plans list. The database must stay sound and hold the state before or after the change, the
// records the meter sent must be stored once each, and the meter must never be cleared of a
// record that was not yet safely stored.
class TestAppCrash : public QObject
{
    Q_OBJECT

private:
    // The fake meter holds 5000 records generated from a fixed seed, so every run sees the same
    // records.
    static constexpr int meterRecordCount = 5000;
    static constexpr quint32 meterSeed = 20261212;
    // kills is the number of killed runs in each killed-anywhere test.
    static constexpr int kills = 5;

    // seed is declared before random and is therefore initialised first, so random is seeded with
    // the value initTestCase logs.
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random{seed};

    struct Run
    {
        // started is true only once the child printed "started".
        bool started = false;
        bool finished = false;   // ended by itself, not killed
        // exitCode stays -1 when the child was killed.
        int exitCode = -1;
        qint64 changeMs = 0;     // from "started" to the end or the kill
        QByteArray output;
    };

    // Runs the child; kills it killAfterMs after it started its change (never when negative,
    // or once until() holds when given).
    static Run runChild(const QStringList &arguments, int killAfterMs, std::function<bool()> until = {})
    {
        // If the child does not start within 30 s, the Run comes back with started false.
        Run run;
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(qEnvironmentVariable("KORAVEX_CRASHCHILD"), arguments);
        if (!child.waitForStarted(30000))
            return run;
        QElapsedTimer clock;
        // Standard output is polled every 100 ms until the "started" line appears or the child
        // stops. The clock starts only then, so killAfterMs counts from the start of the change,
        // not from the process launch.
        while (!run.started && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            run.output += child.readAllStandardOutput();
            run.started = run.output.contains("started\n");
        }
        clock.start();
        if (run.started && (killAfterMs >= 0 || until)) {
            // With until, the child gets up to 120 s, polled every millisecond, for the condition
            // to hold. The kill delay is counted from that moment, and a negative delay becomes 0
            // there.
            if (until) {
                while (!until() && child.state() == QProcess::Running && clock.elapsed() < 120000)
                    child.waitForFinished(1);
            }
            const qint64 due = clock.elapsed() + qMax(0, killAfterMs);
            while (clock.elapsed() < due && child.state() == QProcess::Running)
                child.waitForFinished(1);
            // A killed run returns here with finished false, and its late standard output is still
            // appended.
            if (child.state() == QProcess::Running) {
                child.kill();
                child.waitForFinished(30000);
                run.changeMs = clock.elapsed();
                run.output += child.readAllStandardOutput();
                return run;
            }
        }
        // Without a kill, the child gets up to 300 s to end by itself.
        child.waitForFinished(300000);
        run.changeMs = clock.elapsed();
        run.output += child.readAllStandardOutput();
        run.finished = child.exitStatus() == QProcess::NormalExit;
        run.exitCode = child.exitCode();
        // Standard error is read only for a nonzero exit, to log why the child failed.
        if (run.exitCode != 0)
            qWarning() << "child" << arguments << "ended with" << run.exitCode << child.readAllStandardError();
        return run;
    }

    // Every row of a table as text with the storage class of each value, sorted: two snapshots
    // are equal exactly when the table holds the same rows the same number of times.
    static QStringList snapshot(const QString &dbPath, const QString &table)
    {
        // Example: an integer 5 and a text a give the row integer:5|text:'a', and quote writes
        // NULL for a missing value, so 5 and '5' or NULL and '' never look alike.
        QStringList rows;
        {
            // The inner scope destroys the QSqlDatabase handle before removeDatabase, so the
            // connection can be removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
            db.setDatabaseName(dbPath);
            if (!db.open())
                return {QStringLiteral("<cannot open>")};
            QSqlQuery columns(db);
            columns.exec(QStringLiteral("select * from %1 limit 0").arg(table));
            const QSqlRecord names = columns.record();
            QStringList parts;
            for (int c = 0; c < names.count(); ++c)
                parts << QStringLiteral("typeof(%1) || ':' || quote(%1)").arg(names.fieldName(c));
            QSqlQuery q(db);
            // A failing query adds a single row in angle brackets, which differs from any real
            // snapshot.
            if (!q.exec(QStringLiteral("select %1 from %2").arg(parts.join(QStringLiteral(" || '|' || ")), table)))
                rows << QStringLiteral("<%1>").arg(q.lastError().text());
            while (q.next())
                rows << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
        // Sorting makes the comparison independent of row order while duplicates still count.
        rows.sort();
        return rows;
    }

    static QString integrity(const QString &dbPath)
    {
        // The result is empty when the file cannot be opened, and otherwise the first row of
        // integrity_check, which is "ok" for a sound file.
        QString result;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
            db.setDatabaseName(dbPath);
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                    result = q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
        return result;
    }

    // The per-day counts and distinct values as the records give them: empty when they agree,
    // otherwise what differs. They must hold after a kill as after a complete change.
    static QString countsDisagree(const QString &dbPath)
    {
        QString problem;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
            db.setDatabaseName(dbPath);
            if (!db.open())
                return db.lastError().text();
            // Each query must return a count of 0, and the loop stops at the first query that
            // fails or returns a nonzero count.
            QStringList checks = DayCounts::disagreements();
            // Every record counted: nothing left between the filled mark and the top.
            checks << QStringLiteral("SELECT count(*) FROM value_summary_state WHERE Filled < Top");
            QSqlQuery q(db);
            for (const QString &check : checks) {
                if (!q.exec(check) || !q.next())
                    problem = q.lastError().text();
                else if (q.value(0).toLongLong() != 0)
                    problem = QStringLiteral("%1 rows differ: %2").arg(q.value(0).toLongLong()).arg(check);
                // finish releases the statement before the query object runs the next check.
                q.finish();
                if (!problem.isEmpty())
                    break;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
        return problem;
    }

    // Follow-ups and the records they belong to: empty when every stored Fail has its follow-up and
    // every follow-up its record (a killed synchronisation keeps or loses the two together).
    static QString followupsDisagree(const QString &dbPath)
    {
        QString problem;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash-check"));
            db.setDatabaseName(dbPath);
            if (!db.open())
                return db.lastError().text();
            // In order, the three checks find: records with Result 2 that have no follow-up;
            // follow-ups with no record; and follow-ups whose id is not listed in the follow-ups
            // array of any "follow-up opened" audit entry.
            const QStringList checks = {
                QStringLiteral("SELECT count(*) FROM value v WHERE Result = 2 AND NOT EXISTS (SELECT 1 FROM followup "
                               "f WHERE f.vindex = v.vindex AND f.TestDate = v.TestDate AND f.TestTime = v.TestTime)"),
                QStringLiteral("SELECT count(*) FROM followup f WHERE NOT EXISTS (SELECT 1 FROM value v WHERE "
                               "f.vindex = v.vindex AND f.TestDate = v.TestDate AND f.TestTime = v.TestTime)"),
                QStringLiteral("SELECT count(*) FROM followup f WHERE NOT EXISTS (SELECT 1 FROM audit a, "
                               "json_each(a.Details, '$.followups') j WHERE a.Event = 'follow-up opened' AND j.value "
                               "= f.id)")};
            QSqlQuery q(db);
            for (const QString &check : checks) {
                if (!q.exec(check) || !q.next())
                    problem = q.lastError().text();
                else if (q.value(0).toLongLong() != 0)
                    problem = QStringLiteral("%1 rows differ: %2").arg(q.value(0).toLongLong()).arg(check);
                q.finish();
                if (!problem.isEmpty())
                    break;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("crash-check"));
        return problem;
    }

    static QStringList stateLines(const TestDataDir &data)
    {
        // Each line of the meter state file has the form "clear N N", as the reference run shows.
        // A missing file gives an empty list.
        QFile state(data.filePath(QLatin1String(CrashChild::meterStateFile)));
        if (!state.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(state.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static void exec(const QString &sql, const QVariantList &values = {})
    {
        // The query uses the default connection opened by openDefaultDatabase. A failing QVERIFY
        // returns from this helper only, but the test is still marked failed.
        QSqlQuery q;
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // A kill moment: spread over the whole change, with one in five right at its start.
    int killMoment(qint64 fullMs)
    {
        // Example: with fullMs 800, four draws in five fall anywhere from 0 to 799 ms and one in
        // five within the first 20 ms. The qMax keeps the range at least 1 when the reference run
        // took 0 ms.
        return random.bounded(5) == 0 ? int(random.bounded(20)) : int(random.bounded(qMax<qint64>(1, fullMs)));
    }

private slots:
    void initTestCase()
    {
        qInfo("kill moments drawn from a generator seeded %u", seed);
    }

    void synchronisationKilledAnywhere_data()
    {
        QTest::addColumn<bool>("inClearing");
        // Five rows kill during the upload and two kill just after the clearing command.
        for (int i = 0; i < kills; ++i)
            QTest::addRow("upload, kill %d", i) << false;
        for (int i = 0; i < 2; ++i)
            QTest::addRow("clearing, kill %d", i) << true;
    }

    void synchronisationKilledAnywhere()
    {
        QFETCH(bool, inClearing);
        const QStringList arguments = {QStringLiteral("sync"), QString::number(meterRecordCount),
                                       QString::number(meterSeed)};
        // What an uninterrupted synchronisation stores, and how long it takes.
        static QStringList complete;
        // The statics make only the first row pay for the reference run, and later rows reuse its
        // snapshot and duration.
        static qint64 fullMs = 0;
        if (complete.isEmpty()) {
            TestDataDir data;
            data.writeSettings(QStringLiteral("en"));
            const Run run = runChild(arguments, -1);
            QVERIFY2(run.finished && run.exitCode == 0 && run.output.contains("done"), run.output.constData());
            complete = snapshot(data.filePath(QStringLiteral("data.db")), QStringLiteral("value"));
            QCOMPARE(followupsDisagree(data.filePath(QStringLiteral("data.db"))), QString());
            // The reference run stores 5000 rows, all distinct, so any duplicate after a kill
            // stands out.
            QCOMPARE(complete.size(), meterRecordCount);
            QCOMPARE(QSet<QString>(complete.begin(), complete.end()).size(), meterRecordCount);
            // The reference run tells the meter to clear exactly once, with both counts equal to
            // 5000.
            QCOMPARE(stateLines(data), QStringList{QStringLiteral("clear %1 %1").arg(meterRecordCount)});
            fullMs = run.changeMs;
            qInfo("uninterrupted synchronisation of %d records: %lld ms", meterRecordCount, fullMs);
        }

        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        const QString dbPath = data.filePath(QStringLiteral("data.db"));
        const QString statePath = data.filePath(QLatin1String(CrashChild::meterStateFile));
        // In the clearing rows the kill falls 0 to 29 ms after the state file appears, which is
        // when the clearing command was written.
        const int moment = inClearing ? int(random.bounded(30)) : killMoment(fullMs);
        const Run killed = inClearing ? runChild(arguments, moment, [&] { return QFile::exists(statePath); })
                                      : runChild(arguments, moment);
        QVERIFY(killed.started);
        qInfo("killed %d ms %s (%s)", moment, inClearing ? "after the clearing command" : "into the change",
              killed.finished ? "it had ended by itself" : "while running");

        QCOMPARE(integrity(dbPath), QStringLiteral("ok"));
        QCOMPARE(countsDisagree(dbPath), QString());
        QCOMPARE(followupsDisagree(dbPath), QString());
        // Nothing invented, nothing half-written, nothing twice.
        const QStringList stored = snapshot(dbPath, QStringLiteral("value"));
        // left counts each reference row. Every stored row takes one off its count, so a row the
        // meter never sent, or one stored twice, drops a count below 0.
        QMap<QString, int> left;
        for (const QString &row : complete)
            ++left[row];
        for (const QString &row : stored)
            QVERIFY2(--left[row] >= 0, qPrintable(QStringLiteral("not one of the meter's records: ") + row));
        // The meter was told to clear only with every record it held already durable.
        const QStringList clears = stateLines(data);
        // Both counts on each clear line must be equal.
        for (const QString &line : clears) {
            const QStringList f = line.split(QLatin1Char(' '));
            QVERIFY2(f.size() == 3 && f.at(1) == f.at(2), qPrintable(line));
        }
        // Any clear line means the meter may have dropped its records, so all 5000 must already be
        // stored.
        if (!clears.isEmpty())
            QCOMPARE(stored.size(), meterRecordCount);

        // The next synchronisation completes the table from what the meter still holds.
        const Run again = runChild(arguments, -1);
        // A second, uninterrupted run must bring the table to exactly the reference snapshot,
        // neither missing records the meter kept nor repeating ones already stored.
        QVERIFY2(again.finished && again.exitCode == 0, again.output.constData());
        QCOMPARE(integrity(dbPath), QStringLiteral("ok"));
        QCOMPARE(snapshot(dbPath, QStringLiteral("value")), complete);
        QCOMPARE(countsDisagree(dbPath), QString());
        QCOMPARE(followupsDisagree(dbPath), QString());
    }

    void deletionKilledAnywhere_data()
    {
        QTest::addColumn<int>("kill");
        for (int i = 0; i < kills; ++i)
            QTest::addRow("kill %d", i) << i;
    }

    void deletionKilledAnywhere()
    {
        constexpr int records = 20000;
        constexpr int selected = 12000;
        // The 20000 rows are inserted in one transaction, so they are committed once. Every
        // eleventh row gets NULL in the last column.
        auto fill = [](const TestDataDir &data) {
            data.openDefaultDatabase();
            exec(QStringLiteral("begin"));
            for (int i = 0; i < records; ++i)
                exec(QStringLiteral("insert into value values (?, ?, ?, ?, ?, 'Top', ?, ?, 150, 300, ?, ?, ?)"),
                     {i % 900, QStringLiteral("U%1").arg(i % 7), i % 5, 1 + i % 9, QStringLiteral("L%1").arg(i % 31),
                      i % 3, i * 13 % 9000, QTime(8, 0).addSecs(i % 3600 * 7).toString(QStringLiteral("hh:mm:ss")),
                      QDate(2025, 1, 1).addDays(i % 300).toString(QStringLiteral("yyyy-MM-dd")),
                      i % 11 == 0 ? QVariant() : QVariant(QStringLiteral("n%1").arg(i % 4))});
            exec(QStringLiteral("commit"));
            TestDataDir::closeDefaultDatabase();
        };
        // The child deletes a selection of 12000 of the 20000 records.
        const QStringList arguments = {QStringLiteral("delete"), QString::number(selected)};
        static QStringList before;
        static QStringList after;
        static qint64 fullMs = 0;
        if (before.isEmpty()) {
            TestDataDir data;
            data.writeSettings(QStringLiteral("en"));
            fill(data);
            before = snapshot(data.filePath(QStringLiteral("data.db")), QStringLiteral("value"));
            const Run run = runChild(arguments, -1);
            QVERIFY2(run.finished && run.exitCode == 0, run.output.constData());
            after = snapshot(data.filePath(QStringLiteral("data.db")), QStringLiteral("value"));
            QCOMPARE(before.size(), records);
            // The reference run leaves 8000 rows.
            QCOMPARE(after.size(), records - selected);
            fullMs = run.changeMs;
            qInfo("uninterrupted deletion of %d of %d records: %lld ms", selected, records, fullMs);
        }

        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        fill(data);
        const int moment = killMoment(fullMs);
        const Run killed = runChild(arguments, moment);
        QVERIFY(killed.started);
        qInfo("killed %d ms into the deletion (%s)", moment, killed.finished ? "it had ended" : "while running");
        const QString dbPath = data.filePath(QStringLiteral("data.db"));
        QCOMPARE(integrity(dbPath), QStringLiteral("ok"));
        QCOMPARE(countsDisagree(dbPath), QString());
        const QStringList stored = snapshot(dbPath, QStringLiteral("value"));
        // A killed deletion must leave exactly all 20000 rows or exactly the 8000, never a state
        // in between.
        QVERIFY2(stored == before || stored == after,
                 qPrintable(QStringLiteral("%1 records: neither before nor after").arg(stored.size())));
    }

    void programRemovalKilledAnywhere_data()
    {
        QTest::addColumn<int>("kill");
        for (int i = 0; i < kills; ++i)
            QTest::addRow("kill %d", i) << i;
    }

    // Removing programs renumbers the plans that list them: both tables change together or not
    // at all.
    void programRemovalKilledAnywhere()
    {
        constexpr int programs = 400;
        constexpr int plans = 200;
        constexpr int removed = 150;
        auto fill = [](const TestDataDir &data) {
            data.openDefaultDatabase();
            exec(QStringLiteral("begin"));
            // Location names are padded to three digits, for example Location 007.
            for (int i = 0; i < programs; ++i)
                exec(QStringLiteral("insert into program values (?, ?, ?, ?, ?)"),
                     {QStringLiteral("Location %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Surface %1").arg(i),
                      QString::number(10 + i % 50), QString::number(500 + i), QString()});
            for (int i = 0; i < plans; ++i) {
                QStringList numbers;
                // Plan i lists 1 + i % 9 program numbers, each in 1..400. For example, plan 2
                // lists 75, 128 and 181.
                for (int k = 0; k < 1 + i % 9; ++k)
                    numbers << QString::number(1 + (i * 37 + k * 53) % programs);
                exec(QStringLiteral("insert into plan values (?, ?)"),
                     {QStringLiteral("Plan %1").arg(i), numbers.join(QLatin1Char(','))});
            }
            exec(QStringLiteral("commit"));
            TestDataDir::closeDefaultDatabase();
        };
        auto both = [](const QString &dbPath) {
            // The two snapshots are joined with a "--" line, so a row cannot pass from one table
            // to the other unnoticed.
            return snapshot(dbPath, QStringLiteral("program")) + QStringList{QStringLiteral("--")}
                + snapshot(dbPath, QStringLiteral("plan"));
        };
        const QStringList arguments = {QStringLiteral("programs"), QString::number(removed)};
        static QStringList before;
        static QStringList after;
        static qint64 fullMs = 0;
        if (before.isEmpty()) {
            TestDataDir data;
            data.writeSettings(QStringLiteral("en"));
            fill(data);
            const QString dbPath = data.filePath(QStringLiteral("data.db"));
            before = both(dbPath);
            const Run run = runChild(arguments, -1);
            QVERIFY2(run.finished && run.exitCode == 0, run.output.constData());
            after = both(dbPath);
            QCOMPARE(snapshot(dbPath, QStringLiteral("program")).size(), programs - removed);
            // The removal must change something, or "before or after" would prove nothing.
            QVERIFY(after != before);
            fullMs = run.changeMs;
            qInfo("uninterrupted removal of %d of %d programs with %d plans: %lld ms", removed, programs, plans,
                  fullMs);
        }

        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        fill(data);
        const int moment = killMoment(fullMs);
        const Run killed = runChild(arguments, moment);
        QVERIFY(killed.started);
        qInfo("killed %d ms into the removal (%s)", moment, killed.finished ? "it had ended" : "while running");
        const QString dbPath = data.filePath(QStringLiteral("data.db"));
        QCOMPARE(integrity(dbPath), QStringLiteral("ok"));
        const QStringList stored = both(dbPath);
        // The programs and the plans must both be before or both be after; a mix of the two fails.
        QVERIFY2(stored == before || stored == after, "the programs and plans are neither before nor after");
    }
};

QTEST_MAIN(TestAppCrash)
#include "test_app_crash.moc"
