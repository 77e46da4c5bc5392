/*
 * Tests putting a copy of the database back, both from the window through
 * backupActions->restoreFrom and from the command line through run with --restore and --yes. Each
 * test writes a copy with Backup::writeCopy or --backup, changes the live data, then restores and
 * checks the record counts, the digest of data.db and the files kept beside it. Dialogs are
 * answered by a DialogAnswerer filled before the call, and its seen() list is then checked for
 * icon and text. A refused restore must leave data.db byte for byte as it was and keep no file. An
 * accepted one keeps the replaced data as a .bak file and appends an entry to the live audit
 * trail.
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

// Putting a copy back: checked before it replaces anything, the old data kept beside the
// database, the live trail left as it is.
class TestAppBackupRestore : public QObject, protected BackupFixture
{
    Q_OBJECT

private slots:
    // Each test function gets a new data directory, so backup copies and kept files from one test
    // never reach the next.
    void init()
    {
        data = std::make_unique<TestDataDir>();
        // The assertions compare English message text, so the settings are written with "en".
        data->writeSettings(QStringLiteral("en"));
    }

    // Releases the directory before the next init makes a new one.
    void cleanup() { data.reset(); }

    void restoreRefusesUnusableFiles_data()
    {
        // kind is passed to writeUnusable to build the bad file, and reason is a fragment the
        // refusal text must contain; the first two rows expect the same text.
        QTest::addColumn<QString>("kind");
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
        // The live data gets 3000 records, so the copy and the data are not trivially small.
        QVERIFY(addRecords(dbPath(), 1, 3000));
        const QString good = data->filePath(QStringLiteral("good.db"));
        // The good copy is written first because writeUnusable receives it and can derive the
        // damaged or altered files from a real copy.
        QVERIFY(Backup::writeCopy(dbPath(), good));
        const QString bad = data->filePath(QStringLiteral("bad.db"));
        writeUnusable(kind, bad, good);
        // The digest is taken before both attempts, and the check after the command line run shows
        // that neither the window nor the command line changed a byte.
        const QByteArray before = digest(dbPath());

        {
            MainWindow window;
            QVERIFY(window.startOk);
            // Privilege 1 passes the administrator check, so the refusal seen here can only come
            // from the file itself.
            window.recordPage->model()->privilege = 1;
            // Answers are queued before restoreFrom, because the dialogs are modal and appear
            // during that call.
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            answers.pressMessageBox(QMessageBox::Ok);
            QVERIFY(!window.backupActions->restoreFrom(bad));
            QVERIFY(answers.waitDone());
            QCOMPARE(answers.seen().at(0).icon, QMessageBox::Critical);
            QVERIFY2(answers.seen().at(0).text.contains(reason), qPrintable(answers.seen().at(0).text));
            QVERIFY(answers.seen().at(0).text.contains(QStringLiteral("Nothing was changed.")));
            // The window still shows the rows it showed before the failed attempt.
            QCOMPARE(window.recordPage->model()->rowCount(), 256);
        }
        QByteArray err;
        // The command line exits with 1, and its error output must be exactly one line holding the
        // refusal.
        QCOMPARE(run({QStringLiteral("--restore"), bad, QStringLiteral("--yes")}, &err), 1);
        QVERIFY2(err.contains("Nothing was changed.") && err.count('\n') == 1, err.constData());

        QCOMPARE(digest(dbPath()), before);
        // Nothing is kept, because the refusal comes before the old data would be set aside.
        QCOMPARE(keptFiles(), QStringList());
    }

    void restoreReplacesTheDataAndKeepsTheOld()
    {
        // 3 records go into the copy, and 5 more are added after it, so the live data holds 8.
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
            // Declining makes restoreFrom return false, and the question already quotes the copy's
            // own count of 3.
            QVERIFY(!window.backupActions->restoreFrom(backup));
            QVERIFY(answers.waitDone());
            QVERIFY(answers.seen().at(0).text.contains(QStringLiteral("Records: 3")));
            QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(8));
            QCOMPARE(keptFiles(), QStringList());
        }

        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // The first answer, Yes, goes to the question, and Ok goes to the information message that
        // follows, which is seen().at(1).
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        QVERIFY(window.backupActions->restoreFrom(backup));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(1).icon, QMessageBox::Information);

        // The window works on the restored data at once, and the old data is kept beside it.
        QCOMPARE(window.recordPage->model()->rowCount(), 3);
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        const QStringList kept = keptFiles();
        // Exactly one file is kept. Its name is data.db, fourteen digits and .bak, and it holds
        // the 8 records that were replaced.
        QCOMPARE(kept.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^data\\.db\\.\\d{14}\\.bak$")).match(kept.first()).hasMatch());
        QCOMPARE(scalar(data->filePath(kept.first()), "SELECT count(*) FROM value"), qint64(8));
        // The success message names the kept file, so the user can find it.
        QVERIFY(answers.seen().at(1).text.contains(kept.first()));

        // Still the same program: a deletion on the restored data is written.
        MySqlTableModel *records = window.recordPage->model();
        // Removing one row through the window's model and submitting it brings the restored file
        // from 3 to 2 records, which shows the model writes to the new data.db.
        QVERIFY(records->removeRows(0, 1));
        QVERIFY(records->submitAll());
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(2));
    }

    // A restore replaces the data but never the trail: the entries written after the backup stay,
    // and the restore itself is recorded with what was restored, from the window as from the
    // command line.
    void restoreKeepsTheLiveTrail_data()
    {
        // The same checks run once for a restore from the window and once for a restore from the
        // command line.
        QTest::addColumn<bool>("inWindow");
        QTest::newRow("window") << true;
        QTest::newRow("command line") << false;
    }

    void restoreKeepsTheLiveTrail()
    {
        QFETCH(bool, inWindow);
        QVERIFY(addRecords(dbPath(), 1, 3));
        // Audit entries are added before the copy is taken and again after it, so the live trail
        // holds entries the copy lacks.
        addEntries(1);
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        // The last hash in the copy's trail must appear in the restore entry as the backup trail
        // head.
        const QString backupHead = text(backup, "SELECT Hash FROM audit ORDER BY id DESC LIMIT 1");
        QVERIFY(!backupHead.isEmpty());
        QVERIFY(addRecords(dbPath(), 2, 5));
        addEntries(2);
        // The live entry with id 3 is read before the restore and must be identical afterwards.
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
            QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), 0);
        }
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        // The later entries are still there, unchanged, and the restore follows them.
        QCOMPARE(text(dbPath(), "SELECT Hash FROM audit WHERE id = 3"), liveHead);
        const qint64 last = scalar(dbPath(), "SELECT max(id) FROM audit");
        // The restore entry follows the live entries, so its id is 4 or more.
        QVERIFY(last >= 4);
        QCOMPARE(text(dbPath(), "SELECT Event FROM audit ORDER BY id DESC LIMIT 1"), QStringLiteral("data restored"));
        const QJsonObject details =
            QJsonDocument::fromJson(text(dbPath(), "SELECT Details FROM audit ORDER BY id DESC LIMIT 1").toUtf8()).object();
        // The details name the copy by its absolute path and by the hex SHA-256 of its bytes.
        QCOMPARE(details.value(QStringLiteral("file")).toString(), QFileInfo(backup).absoluteFilePath());
        QCOMPARE(details.value(QStringLiteral("sha256")).toString(), QString::fromLatin1(digest(backup).toHex()));
        // Counts before and after are recorded: 8 live records replaced by the 3 from the copy.
        QCOMPARE(details.value(QStringLiteral("before")).toObject().value(QStringLiteral("records")).toInteger(), 8);
        QCOMPARE(details.value(QStringLiteral("after")).toObject().value(QStringLiteral("records")).toInteger(), 3);
        QCOMPARE(details.value(QStringLiteral("backup trail head")).toObject().value(QStringLiteral("hash")).toString(),
                 backupHead);
        {
            // The scope ends the QSqlDatabase handle before the default connection is closed.
            QSqlDatabase db = data->openDefaultDatabase();
            // The whole live trail, including the new restore entry, must still verify as intact.
            QVERIFY(AuditLog::verify(db).intact());
        }
        TestDataDir::closeDefaultDatabase();
    }

    // A backup whose own trail was tampered with is refused, with the reason, and nothing changes.
    void restoreRefusesABackupWithABrokenTrail_data()
    {
        // tampering is SQL run directly on the copy, and reason is what the refusal must mention.
        QTest::addColumn<QString>("tampering");
        QTest::addColumn<QString>("reason");
        // This row drops the update guard, edits entry 1 and recreates the guard unchanged, so
        // only the trail's hashes can reveal the edit.
        QTest::newRow("entry edited")
            << "DROP TRIGGER audit_no_update; UPDATE audit SET Details = '{}' WHERE id = 1; CREATE TRIGGER "
               "audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'audit entries cannot be changed'); END"
            << "broken at entry 1";
        // This row drops both guards and edits nothing, so the refusal must name the missing
        // triggers.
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
        // The raw sqlite3 API alters the copy outside the program, and sqlite3_exec runs all
        // statements of the string in turn.
        QCOMPARE(sqlite3_open(QFile::encodeName(backup).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, tampering.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(addRecords(dbPath(), 2, 5));
        const QByteArray before = digest(dbPath());
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), 1);
        QVERIFY2(err.contains(reason.toUtf8()), err.constData());
        QCOMPARE(digest(dbPath()), before);
        QCOMPARE(keptFiles(), QStringList());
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
        // The copy is made with --backup, and that copy carries one checkpoint.
        QCOMPARE(run({QStringLiteral("--backup"), backup}), 0);
        QCOMPARE(carried(backup).size(), 1);
        QVERIFY(addRecords(dbPath(), 2, 5));
        if (lost)
            QVERIFY(QFile::remove(dbPath()));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--restore"), backup, QStringLiteral("--yes")}, &err), 0);
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        // The restored data.db has no audit_checkpoint table, and --verify on it still succeeds.
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM sqlite_master WHERE name = 'audit_checkpoint'"), qint64(0));
        QCOMPARE(run({QStringLiteral("--verify")}, &err), 0);
    }

    // Before the data is replaced, the question shows what the copy holds beside what the data
    // holds now, and when the copy was written.
    void restoreQuestionComparesTheCopyWithTheData()
    {
        // fill gives 3 records, 2 users, 2 programs and 2 plans, the counts the question must show
        // for the copy.
        QVERIFY(fill(dbPath()));
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        // A fixed modification time is set on the copy, because the question reports that time as
        // when the copy was written.
        const QDateTime written(QDate(2026, 3, 4), QTime(10, 20));
        {
            QFile f(backup);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(written, QFileDevice::FileModificationTime));
        }
        QVERIFY(addRecords(dbPath(), 2, 5));
        // After this line the live data has 8 records, 3 users, unchanged programs and no plans.
        QVERIFY(exec(dbPath(), "INSERT INTO userid VALUES ('Carol', ''); DELETE FROM plan"));

        MainWindow window;
        QVERIFY(window.startOk);
        window.recordPage->model()->privilege = 1;
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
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

    void restoreInTheWindowNeedsTheAdministrator()
    {
        QVERIFY(addRecords(dbPath(), 1, 3));
        const QString backup = data->filePath(QStringLiteral("backup.db"));
        QVERIFY(Backup::writeCopy(dbPath(), backup));
        QVERIFY(addRecords(dbPath(), 2, 5));
        MainWindow window;
        QVERIFY(window.startOk);
        // A new window starts with privilege 0, so the restore is refused and only the Ok of the
        // refusal message is needed.
        QCOMPARE(window.recordPage->model()->privilege, 0);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QVERIFY(!window.backupActions->restoreFrom(backup));
        QVERIFY(answers.waitDone());
        QVERIFY2(answers.seen().at(0).text.contains(QStringLiteral("administrator")),
                 qPrintable(answers.seen().at(0).text));
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(8));
        QCOMPARE(keptFiles(), QStringList());
    }

    void restoresWithinOneSecondKeepEachOld()
    {
        // Worked example: 2 records in the copy. Pass 0 adds 1 record (3) and restores to 2, pass
        // 1 adds 2 (4), pass 2 adds 3 (5), so replaced is 3, 4, 5.
        QVERIFY(addRecords(dbPath(), 1, 2));
        const QString copy = data->filePath(QStringLiteral("copy.db"));
        QVERIFY(Backup::writeCopy(dbPath(), copy));
        // Each restore keeps what it replaced: 3, 4 and 5 records, none written over by the next.
        QList<qint64> replaced;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(addRecords(dbPath(), 2, 1 + i));
            replaced << scalar(dbPath(), "SELECT count(*) FROM value");
            QString keptAs, error;
            // The three restores run back to back, yet each kept file must get its own name.
            QVERIFY2(Backup::restore(copy, dbPath(), &keptAs, &error), qPrintable(error));
        }
        const QStringList kept = keptFiles();
        QCOMPARE(kept.size(), 3);
        QList<qint64> found;
        for (const QString &name : kept)
            found << scalar(data->filePath(name), "SELECT count(*) FROM value");
        // keptFiles need not list the files in the order they were written, so the counts are
        // sorted before the comparison.
        std::sort(found.begin(), found.end());
        QCOMPARE(found, replaced);
    }

    // The message about a lost data.db points to a restore: it has to work without one.
    void restoreBringsBackALostDatabase()
    {
        QVERIFY(fill(dbPath()));
        const QString copy = data->filePath(QStringLiteral("copy.db"));
        QVERIFY(Backup::writeCopy(dbPath(), copy));
        // data.db is removed after the copy is made, so the restore has no live data to replace.
        QVERIFY(QFile::remove(dbPath()));
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--restore"), copy, QStringLiteral("--yes")}, &err), 0);
        // The summary line reports the restored counts.
        QVERIFY2(err.contains("3 records, 2 users, 2 programs, 2 plans"), err.constData());
        QCOMPARE(scalar(dbPath(), "SELECT count(*) FROM value"), qint64(3));
        // Nothing is kept, because there was no data to replace.
        QCOMPARE(keptFiles(), QStringList());
        MainWindow window;
        // The program starts normally on the restored file.
        QVERIFY(window.startOk);
    }

    void newerSchemaIsRefused()
    {
        QVERIFY(addRecords(dbPath(), 1, 2));
        // Provisioned files carry this program's version.
        const qint64 current = scalar(dbPath(), "PRAGMA user_version");
        // A user_version above 0 shows the provisioned file carries this program's version.
        QVERIFY(current > 0);
        const QString newer = data->filePath(QStringLiteral("newer.db"));
        QVERIFY(Backup::writeCopy(dbPath(), newer));
        // The copy is stamped one version above the program, which makes it newer than the program
        // knows.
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
            // Starting on a file stamped 0 raises its user_version back to the program's own.
            MainWindow window;
            QVERIFY(window.startOk);
        }
        QCOMPARE(scalar(dbPath(), "PRAGMA user_version"), current);
        QVERIFY(exec(dbPath(), qPrintable(QStringLiteral("PRAGMA user_version = %1").arg(current + 1))));
        DialogAnswerer answers;
        // The only dialog expected at start is the refusal, answered with Ok.
        answers.pressMessageBox(QMessageBox::Ok);
        {
            MainWindow window;
            QVERIFY(!window.startOk);
        }
        QCOMPARE(answers.seen().size(), 1);
        QVERIFY2(answers.seen().at(0).text.contains(QStringLiteral("newer version")),
                 qPrintable(answers.seen().at(0).text));
        // The refused file keeps its newer stamp.
        QCOMPARE(scalar(dbPath(), "PRAGMA user_version"), current + 1);
    }
};

QTEST_MAIN(TestAppBackupRestore)
#include "test_app_backup_restore.moc"
