// The database server restarts in the middle of the day: during a synchronisation and during a
// correction on the record page. The program says so once, reconnects by itself, and loses
// nothing: the synchronisation's open transaction is rolled back and the meter is not cleared;
// a correction that could not be written stays on screen and is written once the server is back.
//
// These tests restart a server, so each runs on a private throw-away server of its own rather
// than the one the other tests share.
#include "syncfixture.h"

#include "store/connectionwatch.h"
#include "store/database.h"
#include "tests/support/privateserver.h"

#include <QMessageBox>
#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// A streaming standby of a private server. While it lives the program's URL names both, as a
// site's fail-over set-up does, and asks for the one that takes writes.
class Standby
{
public:
    explicit Standby(const PrivateServer &primary)
        : primaryFolder(primary.folderPath())
        , folder(primary.folderPath() + QStringLiteral("-standby"))
    {
        previous = qgetenv("KORAVEX_TEST_POSTGRESQL");
        url = serverScriptOutput({QStringLiteral("standby"), primaryFolder, folder});
        if (!url.isEmpty())
            qputenv("KORAVEX_TEST_POSTGRESQL", QStringLiteral("postgresql://postgres@/postgres?host=%1,%2&port=54329"
                                                              "&target_session_attrs=read-write")
                                                   .arg(primaryFolder, folder)
                                                   .toUtf8());
    }
    ~Standby()
    {
        qputenv("KORAVEX_TEST_POSTGRESQL", previous);
        stopServer(folder);
    }
    bool isValid() const { return !url.isEmpty(); }

    // Waits until the standby has replayed everything the primary wrote so far.
    bool caughtUp() const
    {
        const QVariant written = ask(QStringLiteral("postgresql://postgres@/postgres?host=%1&port=54329").arg(primaryFolder),
                                     QStringLiteral("select cast(pg_current_wal_lsn() as text)"));
        if (!written.isValid())
            return false;
        return QTest::qWaitFor(
            [&] {
                return ask(url, QStringLiteral("select pg_last_wal_replay_lsn() >= cast('%1' as pg_lsn)")
                                    .arg(written.toString()))
                    .toBool();
            },
            30000);
    }

    // From now on the primary's commits never reach the standby, as when the link between them
    // fails or the standby lags behind when the primary goes down.
    bool stopReceiving() const
    {
        if (!ask(url, QStringLiteral("alter system set primary_conninfo = ''")).isValid() && !lastAskOk)
            return false;
        ask(url, QStringLiteral("select pg_reload_conf()"));
        return QTest::qWaitFor(
            [&] { return ask(url, QStringLiteral("select count(*) from pg_stat_wal_receiver")).toInt() == 0 && lastAskOk; },
            30000);
    }

    bool promote() const { return PrivateServer::runScript({QStringLiteral("promote"), folder}); }

private:
    QString primaryFolder;
    QString folder;
    QString url;
    QByteArray previous;
    mutable bool lastAskOk = false;

    // One statement on a connection of its own; the first column of the first row, if any.
    QVariant ask(const QString &where, const QString &statement) const
    {
        const QString name = QStringLiteral("standby-check");
        QVariant result;
        lastAskOk = false;
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(where), name);
            if (db.open()) {
                QSqlQuery q(db);
                lastAskOk = q.exec(statement);
                if (lastAskOk && q.next())
                    result = q.value(0);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return result;
    }
};

// Sessions on the fixture's database, other than the check connection of committedRecords()
// (opened by it), that are inside a transaction and waiting for their next statement: the
// program's, while it stores records.
int transactionsOpenElsewhere()
{
    QSqlQuery q(QSqlDatabase::database(QStringLiteral("sync-check"), false));
    return q.exec(QStringLiteral("select count(*) from pg_stat_activity where datname = current_database() "
                                 "and state = 'idle in transaction' and pid <> pg_backend_pid()"))
                   && q.next()
               ? q.value(0).toInt()
               : -1;
}

MeterRecord numbered(int n)
{
    MeterRecord r;
    r.rlu = quint32(n);
    r.result = quint8(n % 3);
    r.lower = 100;
    r.upper = 200;
    r.time = QDateTime(QDate(2025, 6, 1), QTime(0, 0)).addSecs(qint64(n) * 7);
    return r;
}

}

class TestDeviceServerRestart : public QObject
{
    Q_OBJECT

private slots:
    void restartDuringSynchronisation()
    {
        if (!TestDataDir::onServer())
            QSKIP("a server restart needs a server");
        PrivateServer server;
        QVERIFY(server.isValid());
        {
            SyncFixture f(SimulatedMeter::DataSet::Empty);
            QList<MeterRecord> records;
            for (int n = 0; n < 1500; ++n)
                records.append(numbered(n));
            f.meter->setRecords(records);
            QVERIFY(f.open());
            ConnectionWatch *watch = f.window->findChild<ConnectionWatch *>();
            QVERIFY(watch);
            QSignalSpy lost(watch, &ConnectionWatch::lost);
            QSignalSpy restored(watch, &ConnectionWatch::restored);

            // The server goes away once a good part of the records has arrived.
            bool restarted = false;
            f.when([&] { return f.recordsAnswered(true) >= 600; }, [&] { restarted = server.restart(); });
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            // The rows of the transaction the restart ended are stored again once the server is
            // back: the synchronisation completes with every record, so the question comes.
            answers.pressMessageBox(QMessageBox::No);
            f.sync();
            QVERIFY(answers.waitDone(60000));
            QVERIFY(restarted);
            QCOMPARE(answers.seen().size(), 1);
            QCOMPARE(answers.seen().at(0).text, QStringLiteral("Clear all data on the device?"));
            QCOMPARE(f.storedRecords(), 1500);
            QCOMPARE(f.distinctRecords(), 1500);
            QCOMPARE(f.meter->records().size(), 1500);

            // Told once, back by itself.
            QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 15000);
            QCOMPARE(lost.size(), 1);
            // The box stays until the user closes it, however soon the server was back.
            QVERIFY(!f.window->connectionLostBox.isNull());
            QVERIFY(f.window->connectionLostBox->isVisible());
            QCOMPARE(f.window->connectionLostBox->informativeText(), QStringLiteral("Connected to the database server again."));
            f.window->connectionLostBox->close();

            // The next synchronisation stores the rest, each record once.
            QVERIFY(f.connectMeter());
            DialogAnswerer again;
            again.confirmingSetupReplacement();
            again.pressMessageBox(QMessageBox::No);
            f.sync();
            QVERIFY(again.waitDone(30000));
            QCOMPARE(f.storedRecords(), 1500);
            QCOMPARE(f.distinctRecords(), 1500);
            QCOMPARE(lost.size(), 1);
        }
    }

    // The server fails over to its standby during a synchronisation, and the standby never got
    // the commits made since the upload began. The program finds the new primary by itself and
    // says so once; the records it had stored are not there, so the meter is not cleared and the
    // user is told. The next synchronisation stores every record exactly once.
    void failOverToAStandbyThatMissedCommits()
    {
        if (!TestDataDir::onServer())
            QSKIP("a fail-over needs a server");
        PrivateServer primary;
        QVERIFY(primary.isValid());
        Standby standby(primary);
        QVERIFY(standby.isValid());
        {
            SyncFixture f(SimulatedMeter::DataSet::Empty);
            const int onMeter = 6000;
            QList<MeterRecord> records;
            for (int n = 0; n < onMeter; ++n)
                records.append(numbered(n));
            f.meter->setRecords(records);
            QVERIFY(f.open());
            QVERIFY(standby.caughtUp());
            QVERIFY(standby.stopReceiving());
            ConnectionWatch *watch = f.window->findChild<ConnectionWatch *>();
            QVERIFY(watch);
            QSignalSpy lost(watch, &ConnectionWatch::lost);
            QSignalSpy restored(watch, &ConnectionWatch::restored);

            // The primary goes while the synchronisation holds a transaction open on it, after an
            // earlier one committed there: the standby lacks that one, and the open one is stored
            // again on the new primary. Seen and stopped in one step of this thread, so that the
            // program cannot commit or begin a transaction in between (at the moment a commit is
            // seen, the next transaction may not have begun yet).
            bool failedOver = false;
            f.when([&] { return f.committedRecords() > 0 && transactionsOpenElsewhere() > 0; },
                   [&] { failedOver = primary.crash() && primary.halt() && standby.promote(); });
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            answers.pressMessageBox(QMessageBox::Ok);
            f.sync();
            QVERIFY(answers.waitDone(90000));
            QVERIFY(failedOver);
            QCOMPARE(answers.seen().size(), 1);
            QVERIFY2(answers.seen().at(0).text.startsWith(QStringLiteral("Not every record could be saved on this computer")),
                     qPrintable(answers.seen().at(0).text));
            QCOMPARE(f.meter->records().size(), onMeter);
            QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 15000);
            QCOMPARE(lost.size(), 1);
            QVERIFY(f.storedRecords() < onMeter);
            if (f.window->connectionLostBox)
                f.window->connectionLostBox->close();

            QVERIFY(f.connectMeter());
            DialogAnswerer again;
            again.confirmingSetupReplacement();
            again.pressMessageBox(QMessageBox::No);
            f.sync();
            QVERIFY(again.waitDone(60000));
            QCOMPARE(again.seen().last().text, QStringLiteral("Clear all data on the device?"));
            QCOMPARE(f.storedRecords(), onMeter);
            QCOMPARE(f.distinctRecords(), onMeter);
            QCOMPARE(lost.size(), 1);
        }
    }

    // Two PCs storing the same records in different orders can deadlock; the server then aborts
    // one transaction. Its rows are stored again, not dropped.
    void deadlockRetriesTheBatch()
    {
        if (!TestDataDir::onServer())
            QSKIP("a deadlock is reported by a server");
        SyncFixture f;
        QVERIFY(f.open());
        const int onMeter = int(f.meter->records().size());
        QSqlQuery setUp;
        // A sequence is not rolled back with the transaction: the deadlock comes once.
        QVERIFY(setUp.exec(QStringLiteral("create sequence deadlock_once")));
        QVERIFY(setUp.exec(QStringLiteral(
            "create function deadlock_once() returns trigger language plpgsql as $$ begin "
            "if nextval('deadlock_once') = 40 then raise exception 'deadlock detected' using errcode = '40P01'; "
            "end if; return new; end $$")));
        QVERIFY(setUp.exec(QStringLiteral(
            "create trigger deadlock_once before insert on value for each row execute function deadlock_once()")));
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(30000));
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Clear all data on the device?"));
        QCOMPARE(f.storedRecords(), onMeter);
        QCOMPARE(f.distinctRecords(), onMeter);
        QSqlQuery audit(QStringLiteral("select Details from audit where Event = 'synchronisation'"));
        QVERIFY(audit.next());
        QVERIFY2(audit.value(0).toString().contains(QStringLiteral("\"stored\":%1").arg(onMeter)),
                 qPrintable(audit.value(0).toString()));
    }

    // A correction of the notes is made while the server restarts: it stays on screen, and is
    // written once the connection is back and the selection leaves the row again.
    void restartDuringACorrection()
    {
        if (!TestDataDir::onServer())
            QSKIP("a server restart needs a server");
        PrivateServer server;
        QVERIFY(server.isValid());
        SyncFixture f(SimulatedMeter::DataSet::Empty);
        f.meter->setRecords({numbered(1), numbered(2), numbered(3)});
        QVERIFY(f.open());
        {
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            answers.pressMessageBox(QMessageBox::No);
            f.sync();
            QVERIFY(answers.waitDone(10000));
        }
        f.window->recordTableRefresh();
        ConnectionWatch *watch = f.window->findChild<ConnectionWatch *>();
        QVERIFY(watch);
        QSignalSpy restored(watch, &ConnectionWatch::restored);
        MySqlTableModel *model = f.window->recordPage->model();
        QTableView *view = f.window->recordPage->recordView;
        QCOMPARE(model->rowCount(), 3);

        view->setCurrentIndex(model->index(0, 12));
        QVERIFY(model->setData(model->index(0, 12), QStringLiteral("wiped twice")));
        QVERIFY(server.restart());
        // Leaving the row writes the correction: the server is gone, the user is told, the text stays.
        {
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            answers.pressMessageBox(QMessageBox::Ok);
            view->setCurrentIndex(model->index(1, 12));
            QVERIFY(answers.waitDone(30000));
            QVERIFY2(answers.seen().at(0).text.startsWith(
                         QStringLiteral("The correction could not be saved, nothing was changed:")),
                     qPrintable(answers.seen().at(0).text));
        }
        QCOMPARE(model->index(0, 12).data().toString(), QStringLiteral("wiped twice"));
        QTRY_COMPARE_WITH_TIMEOUT(restored.size(), 1, 15000);
        QCOMPARE(model->index(0, 12).data().toString(), QStringLiteral("wiped twice"));

        // Back on the row and off it again: now it is written.
        view->setCurrentIndex(model->index(0, 12));
        view->setCurrentIndex(model->index(2, 12));
        QSqlQuery q(QStringLiteral("select count(*) from value where Notes = 'wiped twice'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
};

QTEST_MAIN(TestDeviceServerRestart)
#include "test_device_serverrestart.moc"
