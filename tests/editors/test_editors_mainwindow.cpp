/*
 * Drives the real main window through its tabs in a fresh test data directory. It checks how the
 * User and Program pages handle a new row left incomplete when the tab changes or the window
 * closes, and how the Plan page follows the programs. init builds a new data directory and window
 * before each test, and cleanup destroys the window before the data directory. DialogAnswerer is
 * given its answers before the action that raises the message boxes; it records their texts so the
 * tests can compare them. Tab 0 is the first page, 1 User, 2 Program and 3 Plan.
 */
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "editors/celltableview.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QSqlTableModel>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace EditorTest;

class TestEditorsMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    // Reset before data in cleanup, so the window never outlives its files.
    std::unique_ptr<MainWindow> window;

private slots:
    void init()
    {
        data = std::make_unique<TestDataDir>();
        // The settings are written before MainWindow is built, and startOk reports whether it
        // started.
        data->writeSettings(QStringLiteral("en"));
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        window->resize(1200, 800);
        window->show();
        window->activateWindow();
        // Waiting until the window is active lets typed keys and Enter reach the cell editors.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        window.reset();
        data.reset();
    }

    // Opens a new, still empty row on the User (1) or Program (2) page.
    void startNewRow(int tab)
    {
        // Adding a row opens an editor on it, and the page counts as invalid until the row is
        // complete.
        window->tabs->setCurrentIndex(tab);
        QCOMPARE(window->tabs->currentIndex(), tab);
        if (tab == 1)
            window->userPage->addButton()->click();
        else
            window->programPage->addButton()->click();
        QVERIFY(openEditor(view(tab)));
        QVERIFY(!valid(tab));
    }

    QAbstractItemView *view(int tab) const
    {
        return tab == 1 ? static_cast<QAbstractItemView *>(window->userPage->view())
                        : static_cast<QAbstractItemView *>(window->programPage->view());
    }

    // Whether the page's rows are complete enough to leave it.
    bool valid(int tab) const { return tab == 1 ? window->userPage->valid : window->programPage->valid; }

    // Shared by both incomplete-row tests; the message is the first box each page shows for an
    // empty required field.
    void incompleteRow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("message");
        QTest::newRow("user, kept") << 1 << false << "The name shouldn't be empty.";
        QTest::newRow("user, removed") << 1 << true << "The name shouldn't be empty.";
        QTest::newRow("program, kept") << 2 << false << "The cell shouldn't be empty.";
        QTest::newRow("program, removed") << 2 << true << "The cell shouldn't be empty.";
    }

    void leavingTheTabWithAnIncompleteRow_data() { incompleteRow_data(); }

    void leavingTheTabWithAnIncompleteRow()
    {
        QFETCH(int, tab);
        QFETCH(bool, remove);
        QFETCH(QString, message);
        startNewRow(tab);

        DialogAnswerer answers;
        // Answers are taken in order: Ok to the empty-field message, then Yes or No to "Remove
        // this item?".
        answers.pressMessageBox(QMessageBox::Ok).pressMessageBox(remove ? QMessageBox::Yes : QMessageBox::No);
        window->tabs->setCurrentIndex(0);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).text, message);
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Remove this item?"));
        // Gives the tab change time to settle before the results are checked.
        QTest::qWait(50);

        if (remove) {
            QCOMPARE(window->tabs->currentIndex(), 0);
            QVERIFY(valid(tab));
            QCOMPARE(count(tab == 1 ? QStringLiteral("userid") : QStringLiteral("program")), 0);
            return;
        }
        // Refused: the page comes back with its row still being edited.
        QCOMPARE(window->tabs->currentIndex(), tab);
        QVERIFY(!valid(tab));
        QWidget *editor = openEditor(view(tab));
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        // While the row is invalid, asking for another tab leaves the current one in place.
        window->tabs->setCurrentIndex(4);
        QCOMPARE(window->tabs->currentIndex(), tab);

        // Completing the row frees the tabs again.
        if (tab == 1) {
            type(editor, QStringLiteral("Eve"));
            pressEnter(editor);
        } else {
            // Each Enter moves the editor on to the next cell, so the editor is fetched again
            // before each cell is typed.
            const QStringList cells = {"Sink", "Tap", "1", "10"};
            for (const QString &text : cells) {
                editor = waitForEditor(view(tab));
                QVERIFY(editor);
                type(editor, text);
                pressEnter(editor);
            }
        }
        QVERIFY(valid(tab));
        window->tabs->setCurrentIndex(0);
        QCOMPARE(window->tabs->currentIndex(), 0);
        QCOMPARE(count(tab == 1 ? QStringLiteral("userid") : QStringLiteral("program")), 1);
    }

    void closingWithAnIncompleteRow_data() { incompleteRow_data(); }

    void closingWithAnIncompleteRow()
    {
        QFETCH(int, tab);
        QFETCH(bool, remove);
        QFETCH(QString, message);
        startNewRow(tab);

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok).pressMessageBox(remove ? QMessageBox::Yes : QMessageBox::No);
        // close() returns false when the removal is refused, and the window stays shown with the
        // row still in edit.
        const bool closed = window->close();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).text, message);
        QCOMPARE(closed, remove);
        QCOMPARE(window->isVisible(), !remove);
        QCOMPARE(valid(tab), remove);
        if (!remove) {
            QCOMPARE(window->tabs->currentIndex(), tab);
            QVERIFY(openEditor(view(tab)));
        }
    }

    void planWithoutProgramsLeadsToTheProgramTab()
    {
        window->tabs->setCurrentIndex(3);
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        // Adding a plan with no programs shows a message and then switches to the Program tab.
        window->planPage->planAdd();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("The program template is empty!"));
        QCOMPARE(window->tabs->currentIndex(), 2);
    }

    void plansFollowTheProgramPage()
    {
        // A program made on the Program page is offered by the Plan page at once.
        startNewRow(2);
        const QStringList cells = {"Sink", "Tap", "1", "10"};
        for (const QString &text : cells) {
            QWidget *editor = waitForEditor(view(2));
            QVERIFY(editor);
            type(editor, text);
            pressEnter(editor);
        }
        window->tabs->setCurrentIndex(3);
        QCOMPARE(window->tabs->currentIndex(), 3);
        window->planPage->planAdd();
        // The new plan is offered as number "1", and one row is stored in the plan table.
        QCOMPARE(window->planPage->numbers(), QStringList({"1"}));
        QCOMPARE(count(QStringLiteral("plan")), 1);

        // Deleting every program removes the plans.
        window->tabs->setCurrentIndex(2);
        // Selecting every row enables Remove; the Yes answer confirms the deletion.
        window->programPage->view()->selectAll();
        QVERIFY(window->programPage->removeButton()->isEnabled());
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        window->programPage->removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(count(QStringLiteral("program")), 0);
        QCOMPARE(count(QStringLiteral("plan")), 0);
        // With no plans left, the detail pane is disabled.
        QVERIFY(!window->planPage->detailPaneWidget()->isEnabled());
    }
};

QTEST_MAIN(TestEditorsMainWindow)
#include "test_editors_mainwindow.moc"
