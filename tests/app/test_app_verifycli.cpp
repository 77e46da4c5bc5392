/*
 * Runs the built program as a separate process with `--verify`, after a test data folder got three
 * audit entries through AuditLog. It then tampers with the database, the site key or the file
 * itself and checks the exit code, the text on standard error and how many checkpoints
 * AuditAnchors finds afterwards. The run helper strips the display variables and collects output,
 * while the sql helper edits data.db through the SQLite C library, outside Qt's connections. In
 * the rows here, 0 means intact, 1 a broken or dropped trail, and 2 a run that could not check at
 * all.
 */
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

// `koravex --verify` as a nightly job runs it: no display, the count and the first broken entry on
// standard error, and an exit code for each outcome.
class TestAppVerifyCli : public QObject
{
    Q_OBJECT

private:
    // Returns the exit code, or -1 when the process is still running after 60 seconds or did not
    // end normally; output is read only once it has finished.
    static int run(const QStringList &arguments, QByteArray *errorOutput = nullptr, QByteArray *output = nullptr)
    {
        QProcess p;
        // Starts from the test's own environment and removes just the two display variables, so
        // nothing else differs from what the test process sees.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without a display, as from cron.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), arguments);
        if (!p.waitForFinished(60000))
            return -1;
        if (errorOutput)
            *errorOutput = p.readAllStandardError();
        if (output)
            *output = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static void sql(const QString &file, const QString &statements)
    {
        sqlite3 *db = nullptr;
        // Opened read-write without the create flag, so a missing file fails here instead of
        // becoming an empty database.
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        char *message = nullptr;
        const int rc = sqlite3_exec(db, statements.toUtf8().constData(), nullptr, nullptr, &message);
        // The message is copied before sqlite3_free, and the handle is closed before the check, so
        // a failing statement still releases both.
        const QString why = message ? QString::fromUtf8(message) : QString();
        sqlite3_free(message);
        sqlite3_close(db);
        QVERIFY2(rc == SQLITE_OK, qPrintable(why));
    }

private slots:
    // Each row names one change made between two runs, the exit code the second run must give and
    // a piece of its standard error.
    void exitCodes_data()
    {
        QTest::addColumn<QString>("change");  // "sql:" statements, "remove:" or "text:" a file
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("intact") << "" << 0 << QByteArray("3 entries, none broken");
        // The no-update trigger goes first so the edit reaches the table; entry 2 of the three
        // must then be reported as the first broken one.
        QTest::newRow("entry edited")
            << "sql:DROP TRIGGER audit_no_update; UPDATE audit SET Details = '{}' WHERE id = 2" << 1
            << QByteArray("3 entries, first broken: 2");
        // Removing the last entry and lowering the autoincrement counter to 2 makes the table look
        // like a complete trail of two, yet entry 3 must still be reported as broken.
        QTest::newRow("last entry removed, counter lowered")
            << "sql:DROP TRIGGER audit_no_delete; DELETE FROM audit WHERE id = 3; "
               "UPDATE sqlite_sequence SET seq = 2 WHERE name = 'audit'"
            << 1 << QByteArray("first broken: 3");
        QTest::newRow("trail dropped") << "sql:DROP TABLE audit" << 1 << QByteArray("missing");
        // The code-2 rows cannot be checked at all; for a file that is not a database only the
        // program's prefix on standard error is required.
        QTest::newRow("site key missing") << "remove:audit.key" << 2 << QByteArray("site key");
        QTest::newRow("no database") << "remove:data.db" << 2 << QByteArray("no database");
        QTest::newRow("not a database") << "text:data.db" << 2 << QByteArray("koravex:");
    }

    void exitCodes()
    {
        QFETCH(QString, change);
        QFETCH(int, code);
        QFETCH(QByteArray, says);
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        {
            // The block ends the local handle before the default connection is closed, so the test
            // process no longer holds data.db when the child opens it.
            QSqlDatabase db = data.openDefaultDatabase();
            for (int i = 1; i <= 3; ++i)
                QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{"rows", i}}));
        }
        TestDataDir::closeDefaultDatabase();
        // A first run finds the trail intact and leaves a checkpoint of it.
        QByteArray err;
        QCOMPARE(run({QStringLiteral("--verify")}, &err), 0);
        QCOMPARE(AuditAnchors::loadCheckpoints(data.path()).size(), 1);

        // section from index 1 keeps everything after the first colon, so SQL containing further
        // colons stays whole; the empty change of the intact row matches no branch and leaves the
        // data untouched.
        const QString argument = change.section(QLatin1Char(':'), 1);
        if (change.startsWith(QLatin1String("sql:"))) {
            sql(data.filePath(QStringLiteral("data.db")), argument);
        } else if (change.startsWith(QLatin1String("remove:"))) {
            QVERIFY(QFile::remove(data.filePath(argument)));
        } else if (change.startsWith(QLatin1String("text:"))) {
            QFile f(data.filePath(argument));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("Location,Surface\nKitchen,Sink\n");
        }
        // err is reused and overwritten with this second run's standard error.
        QCOMPARE(run({QStringLiteral("--verify")}, &err), code);
        QVERIFY2(err.contains(says), err.constData());
        // A trail not found intact leaves no checkpoint behind that would bless it.
        QCOMPARE(AuditAnchors::loadCheckpoints(data.path()).size(), code == 0 ? 2 : 1);
    }

    // `--verify FILE` checks that file and leaves data.db and its checkpoints alone.
    void fileArgument_data()
    {
        // Angle-bracket placeholders stand for paths made at run time and are replaced below; a
        // second file name is a usage error with code 2.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("backup file") << QStringList{"--verify", "<copy>"} << 0 << QByteArray("3 entries, none broken");
        QTest::newRow("no such file") << QStringList{"--verify", "<missing>"} << 2 << QByteArray("no database");
        QTest::newRow("not a database") << QStringList{"--verify", "<text>"} << 2 << QByteArray("koravex:");
        QTest::newRow("second file") << QStringList{"--verify", "<copy>", "<copy>"} << 2
                                     << QByteArray("unexpected argument");
    }

    void fileArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QByteArray, says);
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        {
            QSqlDatabase db = data.openDefaultDatabase();
            for (int i = 1; i <= 3; ++i)
                QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{"rows", i}}));
        }
        TestDataDir::closeDefaultDatabase();
        // A separate folder, so a checkpoint written beside the copy would show up as a file
        // there.
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath(QStringLiteral("copy.db"));
        // Copied only after the default connection was closed, so the copy holds all three
        // entries.
        QVERIFY(QFile::copy(data.filePath(QStringLiteral("data.db")), copy));
        QFile text(elsewhere.filePath(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Location,Surface\nKitchen,Sink\n");
        text.close();
        arguments.replaceInStrings(QStringLiteral("<copy>"), copy);
        arguments.replaceInStrings(QStringLiteral("<missing>"), elsewhere.filePath(QStringLiteral("gone.db")));
        arguments.replaceInStrings(QStringLiteral("<text>"), text.fileName());
        QByteArray err;
        QCOMPARE(run(arguments, &err), code);
        QVERIFY2(err.contains(says), err.constData());
        // Neither the copy's folder nor the data folder gets a checkpoint from checking a file.
        QVERIFY(!QFileInfo::exists(AuditAnchors::checkpointFile(elsewhere.path())));
        // No `--verify` ran on the data folder in this test, so it must still have no checkpoint.
        QCOMPARE(AuditAnchors::loadCheckpoints(data.path()).size(), 0);
    }

    // Exit code 0 and the option named on standard output are all that is checked.
    void helpListsIt()
    {
        TestDataDir data;
        QByteArray out;
        QCOMPARE(run({QStringLiteral("--help")}, nullptr, &out), 0);
        QVERIFY2(out.contains("--verify"), out.constData());
    }
};

QTEST_MAIN(TestAppVerifyCli)
#include "test_app_verifycli.moc"
