/*
 * Tests the copies of data.db made through Backup's functions, a MainWindow's BackupActions, and
 * the program binary run with --backup, --restore and --verify. Fixtures are written with the
 * SQLite C API on connections of their own, so a writer thread can commit while copies are taken
 * and files can be damaged, tampered with or built with other tables. Each test function gets a
 * fresh TestDataDir with English settings; results are read back from data.db, the copies and the
 * kept data.db.*.bak files through read-only connections and SHA-256 digests. Audit entries and
 * checkpoints go through AuditLog on the default connection, which is closed again so a window or
 * the binary can open the file.
 */
#include "app/backupactions.h"
#include "app/mainwindow.h"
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

// Copies of data.db: consistent while written to, checked before they replace anything, kept
// beside the database when replaced, rotated daily, and driven from the command line.
class TestAppBackup : public QObject
{
    Q_OBJECT

private:
    // Recreated in init and released in cleanup.
    std::unique_ptr<TestDataDir> data;

    QString dbPath() const { return data->filePath(QStringLiteral("data.db")); }

    // Adds `n` records with vindex `meter` in transactions of `batch` records, on a connection of
    // its own, so every committed state holds a multiple of `batch` records of that meter.
    static bool addRecords(const QString &file, int meter, int n, int batch = 1000)
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
            return false;
        // Waits up to 10 seconds for a lock, since another connection may be writing or copying at
        // the same time.
        sqlite3_busy_timeout(db, 10000);
        sqlite3_stmt *insert = nullptr;
        // vindex is ?1, the meter; ?2 is the running number, which also sets Result to ?2 mod 3
        // and RLU to ?2. Values are given for all thirteen columns in table order.
        sqlite3_prepare_v2(db,
                           "INSERT INTO value VALUES (?1, 'Alice', 1, 2, 'Kitchen sink with a long name', "
                           "'Tap handle', ?2 % 3, ?2, 150, 300, '10:00:00', '2026-05-04', 'note')",
                           -1, &insert, nullptr);
        // A failed prepare leaves insert null; the loop is skipped and the function returns false
        // without writing.
        bool ok = insert != nullptr;
        // Each batch is its own BEGIN IMMEDIATE and COMMIT, so other connections see whole batches
        // only: n 700 with batch 7 commits 100 times, 7 records each.
        for (int done = 0; ok && done < n; done += batch) {
            ok = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            // done + i < n cuts the last batch short: n 3000 with batch 1000 is three full
            // batches, n 5 with batch 1000 a single batch of 5.
            for (int i = 0; ok && i < batch && done + i < n; ++i) {
                sqlite3_bind_int(insert, 1, meter);
                sqlite3_bind_int(insert, 2, done + i);
                ok = sqlite3_step(insert) == SQLITE_DONE;
                // Reset so the same statement can be stepped again with the next bindings.
                sqlite3_reset(insert);
            }
            // After a failed step COMMIT is skipped and the loop ends; the open transaction is
            // rolled back when the connection closes.
            ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
        return ok;
    }

    // Returns the first column of the first row as an integer, or -1 when the file does not open
    // read-only, the SQL does not prepare, or there is no row; -1 never equals a real count.
    static qint64 scalar(const QString &file, const char *sql)
    {
        sqlite3 *db = nullptr;
        qint64 value = -1;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                value = sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return value;
    }

    // SHA-256 of the whole file, or an empty array when it cannot be opened, so a removed file
    // never matches its earlier digest.
    static QByteArray digest(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    // The files a restore keeps beside data.db; empty while nothing has been replaced.
    QStringList keptFiles() const
    {
        return QDir(data->path()).entryList({QStringLiteral("data.db.*.bak")}, QDir::Files);
    }

    // The checkpoints a backup file carries, as "entry hash source" in their order.
    static QStringList carried(const QString &file)
    {
        QStringList found;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *q = nullptr;
            // A file without an audit_checkpoint table fails to prepare, which gives an empty
            // list.
            if (sqlite3_prepare_v2(db, "SELECT entry, hash, source FROM audit_checkpoint ORDER BY rowid", -1, &q,
                                   nullptr)
                == SQLITE_OK) {
                while (sqlite3_step(q) == SQLITE_ROW)
                    found << QStringLiteral("%1 %2 %3")
                                 .arg(sqlite3_column_int64(q, 0))
                                 .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 1))),
                                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 2))));
            }
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return found;
    }

    // The highest audit id and its Hash as "id hash", the form checkpointText starts with, so a
    // backup checkpoint compares as lastEntry plus " backup"; empty when the file has no audit
    // table or no entry.
    static QString lastEntry(const QString &file)
    {
        sqlite3 *db = nullptr;
        QString found;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *q = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT id, Hash FROM audit ORDER BY id DESC LIMIT 1", -1, &q, nullptr)
                    == SQLITE_OK
                && sqlite3_step(q) == SQLITE_ROW)
                found = QStringLiteral("%1 %2")
                            .arg(sqlite3_column_int64(q, 0))
                            .arg(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(q, 1))));
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
        return found;
    }

    static QString checkpointText(const AuditAnchors::Checkpoint &c)
    {
        // Leaves out the checkpoint's time, which the callers compare on their own where needed.
        return QStringLiteral("%1 %2 %3").arg(c.entry).arg(c.hash, c.source);
    }

    // Runs the program binary with arguments and waits up to 60 seconds; returns its exit code, or
    // -1 when it does not finish in time or does not exit normally. Standard error is read after
    // the process ends.
    static int run(const QStringList &arguments, QByteArray *errorOutput = nullptr,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.start(TestPaths::binary(), arguments);
        if (!p.waitForFinished(60000))
            return -1;
        if (errorOutput)
            *errorOutput = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Files a restore must refuse, each written into `file`.
    static void writeUnusable(const QString &kind, const QString &file, const QString &goodDb)
    {
        if (kind == QLatin1String("text")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // CSV text with no database header at all.
            f.write("Location,Surface\nKitchen,Sink\n");
        } else if (kind == QLatin1String("empty")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("damaged")) {
            QVERIFY(QFile::copy(goodDb, file));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            // good.db must be over 64 KiB for the damage at its middle to stay clear of the start
            // of the file.
            QVERIFY(size > 65536);
            // Garbage over pages in the middle: the header still says "SQLite format 3".
            f.seek(size / 2);
            QByteArray junk(8192, '\0');
            for (char &c : junk)
                c = char(QRandomGenerator::global()->bounded(256));
            f.write(junk);
        } else {
            // The remaining kinds are real SQLite files with the wrong tables: other schema has no
            // value table, columns missing has value and userid with too few columns.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            const char *sql = kind == QLatin1String("other schema")
                                  ? "CREATE TABLE orders (id INTEGER, item TEXT); INSERT INTO orders VALUES (1, 'x');"
                                  : "CREATE TABLE value (vindex INTEGER, UserID TEXT, Result INTEGER);"
                                    "CREATE TABLE userid (Name TEXT, Notes TEXT);";
            QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
    }

    // sqlite3_exec runs every statement in sql in turn; on failure SQLite's message is logged as a
    // warning with the SQL.
    static bool exec(const QString &file, const char *sql)
    {
        sqlite3 *db = nullptr;
        bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok)
            qWarning("%s: %s", sql, sqlite3_errmsg(db));
        sqlite3_close(db);
        return ok;
    }

    // 3 records, 2 users, 2 programs and 2 plans.
    static bool fill(const QString &file)
    {
        // Stops at the first failing step, so a false result may leave some rows already written.
        return addRecords(file, 7, 3)
            && exec(file, "INSERT INTO userid VALUES ('Alice', ''), ('Bob', 'night shift');"
                          "INSERT INTO program VALUES ('Sink', 'Tap', '150', '300', ''), ('Drain', 'Grate', '0150', '0300', '');"
                          "INSERT INTO plan VALUES (1, '1,2'), (2, '2');");
    }

    // The tables as an older installer named their columns: the program's columns in the
    // program's order, under other names.
    static bool makeLegacyNamed(const QString &file)
    {
        // Dropping and creating empties those tables; fill then writes users and plans into the
        // renamed columns by position.
        return exec(file, "DROP TABLE userid; CREATE TABLE userid (name TEXT, notes TEXT);"
                          "DROP TABLE plan; CREATE TABLE plan (Name TEXT, progs TEXT);"
                          "DROP TABLE template_cn; CREATE TABLE template_cn (loc TEXT, surf TEXT);"
                          "INSERT INTO template_cn VALUES ('a', 'b');");
    }

private slots:
    void init()
    {
        // Each test function starts on a fresh data folder and adds its own records.
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
    }

    void cleanup() { data.reset(); }

    // The program writes while the copy is taken: every copy must be one committed state of the
    // source, never a mixture of two.
    void copyWhileWritingIsConsistent()
    {
        // A large fixed part of meter 1: every copy must hold exactly these 60000 beside what the
        // writer committed.
        QVERIFY(addRecords(dbPath(), 1, 60000));
        std::atomic_bool stop{false};
        std::atomic_int batches{0};
        // Each round adds 700 meter-2 records in 100 transactions of 7 until stopped or a round
        // fails; batches counts whole rounds.
        std::thread writer([&] {
            while (!stop.load() && addRecords(dbPath(), 2, 700, 7))
                ++batches;
        });
        QList<qint64> seen;
        for (int i = 0; i < 3; ++i) {
            const QString copy = data->filePath(QStringLiteral("copy%1.db").arg(i));
            QString error;
            // The copy is taken while the writer commits on its own connection.
            QVERIFY2(Backup::writeCopy(dbPath(), copy, {}, &error), qPrintable(error));
            Backup::Contents contents;
            QVERIFY2(Backup::inspect(copy, &contents, &error), qPrintable(error));
            const qint64 written = scalar(copy, "SELECT count(*) FROM value WHERE vindex = 2");
            QCOMPARE(scalar(copy, "SELECT count(*) FROM value WHERE vindex = 1"), qint64(60000));
            // Meter-2 records only arrive in transactions of 7, so a count that is not a multiple
            // of 7 would mean a copy caught between commits.
            QCOMPARE(written % 7, qint64(0));
            // inspect counts every record of both meters: 60000 plus what the writer had committed
            // when the copy was taken.
            QCOMPARE(contents.records, 60000 + written);
            seen << written;
            // A finished copy leaves no .part file beside it.
            QVERIFY(!QFile::exists(copy + QStringLiteral(".part")));
        }
        stop = true;
        writer.join();
        // Without a commit during the copies, the checks above would prove nothing about copying
        // under writes.
        QVERIFY2(batches.load() > 0, "the writer never committed while the copies were taken");
        // The last copy cannot hold more meter-2 records than data.db holds afterwards.
        QVERIFY(seen.last() <= scalar(dbPath(), "SELECT count(*) FROM value WHERE vindex = 2"));
    }

    void restoreRefusesUnusableFiles_data()
    {
        QTest::addColumn<QString>("kind");
        // A piece of the refusal message, matched with contains.
        QTest::addColumn<QString>("reason");
        QTest::newRow("not a database") << "text" << "The file is not a database.";
        QTest::newRow("empty file") << "empty" << "The file is not a database.";
        QTest::newRow("damaged") << "damaged" << "damaged";
        QTest::newRow("another schema") << "other schema" << "The table value is missing.";
        QTest::newRow("columns missing") << "columns missing" << "does not have the columns";
    }

    void restoreRefusesUnusableFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // 3000 records make good.db large enough for the damaged case, over 64 KiB.
        QVERIFY(addRecords(dbPath(), 1, 3000));
        const QString good = data->filePath(QStringLiteral("good.db"));
        QVERIFY(Backup::writeCopy(dbPath(), good));
        const QString bad = data->filePath(QStringLiteral("bad.db"));
        writeUnusable(kind, bad, good);
        // Neither the window nor the command line may change a byte of data.db.
        const QByteArray before = digest(dbPath());

        {
            MainWindow window;
            QVERIFY(window.startOk);
            // Privilege 1 lets the window attempt the restore; at 0 it is refused for want of the
            // administrator before the file is looked at.
            window.recordPage->model()->privilege = 1;
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            answers.pressMessageBox(QMessageBox::Ok);
            QVERIFY(!window.backupActions->restoreFrom(bad));
            QVERIFY(answers.waitDone());
            // The only message is a Critical one with the reason and the words that nothing was
            // changed.
            QCOMPARE(answers.seen().at(0).icon, QMessageBox::Critical);
            QVERIFY2(answers.seen().at(0).text.contains(reason), qPrintable(answers.seen().at(0).text));
            QVERIFY(answers.seen().at(0).text.contains(QStringLiteral("Nothing was changed.")));
            // 256 is the first block of rows QSqlTableModel fetches from SQLite, not the table
            // size: the view still shows the 3000-record data it had.
            QCOMPARE(window.recordPage->model()->rowCount(), 256);
        }
        QByteArray err;
        // The binary refuses with exit code 1 and a single line on standard error.
        QCOMPARE(run({QStringLiteral("--restore"), bad, QStringLiteral("--yes")}, &err), 1);
        QVERIFY2(err.contains("Nothing was changed.") && err.count('\n') == 1, err.constData());

        QCOMPARE(digest(dbPath()), before);
        QCOMPARE(keptFiles(), QStringList());
    }

    void restoreReplacesTheDataAndKeepsTheOld()
    {
        // backup holds 3 records; data.db then goes on to 8.
        QVERIFY(addRecords(dbPath(), 1, 3));
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        QVERIFY(addRecords(dbPath(), 2, 5));

        MainWindow window;
        QVERIFY(window.startOk);
        QCOMPARE(window.recordPage->model()->rowCount(), 8);
        window.recordPage->model()->privilege = 1;

        {
            // Answering No changes nothing.
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            answers.pressMessageBox(QMessageBox::No);
            QVERIFY(!window.backupActions->restoreFrom(backup));
            QVERIFY(answers.waitDone());
            // The question states what the copy holds: Records: 3.
            QVERIFY(answers.seen().at(0).text.contains(QStringLiteral("Records: 3")));
            QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(8));
            QCOMPARE(keptFiles(), QStringList());
        }

        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // Yes to the question, then Ok to the Information message that follows.
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        QVERIFY(window.backupActions->restoreFrom(backup));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(1).icon, QMessageBox::Information);

        // The window works on the restored data at once, and the old data is kept beside it.
        QCOMPARE(window.recordPage->model()->rowCount(), 3);
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        const QStringList kept = keptFiles();
        QCOMPARE(kept.size(), 1);
        // The kept name is data.db, fourteen digits and .bak.
        QVERIFY(QRegularExpression(QStringLiteral("^data\\.db\\.\\d{14}\\.bak$")).match(kept.first()).hasMatch());
        // The kept file is the replaced data.db with its 8 records, and the success message names
        // it.
        QCOMPARE(scalar(data->filePath(kept.first()), "SELECT count(*) FROM value"), qint64(8));
        QVERIFY(answers.seen().at(1).text.contains(kept.first()));

        // Still the same program: a deletion on the restored data is written.
        MySqlTableModel *records = window.recordPage->model();
        QVERIFY(records->removeRows(0, 1));
        QVERIFY(records->submitAll());
        // submitAll wrote the removal to data.db, 3 becoming 2, so the model is bound to the
        // restored file.
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(2));
    }

    // As scalar, but the first column as text; empty when nothing is found, which callers check
    // before relying on it.
    static QString text(const QString &file, const char *sql)
    {
        sqlite3 *db = nullptr;
        QString value;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
                value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return value;
    }

    // Writes n CSV export entries through the default connection, then closes it so a window or
    // the binary can take data.db. The handle lives in the inner block so it is gone before the
    // connection is closed.
    void addEntries(int n)
    {
        {
            QSqlDatabase db = data->openDefaultDatabase();
            for (int i = 0; i < n; ++i)
                QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{"rows", i}}));
        }
        TestDataDir::closeDefaultDatabase();
    }

    // A restore replaces the data but never the trail: the entries written after the backup stay,
    // and the restore itself is recorded with what was restored, from the window as from the
    // command line.
    void restoreKeepsTheLiveTrail_data()
    {
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("window") << true;
        QTest::newRow("command line") << false;
    }

    void restoreKeepsTheLiveTrail()
    {
        QFETCH(bool, inWindow);
        // At copy time the trail holds entry 1; backupHead is its hash.
        QVERIFY(addRecords(dbPath(), 1, 3));
        addEntries(1);
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        const QString backupHead = text(backup, "SELECT Hash FROM audit ORDER BY id DESC LIMIT 1");
        QVERIFY(!backupHead.isEmpty());
        QVERIFY(addRecords(dbPath(), 2, 5));
        // Entries 2 and 3 and 5 more records go to data.db only; liveHead is entry 3's hash.
        addEntries(2);
        const QString liveHead = text(dbPath(), "SELECT Hash FROM audit WHERE id = 3");

        if (inWindow) {
            MainWindow window;
            QVERIFY(window.startOk);
            window.recordPage->model()->privilege = 1;
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
            QVERIFY(window.backupActions->restoreFrom(backup));
            QVERIFY(answers.waitDone());
        } else {
            QByteArray err;
            // --yes answers the restore question; exit 0 is success.
            QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), 0);
        }
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        // The later entries are still there, unchanged, and the restore follows them.
        QCOMPARE(text(dbPath(), "SELECT Hash FROM audit WHERE id = 3"), liveHead);
        const qint64 last = scalar(dbPath(), "SELECT max(id) FROM audit");
        // The restore entry follows entry 3, so its id is 4 or more.
        QVERIFY(last >= 4);
        QCOMPARE(text(dbPath(), "SELECT Event FROM audit ORDER BY id DESC LIMIT 1"), QStringLiteral("data restored"));
        const QJsonObject details =
            QJsonDocument::fromJson(text(dbPath(), "SELECT Details FROM audit ORDER BY id DESC LIMIT 1").toUtf8()).object();
        QCOMPARE(details.value(QStringLiteral("file")).toString(), QFileInfo(backup).absoluteFilePath());
        // The hex SHA-256 of the backup file.
        QCOMPARE(details.value(QStringLiteral("sha256")).toString(), QString::fromLatin1(digest(backup).toHex()));
        // before and after count records: 8 replaced by 3.
        QCOMPARE(details.value(QStringLiteral("before")).toObject().value(QStringLiteral("records")).toInteger(), 8);
        QCOMPARE(details.value(QStringLiteral("after")).toObject().value(QStringLiteral("records")).toInteger(), 3);
        // The hash of the last entry in the copy's own trail.
        QCOMPARE(details.value(QStringLiteral("backup trail head")).toObject().value(QStringLiteral("hash")).toString(),
                 backupHead);
        {
            QSqlDatabase db = data->openDefaultDatabase();
            // The trail, with the kept entries and the restore entry, checks as intact.
            QVERIFY(AuditLog::verify(db).intact());
        }
        TestDataDir::closeDefaultDatabase();
    }

    // A backup whose own trail was tampered with is refused, with the reason, and nothing changes.
    void restoreRefusesABackupWithABrokenTrail_data()
    {
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("reason");
        // The update guard is dropped, entry 1's Details changed, and the guard created again, so
        // only the hashes show the edit.
        QTest::newRow("entry edited")
            << "DROP TRIGGER audit_no_update; UPDATE audit SET Details = '{}' WHERE id = 1; CREATE TRIGGER "
               "audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'audit entries cannot be changed'); END"
            << "broken at entry 1";
        // Both guards dropped without touching an entry: refused for the missing triggers.
        QTest::newRow("guards dropped") << "DROP TRIGGER audit_no_update; DROP TRIGGER audit_no_delete"
                                        << "triggers";
    }

    void restoreRefusesABackupWithABrokenTrail()
    {
        QFETCH(QString, tampering);
        QFETCH(QString, reason);
        QVERIFY(addRecords(dbPath(), 1, 3));
        addEntries(2);
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(backup).constData(), &db), SQLITE_OK);
        // The tampering goes into the copy only; data.db keeps its own trail.
        QCOMPARE(sqlite3_exec(db, tampering.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // data.db changes after the copy, so a restore that went through would show in its digest.
        QVERIFY(addRecords(dbPath(), 2, 5));
        const QByteArray before = digest(dbPath());
        QByteArray err;
        // Exit 1 with the reason on standard error; data.db stays identical and nothing is kept.
        QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), 1);
        QVERIFY2(err.contains(reason.toUtf8()), err.constData());
        QCOMPARE(digest(dbPath()), before);
        QCOMPARE(keptFiles(), QStringList());
    }

    // Every backup carries the checkpoints known when it was written and its own trail head's,
    // which the data folder learns too; data.db itself never gets the table.
    void backupCarriesTheCheckpoints_data()
    {
        QTest::addColumn<QString>("how");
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
            // A verify checkpoint at entry 2, then entry 3 after it, so the copy's head lies past
            // the last checkpoint.
            QVERIFY(AuditLog::checkpoint(db, QStringLiteral("verify")));
        }
        TestDataDir::closeDefaultDatabase();
        addEntries(1);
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
            // Keeps 3 daily copies; returns the copy's path, or empty with error set.
            backup = Backup::runDaily(data->path(), 3, nullptr, &error);
            QVERIFY2(!backup.isEmpty(), qPrintable(error));
        }
        const QString head = lastEntry(backup);
        QVERIFY(!head.isEmpty());
        // The copy carries the data folder's checkpoints in order, then one more at its own last
        // entry with source backup.
        QCOMPARE(carried(backup), before + QStringList{head + QStringLiteral(" backup")});
        const QList<AuditAnchors::Checkpoint> after = AuditAnchors::loadCheckpoints(data->path());
        // The data folder learns that backup checkpoint too: 1 becomes 2.
        QCOMPARE(after.size(), 2);
        QCOMPARE(checkpointText(after.last()), head + QStringLiteral(" backup"));
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM sqlite_master WHERE name = 'audit_checkpoint'"), qint64(0));
        // --verify on the copy succeeds against the checkpoints it carries.
        QCOMPARE(run({QStringLiteral("--verify"), backup}), 0);
    }

    // A restore takes the records of a backup, never the checkpoints it carries, whether data.db
    // is there or lost.
    void restoreLeavesTheCarriedCheckpointsBehind_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::newRow("data.db there") << false;
        QTest::newRow("data.db lost") << true;
    }

    void restoreLeavesTheCarriedCheckpointsBehind()
    {
        QFETCH(bool, lost);
        QVERIFY(addRecords(dbPath(), 1, 3));
        addEntries(2);
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QCOMPARE(run({QStringLiteral("--backup"), backup}), 0);
        // With no checkpoint before it, the copy carries only its own backup checkpoint.
        QCOMPARE(carried(backup).size(), 1);
        QVERIFY(addRecords(dbPath(), 2, 5));
        // In the lost row data.db is gone, and the restore writes it anew.
        if (lost)
            QVERIFY(QFile::remove(dbPath()));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), 0);
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        // The restored data.db has no checkpoint table, though the copy had one.
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM sqlite_master WHERE name = 'audit_checkpoint'"), qint64(0));
        // --verify with no file argument exits 0 after the restore.
        QCOMPARE(run({QStringLiteral("--verify")}, &err), 0);
    }

    // A backup cut short or edited after it was written, its guards put back: the checkpoints it
    // carries give it away to --verify on the copy and to a restore.
    void tamperedBackupDiffersFromItsCheckpoints_data()
    {
        QTest::addColumn<QString>("tampering");  // SQL, or "rewrite" the last entry under the site key
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("verifySays");
        QTest::addColumn<QByteArray>("restoreSays");
        // Untouched copy: both commands exit 0; verify reports none broken, and restoreSays is
        // empty, so any restore message passes.
        QTest::newRow("intact") << QString() << 0 << QByteArray("none broken") << QByteArray();
        // With 4 entries, ids 3 and 4 go and the counter is set to 2, so the trail looks whole by
        // itself; only the carried checkpoint at entry 4 shows the cut.
        QTest::newRow("last entries removed, counter lowered")
            << "DELETE FROM audit WHERE id > (SELECT max(id) - 2 FROM audit); "
               "UPDATE sqlite_sequence SET seq = (SELECT max(id) FROM audit) WHERE name = 'audit'"
            << 1 << QByteArray("first broken") << QByteArray("broken at entry");
        // The last entry's Details and Hash are rewritten with the key the data folder holds.
        QTest::newRow("last entry rewritten with the site key")
            << "rewrite" << 1 << QByteArray("first broken") << QByteArray("broken at entry");
        // Without the audit table, verify says missing and the restore still refuses.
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
        // Entries 1 to 4; the --backup copy carries a checkpoint at entry 4.
        addEntries(4);
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QCOMPARE(run({QStringLiteral("--backup"), backup}), 0);
        if (!tampering.isEmpty()) {
            // A named connection of its own, removed once its handles have left the block.
            const QString name = QStringLiteral("tamper");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(backup);
                QVERIFY(db.open());
                QSqlQuery q(db);
                QStringList guards;
                // Keeps the audit triggers' names and creating SQL, drops them for the edit and
                // runs the saved SQL again afterwards, so the copy looks guarded.
                QVERIFY(q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                              "tbl_name = 'audit'")));
                QStringList names;
                while (q.next()) {
                    names << q.value(0).toString();
                    guards << q.value(1).toString();
                }
                // At least the update and delete guards exist.
                QVERIFY(guards.size() >= 2);
                for (const QString &guard : names)
                    QVERIFY(q.exec(QStringLiteral("DROP TRIGGER %1").arg(guard)));
                if (tampering == QLatin1String("rewrite")) {
                    // Whoever holds the key can re-hash an edited entry; only the checkpoint still knows it.
                    const QByteArray key = AuditAnchors::loadKey(data->path()).key;
                    QVERIFY(!key.isEmpty());
                    QVERIFY(q.exec(QStringLiteral("SELECT id, PrevHash, Time, OsUser, Admin, Version, Event, Subject, "
                                                  "Person, PersonRole, Hash FROM audit ORDER BY id DESC LIMIT 1")));
                    QVERIFY(q.next());
                    // The last hash starts with the keyed prefix, so it was made with the key and
                    // can be made again with it.
                    QVERIFY(q.value(10).toString().startsWith(QLatin1String(AuditLog::keyedPrefix)));
                    const qint64 id = q.value(0).toLongLong();
                    const QString details = QStringLiteral("{\"rows\":99}");
                    // A new hash over the same fields with Details replaced, in the argument order
                    // keyedEntryHash takes.
                    const QString hash = AuditLog::keyedEntryHash(
                        key, q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toInt(),
                        q.value(5).toString(), q.value(6).toString(), q.value(7).toString(), details,
                        q.value(8).toString(), q.value(9).toString());
                    // Releases the SELECT before the same query object is prepared for the UPDATE.
                    q.finish();
                    q.prepare(QStringLiteral("UPDATE audit SET Details = ?, Hash = ? WHERE id = ?"));
                    q.addBindValue(details);
                    q.addBindValue(hash);
                    q.addBindValue(id);
                    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
                } else {
                    // One statement per exec, split on "; ", since QSqlQuery with SQLite runs only
                    // the first statement of a string.
                    for (const QString &statement : tampering.split(QStringLiteral("; ")))
                        QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
                }
                // After DROP TABLE audit the triggers have no table, so they are not put back.
                if (db.tables().contains(QStringLiteral("audit"))) {
                    for (const QString &guard : guards)
                        QVERIFY2(q.exec(guard), qPrintable(q.lastError().text()));
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        }
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--verify"), backup}, &err), code);
        QVERIFY2(err.contains(verifySays), err.constData());
        // data.db changes first, so a refused restore shows as an unchanged digest.
        QVERIFY(addRecords(dbPath(), 2, 5));
        const QByteArray before = digest(dbPath());
        QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), code);
        QVERIFY2(err.contains(restoreSays), err.constData());
        // A refused restore leaves data.db as it was and keeps no file.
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
            QFile ini(data->filePath(QStringLiteral("settings.ini")));
            QVERIFY(ini.open(QIODevice::Append));
            // backupFolder moves the daily copies to a folder outside the data folder; dailyFolder
            // reads it back.
            ini.write(QStringLiteral("backupFolder=%1/share\n").arg(other.path()).toUtf8());
        }
        QVERIFY(addRecords(dbPath(), 1, 3));
        addEntries(2);
        QString error;
        // The daily copy records a backup checkpoint; the verify below adds a second.
        const QString copy = Backup::runDaily(data->path(), 3, nullptr, &error);
        QVERIFY2(!copy.isEmpty(), qPrintable(error));
        {
            QSqlDatabase db = data->openDefaultDatabase();
            QVERIFY(AuditLog::checkpoint(db, QStringLiteral("verify")));
        }
        TestDataDir::closeDefaultDatabase();
        const QString folder = Backup::dailyFolder(data->path());
        const QString beside = folder + QStringLiteral("audit-checkpoints.txt");
        // audit-checkpoints.txt beside the copies exists only for the outside folder.
        QCOMPARE(QFileInfo::exists(beside), outside);
        if (!outside)
            return;
        const QList<AuditAnchors::Checkpoint> inData = AuditAnchors::loadCheckpoints(data->path());
        const QList<AuditAnchors::Checkpoint> there = AuditAnchors::loadCheckpoints(folder);
        // Both places list the same two checkpoints with the same times, the verify one included,
        // though it was written after the copy.
        QCOMPARE(there.size(), 2);
        QCOMPARE(inData.size(), there.size());
        for (int i = 0; i < there.size(); ++i) {
            QCOMPARE(checkpointText(there.at(i)), checkpointText(inData.at(i)));
            QCOMPARE(there.at(i).time, inData.at(i).time);
        }
        // The first is the backup checkpoint at the copy's last entry.
        QCOMPARE(checkpointText(there.first()), lastEntry(copy) + QStringLiteral(" backup"));
    }

    void turnDailyCopiesOff() const
    {
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        // backupKeep=0 writes no daily copy, so a test function's own copies are the only ones.
        ini.write("backupKeep=0\n");
    }

    // Where the file dialogs open. A new PC often has no Documents folder; a folder chosen once
    // outside the data folder is proposed again while it exists.
    void proposedFolder_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QString>("remembered");  // "", "outside", "inside", "gone"
        QTest::addColumn<QString>("expected");    // "home", "documents", "outside"
        // With nothing remembered, Documents is proposed when it exists, else the home folder.
        QTest::newRow("no Documents, nothing remembered") << false << "" << "home";
        QTest::newRow("Documents, nothing remembered") << true << "" << "documents";
        QTest::newRow("no Documents, a folder outside") << false << "outside" << "outside";
        QTest::newRow("Documents, a folder outside") << true << "outside" << "outside";
        // A remembered folder inside the data folder is not proposed.
        QTest::newRow("a folder inside the data folder") << false << "inside" << "home";
        // A remembered folder that no longer exists is not proposed either.
        QTest::newRow("a folder since removed") << true << "gone" << "documents";
    }

    void proposedFolder()
    {
        QFETCH(bool, documents);
        QFETCH(QString, remembered);
        QFETCH(QString, expected);
        QTemporaryDir home;
        // The outside folder exists under the temporary home in every row.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("stick/backups")));
        if (documents)
            QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // HOME points at the temporary folder, so the home and Documents locations come from it.
        qputenv("HOME", QFile::encodeName(home.path()));
        // No user-dirs.dirs there: Documents is $HOME/Documents.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
        // Puts both variables back however the test function ends, early returns from a failed
        // QVERIFY included.
        const auto restoreEnv = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("XDG_CONFIG_HOME", oldConfig);
        });

        const QString outside = home.filePath(QStringLiteral("stick/backups"));
        const QString inside = data->filePath(QStringLiteral("backups"));
        QVERIFY(QDir().mkpath(inside));
        const QHash<QString, QString> folders{{QStringLiteral("outside"), outside},
                                              {QStringLiteral("inside"), inside},
                                              {QStringLiteral("gone"), home.filePath(QStringLiteral("gone"))},
                                              {QStringLiteral("documents"), home.filePath(QStringLiteral("Documents"))},
                                              {QStringLiteral("home"), home.path()}};
        if (!remembered.isEmpty())
            QVERIFY(AppSettings::remember(data->path(), QString::fromLatin1(AppSettings::lastBackupFolderKey),
                                          folders.value(remembered)));
        // Compared as canonical paths, so a trailing slash or a link does not fail the comparison.
        QCOMPARE(QDir(BackupActions::proposedFolder(data->path())).canonicalPath(),
                 QDir(folders.value(expected)).canonicalPath());
    }

    // A copy written outside the data folder names the folder proposed next time; one written
    // inside it (beside the daily copies) does not, and the folder proposed before stays.
    void backupRemembersTheFolderOutsideTheDataFolder()
    {
        // No daily copy, so the only copies are the ones written here.
        turnDailyCopiesOff();
        QTemporaryDir stick;
        MainWindow window;
        QVERIFY(window.startOk);
        const QString key = QString::fromLatin1(AppSettings::lastBackupFolderKey);
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            // A copy into the outside folder; Ok answers the message after it.
            QVERIFY(window.backupActions->backUpTo(stick.filePath(QStringLiteral("copy.db"))));
            QVERIFY(answers.waitDone());
        }
        QCOMPARE(QDir(AppSettings::remembered(data->path(), key).toString()).canonicalPath(),
                 QDir(stick.path()).canonicalPath());
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            // A copy into the data folder itself, beside the daily copies.
            QVERIFY(window.backupActions->backUpTo(data->filePath(QStringLiteral("beside.db"))));
            QVERIFY(answers.waitDone());
        }
        QCOMPARE(QDir(AppSettings::remembered(data->path(), key).toString()).canonicalPath(),
                 QDir(stick.path()).canonicalPath());
        QCOMPARE(QDir(BackupActions::proposedFolder(data->path())).canonicalPath(), QDir(stick.path()).canonicalPath());
        // The operator's settings.ini is left as written.
        QVERIFY(!AppSettings::value(data->path(), key).isValid());

        // The dialog itself opens there.
        QString opened;
        DialogAnswerer answers;
        // The dialog is only inspected for its directory and then rejected, so backUp writes
        // nothing.
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            opened = dialog->directory().canonicalPath();
            dialog->reject();
            return true;
        });
        window.backupActions->backUp();
        QVERIFY(answers.waitDone());
        QCOMPARE(opened, QDir(stick.path()).canonicalPath());
    }

    // Before the data is replaced, the question shows what the copy holds beside what the data
    // holds now, and when the copy was written.
    void restoreQuestionComparesTheCopyWithTheData()
    {
        // The copy holds 3 records, 2 users, 2 programs and 2 plans.
        QVERIFY(fill(dbPath()));
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        // A fixed modification time, which the question shows with minutes.
        const QDateTime written(QDate(2026, 3, 4), QTime(10, 20));
        {
            QFile f(backup);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(written, QFileDevice::FileModificationTime));
        }
        // data.db then goes to 8 records and 3 users, and its plans are deleted down to 0.
        QVERIFY(addRecords(dbPath(), 2, 5));
        QVERIFY(exec(dbPath(), "INSERT INTO userid VALUES ('Carol', ''); DELETE FROM plan"));

        MainWindow window;
        QVERIFY(window.startOk);
        window.recordPage->model()->privilege = 1;
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // No keeps the data as it is; only the question's text is checked.
        answers.pressMessageBox(QMessageBox::No);
        QVERIFY(!window.backupActions->restoreFrom(backup));
        QVERIFY(answers.waitDone());
        const QString text = answers.seen().at(0).text;
        QVERIFY2(text.contains(QStringLiteral("The copy was written on 2026-03-04 10:20.")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Records: 3 (now 8)\nUsers: 2 (now 3)\nPrograms: 2 (now 2)\n"
                                              "Plans: 2 (now 0)")),
                 qPrintable(text));
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(8));
    }

    // The status bar says when a copy was last written, whichever way, and still says so after a
    // restart; without any copy it says that there is none.
    void statusBarShowsTheLastBackup_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("none") << "none";
        QTest::newRow("Back up in the window") << "window";
        QTest::newRow("--backup") << "command line";
        QTest::newRow("the daily copy") << "daily";
        QTest::newRow("daily copies kept from before") << "old daily";
        QTest::newRow("remembered, older copies in the folder") << "remembered";
    }

    void statusBarShowsTheLastBackup()
    {
        QFETCH(QString, how);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
        // Daily copies are off except in the daily row, so no other copy moves the time shown.
        if (how != QLatin1String("daily"))
            turnDailyCopiesOff();
        // One second back, for a copy written in the same second as this reading.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // Stays as expected only in the none row; other rows set it or take it from the label.
        QString expected = QStringLiteral("No backup taken yet");
        if (how == QLatin1String("command line")) {
            QByteArray err;
            QCOMPARE(run({QStringLiteral("--backup"), data->filePath(QStringLiteral("cli.db"))}, &err), 0);
        } else if (how == QLatin1String("old daily") || how == QLatin1String("remembered")) {
            // An old daily copy with a fixed file time; that time is shown when nothing later is
            // remembered.
            const QDateTime fileTime(QDate(2026, 1, 2), QTime(3, 4));
            QVERIFY(QDir().mkpath(Backup::dailyFolder(data->path())));
            const QString old = Backup::dailyFolder(data->path()) + QStringLiteral("data-20260102.db");
            QVERIFY(Backup::writeCopy(dbPath(), old));
            QFile f(old);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(fileTime, QFileDevice::FileModificationTime));
            expected = QStringLiteral("Last backup: 2026-01-02 03:04");
            if (how == QLatin1String("remembered")) {
                // A remembered time later than the file's, stored as ISO text in UTC, is the one
                // shown, in local time.
                const QDateTime later(QDate(2026, 2, 3), QTime(4, 5), Qt::UTC);
                QVERIFY(AppSettings::remember(data->path(), QString::fromLatin1(AppSettings::lastBackupKey),
                                              later.toString(Qt::ISODateWithMs)));
                expected = QStringLiteral("Last backup: ") + later.toLocalTime().toString(format);
            }
        }
        {
            MainWindow window;
            QVERIFY(window.startOk);
            if (how == QLatin1String("window")) {
                DialogAnswerer answers;
                answers.pressMessageBox(QMessageBox::Ok);
                QVERIFY(window.backupActions->backUpTo(data->filePath(QStringLiteral("window.db"))));
                QVERIFY(answers.waitDone());
            } else if (how == QLatin1String("daily")) {
                // Waits up to 20 seconds for the window's own daily copy; the first argument is
                // its path.
                QSignalSpy finished(window.backupActions, &BackupActions::dailyFinished);
                QVERIFY(finished.wait(20000));
                QVERIFY(!finished.at(0).at(0).toString().isEmpty());
            }
            const QString shown = window.backupActions->lastBackupLabel->text();
            QVERIFY(window.backupActions->lastBackupLabel->isVisibleTo(&window));
            // Rows with a known time compare exactly; the others check the time just written and
            // keep the shown text for after the restart.
            if (how == QLatin1String("none") || expected != QLatin1String("No backup taken yet")) {
                QCOMPARE(shown, expected);
            } else {
                // Written by this test just now.
                QVERIFY2(shown.startsWith(QStringLiteral("Last backup: ")), qPrintable(shown));
                // mid(13) drops "Last backup: ", which is 13 characters.
                const QDateTime at = QDateTime::fromString(shown.mid(13), format);
                // The label has minutes only, so the lower bound is the start of before's minute
                // less a second: before at 10:20:37 gives 10:19:59.
                QVERIFY2(at.isValid() && at >= before.addSecs(-before.time().second() - 1)
                             && at <= QDateTime::currentDateTime(),
                         qPrintable(shown));
                expected = shown;
            }
        }
        // After a restart the window says the same.
        MainWindow again;
        QVERIFY(again.startOk);
        // Any daily copy of the new window ends before the label is read.
        again.backupActions->waitForDaily();
        QCOMPARE(again.backupActions->lastBackupLabel->text(), expected);
    }

    void restoreInTheWindowNeedsTheAdministrator()
    {
        QVERIFY(addRecords(dbPath(), 1, 3));
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        QVERIFY(addRecords(dbPath(), 2, 5));
        MainWindow window;
        QVERIFY(window.startOk);
        // Nobody logged in after start.
        QCOMPARE(window.recordPage->model()->privilege, 0);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        // Refused with one message naming the administrator, without a question; data.db keeps its
        // 8 records.
        QVERIFY(!window.backupActions->restoreFrom(backup));
        QVERIFY(answers.waitDone());
        QVERIFY2(answers.seen().at(0).text.contains(QStringLiteral("administrator")),
                 qPrintable(answers.seen().at(0).text));
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(8));
        QCOMPARE(keptFiles(), QStringList());
    }

    void dailyCopiesRotate()
    {
        QVERIFY(addRecords(dbPath(), 1, 50));
        QDir dir;
        const QString folder = Backup::dailyFolder(data->path());
        QVERIFY(dir.mkpath(folder));
        // Four older daily copies, plus a .part file and another file in the folder.
        const QStringList old = {"data-20200101.db", "data-20200102.db", "data-20200103.db", "data-20200104.db"};
        for (const QString &name : old)
            QVERIFY(Backup::writeCopy(dbPath(), folder + name));
        for (const char *other : {"data-20200105.db.part", "notes.txt"}) {
            QFile f(folder + QLatin1String(other));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));

        QString error;
        // Keeping 3 removes the two oldest copies of five; the .part is cleared and notes.txt left
        // alone.
        QCOMPARE(Backup::runDaily(data->path(), 3, nullptr, &error), folder + today);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 QStringList({"data-20200103.db", "data-20200104.db", today, "notes.txt"}));
        QCOMPARE(scalar(folder + today, "SELECT count(*) FROM value"), qint64(50));

        // Once a day only; a smaller number keeps fewer; 0 writes nothing and keeps everything.
        QVERIFY(addRecords(dbPath(), 1, 10));
        // A second call the same day writes nothing and returns empty but still trims to 2: the
        // third-oldest copy goes and today's keeps its 50 records.
        QCOMPARE(Backup::runDaily(data->path(), 2, nullptr, &error), QString());
        QCOMPARE(QDir(folder).entryList({"data-*"}, QDir::Files, QDir::Name), QStringList({"data-20200104.db", today}));
        QCOMPARE(scalar(folder + today, "SELECT count(*) FROM value"), qint64(50));
        QVERIFY(QFile::remove(folder + today));
        // With today's copy removed, keep 0 writes no copy and removes none.
        QCOMPARE(Backup::runDaily(data->path(), 0, nullptr, &error), QString());
        QCOMPARE(QDir(folder).entryList({"data-*"}, QDir::Files, QDir::Name), QStringList({"data-20200104.db"}));
    }

    void dailyCopySurvivesAKill()
    {
        // 150000 records in transactions of 10000, so the day's copy at start is large.
        QVERIFY(addRecords(dbPath(), 1, 150000, 10000));
        const QString folder = Backup::dailyFolder(data->path());
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        // The program started without arguments takes the day's copy at start and is killed after
        // each delay in milliseconds.
        for (int delay : {150, 400, 700, 1000, 1500}) {
            QProcess p;
            p.start(TestPaths::binary(), {});
            QVERIFY(p.waitForStarted());
            QTest::qWait(delay);
            p.kill();
            QVERIFY(p.waitForFinished());
            // Whatever carries the backup's name is the whole copy.
            if (QFile::exists(folder + today)) {
                Backup::Contents contents;
                QString error;
                QVERIFY2(Backup::inspect(folder + today, &contents, &error), qPrintable(error));
                QCOMPARE(contents.records, qint64(150000));
                QVERIFY(QFile::remove(folder + today));
            }
        }
        // The next start clears what a killed copy left and writes the day's copy.
        QString error;
        // Keeping 7, today's copy is written and whatever a kill left is cleared, so it is the
        // only file.
        QCOMPARE(Backup::runDaily(data->path(), 7, nullptr, &error), folder + today);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({today}));
    }

    void windowStartsTheDailyCopy()
    {
        {
            MainWindow window;
            QVERIFY(window.startOk);
            // Waits for the copy the window started before the window goes.
            window.backupActions->waitForDaily();
        }
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QVERIFY(QFile::exists(Backup::dailyFolder(data->path()) + today));
        QVERIFY(QFile::remove(Backup::dailyFolder(data->path()) + today));

        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        // backupKeep=0, so the next start takes no copy.
        ini.write("backupKeep=0\n");
        ini.close();
        {
            MainWindow window;
            QVERIFY(window.startOk);
            window.backupActions->waitForDaily();
        }
        QVERIFY(!QFile::exists(Backup::dailyFolder(data->path()) + today));
    }

    // The setting names the folder of the daily copies: another disk, a share, or one beside.
    void dailyCopyGoesToTheBackupFolder_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");  // relative to the data folder, or "<other>/..."
        // Absent or empty: backups/ in the data folder.
        QTest::newRow("absent") << QString() << QStringLiteral("backups/");
        QTest::newRow("empty") << QStringLiteral("backupFolder=\n") << QStringLiteral("backups/");
        // A relative path is taken from the data folder, with a slash added.
        QTest::newRow("relative") << QStringLiteral("backupFolder=copies/daily\n") << QStringLiteral("copies/daily/");
        QTest::newRow("absolute") << QStringLiteral("backupFolder=<other>/share\n") << QStringLiteral("<other>/share/");
        // A trailing slash is kept single.
        QTest::newRow("absolute, trailing slash")
            << QStringLiteral("backupFolder=<other>/disk/\n") << QStringLiteral("<other>/disk/");
    }

    void dailyCopyGoesToTheBackupFolder()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QTemporaryDir other;
        QVERIFY(other.isValid());
        // <other> stands for the temporary folder, whose path is known only when the test function
        // runs.
        setting.replace(QStringLiteral("<other>"), other.path());
        expected = expected.startsWith(QStringLiteral("<other>")) ? expected.replace(QStringLiteral("<other>"), other.path())
                                                                  : data->path() + expected;
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(setting.toUtf8());
        ini.close();
        QVERIFY(addRecords(dbPath(), 1, 20));

        QCOMPARE(Backup::dailyFolder(data->path()), expected);
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QString error;
        QCOMPARE(Backup::runDaily(data->path(), 3, nullptr, &error), expected + today);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(scalar(expected + today, "SELECT count(*) FROM value"), qint64(20));
        // Where the setting names another folder, nothing is written to the default backups/.
        if (expected != data->path() + QStringLiteral("backups/"))
            QVERIFY(!QFileInfo::exists(data->path() + QStringLiteral("backups/") + today));
    }

    // data.db damaged: its copy is damaged alike, and must not push the sound older ones out.
    void dailyCopyThatFailsItsCheckKeepsTheOlder()
    {
        QVERIFY(addRecords(dbPath(), 1, 3000));
        // An index whose root page is overwritten below.
        QVERIFY(exec(dbPath(), "CREATE INDEX damaged_soon ON value(Location, Surface, Notes)"));
        const QString folder = Backup::dailyFolder(data->path());
        QVERIFY(QDir().mkpath(folder));
        const QStringList old = {"data-20200101.db", "data-20200102.db", "data-20200103.db"};
        for (const QString &name : old)
            QVERIFY(Backup::writeCopy(dbPath(), folder + name));

        // rootpage and page_size give the page's offset, pages counting from 1: root 5 with
        // 4096-byte pages starts at 16384; 200 bytes of 0xff go 20 bytes in.
        const qint64 root = scalar(dbPath(), "SELECT rootpage FROM sqlite_master WHERE name = 'damaged_soon'");
        const qint64 pageSize = scalar(dbPath(), "PRAGMA page_size");
        QVERIFY(root > 1 && pageSize > 0);
        {
            QFile file(dbPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek((root - 1) * pageSize + 20));
            file.write(QByteArray(200, '\xff'));
        }

        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QString error;
        // The copy fails its check: empty result, the error says so, and with keep 2 none of the
        // three older copies is removed.
        QCOMPARE(Backup::runDaily(data->path(), 2, nullptr, &error), QString());
        QVERIFY2(error.contains(QStringLiteral("failed its check")), qPrintable(error));
        QCOMPARE(QDir(folder).entryList({"data-*"}, QDir::Files, QDir::Name), old);
    }

    // A PC left running for days gets a copy at each day change, not only the one at start.
    void windowTakesTheCopyAtTheDayChange()
    {
        QVERIFY(addRecords(dbPath(), 1, 5));
        const QString folder = Backup::dailyFolder(data->path());
        const QDate tomorrow = QDate::currentDate().addDays(1);
        const QString todays = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        const QString next = QStringLiteral("data-%1.db").arg(tomorrow.toString(QStringLiteral("yyyyMMdd")));
        MainWindow window;
        QVERIFY(window.startOk);
        QSignalSpy finished(window.backupActions, &BackupActions::dailyFinished);
        window.backupActions->waitForDaily();
        // The copy at start is today's, with 5 records.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toString(), folder + todays);
        finished.clear();
        // Seven more records, so the next day's copy is told apart by its 12.
        QVERIFY(addRecords(dbPath(), 1, 7));

        QVERIFY(window.backupActions->dayWatch);
        // The day is checked every 20 milliseconds instead of the watch's own interval.
        window.backupActions->dayWatch->setInterval(20);
        // The same day: nothing more.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
        // The window asks this function for the date; replacing it moves the window to tomorrow
        // without touching the clock.
        window.backupActions->today = [tomorrow] { return tomorrow; };
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toString(), folder + next);
        QCOMPARE(scalar(folder + next, "SELECT count(*) FROM value"), qint64(12));
        QCOMPARE(scalar(folder + todays, "SELECT count(*) FROM value"), qint64(5));
        // Once for that day too.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
    }

    // A daily copy that cannot be made is said in the window, not only in a log nobody reads.
    void windowTellsAFailedDailyCopy()
    {
        // A folder below a plain file can never be made.
        QFile blocker(data->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        // A folder below the plain file blocker, under the data folder.
        ini.write("backupFolder=blocker/copies\n");
        ini.close();

        MainWindow window;
        QVERIFY(window.startOk);
        QSignalSpy finished(window.backupActions, &BackupActions::dailyFinished);
        window.backupActions->waitForDaily();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // The second argument of dailyFinished is the error, not empty here.
        QVERIFY(!finished.at(0).at(1).toString().isEmpty());
        QMessageBox *told = nullptr;
        // Looks for a visible message box about the daily copy among the window's children.
        for (QMessageBox *box : window.findChildren<QMessageBox *>()) {
            if (box->isVisible() && box->text().contains(QStringLiteral("daily copy")))
                told = box;
        }
        QVERIFY(told);
        QVERIFY2(told->text().contains(QStringLiteral("copies")), qPrintable(told->text()));
        told->close();
    }

    void commandLine()
    {
        QVERIFY(addRecords(dbPath(), 1, 4));
        const QString copy = data->filePath(QStringLiteral("cli.db"));
        QByteArray err;
        // --backup exits 0 with one line on standard error counting 4 records.
        QCOMPARE(run({QStringLiteral("--backup"), copy}, &err), 0);
        QVERIFY2(err.contains("4 records") && err.count('\n') == 1, err.constData());
        QCOMPARE(scalar(copy, "SELECT count(*) FROM value"), qint64(4));

        QVERIFY(addRecords(dbPath(), 2, 6));
        // --restore without --yes exits 2 and names --yes; --backup without a file also exits 2;
        // data.db keeps its 10 records.
        QCOMPARE(run({QStringLiteral("--restore"), copy}, &err), 2);
        QVERIFY(err.contains("--yes"));
        QCOMPARE(run({QStringLiteral("--backup")}, &err), 2);
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(10));

        {
            // A running program holds the data folder.
            MainWindow window;
            QVERIFY(window.startOk);
            // While a window runs on the data folder, --restore exits 1 and says so.
            QCOMPARE(run({QStringLiteral("--restore"), copy, QStringLiteral("--yes")}, &err), 1);
            QVERIFY2(err.contains("running"), err.constData());
        }
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(10));

        // Once the window is gone it goes through: 4 records, and the 10 kept in one .bak.
        QCOMPARE(run({QStringLiteral("--restore"), copy, QStringLiteral("--yes")}, &err), 0);
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(4));
        QCOMPARE(keptFiles().size(), 1);
        QCOMPARE(scalar(data->filePath(keptFiles().first()), "SELECT count(*) FROM value"), qint64(10));
    }

    void backupNeverReplacesWithoutForce()
    {
        QVERIFY(addRecords(dbPath(), 1, 4));
        const QByteArray before = digest(dbPath());
        const QString existing = data->filePath(QStringLiteral("existing.db"));
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("someone's file");
        }
        QByteArray err;
        // An existing file is not written over without --force: exit 2 with one line, its content
        // unchanged.
        QCOMPARE(run({QStringLiteral("--backup"), existing}, &err), 2);
        QVERIFY2(err.contains("--force") && err.count('\n') == 1, err.constData());
        QCOMPARE(digest(existing), QCryptographicHash::hash("someone's file", QCryptographicHash::Sha256));
        QCOMPARE(run({QStringLiteral("--backup"), existing, QStringLiteral("--force")}, &err), 0);
        QCOMPARE(scalar(existing, "SELECT count(*) FROM value"), qint64(4));

        // The data folder reached through a link: the database is still the database, forced or not.
        QTemporaryDir elsewhere;
        const QString link = elsewhere.filePath(QStringLiteral("linked"));
        // A link to the data folder from another folder.
        QVERIFY(QFile::link(QDir(data->path()).absolutePath(), link));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The binary is given the linked path as its data folder through the environment.
        env.insert(QStringLiteral("KORAVEX_DATA_DIR"), link + QLatin1Char('/'));
        // Backing up onto data.db by its real path, with the data folder reached through the link,
        // is refused even with --force.
        QCOMPARE(run({QStringLiteral("--backup"), dbPath(), QStringLiteral("--force")}, &err, env), 2);
        QVERIFY2(err.contains("database in use"), err.constData());
        // Likewise data.db named through the link, with the data folder as usual.
        QCOMPARE(run({QStringLiteral("--backup"), link + QStringLiteral("/data.db"), QStringLiteral("--force")}, &err), 2);
        QVERIFY2(err.contains("database in use"), err.constData());
        QCOMPARE(digest(dbPath()), before);
    }

    void legacyNamedTablesRoundTrip()
    {
        // Renamed columns first; fill then writes by position.
        QVERIFY(makeLegacyNamed(dbPath()));
        QVERIFY(fill(dbPath()));
        // In code: the copy is checked and restored.
        const QString copy = data->filePath(QStringLiteral("legacy.db"));
        QString error;
        QVERIFY2(Backup::writeCopy(dbPath(), copy, {}, &error), qPrintable(error));
        Backup::Contents contents;
        QVERIFY2(Backup::inspect(copy, &contents, &error), qPrintable(error));
        QCOMPARE(contents.records, qint64(3));
        QCOMPARE(contents.users, qint64(2));
        // Empties value so that the restore's 3 records show.
        QVERIFY(exec(dbPath(), "DELETE FROM value"));
        QString keptAs;
        // keptAs receives the name the replaced data.db was kept under.
        QVERIFY2(Backup::restore(copy, dbPath(), &keptAs, &error), qPrintable(error));
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));

        // On the command line.
        const QString cli = data->filePath(QStringLiteral("legacy-cli.db"));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--backup"), cli}, &err), 0);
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
        QTest::addColumn<QByteArray>("change");
        QTest::addColumn<bool>("counted");
        QTest::addColumn<bool>("window");
        // A missing template table still counts, in the binary's line and in the window.
        QTest::newRow("a template table missing") << QByteArray("DROP TABLE template_en") << true << true;
        // program with a single column: the binary still counts its 2 rows.
        QTest::newRow("a column missing") << QByteArray("DROP TABLE program; CREATE TABLE program (Location TEXT);"
                                                        "INSERT INTO program VALUES ('a'), ('b')")
                                          << true << false;
        // No value table: the line counts nothing.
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
        // One line on standard error, counted or not.
        QVERIFY2(err.count('\n') == 1, err.constData());
        if (counted)
            QVERIFY2(err.contains("(3 records, 2 users, 2 programs, 2 plans)"), err.constData());
        else
            QVERIFY2(!err.contains("records,") && !err.contains(" 0 "), err.constData());
        if (!window)
            return;

        MainWindow main;
        QVERIFY(main.startOk);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QVERIFY(main.backupActions->backUpTo(data->filePath(QStringLiteral("window.db"))));
        QVERIFY(answers.waitDone());
        const QString text = answers.seen().at(0).text;
        QVERIFY2(text.contains(QStringLiteral("Records: 3\nUsers: 2\nPrograms: 2\nPlans: 2")), qPrintable(text));
    }

    void restoresWithinOneSecondKeepEachOld()
    {
        QVERIFY(addRecords(dbPath(), 1, 2));
        const QString copy = data->filePath(QStringLiteral("copy.db"));
        QVERIFY(Backup::writeCopy(dbPath(), copy));
        // Each restore keeps what it replaced: 3, 4 and 5 records, none written over by the next.
        QList<qint64> replaced;
        for (int i = 0; i < 3; ++i) {
            // Each restore brings data.db back to the copy's 2 records, so every round starts
            // there.
            QVERIFY(addRecords(dbPath(), 2, 1 + i));
            replaced << scalar(dbPath(), "SELECT count(*) FROM value");
            QString keptAs, error;
            QVERIFY2(Backup::restore(copy, dbPath(), &keptAs, &error), qPrintable(error));
        }
        const QStringList kept = keptFiles();
        QCOMPARE(kept.size(), 3);
        QList<qint64> found;
        for (const QString &name : kept)
            found << scalar(data->filePath(name), "SELECT count(*) FROM value");
        // Compared by count, sorted, so the order of the kept names does not matter.
        std::sort(found.begin(), found.end());
        QCOMPARE(found, replaced);
    }

    // The message about a lost data.db points to a restore: it has to work without one.
    void restoreBringsBackALostDatabase()
    {
        QVERIFY(fill(dbPath()));
        const QString copy = data->filePath(QStringLiteral("copy.db"));
        QVERIFY(Backup::writeCopy(dbPath(), copy));
        // data.db removed altogether.
        QVERIFY(QFile::remove(dbPath()));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--restore"), copy, QStringLiteral("--yes")}, &err), 0);
        QVERIFY2(err.contains("3 records, 2 users, 2 programs, 2 plans"), err.constData());
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        // Nothing was replaced, so no .bak.
        QCOMPARE(keptFiles(), QStringList());
        // A window starts on the restored file.
        MainWindow window;
        QVERIFY(window.startOk);
    }

    void newerSchemaIsRefused()
    {
        QVERIFY(addRecords(dbPath(), 1, 2));
        // Provisioned files carry this program's version.
        const qint64 current = scalar(dbPath(), "PRAGMA user_version");
        QVERIFY(current > 0);
        const QString newer = data->filePath(QStringLiteral("newer.db"));
        QVERIFY(Backup::writeCopy(dbPath(), newer));
        // user_version one above the program's makes the copy newer.
        QVERIFY(exec(newer, qPrintable(QStringLiteral("PRAGMA user_version = %1").arg(current + 1))));
        Backup::Contents contents;
        QString error;
        QVERIFY(!Backup::inspect(newer, &contents, &error));
        QVERIFY2(error.contains(QStringLiteral("newer version")), qPrintable(error));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--restore"), newer, QStringLiteral("--yes")}, &err), 1);
        QVERIFY2(err.contains("newer version") && err.contains("Nothing was changed."), err.constData());
        QCOMPARE(keptFiles(), QStringList());

        // An older file is stamped when the program starts on it; a newer one is not opened.
        QVERIFY(exec(dbPath(), "PRAGMA user_version = 0"));
        {
            MainWindow window;
            QVERIFY(window.startOk);
        }
        QCOMPARE(scalar(dbPath(), "PRAGMA user_version"), current);
        QVERIFY(exec(dbPath(), qPrintable(QStringLiteral("PRAGMA user_version = %1").arg(current + 1))));
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        {
            MainWindow window;
            // A newer data.db stops the start with one message and keeps its version.
            QVERIFY(!window.startOk);
        }
        QCOMPARE(answers.seen().size(), 1);
        QVERIFY2(answers.seen().at(0).text.contains(QStringLiteral("newer version")),
                 qPrintable(answers.seen().at(0).text));
        QCOMPARE(scalar(dbPath(), "PRAGMA user_version"), current + 1);
    }

    void serverDatabaseLeavesBackupsToTheServer()
    {
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        // A PostgreSQL URL in settings: --backup refuses with exit 1, points to the server's tools
        // and writes no file.
        ini.write("database=postgresql://qa@db.example/koravex\n");
        ini.close();
        QVERIFY(Backup::serverInUse(data->path()));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--backup"), data->filePath(QStringLiteral("x.db"))}, &err), 1);
        QVERIFY2(err.contains("server's own backup tools"), err.constData());
        QVERIFY(!QFile::exists(data->filePath(QStringLiteral("x.db"))));
    }

    // Only a PostgreSQL URL names a server; any other text leaves data.db in charge of its copies.
    void onlyAServerUrlCountsAsServer_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("server");
        // Both postgresql and postgres, in either case, name a server.
        QTest::newRow("postgresql URL") << QByteArray("postgresql://qa@db.example/koravex") << true;
        QTest::newRow("postgres URL, upper case") << QByteArray("POSTGRES://qa@db.example/koravex") << true;
        QTest::newRow("empty") << QByteArray("") << false;
        // Blanks in quotes.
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
        QCOMPARE(Backup::serverInUse(data->path()), server);
    }
};

QTEST_MAIN(TestAppBackup)
#include "test_app_backup.moc"
