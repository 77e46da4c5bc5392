/*
 * Checks that corrections and deletions made on the record page write the audit entries the tests
 * expect, and write none when the change does not happen. Each test seeds three records through
 * AuditFixture and builds a RecordManage page. It then either edits a cell and moves the selection
 * to another row to commit, or selects rows and calls deleteData with the confirmation answered in
 * advance. ChangeReason's asker is swapped for a lambda that counts questions and returns a fixed
 * reason, or nullopt for Cancel. Outcomes are read from the value table, the model and the audit
 * rows, and AuditLog::verify must report the trail intact.
 */
#include "auditfixture.h"
#include "records/historywindow.h"
#include "store/access.h"
#include "store/changereason.h"
#include "store/sqldialect.h"
#include "store/auditlog.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"
#include "reports/pageframe.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTableView>
#include <QTimeZone>
#include <QTranslator>
#include <QtTest>

#include <ctime>

// The record page's corrections and deletions with the audit entries they write: the reason
// asked for, old and new values, nothing written when the change fails.
class TestRecordsAuditEntries : public QObject, protected AuditFixture
{
    Q_OBJECT

private slots:
    // Each data row runs between setUp and tearDown, so access and reason settings never carry
    // over from one row to the next.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // --- Reasons for a change ---

    void reasonForCorrectionAndDeletion_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::addColumn<bool>("requireSetting");
        QTest::addColumn<bool>("deletion");
        QTest::addColumn<QString>("answer");  // null: Cancel
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("written");
        const QString none;
        // Every case runs once as a correction and once as a deletion. In personal mode a reason
        // is always asked; on a shared setup it is asked only when the setting requires it.
        for (bool deletion : {false, true}) {
            const char *what = deletion ? "deletion" : "correction";
            QTest::addRow("shared, no setting: %s as before", what) << false << false << deletion << none << false
                                                                     << true;
            QTest::addRow("shared, requireReason: %s with a pick", what)
                << false << true << deletion << "Typing error" << true << true;
            QTest::addRow("shared, requireReason: %s cancelled", what)
                << false << true << deletion << none << true << false;
            QTest::addRow("personal: %s with own words", what)
                << true << false << deletion << "meter read the wrong swab" << true << true;
            QTest::addRow("personal: %s cancelled", what) << true << false << deletion << none << true << false;
            QTest::addRow("personal: %s, blank words count as cancelled", what)
                << true << false << deletion << "   " << true << false;
        }
    }

    void reasonForCorrectionAndDeletion()
    {
        QFETCH(bool, personal);
        QFETCH(bool, requireSetting);
        QFETCH(bool, deletion);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, written);
        insertThree();
        Access::setPersonal(personal);
        if (personal)
            Access::setPerson(QStringLiteral("Anna"), Access::Role::Supervisor);
        ChangeReason::setRequiredBySetting(requireSetting);
        QList<ChangeReason::Kind> questions;
        // Records which kind of change was asked about. A null answer stands for Cancel; any other
        // string, blanks included, goes back to the page as typed.
        ChangeReason::setAsker([&](ChangeReason::Kind kind) -> std::optional<QString> {
            questions << kind;
            if (answer.isNull())
                return std::nullopt;
            return answer;
        });
        RecordManage *page = fx.build();
        page->show();
        MySqlTableModel *model = page->model();
        model->privilege = 1;
        if (deletion) {
            // Records 12 and 13 are selected. If the reason is cancelled after Yes, neither is
            // deleted and all three stay listed.
            selectRows(page->recordView, {rowOf(model, 12), rowOf(model, 13)});
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::Yes);
            page->deleteData();
            QVERIFY(answers.waitDone());
            QCOMPARE(answers.seen().size(), 1);  // the confirmation, and no message after a cancel
            QCOMPARE(storedSerials(), written ? QList<int>({11}) : QList<int>({11, 12, 13}));
            QCOMPARE(listedSerials(model).size(), written ? 1 : 3);
        } else {
            const int row = rowOf(model, 12);
            // Column 4 is Location. The model keeps "Belt, south" either way; the table has it
            // only if a reason came.
            QVERIFY(model->setData(model->index(row, 4), QStringLiteral("Belt, south")));
            // Leaving the row writes the correction, or keeps it on screen when no reason came.
            selectRows(page->recordView, {rowOf(model, 11)});
            QSqlQuery q(QStringLiteral("select Location from value where vindex = 12"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), written ? QStringLiteral("Belt, south") : QStringLiteral("Belt"));
            q.finish();
            QCOMPARE(model->index(rowOf(model, 12), 4).data().toString(), QStringLiteral("Belt, south"));
            QCOMPARE(model->isDirty(), !written);
            if (!written) {
                // One Cancel answers every write the leaving of the row tried.
                QCOMPARE(questions.size(), 1);
                QCoreApplication::processEvents();
                // A refresh (a synchronisation ending) neither writes nor reads it over.
                page->refresh();
                QCOMPARE(model->index(rowOf(model, 12), 4).data().toString(), QStringLiteral("Belt, south"));
                // The refresh asks once more and is cancelled again, bringing the count to two.
                QCOMPARE(questions.size(), 2);
                // Given a reason the next time, it is written.
                answer = QStringLiteral("Retest");
                QCoreApplication::processEvents();
                // Once the asker returns "Retest", saveCorrection writes the waiting change and
                // reports success.
                QVERIFY(page->saveCorrection());
                QSqlQuery again(QStringLiteral("select Location from value where vindex = 12"));
                QVERIFY(again.next());
                QCOMPARE(again.value(0).toString(), QStringLiteral("Belt, south"));
            }
        }
        if (asked)
            QCOMPARE(questions.value(0), deletion ? ChangeReason::Kind::Deletion : ChangeReason::Kind::Correction);
        else
            QVERIFY(questions.isEmpty());
        // A deletion of two records asks once.
        if (deletion)
            QCOMPARE(questions.size(), asked ? 1 : 0);

        const QList<Row> rows = entries();
        // Two deletions make two entries when written and none when cancelled. A correction always
        // ends with one entry, because a cancelled one is saved later with "Retest".
        const int expected = deletion ? (written ? 2 : 0) : 1;
        QCOMPARE(rows.size(), expected);
        for (const Row &e : rows) {
            QCOMPARE(e.event, deletion ? QStringLiteral("record deleted") : QStringLiteral("record corrected"));
            // The reason stored is the answer trimmed of blanks, or "Retest" where the first
            // answer was a cancel.
            const QString reason = written ? answer.trimmed() : QStringLiteral("Retest");
            if (asked)
                QCOMPARE(e.details.value(QStringLiteral("reason")).toString(), reason);
            else
                QVERIFY(!e.details.contains(QStringLiteral("reason")));
        }
        // The entry's hash covers the reason: changed, the entry no longer verifies.
        QVERIFY(AuditLog::verify(QSqlDatabase::database()).intact());
        // Tampering is tried on SQLite only. The triggers on the audit table are dropped first,
        // then the Details are rewritten.
        if (asked && !rows.isEmpty() && !TestDataDir::onServer()) {
            QSqlQuery triggers(QStringLiteral("select name from sqlite_master where type = 'trigger' and tbl_name = 'audit'"));
            QStringList names;
            while (triggers.next())
                names << triggers.value(0).toString();
            // Finishes the read so that no statement is still active when the triggers are
            // dropped.
            triggers.finish();
            for (const QString &name : std::as_const(names))
                execSql(QStringLiteral("drop trigger ") + name);
            // Puts "not " inside the stored reason, so "Typing error" becomes "not Typing error"
            // and verification must now fail.
            execSql(QStringLiteral("update audit set Details = replace(Details, '\"reason\":\"', '\"reason\":\"not ')"));
            QVERIFY(!AuditLog::verify(QSqlDatabase::database()).intact());
        }
    }

    void correctionTypedByKeyboardWaitsForItsReason()
    {
        insertThree();
        ChangeReason::setRequiredBySetting(true);
        int questions = 0;
        std::optional<QString> answer;
        ChangeReason::setAsker([&](ChangeReason::Kind) {
            ++questions;
            return answer;
        });
        RecordManage *page = fx.build();
        page->show();
        QApplication::setActiveWindow(page);
        MySqlTableModel *model = page->model();
        // Column 12 is Notes, the last column, so Tab from its editor moves on to the next row.
        const QModelIndex notes = model->index(rowOf(model, 11), 12);
        page->recordView->setCurrentIndex(notes);
        page->recordView->edit(notes);
        auto *editor = qobject_cast<QLineEdit *>(page->recordView->indexWidget(notes));
        QVERIFY(editor);
        // Selects the existing text so the typed word replaces it instead of being appended.
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("rinsed"));
        // Left with Tab, not Return: from the last column the cursor goes on to the next row, which
        // writes the row; the reason is cancelled (once, though the view submits twice) and the
        // text stays.
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(questions, 1);
        QVERIFY(model->isDirty());
        QCoreApplication::processEvents();
        // The correction still waits: moving on to another row by keyboard asks again, once.
        QTest::keyClick(page->recordView, Qt::Key_Down);
        QCOMPARE(questions, 2);
        QCoreApplication::processEvents();
        QCOMPARE(model->index(rowOf(model, 11), 12).data().toString(), QStringLiteral("rinsed"));
        QSqlQuery q(QStringLiteral("select Notes from value where vindex = 11"));
        QVERIFY(q.next());
        // The table still has no note for record 11 and the trail is empty, even though the model
        // shows "rinsed".
        QVERIFY(q.value(0).toString().isEmpty());
        q.finish();
        QCOMPARE(entries().size(), 0);
        // A change that comes up while the question runs waits for it rather than asking twice.
        answer = QStringLiteral("Typing error");
        // This asker calls refresh while the question is still open. questions ending at 3 shows
        // that the nested refresh did not ask a fourth time.
        ChangeReason::setAsker([&](ChangeReason::Kind) {
            ++questions;
            page->refresh();
            return answer;
        });
        QVERIFY(page->saveCorrection());
        QCOMPARE(questions, 3);
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 1);
        // The single entry carries the typed text as its new value, along with the reason.
        QCOMPARE(rows.first().details.value(QStringLiteral("new")).toString(), QStringLiteral("rinsed"));
        QCOMPARE(rows.first().details.value(QStringLiteral("reason")).toString(), QStringLiteral("Typing error"));
    }

    void correctionWritesOldAndNewValue_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("newValue");
        QTest::addColumn<QJsonValue>("oldValue");
        // Old values come back as JSON strings even for the numeric plan and program columns, e.g.
        // "2" and "3" for record 12.
        QTest::newRow("user") << 1 << "UserID" << QVariant("Dan") << QJsonValue("Bob");
        QTest::newRow("plan") << 2 << "PlanName" << QVariant(7) << QJsonValue("2");
        QTest::newRow("program") << 3 << "Prog" << QVariant(9) << QJsonValue("3");
        QTest::newRow("location") << 4 << "Location" << QVariant("Floor, north") << QJsonValue("Belt");
        QTest::newRow("surface") << 5 << "Surface" << QVariant("Edge") << QJsonValue("Top");
        QTest::newRow("notes") << 12 << "Notes" << QVariant("it's fine") << QJsonValue("checked");
    }

    void correctionWritesOldAndNewValue()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        QFETCH(QVariant, newValue);
        QFETCH(QJsonValue, oldValue);
        insertThree();
        RecordManage *page = fx.build();
        MySqlTableModel *model = page->model();
        model->privilege = 1;
        // Turned on before the edit, so the entry's Admin column must read 1.
        AuditLog::setAdministrator(true);
        const int row = rowOf(model, 12);
        QVERIFY(model->setData(model->index(row, column), newValue));
        // Leaving the row writes the correction.
        selectRows(page->recordView, {rowOf(model, 11)});
        QCOMPARE(model->isDirty(), false);

        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 1);
        const Row &e = rows.first();
        QCOMPARE(e.event, QStringLiteral("record corrected"));
        // The subject is built from the record's serial, date and time: here record 12 on
        // 2024-03-02 at 09:00:00.
        QCOMPARE(e.subject, QStringLiteral("record 12 2024-03-02 09:00:00"));
        QCOMPARE(e.details.value(QStringLiteral("column")).toString(), name);
        QCOMPARE(e.details.value(QStringLiteral("old")), oldValue);
        QCOMPARE(e.details.value(QStringLiteral("new")).toString(), newValue.toString());
        const QJsonObject record = e.details.value(QStringLiteral("record")).toObject();
        QCOMPARE(record.value(QStringLiteral("vindex")).toInt(), 12);
        QCOMPARE(record.value(QStringLiteral("TestDate")).toString(), QStringLiteral("2024-03-02"));
        QCOMPARE(record.value(QStringLiteral("TestTime")).toString(), QStringLiteral("09:00:00"));
        QSqlQuery admin(QStringLiteral("select Admin from audit"));
        QVERIFY(admin.next());
        QCOMPARE(admin.value(0).toInt(), 1);
        QVERIFY(AuditLog::verify(QSqlDatabase::database()).intact());
    }

    void correctionOfANullNote()
    {
        insertThree();
        RecordManage *page = fx.build();
        MySqlTableModel *model = page->model();
        // Record 13 was seeded without a note, so the entry's old value must be JSON null, not an
        // empty string.
        const int row = rowOf(model, 13);
        QVERIFY(model->setData(model->index(row, 12), QStringLiteral("wiped twice")));
        // submitAll writes directly, without the row change that commits in the other tests.
        QVERIFY(model->submitAll());
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first().details.value(QStringLiteral("old")).isNull());
        QCOMPARE(rows.first().details.value(QStringLiteral("new")).toString(), QStringLiteral("wiped twice"));
    }

    void failingCorrectionWritesNoEntry_data()
    {
        QTest::addColumn<QString>("trigger");
        // One trigger refuses the update itself and the other refuses the audit insert. In both
        // cases neither the change nor an entry may remain.
        QTest::newRow("update refused")
            << "create trigger refuse before update on value begin select raise(abort, 'refused'); end";
        QTest::newRow("entry refused")
            << "create trigger refuse before insert on audit begin select raise(abort, 'refused'); end";
    }

    void failingCorrectionWritesNoEntry()
    {
        if (TestDataDir::onServer())
            QSKIP("the refusing triggers are written in SQLite's form");
        QFETCH(QString, trigger);
        insertThree();
        RecordManage *page = fx.build();
        MySqlTableModel *model = page->model();
        model->privilege = 1;
        execSql(trigger);
        const int row = rowOf(model, 11);
        QVERIFY(model->setData(model->index(row, 4), QStringLiteral("Changed")));
        // Location is still Sink and no entry exists, so the update and its entry succeed or fail
        // together.
        QVERIFY(!model->submitAll());
        QSqlQuery q(QStringLiteral("select Location from value where vindex = 11"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Sink"));
        QCOMPARE(entries().size(), 0);
        // Nothing was left open on the connection.
        QVERIFY(QSqlDatabase::database().transaction());
        QVERIFY(QSqlDatabase::database().commit());
    }

    // Another PC or program changed or deleted the record after the page read it: the page's
    // correction matches no row. It is rolled back, the user is told, the page reads the record
    // again, and no "record corrected" entry claims what never happened.
    void correctionOfARecordChangedElsewhere_data()
    {
        QTest::addColumn<QString>("elsewhere");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<int>>("listed");
        QTest::newRow("changed") << "update value set Notes = 'other PC' where vindex = 12"
                                 << "This record was changed meanwhile" << QList<int>{11, 12, 13};
        QTest::newRow("deleted") << "delete from value where vindex = 12" << "This record was removed meanwhile"
                                 << QList<int>{11, 13};
    }

    void correctionOfARecordChangedElsewhere()
    {
        QFETCH(QString, elsewhere);
        QFETCH(QString, message);
        QFETCH(QList<int>, listed);
        insertThree();
        RecordManage *page = fx.build();
        MySqlTableModel *model = page->model();
        model->privilege = 1;
        {
            // The second connection changes or deletes record 12 before the page writes. The block
            // makes sure its QSqlDatabase and query are gone before removeDatabase is called.
            QSqlDatabase other = fx.data->addConnection(QStringLiteral("other PC"));
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY2(q.exec(elsewhere), qPrintable(q.lastError().text()));
            q.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other PC"));

        // The page still holds the old copy of record 12 when this correction is made on it.
        QVERIFY(model->setData(model->index(rowOf(model, 12), 4), QStringLiteral("Corrected")));
        DialogAnswerer answers;
        // Ok dismisses the one warning about the conflict.
        answers.pressMessageBox(QMessageBox::Ok);
        // Leaving the row writes the correction.
        selectRows(page->recordView, {rowOf(model, 11)});
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
        QVERIFY2(answers.seen().at(0).text.startsWith(message), qPrintable(answers.seen().at(0).text));
        // Waits a little and checks again that no second box followed the first.
        QTest::qWait(50);
        QCOMPARE(answers.seen().size(), 1);

        QVERIFY(!model->isDirty());
        QCOMPARE(sorted(listedSerials(model)), listed);
        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("select Location, Notes from value where vindex = 12")));
        if (listed.contains(12)) {
            QVERIFY(q.next());
            // Location stays Belt because the correction was rolled back, while Notes shows the
            // other connection's change.
            QCOMPARE(q.value(0).toString(), QStringLiteral("Belt"));
            QCOMPARE(q.value(1).toString(), QStringLiteral("other PC"));
            // The page shows the record as stored, the other change included.
            QCOMPARE(model->index(rowOf(model, 12), 4).data().toString(), QStringLiteral("Belt"));
            QCOMPARE(model->index(rowOf(model, 12), 12).data().toString(), QStringLiteral("other PC"));
        } else {
            QVERIFY(!q.next());
        }
        q.finish();
        // The page wrote nothing; a server recorded the other client's plain SQL as its own entry.
        const QList<Row> written = entries();
        // On a server, the other connection's plain SQL is caught by the server's triggers and
        // logged as a change made outside the program, giving one entry; on SQLite there is none.
        QCOMPARE(written.size(), TestDataDir::onServer() ? 1 : 0);
        for (const Row &row : written)
            QCOMPARE(row.event, QLatin1String(AuditLog::Event::changedOutside));
        // Nothing was left open on the connection.
        QVERIFY(QSqlDatabase::database().transaction());
        QVERIFY(QSqlDatabase::database().commit());
    }

    void deletionKeepsEveryValue()
    {
        insertThree();
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        selectRows(page->recordView, {rowOf(page->model(), 12), rowOf(page->model(), 13)});
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->deleteData();
        QCOMPARE(storedSerials(), QList<int>({11}));

        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 2);
        QMap<int, QJsonObject> byRecord;
        for (const Row &e : rows) {
            QCOMPARE(e.event, QStringLiteral("record deleted"));
            const QJsonObject record = e.details.value(QStringLiteral("record")).toObject();
            byRecord.insert(record.value(QStringLiteral("vindex")).toInt(), record);
        }
        QCOMPARE(byRecord.keys(), QList<int>({12, 13}));
        const QJsonObject twelve = byRecord.value(12);
        // All thirteen columns, with their stored values.
        QCOMPARE(twelve.size(), 13);
        QCOMPARE(twelve.value(QStringLiteral("UserID")).toString(), QStringLiteral("Bob"));
        // Plan and program are numbers in data.db and text on a server (a correction writes names).
        QCOMPARE(twelve.value(QStringLiteral("PlanName")).toVariant().toString(), QStringLiteral("2"));
        QCOMPARE(twelve.value(QStringLiteral("Prog")).toVariant().toString(), QStringLiteral("3"));
        QCOMPARE(twelve.value(QStringLiteral("Location")).toString(), QStringLiteral("Belt"));
        QCOMPARE(twelve.value(QStringLiteral("Surface")).toString(), QStringLiteral("Top"));
        QCOMPARE(twelve.value(QStringLiteral("Result")).toInt(), 1);
        // RLU is 112 because the fixture stores 100 plus the serial.
        QCOMPARE(twelve.value(QStringLiteral("RLU")).toInt(), 112);
        QCOMPARE(twelve.value(QStringLiteral("Lower_ID")).toInt(), 150);
        QCOMPARE(twelve.value(QStringLiteral("Upper_ID")).toInt(), 300);
        QCOMPARE(twelve.value(QStringLiteral("TestTime")).toString(), QStringLiteral("09:00:00"));
        QCOMPARE(twelve.value(QStringLiteral("TestDate")).toString(), QStringLiteral("2024-03-02"));
        QCOMPARE(twelve.value(QStringLiteral("Notes")).toString(), QStringLiteral("checked"));
        // Record 13 has no note, so its Notes must be JSON null.
        QVERIFY(byRecord.value(13).value(QStringLiteral("Notes")).isNull());

        // The values are enough to put the record back exactly as it was.
        QSqlQuery restore;
        restore.prepare(QStringLiteral("insert into value values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // The values are bound in the table's column order, since the insert names no columns.
        for (const char *c : {"vindex", "UserID", "PlanName", "Prog", "Location", "Surface", "Result", "RLU",
                              "Lower_ID", "Upper_ID", "TestTime", "TestDate", "Notes"})
            restore.addBindValue(twelve.value(QLatin1String(c)).toVariant());
        QVERIFY(restore.exec());
        QSqlQuery same(QStringLiteral("select count(*) from value where vindex = 12 and UserID = 'Bob' and %1 "
                                      "and RLU = 112 and TestDate = '2024-03-02' and Notes = 'checked'")
                           .arg(SqlDialect::numberEquals(QSqlDatabase::database(), QStringLiteral("PlanName"), 2)));
        QVERIFY(same.next());
        QCOMPARE(same.value(0).toInt(), 1);
    }

    void removalThroughTheModel()
    {
        insertThree();
        RecordManage *page = fx.build();
        MySqlTableModel *model = page->model();
        // Removing a row through the model, then submitAll, must also write a "record deleted"
        // entry carrying the record's values.
        QVERIFY(model->removeRows(rowOf(model, 13), 1));
        QVERIFY(model->submitAll());
        QCOMPARE(storedSerials(), QList<int>({11, 12}));
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().event, QStringLiteral("record deleted"));
        QCOMPARE(rows.first().subject, QStringLiteral("record 13 2024-03-03 10:00:00"));
        QCOMPARE(rows.first().details.value(QStringLiteral("record")).toObject().value(QStringLiteral("Location")).toString(),
                 QStringLiteral("Drain"));
    }

    void deletionWithoutItsEntriesDeletesNothing()
    {
        if (TestDataDir::onServer())
            QSKIP("the refusing trigger is written in SQLite's form");
        insertThree();
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        // The trigger lets the first audit insert through and refuses any later one, so the second
        // deletion's entry fails.
        execSql(QStringLiteral("create trigger refuse before insert on audit when (select count(*) from audit) >= 1 "
                               "begin select raise(abort, 'refused'); end"));
        selectRows(page->recordView, {0, 1, 2});
        DialogAnswerer answers;
        // Yes confirms the deletion; Ok dismisses the error box that follows.
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        page->deleteData();
        QVERIFY(answers.waitDone());
        QVERIFY2(answers.seen().last().text.startsWith(
                     QStringLiteral("The records could not be deleted, nothing was changed:")),
                 qPrintable(answers.seen().last().text));
        QVERIFY(answers.seen().last().text.contains(QStringLiteral("refused")));
        // The second entry failed: the first deletion went back with it.
        QCOMPARE(storedSerials(), QList<int>({11, 12, 13}));
        QCOMPARE(entries().size(), 0);
        QCOMPARE(listedSerials(page->model()).size(), 3);
    }
};

QTEST_MAIN(TestRecordsAuditEntries)
#include "test_records_auditentries.moc"
