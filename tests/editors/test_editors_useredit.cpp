/*
 * Drives the user-list page through its real widgets against a fresh database in each test. Users
 * are seeded with plain SQL, the page is shown and made active, and a name editor is opened
 * through the view; keys or pastes then go into that editor. Modal boxes the page raises are
 * answered in advance by a DialogAnswerer. Each result is checked twice: in the page's model and
 * flags, and in the userid table read back directly. init and cleanup bracket every test, and the
 * tests expect the table to hold only the names they add.
 */
#include "editors/celltableview.h"
#include "editors/useredit.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QSqlTableModel>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <memory>

using namespace EditorTest;

class TestEditorsUserEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    // Null until showPage runs. cleanup resets it before the default database closes, so the page
    // goes before its connection.
    std::unique_ptr<UserEdit> page;

    // One prepared statement is reused, with its single placeholder rebound for each name. QVERIFY
    // here returns only from this helper, so a failed insert marks the test failed but the caller
    // carries on.
    void addUsers(const QStringList &names)
    {
        QSqlQuery q;
        q.prepare(QStringLiteral("insert into userid values (?, '')"));
        for (const QString &name : names) {
            q.addBindValue(name);
            QVERIFY(q.exec());
        }
    }

    // There is no order by, so this gives the database's own row order; the comparisons rely on it
    // matching insertion order.
    QStringList storedNames()
    {
        QStringList names;
        QSqlQuery q(QStringLiteral("select * from userid"));
        while (q.next())
            names.append(q.value(0).toString());
        return names;
    }

    // The wait for activation matters because tooltips and focus-driven commits behave differently
    // when the page is inactive (see rejectionWhileInactiveIsSilent).
    void showPage()
    {
        page = std::make_unique<UserEdit>();
        page->resize(600, 400);
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
    }

    // Makes column 0 of the row current before asking for the edit, then fails the test if no
    // editor widget appears.
    void startEdit(int row)
    {
        const QModelIndex index = page->model()->index(row, 0);
        page->view()->setCurrentIndex(index);
        page->view()->edit(index);
        QVERIFY(openEditor(page->view()));
    }

private slots:
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->openDefaultDatabase();
    }

    // The page is destroyed first, then the connection is closed, and only then is the data folder
    // removed.
    void cleanup()
    {
        page.reset();
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    // The meter takes word characters only: what it would not take is dropped from a name, and
    // the user is told which characters went, whether typed or pasted.
    void droppedCharactersAreNamed_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("named");
        // Typing goes in key by key, and the space is simply refused, so "Zhang Wei" becomes
        // "ZhangWei".
        QTest::newRow("typed space") << "Zhang Wei" << false << "ZhangWei" << QStringList{"space"};
        // A comma is named in quotes, while a space is named by the word "space"; both must appear
        // in the tip.
        QTest::newRow("pasted comma and space") << "Li, Na" << true << "LiNa" << QStringList{"\",\"", "space"};
        QTest::newRow("pasted Chinese with a space") << QStringLiteral("张 伟") << true << QStringLiteral("张伟")
                                                     << QStringList{"space"};
    }

    // Ann is seeded first, so a successful add is expected to land after her: {"Ann", stored}.
    void droppedCharactersAreNamed()
    {
        QFETCH(QString, input);
        QFETCH(bool, pasted);
        QFETCH(QString, stored);
        QFETCH(QStringList, named);
        addUsers({"Ann"});
        showPage();
        // Clears any tip left over from an earlier test, so the visible check below can only see a
        // tip this edit raised.
        QToolTip::hideText();
        page->addButton()->click();
        QWidget *editor = waitForEditor(page->view());
        QVERIFY(editor);
        // insert() puts the whole text in as one edit, as a paste would, whereas type() sends one
        // key at a time.
        if (pasted)
            lineOf(editor)->insert(input);
        else
            type(editor, input);
        QCOMPARE(lineOf(editor)->text(), stored);
        // QTRY_VERIFY polls, because the tip may only show after pending events run.
        QTRY_VERIFY(QToolTip::isVisible());
        const QString tip = QToolTip::text();
        QVERIFY2(tip.startsWith(QStringLiteral("A name holds letters and digits only")), qPrintable(tip));
        for (const QString &name : named)
            QVERIFY2(tip.contains(name), qPrintable(tip));
        pressEnter(editor);
        QCOMPARE(storedNames(), QStringList({"Ann", stored}));
    }

    // A name the meter takes as it is raises no word.
    void cleanNameSaysNothing()
    {
        showPage();
        QToolTip::hideText();
        page->addButton()->click();
        QWidget *editor = waitForEditor(page->view());
        QVERIFY(editor);
        type(editor, QStringLiteral("Zhang_Wei2"));
        QCOMPARE(lineOf(editor)->text(), QStringLiteral("Zhang_Wei2"));
        // Gives a tip time to appear, so that finding none actually means something.
        QTest::qWait(50);
        QVERIFY(!QToolTip::isVisible());
        pressEnter(editor);
        QCOMPARE(storedNames(), QStringList({"Zhang_Wei2"}));
        // Adding a user is one entry: the row is written once its name is valid.
        QSqlQuery q(QStringLiteral("select Event || '|' || Subject from audit where Subject like 'user %' order by id"));
        QStringList entries;
        while (q.next())
            entries << q.value(0).toString();
        // Exactly one entry is expected, so the blank row that the add button created writes
        // nothing to the audit.
        QCOMPARE(entries, QStringList({"user added|user Zhang_Wei2"}));
    }

    // Enter on both boxes keeps the new row and opens its name again.
    void newUserRejectedKeptWithEnter()
    {
        addUsers({"Ann"});
        showPage();
        page->addButton()->click();
        QWidget *editor = openEditor(page->view());
        QVERIFY(editor);
        DialogAnswerer answers;
        // Handles only message boxes, pressing Return on the focused button, or on the box itself
        // when nothing has focus.
        const auto pressEnter = [](QWidget *modal) {
            if (!qobject_cast<QMessageBox *>(modal))
                return false;
            QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Return);
            return true;
        };
        // Return is pressed on both boxes: the empty-name warning and the removal question. On the
        // second box Return keeps the row.
        answers.then(pressEnter).then(pressEnter);
        // Qualified by namespace because the local lambda named pressEnter hides
        // EditorTest::pressEnter.
        EditorTest::pressEnter(editor);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Remove this item?"));
        // Lets the page reopen the editor on the kept row before the state is checked.
        QTest::qWait(30);
        QCOMPARE(page->model()->rowCount(), 2);
        QVERIFY(!page->valid);
        QVERIFY(waitForEditor(page->view()));
        // Ann is row 0, so the kept new row is row 1, and it must be the current one.
        QCOMPARE(page->view()->currentIndex(), page->model()->index(1, 0));
    }

    void newUserWithEmptyNameAsksForRemoval_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("Yes drops the row") << true;
        QTest::newRow("No reopens an empty row") << false;
    }

    void newUserWithEmptyNameAsksForRemoval()
    {
        QFETCH(bool, remove);
        addUsers({"Ann", "Bob"});
        showPage();

        page->addButton()->click();
        QWidget *editor = openEditor(page->view());
        QVERIFY(editor);
        // While a new row waits for a valid name, valid is false and both buttons are disabled.
        QVERIFY(!page->valid);
        QVERIFY(!page->addButton()->isEnabled());
        QVERIFY(!page->removeButton()->isEnabled());
        QCOMPARE(page->model()->rowCount(), 3);

        DialogAnswerer answers;
        // Ok dismisses the empty-name warning; the second answer picks whether the row is removed.
        answers.pressMessageBox(QMessageBox::Ok).pressMessageBox(remove ? QMessageBox::Yes : QMessageBox::No);
        pressEnter(editor);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), 2);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("The name shouldn't be empty."));
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Remove this item?"));
        QTest::qWait(30);

        // Both branches leave the table at Ann and Bob, because the blank row is never written.
        QCOMPARE(storedNames(), QStringList({"Ann", "Bob"}));
        if (remove) {
            QVERIFY(page->valid);
            QCOMPARE(page->model()->rowCount(), 2);
            QVERIFY(!openEditor(page->view()));
            QVERIFY(page->addButton()->isEnabled());
            return;
        }
        // With No, the third row stays as an empty, unsaved row and becomes current again with its
        // editor open.
        QVERIFY(!page->valid);
        QCOMPARE(page->model()->rowCount(), 3);
        editor = openEditor(page->view());
        QVERIFY(editor);
        QCOMPARE(page->view()->currentIndex().row(), 2);
        QCOMPARE(lineOf(editor)->text(), QString());

        // The reopened row is a normal new user: a good name completes it.
        type(editor, QStringLiteral("Cid"));
        pressEnter(editor);
        QVERIFY(page->valid);
        QCOMPARE(storedNames(), QStringList({"Ann", "Bob", "Cid"}));
        QVERIFY(page->addButton()->isEnabled());
    }

    void rejectedRenameRestoresTheOldName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("another user's name") << "Ann" << "The name is already exist.";
        QTest::newRow("emptied") << "" << "The name shouldn't be empty.";
        // Six characters are rejected while they are being typed, before any Enter.
        QTest::newRow("12 bytes of Chinese") << "张三李四王五" << "The name you typed is too long.";
    }

    void rejectedRenameRestoresTheOldName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        addUsers({"Ann", "Bob"});
        showPage();
        startEdit(1);

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        QWidget *editor = openEditor(page->view());
        type(editor, typed);
        // Too long a name is committed as soon as it is typed; the others on Enter.
        if (answers.pending())
            pressEnter(editor);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text, message);
        QTest::qWait(30);

        QVERIFY(page->valid);
        QCOMPARE(storedNames(), QStringList({"Ann", "Bob"}));
        // After any rejection, row 1 shows Bob again and the model holds no unsaved edit.
        QCOMPARE(page->model()->index(1, 0).data().toString(), QStringLiteral("Bob"));
        QVERIFY(!page->model()->isDirty());
    }

    // First Ann is renamed to "ann", then a new "Ann" is added. Both are kept, so the duplicate
    // check compares names with case.
    void namesDifferingInCaseCoexist()
    {
        addUsers({"Ann"});
        showPage();
        startEdit(0);
        QWidget *editor = openEditor(page->view());
        type(editor, QStringLiteral("ann"));
        pressEnter(editor);
        page->addButton()->click();
        editor = openEditor(page->view());
        type(editor, QStringLiteral("Ann"));
        pressEnter(editor);
        QVERIFY(page->valid);
        QCOMPARE(storedNames(), QStringList({"ann", "Ann"}));
    }

    void escapeKeepsTheNameEditorOpen()
    {
        showPage();
        page->addButton()->click();
        QWidget *editor = openEditor(page->view());
        type(editor, QStringLiteral("Dan"));
        // Escape does not cancel a new row: the same editor widget stays open, still holding
        // "Dan", until Enter saves it.
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::qWait(30);
        QCOMPARE(openEditor(page->view()), editor);
        QCOMPARE(lineOf(editor)->text(), QStringLiteral("Dan"));
        QVERIFY(!page->valid);
        pressEnter(editor);
        QCOMPARE(storedNames(), QStringList({"Dan"}));
    }

    void removalAsksFirst_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QStringList>("left");
        // Rows 0 and 2 (Ann and Cid) are selected, so Yes leaves Bob and Dee and No leaves all
        // four.
        QTest::newRow("Yes") << true << QStringList({"Bob", "Dee"});
        QTest::newRow("No") << false << QStringList({"Ann", "Bob", "Cid", "Dee"});
    }

    void removalAsksFirst()
    {
        QFETCH(bool, agree);
        QFETCH(QStringList, left);
        addUsers({"Ann", "Bob", "Cid", "Dee"});
        showPage();
        // Nothing is selected when the page opens, so removal starts disabled; selecting rows
        // enables it.
        QVERIFY(!page->removeButton()->isEnabled());
        auto *selection = page->view()->selectionModel();
        selection->select(page->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->select(page->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(page->removeButton()->isEnabled());

        DialogAnswerer answers;
        answers.pressMessageBox(agree ? QMessageBox::Yes : QMessageBox::No);
        page->removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Delete"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Delete the selected items?"));
        QCOMPARE(storedNames(), left);
        QCOMPARE(page->model()->rowCount(), int(left.size()));
    }

    void atMost255Users()
    {
        QStringList names;
        // Seeds u1 to u254, one short of the limit, so the add button should still be enabled.
        for (int i = 1; i <= 254; ++i)
            names.append(QStringLiteral("u%1").arg(i));
        addUsers(names);
        showPage();
        QVERIFY(page->addButton()->isEnabled());

        page->addButton()->click();
        QWidget *editor = openEditor(page->view());
        type(editor, QStringLiteral("u255"));
        pressEnter(editor);
        // Adding u255 brings the table to 255 users, and at that count the add button turns off.
        QVERIFY(page->valid);
        QCOMPARE(count(QStringLiteral("userid")), 255);
        QVERIFY(!page->addButton()->isEnabled());

        // Selection changes do not enable it while the table is full.
        page->view()->selectRow(3);
        QVERIFY(!page->addButton()->isEnabled());

        // A page opened on a full table starts with it disabled.
        UserEdit full;
        QVERIFY(!full.addButton()->isEnabled());

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        // Removes the row selected above; the count drops back to 254 and the add button comes
        // back.
        page->removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(count(QStringLiteral("userid")), 254);
        QVERIFY(page->addButton()->isEnabled());
    }

    // Bob is added behind the page's back. loadData must re-read into the same model object the
    // view already uses, and Bob must appear.
    void reloadingKeepsTheViewsModel()
    {
        addUsers({"Ann"});
        showPage();
        QSqlTableModel *before = page->model();
        addUsers({"Bob"});
        page->loadData();
        QCOMPARE(page->model(), before);
        QCOMPARE(page->view()->model(), static_cast<QAbstractItemModel *>(before));
        QCOMPARE(page->model()->rowCount(), 2);
    }

    void rejectionWhileInactiveIsSilent()
    {
        addUsers({"Ann"});
        showPage();
        page->addButton()->click();
        QVERIFY(openEditor(page->view()));
        QVERIFY(!page->valid);

        // Another window takes the focus away: the empty name is committed while the page is inactive.
        DialogAnswerer answers;
        // The answerer is armed before focus moves away; seen() staying empty afterwards shows
        // that no box was raised.
        answers.closeDialog(true);
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Gives the focus-out commit time to run while the page is inactive.
        QTest::qWait(100);
        QVERIFY(answers.seen().isEmpty());
        // The empty new row is dropped silently: valid is back to true and only Ann remains, in
        // both the model and the table.
        QVERIFY(page->valid);
        QCOMPARE(page->model()->rowCount(), 1);
        QCOMPARE(storedNames(), QStringList({"Ann"}));
    }
};

QTEST_MAIN(TestEditorsUserEdit)
#include "test_editors_useredit.moc"
