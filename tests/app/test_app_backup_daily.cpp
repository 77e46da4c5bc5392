/*
 * Tests for the backup side of the program: where the Back up file dialog opens, the copy written
 * on its own each day, and the last-backup label in the status bar. Each test gets a fresh data
 * folder from the fixture's `data` member through `init`. Most tests then change `settings.ini` by
 * appending lines before a `MainWindow` or a `Backup` call reads them. The daily copy is checked
 * in two ways: through `Backup::runDaily` directly, and through the window's `BackupActions` by
 * waiting on `waitForDaily` or spying on `dailyFinished`. That signal's first argument is the
 * copy's path and its second is the error text.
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

// The copies the program takes by itself each day, where the file dialogs open, and what the
// status bar says about the last copy.
class TestAppBackupDaily : public QObject, protected BackupFixture
{
    Q_OBJECT

private slots:
    // Runs before every test, so no settings line or backup file carries over from one test to the
    // next.
    void init()
    {
        // A new `TestDataDir` gives each test an empty data folder.
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
    }

    // Dropping the `TestDataDir` ends this test's data folder, so the next `init` starts from
    // nothing.
    void cleanup() { data.reset(); }

    // Appends `backupKeep=0`, which `windowStartsTheDailyCopy` shows stops the window from writing
    // a daily copy. Tests call it before opening a window, so no copy runs behind their back and
    // changes the folder or the label.
    void turnDailyCopiesOff() const
    {
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("backupKeep=0\n");
    }

    // Where the file dialogs open. A new PC often has no Documents folder; a folder chosen once
    // outside the data folder is proposed again while it exists.
    void proposedFolder_data()
    {
        // A data row picks a remembered folder by a short name. The `folders` table in
        // `proposedFolder` turns that name into a real path, and also turns the expected name into
        // one.
        QTest::addColumn<bool>("documents");
        QTest::addColumn<QString>("remembered");  // "", "outside", "inside", "gone"
        QTest::addColumn<QString>("expected");    // "home", "documents", "outside"
        QTest::newRow("no Documents, nothing remembered") << false << "" << "home";
        QTest::newRow("Documents, nothing remembered") << true << "" << "documents";
        QTest::newRow("no Documents, a folder outside") << false << "outside" << "outside";
        QTest::newRow("Documents, a folder outside") << true << "outside" << "outside";
        // A remembered folder inside the data folder is not proposed, and there is no Documents
        // folder here. So the proposal falls back to home.
        QTest::newRow("a folder inside the data folder") << false << "inside" << "home";
        // The remembered folder no longer exists, so Documents is proposed instead, as if nothing
        // were remembered.
        QTest::newRow("a folder since removed") << true << "gone" << "documents";
    }

    void proposedFolder()
    {
        QFETCH(bool, documents);
        QFETCH(QString, remembered);
        QFETCH(QString, expected);
        // A temporary HOME holds a folder standing for a stick outside the data folder, and a
        // Documents folder only when the row asks for one.
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("stick/backups")));
        if (documents)
            QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Documents")));
        // Keeps the old values so the scope guard can restore them. The guard also runs when a
        // QVERIFY returns early, so later tests see the real HOME.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        // No user-dirs.dirs there: Documents is $HOME/Documents.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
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
        // An empty `remembered` writes nothing, which covers the case of no folder ever chosen.
        if (!remembered.isEmpty())
            QVERIFY(AppSettings::remember(data->path(), QString::fromLatin1(AppSettings::lastBackupFolderKey),
                                          folders.value(remembered)));
        // Both sides go through `canonicalPath`, so a trailing slash or a symlinked temp path does
        // not make equal folders compare unequal.
        QCOMPARE(QDir(BackupActions::proposedFolder(data->path())).canonicalPath(),
                 QDir(folders.value(expected)).canonicalPath());
    }

    // A copy written outside the data folder names the folder proposed next time; one written
    // inside it (beside the daily copies) does not, and the folder proposed before stays.
    void backupRemembersTheFolderOutsideTheDataFolder()
    {
        // With no daily copy running, the only copies are the two written here.
        turnDailyCopiesOff();
        QTemporaryDir stick;
        MainWindow window;
        QVERIFY(window.startOk);
        const QString key = QString::fromLatin1(AppSettings::lastBackupFolderKey);
        {
            // The answerer presses Ok on the message box that `backUpTo` raises when done. Each
            // answerer is scoped, so it is gone before the next copy is taken.
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            QVERIFY(window.backupActions->backUpTo(stick.filePath(QStringLiteral("copy.db"))));
            QVERIFY(answers.waitDone());
        }
        // A copy on the stick remembers the stick's folder, not the file's full path.
        QCOMPARE(QDir(AppSettings::remembered(data->path(), key).toString()).canonicalPath(),
                 QDir(stick.path()).canonicalPath());
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            // This copy is written beside the data files, inside the data folder. The remembered
            // folder must stay the stick's.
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
        // `backUp` opens the real file dialog. The handler reads the folder the dialog starts in,
        // then rejects it, so no file is chosen.
        DialogAnswerer answers;
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            // Any other widget is left alone; only the file dialog counts as answered.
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

    // The status bar says when a copy was last written, whichever way, and still says so after a
    // restart; without any copy it says that there is none.
    void statusBarShowsTheLastBackup_data()
    {
        // Each row names one way the last copy came about, or `none`.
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
        // Only the `daily` row wants the automatic copy. In every other row it would overwrite the
        // label with the time of a copy the row did not ask for.
        if (how != QLatin1String("daily"))
            turnDailyCopiesOff();
        // The lower bound starts one second back, so a copy written in the same second as this
        // line still counts.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QString expected = QStringLiteral("No backup taken yet");
        if (how == QLatin1String("command line")) {
            QByteArray err;
            // Runs the program with `--backup`, outside any window. The label must then learn of
            // this copy from what was left on disk or in the settings.
            QCOMPARE(run({QStringLiteral("--backup"), data->filePath(QStringLiteral("cli.db"))}, &err), 0);
        } else if (how == QLatin1String("old daily") || how == QLatin1String("remembered")) {
            // Gives an old daily copy a fixed modification time. The label must show that file
            // time when nothing newer is remembered.
            const QDateTime fileTime(QDate(2026, 1, 2), QTime(3, 4));
            QVERIFY(QDir().mkpath(Backup::dailyFolder(data->path())));
            const QString old = Backup::dailyFolder(data->path()) + QStringLiteral("data-20260102.db");
            QVERIFY(Backup::writeCopy(dbPath(), old));
            QFile f(old);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(fileTime, QFileDevice::FileModificationTime));
            expected = QStringLiteral("Last backup: 2026-01-02 03:04");
            if (how == QLatin1String("remembered")) {
                // A remembered time later than the file's wins. It is stored in UTC and shown in
                // local time, so the expected text goes through `toLocalTime` too.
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
                QSignalSpy finished(window.backupActions, &BackupActions::dailyFinished);
                // Waits up to 20 seconds for the window's own daily copy. A non-empty first
                // argument is the path of the copy it wrote.
                QVERIFY(finished.wait(20000));
                QVERIFY(!finished.at(0).at(0).toString().isEmpty());
            }
            const QString shown = window.backupActions->lastBackupLabel->text();
            QVERIFY(window.backupActions->lastBackupLabel->isVisibleTo(&window));
            // Rows with a fixed expected text compare exactly. The rows that wrote a copy just now
            // (window, command line, daily) can only be checked against a time range.
            if (how == QLatin1String("none") || expected != QLatin1String("No backup taken yet")) {
                QCOMPARE(shown, expected);
            } else {
                // Written by this test just now.
                QVERIFY2(shown.startsWith(QStringLiteral("Last backup: ")), qPrintable(shown));
                // Skips the 13 characters of "Last backup: " and parses the rest, which has no
                // seconds.
                const QDateTime at = QDateTime::fromString(shown.mid(13), format);
                // The label drops seconds, so the lower bound is moved back to the end of the
                // previous minute. For example, with `before` at 10:15:42 the bound becomes
                // 10:14:59, and a label of "10:15" parses as 10:15:00, which passes.
                QVERIFY2(at.isValid() && at >= before.addSecs(-before.time().second() - 1)
                             && at <= QDateTime::currentDateTime(),
                         qPrintable(shown));
                // The second window must show exactly what the first one showed.
                expected = shown;
            }
        }
        // After a restart the window says the same.
        MainWindow again;
        QVERIFY(again.startOk);
        // Waits for any daily copy the new window starts, so the label is read after it settles.
        again.backupActions->waitForDaily();
        QCOMPARE(again.backupActions->lastBackupLabel->text(), expected);
    }

    void dailyCopiesRotate()
    {
        // The source holds 50 records, which lets the new copy's contents be counted.
        QVERIFY(addRecords(dbPath(), 1, 50));
        QDir dir;
        const QString folder = Backup::dailyFolder(data->path());
        QVERIFY(dir.mkpath(folder));
        // Four older copies, plus a `.part` leftover and a file the copies do not own.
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
        // With a keep of 3, today's copy counts toward the three. The two oldest copies go and the
        // two newest old ones stay. The `.part` file is removed, and `notes.txt` is kept because
        // it is not a copy.
        QCOMPARE(Backup::runDaily(data->path(), 3, nullptr, &error), folder + today);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 QStringList({"data-20200103.db", "data-20200104.db", today, "notes.txt"}));
        QCOMPARE(scalar(folder + today, "SELECT count(*) FROM value"), qint64(50));

        // Once a day only; a smaller number keeps fewer; 0 writes nothing and keeps everything.
        QVERIFY(addRecords(dbPath(), 1, 10));
        // A second run on the same day writes nothing and returns an empty path. The lower keep of
        // 2 still prunes down to `20200104` plus today's copy.
        QCOMPARE(Backup::runDaily(data->path(), 2, nullptr, &error), QString());
        QCOMPARE(QDir(folder).entryList({"data-*"}, QDir::Files, QDir::Name), QStringList({"data-20200104.db", today}));
        // Today's copy still holds 50 records, not 60, because it was not rewritten.
        QCOMPARE(scalar(folder + today, "SELECT count(*) FROM value"), qint64(50));
        QVERIFY(QFile::remove(folder + today));
        // A keep of 0 writes no new copy, even with today's copy removed, and deletes none of the
        // old ones.
        QCOMPARE(Backup::runDaily(data->path(), 0, nullptr, &error), QString());
        QCOMPARE(QDir(folder).entryList({"data-*"}, QDir::Files, QDir::Name), QStringList({"data-20200104.db"}));
    }

    void dailyCopySurvivesAKill()
    {
        // A large source makes the copy take long enough that a kill can land partway through it.
        QVERIFY(addRecords(dbPath(), 1, 150000, 10000));
        const QString folder = Backup::dailyFolder(data->path());
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        // Each delay kills the started program at a different point, from before the copy starts
        // to after it ends.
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
        // Whatever the kills left in the folder, one normal run leaves only today's copy there.
        QCOMPARE(Backup::runDaily(data->path(), 7, nullptr, &error), folder + today);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({today}));
    }

    void windowStartsTheDailyCopy()
    {
        {
            // With the settings as `init` wrote them, opening a window writes today's copy.
            // `waitForDaily` keeps the window alive until the copy is done.
            MainWindow window;
            QVERIFY(window.startOk);
            window.backupActions->waitForDaily();
        }
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QVERIFY(QFile::exists(Backup::dailyFolder(data->path()) + today));
        QVERIFY(QFile::remove(Backup::dailyFolder(data->path()) + today));

        // Same as `turnDailyCopiesOff`: with `backupKeep=0`, the next window writes no copy.
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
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
        // `<other>` stands for a temporary folder made in the test, because its path is not known
        // until then.
        QTest::addColumn<QString>("expected");  // relative to the data folder, or "<other>/..."
        QTest::newRow("absent") << QString() << QStringLiteral("backups/");
        QTest::newRow("empty") << QStringLiteral("backupFolder=\n") << QStringLiteral("backups/");
        QTest::newRow("relative") << QStringLiteral("backupFolder=copies/daily\n") << QStringLiteral("copies/daily/");
        QTest::newRow("absolute") << QStringLiteral("backupFolder=<other>/share\n") << QStringLiteral("<other>/share/");
        QTest::newRow("absolute, trailing slash")
            << QStringLiteral("backupFolder=<other>/disk/\n") << QStringLiteral("<other>/disk/");
    }

    void dailyCopyGoesToTheBackupFolder()
    {
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QTemporaryDir other;
        QVERIFY(other.isValid());
        setting.replace(QStringLiteral("<other>"), other.path());
        // Relative and empty settings resolve under the data folder. Absolute ones are used as
        // given, and a trailing slash is not doubled.
        expected = expected.startsWith(QStringLiteral("<other>")) ? expected.replace(QStringLiteral("<other>"), other.path())
                                                                  : data->path() + expected;
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write(setting.toUtf8());
        ini.close();
        QVERIFY(addRecords(dbPath(), 1, 20));

        // `dailyFolder` always ends with a separator, so file names can be appended straight on.
        QCOMPARE(Backup::dailyFolder(data->path()), expected);
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QString error;
        QCOMPARE(Backup::runDaily(data->path(), 3, nullptr, &error), expected + today);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(scalar(expected + today, "SELECT count(*) FROM value"), qint64(20));
        // When the setting moves the copies elsewhere, the default `backups/` folder must get no
        // copy.
        if (expected != data->path() + QStringLiteral("backups/"))
            QVERIFY(!QFileInfo::exists(data->path() + QStringLiteral("backups/") + today));
    }

    // data.db damaged: its copy is damaged alike, and must not push the sound older ones out.
    void dailyCopyThatFailsItsCheckKeepsTheOlder()
    {
        // 3000 records and an extra index give the database enough pages for the index to have its
        // own root page to damage.
        QVERIFY(addRecords(dbPath(), 1, 3000));
        QVERIFY(exec(dbPath(), "CREATE INDEX damaged_soon ON value(Location, Surface, Notes)"));
        const QString folder = Backup::dailyFolder(data->path());
        QVERIFY(QDir().mkpath(folder));
        const QStringList old = {"data-20200101.db", "data-20200102.db", "data-20200103.db"};
        for (const QString &name : old)
            QVERIFY(Backup::writeCopy(dbPath(), folder + name));

        // SQLite numbers pages from 1, so page `root` starts at byte `(root - 1) * pageSize`. For
        // example, root 5 with 4096-byte pages starts at byte 16384. The write lands 20 bytes into
        // that page.
        const qint64 root = scalar(dbPath(), "SELECT rootpage FROM sqlite_master WHERE name = 'damaged_soon'");
        const qint64 pageSize = scalar(dbPath(), "PRAGMA page_size");
        QVERIFY(root > 1 && pageSize > 0);
        {
            QFile file(dbPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek((root - 1) * pageSize + 20));
            // 200 bytes of 0xff spoil the index page, but the file stays readable enough to copy.
            file.write(QByteArray(200, '\xff'));
        }

        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        QString error;
        // The copy fails its check, so `runDaily` returns no path and reports the failure. With a
        // keep of 2, none of the three sound copies is pushed out.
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
        // Today's and tomorrow's names are both needed, to tell the copy taken at start from the
        // one taken at the day change.
        const QString todays = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        const QString next = QStringLiteral("data-%1.db").arg(tomorrow.toString(QStringLiteral("yyyyMMdd")));
        MainWindow window;
        QVERIFY(window.startOk);
        QSignalSpy finished(window.backupActions, &BackupActions::dailyFinished);
        window.backupActions->waitForDaily();
        // The copy taken at start must be the only one so far, and it must hold the first 5
        // records.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toString(), folder + todays);
        finished.clear();
        // Seven more records, so the next day's copy (12 records) can be told apart from today's
        // copy (5 records).
        QVERIFY(addRecords(dbPath(), 1, 7));

        QVERIFY(window.backupActions->dayWatch);
        // Shortens the day-change check to 20 ms, so the waits below cover many checks.
        window.backupActions->dayWatch->setInterval(20);
        // The same day: nothing more.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 0);
        // Replaces the clock `BackupActions` reads the date from. The next check sees a new day
        // and starts a copy for it.
        window.backupActions->today = [tomorrow] { return tomorrow; };
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(finished.at(0).at(0).toString(), folder + next);
        // The new copy holds all 12 records, and today's copy is left as it was.
        QCOMPARE(scalar(folder + next, "SELECT count(*) FROM value"), qint64(12));
        QCOMPARE(scalar(folder + todays, "SELECT count(*) FROM value"), qint64(5));
        // Once for that day too.
        QTest::qWait(200);
        // Later checks on the same pretend day start no further copy.
        QCOMPARE(finished.count(), 1);
    }

    // A daily copy that cannot be made is said in the window, not only in a log nobody reads.
    void windowTellsAFailedDailyCopy()
    {
        // A folder below a plain file can never be made.
        QFile blocker(data->filePath(QStringLiteral("blocker")));
        // An empty file named `blocker` means `blocker/copies` can never be made as a folder.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QFile ini(data->filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        ini.write("backupFolder=blocker/copies\n");
        ini.close();

        MainWindow window;
        QVERIFY(window.startOk);
        QSignalSpy finished(window.backupActions, &BackupActions::dailyFinished);
        window.backupActions->waitForDaily();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // A failed copy still emits `dailyFinished`, with the error text as its second argument.
        QVERIFY(!finished.at(0).at(1).toString().isEmpty());
        QMessageBox *told = nullptr;
        // Looks for a shown message box about the daily copy. The text must also name the folder,
        // so the user can see what went wrong.
        for (QMessageBox *box : window.findChildren<QMessageBox *>()) {
            if (box->isVisible() && box->text().contains(QStringLiteral("daily copy")))
                told = box;
        }
        QVERIFY(told);
        QVERIFY2(told->text().contains(QStringLiteral("copies")), qPrintable(told->text()));
        // Closes the box, which this test left open without an answerer.
        told->close();
    }
};

// Makes the application object the windows need and runs each private slot as a test.
QTEST_MAIN(TestAppBackupDaily)
#include "test_app_backup_daily.moc"
