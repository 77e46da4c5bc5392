// Follow-ups of failed tests as the synchronisation opens them and links their retests, and what a
// person does with them afterwards: the action, the closing, and two PCs doing it at once.
#include "app/followupactions.h"
#include "device/recordwriter.h"
#include "records/followupwindow.h"
#include "reports/overviewfigures.h"
#include "store/access.h"
#include "store/followups.h"
#include "store/installation.h"
#include "syncfixture.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QDateEdit>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTableView>
#include <QToolButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// All rows from rowsOf fall on this day unless they give a day offset. followupAt looks only at
// this day.
const QDate day(2026, 1, 5);

// "7 A/s 10:00 F": meter 7, location A, surface s, at 10:00:00 on `day`, result F(ail), C(aution)
// or P(ass); "7 A/s -1 23:50 P" is the day before. Rows are separated by ';'.
QList<RecordCodec::Row> rowsOf(const QString &text)
{
    // Each row comes from one ';'-separated part, with its blanks collapsed before the split into
    // fields.
    QList<RecordCodec::Row> rows;
    for (const QString &one : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QStringList f = one.simplified().split(QLatin1Char(' '));
        RecordCodec::Row r;
        r.vindex = f.takeFirst().toUInt();
        const QStringList point = f.takeFirst().split(QLatin1Char('/'));
        r.location = point.at(0);
        r.surface = point.at(1);
        QDate date = day;
        // Three fields left after the meter and the point mean a day offset precedes the time. For
        // "7 A/s -1 23:50 P" that leaves -1, 23:50 and P, giving the day before at 23:50:00 with
        // result 0.
        if (f.size() == 3)
            date = day.addDays(f.takeFirst().toInt());
        r.date = date.toString(QStringLiteral("yyyy-MM-dd"));
        r.time = f.takeFirst() + QStringLiteral(":00");
        const QString result = f.takeFirst();
        // F is coded 2, C is coded 1, and any other letter is coded 0, the same as a pass.
        r.result = result == QLatin1String("F") ? 2 : result == QLatin1String("C") ? 1 : 0;
        r.user = QStringLiteral("ann");
        r.plan = 1;
        r.program = 3;
        // A fail carries 900 against bounds of 150 and 300, and every other result carries 90.
        r.rlu = r.result == 2 ? 900 : 90;
        r.lower = 150;
        r.upper = 300;
        rows << r;
    }
    return rows;
}

// Each text is one synchronisation, stored and committed as the writer does.
bool synchronise(const QStringList &syncs)
{
    // Each text gets a fresh writer and is made durable on its own, so later texts find the
    // earlier records already stored. The loop stops at the first text that cannot be made
    // durable. Inside an open transaction makeDurable returns false, so this helper suits only
    // code outside one.
    for (const QString &rows : syncs) {
        RecordWriter writer;
        writer.reset();
        writer.store(rowsOf(rows));
        if (!writer.makeDurable() || writer.failed())
            return false;
    }
    return true;
}

void setSettings(const TestDataDir &data, const QByteArray &lines)
{
    // The settings are written fresh, then the raw lines are appended. If the open fails, QVERIFY
    // fails the test and returns from this helper only.
    data.writeSettings(QStringLiteral("en"));
    QFile ini(data.filePath(QStringLiteral("settings.ini")));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write(lines);
}

// The follow-up of the record at this time on `day` (meter given or any).
std::optional<Followups::Item> followupAt(const QString &time, qint64 vindex = -1)
{
    QSqlQuery q;
    // The meter number is bound twice. With -1 the first comparison is true and any meter matches;
    // any other value selects that meter. The hh:mm time gets its seconds appended.
    q.prepare(QStringLiteral("SELECT %1 FROM followup WHERE TestDate = ? AND TestTime = ? AND (? < 0 OR vindex = ?)")
                  .arg(Followups::itemColumns()));
    q.addBindValue(day.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(time + QStringLiteral(":00"));
    q.addBindValue(vindex);
    q.addBindValue(vindex);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Followups::itemFrom(q);
}

// A failed query or an empty result gives -1, so a failure cannot pass for a count of zero.
qint64 scalar(const QString &sql)
{
    QSqlQuery q;
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// The ids are sorted so the list compares equal to auditedIds whatever the row order.
QList<qint64> idsOf(const QString &sql)
{
    QList<qint64> ids;
    QSqlQuery q;
    q.exec(sql);
    while (q.next())
        ids << q.value(0).toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The follow-ups the trail's entries of this event name.
QList<qint64> auditedIds(const char *event)
{
    // Each entry's Details is JSON with a "followups" array. Ids from all matching entries are
    // gathered with duplicates kept, so equality with idsOf shows every follow-up named exactly
    // once.
    QList<qint64> ids;
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT Details FROM audit WHERE Event = ?"));
    q.addBindValue(QString::fromLatin1(event));
    q.exec();
    while (q.next()) {
        const QJsonArray listed = QJsonDocument::fromJson(q.value(0).toString().toUtf8())["followups"].toArray();
        for (const QJsonValue &id : listed)
            ids << id.toInteger();
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A record on the simulated meter, with the same value rules as rowsOf: 900 for a fail and 90
// otherwise.
MeterRecord meterRecord(quint16 program, quint8 result, const QDateTime &at)
{
    MeterRecord r;
    r.user = 1;
    r.rlu = result == 2 ? 900 : 90;
    r.result = result;
    r.time = at;
    r.plan = 1;
    r.program = program;
    r.lower = 150;
    r.upper = 300;
    return r;
}

}  // namespace

class TestDeviceFollowups : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, closing the default connection the function left open.
    void cleanup() { TestDataDir::closeDefaultDatabase(); }

    // The whole way from the meter: the real engine, the simulated meter, the window's writer.
    void openedBySynchronisation_data()
    {
        // Without the setting only the fails of programs 2 and 4 open follow-ups. With
        // followupOnCaution, the caution of program 3 opens a third.
        QTest::addColumn<bool>("cautionOpens");
        QTest::addColumn<int>("expected");
        QTest::newRow("fails only") << false << 2;
        QTest::newRow("cautions too") << true << 3;
    }

    void openedBySynchronisation()
    {
        QFETCH(bool, cautionOpens);
        QFETCH(int, expected);
        SyncFixture f;
        if (cautionOpens)
            setSettings(*f.data, "followupOnCaution=true\n");
        const QDateTime base(QDate(2026, 3, 4), QTime(8, 0));
        // A fail stored before follow-ups existed opens none, though the meter sends it again.
        const MeterRecord old = meterRecord(1, 2, base.addSecs(-3600));
        f.meter->setRecords({old, meterRecord(1, 0, base), meterRecord(2, 2, base.addSecs(60)),
                             meterRecord(3, 1, base.addSecs(120)), meterRecord(4, 2, base.addSecs(180))});
        {
            // The old record goes straight into the value table without a follow-up. The
            // connection is closed before the fixture opens its own.
            QSqlDatabase db = f.data->openDefaultDatabase();
            RecordCodec::Row row;
            row.vindex = f.meter->indexNumber();
            row.location = QStringLiteral("old");
            row.surface = QStringLiteral("old");
            row.result = 2;
            row.date = old.time.date().toString(QStringLiteral("yyyy-MM-dd"));
            row.time = old.time.time().toString(QStringLiteral("hh:mm:ss"));
            QSqlQuery insert(db);
            QVERIFY(insert.prepare(QStringLiteral(
                "INSERT INTO value (vindex, Location, Surface, Result, TestDate, TestTime) VALUES (?, ?, ?, ?, ?, ?)")));
            for (const QVariant &v : {QVariant(qint64(row.vindex)), QVariant(row.location), QVariant(row.surface),
                                      QVariant(row.result), QVariant(row.date), QVariant(row.time)})
                insert.addBindValue(v);
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
            TestDataDir::closeDefaultDatabase();
        }
        QVERIFY(f.open());
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(20000));
        // Five records are stored: the old one, stored only once although resent, plus four new
        // ones.
        QCOMPARE(SyncFixture::storedRecords(), 5);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup")), qint64(expected));
        // The old fail has no follow-up although the meter sent it again. In the next query,
        // coalesce makes a missing user equal an empty one, and the cast compares plan names as
        // text whatever type they were stored with. A count of zero therefore means every
        // follow-up matches its record.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup WHERE Location = 'old'")), 0);
        // Each carries its record's values, however the synchronisation knew them.
        QCOMPARE(scalar(QStringLiteral(
                     "SELECT count(*) FROM followup f WHERE NOT EXISTS (SELECT 1 FROM value v WHERE v.vindex = "
                     "f.vindex AND v.TestDate = f.TestDate AND v.TestTime = f.TestTime AND v.Result = f.Result AND "
                     "v.RLU = f.RLU AND v.Location = f.Location AND v.Surface = f.Surface AND v.Lower_ID = f.Lower_ID "
                     "AND v.Upper_ID = f.Upper_ID AND coalesce(v.UserID, '') = coalesce(f.UserID, '') AND "
                     "cast(v.PlanName as text) = cast(f.PlanName as text))")),
                 0);
        // Every follow-up is named by exactly one "follow-up opened" entry, and no entry names
        // anything else.
        QCOMPARE(auditedIds("follow-up opened"), idsOf(QStringLiteral("SELECT id FROM followup")));
        // The status bar counts them and opens the window.
        QVERIFY(f.window->followupActions->countButton->text().contains(QStringLiteral("%1 open").arg(expected)));
        f.window->followupActions->countButton->click();
        QVERIFY(f.window->followupActions->followupWindow);
        // The window opened by the button lists as many rows as the button counts.
        QCOMPARE(f.window->followupActions->followupWindow->model->rowCount(), expected);

        // The same records again: nothing new.
        DialogAnswerer again;
        again.confirmingSetupReplacement();
        again.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(again.waitDone(20000));
        // The second synchronisation of the same records opens nothing, so the count stays at
        // expected.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup")), qint64(expected));
    }

    // Each row gives the synchronisations in order, the meter 7 fail looked at, its expected
    // status, the time of its linked retest (or empty), and the total number of follow-ups.
    void retestLinking_data()
    {
        QTest::addColumn<QStringList>("syncs");
        QTest::addColumn<QString>("failAt");  // the follow-up looked at
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("retestAt");  // empty: none linked
        QTest::addColumn<int>("followups");

        // A pass at the same location and surface after the fail is its retest. The follow-up
        // turns RetestPassed and no new follow-up opens.
        QTest::newRow("pass") << QStringList{"7 A/s 10:00 F", "7 A/s 10:05 P"} << "10:00" << int(Followups::RetestPassed)
                              << "10:05" << 1;
        // A failed retest also opens a follow-up of its own, which makes two.
        QTest::newRow("fail") << QStringList{"7 A/s 10:00 F", "7 A/s 10:05 F"} << "10:00" << int(Followups::RetestFailed)
                              << "10:05" << 2;
        // When cautions open no follow-ups, a caution counts as a passed retest.
        QTest::newRow("caution passes when cautions open none")
            << QStringList{"7 A/s 10:00 F", "7 A/s 10:05 C"} << "10:00" << int(Followups::RetestPassed) << "10:05" << 1;
        // A point is location and surface together, so a record that differs in either is not a
        // retest.
        QTest::newRow("other location") << QStringList{"7 A/s 10:00 F", "7 B/s 10:05 P"} << "10:00"
                                        << int(Followups::Open) << "" << 1;
        QTest::newRow("other surface") << QStringList{"7 A/s 10:00 F", "7 A/t 10:05 P"} << "10:00"
                                       << int(Followups::Open) << "" << 1;
        // Only a record after the fail can be its retest, so passes earlier that day and on the
        // day before are both ignored.
        QTest::newRow("same point earlier")
            << QStringList{"7 A/s 10:00 F", "7 A/s 09:55 P; 7 A/s -1 23:00 P"} << "10:00" << int(Followups::Open) << ""
            << 1;
        // The same point and time on another meter is not after the fail, so it does not count.
        QTest::newRow("same point, same time, other meter")
            << QStringList{"7 A/s 10:00 F", "8 A/s 10:00 P"} << "10:00" << int(Followups::Open) << "" << 1;
        // A retest may come from another meter.
        QTest::newRow("two meters") << QStringList{"7 A/s 10:00 F", "8 A/s 10:07 P"} << "10:00"
                                    << int(Followups::RetestPassed) << "10:07" << 1;
        QTest::newRow("in the same synchronisation")
            << QStringList{"7 A/s 10:00 F; 7 A/s 10:05 P"} << "10:00" << int(Followups::RetestPassed) << "10:05" << 1;
        // Meter 8's 10:20 fail is stored before meter 7's 10:10 pass in the same text, yet the
        // earlier 10:10 record is linked. The 10:20 fail opens the second follow-up.
        QTest::newRow("the next one, not the first stored")
            << QStringList{"7 A/s 10:00 F", "8 A/s 10:20 F; 7 A/s 10:10 P"} << "10:00" << int(Followups::RetestPassed)
            << "10:10" << 2;
        // Storing order does not matter: a later record already stored when the fail arrives
        // becomes its retest.
        QTest::newRow("a later fail stored first is the retest")
            << QStringList{"8 A/s 10:20 P", "7 A/s 10:00 F"} << "10:00" << int(Followups::RetestPassed) << "10:20" << 1;
        // The 10:20 fail, stored first, opens a follow-up. When the 10:00 fail arrives, it becomes
        // RetestFailed, and the 10:20 follow-up is linked behind it with inARow 2.
        QTest::newRow("a later fail stored first carries the row on")
            << QStringList{"8 A/s 10:20 F", "7 A/s 10:00 F"} << "10:00" << int(Followups::RetestFailed) << "10:20" << 2;
        // The retest may fall on the next day, here at 06:00.
        QTest::newRow("next day") << QStringList{"7 A/s 10:00 F", "7 A/s 1 06:00 P"} << "10:00"
                                  << int(Followups::RetestPassed) << "06:00" << 1;
        // Among a synchronisation's passes only the one right after something waiting is a retest:
        // the one after a record of another meter stored before, wherever the meter's own lie.
        QTest::newRow("another meter's fail between the passes")
            << QStringList{"7 A/s 10:00 F", "8 A/s 09:00 P; 8 A/s 09:30 P; 8 A/s 10:30 P; 8 A/s 11:00 P"} << "10:00"
            << int(Followups::RetestPassed) << "10:30" << 1;
        // The passes come in the order 11:00, 10:30, 09:00. The earliest one after 10:00, which is
        // 10:30, is linked, not the first stored. In the row above, 10:30 is likewise the first of
        // 09:00, 09:30, 10:30 and 11:00 to come after the fail.
        QTest::newRow("passes out of time order")
            << QStringList{"7 A/s 10:00 F", "8 A/s 11:00 P; 8 A/s 10:30 P; 8 A/s 09:00 P"} << "10:00"
            << int(Followups::RetestPassed) << "10:30" << 1;
        // A pass at exactly 10:00 is not after the fail, so 10:10 is the first that counts.
        QTest::newRow("a pass at the fail's time, then the retest")
            << QStringList{"7 A/s 10:00 F", "8 A/s 09:00 P; 8 A/s 10:00 P; 8 A/s 10:10 P; 8 A/s 10:20 P"} << "10:00"
            << int(Followups::RetestPassed) << "10:10" << 1;
        // Meter 8's 09:50 fail opens the second follow-up, and the 10:20 pass is linked to the
        // 10:00 fail.
        QTest::newRow("a fail before it, its retest after it")
            << QStringList{"7 A/s 10:00 F", "8 A/s 09:50 F; 8 A/s 10:20 P; 8 A/s 10:40 P"} << "10:00"
            << int(Followups::RetestPassed) << "10:20" << 2;
    }

    void retestLinking()
    {
        QFETCH(QStringList, syncs);
        QFETCH(QString, failAt);
        QFETCH(int, status);
        QFETCH(QString, retestAt);
        QFETCH(int, followups);
        TestDataDir data;
        data.openDefaultDatabase();
        QVERIFY(synchronise(syncs));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup")), qint64(followups));
        const std::optional<Followups::Item> item = followupAt(failAt, 7);
        QVERIFY(item);
        QCOMPARE(item->status, status);
        // Only hh:mm is compared. The retest date is empty exactly when no retest is linked.
        QCOMPARE(item->retestTime.left(5), retestAt);
        QCOMPARE(item->retestDate.isEmpty(), retestAt.isEmpty());
        // The "follow-up retest linked" entries name exactly the follow-ups that have a retest
        // date.
        QCOMPARE(auditedIds("follow-up retest linked"),
                 idsOf(QStringLiteral("SELECT id FROM followup WHERE RetestDate IS NOT NULL")));
        if (status == Followups::RetestFailed) {
            // The failed retest carries on in a follow-up of its own, linked to the first.
            const std::optional<Followups::Item> next = followupAt(retestAt);
            QVERIFY(next);
            QCOMPARE(next->previous, item->id);
            QCOMPARE(next->inARow, 2);
            QCOMPARE(next->status, int(Followups::Open));
        }
    }

    // Records stored while another change holds the connection's transaction open go into that
    // transaction statement by statement; their Fails open follow-ups in it all the same, and the
    // change's rollback takes both.
    void openedInsideAnotherChange_data()
    {
        QTest::addColumn<bool>("committed");
        QTest::newRow("the change commits") << true;
        QTest::newRow("the change rolls back") << false;
    }

    void openedInsideAnotherChange()
    {
        QFETCH(bool, committed);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // The 09:00 fail is committed first, so the change has a follow-up to link to.
        QVERIFY(synchronise({"7 A/s 09:00 F"}));
        QVERIFY(db.transaction());
        {
            RecordWriter writer;
            writer.reset();
            // Inside the open transaction: a fail at A/s at 10:00, a pass at B/s at 10:05 and a
            // fail at B/s at 10:10. That makes three records and, with the 09:00 one, three
            // follow-ups.
            writer.store(rowsOf("7 A/s 10:00 F; 7 B/s 10:05 P"));
            writer.store(rowsOf("7 B/s 10:10 F"));
            // Only as safe as the change that holds the transaction.
            QVERIFY(!writer.makeDurable());
            QVERIFY(!writer.failed());
            QCOMPARE(writer.inserted(), 3);
        }
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup")), 3);
        // Before the commit, the 09:00 follow-up is already RetestFailed and the 10:00 one points
        // back to it.
        QCOMPARE(followupAt(QStringLiteral("09:00"))->status, int(Followups::RetestFailed));
        QCOMPARE(followupAt(QStringLiteral("10:00"))->previous, followupAt(QStringLiteral("09:00"))->id);
        QVERIFY(followupAt(QStringLiteral("10:10")));
        QVERIFY(committed ? db.commit() : db.rollback());
        // A rollback leaves only the 09:00 record and its follow-up, which returns to Open. A
        // commit keeps four records and three follow-ups.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM value")), committed ? 4 : 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup")), committed ? 3 : 1);
        QCOMPARE(followupAt(QStringLiteral("09:00"))->status,
                 int(committed ? Followups::RetestFailed : Followups::Open));
        // The trail's entries belong to the same transaction, so they name exactly the follow-ups
        // that remain either way.
        QCOMPARE(auditedIds("follow-up opened"), idsOf(QStringLiteral("SELECT id FROM followup")));
        // What the rollback left waiting is linked by the next synchronisation.
        QVERIFY(synchronise({"7 A/s 10:00 F; 7 B/s 10:05 P; 7 B/s 10:10 F"}));
        // Synchronising the same three records again rebuilds the state, with the 10:00 follow-up
        // second in its row once more.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup")), 3);
        QCOMPARE(followupAt(QStringLiteral("10:00"))->inARow, 2);
    }

    void threeFailsInARow()
    {
        TestDataDir data;
        data.openDefaultDatabase();
        // A/s fails in three separate synchronisations at 10:00, 10:05 and 10:10. The 10:06 fail
        // at B/s is another point.
        QVERIFY(synchronise({"7 A/s 10:00 F", "7 A/s 10:05 F; 7 B/s 10:06 F", "7 A/s 10:10 F"}));
        const std::optional<Followups::Item> third = followupAt(QStringLiteral("10:10"));
        QVERIFY(third);
        QCOMPARE(third->inARow, 3);
        // The third fail in a row is marked for investigation. The second, with two, is not.
        QVERIFY(third->investigate());
        QVERIFY(!followupAt(QStringLiteral("10:05"))->investigate());
        QCOMPARE(followupAt(QStringLiteral("10:06"))->inARow, 1);
        // A pass ends the row; the next fail there starts a new one.
        QVERIFY(synchronise({"7 A/s 10:15 P", "7 A/s 10:20 F"}));
        QCOMPARE(followupAt(QStringLiteral("10:10"))->status, int(Followups::RetestPassed));
        QCOMPARE(followupAt(QStringLiteral("10:20"))->inARow, 1);
        // Zero means the follow-up points to no earlier one.
        QCOMPARE(followupAt(QStringLiteral("10:20"))->previous, 0);
    }

    // Opened by statements of many rows each: every one stored and named by the trail, with its
    // link to the one before also across statements. Records stored again whose follow-ups are
    // still there keep those, and their links.
    void manyOpenedAtOnceAndStoredAgain()
    {
        TestDataDir data;
        data.openDefaultDatabase();
        QStringList fails;
        // 40 fails at A/s one minute apart, 10:00 to 10:39, stored in a single text.
        for (int m = 0; m < 40; ++m)
            fails << QString::asprintf("7 A/s 10:%02d F", m);
        QVERIFY(synchronise({fails.join(u';')}));
        const QList<qint64> opened = idsOf(QStringLiteral("SELECT id FROM followup"));
        QCOMPARE(opened.size(), 40);
        QCOMPARE(auditedIds("follow-up opened"), opened);
        // The follow-up at minute m must point to minute m-1 and count m+1 in its row, so the one
        // at 10:39 counts 40.
        auto linkedInARow = [] {
            for (int m = 1; m < 40; ++m) {
                const std::optional<Followups::Item> before = followupAt(QString::asprintf("10:%02d", m - 1));
                const std::optional<Followups::Item> item = followupAt(QString::asprintf("10:%02d", m));
                if (!before || !item || item->previous != before->id || item->inARow != m + 1) {
                    qWarning("the follow-up at 10:%02d is not linked to the one before", m);
                    return false;
                }
            }
            return true;
        };
        QVERIFY(linkedInARow());
        // The records go behind the program's back, their follow-ups stay; the meter brings them
        // again, and a pass after them.
        QSqlQuery remove;
        // Every record is removed while the follow-ups stay.
        QVERIFY(remove.exec(QStringLiteral("DELETE FROM value")));
        QVERIFY(synchronise({fails.join(u';') + QStringLiteral("; 7 A/s 10:40 P")}));
        // Storing the records again opens no follow-up and writes no "opened" entry, so the ids
        // and the trail are unchanged.
        QCOMPARE(idsOf(QStringLiteral("SELECT id FROM followup")), opened);
        QCOMPARE(auditedIds("follow-up opened"), opened);
        QVERIFY(linkedInARow());
        const std::optional<Followups::Item> last = followupAt(QStringLiteral("10:39"));
        QVERIFY(last);
        // The 10:40 pass is linked only to the last fail in the row.
        QCOMPARE(last->status, int(Followups::RetestPassed));
        QCOMPARE(last->retestTime, QStringLiteral("10:40:00"));
    }

    void overdueByTheClock()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // Two fails at different points: A/s at 10:00 and B/s at 12:00.
        QVERIFY(synchronise({"7 A/s 10:00 F", "7 B/s 12:00 F"}));
        const QDateTime fail(day, QTime(10, 0));
        // With 24 hours allowed, a follow-up turns overdue exactly 24 hours after its fail, not a
        // second sooner. At 26 hours the 12:00 fail has reached 24 too, so both are overdue. With
        // 48 hours allowed, neither is.
        QCOMPARE(Followups::counts(db, fail.addSecs(24 * 3600 - 1), 24)->overdue, 0);
        QCOMPARE(Followups::counts(db, fail.addSecs(24 * 3600), 24)->overdue, 1);
        QCOMPARE(Followups::counts(db, fail.addSecs(26 * 3600), 24)->overdue, 2);
        QCOMPARE(Followups::counts(db, fail.addSecs(26 * 3600), 48)->overdue, 0);
        QCOMPARE(Followups::counts(db, fail.addSecs(26 * 3600), 24)->open, 2);
        // An action recorded ends the overdue state, whatever the clock says.
        const Followups::Item first = *followupAt(QStringLiteral("10:00"));
        QVERIFY(first.overdue(fail.addSecs(24 * 3600), 24));
        // The action is recorded one hour after the 10:00 fail.
        QCOMPARE(Followups::recordAction(db, first.id, first.version, QStringLiteral("Re-cleaned"), QString(),
                                         QStringLiteral("ann"), fail.addSecs(3600), fail.addSecs(3600)),
                 Followups::Outcome::Done);
        // Only the B/s follow-up remains overdue.
        QCOMPARE(Followups::counts(db, fail.addSecs(26 * 3600), 24)->overdue, 1);
        QVERIFY(!followupAt(QStringLiteral("10:00"))->overdue(fail.addSecs(30 * 3600), 24));

        // The window's age and status by the same injected clock.
        FollowupWindow window(nullptr, db);
        Followups::Policy policy;
        window.setPolicy(policy);
        // The window takes the time only from this clock, 26 hours after 10:00.
        window.setClock([fail] { return fail.addSecs(26 * 3600); });
        QCOMPARE(window.model->rowCount(), 2);
        const QModelIndex second = window.model->index(1, FollowupModel::Status);
        QCOMPARE(second.data().toString(), QStringLiteral("open, overdue"));
        // Row 1 is the 12:00 fail, 24 hours old by that clock, which shows as "1 d 0 h".
        QCOMPARE(window.model->index(1, FollowupModel::Age).data().toString(), QStringLiteral("1 d 0 h"));
        QCOMPARE(window.model->index(0, FollowupModel::Status).data().toString(), QStringLiteral("action recorded"));
        // Open counts both follow-ups, although one already has an action.
        QCOMPARE(window.countLabel->text(), QStringLiteral("Open: 2, overdue: 1"));

        // The Overview counts what the status bar counts, by the same clock, while the actions live.
        {
            QWidget owner;
            // While this FollowupActions lives, OverviewFigures has a reader, and it counts by the
            // actions' clock. Once the block ends and the actions are destroyed, the reader is
            // gone.
            FollowupActions actions(&owner, [db] { return db; }, [] { return true; }, data.path());
            actions.clock = [fail] { return fail.addSecs(26 * 3600); };
            QVERIFY(OverviewFigures::followUpReader());
            const std::optional<OverviewFigures::FollowUps> shown = OverviewFigures::followUpReader()(db);
            QVERIFY(shown);
            QCOMPARE(shown->open, qint64(2));
            QCOMPARE(shown->overdue, qint64(1));
        }
        QVERIFY(!OverviewFigures::followUpReader());
    }

    void closingRules()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // A/s fails at 10:00 and passes at 11:00. B/s fails at 10:00 and fails again at 11:00.
        QVERIFY(synchronise({"7 A/s 10:00 F; 8 B/s 10:00 F", "7 A/s 11:00 P; 8 B/s 11:00 F"}));
        const QDateTime now(day, QTime(12, 0));
        // When no row is found, the lookup returns a default Item.
        auto item = [](const char *location) {
            QSqlQuery q;
            q.prepare(QStringLiteral("SELECT %1 FROM followup WHERE Location = ? AND TestTime = '10:00:00'")
                          .arg(Followups::itemColumns()));
            q.addBindValue(QString::fromLatin1(location));
            return q.exec() && q.next() ? Followups::itemFrom(q) : Followups::Item();
        };
        // Retest passed but no action: not yet.
        Followups::Item a = item("A");
        QCOMPARE(a.status, int(Followups::RetestPassed));
        QCOMPARE(Followups::close(db, a.id, a.version, QStringLiteral("sue"), now), Followups::Outcome::NotAllowed);
        // Action recorded but the retest failed: not either.
        Followups::Item b = item("B");
        QCOMPARE(Followups::recordAction(db, b.id, b.version, QStringLiteral("Other"), QStringLiteral("new brush"),
                                         QStringLiteral("ann"), now, now),
                 Followups::Outcome::Done);
        // The follow-up is read again so that later calls carry its new version.
        b = item("B");
        QCOMPARE(b.status, int(Followups::RetestFailed));
        QCOMPARE(b.actionText, QStringLiteral("new brush"));
        QCOMPARE(Followups::close(db, b.id, b.version, QStringLiteral("sue"), now), Followups::Outcome::NotAllowed);
        // Both: closed, once.
        QCOMPARE(Followups::recordAction(db, a.id, a.version, QStringLiteral("Re-sanitized"), QString(),
                                         QStringLiteral("ann"), now, now),
                 Followups::Outcome::Done);
        a = item("A");
        // Recording an action leaves the retest status as it was.
        QCOMPARE(a.status, int(Followups::RetestPassed));
        QCOMPARE(Followups::close(db, a.id, a.version, QStringLiteral("sue"), now), Followups::Outcome::Done);
        a = item("A");
        QCOMPARE(a.status, int(Followups::Closed));
        QCOMPARE(a.closedBy, QStringLiteral("sue"));
        // A second close, and an action on a closed follow-up, are refused even with the current
        // version, so the refusal comes from the state.
        QCOMPARE(Followups::close(db, a.id, a.version, QStringLiteral("sue"), now), Followups::Outcome::NotAllowed);
        QCOMPARE(Followups::recordAction(db, a.id, a.version, QStringLiteral("Other"), QStringLiteral("x"),
                                         QStringLiteral("ann"), now, now),
                 Followups::Outcome::NotAllowed);
        // Only the one successful close and the two recorded actions reach the trail.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM audit WHERE Event = 'follow-up closed'")), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM audit WHERE Event = 'follow-up action recorded'")), 2);
        // Personal accounts: a supervisor closes, an operator does not; shared mode leaves it open.
        QVERIFY(!Access::roleMay(Access::Role::Operator, Access::Right::CloseFollowups));
        QVERIFY(Access::roleMay(Access::Role::Supervisor, Access::Right::CloseFollowups));
        QVERIFY(Access::sharedMay(false, Access::Right::CloseFollowups));
    }

    void operatorMayNotCloseInTheWindow()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QVERIFY(synchronise({"7 A/s 10:00 F", "7 A/s 11:00 P"}));
        Followups::Item a = *followupAt(QStringLiteral("10:00"));
        QCOMPARE(Followups::recordAction(db, a.id, a.version, QStringLiteral("Re-cleaned"), QString(),
                                         QStringLiteral("ann"), QDateTime::currentDateTime(),
                                         QDateTime::currentDateTime()),
                 Followups::Outcome::Done);
        FollowupWindow window(nullptr, db);
        bool supervisor = false;
        // The callback is asked at each press, so changing supervisor between presses changes the
        // outcome without any reset.
        window.setMayClose([&] { return supervisor; });
        window.show();
        window.view->setFocus();
        // Keyboard only: the first row, then the button by its focus and Space.
        QTest::keyClick(window.view, Qt::Key_Down);
        // The first row is made current, whatever the Down key selected.
        window.view->setCurrentIndex(window.model->index(0, 0));
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        window.closeFollowupButton->setFocus();
        QTest::keyClick(window.closeFollowupButton, Qt::Key_Space);
        QVERIFY(answers.waitDone());
        // As an operator the press is refused with a message, and the status stays the same.
        QCOMPARE(answers.seen().first().text, QStringLiteral("Closing a follow-up needs a supervisor."));
        QCOMPARE(followupAt(QStringLiteral("10:00"))->status, int(Followups::RetestPassed));
        supervisor = true;
        window.view->setCurrentIndex(window.model->index(0, 0));
        // As a supervisor the same press closes the follow-up at once, since it has both a passed
        // retest and an action.
        QTest::keyClick(window.closeFollowupButton, Qt::Key_Space);
        QCOMPARE(followupAt(QStringLiteral("10:00"))->status, int(Followups::Closed));
    }

    void actionThroughTheDialog()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QVERIFY(synchronise({"7 A/s 10:00 F"}));
        FollowupWindow window(nullptr, db);
        window.show();
        window.view->setCurrentIndex(window.model->index(0, 0));
        DialogAnswerer answers;
        // The callback returns false when the widget is not the action dialog or a check fails. It
        // returns true after pressing OK.
        answers.then([](QWidget *w) {
            auto *dialog = qobject_cast<FollowupActionDialog *>(w);
            if (!dialog)
                return false;
            dialog->actionBox->setCurrentIndex(4);  // "Other" needs words
            QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            // OK must stay disabled while "Other" has no text.
            if (ok->isEnabled())
                return false;
            // Typed, and the field left without Return.
            QTest::keyClicks(dialog->textEdit, QStringLiteral("drain cover replaced"));
            // Focus leaves the text field without Return, and the typed text must still count.
            // Once the person is given, OK is enabled.
            dialog->personEdit->setFocus();
            dialog->personEdit->setText(QStringLiteral("ann"));
            if (!ok->isEnabled())
                return false;
            ok->click();
            return true;
        });
        window.actionButton->click();
        QVERIFY(answers.waitDone());
        const Followups::Item item = *followupAt(QStringLiteral("10:00"));
        QCOMPARE(item.action, QStringLiteral("Other"));
        QCOMPARE(item.actionText, QStringLiteral("drain cover replaced"));
        QCOMPARE(item.actionBy, QStringLiteral("ann"));
        // There is no retest yet, so the status shows the recorded action.
        QCOMPARE(item.status, int(Followups::ActionRecorded));
        QVERIFY(window.model->index(0, FollowupModel::Action).data().toString().contains("drain cover replaced"));
    }

    // Two PCs list the same follow-up; the second to record finds it changed and is told so.
    void twoPcsRecordAtOnce()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QVERIFY(synchronise({"7 A/s 10:00 F"}));
        const Followups::Item seen = *followupAt(QStringLiteral("10:00"));
        // A second named connection to the same database.
        QSqlDatabase other = data.addConnection(QStringLiteral("other pc"));
        QVERIFY(other.open());
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(Followups::recordAction(other, seen.id, seen.version, QStringLiteral("Re-cleaned"), QString(),
                                         QStringLiteral("bob"), now, now),
                 Followups::Outcome::Done);
        // Both calls carry the version read before either change. The first raises it, so the
        // second is refused and the other connection's action stays.
        QCOMPARE(Followups::recordAction(db, seen.id, seen.version, QStringLiteral("Equipment repaired"), QString(),
                                         QStringLiteral("ann"), now, now),
                 Followups::Outcome::ChangedMeanwhile);
        QCOMPARE(followupAt(QStringLiteral("10:00"))->actionBy, QStringLiteral("bob"));
        other.close();
        // The handle is dropped before removeDatabase, because Qt wants no connection object still
        // in use when it is removed.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other pc"));

        // In the window the same: a message, and the list shows the other PC's action.
        FollowupWindow window(nullptr, db);
        window.view->setCurrentIndex(window.model->index(0, 0));
        QSqlQuery change(db);
        // The window's list was read before this update, so it still holds the old version.
        QVERIFY(change.exec(QStringLiteral("UPDATE followup SET Version = Version + 1, ActionBy = 'carl'")));
        DialogAnswerer answers;
        // The action dialog is accepted first and the message is answered after it, so the message
        // is the second one seen.
        answers.closeDialog(true);
        answers.pressMessageBox(QMessageBox::Ok);
        window.actionButton->click();
        QVERIFY(answers.waitDone());
        QVERIFY(answers.seen().at(1).text.startsWith(QStringLiteral("This follow-up was changed on another PC")));
        QCOMPARE(followupAt(QStringLiteral("10:00"))->actionBy, QStringLiteral("carl"));
        // After the refusal, the list is read again and shows the other change.
        QVERIFY(window.model->index(0, FollowupModel::Action).data().toString().contains(QStringLiteral("carl")));
    }

    void earlierFailsOpenedOnRequest()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // Stored without follow-ups, as before they existed.
        QSqlQuery q(db);
        // Four records without follow-ups: an A/s fail at 10:00, its pass at 10:30, a B/s fail at
        // 11:00, and a C/s fail on an earlier date outside day.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO value (vindex, Location, Surface, Result, TestDate, TestTime) VALUES "
                                      "(7, 'A', 's', 2, '2026-01-05', '10:00:00'), (7, 'A', 's', 0, '2026-01-05', "
                                      "'10:30:00'), (7, 'B', 's', 2, '2026-01-05', '11:00:00'), (7, 'C', 's', 2, "
                                      "'2025-12-01', '09:00:00')")));
        Followups::Policy policy;
        // Only fails inside the dates are found, so the pass and the earlier C/s fail are left
        // out.
        const QList<Followups::Unfollowed> found = Followups::unfollowed(db, day, day, policy);
        QCOMPARE(found.size(), 2);
        int opened = 0;
        // Follow-ups are opened only for the first fail found, the one at A/s.
        QVERIFY(Followups::openFor(db, {found.first()}, policy, QStringLiteral("ann"), QDateTime::currentDateTime(),
                                   &opened));
        QCOMPARE(opened, 1);
        // Its retest, stored long before, is linked at once.
        QCOMPARE(followupAt(QStringLiteral("10:00"))->status, int(Followups::RetestPassed));
        QCOMPARE(Followups::unfollowed(db, day, day, policy).size(), 1);

        // The same through the window: the range chosen, the rest found, ticked and opened.
        FollowupWindow window(nullptr, db);
        QCOMPARE(window.model->rowCount(), 1);
        DialogAnswerer answers;
        answers.then([](QWidget *w) {
            auto *dialog = qobject_cast<FollowupOpenDialog *>(w);
            if (!dialog)
                return false;
            // A range two months back also covers the C/s fail. The second entry is the 11:00
            // fail, and the earlier C/s one comes first.
            dialog->firstEdit->setDate(day.addMonths(-2));
            dialog->lastEdit->setDate(day);
            dialog->findButton->click();
            if (dialog->list->count() != 2)
                return false;
            dialog->list->item(1)->setCheckState(Qt::Checked);
            dialog->accept();
            return true;
        });
        window.openButton->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(window.model->rowCount(), 2);
        QVERIFY(followupAt(QStringLiteral("11:00")));
        // Only the C/s fail is left unfollowed.
        QCOMPARE(Followups::unfollowed(db, day.addMonths(-2), day, policy).size(), 1);
    }

    void olderDatabaseGetsTheTable()
    {
        if (TestDataDir::onServer())
            QSKIP("a server's tables are added by --provision (test_store_database)");
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DROP TABLE followup")));
        QVERIFY(!Followups::exists(db));
        // Without the table a synchronisation stores its records as before.
        QVERIFY(synchronise({"7 A/s 10:00 F"}));
        // ensureFollowups creates the table, and it succeeds again when the table already exists.
        QVERIFY(Installation::ensureFollowups(db));
        QVERIFY(Installation::ensureFollowups(db));
        QVERIFY(Followups::exists(db));
        QVERIFY(synchronise({"7 A/s 11:00 F"}));
        // The 10:00 fail stored without the table has no follow-up, so only the 11:00 fail opens
        // one, as the start of a new row.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM followup")), 1);
    }

    // A file from before keeps an index of the follow-ups without an action that nothing reads:
    // it goes at start, and the counts it was made for stay the same.
    void olderIndexDroppedAtStart()
    {
        if (TestDataDir::onServer())
            QSKIP("a server keeps the indexes it was provisioned with");
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // A/s fails at 10:00 and passes at 10:05. B/s fails at 10:01 and has no retest.
        QVERIFY(synchronise({"7 A/s 10:00 F; 7 B/s 10:01 F", "7 A/s 10:05 P"}));
        QSqlQuery q(db);
        // This is the partial index an older file keeps.
        QVERIFY(q.exec(QStringLiteral("CREATE INDEX followup_unacted ON followup (TestDate, TestTime) WHERE Settled = 0 "
                                      "AND ActionTaken = ''")));
        const QDateTime now(day.addDays(2), QTime(12, 0));
        const std::optional<Followups::Counts> before = Followups::counts(db, now, 24);
        QVERIFY(before);
        // Two days later both follow-ups are open and overdue. A passed retest without an action
        // still counts as both.
        QCOMPARE(before->open, 2);
        QCOMPARE(before->overdue, 2);

        QVERIFY(Installation::ensureFollowups(db));
        QStringList indexes;
        // Indexes SQLite makes itself have no sql text, so they are left out.
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'followup' "
                                      "AND sql IS NOT NULL ORDER BY name")));
        while (q.next())
            indexes << q.value(0).toString();
        // Only the three named indexes remain, and followup_unacted is gone.
        QCOMPARE(indexes, QStringList({"followup_listing", "followup_location", "followup_waiting"}));
        const std::optional<Followups::Counts> after = Followups::counts(db, now, 24);
        QVERIFY(after);
        QCOMPARE(after->open, before->open);
        QCOMPARE(after->overdue, before->overdue);

        // An action still takes its follow-up out of the overdue ones.
        const std::optional<Followups::Item> acted = followupAt(QStringLiteral("10:01"));
        QVERIFY(acted);
        QCOMPARE(Followups::recordAction(db, acted->id, acted->version, QStringLiteral("Re-cleaned"), QString(),
                                         QStringLiteral("ann"), now, now),
                 Followups::Outcome::Done);
        const std::optional<Followups::Counts> acting = Followups::counts(db, now, 24);
        QVERIFY(acting);
        QCOMPARE(acting->open, 2);
        // The follow-up with an action leaves the overdue count but stays open.
        QCOMPARE(acting->overdue, 1);
    }
};

QTEST_MAIN(TestDeviceFollowups)
#include "test_device_followups.moc"
