/*
 * Drives the main window against the simulated meter through SyncFixture and reads back the audit
 * table after each operation. Dialogs are answered by DialogAnswerer handlers registered before
 * the action starts, because a synchronisation returns only after its modal dialogs have closed.
 * The entries helper returns each entry's Event and parsed Details in id order, for one event name
 * or for all of them, and sum adds up one numeric key over such rows. The counts in the details
 * are compared with the value table, with the meter's records and with the user, plan and program
 * tables.
 */
#include "syncfixture.h"

#include "store/auditlog.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QItemSelection>
#include <QMessageBox>
#include <QSqlRecord>
#include <QTableView>

// What the link to the meter leaves in the audit trail: each synchronisation with its counts and
// whether the meter was cleared, the records' own transactions, the download, the firmware
// upgrade and the remote commands.
class TestDeviceAudit : public QObject
{
    Q_OBJECT

private:
    // One audit entry as read back: its event name and its Details parsed as a JSON object.
    struct Row
    {
        QString event;
        QJsonObject details;
    };

    // With no event given both placeholders get '', so the first condition holds for every row and
    // the whole trail comes back; otherwise only rows of that Event match. Ordering by id gives
    // the order of writing, and Details that are not a JSON object yield an empty object.
    static QList<Row> entries(const QString &event = QString())
    {
        QSqlQuery q;
        q.prepare(QStringLiteral("select Event, Details from audit where ? = '' or Event = ? order by id"));
        q.addBindValue(event.isNull() ? QStringLiteral("") : event);
        q.addBindValue(event.isNull() ? QStringLiteral("") : event);
        q.exec();
        QList<Row> rows;
        while (q.next())
            rows.append({q.value(0).toString(), QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object()});
        return rows;
    }

    // The handler returns false for any other widget or text, and true once it has clicked the
    // given button on the question whether to clear the device.
    static void answerClearing(DialogAnswerer &answers, QMessageBox::StandardButton button)
    {
        answers.then([button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || box->text() != QStringLiteral("Clear all data on the device?"))
                return false;
            box->button(button)->click();
            return true;
        });
    }

    // A row without the key adds 0, since toInteger of an undefined JSON value is 0.
    static qint64 sum(const QList<Row> &rows, const char *key)
    {
        qint64 total = 0;
        for (const Row &r : rows)
            total += r.details.value(QLatin1String(key)).toInteger();
        return total;
    }

private slots:
    void synchronisationWithItsCounts()
    {
        SyncFixture f;
        // The index number set here must come back as "meter" in both the records-stored and the
        // synchronisation entries.
        f.meter->setIndexNumber(0x123456);
        QVERIFY(f.open());
        QSqlQuery setUp;
        // Users, programs and a plan on the PC give the later download entry something to list.
        for (const char *sql : {"insert into userid values ('Ann', '')", "insert into userid values ('Bob', 'night')",
                                "insert into program values ('Sink', 'Tap', '150', '300', '')",
                                "insert into program values ('Belt', 'Top', '100', '200', '')",
                                "insert into plan values ('Plan20240101000000000', '2,1')"})
            QVERIFY(setUp.exec(QString::fromLatin1(sql)));
        // The expected counts are taken from the meter itself, and the records-stored counts are
        // summed because there may be more than one such entry.
        const int onMeter = int(f.meter->records().size());
        QVERIFY(onMeter > 10);

        // First time: everything is new, the meter is kept.
        {
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            // Answering No keeps the meter full, so the same records come again in the second run
            // and no download entry is written.
            answerClearing(answers, QMessageBox::No);
            f.sync();
            QVERIFY(answers.waitDone(20000));
        }
        QCOMPARE(SyncFixture::storedRecords(), onMeter);
        QList<Row> stored = entries(QStringLiteral("records stored"));
        QVERIFY(!stored.isEmpty());
        QCOMPARE(sum(stored, "received"), onMeter);
        QCOMPARE(sum(stored, "stored"), onMeter);
        QCOMPARE(sum(stored, "duplicates"), 0);
        QCOMPARE(stored.first().details.value(QStringLiteral("meter")).toInteger(), 0x123456);
        QList<Row> syncs = entries(QStringLiteral("synchronisation"));
        QCOMPARE(syncs.size(), 1);
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("meter")).toInteger(), 0x123456);
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("received")).toInteger(), onMeter);
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("stored")).toInteger(), onMeter);
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("duplicates")).toInteger(), 0);
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("cleared")).toBool(), false);
        QVERIFY(entries(QStringLiteral("download to the meter")).isEmpty());

        // Second time: the same records are skipped, and the meter is cleared and gets the
        // PC's users, plans and programs.
        {
            DialogAnswerer answers;
            answers.confirmingSetupReplacement();
            // Yes clears the meter: the second entry reports every record as a duplicate, nothing
            // stored and cleared set to true.
            answerClearing(answers, QMessageBox::Yes);
            f.sync();
            QVERIFY(answers.waitDone(20000));
        }
        QCOMPARE(SyncFixture::storedRecords(), onMeter);
        syncs = entries(QStringLiteral("synchronisation"));
        QCOMPARE(syncs.size(), 2);
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("received")).toInteger(), onMeter);
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("stored")).toInteger(), 0);
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("duplicates")).toInteger(), onMeter);
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("cleared")).toBool(), true);
        stored = entries(QStringLiteral("records stored"));
        QCOMPARE(sum(stored, "received"), 2 * onMeter);
        QCOMPARE(sum(stored, "duplicates"), onMeter);

        const QList<Row> downloads = entries(QStringLiteral("download to the meter"));
        QCOMPARE(downloads.size(), 1);
        QStringList users;
        // The users sent must match the userid table in its query order, comparing first columns
        // only.
        QSqlQuery q(QStringLiteral("select * from userid"));
        while (q.next())
            users << q.value(0).toString();
        QVERIFY(!users.isEmpty());
        QStringList sent;
        for (const QJsonValue &v : downloads.at(0).details.value(QStringLiteral("users")).toArray())
            sent << v.toString();
        QCOMPARE(sent, users);
        QSqlQuery plans(QStringLiteral("select count(*) from plan"));
        QVERIFY(plans.next());
        QCOMPARE(downloads.at(0).details.value(QStringLiteral("plans")).toArray().size(), plans.value(0).toInt());
        QSqlQuery programs(QStringLiteral("select count(*) from program"));
        QVERIFY(programs.next());
        QCOMPARE(downloads.at(0).details.value(QStringLiteral("programs")).toArray().size(), programs.value(0).toInt());
        // The trail is verified after both synchronisations and the download have added to it.
        QVERIFY(AuditLog::verify(QSqlDatabase::database()).intact());
    }

    // A record deleted on the PC stays deleted although the meter still holds it: the next
    // synchronisation skips it and says so. On a server the deletion holds for every PC, since
    // every PC stores into the same tables.
    void deletedRecordStaysDeleted()
    {
        SyncFixture f;
        f.meter->setIndexNumber(0x123456);
        QVERIFY(f.open());
        const int onMeter = int(f.meter->records().size());
        {
            DialogAnswerer answers;
            answerClearing(answers, QMessageBox::No);
            f.sync();
            QVERIFY(answers.waitDone(20000));
        }
        QCOMPARE(SyncFixture::storedRecords(), onMeter);

        RecordManage *page = f.window->recordPage;
        // The deletion runs with the model's privilege set to 1; rows 0 and 2 are selected as
        // whole rows.
        page->model()->privilege = 1;
        QItemSelection rows;
        for (int row : {0, 2})
            rows.select(page->model()->index(row, 0), page->model()->index(row, 0));
        page->recordView->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QStringList gone;
        for (int row : {0, 2}) {
            const QSqlRecord stored = page->model()->storedValues(row);
            // Each subject is built from vindex with the test date and time, the same order used
            // for deleted_record below, so the two lists can be compared.
            gone << AuditLog::recordSubject(stored.value(0), stored.value(11), stored.value(10));
        }
        {
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Yes);
            page->deleteData();
            QVERIFY(answers.waitDone());
        }
        QCOMPARE(SyncFixture::storedRecords(), onMeter - 2);
        QSqlQuery remembered(QStringLiteral("select vindex, TestDate, TestTime, DeletedBy, Admin from deleted_record"));
        QStringList rememberedSubjects;
        while (remembered.next()) {
            rememberedSubjects << AuditLog::recordSubject(remembered.value(0), remembered.value(1), remembered.value(2));
            // Every remembered deletion must carry the operating-system user who made it.
            QCOMPARE(remembered.value(3).toString(), AuditLog::osUserName());
        }
        // The reads are finished before the lists are compared; both lists are sorted because
        // deleted_record's row order is not fixed.
        remembered.finish();
        rememberedSubjects.sort();
        gone.sort();
        QCOMPARE(rememberedSubjects, gone);

        {
            DialogAnswerer answers;
            answerClearing(answers, QMessageBox::No);
            f.sync();
            QVERIFY(answers.waitDone(20000));
        }
        QCOMPARE(SyncFixture::storedRecords(), onMeter - 2);
        QSqlQuery back(QStringLiteral("select vindex, TestDate, TestTime from value"));
        while (back.next())
            QVERIFY(!gone.contains(AuditLog::recordSubject(back.value(0), back.value(1), back.value(2))));
        // finish releases the read on the shared connection before the audit table is queried.
        back.finish();
        const QList<Row> syncs = entries(QStringLiteral("synchronisation"));
        QCOMPARE(syncs.size(), 2);
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("received")).toInteger(), onMeter);
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("stored")).toInteger(), 0);
        // The meter still holds all records: the two deleted ones count as skippedDeleted, the
        // rest as duplicates, and nothing is stored.
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("duplicates")).toInteger(), onMeter - 2);
        QCOMPARE(syncs.at(1).details.value(QStringLiteral("skippedDeleted")).toInteger(), 2);
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("skippedDeleted")).toInteger(), 0);
        QVERIFY(AuditLog::verify(QSqlDatabase::database()).intact());
    }

    // The check runs inside the first message box, the point at which records have been stored but
    // the operator has not yet answered.
    void recordsAndTheirEntryCommitTogether()
    {
        // Whatever another connection sees committed of the records, it sees the entry for.
        SyncFixture f;
        QVERIFY(f.open());
        int committedBeforeQuestion = -1;
        qint64 auditedBeforeQuestion = -1;
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            // committedRecords creates and opens the "sync-check" connection, so it must run
            // before the query below borrows that connection.
            committedBeforeQuestion = f.committedRecords();
            QSqlQuery q(QSqlDatabase::database(QStringLiteral("sync-check")));
            q.exec(QStringLiteral("select Details from audit where Event = 'records stored'"));
            auditedBeforeQuestion = 0;
            while (q.next())
                auditedBeforeQuestion += QJsonDocument::fromJson(q.value(0).toString().toUtf8())
                                             .object()
                                             .value(QStringLiteral("stored"))
                                             .toInteger();
            box->button(QMessageBox::No)->click();
            return true;
        });
        f.sync();
        QVERIFY(answers.waitDone(20000));
        QVERIFY(committedBeforeQuestion > 0);
        // A record committed without its entry, or an entry counted without its records, would
        // make these two numbers differ.
        QCOMPARE(auditedBeforeQuestion, qint64(committedBeforeQuestion));
    }

    void failedEntryKeepsTheMeterFull()
    {
        // Records whose entry cannot be written are not kept either, so the meter is not cleared.
        SyncFixture f;
        QVERIFY(f.open());
        QSqlQuery refuse;
        // The trigger aborts only inserts of "records stored" entries, so the synchronisation
        // entry itself can still be written.
        if (TestDataDir::onServer()) {
            // On a server the refused insert ends the whole synchronisation transaction.
            QVERIFY(refuse.exec(QStringLiteral("create function refuse() returns trigger language plpgsql as "
                                               "$$ begin raise exception 'refused'; end $$")));
            QVERIFY(refuse.exec(QStringLiteral("create trigger refuse before insert on audit for each row "
                                               "when (new.Event = 'records stored') execute function refuse()")));
        } else {
            QVERIFY(refuse.exec(QStringLiteral("create trigger refuse before insert on audit when new.Event = "
                                               "'records stored' begin select raise(abort, 'refused'); end")));
        }
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::Ok);
        f.sync();
        QVERIFY(answers.waitDone(20000));
        // Told before any question, with nothing counted as stored that was rolled back.
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().last().text,
                 QStringLiteral("Not every record could be saved on this computer: 0 stored, %1 not stored. "
                                "The device is not cleared; its records stay on it.")
                     .arg(f.meter->records().size()));
        // Nothing is kept, and the meter still has every record it had.
        QCOMPARE(SyncFixture::storedRecords(), 0);
        QVERIFY(!f.meter->records().isEmpty());
        const QList<Row> syncs = entries(QStringLiteral("synchronisation"));
        QCOMPARE(syncs.size(), 1);
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("cleared")).toBool(), false);
        // The entry counts what the database holds, not what was inserted and rolled back.
        QCOMPARE(syncs.at(0).details.value(QStringLiteral("stored")).toInteger(), 0);
    }

    void firmwareUpgrade()
    {
        SyncFixture f;
        QVERIFY(f.open());
        f.meter->setFirmwarePolicy(SimulatedMeter::FirmwarePolicy::AlwaysAccept);
        // The header is followed by a deterministic byte pattern up to exactly 1000 bytes, so size
        // and digest are known in advance.
        QByteArray image = QByteArray("KVX-I0?1?0?2?1?5");
        while (image.size() < 1000)
            image.append(char((image.size() * 31 + 7) & 0xFF));
        f.engine()->transferData = image;
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::Ok);
        f.engine()->firmwareUpgrade();
        QVERIFY(answers.waitDone(20000));
        QCOMPARE(answers.seen().last().text, QStringLiteral("The firmware downloading is completed."));

        const QString digest = QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
        // Both the announcement and the sent entry must carry the same size, the SHA-256 of the
        // whole image, the versions and the packet count.
        for (const char *event : {"firmware announced", "firmware sent"}) {
            const QList<Row> rows = entries(QString::fromLatin1(event));
            QCOMPARE(rows.size(), 1);
            const QJsonObject d = rows.at(0).details;
            QCOMPARE(d.value(QStringLiteral("size")).toInteger(), 1000);
            QCOMPARE(d.value(QStringLiteral("sha256")).toString(), digest);
            QCOMPARE(d.value(QStringLiteral("versions")).toArray(), QJsonArray({1, 2, 15}));
            QCOMPARE(d.value(QStringLiteral("packets")).toInteger(), 18);
        }
    }

    void remoteCommand()
    {
        SyncFixture f;
        QVERIFY(f.open());
        // The entry is read right after the click without waiting, so it must exist once the click
        // has returned; index 1 is expected to be logged as "shut down".
        f.engine()->commandBox->setCurrentIndex(1);
        f.engine()->controlButton->click();
        const QList<Row> rows = entries(QStringLiteral("remote command"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).details.value(QStringLiteral("command")).toString(), QStringLiteral("shut down"));
    }
};

// QTEST_MAIN supplies main and creates the application object the widget tests need.
QTEST_MAIN(TestDeviceAudit)
#include "test_device_audit.moc"
