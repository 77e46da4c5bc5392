/*
 * Drives a shown ProgramEdit page over a fresh test database. A new program is held in the page,
 * with heldRow pointing at it, while its Location, Surface, Lower and Upper cells are typed in
 * turn. It is written once, complete, with a single "program added" audit entry, and a cell that
 * fails validation brings a warning and a question whether to remove the item. The tests also
 * cover removals and the progDelete signal, reasons asked through ChangeReason's asker, the limit
 * of 1999 programs, and held programs written as they stand when something would drop them from
 * the page. storedPrograms reads what is written, modelRow what the page shows, and programEntries
 * the audit trail.
 */
#include "editors/celltableview.h"
#include "editors/programedit.h"
#include "store/changereason.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace EditorTest;

class TestEditorsProgramEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<ProgramEdit> page;

    // Each entry is "Location|Surface|Lower|Upper", and its parts are bound in that order, so an
    // entry with another number of parts fails the QVERIFY. Notes is not named, so it takes the
    // column's default.
    void insertPrograms(const QStringList &rows)
    {
        QSqlDatabase::database().transaction();
        QSqlQuery q;
        q.prepare(QStringLiteral("insert into program (Location, Surface, Lower_ID, Upper_ID) values (?, ?, ?, ?)"));
        for (const QString &row : rows) {
            const QStringList f = row.split(QLatin1Char('|'));
            for (const QString &v : f)
                q.addBindValue(v);
            QVERIFY(q.exec());
        }
        QSqlDatabase::database().commit();
    }

    // coalesce renders NULL and empty alike as "", so a program written without limits reads back
    // as "Drain|Grid||".
    QStringList storedPrograms()
    {
        QStringList rows;
        QSqlQuery q(QStringLiteral("select coalesce(Location, ''), coalesce(Surface, ''), coalesce(Lower_ID, ''), "
                                   "coalesce(Upper_ID, '') from program"));
        while (q.next())
            rows.append(QStringList({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                     q.value(3).toString()})
                            .join(QLatin1Char('|')));
        return rows;
    }

    void showPage()
    {
        page = std::make_unique<ProgramEdit>();
        page->resize(900, 500);
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
    }

    // Types into the open editor, which must be on the given cell, and presses Enter.
    void enter(int row, int column, const QString &text)
    {
        QWidget *editor = waitForEditor(page->view());
        QVERIFY2(editor, qPrintable(QStringLiteral("no editor open for %1").arg(text)));
        // Checking the current index makes a wrong walk through the cells fail here, not in later
        // comparisons.
        QCOMPARE(page->view()->currentIndex(), page->model()->index(row, column));
        type(editor, text);
        pressEnter(editor);
    }

    // The row as the page shows it, stored or not.
    QString modelRow(int row) const
    {
        QStringList cells;
        // EditRole values include what the model holds but has not yet submitted.
        for (int column = 0; column < 4; ++column)
            cells << page->model()->index(row, column).data(Qt::EditRole).toString();
        return cells.join(QLatin1Char('|'));
    }

    // The program entries of the trail, oldest first: event, subject and the new values.
    static QStringList programEntries()
    {
        QStringList entries;
        QSqlQuery q(QStringLiteral("select Event, Subject, Details from audit where Subject like 'program %' order by id"));
        while (q.next()) {
            // Only the "new" object of Details is read, and a column missing from it gives "".
            // That is why a program with empty Notes ends in ",".
            const QJsonObject values =
                QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object().value(QStringLiteral("new")).toObject();
            QStringList cells;
            for (const char *column : {"Location", "Surface", "Lower_ID", "Upper_ID", "Notes"})
                cells << values.value(QLatin1String(column)).toVariant().toString();
            entries << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|')
                    + cells.join(QLatin1Char(','));
        }
        return entries;
    }

    // Rows are added to the current selection without clearing it first.
    void selectRows(const QList<int> &rows)
    {
        for (int row : rows)
            page->view()->selectionModel()->select(page->model()->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private slots:
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->openDefaultDatabase();
    }

    // The asker and the setting are ChangeReason state that outlives the page, so both are reset
    // before the next test; the page goes before the database closes.
    void cleanup()
    {
        ChangeReason::setAsker({});
        ChangeReason::setRequiredBySetting(false);
        page.reset();
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    void newProgramWalksLocationSurfaceLowerUpper()
    {
        insertPrograms({"Sink|Tap|1|10"});
        showPage();
        QSignalSpy newSpy(page.get(), &ProgramEdit::progNew);

        // Adding creates row 1 in the model only: programCount counts it, the table does not, and
        // add and remove stay disabled until the row is finished.
        page->addButton()->click();
        QVERIFY(!page->valid);
        QCOMPARE(page->programCount, 2);
        // The new program waits in the page until its four cells are valid.
        QCOMPARE(storedPrograms(), QStringList({"Sink|Tap|1|10"}));
        QCOMPARE(page->heldRow(), 1);
        QVERIFY(!page->addButton()->isEnabled());
        QVERIFY(!page->removeButton()->isEnabled());

        enter(1, 0, QStringLiteral("Drain"));
        // Once the Location is given the page is valid again, though the row is still held.
        QVERIFY(page->valid);
        enter(1, 1, QStringLiteral("Grid"));
        enter(1, 2, QStringLiteral("10"));
        // Three of the four cells are entered, and nothing is written yet.
        QCOMPARE(storedPrograms(), QStringList({"Sink|Tap|1|10"}));
        enter(1, 3, QStringLiteral("100"));
        // After Upper the row is written and released, and no further editor opens.
        QCOMPARE(page->heldRow(), -1);
        QVERIFY(!openEditor(page->view()));
        QCOMPARE(storedPrograms(), QStringList({"Sink|Tap|1|10", "Drain|Grid|10|100"}));
        // progNew was emitted four times over the walk through the four cells.
        QCOMPARE(newSpy.size(), 4);
        QVERIFY(page->valid);
        QVERIFY(page->addButton()->isEnabled());
    }

    void upperBelowLowerGoesBackToLower()
    {
        showPage();
        page->addButton()->click();
        enter(0, 0, QStringLiteral("A"));
        enter(0, 1, QStringLiteral("B"));
        enter(0, 2, QStringLiteral("10"));

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok).pressMessageBox(QMessageBox::No);
        // Upper 5 is below Lower 10. The warning is answered Ok and the removal question No.
        enter(0, 3, QStringLiteral("5"));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("The lower and upper are not valid."));
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Remove this item?"));
        QTest::qWait(30);
        // Lower was emptied and the Upper editor is open again; nothing is written yet.
        QCOMPARE(modelRow(0), QStringLiteral("A|B||"));
        QCOMPARE(storedPrograms(), QStringList());
        QVERIFY(!page->valid);

        // Upper is corrected first. The page then returns to the emptied Lower, where 20 against
        // Upper 50 lets the row be written.
        enter(0, 3, QStringLiteral("50"));
        // Back to the emptied Lower.
        enter(0, 2, QStringLiteral("20"));
        QVERIFY(!openEditor(page->view()));
        QCOMPARE(storedPrograms(), QStringList({"A|B|20|50"}));
        QVERIFY(page->valid);
    }

    void rejectedFirstEntryRemovedWithYes_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty Location") << QStringList() << QStringList({""}) << "The cell shouldn't be empty.";
        // A duplicate of the stored row in all four values.
        QTest::newRow("same four values")
            << QStringList({"A|B|1|10"}) << QStringList({"A", "B", "1", "10"}) << "The itme is already exist.";
        QTest::newRow("limits out of order") << QStringList() << QStringList({"A", "B", "10", "5"})
                                             << "The lower and upper are not valid.";
        // Sixteen copies of one CJK character as the Location.
        QTest::newRow("Location too long") << QStringList() << QStringList({QString(16, QChar(0x5730))})
                                           << "The name you typed is too long.";
    }

    void rejectedFirstEntryRemovedWithYes()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        insertPrograms(before);
        showPage();
        QSignalSpy deleted(page.get(), &ProgramEdit::progDelete);
        page->addButton()->click();
        // The new program's row index equals the number of programs seeded before it.
        const int row = int(before.size());

        DialogAnswerer answers;
        // Ok on the warning, then Yes on the question, which removes the new row.
        answers.pressMessageBox(QMessageBox::Ok).pressMessageBox(QMessageBox::Yes);
        for (int column = 0; column < typed.size(); ++column) {
            QWidget *editor = waitForEditor(page->view());
            QVERIFY(editor);
            type(editor, typed.at(column));
            // A Location over 30 bytes is committed while it is typed.
            if (openEditor(page->view()) == editor)
                pressEnter(editor);
        }
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).text, message);
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Remove this item?"));
        QTest::qWait(30);
        QCOMPARE(storedPrograms(), before);
        // Yes takes the held row away again, so the count and the model are back to the seeded
        // rows and adding works again.
        QCOMPARE(page->programCount, row);
        QCOMPARE(page->model()->rowCount(), row);
        QVERIFY(page->valid);
        QVERIFY(!openEditor(page->view()));
        QVERIFY(page->addButton()->isEnabled());
        // The plans are told about the removed number.
        QCOMPARE(deleted.size(), 1);
        // The value sent equals the programs left. Here that is the seeded count; in
        // removalOfSomePrograms it is 4 - 2 = 2, and after removing all it is 0.
        QCOMPARE(deleted.at(0).at(0).toInt(), row);
        // Never written, so the trail has nothing of it either.
        QCOMPARE(programEntries(), QStringList());
    }

    // Enter on both boxes, as a user typing on does: the program just typed stays, and the
    // rejected cell opens again for the correction.
    void rejectedFirstEntryKeptWithEnter_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kept");
        // Enter on both boxes keeps what was accepted: out-of-order limits clear the Lower, and an
        // empty Location leaves every cell empty.
        QTest::newRow("limits out of order") << QStringList({"A", "B", "10", "5"})
                                             << "The lower and upper are not valid." << "A|B||";
        QTest::newRow("empty Location") << QStringList({""}) << "The cell shouldn't be empty." << "|||";
    }

    void rejectedFirstEntryKeptWithEnter()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        QFETCH(QString, kept);
        showPage();
        QSignalSpy deleted(page.get(), &ProgramEdit::progDelete);
        page->addButton()->click();
        DialogAnswerer answers;
        // Presses Return on a message box's focus widget, or on the box itself, and returns false
        // for any modal that is not a message box.
        const auto pressEnter = [](QWidget *modal) {
            if (!qobject_cast<QMessageBox *>(modal))
                return false;
            QWidget *target = modal->focusWidget() ? modal->focusWidget() : modal;
            QTest::keyClick(target, Qt::Key_Return);
            return true;
        };
        answers.then(pressEnter).then(pressEnter);
        for (int column = 0; column < typed.size(); ++column)
            enter(0, column, typed.at(column));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).text, message);
        QCOMPARE(answers.seen().at(1).text, QStringLiteral("Remove this item?"));
        QTest::qWait(30);
        // Kept in the page, not yet written.
        QCOMPARE(modelRow(0), kept);
        QCOMPARE(storedPrograms(), QStringList());
        QCOMPARE(page->programCount, 1);
        QCOMPARE(deleted.size(), 0);
        QVERIFY(!page->valid);
        QVERIFY(waitForEditor(page->view()));
        // The editor reopens on the last typed column, the one that was rejected.
        QCOMPARE(page->view()->currentIndex(), page->model()->index(0, int(typed.size()) - 1));
    }

    void rejectedChangeOfAStoredProgramKeepsIt()
    {
        insertPrograms({"A|B|1|10", "C|D|1|10"});
        showPage();
        const QModelIndex location = page->model()->index(1, 0);
        page->view()->setCurrentIndex(location);
        // A rejected edit of an already stored row shows the warning only, with no removal
        // question.
        page->view()->edit(location);

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        enter(1, 0, QString());
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("The cell shouldn't be empty."));
        QTest::qWait(30);
        QCOMPARE(storedPrograms(), QStringList({"A|B|1|10", "C|D|1|10"}));
        // The rejected edit leaves the shown value at its stored "C", and the page stays valid.
        QCOMPARE(page->model()->index(1, 0).data().toString(), QStringLiteral("C"));
        QVERIFY(page->valid);
    }

    void escapeDoesNothing_data()
    {
        QTest::addColumn<int>("column");
        // Location is a text cell and Lower a limit cell; both must behave alike.
        QTest::newRow("Location") << 0;
        QTest::newRow("Lower") << 2;
    }

    void escapeDoesNothing()
    {
        QFETCH(int, column);
        insertPrograms({"A|B|1|10"});
        showPage();
        const QModelIndex cell = page->model()->index(0, column);
        page->view()->setCurrentIndex(cell);
        page->view()->edit(cell);
        QWidget *editor = openEditor(page->view());
        QVERIFY(editor);
        type(editor, QStringLiteral("7"));
        // Escape must neither close the editor nor drop the typed "7".
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::qWait(30);
        QCOMPARE(openEditor(page->view()), editor);
        QCOMPARE(lineOf(editor)->text(), QStringLiteral("7"));
    }

    void removalOfSomePrograms()
    {
        insertPrograms({"A|B|1|10", "C|D|1|10", "E|F|1|10", "G|H|1|10"});
        showPage();
        QSignalSpy deleted(page.get(), &ProgramEdit::progDelete);
        // Rows 0 and 2 are the programs A|B and E|F.
        selectRows({0, 2});
        QVERIFY(page->removeButton()->isEnabled());

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Delete"));
        QCOMPARE(answers.seen().at(0).text,
                 QStringLiteral("Delete the selected programs,the plans will also be changed.\nContinue?"));
        QCOMPARE(storedPrograms(), QStringList({"C|D|1|10", "G|H|1|10"}));
        QCOMPARE(page->programCount, 2);
        QCOMPARE(page->model()->rowCount(), 2);
        QCOMPARE(deleted.size(), 1);
        // Two programs remain, and that count is sent once for the whole removal.
        QCOMPARE(deleted.at(0).at(0).toInt(), 2);
    }

    // Where reasons are required: one question for all the programs removed, asked before any is;
    // Cancel removes none.
    void removalAsksOneReason_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("given") << "Wrong test point";
        QTest::newRow("cancelled") << QString();
    }

    void removalAsksOneReason()
    {
        QFETCH(QString, answer);
        insertPrograms({"A|B|1|10", "C|D|1|10", "E|F|1|10"});
        showPage();
        ChangeReason::setRequiredBySetting(true);
        QList<ChangeReason::Kind> asked;
        // Records each kind asked and returns the test's answer; a null answer stands for Cancel.
        ChangeReason::setAsker([&](ChangeReason::Kind kind) -> std::optional<QString> {
            asked << kind;
            // Nothing is removed while the question runs.
            if (count(QStringLiteral("program")) != 3)
                qWarning("removed before the reason was given");
            if (answer.isNull())
                return std::nullopt;
            return answer;
        });
        selectRows({0, 2});
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), 1);
        // One Deletion question covers both rows, after the single confirmation box.
        QCOMPARE(asked, QList<ChangeReason::Kind>({ChangeReason::Kind::Deletion}));
        QSqlQuery q(QStringLiteral("select Details from audit where Event = 'program removed' order by id"));
        QStringList reasons;
        while (q.next())
            reasons << QJsonDocument::fromJson(q.value(0).toString().toUtf8())
                           .object()
                           .value(QStringLiteral("reason"))
                           .toString();
        if (answer.isNull()) {
            QCOMPARE(storedPrograms(), QStringList({"A|B|1|10", "C|D|1|10", "E|F|1|10"}));
            QCOMPARE(page->model()->rowCount(), 3);
            QVERIFY(reasons.isEmpty());
        } else {
            QCOMPARE(storedPrograms(), QStringList({"C|D|1|10"}));
            // Each removed program has its own "program removed" entry, and both carry the one
            // reason.
            QCOMPARE(reasons, QStringList({answer, answer}));
        }
    }

    // A stored program's cell changed by keyboard: the change waits for its reason; cancelled,
    // the stored value stays and the typed one stays on screen.
    void cellChangeAsksItsReason_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("given") << "Typing error";
        QTest::newRow("cancelled") << QString();
    }

    void cellChangeAsksItsReason()
    {
        QFETCH(QString, answer);
        insertPrograms({"A|B|1|10", "C|D|1|10"});
        showPage();
        ChangeReason::setRequiredBySetting(true);
        int asked = 0;
        ChangeReason::setAsker([&](ChangeReason::Kind kind) -> std::optional<QString> {
            ++asked;
            if (kind != ChangeReason::Kind::Edit)
                qWarning("asked as another kind of change");
            if (answer.isNull())
                return std::nullopt;
            return answer;
        });
        // The Location of the second stored program.
        const QModelIndex location = page->model()->index(1, 0);
        page->view()->setCurrentIndex(location);
        page->view()->edit(location);
        enter(1, 0, QStringLiteral("Basin"));
        // Enter writes the cell of a stored program at once.
        QCOMPARE(asked, 1);
        if (QWidget *next = openEditor(page->view()))
            QTest::keyClick(next, Qt::Key_Escape);
        QTest::qWait(20);
        // Whether the reason was given or cancelled, the page shows "Basin".
        QCOMPARE(page->model()->index(1, 0).data().toString(), QStringLiteral("Basin"));
        // Leaving the row tries again what is still unwritten, and asks again.
        page->view()->setCurrentIndex(page->model()->index(0, 0));
        QTest::qWait(20);
        // A cancelled reason leaves the change unwritten, so leaving the row asks a second time. A
        // given reason was written at the first ask, so nothing is asked again.
        QCOMPARE(asked, answer.isNull() ? 2 : 1);
        QCOMPARE(storedPrograms().at(1), answer.isNull() ? QStringLiteral("C|D|1|10") : QStringLiteral("Basin|D|1|10"));
        QCOMPARE(page->model()->index(1, 0).data().toString(), QStringLiteral("Basin"));
    }

    void removalOfAllProgramsIsOneStatement()
    {
        insertPrograms({"A|B|1|10", "C|D|1|10", "E|F|1|10"});
        showPage();
        QSignalSpy deleted(page.get(), &ProgramEdit::progDelete);
        // All three selected: the page ends empty, progDelete sends 0, and adding is possible
        // again.
        page->view()->selectAll();

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(count(QStringLiteral("program")), 0);
        QCOMPARE(page->programCount, 0);
        QCOMPARE(page->model()->rowCount(), 0);
        QCOMPARE(deleted.size(), 1);
        QCOMPARE(deleted.at(0).at(0).toInt(), 0);
        QVERIFY(page->addButton()->isEnabled());
    }

    void removalAnsweredNoChangesNothing()
    {
        insertPrograms({"A|B|1|10", "C|D|1|10"});
        showPage();
        QSignalSpy deleted(page.get(), &ProgramEdit::progDelete);
        page->view()->selectAll();

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::No);
        page->removeButton()->click();
        QVERIFY(answers.waitDone());
        QCOMPARE(storedPrograms(), QStringList({"A|B|1|10", "C|D|1|10"}));
        QCOMPARE(deleted.size(), 0);
        // The refusal must not leave the delegate's signals blocked.
        QVERIFY(!page->view()->itemDelegate()->signalsBlocked());

        // The delegate still reports: a change after the refusal is stored and announced.
        QSignalSpy newSpy(page.get(), &ProgramEdit::progNew);
        const QModelIndex upper = page->model()->index(0, 3);
        page->view()->setCurrentIndex(upper);
        page->view()->edit(upper);
        enter(0, 3, QStringLiteral("20"));
        // Changing the Upper of a stored program emits progNew once and is written.
        QCOMPARE(newSpy.size(), 1);
        QCOMPARE(storedPrograms(), QStringList({"A|B|1|20", "C|D|1|10"}));
    }

    void atMost1999Programs()
    {
        QStringList rows;
        // 1998 programs, L1 to L1998, leave room for exactly one more.
        for (int i = 1; i <= 1998; ++i)
            rows.append(QStringLiteral("L%1|S|1|10").arg(i));
        insertPrograms(rows);
        showPage();
        QCOMPARE(page->programCount, 1998);
        QCOMPARE(page->model()->rowCount(), 1998);
        QVERIFY(page->addButton()->isEnabled());

        page->addButton()->click();
        QCOMPARE(page->programCount, 1999);
        // The 1999th program disables adding as soon as its Location makes the page valid, before
        // the row is written.
        enter(1998, 0, QStringLiteral("Zed"));
        QVERIFY(page->valid);
        QVERIFY(!page->addButton()->isEnabled());
        enter(1998, 1, QStringLiteral("Top"));
        enter(1998, 2, QStringLiteral("1"));
        enter(1998, 3, QStringLiteral("10"));
        // After all four cells the table holds 1999 rows, and choosing another row does not enable
        // adding.
        QCOMPARE(count(QStringLiteral("program")), 1999);
        QVERIFY(!page->addButton()->isEnabled());
        page->view()->selectRow(5);
        QVERIFY(!page->addButton()->isEnabled());

        // A page built over a full table starts with adding disabled.
        ProgramEdit full;
        QCOMPARE(full.programCount, 1999);
        QVERIFY(!full.addButton()->isEnabled());
    }

    void rejectionWhileInactiveDropsTheNewProgram()
    {
        insertPrograms({"A|B|1|10"});
        showPage();
        // The new row's first editor is open, with nothing typed yet.
        page->addButton()->click();
        QVERIFY(openEditor(page->view()));
        QCOMPARE(page->model()->rowCount(), 2);
        QCOMPARE(count(QStringLiteral("program")), 1);

        DialogAnswerer answers;
        answers.closeDialog(true);
        // Activating another window while the new row is still empty brings no dialog; the row is
        // dropped and the page is valid again.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::qWait(100);
        QVERIFY(answers.seen().isEmpty());
        QVERIFY(page->valid);
        QCOMPARE(storedPrograms(), QStringList({"A|B|1|10"}));
        // programCount is back to the single stored program.
        QCOMPARE(page->programCount, 1);
    }

    // Adding a program is one action and one entry, whichever key ends each cell: the row is
    // written once, complete, with every value in its "added" entry.
    void addingAProgramIsOneEntry_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("Return") << "Return";
        QTest::newRow("Tab") << "Tab";
        QTest::newRow("focus moved away, no key") << "focus";
    }

    void addingAProgramIsOneEntry()
    {
        QFETCH(QString, leave);
        insertPrograms({"Sink|Tap|1|10"});
        showPage();
        page->addButton()->click();
        const QStringList cells = {"Drain", "Grid", "10", "100"};
        for (int column = 0; column < cells.size(); ++column) {
            QWidget *editor = waitForEditor(page->view());
            QVERIFY2(editor, qPrintable(cells.at(column)));
            QCOMPARE(page->view()->currentIndex(), page->model()->index(1, column));
            type(editor, cells.at(column));
            // The QPointer becomes null if the editor is deleted, so the wait below accepts an
            // editor that is either hidden or destroyed.
            QPointer<QWidget> watched(editor);
            // Each cell is ended by Return, by Tab on the line edit, or by moving focus to the
            // view with no key at all.
            if (leave == QLatin1String("Return"))
                QTest::keyClick(editor, Qt::Key_Return);
            else if (leave == QLatin1String("Tab"))
                QTest::keyClick(lineOf(editor), Qt::Key_Tab);
            else
                page->view()->setFocus(Qt::MouseFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(!watched || watched->isHidden(), 10000);
            QTest::qWait(20);
            // No audit entry is written before the last cell.
            if (column < 3)
                QCOMPARE(programEntries(), QStringList());
        }
        QCOMPARE(storedPrograms(), QStringList({"Sink|Tap|1|10", "Drain|Grid|10|100"}));
        // Exactly one entry, holding all four values and empty Notes.
        QCOMPARE(programEntries(), QStringList({"program added|program 2|Drain,Grid,10,100,"}));
        QCOMPARE(page->heldRow(), -1);

        // A later edit of the stored program is an entry of its own, one per cell.
        QWidget *open = openEditor(page->view());
        // Only Tab leaves an editor open, on Notes; otherwise the Notes cell is opened here.
        if (open) {
            // Tab went on to Notes.
            type(open, QStringLiteral("wet"));
            pressEnter(open);
        } else {
            const QModelIndex notes = page->model()->index(1, 4);
            page->view()->setCurrentIndex(notes);
            page->view()->edit(notes);
            QWidget *editor = waitForEditor(page->view());
            QVERIFY(editor);
            type(editor, QStringLiteral("wet"));
            pressEnter(editor);
        }
        // The Notes change adds a second entry holding the full new values.
        QCOMPARE(programEntries(), QStringList({"program added|program 2|Drain,Grid,10,100,",
                                                "program changed|program 2|Drain,Grid,10,100,wet"}));
    }

    // A new program left half-typed is not lost: it waits in the page while the user is away, and
    // whatever would drop it from the page (the page closing, the table read again after a change
    // elsewhere, another program added) writes it as it stands, with its one "added" entry.
    void aProgramLeftHalfTypedIsKeptAsTyped_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("page closed") << "close";
        QTest::newRow("table read again") << "reload";
        QTest::newRow("another program added") << "add";
        QTest::newRow("another row chosen") << "other row";
    }

    void aProgramLeftHalfTypedIsKeptAsTyped()
    {
        QFETCH(QString, then);
        insertPrograms({"Sink|Tap|1|10"});
        showPage();
        page->addButton()->click();
        // Location and Surface are typed; the Lower editor is left open.
        enter(1, 0, QStringLiteral("Drain"));
        enter(1, 1, QStringLiteral("Grid"));
        QVERIFY(waitForEditor(page->view()));

        // The user turns to another window; the empty Lower is left without a word.
        DialogAnswerer answers;
        answers.closeDialog(true);
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::qWait(100);
        QVERIFY(answers.seen().isEmpty());
        // The held row shows Drain, Grid and empty limits, and nothing is written.
        QCOMPARE(modelRow(1), QStringLiteral("Drain|Grid||"));
        QCOMPARE(storedPrograms(), QStringList({"Sink|Tap|1|10"}));
        QCOMPARE(programEntries(), QStringList());

        // Each branch drops the held row from the page in a different way. It destroys the page,
        // reloads the table, adds another program (which becomes held at row 2), or moves to row
        // 0.
        if (then == QLatin1String("close")) {
            page.reset();
        } else if (then == QLatin1String("reload")) {
            page->loadData();
        } else if (then == QLatin1String("add")) {
            page->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(page.get()));
            page->addButton()->click();
            QVERIFY(waitForEditor(page->view()));
            QCOMPARE(page->heldRow(), 2);
        } else {
            page->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(page.get()));
            page->view()->setCurrentIndex(page->model()->index(0, 1));
        }
        // Each way writes the row as typed, with empty limits and one added entry.
        QCOMPARE(storedPrograms(), QStringList({"Sink|Tap|1|10", "Drain|Grid||"}));
        QCOMPARE(programEntries(), QStringList({"program added|program 2|Drain,Grid,,,"}));
    }

    void quotesInTextsAreJustCharacters()
    {
        // Texts that reached the table by other ways than this editor's validator.
        insertPrograms({"O'Hara|B'|1|10"});
        showPage();
        const QModelIndex upper = page->model()->index(0, 3);
        page->view()->setCurrentIndex(upper);
        page->view()->edit(upper);
        // Only Upper is changed, and the quoted Location and Surface must be stored back
        // unchanged.
        enter(0, 3, QStringLiteral("30"));
        QCOMPARE(storedPrograms(), QStringList({"O'Hara|B'|1|30"}));
    }
};

QTEST_MAIN(TestEditorsProgramEdit)
#include "test_editors_programedit.moc"
