#include "app/mainwindow.h"
#include "app/databasepreparation.h"
#include "app/tabwidget.h"
#include "tests/support/dialoganswerer.h"
#include "records/recordmanage.h"
#include "store/mysqltablemodel.h"
#include "store/indexbuilder.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QThread>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <sqlite3.h>

// Start-up: the three refusals in their fixed order, the language handling, and the guard
// against a second instance that a crashed first instance must not leave behind.
class TestAppStartup : public QObject
{
    Q_OBJECT

private:
    // Starts the real program as a separate process on the given data folder and waits until
    // it holds the single-instance guard.
    static bool startFirstInstance(QProcess &process, const TestDataDir &data)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORAVEX_DATA_DIR"), data.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(TestPaths::binary(), {});
        if (!process.waitForStarted(10000))
            return false;
        return QTest::qWaitFor([&] { return QFile::exists(data.filePath(QStringLiteral("ATP.lock"))); }, 15000);
    }

    // An older data.db: records, and two of the record table's indexes missing.
    static void makeOlderDatabase(const TestDataDir &data, int records)
    {
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP INDEX value_identity")));
        QVERIFY(q.exec(QStringLiteral("DROP INDEX value_chronology")));
        QVERIFY(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                      "INSERT INTO value (vindex, UserID, Location, Result, RLU, TestTime, TestDate) "
                                      "SELECT i, 'User' || (i % 7), 'Room ' || (i % 13), i % 3, i, "
                                      "printf('%02d:%02d:00', i / 60 % 24, i % 60), date('2024-01-01', '+' || (i % 365) || ' days') "
                                      "FROM n")
                               .arg(records)));
        q.finish();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    static QStringList valueIndexes(const QString &file)
    {
        QString integrity;
        QStringList names = TestDataDir::valueIndexesOf(file, &integrity);
        if (integrity != QLatin1String("ok"))
            names << QStringLiteral("integrity check: ") + integrity;
        return names;
    }

    // Another program reading the file: its lock keeps any index from being committed.
    struct Reader
    {
        sqlite3 *db = nullptr;
        explicit Reader(const QString &file)
        {
            sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
            sqlite3_exec(db, "BEGIN; SELECT count(*) FROM value;", nullptr, nullptr, nullptr);
        }
        void release()
        {
            if (db)
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            db = nullptr;
        }
        ~Reader() { release(); }
    };

private slots:
    // Scripts and the package check ask for the version on machines without a display.
    void versionWithoutDisplay()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(QRegularExpression(QStringLiteral("^koravex \\d+\\.\\d+\\.\\d+\n$")).match(out).hasMatch(),
                 qPrintable(out));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("otherInstance");
        QTest::addColumn<QString>("dbKind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");

        const QString running = QStringLiteral("The program is already running.");
        const QString lost = QStringLiteral("The program file is lost.\nReinstall the program,please.");
        // The instance check comes first, whatever state data.db is in.
        QTest::newRow("second instance") << true << "ok" << "Warning!" << running << int(QMessageBox::Warning);
        QTest::newRow("second instance, data.db missing") << true << "missing" << "Warning!" << running
                                                          << int(QMessageBox::Warning);
        QTest::newRow("data.db missing") << false << "missing" << "Error!" << lost << int(QMessageBox::Critical);
        QTest::newRow("data.db is a folder") << false << "folder" << "Database error" << QString()
                                             << int(QMessageBox::Warning);
        QTest::newRow("data.db is not a database") << false << "garbage" << "Database error" << QString()
                                                   << int(QMessageBox::Warning);
    }

    void refusals()
    {
        QFETCH(bool, otherInstance);
        QFETCH(QString, dbKind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, icon);

        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        const QString dbPath = data.filePath(QStringLiteral("data.db"));
        if (dbKind != QLatin1String("ok"))
            QVERIFY(QFile::remove(dbPath));
        if (dbKind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(dbPath));
        if (dbKind == QLatin1String("garbage")) {
            QFile f(dbPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }

        QProcess first;
        if (otherInstance)
            QVERIFY(startFirstInstance(first, data));

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        {
            MainWindow w;
            QVERIFY(!w.startOk);
            QVERIFY(!w.isVisible());
            QVERIFY(w.tabs == nullptr);
        }
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, title);
        QCOMPARE(int(answers.seen().at(0).icon), icon);
        if (dbKind == QLatin1String("missing") && !otherInstance) {
            // The lost file is named, and the way back is a backup, not a new installation.
            const QString shown = answers.seen().at(0).text;
            QVERIFY2(shown.startsWith(text), qPrintable(shown));
            QVERIFY2(shown.contains(QDir::toNativeSeparators(dbPath)), qPrintable(shown));
            QVERIFY2(shown.contains(QStringLiteral("koravex --restore")) && shown.contains(QStringLiteral("Restore")),
                     qPrintable(shown));
        } else if (!text.isEmpty())
            QCOMPARE(answers.seen().at(0).text, text);
        else
            QVERIFY(!answers.seen().at(0).text.isEmpty());  // the driver's own error text

        if (otherInstance) {
            first.kill();
            first.waitForFinished();
        }
    }

    void secondStartAfterCrashOfTheFirst()
    {
        TestDataDir data;
        QProcess first;
        QVERIFY(startFirstInstance(first, data));
        // The file exists a moment before the owner's id is in it; kill an owner that has one.
        QLockFile probe(data.filePath(QStringLiteral("ATP.lock")));
        qint64 pid = 0;
        QString host, app;
        QVERIFY(QTest::qWaitFor([&] { return probe.getLockInfo(&pid, &host, &app); }, 10000));
        QCOMPARE(pid, first.processId());

        // SIGKILL: the first instance gets no chance to release anything.
        first.kill();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(QFile::exists(data.filePath(QStringLiteral("ATP.lock"))));

        // A refusal would wait for a click; answer it so the test fails instead of hanging.
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        MainWindow w;
        QVERIFY(w.startOk);
        QVERIFY(answers.seen().isEmpty());
    }

    // A kill between creating the lock file and writing the owner's id into it leaves a file
    // that names nobody. It must not refuse every later start; an owner still writing its id
    // must still be respected.
    void lockFileWithoutOwner_data()
    {
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<int>("ownerWritesAfterMs");  // -1: nobody ever writes it
        QTest::addColumn<bool>("startOk");

        QTest::newRow("left empty long ago") << 3600 << -1 << true;
        QTest::newRow("left empty just now") << 0 << -1 << true;
        QTest::newRow("owner writes its id a moment later") << 0 << 300 << false;
        // A clock set back makes a fresh file look dated ahead: that says nothing of its owner.
        QTest::newRow("dated ahead, owner writes its id a moment later") << -3600 << 300 << false;
        QTest::newRow("dated ahead, left empty") << -3600 << -1 << true;
    }

    void lockFileWithoutOwner()
    {
        QFETCH(int, ageSeconds);
        QFETCH(int, ownerWritesAfterMs);
        QFETCH(bool, startOk);

        TestDataDir data;
        const QString lockPath = data.filePath(QStringLiteral("ATP.lock"));
        {
            QFile empty(lockPath);
            QVERIFY(empty.open(QIODevice::WriteOnly));
            QVERIFY(empty.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                      QFileDevice::FileModificationTime));
        }
        // What a live owner writes: this test process's own lock contents.
        QByteArray ownerContents;
        {
            QTemporaryDir tmp;
            QLockFile own(tmp.filePath(QStringLiteral("own.lock")));
            QVERIFY(own.tryLock(0));
            QFile f(tmp.filePath(QStringLiteral("own.lock")));
            QVERIFY(f.open(QIODevice::ReadOnly));
            ownerContents = f.readAll();
            QVERIFY(!ownerContents.isEmpty());
        }
        std::unique_ptr<QThread> owner;
        if (ownerWritesAfterMs >= 0) {
            owner.reset(QThread::create([&] {
                QThread::msleep(ownerWritesAfterMs);
                QFile f(lockPath);
                if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    f.write(ownerContents);
            }));
            owner->start();
        }

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        {
            MainWindow w;
            QCOMPARE(w.startOk, startOk);
        }
        if (owner)
            QVERIFY(owner->wait(10000));
        if (startOk) {
            QVERIFY(answers.seen().isEmpty());
        } else {
            QCOMPARE(answers.seen().size(), 1);
            QCOMPARE(int(answers.seen().at(0).icon), int(QMessageBox::Warning));
            QVERIFY(QFile::exists(lockPath));  // the owner's lock is left alone
        }
    }

    void firstInstanceUnaffectedBySecond()
    {
        TestDataDir data;
        QProcess first;
        QVERIFY(startFirstInstance(first, data));
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            MainWindow second;
            QVERIFY(!second.startOk);
        }
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();
    }

    void language_data()
    {
        QTest::addColumn<QString>("settings");  // "none": no settings.ini at all
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("recordTab");
        QTest::addColumn<QString>("fileMenu");

        QTest::newRow("no settings file") << "none" << "cn" << QString::fromUtf8("记录") << QString::fromUtf8("文件(&F)");
        QTest::newRow("no language key") << "" << "cn" << QString::fromUtf8("记录") << QString::fromUtf8("文件(&F)");
        QTest::newRow("cn") << "cn" << "cn" << QString::fromUtf8("记录") << QString::fromUtf8("文件(&F)");
        QTest::newRow("en") << "en" << "en" << "Record" << "&File";
        QTest::newRow("fr runs in English") << "fr" << "fr" << "Record" << "&File";
    }

    void language()
    {
        QFETCH(QString, settings);
        QFETCH(QString, language);
        QFETCH(QString, recordTab);
        QFETCH(QString, fileMenu);

        TestDataDir data;
        if (settings == QLatin1String("none"))
            QVERIFY(QFile::remove(data.filePath(QStringLiteral("settings.ini"))));
        else
            data.writeSettings(settings);

        MainWindow w;
        QVERIFY(w.startOk);
        QCOMPARE(w.language, language);
        QCOMPARE(w.tabs->tabText(0), recordTab);
        QCOMPARE(w.fileMenu->title(), fileMenu);
        // The program never writes its settings file.
        QCOMPARE(QFile::exists(data.filePath(QStringLiteral("settings.ini"))), settings != QLatin1String("none"));
    }

    // An index over millions of records takes minutes to build. It is built on a connection and a
    // thread of its own while the window keeps handling events; the pages and every action wait
    // for it, as their reading would hold it up.
    void indexesBuiltAsideWhileTheWindowTurns()
    {
        TestDataDir data;
        makeOlderDatabase(data, 3000);
        const QString file = data.filePath(QStringLiteral("data.db"));
        Reader reader(file);

        MainWindow w;
        QVERIFY(w.startOk);
        w.show();
        QVERIFY(w.preparation);
        QVERIFY(w.preparation->buildingIndexes());
        QVERIFY(w.tabs == nullptr);
        QVERIFY(qobject_cast<QLabel *>(w.centralWidget()));
        const QList<QAction *> actions = w.findChildren<QAction *>();
        QVERIFY(!actions.isEmpty());
        QStringList enabled;
        for (QAction *action : actions) {
            // Qt's own unnamed helpers (a tool bar's overflow menu) lead nowhere.
            if (action->isEnabled() && (!action->text().isEmpty() || !action->shortcut().isEmpty()))
                enabled << action->text();
        }
        QVERIFY2(enabled.isEmpty(), qPrintable(enabled.join(QStringLiteral(", "))));
        // The keyboard reaches no menu either.
        QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
        QVERIFY(!QApplication::activePopupWidget());

        // The build waits for the reader; the window handles its events all the while.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);
        QTest::qWait(300);
        QVERIFY(ticks >= 5);
        QVERIFY(w.preparation->buildingIndexes());
        QVERIFY(w.tabs == nullptr);

        reader.release();
        QTRY_VERIFY_WITH_TIMEOUT(w.tabs != nullptr, 30000);
        QVERIFY(w.recordPage);
        QVERIFY(w.recordPage->model()->rowCount() > 0);
        for (QAction *action : actions)
            if (action->menu())
                QVERIFY2(action->isEnabled(), qPrintable(action->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!w.preparation || !w.preparation->isRunning(), 60000);
        QCOMPARE(valueIndexes(file), QStringList({QStringLiteral("value_chronology"), QStringLiteral("value_identity"),
                                                  QStringLiteral("value_location"), QStringLiteral("value_plan"),
                                                  QStringLiteral("value_user")}));
    }

    // Closing the window stops the build at once; the index under way is rolled back whole and
    // the next start builds what is missing.
    void closedWhileIndexesAreBuilt()
    {
        TestDataDir data;
        makeOlderDatabase(data, 3000);
        const QString file = data.filePath(QStringLiteral("data.db"));
        {
            Reader reader(file);
            QElapsedTimer closing;
            {
                MainWindow w;
                QVERIFY(w.startOk);
                w.show();
                QVERIFY(w.preparation && w.preparation->buildingIndexes());
                QTest::qWait(50);
                QVERIFY(w.close());
                closing.start();
            }
            // Stopped, not left to wait out its time-out for the reader.
            QVERIFY2(closing.elapsed() < IndexBuilder::busyTimeoutMs, qPrintable(QString::number(closing.elapsed())));
        }
        QCOMPARE(valueIndexes(file), QStringList({QStringLiteral("value_location"), QStringLiteral("value_plan"),
                                                  QStringLiteral("value_user")}));
        {
            MainWindow w;
            QVERIFY(w.startOk);
            QTRY_VERIFY_WITH_TIMEOUT(!w.preparation || !w.preparation->isRunning(), 60000);
            QVERIFY(w.tabs);
        }
        QCOMPARE(valueIndexes(file).size(), 5);
    }

    void olderDatabaseGetsItsIndexes()
    {
        TestDataDir data;
        {
            QSqlDatabase db = data.openDefaultDatabase();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("DROP INDEX value_identity")));
            QVERIFY(q.exec(QStringLiteral("DROP INDEX value_chronology")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO value (vindex, TestTime, TestDate) VALUES (7, '10:00:00', '2024-01-01')")));
        }
        TestDataDir::closeDefaultDatabase();

        {
            MainWindow w;
            QVERIFY(w.startOk);
            // The indexes come in the background, after the window is built.
            QVERIFY(w.preparation);
            QTRY_VERIFY_WITH_TIMEOUT(!w.preparation->isRunning(), 60000);
        }
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name")));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        // The follow-ups' table comes with its indexes (and its unique key's) from the schema.
        QCOMPARE(names, QStringList({QStringLiteral("audit_subject"), QStringLiteral("audit_time"),
                                     QStringLiteral("followup_listing"), QStringLiteral("followup_location"),
                                     QStringLiteral("followup_waiting"),
                                     QStringLiteral("sqlite_autoindex_followup_1"), QStringLiteral("value_chronology"), QStringLiteral("value_identity"),
                                     QStringLiteral("value_location"), QStringLiteral("value_plan"),
                                     QStringLiteral("value_user")}));
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM value")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        q.finish();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }
};

QTEST_MAIN(TestAppStartup)
#include "test_app_startup.moc"
