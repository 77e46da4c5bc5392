/*
 * Tests taking and restoring copies of data.db in three ways: through Backup's static calls,
 * through command-line flags run by the fixture's run helper, and through the main window's backup
 * action. Each test gets a fresh TestDataDir from init and seeds it with fixture helpers such as
 * addRecords, addEntries and fill. It then checks row counts with scalar and whole files with
 * digest. Audit checkpoints tie several tests together: a backup must carry the checkpoints known
 * when it was written plus one for its own trail head, and --verify and --restore compare the copy
 * against them.
 */
#include "app/backupactions.h"
#include "app/mainwindow.h"
#include "backupfixture.h"
#include "records/recordmanage.h"
#include "store/appsettings.h"
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "store/backup.h"
#include "store/mysqltablemodel.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <sqlite3.h>
#include <thread>

// Taking a copy of data.db: consistent while written to, carrying the trail's checkpoints,
// from the command line, and left to the server when the data lives on one.
class TestAppBackupCopy : public QObject, protected BackupFixture
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function and every data row, so each starts from a new
    // folder with settings written for "en".
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
    }

    // Releases the TestDataDir after each test so no test reuses another's folder object.
    void cleanup() { data.reset(); }

    // The program writes while the copy is taken: every copy must be one committed state of the
    // source, never a mixture of two.
    void copyWhileWritingIsConsistent()
    {
        // Seeds 60000 rows under vindex 1 before the writer starts; every copy must hold exactly
        // these, whatever the writer is doing.
        QVERIFY(addRecords(dbPath(), 1, 60000));
        // Both counters are atomics because the writer thread and the test thread share them.
        std::atomic_bool stop{false};
        std::atomic_int batches{0};
        // Keeps writing until told to stop or addRecords fails; batches counts the successful
        // calls, proving writes really overlapped the copies.
        std::thread writer([&] {
            while (!stop.load() && addRecords(dbPath(), 2, 700, 7))
                ++batches;
        });
        // Holds the count of writer rows found in each of the three copies.
        QList<qint64> seen;
        for (int i = 0; i < 3; ++i) {
            const QString copy = data->filePath(QStringLiteral("copy%1.db").arg(i));
            QString error;
            // Writes the copy while the writer thread is committing to the same source.
            QVERIFY2(Backup::writeCopy(dbPath(), copy, {}, &error), qPrintable(error));
            Backup::Contents contents;
            QVERIFY2(Backup::inspect(copy, &contents, &error), qPrintable(error));
            // The writer's rows that reached this copy; the next checks tie them to the 60000 seed
            // and to inspect's total, so 14 written rows must give contents.records of 60014.
            const qint64 written = scalar(copy, "SELECT count(*) FROM value WHERE vindex = 2");
            QCOMPARE(scalar(copy, "SELECT count(*) FROM value WHERE vindex = 1"), qint64(60000));
            // Assumes each committed writer batch adds a multiple of 7 rows, so a count that is
            // not a multiple of 7 means half a transaction was copied.
            QCOMPARE(written % 7, qint64(0));
            QCOMPARE(contents.records, 60000 + written);
            seen << written;
            // Once writeCopy returns, no file with the .part suffix may be left beside the copy.
            QVERIFY(!QFile::exists(copy + QStringLiteral(".part")));
        }
        // Stops the writer only after all three copies, and joins before reading batches so that
        // count is final.
        stop = true;
        writer.join();
        QVERIFY2(batches.load() > 0, "the writer never committed while the copies were taken");
        // The last copy cannot hold more writer rows than the source holds once the writer has
        // finished.
        QVERIFY(seen.last() <= scalar(dbPath(), "SELECT count(*) FROM value WHERE vindex = 2"));
    }

    // Every backup carries the checkpoints known when it was written and its own trail head's,
    // which the data folder learns too; data.db itself never gets the table.
    void backupCarriesTheCheckpoints_data()
    {
        QTest::addColumn<QString>("how");
        // "command" backs up through the --backup flag in a separate process; "daily" calls
        // Backup::runDaily directly.
        QTest::newRow("--backup") << "command";
        QTest::newRow("daily copy") << "daily";
    }

    void backupCarriesTheCheckpoints()
    {
        QFETCH(QString, how);
        QVERIFY(addRecords(dbPath(), 1, 3));
        addEntries(2);
        {
            QSqlDatabase db = data->openDefaultDatabase();
            QVERIFY(AuditLog::checkpoint(db, QStringLiteral("verify")));
        }
        TestDataDir::closeDefaultDatabase();
        // An entry added after that checkpoint, so the backup's trail head differs from the head
        // the stored checkpoint names.
        addEntries(1);
        // The text of every checkpoint known before the backup, used later to check that the copy
        // carries them all.
        const QStringList before = [&] {
            QStringList lines;
            for (const AuditAnchors::Checkpoint &c : AuditAnchors::loadCheckpoints(data->path()))
                lines << checkpointText(c);
            return lines;
        }();
        QCOMPARE(before.size(), 1);

        QString backup;
        if (how == QLatin1String("command")) {
            backup = data->filePath(QStringLiteral("backup.db"));
            QByteArray err;
            QCOMPARE(run({QStringLiteral("--backup"), backup}, &err), 0);
        } else {
            QString error;
            // runDaily returns the written copy's path, or an empty string with error filled in.
            backup = Backup::runDaily(data->path(), 3, nullptr, &error);
            QVERIFY2(!backup.isEmpty(), qPrintable(error));
        }
        const QString head = lastEntry(backup);
        QVERIFY(!head.isEmpty());
        // The copy carries the earlier lines followed by its own head with " backup" appended,
        // e.g. one "verify" line then "<head> backup".
        QCOMPARE(carried(backup), before + QStringList{head + QStringLiteral(" backup")});
        // The data folder now knows the backup's checkpoint too, as its second and last entry.
        const QList<AuditAnchors::Checkpoint> after = AuditAnchors::loadCheckpoints(data->path());
        QCOMPARE(after.size(), 2);
        QCOMPARE(checkpointText(after.last()), head + QStringLiteral(" backup"));
        // The checkpoint table exists only in copies; a row in sqlite_master named
        // audit_checkpoint would mean data.db got one.
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM sqlite_master WHERE name = 'audit_checkpoint'"), qint64(0));
        QCOMPARE(run({QStringLiteral("--verify"), backup}), 0);
    }

    // A backup cut short or edited after it was written, its guards put back: the checkpoints it
    // carries give it away to --verify on the copy and to a restore.
    void tamperedBackupDiffersFromItsCheckpoints_data()
    {
        // code is the expected exit status of both --verify and --restore; the two byte columns
        // are texts their error output must contain.
        QTest::addColumn<QString>("tampering");  // SQL, or "rewrite" the last entry under the site key
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("verifySays");
        QTest::addColumn<QByteArray>("restoreSays");
        // An empty restoreSays matches any output, so only the exit code is checked for the intact
        // copy.
        QTest::newRow("intact") << QString() << 0 << QByteArray("none broken") << QByteArray();
        // Drops the last two entries and lowers the id counter to match, so the trail looks as if
        // it simply ended earlier: if ids run to 6, ids 5 and 6 go and seq becomes 4.
        QTest::newRow("last entries removed, counter lowered")
            << "DELETE FROM audit WHERE id > (SELECT max(id) - 2 FROM audit); "
               "UPDATE sqlite_sequence SET seq = (SELECT max(id) FROM audit) WHERE name = 'audit'"
            << 1 << QByteArray("first broken") << QByteArray("broken at entry");
        QTest::newRow("last entry rewritten with the site key")
            << "rewrite" << 1 << QByteArray("first broken") << QByteArray("broken at entry");
        // Dropping the table takes its triggers with it; verify must then report the trail as
        // missing.
        QTest::newRow("trail dropped") << "DROP TABLE audit" << 1 << QByteArray("missing")
                                       << QByteArray("broken at entry");
    }

    void tamperedBackupDiffersFromItsCheckpoints()
    {
        QFETCH(QString, tampering);
        QFETCH(int, code);
        QFETCH(QByteArray, verifySays);
        QFETCH(QByteArray, restoreSays);
        QVERIFY(addRecords(dbPath(), 1, 3));
        addEntries(4);
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QCOMPARE(run({QStringLiteral("--backup"), backup}), 0);
        if (!tampering.isEmpty()) {
            // A separately named connection, so the edits never go through the default connection
            // the program uses.
            const QString name = QStringLiteral("tamper");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(backup);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QStringList guards;
                // Saves each audit trigger's name, to drop it, and its SQL, to recreate it once
                // the edits are done.
                QVERIFY(q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                              "tbl_name = 'audit'")));
                QStringList names;
                while (q.next()) {
                    names << q.value(0).toString();
                    guards << q.value(1).toString();
                }
                // At least two guards must exist; they are dropped so the edits below can go
                // through.
                QVERIFY(guards.size() >= 2);
                for (const QString &guard : names)
                    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER %1").arg(guard)));
                if (tampering == QLatin1String("rewrite")) {
                    // Whoever holds the key can re-hash an edited entry; only the checkpoint still knows it.
                    const QByteArray key = AuditAnchors::loadKey(data->path()).key;
                    QVERIFY(!key.isEmpty());
                    // Reads the last entry's fields in the order keyedEntryHash takes them;
                    // Details is left out because it is replaced.
                    QVERIFY(q.exec(QStringLiteral("SELECT id, PrevHash, Time, OsUser, Admin, Version, Event, Subject, "
                                                  "Person, PersonRole, Hash FROM audit ORDER BY id DESC LIMIT 1")));
                    QVERIFY(q.next());
                    // Confirms the entry's hash is keyed, so a re-hash under the loaded key
                    // matches how it was first written.
                    QVERIFY(q.value(10).toString().startsWith(QLatin1String(AuditLog::keyedPrefix)));
                    const qint64 id = q.value(0).toLongLong();
                    const QString details = QStringLiteral("{\"rows\":99}");
                    // The new hash covers the changed Details, so the row agrees with its own hash
                    // and only a checkpoint can tell it was edited.
                    const QString hash = AuditLog::keyedEntryHash(
                        key, q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toInt(),
                        q.value(5).toString(), q.value(6).toString(), q.value(7).toString(), details,
                        q.value(8).toString(), q.value(9).toString());
                    // Releases the SELECT's result before q is reused for the UPDATE.
                    q.finish();
                    q.prepare(QStringLiteral("UPDATE audit SET Details = ?, Hash = ? WHERE id = ?"));
                    q.addBindValue(details);
                    q.addBindValue(hash);
                    q.addBindValue(id);
                    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
                } else {
                    // Splits the SQL on "; " because exec runs one statement at a time.
                    for (const QString &statement : tampering.split(QStringLiteral("; ")))
                        QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
                }
                // After "DROP TABLE audit" there is no table to put the triggers back on, so they
                // are recreated only if it still exists.
                if (db.tables().contains(QStringLiteral("audit"))) {
                    for (const QString &guard : guards)
                        QVERIFY2(q.exec(guard), qPrintable(q.lastError().text()));
                }
                db.close();
            }
            // Runs after the inner scope ends, so no QSqlDatabase object for this name is still
            // alive.
            QSqlDatabase::removeDatabase(name);
        }
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--verify"), backup}, &err), code);
        QVERIFY2(err.contains(verifySays), err.constData());
        // Five more records make data.db differ from the backup, so a restore that went through
        // would change its digest.
        QVERIFY(addRecords(dbPath(), 2, 5));
        const QByteArray before = digest(dbPath());
        QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), code);
        QVERIFY2(err.contains(restoreSays), err.constData());
        // A refused restore must leave data.db byte for byte as it was and leave no kept copy
        // behind.
        if (code != 0) {
            QCOMPARE(digest(dbPath()), before);
            QCOMPARE(keptFiles(), QStringList());
        }
    }

    // Where the daily copies go outside the data folder, the checkpoints are written beside them
    // too, in the same form; a folder inside the data folder gets no second file.
    void checkpointsBesideAnOutsideBackupFolder_data()
    {
        QTest::addColumn<bool>("outside");
        QTest::newRow("outside") << true;
        QTest::newRow("inside") << false;
    }

    void checkpointsBesideAnOutsideBackupFolder()
    {
        QFETCH(bool, outside);
        QTemporaryDir other;
        QVERIFY(other.isValid());
        if (outside) {
            // Appends a backupFolder line pointing to a "share" folder inside a temporary
            // directory outside the data folder.
            QFile ini(data->filePath(QStringLiteral("settings.ini")));
            QVERIFY(ini.open(QIODevice::Append));
            ini.write(QStringLiteral("backupFolder=%1/share\n").arg(other.path()).toUtf8());
        }
        QVERIFY(addRecords(dbPath(), 1, 3));
        addEntries(2);
        QString error;
        const QString copy = Backup::runDaily(data->path(), 3, nullptr, &error);
        QVERIFY2(!copy.isEmpty(), qPrintable(error));
        {
            QSqlDatabase db = data->openDefaultDatabase();
            QVERIFY(AuditLog::checkpoint(db, QStringLiteral("verify")));
        }
        TestDataDir::closeDefaultDatabase();
        const QString folder = Backup::dailyFolder(data->path());
        // Joined without a separator, which assumes dailyFolder returns a path ending in one.
        const QString beside = folder + QStringLiteral("audit-checkpoints.txt");
        QCOMPARE(QFileInfo::exists(beside), outside);
        if (!outside)
            return;
        const QList<AuditAnchors::Checkpoint> inData = AuditAnchors::loadCheckpoints(data->path());
        // Loaded by the same call used for the data folder, which shows the file beside the copies
        // has the same form.
        const QList<AuditAnchors::Checkpoint> there = AuditAnchors::loadCheckpoints(folder);
        QCOMPARE(there.size(), 2);
        QCOMPARE(inData.size(), there.size());
        for (int i = 0; i < there.size(); ++i) {
            QCOMPARE(checkpointText(there.at(i)), checkpointText(inData.at(i)));
            // Times must match as well as text, so the file beside the copies is not a fresh
            // rewrite with new times.
            QCOMPARE(there.at(i).time, inData.at(i).time);
        }
        // The first checkpoint is the daily copy's own, named after the last entry in that copy.
        QCOMPARE(checkpointText(there.first()), lastEntry(copy) + QStringLiteral(" backup"));
    }

    void commandLine()
    {
        QVERIFY(addRecords(dbPath(), 1, 4));
        const QString copy = data->filePath(QStringLiteral("cli.db"));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--backup"), copy}, &err), 0);
        // A successful --backup prints one line that names the 4 records.
        QVERIFY2(err.contains("4 records") && err.count('\n') == 1, err.constData());
        QCOMPARE(scalar(copy, "SELECT count(*) FROM value"), qint64(4));

        // Six more rows bring data.db to 10, so a restore of the 4-row copy is easy to tell apart.
        QVERIFY(addRecords(dbPath(), 2, 6));
        // Without --yes the restore is refused with exit code 2 and a hint naming --yes; a bare
        // --backup with no target also exits with 2.
        QCOMPARE(run({QStringLiteral("--restore"), copy}, &err), 2);
        QVERIFY(err.contains("--yes"));
        QCOMPARE(run({QStringLiteral("--backup")}, &err), 2);
        // Neither refused command touched data.db.
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(10));

        {
            // A running program holds the data folder.
            MainWindow window;
            QVERIFY(window.startOk);
            // While the window is open, restore fails with exit code 1 and reports that the
            // program is running.
            QCOMPARE(run({QStringLiteral("--restore"), copy, QStringLiteral("--yes")}, &err), 1);
            QVERIFY2(err.contains("running"), err.constData());
        }
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(10));

        // Once the window is destroyed at the end of its scope, the same command succeeds.
        QCOMPARE(run({QStringLiteral("--restore"), copy, QStringLiteral("--yes")}, &err), 0);
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(4));
        // The replaced data.db is kept as exactly one file, still holding its 10 rows.
        QCOMPARE(keptFiles().size(), 1);
        QCOMPARE(scalar(data->filePath(keptFiles().first()), "SELECT count(*) FROM value"), qint64(10));
    }

    void backupNeverReplacesWithoutForce()
    {
        QVERIFY(addRecords(dbPath(), 1, 4));
        // Digest of data.db, so the end of the test can show that no refused backup touched it.
        const QByteArray before = digest(dbPath());
        const QString existing = data->filePath(QStringLiteral("existing.db"));
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("someone's file");
        }
        QByteArray err;
        // An existing non-database target is refused with exit code 2, a single line naming
        // --force, and the file unchanged.
        QCOMPARE(run({QStringLiteral("--backup"), existing}, &err), 2);
        QVERIFY2(err.contains("--force") && err.count('\n') == 1, err.constData());
        QCOMPARE(digest(existing), QCryptographicHash::hash("someone's file", QCryptographicHash::Sha256));
        QCOMPARE(run({QStringLiteral("--backup"), existing, QStringLiteral("--force")}, &err), 0);
        QCOMPARE(scalar(existing, "SELECT count(*) FROM value"), qint64(4));

        // The data folder reached through a link: the database is still the database, forced or not.
        QTemporaryDir elsewhere;
        // A link to the data folder gives a second path to the same data.db.
        const QString link = elsewhere.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(QDir(data->path()).absolutePath(), link));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program is made to see its data folder through the link, with a trailing slash,
        // while the target uses the real path.
        env.insert(QStringLiteral("KORAVEX_DATA_DIR"), link + QLatin1Char('/'));
        // With either path pointing through the link, --force still may not write over data.db
        // itself.
        QCOMPARE(run({QStringLiteral("--backup"), dbPath(), QStringLiteral("--force")}, &err, env), 2);
        QVERIFY2(err.contains("database in use"), err.constData());
        QCOMPARE(run({QStringLiteral("--backup"), link + QStringLiteral("/data.db"), QStringLiteral("--force")}, &err), 2);
        QVERIFY2(err.contains("database in use"), err.constData());
        QCOMPARE(digest(dbPath()), before);
    }

    void legacyNamedTablesRoundTrip()
    {
        QVERIFY(makeLegacyNamed(dbPath()));
        QVERIFY(fill(dbPath()));
        // In code: the copy is checked and restored.
        const QString copy = data->filePath(QStringLiteral("legacy.db"));
        QString error;
        QVERIFY2(Backup::writeCopy(dbPath(), copy, {}, &error), qPrintable(error));
        Backup::Contents contents;
        QVERIFY2(Backup::inspect(copy, &contents, &error), qPrintable(error));
        // fill gives 3 records and 2 users, also after makeLegacyNamed has changed the table
        // names.
        QCOMPARE(contents.records, qint64(3));
        QCOMPARE(contents.users, qint64(2));
        // Emptying the value table makes the restore's effect visible in the count below.
        QVERIFY(exec(dbPath(), "DELETE FROM value"));
        QString keptAs;
        QVERIFY2(Backup::restore(copy, dbPath(), &keptAs, &error), qPrintable(error));
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));

        // On the command line.
        const QString cli = data->filePath(QStringLiteral("legacy-cli.db"));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--backup"), cli}, &err), 0);
        // Both tables are emptied so the command-line restore has to bring back records and users.
        QVERIFY(exec(dbPath(), "DELETE FROM value; DELETE FROM userid"));
        QCOMPARE(run({QStringLiteral("--restore"), cli, QStringLiteral("--yes")}, &err), 0);
        QVERIFY2(err.contains("3 records, 2 users, 2 programs, 2 plans"), err.constData());
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM userid"), qint64(2));
    }

    // Whatever the check of the columns says, the message counts what the copy holds, or counts
    // nothing.
    void backupMessageCountsTheFile_data()
    {
        // change is SQL applied to data.db before the backup; counted says whether the message
        // must give counts; window says whether the main window's backup is checked too.
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<bool>("window");
        QTest::newRow("a template table missing") << QByteArray("DROP TABLE template_en") << true << true;
        // program is rebuilt with only a Location column and two rows; the message still counts "2
        // programs".
        QTest::newRow("a column missing") << QByteArray("DROP TABLE program; CREATE TABLE program (Location TEXT);"
                                                        "INSERT INTO program VALUES ('a'), ('b')")
                                          << true << false;
        // Without a value table the message must give no counts at all, not even zeros.
        QTest::newRow("no table of records") << QByteArray("DROP TABLE value") << false << false;
    }

    void backupMessageCountsTheFile()
    {
        QFETCH(QByteArray, change);
        QFETCH(bool, counted);
        QFETCH(bool, window);
        QVERIFY(fill(dbPath()));
        QVERIFY(exec(dbPath(), change.constData()));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--backup"), data->filePath(QStringLiteral("cli.db"))}, &err), 0);
        // Whatever the change, a backup prints exactly one line.
        QVERIFY2(err.count('\n') == 1, err.constData());
        if (counted)
            QVERIFY2(err.contains("(3 records, 2 users, 2 programs, 2 plans)"), err.constData());
        else
            QVERIFY2(!err.contains("records,") && !err.contains(" 0 "), err.constData());
        if (!window)
            return;

        MainWindow main;
        QVERIFY(main.startOk);
        // Answers the next message box with Ok so backUpTo can return.
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QVERIFY(main.backupActions->backUpTo(data->filePath(QStringLiteral("window.db"))));
        QVERIFY(answers.waitDone());
        const QString text = answers.seen().at(0).text;
        // The window's message lists the same counts as the command line, one per line.
        QVERIFY2(text.contains(QStringLiteral("Records: 3\nUsers: 2\nPrograms: 2\nPlans: 2")), qPrintable(text));
    }

    void serverDatabaseLeavesBackupsToTheServer()
    {
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        // Any PostgreSQL URL in the database setting turns local backups off.
        ini.write("database=postgresql://qa@db.example/koravex\n");
        ini.close();
        QVERIFY(Backup::serverInUse(data->path()));
        QByteArray err;
        // --backup then exits with 1, points to the server's own tools and writes no file.
        QCOMPARE(run({QStringLiteral("--backup"), data->filePath(QStringLiteral("x.db"))}, &err), 1);
        QVERIFY2(err.contains("server's own backup tools"), err.constData());
        QVERIFY(!QFile::exists(data->filePath(QStringLiteral("x.db"))));
    }

    // Only a PostgreSQL URL names a server; any other text leaves data.db in charge of its copies.
    void onlyAServerUrlCountsAsServer_data()
    {
        // A quoted string of blanks keeps its spaces in the ini value, which must still not count
        // as a server.
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("server");
        QTest::newRow("postgresql URL") << QByteArray("postgresql://qa@db.example/koravex") << true;
        QTest::newRow("postgres URL, upper case") << QByteArray("POSTGRES://qa@db.example/koravex") << true;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("blanks") << QByteArray("\"   \"") << false;
        QTest::newRow("a file name") << QByteArray("data.db") << false;
        QTest::newRow("another scheme") << QByteArray("mysql://qa@db.example/koravex") << false;
    }

    void onlyAServerUrlCountsAsServer()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, server);
        data->writeSettings(QStringLiteral("en"));
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("database=" + setting + "\n");
        ini.close();
        // The result depends only on the appended database line.
        QCOMPARE(Backup::serverInUse(data->path()), server);
    }
};

// Creates the application object and runs every private slot; the moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestAppBackupCopy)
#include "test_app_backup_copy.moc"
