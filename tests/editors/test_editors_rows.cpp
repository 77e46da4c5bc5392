// The configuration pages act on the row the user chose and on the plan that is current: two
// identical rows stay two rows, the plan details follow the current plan whatever made it current,
// and the plan page can go away with a name editor open.
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "editors/celltableview.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace EditorTest;

namespace {

const QString Probe = QStringLiteral("probe");

QSqlDatabase probe(const TestDataDir &data)
{
    // The connection is made once per test and reused on later calls; cleanup removes it, so the
    // next test's fresh data directory gets a new one. Passing false to database() does not open
    // it, hence the check below.
    QSqlDatabase db = QSqlDatabase::contains(Probe) ? QSqlDatabase::database(Probe, false) : data.addConnection(Probe);
    if (!db.isOpen())
        db.open();
    return db;
}

void probeExec(const TestDataDir &data, const QString &sql)
{
    QSqlQuery q(probe(data));
    // qFatal stops the whole run, so a failed setup or outside write can't pass as a later failed
    // comparison.
    if (!q.exec(sql))
        qFatal("%s failed: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

// Every row of the table in its stored order, the columns joined with "|".
QStringList storedRows(const TestDataDir &data, const QString &table)
{
    QSqlQuery q(probe(data));
    QStringList rows;
    // A server's table of this name is a view that lists its rows in their stored order.
    if (!q.exec(QStringLiteral("select * from ") + table
                + (TestDataDir::onServer() ? QString() : QStringLiteral(" order by rowid"))))
        return {QStringLiteral("<error>")};
    while (q.next()) {
        QStringList cells;
        // Each column is turned into text in order, so an empty Notes value leaves a trailing bar,
        // as in "Bob|".
        for (int c = 0; c < q.record().count(); ++c)
            cells << q.value(c).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// Both the current index and the selection are set, and ClearAndSelect with Rows leaves exactly
// this one row selected; the remove buttons in the tests below are clicked right after it.
void selectOnly(QAbstractItemView *view, int row)
{
    view->setCurrentIndex(view->model()->index(row, 0));
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}

class TestEditorsRows : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<MainWindow> window;

    void openWindow()
    {
        // The window is built after the probe rows are inserted, so the pages read them when they
        // first load.
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        // Key clicks and mouse events below are sent only once the window is active, so they reach
        // the tables.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    QComboBox *detailCombo(int row) const
    {
        // Column 0 of the detail table holds a combo box, not an item, so it is read through
        // cellWidget.
        return qobject_cast<QComboBox *>(window->planPage->detailTableWidget()->cellWidget(row, 0));
    }

    QStringList shownDetails() const
    {
        QTableWidget *details = window->planPage->detailTableWidget();
        QStringList shown;
        for (int row = 0; row < details->rowCount(); ++row)
            shown << detailCombo(row)->currentText() + QLatin1Char(':') + details->item(row, 1)->text();
        return shown;
    }

private slots:
    void init()
    {
        // Each test starts from its own data directory, with settings written before any window
        // reads them.
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
    }

    void cleanup()
    {
        // The window goes first, then the probe connection is closed and removed, and only then
        // the data directory, so no connection outlives the files it uses.
        window.reset();
        QSqlDatabase::database(Probe, false).close();
        QSqlDatabase::removeDatabase(Probe);
        data.reset();
    }

    void planDetailsFollowTheKeyboard()
    {
        // A plan's second column lists program numbers by their order in the program table: "1,2"
        // means Sink then Board.
        probeExec(*data, QStringLiteral("insert into program values ('Sink', 'Tap', '1', '10', ''), "
                                        "('Board', 'Face', '1', '10', ''), ('Drain', 'Grate', '1', '10', '')"));
        probeExec(*data, QStringLiteral("insert into plan values ('Morning', '1,2'), ('Evening', '3'), "
                                        "('Night', '2,2,1')"));
        openWindow();
        // Index 3 is the plan page; the tests below use 1 for users and 2 for programs.
        window->tabs->setCurrentIndex(3);
        QTableWidget *plans = window->planPage->planTable();
        // Row 0, Morning, is current on opening, so its two programs are shown.
        QCOMPARE(shownDetails(), QStringList({"1:Sink", "2:Board"}));

        plans->setFocus();
        QTest::keyClick(plans, Qt::Key_Down);
        QCOMPARE(plans->currentRow(), 1);
        QCOMPARE(shownDetails(), QStringList({"3:Drain"}));
        // A change of the shown details goes to the plan they belong to, and only there.
        detailCombo(0)->setCurrentIndex(1);
        QCOMPARE(storedRows(*data, QStringLiteral("plan")),
                 QStringList({"Morning|1,2", "Evening|2", "Night|2,2,1"}));

        // Ctrl+End jumps to Night, whose "2,2,1" shows a number may repeat and order is kept.
        QTest::keyClick(plans, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(plans->currentRow(), 2);
        QCOMPARE(shownDetails(), QStringList({"2:Board", "2:Board", "1:Sink"}));
        QTest::keyClick(plans, Qt::Key_Up);
        QTest::keyClick(plans, Qt::Key_Up);
        QCOMPARE(plans->currentRow(), 0);
        QCOMPARE(shownDetails(), QStringList({"1:Sink", "2:Board"}));
        // The add button appends program 1 to the current plan, turning Morning's "1,2" into
        // "1,2,1".
        window->planPage->detailAddButtonWidget()->click();
        QCOMPARE(storedRows(*data, QStringLiteral("plan")),
                 QStringList({"Morning|1,2,1", "Evening|2", "Night|2,2,1"}));

        // After a deletion the details are those of the plan that is then current.
        selectOnly(plans, 0);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        window->planPage->planRemoveButtonWidget()->click();
        QVERIFY(answers.waitDone());
        // Morning was row 0, so Evening moves up into row 0 and its "2" from the earlier change is
        // shown.
        QCOMPARE(plans->currentRow(), 0);
        QCOMPARE(plans->item(0, 0)->text(), QStringLiteral("Evening"));
        QCOMPARE(shownDetails(), QStringList({"2:Board"}));
    }

    void planDetailsFollowAPressReleasedOnAnotherRow()
    {
        probeExec(*data, QStringLiteral("insert into program values ('Sink', 'Tap', '1', '10', ''), "
                                        "('Board', 'Face', '1', '10', '')"));
        probeExec(*data, QStringLiteral("insert into plan values ('Morning', '1'), ('Evening', '2,1')"));
        openWindow();
        window->tabs->setCurrentIndex(3);
        QTableWidget *plans = window->planPage->planTable();
        QWidget *viewport = plans->viewport();
        // The centres of the first cells of rows 0 and 1 are where the press and the release
        // happen.
        const QPoint first = plans->visualRect(plans->model()->index(0, 0)).center();
        const QPoint second = plans->visualRect(plans->model()->index(1, 0)).center();
        QTest::mousePress(viewport, Qt::LeftButton, {}, first);
        QTest::mouseMove(viewport, second);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, second);
        // A press on Morning released on Evening leaves Evening current, and the details are
        // Evening's "2,1".
        QCOMPARE(plans->currentRow(), 1);
        QCOMPARE(shownDetails(), QStringList({"2:Board", "1:Sink"}));
        // The second detail row's combo set to index 1 changes Evening's second program from 1 to
        // 2.
        detailCombo(1)->setCurrentIndex(1);
        QCOMPARE(storedRows(*data, QStringLiteral("plan")), QStringList({"Morning|1", "Evening|2,2"}));
    }

    void removesOnlyTheChosenTwin_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("plansAfter");
        // Rows 0 and 2 are identical; removing row 2 must leave the first Ann and Bob, and a user
        // removal leaves the plans as inserted.
        QTest::newRow("user") << 1 << "userid" << "('Ann', 'x'), ('Bob', ''), ('Ann', 'x')" << 2
                              << QStringList({"Ann|x", "Bob|"}) << QStringList({"Daily|1,3", "Weekly|3"});
        // With row 0 removed only Hall and the second Sink remain, two programs: Daily's "1,3"
        // loses the 3 as beyond the count, and Weekly's lone "3" becomes "1".
        QTest::newRow("program, the first of two") << 2 << "program"
                                                   << "('Sink', 'Tap', '1', '10', ''), ('Hall', 'Door', '2', '20', ''), "
                                                      "('Sink', 'Tap', '1', '10', '')"
                                                   << 0 << QStringList({"Hall|Door|2|20|", "Sink|Tap|1|10|"})
                                                   // The numbering rules: a number beyond the count goes,
                                                   // or becomes 1 when it is the plan's only one.
                                                   << QStringList({"Daily|1", "Weekly|1"});
        // Here the table under test is the plan table itself, so the two extra plans follow the
        // inserted rows and no separate plan check is needed.
        QTest::newRow("plan") << 3 << "plan" << "('Same', '1'), ('Other', '2'), ('Same', '1')" << 0
                              << QStringList({"Other|2", "Same|1", "Daily|1,3", "Weekly|3"}) << QStringList();
    }

    void removesOnlyTheChosenTwin()
    {
        QFETCH(int, tab);
        QFETCH(QString, table);
        QFETCH(QString, rows);
        QFETCH(int, removed);
        QFETCH(QStringList, left);
        QFETCH(QStringList, plansAfter);
        // The table name and the row literals come from the data row, so one insert serves all
        // three cases.
        probeExec(*data, QStringLiteral("insert into ") + table + QStringLiteral(" values ") + rows);
        // Two plans referring to program numbers 1 and 3 are added in every case, to show what a
        // removal does to plan numbering.
        probeExec(*data, QStringLiteral("insert into plan values ('Daily', '1,3'), ('Weekly', '3')"));
        openWindow();
        window->tabs->setCurrentIndex(tab);
        QCOMPARE(window->tabs->currentIndex(), tab);

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        // Each page has its own accessors for its view and remove button, so the case is chosen by
        // tab.
        if (tab == 1) {
            selectOnly(window->userPage->view(), removed);
            window->userPage->removeButton()->click();
        } else if (tab == 2) {
            selectOnly(window->programPage->view(), removed);
            window->programPage->removeButton()->click();
        } else {
            selectOnly(window->planPage->planTable(), removed);
            window->planPage->planRemoveButtonWidget()->click();
        }
        QVERIFY(answers.waitDone());
        QCOMPARE(storedRows(*data, table), left);
        // An empty list marks the plan case, whose rows are already checked in left.
        if (!plansAfter.isEmpty())
            QCOMPARE(storedRows(*data, QStringLiteral("plan")), plansAfter);
        // The page shows what is stored.
        if (tab == 1)
            QCOMPARE(window->userPage->model()->rowCount(), int(left.size()));
        else if (tab == 2)
            QCOMPARE(window->programPage->model()->rowCount(), int(left.size()));
        else
            QCOMPARE(window->planPage->planTable()->rowCount(), int(left.size()));
    }

    void correctsOnlyTheChosenTwin()
    {
        probeExec(*data, QStringLiteral("insert into userid values ('Ann', 'x'), ('Bob', ''), ('Ann', 'x')"));
        openWindow();
        window->tabs->setCurrentIndex(1);
        CellTableView *view = window->userPage->view();
        // Row 2, column 1 is the Notes cell of the second Ann, the twin of row 0.
        const QModelIndex notes = window->userPage->model()->index(2, 1);
        view->setCurrentIndex(notes);
        // edit opens the delegate; openEditor then finds the open editor widget.
        view->edit(notes);
        QWidget *editor = openEditor(view);
        QVERIFY(editor);
        type(editor, QStringLiteral("night"));
        pressEnter(editor);
        selectOnly(view, 1); // another row: the correction is written
        // Only the third row changes, so the write tells apart two rows with equal values.
        QCOMPARE(storedRows(*data, QStringLiteral("userid")), QStringList({"Ann|x", "Bob|", "Ann|night"}));
    }

    // Another PC changes or removes a user while this page shows it: a correction made here is
    // not written over that; the user is told, and the page shows what is stored.
    void correctionOfARowChangedElsewhere_data()
    {
        QTest::addColumn<QString>("elsewhere");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("changed") << "update userid set Notes = 'other PC' where Name = 'Bob'"
                                 << QStringList{"Ann|x", "Bob|other PC"}
                                 << "This row was changed on another computer meanwhile";
        QTest::newRow("removed") << "delete from userid where Name = 'Bob'" << QStringList{"Ann|x"}
                                 << "This row was removed on another computer meanwhile";
    }

    void correctionOfARowChangedElsewhere()
    {
        QFETCH(QString, elsewhere);
        QFETCH(QStringList, stored);
        QFETCH(QString, message);
        probeExec(*data, QStringLiteral("insert into userid values ('Ann', 'x'), ('Bob', '')"));
        openWindow();
        window->tabs->setCurrentIndex(1);
        // The page has read the table; now the other PC writes.
        probeExec(*data, elsewhere);
        CellTableView *view = window->userPage->view();
        // Row 1 is Bob, the row changed or removed elsewhere.
        const QModelIndex notes = window->userPage->model()->index(1, 1);
        view->setCurrentIndex(notes);
        view->edit(notes);
        QWidget *editor = openEditor(view);
        QVERIFY(editor);
        type(editor, QStringLiteral("night"));
        DialogAnswerer answers;
        // The answer is armed before Enter and the row change, since the message box may appear
        // during either.
        answers.pressMessageBox(QMessageBox::Ok);
        pressEnter(editor);
        // Leaving the row is what sends the correction, as in the twin test above.
        selectOnly(view, 0);
        QVERIFY(answers.waitDone());
        // Only the start of the first message seen is compared; the full text is printed on
        // failure.
        QVERIFY2(answers.seen().at(0).text.startsWith(message), qPrintable(answers.seen().at(0).text));
        QCOMPARE(storedRows(*data, QStringLiteral("userid")), stored);
        // The page reads the table again and shows the other PC's row, not the refused text.
        QTRY_COMPARE(window->userPage->model()->rowCount(), int(stored.size()));
        // The last stored row's Notes, the part after the bar, must be shown: "other PC" when
        // changed, or Ann's "x" when Bob is gone.
        QCOMPARE(window->userPage->model()->index(int(stored.size()) - 1, 1).data().toString(),
                 stored.last().section(QLatin1Char('|'), 1));

        // On what is stored now, a correction is written as usual.
        const QModelIndex first = window->userPage->model()->index(0, 1);
        view->setCurrentIndex(first);
        view->edit(first);
        editor = openEditor(view);
        QVERIFY(editor);
        type(editor, QStringLiteral("day"));
        pressEnter(editor);
        selectOnly(view, int(stored.size()) - 1);
        // Only Ann's row is expected to differ from what was stored after the refusal.
        stored.first() = QStringLiteral("Ann|day");
        QCOMPARE(storedRows(*data, QStringLiteral("userid")), stored);
    }

    void planPageDestroyedWithANameEditorOpen_data()
    {
        // Each case runs once with the plan page inside the main window and once with a PlanEdit
        // made on its own, typing a name or leaving it empty.
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<QString>("typed");
        QTest::newRow("page alone, name typed") << false << "Late";
        QTest::newRow("page alone, name erased") << false << "";
        QTest::newRow("main window, name typed") << true << "Late";
        QTest::newRow("main window, name erased") << true << "";
    }

    void planPageDestroyedWithANameEditorOpen()
    {
        QFETCH(bool, inWindow);
        QFETCH(QString, typed);
        probeExec(*data, QStringLiteral("insert into program values ('Sink', 'Tap', '1', '10', '')"));
        probeExec(*data, QStringLiteral("insert into plan values ('Morning', '1'), ('Evening', '1')"));
        std::unique_ptr<PlanEdit> alone;
        PlanEdit *page = nullptr;
        if (inWindow) {
            openWindow();
            window->tabs->setCurrentIndex(3);
            page = window->planPage;
        } else {
            // A page made on its own uses the default connection, which the test opens here and
            // closes after the page is gone.
            data->openDefaultDatabase();
            alone = std::make_unique<PlanEdit>();
            alone->resize(900, 500);
            alone->show();
            alone->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(alone.get()));
            page = alone.get();
        }
        QTableWidget *plans = page->planTable();
        // Row 1 is made current before its name cell, Evening, is put into editing.
        plans->setCurrentCell(1, 0);
        plans->editItem(plans->item(1, 0));
        QWidget *editor = openEditor(plans);
        QVERIFY(editor);
        // An empty typed text erases the name, the second case for each kind of page.
        type(editor, typed);
        // The page goes with the editor still open, as when the program is ended from outside.
        if (inWindow) {
            // Resetting the owner destroys the page while the name editor still holds the typed
            // text.
            window.reset();
        } else {
            alone.reset();
            TestDataDir::closeDefaultDatabase();
        }
        // Nothing of a page being destroyed answers the editor's last commit.
        QCOMPARE(storedRows(*data, QStringLiteral("plan")), QStringList({"Morning|1", "Evening|1"}));
    }
};

// QTEST_MAIN gives the test a main function with an application object, which the widgets above
// need.
QTEST_MAIN(TestEditorsRows)
#include "test_editors_rows.moc"
