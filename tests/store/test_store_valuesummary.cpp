/*
 * Checks that the per-day counts, per-month counts and distinct filter values kept beside the
 * records in data.db always match a direct reading of the records. Each test slot opens its own
 * data directory, fills the value table with seeded random records, changes them in some way, and
 * then runs verifyCounts, verifyReports and verifyFilters through verifyAll. Changes come from
 * plain SQL, the record page's model, a synchronisation writer or an external sqlite3 process.
 * Older databases are made by makeOlder and then brought up to date by ValueSummaryPreparer,
 * either stepped by hand or run in full.
 */
#include "app/databasepreparation.h"
#include "app/mainwindow.h"
#include "device/recordwriter.h"
#include "records/recordmanage.h"
#include "reports/reportanalysis.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"
#include "store/valuesummary.h"
#include "tests/device/syncfixture.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/daycounts.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>
#include <memory>

// The per-day counts and the distinct filter values that the database keeps beside the records:
// whatever writes the records (synchronisation, a correction, a deletion, the sqlite3 shell),
// reports and wildcard filters answered from them equal a plain reading of every record; an
// older data.db prepared at start, also after an interruption, answers like a new one.
class TestStoreValueSummary : public QObject
{
    Q_OBJECT

private:
    // Runs one statement on the given connection, or on the default one. On failure the message
    // carries the SQL and the driver's error. QVERIFY2 only returns from this helper, so callers
    // that must stop check QTest::currentTestFailed themselves.
    static void exec(const QString &sql, QSqlDatabase db = QSqlDatabase::database())
    {
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    }

    // Returns the first column of the first row. It aborts with qFatal instead of QVERIFY because
    // QVERIFY can only be used in functions returning void.
    static qint64 scalar(const QString &sql)
    {
        QSqlQuery q;
        if (!q.exec(sql) || !q.next())
            qFatal("%s failed: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q.value(0).toLongLong();
    }

    // Records with a unique serial each and the odd values another tool may leave: NULL and empty
    // keys, letters in the plan column, case variants, Chinese, results outside 0..2, no dates.
    static void insertRecords(int count, int firstSerial = 1, quint32 seed = 20240331)
    {
        // Seeded generator, so the same count, first serial and seed always give the same records.
        // olderDatabasePreparedAtStart relies on this to fill two files identically.
        QRandomGenerator random(seed);
        // A default-constructed QString variant binds as SQL NULL, unlike the empty QString("")
        // beside it. The list mixes case variants, LIKE metacharacters and non-ASCII text on
        // purpose.
        const QVariantList locations = {QStringLiteral("Cold room 1"), QStringLiteral("cold ROOM 2"),
                                        QStringLiteral("Sink"), QStringLiteral("sink"), QStringLiteral("冷藏库"),
                                        QStringLiteral("Drain_1"), QStringLiteral("Drain%2"), QString(""),
                                        QVariant(QMetaType(QMetaType::QString))};
        const QVariantList plans = {1, 2, 13, 130, QStringLiteral("P1"), QVariant(QMetaType(QMetaType::Int))};
        const QVariantList results = {0, 0, 0, 1, 2, 7, QStringLiteral("x")};
        QSqlQuery q;
        // Positional columns in table order: vindex, UserID, PlanName, Prog fixed at 1, Location,
        // Surface fixed at 'Top', Result, RLU 100, Lower_ID 150, Upper_ID 300, TestTime, TestDate,
        // and Notes NULL.
        QVERIFY(q.prepare(QStringLiteral("insert into value values (?, ?, ?, 1, ?, 'Top', ?, 100, 150, 300, ?, ?, NULL)")));
        // All inserts share one transaction rather than committing one by one. This matters when
        // interruptedPreparationGoesOnCorrectly inserts 60000 rows.
        QSqlDatabase::database().transaction();
        for (int i = 0; i < count; ++i) {
            // bounded(6) gives 0..5. Value 5 stands for a NULL user, so about one record in six
            // has none.
            const int user = int(random.bounded(6));
            q.bindValue(0, firstSerial + i);
            q.bindValue(1, user == 5 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QStringLiteral("User%1").arg(user)));
            q.bindValue(2, plans.at(random.bounded(int(plans.size()))));
            q.bindValue(3, locations.at(random.bounded(int(locations.size()))));
            q.bindValue(4, results.at(random.bounded(int(results.size()))));
            // Zero-padded time. For example, hour 7 and minute 5 give "07:05:00".
            q.bindValue(5, QStringLiteral("%1:%2:00").arg(random.bounded(24), 2, 10, QLatin1Char('0')).arg(random.bounded(60), 2, 10, QLatin1Char('0')));
            // About one record in fifty gets the impossible day 2024-02-30. The rest fall between
            // 2023-01-01 and 2023-01-01 plus 699 days, which is 2024-11-30, the same end date used
            // by reportCases.
            q.bindValue(6, random.bounded(50) == 0 ? QStringLiteral("2024-02-30")
                                                   : QDate(2023, 1, 1).addDays(random.bounded(700)).toString(Qt::ISODate));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QSqlDatabase::database().commit();
    }

    // value_daily and value_terms as a plain GROUP BY over the records gives them, both ways.
    static void verifyCounts()
    {
        // Both the daily and the monthly summaries must report ready before their contents are
        // compared.
        QVERIFY(ValueSummary::ready(QSqlDatabase::database()));
        QVERIFY(ValueSummary::monthsReady(QSqlDatabase::database()));
        // Each query from DayCounts is expected to count zero rows, so any disagreement between
        // the summaries and the grouped records shows up as a nonzero count.
        for (const QString &check : DayCounts::disagreements())
            QCOMPARE(scalar(check), 0);
        // Guards against passing vacuously, since an empty value_daily would agree with an empty
        // query.
        QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM value_daily")) > 0);
    }

    // Returns an empty array when the file cannot be opened, which is why callers check that the
    // expected bytes are not empty.
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // One report period: periodKind, count and the date range that analysis copies into a
    // ReportAnalysis.
    struct ReportCase
    {
        int periodKind;
        int count;
        QDate start;
        QDate end;
    };

    // The first case spans 2001-01-01 to today. The other two get their start date from
    // ReportAnalysis::periodStartDate with fixed end dates, so their output does not depend on the
    // day the test runs.
    static QList<ReportCase> reportCases()
    {
        const QDate end(2024, 11, 30);
        return {{0, 1, QDate(2001, 1, 1), QDate::currentDate()},
                {4, 14, ReportAnalysis::periodStartDate(4, 14, end, QDate()), end},
                {3, 5, ReportAnalysis::periodStartDate(3, 5, QDate(2023, 6, 30), QDate()), QDate(2023, 6, 30)}};
    }

    // Sets the period fields first and then builds the labels from them, so two analyses made from
    // the same case start out identical.
    static ReportAnalysis analysis(int reportKind, const ReportCase &c)
    {
        ReportAnalysis a;
        a.reportKind = reportKind;
        a.periodKind = c.periodKind;
        a.periodCount = c.count;
        a.startDate = c.start;
        a.endDate = c.end;
        a.buildPeriodLabels();
        return a;
    }

    // The statistics file from the per-day counts, byte for byte the one of counting each record.
    static void verifyReports(const QString &folder)
    {
        QSqlDatabase db = QSqlDatabase::database();
        // Each of the three report kinds is tried with each of the three cases, nine comparisons
        // in all.
        for (int reportKind = 0; reportKind < 3; ++reportKind) {
            for (const ReportCase &c : reportCases()) {
                // fromDays is filled from the summary tables only, while byRecord reads and counts
                // every record. Both write a statistics file, and the files must be identical.
                ReportAnalysis fromDays = analysis(reportKind, c);
                QVERIFY(fromDays.countFromSummary(db) >= 0);
                ReportAnalysis byRecord = analysis(reportKind, c);
                byRecord.readRecords(db);
                byRecord.countRecords();
                // Ensures the comparison is not between two empty reports.
                QVERIFY(!byRecord.groups.isEmpty());
                // The same two file names are reused for every case, so each comparison reads the
                // files just written.
                QVERIFY(fromDays.writeStatistics(folder + QStringLiteral("days.sta")));
                QVERIFY(byRecord.writeStatistics(folder + QStringLiteral("records.sta")));
                const QByteArray expected = fileBytes(folder + QStringLiteral("records.sta"));
                QVERIFY(!expected.isEmpty());
                QCOMPARE(fileBytes(folder + QStringLiteral("days.sta")), expected);
            }
        }
    }

    static QList<int> listed(MySqlTableModel *model)
    {
        // The model may hand out rows in batches, so it is fetched to the end before counting
        // rows.
        while (model->canFetchMore())
            model->fetchMore();
        QList<int> serials;
        for (int row = 0; row < model->rowCount(); ++row)
            serials << model->index(row, 0).data().toInt();
        // Sorted so the comparison with the ORDER BY vindex query does not depend on the view's
        // sort order.
        std::sort(serials.begin(), serials.end());
        return serials;
    }

    static void typeFilter(QComboBox *box, const QString &text)
    {
        QLineEdit *edit = box->lineEdit();
        // The whole text is selected first, so the typed pattern replaces the old one. An empty
        // pattern then becomes a single Backspace that deletes the selection.
        edit->selectAll();
        // Only plain ASCII text is sent as key clicks; anything else goes through setEditText.
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else if (ascii)
            QTest::keyClicks(edit, text);
        else
            box->setEditText(text);  // typed through an input method; the location box follows its text
        // Confirms the box really shows the pattern before the model's filter is checked.
        QCOMPARE(box->currentText(), text);
    }

    // Every wildcard filter, typed into the page, lists exactly what LIKE over every record finds,
    // and is answered through the distinct values.
    static void verifyFilters(RecordManage *page)
    {
        // Widest date range the page allows, so only the typed pattern narrows the list.
        page->startDateEdit->setDate(QDate(2001, 1, 1));
        page->endDateEdit->setDate(page->endDateEdit->maximumDate());
        const QString d1 = QStringLiteral("2001-01-01");
        // Formatted like the stored dates, because the BETWEEN below compares TestDate as text.
        // '2024-02-30' therefore falls inside the range, while NULL dates never do.
        const QString d2 = page->endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
        struct Case
        {
            QComboBox *box;
            int kind;
            QStringList patterns;
        };
        // Patterns cover a match-all, prefixes, suffixes, the single-character wildcard, a miss
        // ("zz%"), case differences against the stored variants, and a non-ASCII match.
        const QList<Case> cases = {
            {page->locationFilter, ValueSummary::Location,
             {QStringLiteral("%"), QStringLiteral("s%"), QStringLiteral("%INK"), QStringLiteral("_ink"),
              QStringLiteral("%room%"), QStringLiteral("zz%"), QStringLiteral("drain_1"), QStringLiteral("%冷%"),
              QStringLiteral("c_ld room _")}},
            {page->planFilter, ValueSummary::Plan,
             {QStringLiteral("%"), QStringLiteral("1%"), QStringLiteral("_"), QStringLiteral("%3%"), QStringLiteral("p%")}},
            {page->userFilter, ValueSummary::User,
             {QStringLiteral("%"), QStringLiteral("user_"), QStringLiteral("%3"), QStringLiteral("U%")}},
        };
        for (const Case &c : cases) {
            for (const QString &pattern : c.patterns) {
                typeFilter(c.box, pattern);
                QSqlQuery q;
                // The reference answer: SQL LIKE over the value table on the column that columnOf
                // gives for the filter kind, within the same dates as the page.
                q.prepare(QStringLiteral("select vindex from value where %1 like ? and TestDate between ? and ? "
                                         "order by vindex")
                              .arg(ValueSummary::columnOf(c.kind)));
                q.addBindValue(pattern);
                q.addBindValue(d1);
                q.addBindValue(d2);
                QVERIFY(q.exec());
                QList<int> expected;
                while (q.next())
                    expected << q.value(0).toInt();
                // Few matches come through the distinct values and the column's index.
                QVERIFY2(page->model()->filter().contains(QLatin1String("value_terms")) == (expected.size() < ValueSummary::FewMatches),
                         qPrintable(page->model()->filter()));
                // Same serials, same count: the page lists exactly the records LIKE finds.
                QCOMPARE(listed(page->model()), expected);
            }
            // Clears this box before moving on, so the next filter kind is not narrowed by the
            // last pattern.
            typeFilter(c.box, QString());
        }
    }

    // Runs the three checks in order and stops after the first failing stage. Failures inside the
    // helpers only return from those helpers.
    static void verifyAll(RecordManage *page, const QString &folder)
    {
        verifyCounts();
        if (QTest::currentTestFailed())
            return;
        verifyReports(folder);
        if (QTest::currentTestFailed())
            return;
        verifyFilters(page);
    }

    // Empty when no sqlite3 executable is found on the search path.
    static QString sqlite3Shell()
    {
        return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    }

    // An older data.db: the tables of the schema without the counts, the audit trail, the
    // follow-ups and any index.
    static void makeOlder(QSqlDatabase db)
    {
        QSqlQuery q(db);
        QStringList drops;
        // Lists every trigger and index plus the summary, audit and follow-up tables, so that what
        // remains is the bare record schema.
        QVERIFY(q.exec(QStringLiteral("select type, name from sqlite_master where type in ('trigger', 'index') "
                                      "or name in ('value_daily', 'value_terms', 'value_summary_state', 'value_monthly', "
                                      "'value_monthly_state', 'audit', 'followup')")));
        while (q.next()) {
            // Names starting with sqlite_ are SQLite's own objects, such as automatic indexes,
            // which cannot be dropped and are skipped.
            if (!q.value(1).toString().startsWith(QLatin1String("sqlite_")))
                drops << QStringLiteral("DROP %1 IF EXISTS %2").arg(q.value(0).toString(), q.value(1).toString());
        }
        // Ends the open SELECT on sqlite_master before any DROP runs on the same connection.
        q.finish();
        for (const QString &drop : drops)
            exec(drop, db);
        // After the drops, the preparation must have work to do: missing summary tables and five
        // index statements to build.
        QVERIFY(!ValueSummary::pending(db).isEmpty());
        QVERIFY(ValueSummary::pending(db).summaryMissing);
        QCOMPARE(ValueSummary::pending(db).indexStatements.size(), 5);
    }

private slots:
    void newDatabaseNeedsNoPreparation()
    {
        TestDataDir data;
        // A newly created data.db already carries its summaries, so there is nothing pending both
        // before and after records are added.
        QSqlDatabase db = data.openDefaultDatabase();
        QVERIFY(ValueSummary::pending(db).isEmpty());
        QVERIFY(ValueSummary::ready(db));
        insertRecords(50);
        QVERIFY(ValueSummary::pending(db).isEmpty());
        // This copy of the connection handle is released before the default connection is closed,
        // so that the connection has no user left.
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    // INSERT OR REPLACE with a record's rowid (the sqlite3 shell) would pass by the delete
    // trigger: it is refused. Counts that drifted anyway (a trigger dropped for a while) are
    // found and counted anew by the preparation at start.
    void driftIsRefusedAndRepaired()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        insertRecords(600);
        const QString replace = QStringLiteral(
            "INSERT OR REPLACE INTO value (rowid, vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
            "Lower_ID, Upper_ID, TestTime, TestDate, Notes) "
            "VALUES (5, 9999, 'Shell', 1, 1, 'Shell room', 'Top', 2, 900, 150, 300, '09:00:00', '2022-06-15', NULL)");
        QSqlQuery q(db);
        // Refused by the value_summary_no_replace trigger dropped further down. The following
        // count shows that no part of the replacement was written.
        QVERIFY(!q.exec(replace));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM value WHERE UserID = 'Shell'")), 0);
        verifyCounts();

        // Without that trigger the replacement goes through. Together with the direct edits that
        // follow, this leaves value_daily out of step with the records.
        exec(QStringLiteral("DROP TRIGGER value_summary_no_replace"));
        exec(replace);
        // Adds 3 passes to the latest day of kind 1, a count that no record backs.
        exec(QStringLiteral("UPDATE value_daily SET Pass = Pass + 3 WHERE Kind = 1 AND TestDate = "
                            "(SELECT max(TestDate) FROM value_daily WHERE Kind = 1)"));
        // Records without a date, and counts of days that have no records: before the first
        // record, after the last one.
        exec(QStringLiteral("INSERT INTO value (vindex, Location, Result, TestDate) VALUES (9998, 'Undated', 0, NULL)"));
        // An undated record is inserted first and its count bumped by 2. TestDate = '' in
        // value_daily is taken to be where undated records are counted.
        exec(QStringLiteral("UPDATE value_daily SET Other = Other + 2 WHERE TestDate = '' AND Kind = 0"));
        // Ghost rows for one day in 2000 and one in 2031, before and after every record, which the
        // preparation must remove.
        exec(QStringLiteral("INSERT INTO value_daily VALUES (0, '2000-05-05', 'Ghost', 1, 0, 0, 0), "
                            "(2, '2031-01-01', 'Ghost', 0, 0, 1, 0)"));
        // The preparer must notice the drift and recount. Afterwards the replace is refused again,
        // so the trigger is back.
        ValueSummaryPreparer preparer(db);
        QVERIFY2(preparer.runToEnd(), qPrintable(preparer.error()));
        verifyCounts();
        QVERIFY(!q.exec(replace));

        // Counts that agree are left as they are.
        const qint64 changes = scalar(QStringLiteral("SELECT total_changes()"));
        ValueSummaryPreparer again(db);
        QVERIFY(again.runToEnd());
        QCOMPARE(scalar(QStringLiteral("SELECT total_changes()")), changes);
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    // The per-month counts follow their days whatever happened to them before: a file from before
    // them, an adding up interrupted while the program wrote on, months changed by hand, one of
    // their triggers dropped for a while. The preparation leaves them equal to the records, and a
    // second one changes nothing.
    void monthsFollowTheirDays_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("a file without months") << "without";
        QTest::newRow("adding up interrupted") << "interrupted";
        QTest::newRow("months changed by hand") << "drifted";
        QTest::newRow("a trigger dropped for a while") << "trigger";
    }

    void monthsFollowTheirDays()
    {
        // Each data row names one way the month table can have been damaged before the preparation
        // runs.
        QFETCH(QString, before);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // The day counts are verified as correct first, so any later disagreement comes from the
        // damage set up below.
        insertRecords(900);
        verifyCounts();
        if (QTest::currentTestFailed())
            return;
        // Records changed below and above 2023-09, and in it.
        const QStringList changes = {
            QStringLiteral("update value set Result = 0 where Result = 2 and TestDate between '2023-03-01' and '2023-04-30'"),
            QStringLiteral("update value set Location = 'Moved', TestDate = '2023-09-14' where vindex % 9 = 0"),
            QStringLiteral("delete from value where vindex % 7 = 0"),
            QStringLiteral("insert into value (vindex, Location, PlanName, Result, TestTime, TestDate) values "
                           "(5001, 'Late', 4, 2, '10:00:00', '2025-01-10'), (5002, 'Late', 4, 2, '10:00:00', '2023-02-30')")};
        if (before == QLatin1String("without")) {
            // Without these four triggers and the two month tables the file looks like one from
            // before the months existed. The changes afterwards are then made with no month counts
            // to follow them.
            for (const char *name : {"value_monthly_day_insert", "value_monthly_day_update", "value_monthly_day_move",
                                     "value_monthly_day_delete"})
                exec(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name)));
            exec(QStringLiteral("DROP TABLE value_monthly"));
            exec(QStringLiteral("DROP TABLE value_monthly_state"));
            QVERIFY(ValueSummary::pending(db).summaryMissing);
            for (const QString &change : changes)
                exec(change);
        } else if (before == QLatin1String("interrupted")) {
            // Added up to August 2023; stale rows above the mark are counted anew.
            exec(QStringLiteral("UPDATE value_monthly_state SET Done = 0, Next = '2023-08' || char(1114111)"));
            exec(QStringLiteral("UPDATE value_monthly SET Pass = Pass + 5 WHERE Month >= '2023-10'"));
            exec(QStringLiteral("DELETE FROM value_monthly WHERE Month = '2023-09'"));
            exec(QStringLiteral("INSERT INTO value_monthly VALUES (0, '2026-01', 'Stale', 1, 0, 0, 0, '')"));
            QVERIFY(!ValueSummary::monthsReady(db));
            QVERIFY(!ValueSummary::pending(db).monthsDone);
            for (const QString &change : changes)
                exec(change);
        } else if (before == QLatin1String("drifted")) {
            for (const QString &change : changes)
                exec(change);
            // Hand edits that leave monthsReady true. Only the preparation's own check can find
            // them.
            exec(QStringLiteral("UPDATE value_monthly SET Fail = Fail + 1, LastFail = '2023-05-31' "
                                "WHERE Kind = 2 AND Month = '2023-05'"));
            exec(QStringLiteral("DELETE FROM value_monthly WHERE Kind = 0 AND Month = '2024-02'"));
            exec(QStringLiteral("INSERT INTO value_monthly VALUES (1, '2023-07', 'Ghost', 1, 0, 0, 0, ''), "
                                "(0, '2030-01', 'Ghost', 0, 0, 1, 0, '2030-01-05')"));
            QVERIFY(ValueSummary::monthsReady(db));
        } else {
            // Dropping one month trigger makes the months not ready and the summary incomplete, so
            // the preparation recreates it.
            exec(QStringLiteral("DROP TRIGGER value_monthly_day_delete"));
            for (const QString &change : changes)
                exec(change);
            QVERIFY(!ValueSummary::monthsReady(db));
            QVERIFY(ValueSummary::pending(db).summaryMissing);
        }
        {
            ValueSummaryPreparer preparer(db);
            QVERIFY2(preparer.runToEnd(), qPrintable(preparer.error()));
        }
        QVERIFY(ValueSummary::pending(db).isEmpty());
        verifyCounts();
        // The record dated 2023-02-30 is still counted under the month 2023-02, as exactly one row
        // for the key 'Late'.
        QVERIFY(scalar(QStringLiteral("SELECT count(*) FROM value_monthly WHERE Month = '2023-02' AND Key = 'Late'")) == 1);
        const qint64 changed = scalar(QStringLiteral("SELECT total_changes()"));
        {
            // A second preparation on already-correct counts must change no rows, which the
            // total_changes comparison confirms.
            ValueSummaryPreparer again(db);
            QVERIFY(again.runToEnd());
        }
        QCOMPARE(scalar(QStringLiteral("SELECT total_changes()")), changed);
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    void agreeAfterChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("records inserted") << "insert";
        QTest::newRow("corrected on the record page") << "correction";
        QTest::newRow("deleted on the record page") << "deletion";
        QTest::newRow("changed with the sqlite3 shell") << "shell";
    }

    void agreeAfterChanges()
    {
        // Selects how the 600 records are changed while the counts must keep up.
        QFETCH(QString, change);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        insertRecords(600);
        if (change == QLatin1String("shell")) {
            // Another program can only write while this one holds no query open, so before the page.
            const QString shell = sqlite3Shell();
            QVERIFY2(!shell.isEmpty(), "the sqlite3 shell is installed by scripts/install-deps.sh");
            QProcess p;
            // The sqlite3 shell reads the statements from standard input, and closing the write
            // channel ends its input.
            p.start(shell, {data.filePath(QStringLiteral("data.db"))});
            QVERIFY(p.waitForStarted());
            // The script touches every counted column. It also inserts record 5002 with a NULL
            // location, a result of 9 and no date, and an update of Notes only, which changes no
            // counted column.
            p.write("update value set Location = upper(Location) where vindex % 7 = 0;\n"
                    "update value set Result = 2, TestDate = '2024-01-05' where vindex % 11 = 0;\n"
                    "update value set PlanName = 'PX', UserID = NULL where vindex % 13 = 0;\n"
                    "delete from value where vindex % 5 = 0;\n"
                    "insert into value (vindex, Location, Result, TestTime, TestDate) "
                    "values (5001, 'Shell room', 1, '10:00:00', '2024-06-01'), (5002, NULL, 9, NULL, NULL);\n"
                    "update value set Notes = 'seen' where vindex % 3 = 0;\n");
            p.closeWriteChannel();
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            // The shell reports failing statements on standard error, so an empty error output
            // means every statement ran.
            QCOMPARE(p.readAllStandardError(), QByteArray());
            // Confirms the script's insert reached the file before the page is opened.
            QCOMPARE(scalar(QStringLiteral("select count(*) from value where Location = 'Shell room'")), 1);
        }
        {
            RecordManage page;
            page.setLanguage(QStringLiteral("en"));
            page.show();
            MySqlTableModel *model = page.model();
            if (change == QLatin1String("insert")) {
                // 300 further records with serials from 1000 and another seed, written past the
                // page straight into the table.
                insertRecords(300, 1000, 7);
            } else if (change == QLatin1String("correction")) {
                model->privilege = 1;
                // Every counted column of a few records, as an administrator corrects them.
                const QList<QPair<int, QVariant>> edits = {{4, QStringLiteral("Sink")}, {4, QStringLiteral("New place")},
                                                           {1, QStringLiteral("User9")}, {2, 77},
                                                           {5, QStringLiteral("Side")}};
                for (int i = 0; i < edits.size(); ++i) {
                    // Rows 3, 20, 37, 54 and 71, one record per edit.
                    const int row = 3 + 17 * i;
                    QVERIFY(model->setData(model->index(row, edits.at(i).first), edits.at(i).second));
                    page.recordView->selectRow(row + 1);
                    QVERIFY2(model->submit(), qPrintable(model->lastError().text()));
                }
                // Exactly one record now carries the new location.
                QCOMPARE(scalar(QStringLiteral("select count(*) from value where Location = 'New place'")), 1);
            } else if (change == QLatin1String("deletion")) {
                model->privilege = 1;
                page.recordView->selectionModel()->clearSelection();
                // Seven whole rows are selected. The answerer confirms the question that
                // deleteData asks with Yes, so 600 - 7 = 593 records remain.
                for (int row : {0, 5, 6, 100, 200, 201, 202})
                    page.recordView->selectionModel()->select(model->index(row, 0),
                                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
                DialogAnswerer answers;
                answers.pressMessageBox(QMessageBox::Yes);
                page.deleteData();
                QCOMPARE(scalar(QStringLiteral("select count(*) from value")), 593);
            }
            // Reloads the model so the filters are checked against the table as it now stands.
            page.refresh();
            verifyAll(&page, data.path());
        }
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    void agreeAfterSynchronisation()
    {
        SyncFixture f;
        {
            // Fills the synchronisation fixture's data directory with 200 records and closes the
            // connection before the fixture opens it.
            QSqlDatabase db = f.data->openDefaultDatabase();
            insertRecords(200);
            db = QSqlDatabase();
            TestDataDir::closeDefaultDatabase();
        }
        QVERIFY(f.open());
        const qint64 before = SyncFixture::storedRecords();
        DialogAnswerer answers;
        // Any message box during the synchronisation is answered No, and waitDone checks that the
        // answer was given.
        answers.pressMessageBox(QMessageBox::No);
        f.sync();
        QVERIFY(answers.waitDone(5000));
        // The synchronisation must have stored new records, otherwise the check would test nothing
        // new.
        QVERIFY(SyncFixture::storedRecords() > before);
        verifyAll(f.window->recordPage, f.data->path());
    }

    // A synchronisation counts its records in one pass before each commit instead of through the
    // triggers. Whatever else runs on the connection while its transaction is open, the counts
    // afterwards equal a plain reading of the records, and readers never use them half made.
    void writerCountsItsRecordsAtCommit_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "";
        QTest::newRow("an older record corrected") << "update value set Location = 'Moved', Result = 2 where vindex = 5";
        QTest::newRow("a new record corrected")
            << "update value set Location = 'Moved', Result = 9, TestDate = '2024-02-30' where vindex = 100005";
        QTest::newRow("new records deleted") << "delete from value where vindex between 100010 and 100019";
        QTest::newRow("older and new records deleted") << "delete from value where vindex % 4 = 0";
        QTest::newRow("the transaction rolled back") << "rollback";
        QTest::newRow("an older database still being counted") << "older";
    }

    void writerCountsItsRecordsAtCommit()
    {
        QFETCH(QString, meanwhile);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        insertRecords(300);
        // In the older case the meanwhile statement is not run, so only the deferred counting of a
        // half-prepared file is tested.
        const bool older = meanwhile == QLatin1String("older");
        if (older) {
            // The summary exists and counts new records, the 300 before are not counted yet.
            makeOlder(db);
            // Audit trail first, as at start. The preparer is then stepped only until the summary
            // tables exist, leaving the 300 earlier records uncounted.
            QVERIFY(Installation::ensureAuditTrail(db));  // as at start
            ValueSummaryPreparer preparer(db);
            while (ValueSummary::pending(db).summaryMissing)
                QCOMPARE(preparer.step(), ValueSummaryPreparer::Progressed);
            QVERIFY(!ValueSummary::ready(db));
        }
        const QStringList locations = {QStringLiteral("Sink"), QStringLiteral("sink"), QStringLiteral("冷藏库"),
                                       QStringLiteral("Cold room 1"), QStringLiteral("Fresh place"), QString("")};
        // Builds rows with serials from 100000. The date steps 5 days per row from 2023-01-01, so
        // row 59 is dated 2023-10-23.
        auto rows = [&](int first, int count) {
            QList<RecordCodec::Row> list;
            for (int i = first; i < first + count; ++i) {
                RecordCodec::Row r;
                r.vindex = quint32(100000 + i);
                r.user = QStringLiteral("User%1").arg(i % 7);
                r.plan = 1 + i % 3;
                r.program = 1;
                r.location = locations.at(i % locations.size());
                r.surface = QStringLiteral("Top");
                // Every thirteenth row gets the out-of-range result 7, and the others cycle 0, 1,
                // 2. For example, row 0 gives 7 and row 4 gives 1.
                r.result = i % 13 == 0 ? 7 : i % 3;
                r.rlu = quint32(i);
                r.lower = 150;
                r.upper = 300;
                r.time = QStringLiteral("08:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
                r.date = QDate(2023, 1, 1).addDays(i * 5).toString(Qt::ISODate);
                list << r;
            }
            return list;
        };
        // Remembered so the test can check that the writer puts the setting back after its
        // transaction.
        const qint64 tempStore = scalar(QStringLiteral("PRAGMA temp_store"));
        {
            RecordWriter writer;
            writer.reset();
            QCOMPARE(writer.store(rows(0, 40)), 40);
            // Counting is deferred on a counted database only; readers see the counts as not ready.
            QVERIFY(!ValueSummary::ready(db));
            // The inserts' statement journals stay in memory while the writer's transaction is open.
            QCOMPARE(scalar(QStringLiteral("PRAGMA temp_store")), 2);
            if (meanwhile == QLatin1String("rollback"))
                QVERIFY(db.rollback());
            else if (!meanwhile.isEmpty() && !older)
                exec(meanwhile);
            // Stored again: the first batch's records count as duplicates unless rolled back.
            writer.store(rows(0, 60));
            // makeDurable is expected to fail only after the rollback.
            QCOMPARE(writer.makeDurable(), meanwhile != QLatin1String("rollback"));
            // Reports and index builds sort more than memory should hold: back to files.
            QCOMPARE(scalar(QStringLiteral("PRAGMA temp_store")), tempStore);
        }
        if (older) {
            // Counts the 300 earlier records. Then 300 + 60 = 360 records are in the table.
            QVERIFY(ValueSummaryPreparer(db).runToEnd());
            QCOMPARE(scalar(QStringLiteral("select count(*) from value")), 360);
        }
        verifyCounts();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    void olderDatabasePreparedAtStart()
    {
        // The same records in a new data.db and in an older one that the program prepares.
        TestDataDir fresh;
        {
            // Same count and default seed in both files, so the new and the older data.db hold
            // identical records.
            QSqlDatabase db = fresh.openDefaultDatabase();
            insertRecords(800);
            db = QSqlDatabase();
            TestDataDir::closeDefaultDatabase();
        }
        TestDataDir data;
        // Settings written so that MainWindow starts in English on this directory.
        data.writeSettings(QStringLiteral("en"));
        {
            QSqlDatabase db = data.openDefaultDatabase();
            makeOlder(db);
            insertRecords(800);
            db = QSqlDatabase();
            TestDataDir::closeDefaultDatabase();
        }
        {
            MainWindow w;
            QVERIFY(w.startOk);
            // Start must have created a preparation for the older file and must have succeeded.
            QVERIFY(w.preparation);
            w.show();
            // While it runs the answers come from the records themselves.
            QTRY_VERIFY_WITH_TIMEOUT(!w.preparation->isRunning(), 60000);
            // The status bar message is shown if something is still pending.
            QVERIFY2(ValueSummary::pending(QSqlDatabase::database()).isEmpty(), qPrintable(w.statusBar()->currentMessage()));
            verifyAll(w.recordPage, data.path());
            if (QTest::currentTestFailed())
                return;
            // Writes reports from the prepared summaries for the fixed-date case, to be compared
            // later with the new file's reports.
            for (int reportKind = 0; reportKind < 3; ++reportKind) {
                const ReportCase c = reportCases().at(1);
                ReportAnalysis a = analysis(reportKind, c);
                QVERIFY(a.countFromSummary(QSqlDatabase::database()) >= 0);
                QVERIFY(a.writeStatistics(data.filePath(QStringLiteral("older%1.sta").arg(reportKind))));
            }
        }
        {
            // A second start finds nothing left to add; it only checks the counts.
            MainWindow w;
            QVERIFY(w.startOk);
            // Either no preparation is created or it has no work left.
            QVERIFY(!w.preparation || !w.preparation->hasWork());
        }
        // The new file's reports for the same case must equal the older file's reports byte for
        // byte.
        QSqlDatabase db = fresh.openDefaultDatabase();
        for (int reportKind = 0; reportKind < 3; ++reportKind) {
            ReportAnalysis a = analysis(reportKind, reportCases().at(1));
            QVERIFY(a.countFromSummary(db) >= 0);
            QVERIFY(a.writeStatistics(fresh.filePath(QStringLiteral("new.sta"))));
            QCOMPARE(fileBytes(fresh.filePath(QStringLiteral("new.sta"))),
                     fileBytes(data.filePath(QStringLiteral("older%1.sta").arg(reportKind))));
        }
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    void interruptedPreparationGoesOnCorrectly()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        makeOlder(db);
        // Enough records that the preparation needs more than one slice, leaving a state where it
        // has stopped partway.
        insertRecords(60000);
        {
            // Stopped after the first slice of records has been counted.
            ValueSummaryPreparer preparer(db);
            // Steps the preparer until pending reports a nonzero fill mark. It is then dropped, as
            // if the program had stopped there.
            while (ValueSummary::pending(db).filled == 0)
                QCOMPARE(preparer.step(), ValueSummaryPreparer::Progressed);
        }
        ValueSummary::Pending left = ValueSummary::pending(db);
        // Indexes and summary tables are complete, and only counting remains, with filled
        // somewhere below top.
        QVERIFY(left.indexStatements.isEmpty());
        QVERIFY(!left.summaryMissing);
        QVERIFY(left.filled > 0);
        QVERIFY(left.filled < left.top);
        QVERIFY(!ValueSummary::ready(db));

        // Meanwhile the program goes on writing, below and above the mark.
        exec(QStringLiteral("delete from value where vindex %1 (%2, %3)").arg(QStringLiteral("in")).arg(left.filled - 1).arg(left.filled + 5));
        // Record 3 lies below the mark and top - 2 near the end. Both are moved and their results
        // changed.
        exec(QStringLiteral("update value set Location = 'Moved', Result = 1 where vindex in (3, %1)").arg(left.top - 2));
        // 40 new records from serial 70001 with seed 11 are written while counting is unfinished.
        insertRecords(40, 70001, 11);

        {
            // Half counted: the report and the filters read the records themselves.
            RecordManage page;
            page.setLanguage(QStringLiteral("en"));
            ReportAnalysis a = analysis(0, reportCases().at(0));
            // A return of -1 means the summary is not ready. countFromDatabase then counts from
            // the records, and its statistics must equal the per-record report.
            QCOMPARE(a.countFromSummary(db), -1);
            const qint64 counted = a.countFromDatabase(db);
            ReportAnalysis byRecord = analysis(0, reportCases().at(0));
            byRecord.readRecords(db);
            byRecord.countRecords();
            QVERIFY(counted > 0);
            QVERIFY(a.writeStatistics(data.filePath(QStringLiteral("a.sta"))));
            QVERIFY(byRecord.writeStatistics(data.filePath(QStringLiteral("b.sta"))));
            QCOMPARE(fileBytes(data.filePath(QStringLiteral("a.sta"))), fileBytes(data.filePath(QStringLiteral("b.sta"))));
            typeFilter(page.locationFilter, QStringLiteral("%room%"));
            // While counting is unfinished, the location filter must not use value_terms.
            QVERIFY(!page.model()->filter().contains(QLatin1String("value_terms")));
        }

        // Resumes from the mark. The changes made on both sides of it must still come out right in
        // verifyAll.
        ValueSummaryPreparer again(db);
        QVERIFY2(again.runToEnd(), qPrintable(again.error()));
        QVERIFY(ValueSummary::pending(db).isEmpty());
        {
            RecordManage page;
            page.setLanguage(QStringLiteral("en"));
            verifyAll(&page, data.path());
        }
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }
};

// Creates the application object that RecordManage and MainWindow need, then runs every private
// slot.
QTEST_MAIN(TestStoreValueSummary)
#include "test_store_valuesummary.moc"
