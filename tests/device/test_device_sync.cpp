// Synchronisation end to end: the main window's Synchronization button, the real engine and the
// simulated meter; the records in data.db, the question, cancels and broken links.
#include "syncfixture.h"

#include <QElapsedTimer>

#include "device/recordwriter.h"

#include "store/gbk.h"

#include <QSqlRecord>

using Fault = SimulatedMeter::Fault;

namespace {
// Copies each argument into the matching MeterRecord field unchanged, so tests can pass edge
// values such as an RLU of 0xFFFFFF or an upper limit of 0xFFFF and expect them back in data.db.
MeterRecord record(quint8 user, quint16 program, quint8 plan, quint32 rlu, quint8 result, quint16 lower, quint16 upper,
                   const QDateTime &at)
{
    MeterRecord r;
    r.user = user;
    r.program = program;
    r.plan = plan;
    r.rlu = rlu;
    r.result = result;
    r.lower = lower;
    r.upper = upper;
    r.time = at;
    return r;
}

// A record with date and time numbers no calendar has.
MeterRecord impossible(quint8 month, quint8 day, quint8 hour, quint8 minute, quint8 second)
{
    // Starts from a valid record (user 1, program 2, plan 1, RLU 77, limits 100 to 200), so the
    // only odd part of the result is its date and time; the year stays that of the base record.
    MeterRecord r = record(1, 2, 1, 77, 0, 100, 200, QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    // The invalid numbers go straight into the encoded bytes, because no QDateTime can hold a
    // month of 13 or a minute of 60.
    QByteArray raw = r.encode();
    raw[6] = char(month);
    raw[7] = char(day);
    raw[8] = char(hour);
    raw[9] = char(minute);
    // The second sits at offset 17, apart from the other four; the stored rows the tests expect
    // show each patched offset arriving as the intended date or time part.
    raw[17] = char(second);
    // Only raw carries the impossible values; the time field still holds the valid base time set
    // by record().
    r.raw = raw;
    return r;
}

// Returns every column of every row of value, in the order TestDataDir::insertionOrder() gives, so
// two reads can be compared whole, as after a repeated synchronisation.
QList<QVariantList> storedRows()
{
    QList<QVariantList> rows;
    // Runs on the default connection, which the fixture is expected to have open at this point.
    QSqlQuery q(QStringLiteral("select * from value order by ") + TestDataDir::insertionOrder());
    while (q.next()) {
        QVariantList row;
        // The column count is read on each row, so a change in the table's width shows up as a
        // row-size mismatch in the tests rather than as missing values.
        for (int c = 0; c < q.record().count(); ++c)
            row.append(q.value(c));
        rows.append(row);
    }
    return rows;
}
}

// Qt Test cases that each build a fresh SyncFixture (or TestDataDir), drive a synchronisation and
// then check the stored rows, the dialogs shown, the frames the simulated meter received and the
// engine's state afterwards.
class TestDeviceSync : public QObject
{
    Q_OBJECT

private slots:
    // The language code goes straight into ComExchange::loadTemplate. The last three rows embed
    // SQL fragments and expect no template at all, while templateTables also checks that the
    // seeded value row survives, so none of those fragments may run as SQL.
    void templateTables_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("first");
        QTest::newRow("en") << "en" << 10 << "Floor drain";
        QTest::newRow("cn") << "cn" << 10 << "地漏";
        QTest::newRow("no such table") << "xx" << 0 << "";
        QTest::newRow("empty code") << "" << 0 << "";
        QTest::newRow("statement in the code") << "en; delete from value; --" << 0 << "";
        QTest::newRow("union in the code") << "en union select 'x', 'y'" << 0 << "";
        QTest::newRow("quote in the code") << "en\" union select 1, 2 --" << 0 << "";
    }

    void templateTables()
    {
        QFETCH(QString, language);
        QFETCH(int, points);
        QFETCH(QString, first);
        TestDataDir data;
        {
            data.openDefaultDatabase();
            QSqlQuery insert;
            QVERIFY(insert.exec(QStringLiteral("insert into value (vindex, TestDate, TestTime) values (1, '2026-01-01', '00:00:00')")));
            ComExchange engine;
            engine.loadTemplate(language);
            QCOMPARE(engine.templateLocations.size(), points);
            QCOMPARE(engine.templateSurfaces.size(), points);
            if (points > 0)
                QCOMPARE(engine.templateLocations.first(), first);
            // The network manager is expected to exist even when no template table matched.
            QVERIFY(engine.networkManager != nullptr);
            QCOMPARE(SyncFixture::storedRecords(), 1);
        }
        TestDataDir::closeDefaultDatabase();
    }

    void recordsStoredOnceWithTheirFields()
    {
        SyncFixture f;
        // Adding 61, 122 and 183 seconds to 05:06:07 gives the times 05:07:08, 05:08:09 and
        // 05:09:10 expected in the rows below.
        const QDateTime base(QDate(2026, 3, 4), QTime(5, 6, 7));
        f.meter->setRecords({
            record(1, 1, 3, 120, 0, 150, 300, base),
            record(4, 6, 200, 0xFFFFFF, 2, 1, 0xFFFF, base.addSecs(61)),
            record(0, 5001, 0, 40, 0, 150, 300, base.addSecs(122)),
            record(9, 9, 7, 500, 1, 100, 600, base.addSecs(183)),
            impossible(13, 0, 24, 60, 61),
            record(2, 5010, 255, 5, 0, 150, 300, base.addDays(1)),
            record(5, 8, 4, 601, 2, 300, 600, base.addDays(2)),
        });
        QVERIFY(f.open());
        // The record page starts empty, so the 7 read at the question can only come from this
        // synchronisation.
        QCOMPARE(f.listedRecords(), 0);

        QStringList order;
        // Records whether syncCompleted fires before the question is shown.
        QObject::connect(f.engine(), &ComExchange::syncCompleted, f.scope.get(), [&] {
            order.append(QStringLiteral("syncCompleted"));
            // The record page has re-read its table by the time the operator is asked.
        });
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // The handler returns false for any widget that is not a message box, so the answerer
        // keeps waiting; for the question it notes its turn and how many records the page lists at
        // that moment, then answers No.
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            order.append(QStringLiteral("question"));
            order.append(QString::number(f.listedRecords()));
            box->button(QMessageBox::No)->click();
            return true;
        });
        f.sync();
        QVERIFY(answers.waitDone(1000));
        // syncCompleted comes first, and the page already lists all seven records when the
        // question appears.
        QCOMPARE(order, (QStringList{"syncCompleted", "question", "7"}));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Confirm"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
        QCOMPARE(answers.seen().first().icon, QMessageBox::Warning);

        // Program 5001 stores template row 1's location and surface, program 5010 row 10's, with
        // Prog saved as 0, so the expected values are read from template_en rather than written
        // out.
        QSqlQuery first(QStringLiteral("select * from template_en"));
        QVERIFY(first.next());
        const QString templateLocation = first.value(0).toString();
        const QString templateSurface = first.value(1).toString();
        QSqlQuery tenth(QStringLiteral("select * from template_en"));
        // After ten next() calls, tenth.value() refers to the tenth row of the table.
        for (int i = 0; i < 10; ++i)
            QVERIFY(tenth.next());

        // Every stored row carries the meter's index number as vindex.
        const QVariant vindex = qlonglong(f.meter->indexNumber());
        const QList<QVariantList> rows = storedRows();
        QCOMPARE(rows.size(), 7);
        // Columns in order: vindex, user, plan, program, location, surface, result, RLU, lower,
        // upper, time, date and a last column left null. User 0 gives an empty name; user 9 and
        // program 9 lie beyond the 5 users and 8 programs the meter holds, so their texts are
        // empty too.
        const QList<QVariantList> expected = {
            {vindex, "Admin", 3, 1, "Cutting board 1", "Cutting face", 0, 120, 150, 300, "05:06:07", "2026-03-04", QVariant()},
            {vindex, "王芳", 200, 6, "灌装机", "灌装嘴", 2, 0xFFFFFF, 1, 0xFFFF, "05:07:08", "2026-03-04", QVariant()},
            {vindex, "", 0, 0, templateLocation, templateSurface, 0, 40, 150, 300, "05:08:09", "2026-03-04", QVariant()},
            {vindex, "", 7, 9, "", "", 1, 500, 100, 600, "05:09:10", "2026-03-04", QVariant()},
            {vindex, "Admin", 1, 2, "Slicer", "Blade", 0, 77, 100, 200, "24:60:61", "2025-13-00", QVariant()},
            {vindex, "Zhang Wei", 255, 0, tenth.value(0), tenth.value(1), 0, 5, 150, 300, "05:06:07", "2026-03-05", QVariant()},
            {vindex, "Chen Jie", 4, 8, "员工手部", "手掌", 2, 601, 300, 600, "05:06:07", "2026-03-06", QVariant()},
        };
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).size(), 13);
            for (int c = 0; c < 13; ++c) {
                const QVariant got = rows.at(i).at(c);
                const QVariant want = expected.at(i).at(c);
                // A wanted empty string must not arrive as NULL: only the last column may be null,
                // so empty user and location texts have to be stored as empty text.
                if (want.isNull()) {
                    QVERIFY2(got.isNull(), qPrintable(QStringLiteral("row %1 column %2").arg(i).arg(c)));
                } else {
                    QVERIFY2(!got.isNull(), qPrintable(QStringLiteral("row %1 column %2 is null").arg(i).arg(c)));
                    QCOMPARE(got.toString(), want.toString());
                }
            }
        }
        // Numbers are stored as numbers, so the record page and the reports compare them as such.
        if (!TestDataDir::onServer()) {
            QSqlQuery types(QStringLiteral("select typeof(vindex), typeof(PlanName), typeof(Prog), typeof(Result), "
                                           "typeof(RLU), typeof(Lower_ID), typeof(Upper_ID), typeof(UserID) from value limit 1"));
            QVERIFY(types.next());
            // The first seven selected columns, vindex through Upper_ID, must be integers; the
            // eighth, UserID, is text.
            for (int c = 0; c < 7; ++c)
                QCOMPARE(types.value(c).toString(), QStringLiteral("integer"));
            QCOMPARE(types.value(7).toString(), QStringLiteral("text"));
        } else {
            // A server column has one type; plan and program are text there, as a correction may
            // write a name into them.
            QSqlQuery types(QStringLiteral("select pg_typeof(vindex)::text, pg_typeof(Result)::text, pg_typeof(RLU)::text, "
                                           "pg_typeof(Lower_ID)::text, pg_typeof(Upper_ID)::text from value limit 1"));
            QVERIFY(types.next());
            // vindex and RLU are bigint on the server; RLU here reaches 0xFFFFFF.
            QCOMPARE(types.value(0).toString(), QStringLiteral("bigint"));
            QCOMPARE(types.value(1).toString(), QStringLiteral("integer"));
            QCOMPARE(types.value(2).toString(), QStringLiteral("bigint"));
            QCOMPARE(types.value(3).toString(), QStringLiteral("integer"));
            QCOMPARE(types.value(4).toString(), QStringLiteral("integer"));
        }

        // The meter's texts were fetched one by one: 2 per program, 1 per user.
        QCOMPARE(f.meter->requestCount(FrameCodec::ProgramUpload), 16);
        QCOMPARE(f.meter->requestCount(FrameCodec::UserUpload), 5);
        // Record fetches carry addition 0, which keeps them apart from the totals request of the
        // same type. Three fetches cover seven records, which fits the step of 3 seen after the
        // first records reply in progressOfTheUpload.
        QCOMPARE(f.meter->requestCount(FrameCodec::Records, 0), 3);
        // No: nothing is downloaded, the dialog is gone and the ping resumes.
        QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload), 0);
        // After the No the progress dialog is gone, the ping timer is running again and the meter
        // still holds all seven records, since nothing cleared it.
        QVERIFY(f.engine()->progress == nullptr);
        QVERIFY(f.engine()->pingTimer->isActive());
        QCOMPARE(f.meter->records().size(), 7);
        QCOMPARE(f.committedRecords(), 7);

        // A second synchronisation of the same meter stores nothing new and still ends normally.
        int completed = 0;
        QObject::connect(f.engine(), &ComExchange::syncCompleted, f.scope.get(), [&] { ++completed; });
        DialogAnswerer again;
        again.confirmingSetupReplacement();
        again.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(again.waitDone(1000));
        // syncCompleted fires even though this run stores nothing new.
        QCOMPARE(completed, 1);
        QCOMPARE(again.seen().first().text, QStringLiteral("Clear all data on the device?"));
        // Whole-row equality with the first read proves no duplicate and no changed row.
        QCOMPARE(storedRows(), rows);
        QCOMPARE(f.listedRecords(), 7);
        QVERIFY(f.engine()->pingTimer->isActive());
    }

    // With more records than the page reads at once, the Record tab's listing keeps its statement
    // open between fetches. A synchronisation makes it let go and stores its records on a
    // connection and thread of their own; afterwards the page lists every record again.
    void storedAsideWhileThePageListsMany()
    {
        if (TestDataDir::onServer())
            QSKIP("storing aside is data.db's; a server keeps one session");
        SyncFixture f;
        {
            QSqlDatabase db = f.data->openDefaultDatabase();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                "INSERT INTO value (vindex, UserID, Location, Result, RLU, TestTime, TestDate) "
                "SELECT 99, 'Old', 'Room', 0, i, printf('%02d:%02d:00', i / 60, i % 60), '2026-01-05' FROM n")));
            // The query is finished and the handle dropped before closing, so no statement or
            // handle still holds the default connection when the fixture reopens it.
            q.finish();
            db = QSqlDatabase();
            TestDataDir::closeDefaultDatabase();
        }
        QVERIFY(f.open());
        const int onMeter = int(f.meter->records().size());
        QVERIFY(f.window->recordPage->recordModel->canFetchMore());

        bool storedAside = false;
        // While the synchronisation runs, this looks for the engine's RecordWriter child and notes
        // whether it has switched to storing aside.
        f.when(
            [&] {
                auto *writer = f.engine()->findChild<RecordWriter *>();
                return writer && writer->storesAside();
            },
            [&] { storedAside = true; });
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        // A longer wait than the other tests use, as the 600 old rows must also be listed again.
        QVERIFY(answers.waitDone(20000));
        QVERIFY(storedAside);
        // The 600 old rows and the meter's records together; the page lists them all after the
        // synchronisation.
        QCOMPARE(SyncFixture::storedRecords(), 600 + onMeter);
        QCOMPARE(f.committedRecords(), 600 + onMeter);
        QCOMPARE(f.listedRecords(), 600 + onMeter);
        QSqlQuery audit(QStringLiteral("select Details from audit where Event = 'synchronisation'"));
        QVERIFY(audit.next());
        // The audit entry counts only what this synchronisation stored, never the 600 old rows.
        QVERIFY2(audit.value(0).toString().contains(QStringLiteral("\"stored\":%1").arg(onMeter)),
                 qPrintable(audit.value(0).toString()));
    }

    // Another program reads data.db for longer than SQLite's usual busy time-out while the
    // records are stored aside: the commits wait for it instead of failing, and the window keeps
    // handling its events meanwhile.
    void storedAsideBesideALongReader()
    {
        if (TestDataDir::onServer())
            QSKIP("storing aside is data.db's; a server keeps one session");
        SyncFixture f;
        // Slows the meter's replies, so the outside reader can start while record replies are
        // still coming in.
        f.meter->setLatency(5);
        QVERIFY(f.open());
        const int onMeter = int(f.meter->records().size());
        // A second connection to the same data.db, standing for the other program.
        QSqlDatabase reader = f.data->addConnection(QStringLiteral("outside reader"));
        QVERIFY(reader.open());
        bool storedAside = false;
        bool reading = false;
        // Starts the read only once 30 records have been answered, so storing aside is already
        // under way; the writer's mode is sampled at that moment.
        f.when([&] { return f.recordsAnswered(true) >= 30; },
               [&] {
                   auto *writer = f.engine()->findChild<RecordWriter *>();
                   storedAside = writer && writer->storesAside();
                   QSqlQuery q(reader);
                   // BEGIN followed by a SELECT opens a read transaction on data.db that lasts
                   // until the COMMIT 7000 ms later.
                   reading = q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT count(*) FROM value")) && q.next();
                   // The read transaction runs for 7 s; the commits must wait this out instead of
                   // failing.
                   QTimer::singleShot(7000, f.scope.get(), [&] {
                       QSqlQuery end(reader);
                       end.exec(QStringLiteral("COMMIT"));
                       reading = false;
                   });
               });
        // The longest time the window went without handling a timer.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        tick.setInterval(20);
        QObject::connect(&tick, &QTimer::timeout, f.scope.get(), [&] {
            // The first tick has no earlier start to measure from, so it only starts the timer.
            if (sinceTick.isValid())
                longestGap = std::max(longestGap, sinceTick.elapsed());
            sinceTick.start();
        });
        tick.start();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(30000));
        tick.stop();
        QVERIFY(storedAside);
        // By the time the question was answered, the reader's transaction had already ended.
        QVERIFY(!reading);
        // Asked, not told of records that could not be saved.
        QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
        QCOMPARE(SyncFixture::storedRecords(), onMeter);
        QCOMPARE(f.committedRecords(), onMeter);
        // Seconds of waiting for the reader, never seconds of a frozen window.
        QVERIFY2(longestGap < 1500, qPrintable(QString::number(longestGap)));
        // The handle is cleared before removeDatabase, since Qt warns about removing a connection
        // that a QSqlDatabase still refers to.
        reader.close();
        reader = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("outside reader"));
    }

    void progressOfTheUpload()
    {
        SyncFixture f;
        QVERIFY(f.open());
        const int records = int(f.meter->records().size());
        // More than 100 records, so several record requests follow and their progress steps can be
        // checked.
        QVERIFY(records > 100);
        // What the dialog shows whenever a request goes out.
        struct Seen
        {
            quint8 type;
            int value;
            int maximum;
            QString label;
        };
        QList<Seen> seen;
        // pkgString is handled with out set to true for frames sent; each one snapshots the
        // dialog's value, maximum and label at the moment the request leaves.
        QObject::connect(f.engine(), &ComExchange::pkgString, f.scope.get(), [&](bool out, quint8 type) {
            if (out && f.engine()->progress)
                seen.append({type, f.engine()->progress->value(), f.engine()->progress->maximum(),
                             f.engine()->progress->labelText()});
        });
        QString title;
        bool contextHelp = true;
        QSize size;
        // The title, the context-help flag and the size are taken once, as soon as the dialog is
        // visible.
        f.when([&] { return f.engine()->progress && f.engine()->progress->isVisible(); }, [&] {
            title = f.engine()->progress->windowTitle();
            contextHelp = f.engine()->progress->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
            size = f.engine()->progress->size();
        });
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(title, QStringLiteral("Synchronization"));
        QVERIFY(!contextHelp);
        QCOMPARE(size, QSize(500, 150));

        QVERIFY(seen.size() > 3);
        // The first request is the totals request, shown with its own label before the maximum is
        // known.
        QCOMPARE(seen.first().type, quint8(FrameCodec::Records));
        QCOMPARE(seen.first().label, QStringLiteral("Get total of the records to upload..."));
        // 8 programs plus every record plus 5 users, one step each; with 120 records the maximum
        // would be 133.
        const int maximum = 8 + records + 5;
        QList<int> programValues;
        QList<int> userValues;
        QList<int> recordValues;
        // Index 0 is the totals request, so it is skipped.
        for (int i = 1; i < seen.size(); ++i) {
            QCOMPARE(seen.at(i).maximum, maximum);
            QCOMPARE(seen.at(i).label, QStringLiteral("Uploading the test records..."));
            // The value shown when a request goes out reflects the replies before it.
            const int value = seen.at(i).value;
            if (seen.at(i).type == FrameCodec::ProgramUpload)
                programValues.append(value);
            else if (seen.at(i).type == FrameCodec::UserUpload)
                userValues.append(value);
            else if (seen.at(i).type == FrameCodec::Records)
                recordValues.append(value);
        }
        // Once per program, every second text.
        QCOMPARE(programValues, (QList<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}));
        // The five user requests go out at 8 to 12, after the 8 program steps.
        QCOMPARE(userValues, (QList<int>{8, 9, 10, 11, 12}));
        // The first records request goes out at 13, after 8 programs and 5 users; the second at
        // 16, after a first reply carrying 3 records.
        QCOMPARE(recordValues.first(), 13);
        QCOMPARE(recordValues.at(1), 13 + 3);
        QCOMPARE(f.storedRecords(), records);
    }

    void meterWithoutRecordsGoesStraightToTheQuestion()
    {
        // Users and programs are set, but the meter holds no records.
        SyncFixture f(SimulatedMeter::DataSet::Empty);
        f.meter->setUsers(SimulatedMeter::readyMadeUsers());
        f.meter->setPrograms(SimulatedMeter::readyMadePrograms());
        QVERIFY(f.open());
        int completed = 0;
        QObject::connect(f.engine(), &ComExchange::syncCompleted, f.scope.get(), [&] { ++completed; });
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
        // With no records nothing is fetched and syncCompleted is never emitted, yet the question
        // to clear the meter still appears.
        QCOMPARE(completed, 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::ProgramUpload), 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::UserUpload), 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::Records, 0), 0);
        QCOMPARE(f.storedRecords(), 0);
        QVERIFY(f.engine()->progress == nullptr);
        QVERIFY(f.engine()->pingTimer->isActive());
    }

    void meterWithRecordsOnly()
    {
        SyncFixture f(SimulatedMeter::DataSet::Empty);
        const QDateTime base(QDate(2026, 1, 2), QTime(3, 4, 5));
        // No users or programs are set, so user 2 and program 3 find no texts; program 5002 takes
        // template row 2, and its Prog is stored as 0.
        f.meter->setRecords({record(2, 3, 1, 10, 0, 1, 2, base), record(0, 5002, 1, 10, 0, 1, 2, base.addSecs(1))});
        QVERIFY(f.open());
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        // Neither users nor programs to fetch: straight on to the records, whose texts stay empty.
        QCOMPARE(f.meter->requestCount(FrameCodec::ProgramUpload), 0);
        QCOMPARE(f.meter->requestCount(FrameCodec::UserUpload), 0);
        const QList<QVariantList> rows = storedRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).at(1).toString(), QString());
        QCOMPARE(rows.at(0).at(4).toString(), QString());
        // Row 1 is the 5002 record: program 0 but a non-empty template location.
        QCOMPARE(rows.at(1).at(3).toInt(), 0);
        QVERIFY(!rows.at(1).at(4).toString().isEmpty());
    }

    void impossibleDatesAreKeptAndRecognised()
    {
        SyncFixture f(SimulatedMeter::DataSet::Empty);
        // Four records whose date and time bytes no calendar allows; all take the year of the base
        // record in impossible().
        f.meter->setRecords({impossible(13, 1, 10, 0, 0), impossible(2, 31, 23, 59, 59), impossible(6, 0, 24, 0, 0),
                             impossible(0, 0, 99, 99, 99)});
        QVERIFY(f.open());
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // Two queued Noes, one for each of the two synchronisations below.
        answers.pressMessageBox(QMessageBox::No).pressMessageBox(QMessageBox::No);
        f.sync();
        QSqlQuery q(QStringLiteral("select TestDate, TestTime from value order by ") + TestDataDir::insertionOrder());
        QStringList stored;
        while (q.next())
            stored.append(q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString());
        // Stored exactly as the meter sent them, for example month 13, day 01 and 10:00:00 for the
        // first record.
        QCOMPARE(stored, (QStringList{"2025-13-01 10:00:00", "2025-02-31 23:59:59", "2025-06-00 24:00:00",
                                      "2025-00-00 99:99:99"}));
        QCOMPARE(f.listedRecords(), 4);
        // The same four records again; they must be recognised as already stored despite their
        // impossible dates.
        f.sync();
        QVERIFY(answers.waitDone(1000));
        // Still four, so matching on impossible dates adds no duplicates.
        QCOMPARE(f.storedRecords(), 4);
    }

    void textsWithoutZeroByte()
    {
        SyncFixture f(SimulatedMeter::DataSet::Empty);
        // 40 and 58 bytes: the meter's reply carries no zero byte after them.
        const QString longLocation = QString(40, QLatin1Char('L'));
        // 29 CJK characters take 58 bytes as GBK text, 2 bytes each.
        const QString longSurface = QString(29, QChar(0x9762));
        f.meter->setPrograms({{longLocation, longSurface, 1, 2}});
        // Two users, one of 12 ASCII bytes and one of 58 GBK bytes.
        f.meter->setUsers({QStringLiteral("Twelve bytes"), QString(29, QChar(0x738B))});
        f.meter->setRecords({record(1, 1, 1, 1, 0, 1, 2, QDateTime(QDate(2026, 2, 2), QTime(2, 2, 2))),
                             record(2, 1, 1, 1, 0, 1, 2, QDateTime(QDate(2026, 2, 2), QTime(2, 2, 3)))});
        QVERIFY(f.open());
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        const QList<QVariantList> rows = storedRows();
        QCOMPARE(rows.size(), 2);
        // Each text must arrive whole, with none of its bytes cut off.
        QCOMPARE(rows.at(0).at(1).toString(), QStringLiteral("Twelve bytes"));
        QCOMPARE(rows.at(0).at(4).toString(), longLocation);
        QCOMPARE(rows.at(0).at(5).toString(), longSurface);
        QCOMPARE(rows.at(1).at(1).toString(), QString(29, QChar(0x738B)));
    }

    void shortReplies_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("afterReplies");
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("completes");
        // Replies to 0x31 count the totals too: after 1 reply, every records reply is cut.
        QTest::newRow("40 bytes: 2 records per reply") << 40 << 1 << 10 << true;
        QTest::newRow("36 bytes: exactly 2 records") << 36 << 1 << 10 << true;
        QTest::newRow("19 bytes: 1 record per reply") << 19 << 1 << 10 << true;
        // The first records reply is whole and brings 3 records; the next is cut to 17 bytes, so
        // none is added and the chain stops at 3.
        QTest::newRow("17 bytes: no whole record") << 17 << 2 << 3 << false;
        // Two whole records replies bring 6 records, then an empty reply stops the chain.
        QTest::newRow("empty records reply") << 0 << 3 << 6 << false;
        // With afterReplies 0 the totals reply itself is cut, so nothing is fetched or stored.
        QTest::newRow("totals of 5 bytes") << 5 << 0 << 0 << false;
        QTest::newRow("totals without data") << 0 << 0 << 0 << false;
    }

    void shortReplies()
    {
        QFETCH(int, cut);
        QFETCH(int, afterReplies);
        QFETCH(int, stored);
        QFETCH(bool, completes);
        SyncFixture f(SimulatedMeter::DataSet::Empty);
        QList<MeterRecord> records;
        // Each record differs in RLU and second, so distinctRecords can detect duplicates.
        for (int i = 0; i < 10; ++i)
            records.append(record(0, 0, 1, quint32(i), 0, 1, 2, QDateTime(QDate(2026, 5, 1), QTime(8, 0, i))));
        f.meter->setRecords(records);
        QVERIFY(f.open());
        f.meter->setCutLength(cut);
        f.meter->setFault(Fault::CutShort, FrameCodec::Records, afterReplies);
        int completed = 0;
        QObject::connect(f.engine(), &ComExchange::syncCompleted, f.scope.get(), [&] { ++completed; });
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // A run that completes ends at the question, answered No; one that stops ends at an error
        // box, answered Ok.
        answers.pressMessageBox(completes ? QMessageBox::No : QMessageBox::Ok);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(f.storedRecords(), stored);
        QCOMPARE(f.committedRecords(), stored);
        QCOMPARE(completed, completes ? 1 : 0);
        if (completes) {
            QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
            // Each request asks for the record after the last whole one received.
            const int perReply = cut / 18;
            const QList<SimulatedMeter::Request> asked = f.meter->requests(FrameCodec::Records, 0);
            QCOMPARE(asked.size(), (10 + perReply - 1) / perReply);
            for (int i = 0; i < asked.size(); ++i)
                QCOMPARE(int(FrameCodec::readBe(asked.at(i).data, 0, 2)), i * perReply);
        } else {
            // The chain stops instead of asking for the same records for ever; the meter is not
            // cleared and the link stays up.
            QCOMPARE(answers.seen().first().title, QStringLiteral("Synchronization"));
            QCOMPARE(answers.seen().first().text,
                     QStringLiteral("The device sent an invalid reply. The records received so far are stored."));
            QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload), 0);
            QVERIFY(f.engine()->connected);
            QVERIFY(f.engine()->pingTimer->isActive());
        }
        QVERIFY(f.engine()->progress == nullptr);

        // Whatever happened, the next synchronisation completes without duplicates.
        f.meter->clearFault();
        DialogAnswerer again;
        again.confirmingSetupReplacement();
        again.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(again.waitDone(1000));
        QCOMPARE(f.storedRecords(), 10);
        QCOMPARE(f.distinctRecords(), 10);
    }

    void cancelAtEachPhase_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("afterReplies");
        // afterReplies counts earlier replies of that type, so 1 on Records means the first
        // records fetch, after the totals reply.
        QTest::newRow("totals") << int(FrameCodec::Records) << 0;
        QTest::newRow("program texts") << int(FrameCodec::ProgramUpload) << 5;
        QTest::newRow("user texts") << int(FrameCodec::UserUpload) << 2;
        QTest::newRow("first records") << int(FrameCodec::Records) << 1;
        QTest::newRow("records") << int(FrameCodec::Records) << 20;
    }

    void cancelAtEachPhase()
    {
        QFETCH(int, type);
        QFETCH(int, afterReplies);
        SyncFixture f;
        QVERIFY(f.open());
        const int total = int(f.meter->records().size());
        // The reply to the request of that phase is held back while the operator cancels.
        f.meter->setFaultDelay(400);
        // The reply that follows afterReplies replies of this type is held back by the delay set
        // above.
        f.meter->setFault(Fault::Delayed, type, afterReplies);
        bool questionAsked = false;
        QObject::connect(f.engine(), &ComExchange::syncCompleted, f.scope.get(), [&] { questionAsked = true; });
        SimulatedMeter::Request last;
        // As soon as the held-back request has gone out, it is remembered and Cancel is pressed.
        f.when([&] { return f.meter->requestCount(type) > afterReplies; }, [&] {
            last = f.meter->requests().last();
            f.pressCancel();
        });
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        // Cancel either has already removed the dialog or left it marked as cancelled.
        QVERIFY(f.engine()->progress == nullptr || f.engine()->progress->wasCanceled());
        // The late reply arrives and is handled; then the writer's timer commits.
        QTest::qWait(400 + 2 * 250 + 100);
        QVERIFY(!questionAsked);
        // The queued No was never used, because the question did not appear.
        QCOMPARE(answers.pending(), 1);

        // The cancel frame repeats the last frame with type 0x00, and nothing follows it but
        // the ping.
        const QList<SimulatedMeter::Request> cancels = f.meter->requests(FrameCodec::Cancel);
        QCOMPARE(cancels.size(), 1);
        // The cancel frame is rebuilt from the last request's addition and data with the Cancel
        // type, and must match the sent report byte for byte.
        const QByteArray expected = FrameCodec::outputReport(FrameCodec::frame(FrameCodec::Cancel, last.addition, last.data));
        QCOMPARE(cancels.first().report, expected);
        // Every frame sent after the cancel is a ping.
        for (quint8 after : f.typesAfter(FrameCodec::Cancel, cancels.first().addition))
            QCOMPARE(after, quint8(FrameCodec::Ping));
        QVERIFY(f.engine()->pingTimer->isActive());
        QVERIFY(f.engine()->connected);

        // Records received so far, the late reply's included, are stored and committed.
        const int received = f.recordsAnswered(true);
        // received counts the late reply's records too; all of them are stored and committed.
        QCOMPARE(f.storedRecords(), received);
        QCOMPARE(f.committedRecords(), received);
        QCOMPARE(f.meter->requestCount(FrameCodec::UserDownload), 0);

        // A new synchronisation afterwards completes with no duplicates; the No still waiting
        // is for its question.
        f.meter->clearFault();
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Clear all data on the device?"));
        // The new synchronisation stores only the records still missing, so the totals match with
        // no duplicates.
        QCOMPARE(f.storedRecords(), total);
        QCOMPARE(f.distinctRecords(), total);
    }

    void faultAtEachPhase_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("afterReplies");
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<int>("fault");
        // Each phase gives two rows: one where the meter stays silent and one where the reply is
        // held back while the meter is unplugged.
        const struct
        {
            const char *name;
            int type;
            int after;
        } phases[] = {
            {"totals", FrameCodec::Records, 0},
            {"program texts", FrameCodec::ProgramUpload, 3},
            {"user texts", FrameCodec::UserUpload, 4},
            {"records", FrameCodec::Records, 30},
        };
        for (const auto &p : phases) {
            QTest::addRow("%s, silence", p.name) << p.type << p.after << false << int(Fault::NoReply);
            QTest::addRow("%s, unplugged", p.name) << p.type << p.after << true << int(Fault::Delayed);
        }
        // Frames the engine drops count as no reply at all.
        QTest::newRow("records, length byte beyond the report") << int(FrameCodec::Records) << 7 << false << int(Fault::WrongLength);
        QTest::newRow("records, bad checksum") << int(FrameCodec::Records) << 7 << false << int(Fault::BadChecksum);
        QTest::newRow("user texts, wrong end byte") << int(FrameCodec::UserUpload) << 1 << false << int(Fault::WrongEnd);
    }

    void faultAtEachPhase()
    {
        QFETCH(int, type);
        QFETCH(int, afterReplies);
        QFETCH(bool, unplug);
        QFETCH(int, fault);
        SyncFixture f;
        QVERIFY(f.open());
        const int total = int(f.meter->records().size());
        QList<bool> links;
        QObject::connect(f.engine(), &ComExchange::comConnected, f.scope.get(), [&](bool up) { links.append(up); });
        if (unplug) {
            // The reply is held back long enough to pull the plug before it is read.
            f.meter->setFaultDelay(300);
            f.meter->setFault(Fault::Delayed, type, afterReplies);
            // The plug is pulled as soon as the request whose reply is held back has been sent.
            f.when([&] { return f.meter->requestCount(type) > afterReplies; }, [&] { f.meter->unplug(); });
        } else {
            f.meter->setFault(Fault(fault), type, afterReplies);
        }
        DialogAnswerer answers;
        answers.confirmingSetupReplacement();
        // The only box expected is the failure notice, answered Ok.
        answers.pressMessageBox(QMessageBox::Ok);
        f.sync();
        QVERIFY(answers.waitDone(1000));
        QCOMPARE(answers.seen().first().title, QStringLiteral("Faild"));
        QCOMPARE(answers.seen().first().text, QStringLiteral("Can't connect to the device."));
        // comConnected is emitted exactly once, with false: the link drops once and is not
        // restored by itself.
        QCOMPARE(links, QList<bool>{false});
        QVERIFY(!f.engine()->connected);
        QVERIFY(f.engine()->progress == nullptr);

        const int received = f.recordsAnswered(false);
        QCOMPARE(f.storedRecords(), received);
        QCOMPARE(f.committedRecords(), received);
        // In the records phase after more than one reply, at least one records reply was whole, so
        // something must have been stored.
        if (type == FrameCodec::Records && afterReplies > 1)
            QVERIFY(received > 0);

        // Plugged in again, a new synchronisation completes with no duplicates.
        f.meter->clearFault();
        // The meter is plugged back in and reconnected before the next synchronisation, since the
        // failed one left the engine disconnected.
        f.meter->plugIn();
        QVERIFY(f.connectMeter());
        DialogAnswerer again;
        again.confirmingSetupReplacement();
        again.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(again.waitDone(1000));
        // The second run fills in the rest: totals equal, no duplicates, and the page lists them
        // all.
        QCOMPARE(f.storedRecords(), total);
        QCOMPARE(f.distinctRecords(), total);
        QCOMPARE(f.listedRecords(), total);
    }
};

// Builds the test program's main, which runs every private slot above, each data row separately,
// under a GUI application, as the fixture creates the main window.
QTEST_MAIN(TestDeviceSync)
#include "test_device_sync.moc"
