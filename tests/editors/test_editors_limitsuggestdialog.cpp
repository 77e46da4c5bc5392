/*
 * Tests the limit-suggestion dialog and ProgramEdit::setLimits against a fresh default database
 * for each test. init writes four programs, one plan and value records at chosen day offsets, then
 * builds the ProgramEdit page that every dialog is opened on; cleanup resets the ChangeReason
 * hooks, then the page, then the database. Tests drive the dialog through the widgets it exposes:
 * date edits, combos, table and apply button. Message boxes are answered with DialogAnswerer.
 * Results are read back from the program, plan and audit tables, with program rows compared as
 * "Location|Surface|Lower|Upper|Notes" strings.
 */
#include "editors/celltableview.h"
#include "editors/limitsuggestdialog.h"
#include "editors/programedit.h"
#include "reports/limitchart.h"
#include "store/changereason.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace EditorTest;
using LimitSuggestion::Baseline;
using LimitSuggestion::Method;

class TestEditorsLimitSuggestDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    // The page the dialog reads programs from; it is built in init after the records exist, so its
    // model starts with the four programs.
    std::unique_ptr<ProgramEdit> page;
    // Running vindex counter, so every value record inserted during one test gets a distinct key;
    // init sets it back to 0 because each test starts with an empty database.
    int index = 0;

    // Each row holds five '|'-separated fields bound in column order; a trailing '|' gives an
    // empty Notes, as addManyPrograms relies on.
    void insertPrograms(const QStringList &rows)
    {
        QSqlQuery q;
        q.prepare(QStringLiteral("insert into program (Location, Surface, Lower_ID, Upper_ID, Notes) values (?, ?, ?, ?, ?)"));
        for (const QString &row : rows) {
            for (const QString &v : row.split(QLatin1Char('|')))
                q.addBindValue(v);
            // QVERIFY2 inside a helper returns from the helper only; the failure is still recorded
            // for the running test.
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }

    // count records of a test point, daysAgo before today, with one reading and stored result.
    void addRecords(const QString &location, const QString &surface, int count, int rlu, int result, int daysAgo)
    {
        // Brackets the count inserts of one call so they are committed together.
        QSqlDatabase::database().transaction();
        QSqlQuery q;
        // Every record gets the same user, plan, program and stored limits of 10 and 100; only the
        // point, result, RLU, time and date vary.
        q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                 "Lower_ID, Upper_ID, TestTime, TestDate) values (?, 'u', 1, 1, ?, ?, ?, ?, 10, 100, ?, ?)"));
        for (int i = 0; i < count; ++i) {
            q.addBindValue(++index);
            q.addBindValue(location);
            q.addBindValue(surface);
            q.addBindValue(result);
            q.addBindValue(rlu);
            // Times start at 08:00:00 and step a minute per record, e.g. the fourth record (i = 3)
            // is at 08:03:00.
            q.addBindValue(QTime(8, 0).addSecs(60 * i).toString(QStringLiteral("HH:mm:ss")));
            // Dates are ISO strings counted back from today, so daysAgo 0 is today and 100 falls
            // outside the default 90-day range.
            q.addBindValue(QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QSqlDatabase::database().commit();
    }

    // Reads every program row as one '|'-joined string; a null Notes becomes empty, so each string
    // has five fields and tests can index rows by their insertion order.
    QStringList storedPrograms()
    {
        QStringList rows;
        QSqlQuery q(QStringLiteral("select Location, Surface, Lower_ID, Upper_ID, coalesce(Notes, '') from program"));
        while (q.next())
            rows.append(QStringList({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                     q.value(3).toString(), q.value(4).toString()})
                            .join(QLatin1Char('|')));
        return rows;
    }

    // Joins "Name=Programs" pairs with ';'; tests use it to check that changing limits leaves the
    // plan "Morning=1,2,3,4" alone.
    QString storedPlans()
    {
        QSqlQuery q(QStringLiteral("select Name, Programs from plan"));
        QStringList plans;
        while (q.next())
            plans.append(q.value(0).toString() + QLatin1Char('=') + q.value(1).toString());
        return plans.join(QLatin1Char(';'));
    }

    static QString cell(const LimitSuggestDialog &d, int row, int column)
    {
        const QTableWidgetItem *item = d.table()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }

    // A row can be ticked only when its Change item carries the user-checkable flag; the dialog
    // withholds it when there is no suggestion or applying it would change nothing.
    static bool tickable(const LimitSuggestDialog &d, int row)
    {
        return d.table()->item(row, LimitSuggestDialog::Change)->flags().testFlag(Qt::ItemIsUserCheckable);
    }

    static void tick(LimitSuggestDialog &d, int row)
    {
        // Sets the check state directly, without mouse or keyboard; tickingByKeyboard covers the
        // key path.
        d.table()->item(row, LimitSuggestDialog::Change)->setCheckState(Qt::Checked);
    }

    // The four program rows, defined after the class. Rows 2 and 3 share the Hall/Floor test point
    // and differ only in limits and notes, so they share records and suggestions.
    static const QStringList programs;

private slots:
    // Builds the fixture for each test. The dialog's default range is today - 89 to today: the
    // five Kitchen/Board records 100 days back fall outside it, and Kitchen/Sink's ten records are
    // below the minimum of 20.
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->openDefaultDatabase();
        index = 0;
        insertPrograms(programs);
        // One plan referencing programs 1 to 4; several tests check that it is never rewritten.
        QSqlQuery(QStringLiteral("insert into plan values ('Morning', '1,2,3,4')"));
        // Kitchen/Board: 29 readings of 20 and one of 80 -> mean 22, SD 10.95, upper round(54.86) = 55
        addRecords("Kitchen", "Board", 25, 20, 0, 5);
        // Stored results 0, 1 and 2 are tallied in that order in the StoredResults column, so
        // these three calls show as "25 / 4 / 1".
        addRecords("Kitchen", "Board", 4, 20, 1, 6);
        addRecords("Kitchen", "Board", 1, 80, 2, 7);
        // ... and five old ones outside the default range
        addRecords("Kitchen", "Board", 5, 500, 2, 100);
        // Kitchen/Sink: ten records only
        addRecords("Kitchen", "Sink", 10, 40, 0, 3);
        // Hall/Floor (two programs): 20 of 30 and 5 of 40 -> mean 32, SD 4.08, upper 44
        addRecords("Hall", "Floor", 20, 30, 0, 1);
        // These five readings of 40 are dated today; moving the end of the range back one day
        // drops exactly them.
        addRecords("Hall", "Floor", 5, 40, 1, 0);
        // Records of a test point without a program change nothing.
        addRecords("Yard", "Gate", 30, 9000, 2, 2);
        // Created after all records are in place; tests that change programs afterwards call
        // loadData so the page sees the new values.
        page = std::make_unique<ProgramEdit>();
        page->resize(900, 500);
    }

    // Clears the reason asker and the required setting so no later test is prompted. Then destroys
    // the page before closing the default database, and removes the data directory last.
    void cleanup()
    {
        ChangeReason::setAsker({});
        ChangeReason::setRequiredBySetting(false);
        page.reset();
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    // Where reasons are required, applying limits asks once for all the ticked programs; Cancel
    // writes none of them and leaves the ticks for another try.
    void applyingLimitsAsksOneReason_data()
    {
        // A null answer stands for Cancel: the asker below then returns nullopt.
        QTest::addColumn<QString>("answer");
        QTest::newRow("the pick") << "Limits revised";
        QTest::newRow("cancelled") << QString();
    }

    void applyingLimitsAsksOneReason()
    {
        QFETCH(QString, answer);
        ChangeReason::setRequiredBySetting(true);
        QList<ChangeReason::Kind> asked;
        // Records each kind it is asked for and answers with the row's string, or nullopt to
        // cancel.
        ChangeReason::setAsker([&](ChangeReason::Kind kind) -> std::optional<QString> {
            asked << kind;
            if (answer.isNull())
                return std::nullopt;
            return answer;
        });
        const QStringList before = storedPrograms();
        LimitSuggestDialog d(page.get());
        // Ticks Kitchen/Board and the first Hall/Floor program, so one reason must cover two
        // changes.
        tick(d, 0);
        tick(d, 2);
        DialogAnswerer answers;
        // The confirmation comes before the reason: Yes is pressed, then the asker runs.
        answers.pressMessageBox(QMessageBox::Yes);
        d.applyButton()->click();
        QVERIFY(answers.waitDone());
        // Two programs, yet the reason is asked once, and for the Limits kind.
        QCOMPARE(asked, QList<ChangeReason::Kind>({ChangeReason::Kind::Limits}));
        // Each changed program gets an audit row whose Details JSON carries both the basis and the
        // reason.
        QSqlQuery q(QStringLiteral("select Details from audit where Event = 'program changed' order by id"));
        QStringList reasons;
        while (q.next()) {
            const QJsonObject details = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
            QVERIFY(details.contains(QStringLiteral("basis")));
            reasons << details.value(QStringLiteral("reason")).toString();
        }
        if (answer.isNull()) {
            QCOMPARE(storedPrograms(), before);
            QVERIFY(reasons.isEmpty());
            // No warning about programs not changed: the person chose not to.
            QCOMPARE(answers.seen().size(), 1);
            // After a cancelled reason both ticks remain, so applying again needs no re-ticking.
            QCOMPARE(d.table()->item(0, LimitSuggestDialog::Change)->checkState(), Qt::Checked);
            QCOMPARE(d.table()->item(2, LimitSuggestDialog::Change)->checkState(), Qt::Checked);
        } else {
            QVERIFY(storedPrograms() != before);
            // One audit entry per changed program, each with the single answer given.
            QCOMPARE(reasons, QStringList({answer, answer}));
        }
    }

    // On opening, the dialog reads once over the default range and lists one row per program, in
    // program order.
    void listsEveryProgram()
    {
        LimitSuggestDialog d(page.get());
        QCOMPARE(d.readCount(), 1);
        QCOMPARE(d.fromEdit()->date(), QDate::currentDate().addDays(-89));
        QCOMPARE(d.toEdit()->date(), QDate::currentDate());
        QCOMPARE(d.table()->rowCount(), 4);

        using C = LimitSuggestDialog;
        const QList<int> columns = {C::Location, C::Surface, C::Records, C::Mean, C::Deviation, C::Lower, C::Upper,
                                    C::SuggestedLower, C::SuggestedUpper, C::StoredResults, C::SuggestedResults,
                                    C::Remark};
        auto rowText = [&](int row) {
            QStringList texts;
            for (int c : columns)
                texts.append(cell(d, row, c));
            return texts.join(QLatin1Char('|'));
        };
        // Kitchen/Board: (29 × 20 + 80) / 30 = 22, and the sample SD is sqrt(3480 / 29) = 10.95.
        // The suggestion is 22 - 55, which tallies the 29 readings of 20 first and the 80, above
        // 55, last.
        QCOMPARE(rowText(0), QStringLiteral("Kitchen|Board|30|22.0|11.0|10|100|22|55|25 / 4 / 1|29 / 0 / 1|"));
        // Kitchen/Sink has a mean of 40 with no spread, but only 10 records, so both suggestion
        // cells are empty and a remark explains why.
        QCOMPARE(rowText(1), QStringLiteral("Kitchen|Sink|10|40.0|0.0|50|300|||10 / 0 / 0||too few records (10 of 20)"));
        // Hall/Floor: (20 × 30 + 5 × 40) / 25 = 32; SD sqrt(400 / 24) = 4.08; 32 + 3 × 4.08 =
        // 44.25 gives 44. Both Hall rows read the same records and differ only in current limits.
        QCOMPARE(rowText(2), QStringLiteral("Hall|Floor|25|32.0|4.1|5|50|32|44|20 / 5 / 0|20 / 5 / 0|"));
        QCOMPARE(rowText(3), QStringLiteral("Hall|Floor|25|32.0|4.1|7|70|32|44|20 / 5 / 0|20 / 5 / 0|"));
        QVERIFY(tickable(d, 0));
        QVERIFY(!tickable(d, 1));
        QVERIFY(tickable(d, 2));
        // Nothing is ticked yet, so there is nothing to apply.
        QVERIFY(!d.applyButton()->isEnabled());
    }

    // Kitchen/Board is given exactly its suggestion, and the 70 program is given the Hall/Floor
    // suggestion, so neither row offers a change.
    void limitsAlreadySetOrTakenByATwin()
    {
        QSqlQuery(QStringLiteral("update program set Lower_ID = '22', Upper_ID = '55' where Surface = 'Board'"));
        QSqlQuery(QStringLiteral("update program set Lower_ID = '32', Upper_ID = '44' where Upper_ID = '70'"));
        // The updates bypass the page, so its model must reload before the dialog reads it.
        page->loadData();
        LimitSuggestDialog d(page.get());
        QCOMPARE(cell(d, 0, LimitSuggestDialog::Remark), QStringLiteral("the limits are already set so"));
        QVERIFY(!tickable(d, 0));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::Remark),
                 QStringLiteral("another program of this test point has these limits"));
        // Row 2's suggestion is already held by its twin, and row 3 already has it, so neither can
        // be ticked.
        QVERIFY(!tickable(d, 2));
        QVERIFY(!tickable(d, 3));
    }

    // Each date change causes exactly one new read of the records.
    void everyRangeChangeReadsOnce()
    {
        LimitSuggestDialog d(page.get());
        d.fromEdit()->setDate(QDate::currentDate().addDays(-120));
        // Moving the start to 120 days back brings in the five readings of 500: 35 records, and
        // results 1 to 2 rise from 1 to 6.
        QCOMPARE(d.readCount(), 2);
        QCOMPARE(cell(d, 0, LimitSuggestDialog::Records), QStringLiteral("35"));
        QCOMPARE(cell(d, 0, LimitSuggestDialog::StoredResults), QStringLiteral("25 / 4 / 6"));
        // With the old readings of 500, mean + 3 SD is far above; still within 9999.
        QCOMPARE(cell(d, 0, LimitSuggestDialog::SuggestedLower), QStringLiteral("90"));

        // Typing a date by keyboard: each accepted change is one read.
        d.toEdit()->setFocus();
        // With the day section selected, Key_Down moves the end date back one day, which is one
        // accepted change and so one read.
        d.toEdit()->setSelectedSection(QDateTimeEdit::DaySection);
        const int before = d.readCount();
        QTest::keyClick(d.toEdit(), Qt::Key_Down);
        QCOMPARE(d.readCount(), before + 1);
        QCOMPARE(d.toEdit()->date(), QDate::currentDate().addDays(-1));
        // Today's five Hall readings of 40 are gone: 20 left, all 30.
        QCOMPARE(cell(d, 2, LimitSuggestDialog::Records), QStringLiteral("20"));
        // Only readings of 30 remain, so the SD is 0 and the upper limit would equal the lower
        // one; no suggestion is made.
        QCOMPARE(cell(d, 2, LimitSuggestDialog::Remark),
                 QStringLiteral("the readings vary too little for an upper limit above the lower one"));

        // A range that ends before it starts holds no records.
        d.fromEdit()->setDate(QDate::currentDate().addDays(1));
        QCOMPARE(cell(d, 0, LimitSuggestDialog::Records), QStringLiteral("0"));
        QCOMPARE(cell(d, 0, LimitSuggestDialog::Remark), QStringLiteral("too few records (0 of 20)"));
    }

    // The chart shows nothing until a row is selected; then it takes that program's readings,
    // title, current and suggested limits, and the range start.
    void choosingAProgramDrawsItsReadings()
    {
        LimitSuggestDialog d(page.get());
        QVERIFY(d.chart()->readings.isEmpty());
        d.table()->selectRow(0);
        // The same chart object is kept across selections, so this pointer sees the later rows
        // too.
        LimitChart *chart = d.chart();
        QCOMPARE(chart->readings.size(), 30);
        QCOMPARE(chart->title, QStringLiteral("Kitchen / Board"));
        QCOMPARE(chart->currentLower, 10);
        QCOMPARE(chart->currentUpper, 100);
        QCOMPARE(chart->suggestedLower, 22);
        QCOMPARE(chart->suggestedUpper, 55);
        QCOMPARE(chart->from, d.fromEdit()->date());

        // No suggestion: only the current limits.
        d.table()->selectRow(1);
        QCOMPARE(chart->readings.size(), 10);
        // Without a suggestion the chart's suggested upper limit is 0, while the current limits
        // still show.
        QCOMPARE(chart->suggestedUpper, 0);
        QCOMPARE(chart->currentUpper, 300);

        // The chart follows a range change for the chosen program.
        d.table()->selectRow(0);
        // With row 0 still selected, widening the range redraws it with the 35 records.
        d.fromEdit()->setDate(QDate::currentDate().addDays(-120));
        QCOMPARE(chart->readings.size(), 35);
    }

    // Only the ticked program is written; the others, their notes and the plan stay as they were.
    void applyingChangesExactlyTheTickedPrograms()
    {
        LimitSuggestDialog d(page.get());
        QSignalSpy newSpy(page.get(), &ProgramEdit::progNew);
        tick(d, 0);
        QVERIFY(d.applyButton()->isEnabled());

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        QTest::mouseClick(d.applyButton(), Qt::LeftButton);
        QVERIFY(answers.waitDone());
        // The confirmation names the number of ticked programs.
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Set the suggested limits for the ticked programs (1)?"));
        QCOMPARE(storedPrograms(), QStringList({"Kitchen|Board|22|55|n1", "Kitchen|Sink|50|300|n2",
                                                "Hall|Floor|5|50|n3", "Hall|Floor|7|70|n4"}));
        QCOMPARE(storedPlans(), QStringLiteral("Morning=1,2,3,4"));
        // One progNew signal per apply.
        QCOMPARE(newSpy.size(), 1);
        // The page shows the new limits, and so does the window, which offers nothing more there.
        QCOMPARE(page->model()->index(0, 2).data().toString(), QStringLiteral("22"));
        QCOMPARE(cell(d, 0, LimitSuggestDialog::Lower), QStringLiteral("22"));
        QVERIFY(!tickable(d, 0));
        QVERIFY(!d.applyButton()->isEnabled());
    }

    // A suggested upper limit above the current one lets readings pass that fail today: the row
    // says so, and the confirmation lists every ticked program's limits old -> new.
    void looserUpperLimitsAreMarkedAndListed_data()
    {
        // upper is the current upper limit set on Kitchen/Board, remark the text its row should
        // show, and listed its line in the confirmation details.
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("listed");
        // Kitchen/Board: current lower 10, suggested 22 - 55.
        QTest::newRow("upper raised") << "40" << "loosens the upper limit (40 → 55)"
                                      << "Kitchen / Board: 10 - 40 → 22 - 55 (upper limit loosened)";
        QTest::newRow("upper lowered") << "100" << "" << "Kitchen / Board: 10 - 100 → 22 - 55";
    }

    void looserUpperLimitsAreMarkedAndListed()
    {
        QFETCH(QString, upper);
        QFETCH(QString, remark);
        QFETCH(QString, listed);
        // Written past the page, hence the loadData before opening the dialog.
        QSqlQuery(QStringLiteral("update program set Upper_ID = '%1' where Surface = 'Board'").arg(upper));
        page->loadData();
        LimitSuggestDialog d(page.get());
        QCOMPARE(cell(d, 0, LimitSuggestDialog::Remark), remark);
        QVERIFY(tickable(d, 0));
        tick(d, 0);
        tick(d, 2);

        QString details;
        DialogAnswerer answers;
        // Captures the confirmation's informative text and answers No, so nothing is written; any
        // widget that is not a message box is declined.
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            details = box->informativeText();
            box->button(QMessageBox::No)->click();
            return true;
        });
        QTest::mouseClick(d.applyButton(), Qt::LeftButton);
        QVERIFY(answers.waitDone());
        // One line per ticked program, in table order, giving old and new limits; only a raised
        // upper limit gets the "loosened" note.
        QCOMPARE(details.split(QLatin1Char('\n')), QStringList({listed, "Hall / Floor: 5 - 50 → 32 - 44"}));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Set the suggested limits for the ticked programs (2)?"));
    }

    // Space on the current Change cell toggles its tick, and Space on the focused Apply button
    // presses it.
    void tickingByKeyboard()
    {
        LimitSuggestDialog d(page.get());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.table()->setFocus();
        d.table()->setCurrentCell(2, LimitSuggestDialog::Change);
        QTest::keyClick(d.table()->viewport(), Qt::Key_Space);
        QCOMPARE(d.table()->item(2, LimitSuggestDialog::Change)->checkState(), Qt::Checked);
        QVERIFY(d.applyButton()->isEnabled());

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        d.applyButton()->setFocus();
        QTest::keyClick(d.applyButton(), Qt::Key_Space);
        QVERIFY(answers.waitDone());
        // Only the row ticked by keyboard changed; Kitchen/Board keeps 10 - 100.
        QCOMPARE(storedPrograms().at(2), QStringLiteral("Hall|Floor|32|44|n3"));
        QCOMPARE(storedPrograms().at(0), QStringLiteral("Kitchen|Board|10|100|n1"));
    }

    // Every method's limits side by side; the chosen method and baseline drive the suggestion, and
    // the change's entry in the trail says what the limits were worked out from.
    void methodsSideBySideAndTheBasisRecorded()
    {
        LimitSuggestDialog d(page.get());
        // The defaults are the all-records baseline and the mean ± SD method.
        QCOMPARE(d.baselineCombo()->currentIndex(), int(Baseline::All));
        QCOMPARE(d.methodCombo()->currentIndex(), int(Method::MeanSd));
        // Hall/Floor: 20 of 30 (Pass), 5 of 40 (Caution). Raw: 32 / 44; ln: e^3.4587 = 31.78,
        // e^(3.4587 + 3 * 0.1174) = 45.20; ranks 12 and 18 of 25 are 30, rank 23.76 is 40.
        QCOMPARE(cell(d, 2, LimitSuggestDialog::ByMeanSd), QStringLiteral("32 - 44"));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::ByLogScale), QStringLiteral("32 - 45"));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::ByPercentile50), QStringLiteral("30 - 40"));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::ByPercentile75), QStringLiteral("30 - 40"));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::SuggestedLower), QStringLiteral("32"));
        // Later combo changes recompute from the records already read; the read count checks this.
        const int reads = d.readCount();

        d.methodCombo()->setCurrentIndex(int(Method::LogMeanSd));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::SuggestedLower), QStringLiteral("32"));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::SuggestedUpper), QStringLiteral("45"));
        d.methodCombo()->setCurrentIndex(int(Method::Percentile50));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::SuggestedLower), QStringLiteral("30"));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::SuggestedUpper), QStringLiteral("40"));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::SuggestedResults), QStringLiteral("20 / 0 / 5"));
        // The Pass records alone are all 30: nothing to set an upper limit on.
        d.baselineCombo()->setCurrentIndex(int(Baseline::PassOnly));
        QCOMPARE(cell(d, 2, LimitSuggestDialog::SuggestedLower), QString());
        QCOMPARE(cell(d, 2, LimitSuggestDialog::ByMeanSd), QString());
        QCOMPARE(cell(d, 2, LimitSuggestDialog::Remark),
                 QStringLiteral("the readings vary too little for an upper limit above the lower one"));
        QVERIFY(!tickable(d, 2));
        // Choosing again needs no second reading of the records.
        QCOMPARE(d.readCount(), reads);

        // Back to all records, with the 50th-percentile method still chosen, so applying writes 30
        // - 40.
        d.baselineCombo()->setCurrentIndex(int(Baseline::All));
        QVERIFY(tickable(d, 2));
        tick(d, 2);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        d.applyButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(storedPrograms().at(2), QStringLiteral("Hall|Floor|30|40|n3"));

        // Newest audit entry first; its basis records the range, the baseline and method names,
        // the record count, both figures and the mean, even when a percentile method chose the
        // limits.
        QSqlQuery q(QStringLiteral("select Details from audit where Event = 'program changed' order by id desc"));
        QVERIFY(q.next());
        const QJsonObject details = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        const QJsonObject basis = details.value(QStringLiteral("basis")).toObject();
        QCOMPARE(basis.value(QStringLiteral("from")).toString(), d.fromEdit()->date().toString(Qt::ISODate));
        QCOMPARE(basis.value(QStringLiteral("to")).toString(), d.toEdit()->date().toString(Qt::ISODate));
        QCOMPARE(basis.value(QStringLiteral("baseline")).toString(), QStringLiteral("all records"));
        QCOMPARE(basis.value(QStringLiteral("method")).toString(), QStringLiteral("50th / 99th percentile"));
        QCOMPARE(basis.value(QStringLiteral("n")).toInt(), 25);
        QCOMPARE(basis.value(QStringLiteral("lowerFigure")).toDouble(), 30.0);
        QCOMPARE(basis.value(QStringLiteral("upperFigure")).toDouble(), 40.0);
        QCOMPARE(basis.value(QStringLiteral("mean")).toDouble(), 32.0);
        QCOMPARE(details.value(QStringLiteral("new")).toObject().value(QStringLiteral("Lower_ID")).toVariant().toString(),
                 QStringLiteral("30"));
    }

    // A change made by hand carries no basis; the last suggestion's is not left over for it.
    void aChangeByHandHasNoBasis()
    {
        // The key is Location, Surface, Lower, Upper as currently stored; setLimits compares it
        // with the row before writing.
        QStringList key = programs.at(2).split(QLatin1Char('|')).mid(0, 4);
        QJsonObject basis{{QStringLiteral("method"), QStringLiteral("x")}};
        QCOMPARE(page->setLimits(2, key, 6, 60, basis), ProgramEdit::LimitChange::Written);
        // After the first write the stored limits are 6 and 60, so the key must follow or the
        // second call would find the row changed.
        key[2] = QStringLiteral("6");
        key[3] = QStringLiteral("60");
        QCOMPARE(page->setLimits(2, key, 8, 80), ProgramEdit::LimitChange::Written);
        QSqlQuery q(QStringLiteral("select Details from audit where Event = 'program changed' order by id"));
        QStringList bases;
        while (q.next())
            bases << QJsonDocument::fromJson(q.value(0).toString().toUtf8())
                         .object()
                         .value(QStringLiteral("basis"))
                         .toObject()
                         .value(QStringLiteral("method"))
                         .toString();
        // Only the call given a basis records one; the second entry's basis has no method.
        QCOMPARE(bases, QStringList({QStringLiteral("x"), QString()}));
    }

    // Neither answering No nor closing the dialog writes any program or emits progNew.
    void cancellingChangesNothing()
    {
        const QStringList before = storedPrograms();
        QSignalSpy newSpy(page.get(), &ProgramEdit::progNew);
        {
            LimitSuggestDialog d(page.get());
            tick(d, 0);
            tick(d, 2);
            DialogAnswerer answers;
            answers.pressMessageBox(QMessageBox::No);
            d.applyButton()->click();
            QVERIFY(answers.waitDone());
            QCOMPARE(storedPrograms(), before);
            // Still ticked: the user can think again.
            QCOMPARE(d.table()->item(0, LimitSuggestDialog::Change)->checkState(), Qt::Checked);
            // Closing with ticks applies nothing either.
            d.reject();
        }
        QCOMPARE(storedPrograms(), before);
        QCOMPARE(newSpy.size(), 0);
    }

    // Both Hall/Floor programs would get 32 - 44. Row 2 is written first, so row 3 is the one
    // refused and named in the warning.
    void twinsCannotTakeTheSameLimits()
    {
        LimitSuggestDialog d(page.get());
        tick(d, 2);
        tick(d, 3);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes).pressMessageBox(QMessageBox::Ok);
        d.applyButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(1).icon, QMessageBox::Warning);
        QCOMPARE(answers.seen().at(1).text,
                 QStringLiteral("These programs were not changed:\nHall / Floor: The itme is already exist."));
        QCOMPARE(storedPrograms().mid(2), QStringList({"Hall|Floor|32|44|n3", "Hall|Floor|7|70|n4"}));
    }

    void setLimitsFollowsTheEditorsRules_data()
    {
        // key is the row as the caller last saw it, outcome a LimitChange value, and stored row 2
        // as it must read afterwards.
        QTest::addColumn<QStringList>("key");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("stored");
        using L = ProgramEdit::LimitChange;
        const QStringList hall = {"Hall", "Floor", "5", "50"};
        QTest::newRow("written") << hall << 6 << 60 << int(L::Written) << "Hall|Floor|6|60|n3";
        // Limits of 0 or of 10000 are refused; the valid span lies between them.
        QTest::newRow("upper 10000") << hall << 6 << 10000 << int(L::OutOfRange) << "Hall|Floor|5|50|n3";
        QTest::newRow("lower 0") << hall << 0 << 60 << int(L::OutOfRange) << "Hall|Floor|5|50|n3";
        // The lower limit must be strictly below the upper one: equal limits count as out of order
        // too.
        QTest::newRow("equal") << hall << 60 << 60 << int(L::OutOfOrder) << "Hall|Floor|5|50|n3";
        QTest::newRow("reversed") << hall << 61 << 60 << int(L::OutOfOrder) << "Hall|Floor|5|50|n3";
        // 7 - 70 already belongs to the other Hall/Floor program.
        QTest::newRow("twin's limits") << hall << 7 << 70 << int(L::Duplicate) << "Hall|Floor|5|50|n3";
        // The key's upper 51 no longer matches the stored 50, so nothing is written.
        QTest::newRow("row changed since") << QStringList({"Hall", "Floor", "5", "51"}) << 6 << 60
                                           << int(L::RowChanged) << "Hall|Floor|5|50|n3";
        // Setting the current limits again reports Written and leaves the row as it was.
        QTest::newRow("unchanged limits") << hall << 5 << 50 << int(L::Written) << "Hall|Floor|5|50|n3";
    }

    void setLimitsFollowsTheEditorsRules()
    {
        QFETCH(QStringList, key);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, outcome);
        QFETCH(QString, stored);
        QCOMPARE(int(page->setLimits(2, key, lower, upper)), outcome);
        QCOMPARE(storedPrograms().at(2), stored);
        // Whatever the outcome, the twin program and the plan are untouched.
        QCOMPARE(storedPrograms().at(3), QStringLiteral("Hall|Floor|7|70|n4"));
        QCOMPARE(storedPlans(), QStringLiteral("Morning=1,2,3,4"));
        // There are only four rows, so row 9 never matches a key.
        QCOMPARE(page->setLimits(9, key, lower, upper), ProgramEdit::LimitChange::RowChanged);
    }

    // The page's Suggest button and a view action of the same text both open the dialog.
    void openedFromButtonAndContextMenu()
    {
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(page->suggestButton()->isEnabled());
        QCOMPARE(page->suggestButton()->text(), QStringLiteral("Suggest limits..."));

        DialogAnswerer answers;
        answers.closeDialog(false);
        page->suggestButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).className, QStringLiteral("LimitSuggestDialog"));
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Suggest limits"));

        QAction *fromMenu = nullptr;
        // The context-menu entry is located by its text among the view's actions, which the view
        // shows as its context menu.
        for (QAction *a : page->view()->actions())
            if (a->text() == QStringLiteral("Suggest limits..."))
                fromMenu = a;
        QVERIFY(fromMenu);
        QCOMPARE(page->view()->contextMenuPolicy(), Qt::ActionsContextMenu);
        answers.closeDialog(false);
        fromMenu->trigger();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().at(1).className, QStringLiteral("LimitSuggestDialog"));
    }

    // Programs enough to fill several screens, each with records enough for a suggestion.
    void addManyPrograms(int count)
    {
        QStringList rows;
        for (int i = 0; i < count; ++i)
            rows << QStringLiteral("Production line %1|Conveyor belt surface %1|10|100|").arg(i);
        insertPrograms(rows);
        for (int i = 0; i < count; ++i) {
            const QString location = QStringLiteral("Production line %1").arg(i);
            const QString surface = QStringLiteral("Conveyor belt surface %1").arg(i);
            addRecords(location, surface, 15, 20, 0, 2);
            addRecords(location, surface, 5, 60, 1, 3);
        }
    }

    // A 1366x768 screen less its task bar, wherever that bar is, and smaller screens: the dialog,
    // frame included, stays on the screen with 200 programs listed; the table scrolls instead.
    void fitsTheScreen_data()
    {
        // Each rect is the free area left by a task bar or dock; the origins are offset where a
        // bar sits left or on top.
        QTest::addColumn<QRect>("available");
        QTest::newRow("1366x768, task bar below") << QRect(0, 0, 1366, 728);
        QTest::newRow("1366x768, task bar on the left") << QRect(48, 0, 1318, 768);
        QTest::newRow("1366x768, top bar and dock") << QRect(0, 27, 1366, 693);
        QTest::newRow("1280x720, task bar below") << QRect(0, 0, 1280, 680);
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1040);
    }

    // 200 added programs plus the four from init give 204 rows.
    void fitsTheScreen()
    {
        QFETCH(QRect, available);
        addManyPrograms(200);
        page->loadData();
        LimitSuggestDialog d(page.get());
        QCOMPARE(d.table()->rowCount(), 204);
        d.fitInto(available);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // A window frame adds frameSide on each side, frameTop at the top and frameSide at the
        // bottom.
        const QSize frame(2 * LimitSuggestDialog::frameSide, LimitSuggestDialog::frameTop + LimitSuggestDialog::frameSide);
        QVERIFY2(d.minimumSizeHint().width() + frame.width() <= available.width()
                     && d.minimumSizeHint().height() + frame.height() <= available.height(),
                 qPrintable(QStringLiteral("minimum %1x%2").arg(d.minimumSizeHint().width()).arg(d.minimumSizeHint().height())));
        QVERIFY2(d.width() + frame.width() <= available.width() && d.height() + frame.height() <= available.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(d.width()).arg(d.height())));
        // Not squeezed needlessly either: a screen with room gets the whole default size.
        if (available.width() >= 1150 + frame.width() && available.height() >= 760 + frame.height())
            QCOMPARE(d.size(), QSize(1150, 760));
        // The rows do not fit, so the table scrolls, while the table and the chart keep working
        // heights.
        QVERIFY(d.table()->verticalScrollBar()->maximum() > 0);
        QVERIFY(d.table()->height() >= 120);
        QVERIFY(d.chart()->height() >= 150);
    }

    // As opened: sized for the screen it opens on, and placed within that screen's free area.
    void fitsTheScreenItOpensOn()
    {
        // Unlike fitsTheScreen, no rect is given: the dialog sizes itself for the screen it opens
        // on.
        addManyPrograms(60);
        page->loadData();
        LimitSuggestDialog d(page.get());
        const QRect available = d.screen()->availableGeometry();
        // The offscreen platform's 800-pixel screen is narrower than that; a 1366x768 one is not
        // (xvfb-run -s '-screen 0 1366x768x24' with QT_QPA_PLATFORM=xcb).
        if (d.minimumSizeHint().width() + 2 * LimitSuggestDialog::frameSide > available.width()
            || d.minimumSizeHint().height() + LimitSuggestDialog::frameTop + LimitSuggestDialog::frameSide
                > available.height())
            QSKIP("this screen is smaller than the dialog's least size with a frame");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // frameGeometry includes the window frame, so the whole window must lie within the
        // screen's free area.
        const QRect frame = d.frameGeometry();
        QVERIFY2(available.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                                .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                                .arg(available.x()).arg(available.y()).arg(available.width()).arg(available.height())));
        QVERIFY(d.table()->verticalScrollBar()->maximum() > 0);
    }

    // Many programs ticked: the confirmation lists the first ones and keeps every change in its
    // details, so it neither outgrows the screen nor hides a change.
    void aLongConfirmationKeepsEveryChangeWithinReach()
    {
        // Adds 40 programs and ticks every tickable row, enough to exceed listedChanges.
        addManyPrograms(40);
        page->loadData();
        LimitSuggestDialog d(page.get());
        int ticked = 0;
        for (int r = 0; r < d.table()->rowCount(); ++r) {
            if (tickable(d, r)) {
                tick(d, r);
                ++ticked;
            }
        }
        QVERIFY(ticked > LimitSuggestDialog::listedChanges);
        QStringList listed, detailed;
        int height = 0;
        DialogAnswerer answers;
        answers.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            // The informative text holds listedChanges lines: all but the last name programs, and
            // the last counts the rest.
            listed = box->informativeText().split(QLatin1Char('\n'));
            detailed = box->detailedText().split(QLatin1Char('\n'));
            height = box->sizeHint().height();
            box->button(QMessageBox::No)->click();
            return true;
        });
        QTest::mouseClick(d.applyButton(), Qt::LeftButton);
        QVERIFY(answers.waitDone());
        QCOMPARE(listed.size(), LimitSuggestDialog::listedChanges);
        QCOMPARE(listed.last(), QStringLiteral("... and %1 more, listed in the details")
                                    .arg(ticked - LimitSuggestDialog::listedChanges + 1));
        // The details list every ticked change, beginning with the same lines as the summary.
        QCOMPARE(detailed.size(), ticked);
        QCOMPARE(detailed.mid(0, LimitSuggestDialog::listedChanges - 1), listed.mid(0, LimitSuggestDialog::listedChanges - 1));
        // 728 is the free height of a 1366 × 768 screen with the task bar below.
        QVERIFY2(height < 728 - LimitSuggestDialog::frameTop, qPrintable(QString::number(height)));
        // The details follow table order, so they end with the last added program.
        QVERIFY2(detailed.last().startsWith(QStringLiteral("Production line 39 / Conveyor belt surface 39: 10 - 100 → ")),
                 qPrintable(detailed.last()));
    }

    // While a new program is being added the page is not valid and suggesting is turned off.
    void notWhileAProgramIsBeingAdded()
    {
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        page->addButton()->click();
        QVERIFY(!page->valid);
        QVERIFY(waitForEditor(page->view()));
        QVERIFY(!page->suggestButton()->isEnabled());
        // Even when triggered anyway, nothing opens.
        DialogAnswerer answers;
        answers.closeDialog(false);
        page->suggestButton()->defaultAction()->trigger();
        // Triggering the action anyway opens no dialog within 300 ms.
        QVERIFY(!answers.waitDone(300));
        QVERIFY(answers.seen().isEmpty());
    }
};

// Stored in this order, so program ids 1 to 4 match the plan and table rows 0 to 3.
const QStringList TestEditorsLimitSuggestDialog::programs = {
    "Kitchen|Board|10|100|n1", "Kitchen|Sink|50|300|n2", "Hall|Floor|5|50|n3", "Hall|Floor|7|70|n4"};

// Creates the application and runs each private slot as a test, calling init before and cleanup
// after each one.
QTEST_MAIN(TestEditorsLimitSuggestDialog)
#include "test_editors_limitsuggestdialog.moc"
