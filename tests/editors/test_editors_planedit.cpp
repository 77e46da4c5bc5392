/*
 * Drives a shown PlanEdit page over a fresh test database. It covers adding, renaming and removing
 * plans, choosing and removing the programs in a plan's details, following programs that a
 * ProgramEdit deletes or adds, and the limits of 255 plans and 255 details per plan. A plan is
 * stored as a name and a comma-separated list of program numbers, which storedPlans renders as
 * "name=numbers". Programs and plans are seeded before showPage builds the page. Message boxes are
 * answered by a DialogAnswerer set up before the call that opens them.
 */
#include "editors/celltableview.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <memory>

using namespace EditorTest;

class TestEditorsPlanEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    // cleanup resets the page before the database is closed, so the page never outlives its
    // connection.
    std::unique_ptr<PlanEdit> page;

    // Seeds programs Loc1/Surf1 up to n, each with limits 1 and 10 and a note, in one transaction;
    // the page offers them as numbers 1 to n.
    void insertPrograms(int n)
    {
        QSqlDatabase::database().transaction();
        QSqlQuery q;
        q.prepare(QStringLiteral("insert into program values (?, ?, '1', '10', ?)"));
        for (int i = 1; i <= n; ++i) {
            q.addBindValue(QStringLiteral("Loc%1").arg(i));
            q.addBindValue(QStringLiteral("Surf%1").arg(i));
            q.addBindValue(QStringLiteral("note %1").arg(i));
            QVERIFY(q.exec());
        }
        QSqlDatabase::database().commit();
    }

    void insertPlans(const QList<QPair<QString, QString>> &plans)
    {
        QSqlDatabase::database().transaction();
        QSqlQuery q;
        q.prepare(QStringLiteral("insert into plan values (?, ?)"));
        for (const auto &plan : plans) {
            q.addBindValue(plan.first);
            q.addBindValue(plan.second);
            QVERIFY(q.exec());
        }
        QSqlDatabase::database().commit();
    }

    // Reads every plan as name=numbers, in the order the table returns them.
    QStringList storedPlans()
    {
        QStringList plans;
        QSqlQuery q(QStringLiteral("select * from plan"));
        while (q.next())
            plans.append(q.value(0).toString() + QLatin1Char('=') + q.value(1).toString());
        return plans;
    }

    // Rebuilds the page at a fixed size and waits until it is the active window before any input
    // is sent to it.
    void showPage()
    {
        page = std::make_unique<PlanEdit>();
        page->resize(900, 500);
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
    }

    // Each detail row chooses its program in a combo box set as the widget of column 0; the cast
    // gives null if that cell holds no combo.
    QComboBox *detailCombo(int row) const
    {
        return qobject_cast<QComboBox *>(page->detailTableWidget()->cellWidget(row, 0));
    }

    // The selection is cleared first, so exactly the given rows are selected; an empty list leaves
    // nothing selected.
    void selectDetails(const QList<int> &rows)
    {
        QTableWidget *details = page->detailTableWidget();
        details->clearSelection();
        for (int row : rows)
            details->selectionModel()->select(details->model()->index(row, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Calls the page's savePlan with the row and column 0 through the meta-object, and fails the
    // test if no invokable of that signature exists.
    void savePlan(int row)
    {
        QVERIFY(QMetaObject::invokeMethod(page.get(), "savePlan", Q_ARG(int, row), Q_ARG(int, 0)));
    }

private slots:
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->openDefaultDatabase();
    }

    void cleanup()
    {
        page.reset();
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    // With no plan the details pane is disabled, and numbers lists one entry per stored program.
    void firstPlanGetsADefaultNameAndProgram1()
    {
        insertPrograms(3);
        showPage();
        QVERIFY(!page->detailPaneWidget()->isEnabled());
        QCOMPARE(page->numbers(), QStringList({"1", "2", "3"}));

        // The first plan gets a generated name of "Plan" followed by seventeen digits, and program
        // 1 as its only detail; that row shows program 1's location and note.
        page->planAdd();
        QVERIFY(page->detailPaneWidget()->isEnabled());
        const QStringList plans = storedPlans();
        QCOMPARE(plans.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Plan\\d{17}=1$")).match(plans.at(0)).hasMatch(),
                 qPrintable(plans.at(0)));
        QCOMPARE(page->planTable()->rowCount(), 1);
        QCOMPARE(page->planTable()->item(0, 0)->text() + "=1", plans.at(0));
        QCOMPARE(page->detailTableWidget()->rowCount(), 1);
        QCOMPARE(detailCombo(0)->currentText(), QStringLiteral("1"));
        QCOMPARE(page->detailTableWidget()->item(0, 1)->text(), QStringLiteral("Loc1"));
        QCOMPARE(page->detailTableWidget()->item(0, 5)->text(), QStringLiteral("note 1"));

        // A second plan made at once gets a name of its own.
        page->planAdd();
        const QStringList two = storedPlans();
        QCOMPARE(two.size(), 2);
        QVERIFY(two.at(0) != two.at(1));
    }

    void noProgramNoPlan()
    {
        showPage();
        QSignalSpy failed(page.get(), &PlanEdit::addPlanFiled);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        // With no programs the add is refused with a warning, addPlanFiled is emitted once and
        // nothing is stored.
        page->planAdd();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("The program template is empty!"));
        QCOMPARE(failed.size(), 1);
        QVERIFY(storedPlans().isEmpty());
        QCOMPARE(page->planTable()->rowCount(), 0);
        QVERIFY(!page->detailPaneWidget()->isEnabled());
    }

    void choosingAProgramInADetail()
    {
        insertPrograms(5);
        insertPlans({{"Morning", "1,2"}});
        showPage();
        QCOMPARE(page->detailTableWidget()->rowCount(), 2);
        // Combo index 3 is the fourth number, 4. The choice is stored at once as "1,4", and the
        // row's texts follow it.
        detailCombo(1)->setCurrentIndex(3);
        QCOMPARE(storedPlans(), QStringList({"Morning=1,4"}));
        QCOMPARE(page->detailTableWidget()->item(1, 1)->text(), QStringLiteral("Loc4"));
        QCOMPARE(page->detailTableWidget()->item(1, 2)->text(), QStringLiteral("Surf4"));
    }

    void planNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QStringList>("after");
        // The name of another plan is refused, and both plans keep their old names.
        QTest::newRow("another plan's name") << "Alpha" << "The name is already exist!"
                                             << QStringList({"Alpha=1", "Beta=2"});
        QTest::newRow("empty") << "" << "The name shouldn't be empty!" << QStringList({"Alpha=1", "Beta=2"});
        QTest::newRow("a new name") << "Gamma" << "" << QStringList({"Alpha=1", "Gamma=2"});
        // A quote is stored as part of the name.
        QTest::newRow("a quote is a character") << "O'Brien" << "" << QStringList({"Alpha=1", "O'Brien=2"});
        // This name must not be taken for a duplicate of every plan, so it is stored exactly as
        // typed.
        QTest::newRow("a quote cannot match every plan")
            << "x' or '1'='1" << "" << QStringList({"Alpha=1", "x' or '1'='1=2"});
    }

    void planNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QStringList, after);
        insertPrograms(2);
        insertPlans({{"Alpha", "1"}, {"Beta", "2"}});
        showPage();

        DialogAnswerer answers;
        answers.closeDialog(true);
        // What the name editor stores when it commits.
        page->planTable()->item(1, 0)->setText(typed);
        // The short wait lets the page handle the change and show any warning before the checks
        // run.
        QTest::qWait(50);
        if (message.isEmpty()) {
            QVERIFY(answers.seen().isEmpty());
            QCOMPARE(page->planTable()->item(1, 0)->text(), typed);
        } else {
            QCOMPARE(answers.seen().size(), 1);
            QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
            QCOMPARE(answers.seen().at(0).text, message);
            // A refused name puts the row back to its previous name, Beta, and the table keeps it
            // too.
            QCOMPARE(page->planTable()->item(1, 0)->text(), QStringLiteral("Beta"));
        }
        QCOMPARE(storedPlans(), after);
    }

    void ownNameIsAccepted()
    {
        insertPrograms(2);
        insertPlans({{"Alpha", "1"}, {"Beta", "2"}});
        showPage();
        DialogAnswerer answers;
        answers.closeDialog(true);
        // The name is found in the table, but it is this plan's own.
        savePlan(1);
        QTest::qWait(50);
        QVERIFY(answers.seen().isEmpty());
        QCOMPARE(storedPlans(), QStringList({"Alpha=1", "Beta=2"}));
    }

    void nameEditorRefusesBlanks()
    {
        insertPrograms(1);
        insertPlans({{"Alpha", "1"}});
        showPage();
        QTableWidget *list = page->planTable();
        list->setCurrentCell(0, 0);
        list->editItem(list->item(0, 0));
        QWidget *editor = waitForEditor(list);
        QVERIFY(editor);
        // The tooltip is hidden first, so the one seen afterwards comes from the typing.
        QToolTip::hideText();
        type(editor, QStringLiteral("Night shift"));
        // The space is dropped as it is typed, so the line holds "Nightshift" before Enter.
        QCOMPARE(lineOf(editor)->text(), QStringLiteral("Nightshift"));
        // Dropped, but not without a word.
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY2(QToolTip::text().contains(QStringLiteral("removed: space")), qPrintable(QToolTip::text()));
        pressEnter(editor);
        QCOMPARE(storedPlans(), QStringList({"Nightshift=1"}));
    }

    void detailRemoval_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("after");
        // With nothing selected the page only informs, and all three numbers stay.
        QTest::newRow("nothing selected") << QList<int>() << int(QMessageBox::Ok) << "No items selected." << "1,2,3";
        // Removing every detail would leave the plan empty, so it is refused.
        QTest::newRow("all selected") << QList<int>({0, 1, 2}) << int(QMessageBox::Ok)
                                      << "The programs shouldn't be empty!" << "1,2,3";
        // No keeps all three numbers.
        QTest::newRow("two, answered No") << QList<int>({0, 2}) << int(QMessageBox::No) << "Delete the selected items?"
                                          << "1,2,3";
        // Yes on rows 0 and 2 removes programs 1 and 3, leaving "2".
        QTest::newRow("two, answered Yes") << QList<int>({0, 2}) << int(QMessageBox::Yes)
                                           << "Delete the selected items?" << "2";
    }

    void detailRemoval()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(QString, after);
        insertPrograms(3);
        insertPlans({{"Alpha", "1,2,3"}});
        showPage();
        selectDetails(selected);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::StandardButton(answer));
        page->detailRemove();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).text, message);
        QCOMPARE(storedPlans(), QStringList({"Alpha=" + after}));
        // One detail row is expected per stored number.
        QCOMPARE(page->detailTableWidget()->rowCount(), int(after.split(',').size()));
    }

    void planRemoval()
    {
        insertPrograms(2);
        insertPlans({{"Alpha", "1"}, {"Beta", "2"}, {"Gamma", "1,2"}});
        showPage();
        QTableWidget *list = page->planTable();
        // Rows 0 and 2 (Alpha and Gamma) are selected together.
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(page->planRemoveButtonWidget()->isEnabled());
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->planRemove();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Delete"));
        QCOMPARE(storedPlans(), QStringList({"Beta=2"}));
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(page->model()->rowCount(), 1);
        // After the removal Beta is the only row, and its detail shows program 2.
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("Beta"));
        QCOMPARE(detailCombo(0)->currentText(), QStringLiteral("2"));

        // Removing the last plan empties the table and disables the details pane.
        list->selectRow(0);
        answers.pressMessageBox(QMessageBox::Yes);
        page->planRemove();
        QVERIFY(answers.waitDone());
        QVERIFY(storedPlans().isEmpty());
        QVERIFY(!page->detailPaneWidget()->isEnabled());
    }

    void plansFollowDeletedPrograms()
    {
        insertPrograms(10);
        // Rows 5 to 9 of the program page, programs 6 to 10, will be deleted.
        insertPlans({{"A", "2,9"}, {"B", "9"}, {"C", "1,3,5,7,10"}, {"D", "5,5"}});
        ProgramEdit programs;
        showPage();
        // The deletion reaches the plan page only through this connection.
        connect(&programs, &ProgramEdit::progDelete, page.get(), &PlanEdit::progDelete);
        for (int row = 5; row < 10; ++row)
            programs.view()->selectionModel()->select(programs.model()->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        programs.removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(count(QStringLiteral("program")), 5);
        // Numbers above 5 are dropped from each plan: A "2,9" keeps 2, C keeps 1,3,5, and D's
        // repeated 5 stays. B, whose only number went, falls back to program 1.
        QCOMPARE(storedPlans(), QStringList({"A=2", "B=1", "C=1,3,5", "D=5,5"}));
        QCOMPARE(page->numbers(), QStringList({"1", "2", "3", "4", "5"}));
        // The details of the current plan were rebuilt over the new numbers.
        QCOMPARE(page->planTable()->currentRow(), 0);
        QCOMPARE(page->detailTableWidget()->rowCount(), 1);
        // The combo now offers only the five remaining numbers and keeps plan A's 2.
        QCOMPARE(detailCombo(0)->count(), 5);
        QCOMPARE(detailCombo(0)->currentText(), QStringLiteral("2"));
    }

    void deletingAllProgramsRemovesAllPlans()
    {
        insertPrograms(4);
        insertPlans({{"A", "1,2"}, {"B", "4"}, {"C", "3"}});
        ProgramEdit programs;
        showPage();
        // Before the deletion plan A is current, so the pane is enabled.
        QVERIFY(page->detailPaneWidget()->isEnabled());
        connect(&programs, &ProgramEdit::progDelete, page.get(), &PlanEdit::progDelete);
        programs.view()->selectAll();
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        programs.removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(count(QStringLiteral("program")), 0);
        QVERIFY(storedPlans().isEmpty());
        QCOMPARE(page->planTable()->rowCount(), 0);
        QCOMPARE(page->model()->rowCount(), 0);
        QCOMPARE(page->detailTableWidget()->rowCount(), 0);
        QVERIFY(!page->detailPaneWidget()->isEnabled());
        QVERIFY(page->numbers().isEmpty());
        // With no programs left the add button stays enabled, but pressing it warns as it does
        // with an empty template.
        QVERIFY(page->planAddButtonWidget()->isEnabled());

        answers.pressMessageBox(QMessageBox::Ok);
        page->planAdd();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().last().text, QStringLiteral("The program template is empty!"));
    }

    void newProgramsAreOffered()
    {
        insertPrograms(2);
        insertPlans({{"A", "1"}});
        ProgramEdit programs;
        showPage();
        connect(&programs, &ProgramEdit::progNew, page.get(), &PlanEdit::progAdd);
        QCOMPARE(detailCombo(0)->count(), 2);
        // The third program is written directly, and progNew makes the page read the numbers again
        // and offer 3 in the existing combo.
        insertPrograms(1);
        emit programs.progNew();
        QCOMPARE(page->numbers(), QStringList({"1", "2", "3"}));
        QCOMPARE(detailCombo(0)->count(), 3);
    }

    void atMost255Plans()
    {
        insertPrograms(1);
        QList<QPair<QString, QString>> plans;
        for (int i = 1; i <= 254; ++i)
            plans.append({QStringLiteral("P%1").arg(i), QStringLiteral("1")});
        insertPlans(plans);
        showPage();
        QVERIFY(page->planAddButtonWidget()->isEnabled());
        // The 255th plan disables the add button, and choosing another plan does not enable it
        // again.
        page->planAdd();
        QCOMPARE(count(QStringLiteral("plan")), 255);
        QVERIFY(!page->planAddButtonWidget()->isEnabled());
        page->planTable()->selectRow(3);
        QVERIFY(!page->planAddButtonWidget()->isEnabled());

        // A page built over a full table starts with the button disabled, without being shown.
        PlanEdit full;
        QVERIFY(!full.planAddButtonWidget()->isEnabled());
    }

    void atMost255Details()
    {
        insertPrograms(2);
        QStringList list;
        for (int i = 0; i < 254; ++i)
            list.append(QStringLiteral("2"));
        insertPlans({{"Long", list.join(',')}});
        showPage();
        QCOMPARE(page->detailTableWidget()->rowCount(), 254);
        QVERIFY(page->detailAddButtonWidget()->isEnabled());
        // The 255th detail is appended with program 1, after the 254 twos.
        page->detailAdd();
        QCOMPARE(page->detailTableWidget()->rowCount(), 255);
        QVERIFY(!page->detailAddButtonWidget()->isEnabled());
        const QString stored = cellText(QStringLiteral("select Programs from plan"));
        QCOMPARE(stored.split(',').size(), 255);
        QVERIFY(stored.endsWith(QStringLiteral(",2,1")));

        // Selecting a detail does not enable adding; removing one does.
        selectDetails({0});
        QVERIFY(!page->detailAddButtonWidget()->isEnabled());
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->detailRemove();
        QVERIFY(answers.waitDone());
        QCOMPARE(page->detailTableWidget()->rowCount(), 254);
        QVERIFY(page->detailAddButtonWidget()->isEnabled());
    }
};

QTEST_MAIN(TestEditorsPlanEdit)
#include "test_editors_planedit.moc"
