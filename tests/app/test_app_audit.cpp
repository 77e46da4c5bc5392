/*
 * Drives a shown MainWindow through administrator login and log-off, development mode, a CSV
 * export of each tab, a restore of a copy that has no audit table, trail checkpoints and the
 * History window. After each action it reads the audit table back in id order to check which
 * entries were written. init gives every test function a fresh TestDataDir with English settings
 * and a started window, and cleanup destroys them in reverse. DialogAnswerer queues answers for
 * the modal dialogs an action opens, and each check waits for those answers to be used up first.
 * The helpers entries and events read the trail through the default connection.
 */
#include "app/backupactions.h"
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "records/historywindow.h"
#include "records/recordmanage.h"
#include "store/auditedtablemodel.h"
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "store/backup.h"
#include "store/mysqltablemodel.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include "store/installation.h"
#include <QtTest>
#include <memory>

// The main window's part of the audit trail: administrator login and log-off, development mode,
// table exports, and the History window in the Option menu.
class TestAppAudit : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in init and released in cleanup, window first, so each test function starts on an
    // empty data folder.
    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<MainWindow> window;

    // One audit entry as the checks see it: the event name, the Admin column, and Details parsed
    // from JSON; Details that do not parse to an object give an empty object.
    struct Row
    {
        QString event;
        int admin = 0;
        QJsonObject details;
    };

    // Reads every entry ordered by id, so the index in the returned list is the entry's position
    // in the trail.
    static QList<Row> entries()
    {
        QSqlQuery q(QStringLiteral("select Event, Admin, Details from audit order by id"));
        QList<Row> rows;
        while (q.next())
            rows.append({q.value(0).toString(), q.value(1).toInt(),
                         QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object()});
        return rows;
    }

    // The event names alone, in the same id order, for checks that compare whole sequences.
    static QStringList events()
    {
        QStringList names;
        for (const Row &r : entries())
            names << r.event;
        return names;
    }

    // Queues an answer for the next file dialog: it types path into the dialog's file-name field
    // and accepts. The handler returns false when the widget is not a QFileDialog or has no child
    // line edit named fileNameEdit.
    static void answerSaveDialog(DialogAnswerer &answers, const QString &path)
    {
        answers.then([path](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name)
                return false;
            name->setText(path);
            // done is called through QDialog, where it is public; the call is virtual, so the file
            // dialog still handles the acceptance with the typed name.
            static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
            return true;
        });
    }

private slots:
    // The settings are written before the window exists, so the window starts with them; a false
    // startOk ends the test function here.
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        window->show();
    }

    // The window goes before the data folder it has open.
    void cleanup()
    {
        window.reset();
        data.reset();
    }

    void loginAndLogOff()
    {
        {
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            // A wrong password first: no entry for it.
            answers.answerInputDialog(QStringLiteral("nope")).pressMessageBox(QMessageBox::Ok);
            // The second password is accepted: privilege becomes 1, and the two attempts together
            // write exactly one entry, the login.
            answers.answerInputDialog(QStringLiteral("6417")).pressMessageBox(QMessageBox::Ok);
            window->loginAct->trigger();
            QVERIFY(answers.waitDone());
        }
        QCOMPARE(window->recordPage->model()->privilege, 1);
        // With privilege 1, the same action logs off and drops privilege back to 0.
        window->loginAct->trigger(); // log off
        QCOMPARE(window->recordPage->model()->privilege, 0);
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).event, QStringLiteral("administrator login"));
        QCOMPARE(rows.at(0).admin, 1);
        QCOMPARE(rows.at(1).event, QStringLiteral("administrator log off"));
        // Stamped while still logged in: the log-off is the administrator's own act.
        QCOMPARE(rows.at(1).admin, 1);
        // Entries after it are not.
        QVERIFY(AuditLog::record(QSqlDatabase::database(), QStringLiteral("CSV export"), QString(), {}));
        QCOMPARE(entries().at(2).admin, 0);
    }

    void developmentMode()
    {
        {
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            // A refused password is answered with one message box and writes nothing to the trail.
            answers.answerInputDialog(QStringLiteral("wrong")).pressMessageBox(QMessageBox::Ok);
            window->developAct->trigger();
            QVERIFY(answers.waitDone());
        }
        QVERIFY(events().isEmpty());
        {
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            answers.answerInputDialog(QStringLiteral("47103962"));
            window->developAct->trigger();
            QVERIFY(answers.waitDone());
        }
        // The window keeps the mode in a dynamic property named develop; a second trigger leaves
        // the mode.
        QVERIFY(window->property("develop").toBool());
        window->developAct->trigger();
        QVERIFY(!window->property("develop").toBool());
        // Only the two accepted changes are in the trail, the entry before the exit.
        QCOMPARE(events(), QStringList({"development mode entered", "development mode left"}));
    }

    void exportOfEachTable_data()
    {
        // Each row names a tab index, the table name the export must report in its details, and
        // SQL counting that table's rows.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("rowsSql");
        QTest::newRow("records") << 0 << "value" << "select count(*) from value";
        QTest::newRow("users") << 1 << "userid" << "select count(*) from userid";
        QTest::newRow("programs") << 2 << "program" << "select count(*) from program";
        QTest::newRow("plans") << 3 << "plan" << "select count(*) from plan";
    }

    void exportOfEachTable()
    {
        QFETCH(int, tab);
        QFETCH(QString, table);
        QFETCH(QString, rowsSql);
        QSqlQuery insert;
        // Three records go into value in every row, so the records tab has rows; the other tables
        // are counted as they are.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(insert.exec(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, "
                                               "Result, RLU, Lower_ID, Upper_ID, TestTime, TestDate) values (%1, 'U', 1, "
                                               "1, 'L', 'S', 0, 5, 1, 9, '10:00:00', '2024-01-0%1')")
                                    .arg(i)));
        // Makes the window read the inserted records before the records tab is exported.
        window->recordTableRefresh();
        window->tabs->setCurrentIndex(tab);
        const QString path = data->filePath(QStringLiteral("report/out.csv"));
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answerSaveDialog(answers, path);
        window->exportAct->trigger();
        QVERIFY(answers.waitDone());
        QVERIFY(QFileInfo::exists(path));
        // Counted after the export; nothing writes to the table in between, so the count is what
        // the export saw.
        QSqlQuery count(rowsSql);
        QVERIFY(count.next());
        const QList<Row> rows = entries();
        // An export writes exactly one entry, CSV export, with the table, the absolute file path
        // and the row count in its details.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).event, QStringLiteral("CSV export"));
        QCOMPARE(rows.at(0).details.value(QStringLiteral("table")).toString(), table);
        QCOMPARE(rows.at(0).details.value(QStringLiteral("file")).toString(), QFileInfo(path).absoluteFilePath());
        QCOMPARE(rows.at(0).details.value(QStringLiteral("rows")).toInteger(), count.value(0).toLongLong());
    }

    void restoreOfACopyWithoutTheTrail()
    {
        // A copy made by an older installation: every table but the audit trail.
        const QString copy = data->filePath(QStringLiteral("old-copy.db"));
        {
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            old.setDatabaseName(copy);
            QVERIFY(old.open());
            QSqlQuery q(old);
            const QRegularExpression audit(QStringLiteral("\\baudit"));
            // Builds the copy from the installation's schema, leaving out each statement with a
            // word beginning with audit, so the copy has every other table but neither the trail,
            // its checkpoint table nor its triggers.
            for (const QString &s : Installation::schemaStatements()) {
                if (!audit.match(s).hasMatch())
                    QVERIFY2(q.exec(s), qPrintable(s));
            }
            // One user in the copy, so the restore's after-counts show users as 1.
            QVERIFY(q.exec(QStringLiteral("insert into userid values ('Old', '')")));
            old.close();
        }
        // The connection is closed and its handles are out of scope before it is removed, so Qt
        // does not warn about a connection still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        // An entry in the live trail before the restore, to show that the restore keeps it.
        QVERIFY(AuditLog::record(QSqlDatabase::database(), QStringLiteral("CSV export"), QString(), {}));

        // Privilege set straight to the administrator's level instead of logging in.
        window->recordPage->model()->privilege = 1;
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // Yes to the restore question, then Ok to the message after it.
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        QVERIFY(window->backupActions->restoreFrom(copy));
        QVERIFY(answers.waitDone());
        // The live trail stays, and the restore follows its entries; the copy had none to bring.
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).event, QStringLiteral("CSV export"));
        QCOMPARE(rows.at(1).event, QStringLiteral("data restored"));
        QCOMPARE(rows.at(1).details.value(QStringLiteral("file")).toString(), QFileInfo(copy).absoluteFilePath());
        // A copy with no trail has no head to report: the key is present with a JSON null, since a
        // missing key would give Undefined, for which isNull is false.
        QVERIFY(rows.at(1).details.value(QStringLiteral("backup trail head")).isNull());
        QCOMPARE(rows.at(1).details.value(QStringLiteral("after")).toObject().value(QStringLiteral("users")).toInteger(), 1);
        QSqlQuery refused;
        // A bulk delete of the trail is refused after the restore, so its guards still stand on
        // the restored database.
        QVERIFY(!refused.exec(QStringLiteral("delete from audit")));
        // Changes work on the restored data.
        QVERIFY(AuditedTableModel::removeAllRows(QSqlDatabase::database(), AuditedTableModel::Kind::User));
        QSqlQuery users(QStringLiteral("select count(*) from userid"));
        QVERIFY(users.next());
        QCOMPARE(users.value(0).toInt(), 0);
        QCOMPARE(entries().size(), 3);
        QCOMPARE(entries().at(2).event, QStringLiteral("user removed"));
    }

    // Verify, the daily backup and the History export each leave a checkpoint of the trail's end
    // outside data.db.
    void checkpointsOfVerifyBackupAndExport()
    {
        // The checkpoints are read from the data folder, beside data.db, through AuditAnchors.
        QSqlDatabase db = QSqlDatabase::database();
        // The window starts the day's copy on a thread of its own; on a busy machine it can still be
        // copying when the entries below are written, and would then leave a checkpoint of its own.
        window->backupActions->waitForDaily();
        for (int i = 0; i < 2; ++i)
            QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{"rows", i}}));
        QCOMPARE(AuditAnchors::loadCheckpoints(data->path()).size(), 0);
        // No parent, on the same connection as the entries.
        HistoryWindow history(nullptr, db);
        history.show();
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Ok);
            // Verify records a checkpoint at entry 2, the trail's last entry; the Ok answers the
            // message it shows.
            history.verifyButton->click();
            QVERIFY(answers.waitDone());
        }
        QList<AuditAnchors::Checkpoint> checkpoints = AuditAnchors::loadCheckpoints(data->path());
        QCOMPARE(checkpoints.size(), 1);
        QCOMPARE(checkpoints.last().source, QStringLiteral("verify"));
        QCOMPARE(checkpoints.last().entry, 2);

        const QString path = data->filePath(QStringLiteral("history.csv"));
        {
            DialogAnswerer answers;
            answerSaveDialog(answers, path);
            // The History export takes its file name through the same save-dialog answer as the
            // table exports.
            history.exportButton->click();
            QVERIFY(answers.waitDone());
        }
        checkpoints = AuditAnchors::loadCheckpoints(data->path());
        QCOMPARE(checkpoints.size(), 2);
        QCOMPARE(checkpoints.last().source, QStringLiteral("export"));
        // The export's own entry is the end it records.
        QCOMPARE(checkpoints.last().entry, 3);
        QCOMPARE(entries().last().event, QStringLiteral("CSV export"));

        // Today's copy was written at start, before any entry; the next one records the end.
        window->backupActions->waitForDaily();
        const QString today = QStringLiteral("data-%1.db").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        // Removing today's file lets startDaily write again; while it exists, the day's copy is
        // taken once only.
        QFile::remove(Backup::dailyFolder(data->path()) + today);
        window->backupActions->startDaily();
        window->backupActions->waitForDaily();
        checkpoints = AuditAnchors::loadCheckpoints(data->path());
        QCOMPARE(checkpoints.size(), 3);
        QCOMPARE(checkpoints.last().source, QStringLiteral("backup"));
        // The backup checkpoint lands at entry 3, the same end as the export's, since no entry was
        // written between them.
        QCOMPARE(checkpoints.last().entry, 3);
        QVERIFY(AuditLog::verify(db).complete());
        // Verify counts all three checkpoints just written: verify, export and backup.
        QCOMPARE(AuditLog::verify(db).checkpoints, 3);
    }

    void historyInTheOptionMenu()
    {
        QAction *history = nullptr;
        // Finds the action by its shown text under the Option menu, so a renamed menu or item
        // leaves history null and fails below.
        for (QAction *menu : window->menuBar()->actions()) {
            if (menu->text() != QStringLiteral("&Option"))
                continue;
            for (QAction *a : menu->menu()->actions()) {
                if (a->text() == QStringLiteral("History..."))
                    history = a;
            }
        }
        QVERIFY(history);
        QVERIFY(AuditLog::record(QSqlDatabase::database(), QStringLiteral("CSV export"), QString(), {}));
        history->trigger();
        // The History window is made as a child of the main window, which is how findChild reaches
        // it.
        auto *shown = window->findChild<HistoryWindow *>();
        QVERIFY(shown);
        QVERIFY(shown->isVisible());
        // One entry written, one row shown.
        QCOMPARE(shown->model()->rowCount(), 1);
        // A second trigger brings the same window back, read again.
        QVERIFY(AuditLog::record(QSqlDatabase::database(), QStringLiteral("CSV export"), QString(), {}));
        history->trigger();
        // Still a single HistoryWindow child, now showing both entries.
        QCOMPARE(window->findChildren<HistoryWindow *>().size(), 1);
        QCOMPARE(shown->model()->rowCount(), 2);
    }
};

QTEST_MAIN(TestAppAudit)
#include "test_app_audit.moc"
