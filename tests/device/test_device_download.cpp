// The download after a yes to "Clear all data on the device?": the main window, the real engine
// and the simulated meter, which ends up holding the PC's users, plans and programs.
#include "syncfixture.h"

#include "store/gbk.h"

using Fault = SimulatedMeter::Fault;

namespace {
// Drives whole synchronisations through SyncFixture and checks the download that replaces the
// simulated meter's users, plans and programs with the PC's tables. fillTables writes known rows
// into data.db before the window opens. pcUsers, pcPrograms and pcPlans give what the meter must
// hold afterwards, and packetSizes reads back how each item was split into frames. Every test
// queues its dialog answers in a DialogAnswerer before calling sync, then checks the frames the
// meter recorded, its final tables and the stored records, and that the progress dialog is gone.
// Fault and cancel cases delay replies, silence the meter, unplug it or inject a disconnect at a
// chosen request count.
const QStringList pcUsers{QStringLiteral("Ann"), QStringLiteral("王芳"), QStringLiteral("Zhang_Wei")};

// Joins count numbers that cycle through 1 to 4 with commas, so numbers(5) gives "1,2,3,4,1" and
// every value stays within 1 to 4.
QString numbers(int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(QString::number(1 + i % 4));
    return parts.join(QLatin1Char(','));
}

// The same cycle as numbers() but as a list, so numberList(28) is what the meter must hold for the
// plan written as numbers(28).
QList<quint16> numberList(int count)
{
    QList<quint16> list;
    for (int i = 0; i < count; ++i)
        list.append(quint16(1 + i % 4));
    return list;
}

// Users, programs (with texts of 48 and 49 bytes) and plans (with 27 and 28 programs and a
// trailing comma) in data.db, written before the main window opens it.
void fillTables(const TestDataDir &data)
{
    {
        // A connection of its own named "fill"; it is closed inside the inner scope so that db and
        // q are destroyed before removeDatabase runs, which Qt requires to drop the connection
        // without warning.
        QSqlDatabase db = data.addConnection(QStringLiteral("fill"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString &user : pcUsers) {
            q.prepare(QStringLiteral("insert into userid values (?, '')"));
            q.addBindValue(user);
            QVERIFY(q.exec());
        }
        // Program 1's text "L…L,S…S," is 23 + 1 + 23 + 1 = 48 bytes and program 2's is 24 + 1 + 23
        // + 1 = 49 bytes. The last row stores its numbers as text with leading zeros.
        const QList<QStringList> programs{
            {"Sink", "Tap", "150", "300"},
            {QString(23, QLatin1Char('L')), QString(23, QLatin1Char('S')), "1", "9999"},
            {QString(24, QLatin1Char('M')), QString(23, QLatin1Char('T')), "100", "200"},
            {"砧板", "切割面", "0150", "0300"},
        };
        for (const QStringList &p : programs) {
            q.prepare(QStringLiteral("insert into program values (?, ?, ?, ?, '')"));
            for (const QString &v : p)
                q.addBindValue(v);
            QVERIFY(q.exec());
        }
        // Plan sizes: 3 programs; 27 programs (a count byte plus 27 × 2 = 55 bytes); 28 programs
        // (57 bytes, one more than a packet takes); and "1,3," with a trailing comma.
        const QStringList plans{QStringLiteral("1,2,3"), numbers(27), numbers(28), QStringLiteral("1,3,")};
        for (int i = 0; i < plans.size(); ++i) {
            q.prepare(QStringLiteral("insert into plan values (?, ?)"));
            q.addBindValue(QStringLiteral("Plan%1").arg(i));
            q.addBindValue(plans.at(i));
            QVERIFY(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The programs the meter must hold after the download, in table order; "0150" and "0300" arrive as
// the numbers 150 and 300.
QList<MeterProgram> pcPrograms()
{
    return {
        {QStringLiteral("Sink"), QStringLiteral("Tap"), 150, 300},
        {QString(23, QLatin1Char('L')), QString(23, QLatin1Char('S')), 1, 9999},
        {QString(24, QLatin1Char('M')), QString(23, QLatin1Char('T')), 100, 200},
        {QStringLiteral("砧板"), QStringLiteral("切割面"), 150, 300},
    };
}

// The trailing comma of "1,3," yields a third entry of 0, which the last plan packet checked in
// the first test also shows.
QList<QList<quint16>> pcPlans()
{
    return {{1, 2, 3}, numberList(27), numberList(28), {1, 3, 0}};
}

// Data sizes of the packets (addition 0) of this type for item index at.
QList<int> packetSizes(const SimulatedMeter &meter, int type, int at)
{
    QList<int> sizes;
    // Each data packet starts with the item's two-byte big-endian index, which this filter
    // matches. The sizes include those two bytes, so the plan of 28 sent in two packets yields
    // {58, 3}.
    for (const SimulatedMeter::Request &r : meter.requests(type, 0))
        if (int(FrameCodec::readBe(r.data, 0, 2)) == at)
            sizes.append(int(r.data.size()));
    return sizes;
}
}

// Qt Test case in which each private slot runs as one test, and each _data slot supplies rows to
// the slot of the same name without the suffix.
class TestDeviceDownload : public QObject
{
    Q_OBJECT

private slots:
    // Full path with filled tables. Records upload, Yes clears the meter, and then users, plans
    // and programs go out in that order with progress shown; afterwards the link and the pings
    // carry on.
    void yesReplacesTheMetersTables()
    {
        SyncFixture f;
        fillTables(*f.data);
        QVERIFY(f.open());
        // The meter's record count before the sync; it is used to check that all of them were
        // stored, and committed before the clearing answer, before the meter is emptied.
        const int records = int(f.meter->records().size());
        QVERIFY(records > 0);

        // What the dialog shows whenever a download frame goes out.
        struct Seen
        {
            quint8 type;
            quint8 addition;
            int value;
            int maximum;
            QString label;
        };
        QList<Seen> seen;
        // Logs only outgoing frames of the three download types sent while the progress dialog
        // exists. The range test relies on those types being consecutive codes (32 to 34 in hex in
        // the expected list below).
        QObject::connect(f.engine(), &ComExchange::pkgString, f.scope.get(), [&](bool out, quint8 type, quint8 add) {
            if (out && f.engine()->progress && type >= FrameCodec::UserDownload && type <= FrameCodec::ProgramDownload)
                seen.append({type, add, f.engine()->progress->value(), f.engine()->progress->maximum(),
                             f.engine()->progress->labelText()});
        });
        // Stays -1 unless the clearing question is actually shown and answered.
        int committedBeforeYes = -1;
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // Handles the box after the setup-replacement confirmation, and returns false for any
        // widget that is not a message box.
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            // Every uploaded record is committed before the answer can start the download.
            committedBeforeYes = f.committedRecords();
            box->button(QMessageBox::Yes)->click();
            return true;
        });
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
        QCOMPARE(committedBeforeYes, records);
        QCOMPARE(f.storedRecords(), records);

        QCOMPARE(f.meter->users(), pcUsers);
        QCOMPARE(f.meter->programs(), pcPrograms());
        QCOMPARE(f.meter->plans(), pcPlans());
        // Answering Yes also removes the meter's records, which were all stored on the PC first.
        QVERIFY(f.meter->records().isEmpty());
        QCOMPARE(f.meter->downloadsCompleted(), 1);

        // Announcements carry the counts.
        QCOMPARE(f.meter->requests(FrameCodec::UserDownload, 1).first().data, QByteArray("\x00\x03", 2));
        QCOMPARE(f.meter->requests(FrameCodec::PlanDownload, 1).first().data, QByteArray("\x00\x04", 2));
        QCOMPARE(f.meter->requests(FrameCodec::ProgramDownload, 1).first().data, QByteArray("\x00\x04", 2));
        // Users in one packet each: index + GBK bytes.
        QCOMPARE(f.meter->requests(FrameCodec::UserDownload, 0).at(1).data, QByteArray("\x00\x01", 2) + Gbk::encode(pcUsers.at(1)));
        // Plans: 27 programs (55 bytes) in one packet, 28 programs (57 bytes) in 56 + 1.
        QCOMPARE(packetSizes(*f.meter, FrameCodec::PlanDownload, 1), QList<int>{2 + 55});
        QCOMPARE(packetSizes(*f.meter, FrameCodec::PlanDownload, 2), (QList<int>{2 + 56, 2 + 1}));
        // The last plan, "1,3,": index 0x0003, a count byte of 3, then the big-endian 16-bit
        // values 1, 3 and 0.
        QCOMPARE(f.meter->requests(FrameCodec::PlanDownload, 0).last().data, QByteArray("\x00\x03\x03\x00\x01\x00\x03\x00\x00", 9));
        // Programs: a 48-byte text makes a 52-byte image in one packet, a 49-byte text two.
        QCOMPARE(packetSizes(*f.meter, FrameCodec::ProgramDownload, 1), QList<int>{2 + 52});
        // A 49-byte text plus two 16-bit values makes 53 bytes, split into 52 + 1.
        QCOMPARE(packetSizes(*f.meter, FrameCodec::ProgramDownload, 2), (QList<int>{2 + 52, 2 + 1}));
        // Program 0: index 0, the 9 bytes "Sink,Tap,", then 150 as 0x0096 and 300 as 0x012C, 15
        // bytes in all.
        QCOMPARE(f.meter->requests(FrameCodec::ProgramDownload, 0).first().data,
                 QByteArray("\x00\x00Sink,Tap,\x00\x96\x01\x2C", 15));

        // Progress per phase: from 0 to the phase's count, with its label.
        const QString users = QStringLiteral("Downloading users to the device...");
        const QString plans = QStringLiteral("Downloading plans to the device...");
        const QString programs = QStringLiteral("Downloading programs to the device...");
        QList<QString> got;
        for (const Seen &s : seen)
            got.append(QStringLiteral("%1/%2 %3 of %4 %5").arg(s.type, 0, 16).arg(s.addition).arg(s.value).arg(s.maximum).arg(s.label));
        // The value counts the items whose last packet is this frame or an earlier one. For plans,
        // the 5 packets read 1, 2, 2, 3, 4 because the first half of the plan of 28 still shows 2.
        // Announcements show 0.
        const QList<QString> expected{
            QStringLiteral("32/1 0 of 3 ") + users,    QStringLiteral("32/0 1 of 3 ") + users,
            QStringLiteral("32/0 2 of 3 ") + users,    QStringLiteral("32/0 3 of 3 ") + users,
            QStringLiteral("33/1 0 of 4 ") + plans,    QStringLiteral("33/0 1 of 4 ") + plans,
            QStringLiteral("33/0 2 of 4 ") + plans,    QStringLiteral("33/0 2 of 4 ") + plans,
            QStringLiteral("33/0 3 of 4 ") + plans,    QStringLiteral("33/0 4 of 4 ") + plans,
            QStringLiteral("34/1 0 of 4 ") + programs, QStringLiteral("34/0 1 of 4 ") + programs,
            QStringLiteral("34/0 2 of 4 ") + programs, QStringLiteral("34/0 2 of 4 ") + programs,
            QStringLiteral("34/0 3 of 4 ") + programs, QStringLiteral("34/0 4 of 4 ") + programs,
        };
        QCOMPARE(got, expected);

        // The dialog closes and the ping resumes.
        QVERIFY(f.engine()->progress == nullptr);
        QVERIFY(f.engine()->connected);
        // Baseline for waiting up to 4 s for at least one more ping from the resumed timer.
        const int pings = f.meter->requestCount(FrameCodec::Ping);
        QTRY_VERIFY_WITH_TIMEOUT(f.meter->requestCount(FrameCodec::Ping) > pings, 4000);
        QVERIFY(f.engine()->connected);

        // The meter now holds no records: the next synchronisation goes straight to the question.
        DialogAnswerer again;
        again.confirmingSetupReplacement();
        again.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(again.waitDone(1000));
        // Unchanged because the emptied meter had nothing left to upload.
        QCOMPARE(f.storedRecords(), records);
    }

    // With empty PC tables, two Yes answers lead to announcements with a count of zero and no data
    // packets, leaving the meter's setup empty.
    void emptyTablesStillAnnounced()
    {
        SyncFixture f;
        QVERIFY(f.open());
        DialogAnswerer answers;
        // Emptying the meter's setup takes a second, explicit yes.
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Yes);
        f.sync();
        QVERIFY(answers.waitDone(3000));
        // The second box states both sides' counts, so the meter here starts with 5 users and 8
        // programs.
        QVERIFY2(answers.seen().at(1).text.contains(QStringLiteral("meter: 5 users, 8 programs → this PC: 0 users, 0 programs")),
                 qPrintable(answers.seen().at(1).text));
        QCOMPARE(f.meter->requests(FrameCodec::UserDownload, 1).first().data, QByteArray(2, '\0'));
        QCOMPARE(f.meter->requests(FrameCodec::PlanDownload, 1).first().data, QByteArray(2, '\0'));
        QCOMPARE(f.meter->requests(FrameCodec::ProgramDownload, 1).first().data, QByteArray(2, '\0'));
        // No data packet follows a zero announcement, for any of the three phases.
        QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload, 0), 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::PlanDownload, 0), 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::ProgramDownload, 0), 0);
        QVERIFY(f.meter->users().isEmpty());
        QVERIFY(f.meter->programs().isEmpty());
        QVERIFY(f.meter->plans().isEmpty());
        QCOMPARE(f.meter->downloadsCompleted(), 1);
        QVERIFY(f.engine()->progress == nullptr);
        QVERIFY(f.engine()->pingTimer->isActive());
    }

    // A fresh install has empty tables: the first yes to the clearing question must not wipe
    // the meter's users and programs with them. The second box's default keeps them.
    void emptyTablesNeverWipeTheSetupUnasked_data()
    {
        // enter presses Return on the second box instead of clicking No; pcUsers is the number of
        // users written to data.db, together with eight programs, before the window opens.
        QTest::addColumn<bool>("enter");
        QTest::addColumn<int>("pcUsers");
        QTest::newRow("No pressed, PC empty") << false << 0;
        QTest::newRow("Enter, PC empty") << true << 0;
        QTest::newRow("Enter, PC with 2 of the meter's 5 users") << true << 2;
    }

    void emptyTablesNeverWipeTheSetupUnasked()
    {
        QFETCH(bool, enter);
        QFETCH(int, pcUsers);
        SyncFixture f;
        // Rows are written only when pcUsers > 0, so the case with 2 users still has fewer users
        // than the meter's 5.
        if (pcUsers > 0) {
            QSqlDatabase db = f.data->addConnection(QStringLiteral("few"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (int i = 0; i < pcUsers; ++i)
                QVERIFY(q.exec(QStringLiteral("insert into userid values ('PcUser%1', '')").arg(i)));
            for (int i = 0; i < 8; ++i)
                QVERIFY(q.exec(QStringLiteral("insert into program values ('Place%1', 'Surface', 100, 200, '')").arg(i)));
            db.close();
        }
        // Runs for every row, including rows where the connection was never added, after db has
        // left its scope.
        QSqlDatabase::removeDatabase(QStringLiteral("few"));
        QVERIFY(f.open());
        // Snapshots of the meter's setup and record count, compared at the end to show that
        // nothing was cleared.
        const QStringList meterUsers = f.meter->users();
        const QList<MeterProgram> meterPrograms = f.meter->programs();
        const int meterRecords = int(f.meter->records().size());
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        // Answers the second box either with Return, which presses its default button, or by
        // clicking No.
        answers.then([enter](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            if (enter)
                QTest::keyClick(box, Qt::Key_Return);
            else
                box->button(QMessageBox::No)->click();
            return true;
        });
        f.sync();
        QVERIFY(answers.waitDone(3000));
        // Polled, because the progress dialog may still be closing after the last answer.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine()->progress == nullptr, 3000);
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Confirm"));
        QVERIFY2(answers.seen().at(1).text.contains(QStringLiteral("meter: 5 users, 8 programs → this PC: %1 users").arg(pcUsers)),
                 qPrintable(answers.seen().at(1).text));
        // Nothing was announced, so the meter keeps its setup and its records.
        QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload), 0);
        QCOMPARE(f.meter->users(), meterUsers);
        QCOMPARE(f.meter->programs(), meterPrograms);
        QCOMPARE(int(f.meter->records().size()), meterRecords);
        // The records were still uploaded and stored on the PC.
        QCOMPARE(f.storedRecords(), meterRecords);
        QVERIFY(f.engine()->pingTimer->isActive());
    }

    // No to the clearing question: no download frame of any type goes out, and the meter keeps its
    // users and its records.
    void noSendsNothing()
    {
        SyncFixture f;
        fillTables(*f.data);
        QVERIFY(f.open());
        const QStringList meterUsers = f.meter->users();
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload), 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::PlanDownload), 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::ProgramDownload), 0);
        QCOMPARE(f.meter->users(), meterUsers);
        QVERIFY(!f.meter->records().isEmpty());
        QVERIFY(f.engine()->progress == nullptr);
        QVERIFY(f.engine()->pingTimer->isActive());
    }

    void recordsNotSavedKeepTheMeter()
    {
        SyncFixture f;
        QVERIFY(f.open());
        const int records = int(f.meter->records().size());
        // The disk refuses one of the records (here a trigger plays the full disk).
        QSqlQuery trigger;
        // PostgreSQL needs a trigger function written in plpgsql, while SQLite can raise an error
        // directly in the trigger body.
        if (TestDataDir::onServer()) {
            QVERIFY(trigger.exec(QStringLiteral("create function refuse() returns trigger language plpgsql as $$ begin "
                                                "if new.RLU = %1 then raise exception 'disk full'; end if; return new; "
                                                "end $$")
                                     .arg(f.meter->records().at(5).rlu)));
            QVERIFY(trigger.exec(QStringLiteral("create trigger refuse before insert on value for each row "
                                                "execute function refuse()")));
        } else {
            QVERIFY(trigger.exec(QStringLiteral("create trigger refuse before insert on value when new.RLU = %1 "
                                                "begin select raise(abort, 'disk full'); end")
                                     .arg(f.meter->records().at(5).rlu)));
        }
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // Said with the numbers before the clearing question, which is never asked then.
        answers.pressMessageBox(QMessageBox::Ok);
        f.sync();
        QVERIFY(answers.waitDone(3000));
        // Only the error box appears; the clearing question never follows it.
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Synchronization"));
        QCOMPARE(answers.seen().at(0).icon, QMessageBox::Critical);
        {
            // Read after the sync, so the expected text uses whatever the store actually holds.
            const int kept = f.storedRecords();
            QCOMPARE(answers.seen().at(0).text,
                     QStringLiteral("Not every record could be saved on this computer: %1 stored, %2 not stored. "
                                    "The device is not cleared; its records stay on it.")
                         .arg(kept)
                         .arg(records - kept));
        }
        QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload), 0);
        QCOMPARE(f.meter->records().size(), records);
        QVERIFY(f.storedRecords() < records);
        // A server rolls back the whole transaction the refused record was in, which here holds
        // every record; data.db keeps the others.
        if (!TestDataDir::onServer())
            QVERIFY(f.storedRecords() > 0);
        QVERIFY(f.engine()->progress == nullptr);
        QVERIFY(f.engine()->pingTimer->isActive());

        // Once the disk takes them again, the next synchronisation stores the rest and may clear.
        QVERIFY(trigger.exec(TestDataDir::onServer() ? QStringLiteral("drop trigger refuse on value")
                                                     : QStringLiteral("drop trigger refuse")));
        DialogAnswerer again;
        again.confirmingSetupReplacement();
        again.pressMessageBox(QMessageBox::Yes);
        f.sync();
        QVERIFY(again.waitDone(1000));
        QCOMPARE(f.storedRecords(), records);
        QCOMPARE(f.distinctRecords(), records);
        QVERIFY(f.meter->records().isEmpty());
        QCOMPARE(f.meter->downloadsCompleted(), 1);
    }

    void linkGoneBeforeTheAnswer_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    // A disconnect frame is injected while the clearing question is open. Yes then fails with a
    // second box and No ends quietly; in both cases no download starts and all records stay on
    // both sides.
    void linkGoneBeforeTheAnswer()
    {
        QFETCH(bool, yes);
        SyncFixture f;
        fillTables(*f.data);
        QVERIFY(f.open());
        const int records = int(f.meter->records().size());
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            // The meter ends the link while the operator reads the question.
            f.meter->inject(FrameCodec::frame(FrameCodec::Disconnect, 0, QByteArray(2, '\0')));
            // Waits up to 1 s for the engine to drop the link; if it never does, the handler
            // returns false without answering.
            if (!QTest::qWaitFor([&] { return !f.engine()->connected; }, 1000))
                return false;
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return true;
        });
        // Only Yes leads to the failure box, so an Ok is queued only in that row.
        if (yes)
            answers.pressMessageBox(QMessageBox::Ok);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().size(), yes ? 2 : 1);
        if (yes) {
            QCOMPARE(answers.seen().at(1).title, QStringLiteral("Failed!"));
            QCOMPARE(answers.seen().at(1).text, QStringLiteral("The device is disconnected."));
        }
        QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload), 0);
        QCOMPARE(f.storedRecords(), records);
        QCOMPARE(f.meter->records().size(), records);
        QVERIFY(!f.engine()->connected);
        QVERIFY(f.engine()->progress == nullptr);
    }

    void cancelAtEachPhase_data()
    {
        QTest::addColumn<int>("type");
        // afterReplies counts the requests of this type, announcement included, that precede the
        // delayed one. For plans, 3 selects the first half of the plan of 28, after the
        // announcement and plans 0 and 1.
        QTest::addColumn<int>("afterReplies");
        QTest::addColumn<bool>("meterComplete");
        QTest::newRow("user announcement") << int(FrameCodec::UserDownload) << 0 << false;
        QTest::newRow("users") << int(FrameCodec::UserDownload) << 2 << false;
        QTest::newRow("plan announcement") << int(FrameCodec::PlanDownload) << 0 << false;
        QTest::newRow("inside the plan of 28") << int(FrameCodec::PlanDownload) << 3 << false;
        QTest::newRow("program announcement") << int(FrameCodec::ProgramDownload) << 0 << false;
        QTest::newRow("inside the program of 49 bytes") << int(FrameCodec::ProgramDownload) << 3 << false;
        // The last packet has reached the meter; only its acknowledgement is outstanding.
        QTest::newRow("last program") << int(FrameCodec::ProgramDownload) << 5 << true;
    }

    void cancelAtEachPhase()
    {
        QFETCH(int, type);
        QFETCH(int, afterReplies);
        QFETCH(bool, meterComplete);
        SyncFixture f;
        fillTables(*f.data);
        QVERIFY(f.open());
        const int records = int(f.meter->records().size());
        f.meter->setFaultDelay(400);
        // The reply to request afterReplies + 1 of this type arrives 400 ms late, which leaves
        // time to press Cancel while it is outstanding.
        f.meter->setFault(Fault::Delayed, type, afterReplies);
        SimulatedMeter::Request last;
        // Fires once that request has gone out: it remembers the request and presses Cancel.
        f.when([&] { return f.meter->requestCount(type) > afterReplies; }, [&] {
            last = f.meter->requests().last();
            f.pressCancel();
        });
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::Yes);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        // The acknowledgement that still arrives sends nothing more.
        QTest::qWait(600);
        const QList<SimulatedMeter::Request> cancels = f.meter->requests(FrameCodec::Cancel);
        QCOMPARE(cancels.size(), 1);
        // The Cancel frame repeats the addition and data of the request it interrupts.
        QCOMPARE(cancels.first().report, FrameCodec::outputReport(FrameCodec::frame(FrameCodec::Cancel, last.addition, last.data)));
        QCOMPARE(last.type, quint8(type));
        // After Cancel, only pings go out.
        for (quint8 after : f.typesAfter(FrameCodec::Cancel, cancels.first().addition))
            QCOMPARE(after, quint8(FrameCodec::Ping));
        // The meter counts a completed download only when its last packet had already arrived
        // before Cancel was pressed.
        QCOMPARE(f.meter->downloadsCompleted(), meterComplete ? 1 : 0);
        QVERIFY(f.engine()->connected);
        QVERIFY(f.engine()->pingTimer->isActive());
        QVERIFY(f.engine()->progress == nullptr);
        // Every record uploaded before stays stored.
        QCOMPARE(f.storedRecords(), records);
        QCOMPARE(f.committedRecords(), records);
    }

    void faultAtEachPhase_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("afterReplies");
        QTest::addColumn<bool>("unplug");
        // Each phase becomes two rows: silence, where the meter gives no reply, and a 300 ms
        // delayed reply during which the meter is unplugged.
        const struct
        {
            const char *name;
            int type;
            int after;
        } phases[] = {
            {"user announcement", FrameCodec::UserDownload, 0},
            {"users", FrameCodec::UserDownload, 2},
            {"plans", FrameCodec::PlanDownload, 3},
            {"programs", FrameCodec::ProgramDownload, 2},
        };
        for (const auto &p : phases) {
            QTest::addRow("%s, silence", p.name) << p.type << p.after << false;
            QTest::addRow("%s, unplugged", p.name) << p.type << p.after << true;
        }
    }

    void faultAtEachPhase()
    {
        QFETCH(int, type);
        QFETCH(int, afterReplies);
        QFETCH(bool, unplug);
        SyncFixture f;
        fillTables(*f.data);
        QVERIFY(f.open());
        const QList<MeterRecord> original = f.meter->records();
        // Unplugs the meter while the delayed reply is pending; in the other row the meter simply
        // stops answering.
        if (unplug) {
            f.meter->setFaultDelay(300);
            f.meter->setFault(Fault::Delayed, type, afterReplies);
            f.when([&] { return f.meter->requestCount(type) > afterReplies; }, [&] { f.meter->unplug(); });
        } else {
            f.meter->setFault(Fault::NoReply, type, afterReplies);
        }
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        // Both kinds of fault give the same failure box and drop the link.
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Faild"));
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Can't connect to the device."));
        QVERIFY(!f.engine()->connected);
        QVERIFY(f.engine()->progress == nullptr);
        // Every record uploaded before the download stays stored and committed.
        QCOMPARE(f.storedRecords(), int(original.size()));
        QCOMPARE(f.committedRecords(), int(original.size()));

        // Plugged in again with its old records and two new ones, the meter synchronises
        // without duplicates.
        MeterRecord extra = original.last();
        extra.time = extra.time.addSecs(3600);
        MeterRecord another = extra;
        another.time = another.time.addSecs(60);
        f.meter->setRecords(original + QList<MeterRecord>{extra, another});
        f.meter->clearFault();
        f.meter->plugIn();
        // Reconnects the window to the replugged meter before the next sync.
        QVERIFY(f.connectMeter());
        DialogAnswerer again;
        again.confirmingSetupReplacement();
        again.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(again.waitDone(1000));
        // Only the two new records are added: the old ones already stored are not stored a second
        // time.
        QCOMPARE(f.storedRecords(), int(original.size()) + 2);
        QCOMPARE(f.distinctRecords(), int(original.size()) + 2);
    }
};

// Creates the application object and runs every test slot of the class.
QTEST_MAIN(TestDeviceDownload)
#include "test_device_download.moc"
