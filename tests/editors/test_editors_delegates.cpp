/*
 * Exercises the cell editors of three tables through their delegates: ComboxDelegate for program
 * cells, LineDelegate for user cells and GLineEditDelegate for plan names. Each data row seeds the
 * default database with plain SQL, opens a QSqlTableModel on the table, creates the delegate's
 * editor directly, puts text into it and calls setModelData. It then checks the signals the
 * delegate emitted and the rows the database holds afterwards. init and cleanup give every row of
 * every test its own data directory and database, so rows written by one case never reach the
 * next. Validators and the byte-overflow signal are tested on editors built over a plain
 * QStandardItemModel, with no database involved.
 */
#include "editors/comboxdelegate.h"
#include "editors/glineeditdelegate.h"
#include "editors/linedelegate.h"
#include "tests/editors/editortesthelpers.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSqlTableModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QValidator>
#include <QtTest>
#include <memory>

using namespace EditorTest;

namespace {

// "Location|Surface|Lower|Upper"; an empty piece is an unset cell (an empty Location, as a new
// program has it, is the empty text).
void insertPrograms(const QStringList &rows)
{
    // The statement is prepared once and rebound on each exec. addBindValue fills the four
    // placeholders in order: Location, Surface, Lower_ID, Upper_ID.
    QSqlQuery q;
    q.prepare(QStringLiteral("insert into program (Location, Surface, Lower_ID, Upper_ID) values (?, ?, ?, ?)"));
    for (const QString &row : rows) {
        const QStringList f = row.split(QLatin1Char('|'));
        // A failed QCOMPARE returns only from this helper, so a badly formed row stops the seeding
        // but the calling test goes on.
        QCOMPARE(f.size(), 4);
        q.addBindValue(f.at(0));
        for (int i = 1; i < 4; ++i)
            q.addBindValue(f.at(i).isEmpty() ? QVariant() : QVariant(f.at(i)));
        QVERIFY(q.exec());
    }
}

QStringList storedPrograms()
{
    QStringList rows;
    // coalesce turns NULL into '', so an unset cell and an empty text both appear as an empty
    // piece in the "A|B||" form that the expected lists use.
    QSqlQuery q(QStringLiteral("select coalesce(Location, ''), coalesce(Surface, ''), coalesce(Lower_ID, ''), "
                               "coalesce(Upper_ID, '') from program"));
    while (q.next())
        rows.append(QStringList({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                 q.value(3).toString()})
                        .join(QLatin1Char('|')));
    return rows;
}

QStringList storedUsers()
{
    QStringList names;
    // Only the first column, the user name, is collected, in the order the query returns the rows.
    QSqlQuery q(QStringLiteral("select * from userid"));
    while (q.next())
        names.append(q.value(0).toString());
    return names;
}

// Returns n different CJK characters starting at U+4E00; each takes two bytes in GBK, so 15 make
// 30 bytes and 16 make 32.
QString chinese(int characters)
{
    QString s;
    for (int i = 0; i < characters; ++i)
        s.append(QChar(0x4e00 + i));
    return s;
}

}

class TestEditorsDelegates : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;

private slots:
    // QtTest runs init before each test function and each data row, so every case starts from an
    // empty default database.
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->openDefaultDatabase();
    }

    void cleanup()
    {
        // The database is closed before the data directory object is destroyed.
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    // The tests address Location, Surface, Lower, Upper and Notes as columns 0 to 4. The rows use
    // code 0 for an empty cell, 1 for a duplicate of all four key cells, 2 for a Lower/Upper
    // conflict and 3 for a name over 30 GBK bytes. A refused edit leaves the table exactly as it
    // was.
    void programCellRules_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code"); // -1: stored
        QTest::addColumn<QStringList>("after");

        const QString loc30 = chinese(15);
        const QString loc32 = chinese(16);
        QTest::newRow("empty Location")
            << QStringList({"|||"}) << 0 << 0 << "" << 0 << QStringList({"|||"});
        QTest::newRow("blank Location counts as empty")
            << QStringList({"|||"}) << 0 << 0 << "   " << 0 << QStringList({"|||"});
        QTest::newRow("empty Surface")
            << QStringList({"A|||"}) << 0 << 1 << "" << 0 << QStringList({"A|||"});
        QTest::newRow("empty Lower")
            << QStringList({"A|B||"}) << 0 << 2 << "" << 0 << QStringList({"A|B||"});
        QTest::newRow("empty Upper")
            << QStringList({"A|B|1|"}) << 0 << 3 << "" << 0 << QStringList({"A|B|1|"});
        QTest::newRow("Location of letters, digits and . # ( ) -")
            << QStringList({"|||"}) << 0 << 0 << "Drain #2 (north)-a.b" << -1 << QStringList({"Drain #2 (north)-a.b|||"});
        QTest::newRow("Location trimmed")
            << QStringList({"|||"}) << 0 << 0 << "  Sink " << -1 << QStringList({"Sink|||"});
        QTest::newRow("15 Chinese characters are 30 bytes")
            << QStringList({"|||"}) << 0 << 0 << loc30 << -1 << QStringList({loc30 + "|||"});
        QTest::newRow("16 Chinese characters are 32 bytes")
            << QStringList({"|||"}) << 0 << 0 << loc32 << 3 << QStringList({"|||"});
        QTest::newRow("Surface over 30 bytes")
            << QStringList({"A|||"}) << 0 << 1 << loc32 << 3 << QStringList({"A|||"});
        QTest::newRow("Lower 0 becomes 1")
            << QStringList({"A|B||"}) << 0 << 2 << "0" << -1 << QStringList({"A|B|1|"});
        // A typed 0 is stored as 1 and skips the order check, so Lower 1 next to Upper 1 is kept,
        // while Lower 5 typed against Upper 5 is refused.
        QTest::newRow("Lower 0 becomes 1 without comparing")
            << QStringList({"A|B||1"}) << 0 << 2 << "0" << -1 << QStringList({"A|B|1|1"});
        QTest::newRow("Lower while Upper is empty")
            << QStringList({"A|B||"}) << 0 << 2 << "9999" << -1 << QStringList({"A|B|9999|"});
        // Upper must be strictly above Lower. When the edited limit was empty and the new value
        // conflicts, the typed value is not stored and the other limit is emptied: 0 becomes 1,
        // which is not above Lower 1, so Lower is cleared.
        QTest::newRow("Upper 0 becomes 1, not above Lower 1")
            << QStringList({"A|B|1|"}) << 0 << 3 << "0" << 2 << QStringList({"A|B||"});
        QTest::newRow("Upper 0 becomes 1 above an empty Lower")
            << QStringList({"A|B||"}) << 0 << 3 << "0" << -1 << QStringList({"A|B||1"});
        QTest::newRow("Lower 5 after Upper 5 empties Upper")
            << QStringList({"A|B||5"}) << 0 << 2 << "5" << 2 << QStringList({"A|B||"});
        QTest::newRow("Upper 5 after Lower 5 empties Lower")
            << QStringList({"A|B|5|"}) << 0 << 3 << "5" << 2 << QStringList({"A|B||"});
        QTest::newRow("Upper below Lower empties Lower")
            << QStringList({"A|B|10|"}) << 0 << 3 << "5" << 2 << QStringList({"A|B||"});
        // When the edited limit already held a value, a conflict changes nothing: both old limits
        // stay.
        QTest::newRow("changed Lower above Upper keeps both")
            << QStringList({"A|B|5|10"}) << 0 << 2 << "20" << 2 << QStringList({"A|B|5|10"});
        QTest::newRow("changed Upper below Lower keeps both")
            << QStringList({"A|B|5|10"}) << 0 << 3 << "4" << 2 << QStringList({"A|B|5|10"});
        QTest::newRow("leading zeros stored as typed")
            << QStringList({"A|B||0100"}) << 0 << 2 << "0050" << -1 << QStringList({"A|B|0050|0100"});
        // Limits are stored as the typed text but compared as numbers: 0049 is below 0050, so the
        // rule for an empty edited limit empties Lower.
        QTest::newRow("leading zeros compared as numbers")
            << QStringList({"A|B|0050|"}) << 0 << 3 << "0049" << 2 << QStringList({"A|B||"});
        QTest::newRow("0100 is above 50")
            << QStringList({"A|B|50|"}) << 0 << 3 << "0100" << -1 << QStringList({"A|B|50|0100"});
        // The key check runs only once all four key cells are set (see the Surface-still-empty
        // row). It compares the stored texts exactly, so "010" differs from "10" and "a" differs
        // from "A".
        QTest::newRow("same four values as another program")
            << QStringList({"A|B|1|10", "A|B|1|"}) << 1 << 3 << "10" << 1 << QStringList({"A|B|1|10", "A|B|1|"});
        QTest::newRow("same four values, last key cell Location")
            << QStringList({"A|B|1|10", "|B|1|10"}) << 1 << 0 << "A" << 1 << QStringList({"A|B|1|10", "|B|1|10"});
        QTest::newRow("changed so that it equals another")
            << QStringList({"A|B|1|10", "C|B|1|10"}) << 1 << 0 << "A" << 1 << QStringList({"A|B|1|10", "C|B|1|10"});
        QTest::newRow("key compares stored texts: 010 is not 10")
            << QStringList({"A|B|1|10", "A|B|1|"}) << 1 << 3 << "010" << -1 << QStringList({"A|B|1|10", "A|B|1|010"});
        QTest::newRow("key is case-sensitive")
            << QStringList({"A|B|1|10", "|B|1|10"}) << 1 << 0 << "a" << -1 << QStringList({"A|B|1|10", "a|B|1|10"});
        // Entering a cell's unchanged text passes, even though the row already has an identical
        // twin.
        QTest::newRow("unchanged Location of a row with a twin")
            << QStringList({"A|B|1|10", "A|B|1|10"}) << 1 << 0 << "A" << -1 << QStringList({"A|B|1|10", "A|B|1|10"});
        QTest::newRow("Surface still empty: no key check")
            << QStringList({"A||1|10", "C||1|10"}) << 1 << 0 << "A" << -1 << QStringList({"A||1|10", "A||1|10"});
        QTest::newRow("a quote finds its twin")
            << QStringList({"O'Hara|B|1|10", "O'Hara|B|1|"}) << 1 << 3 << "10" << 1
            << QStringList({"O'Hara|B|1|10", "O'Hara|B|1|"});
        // setText bypasses the Location validator, which refuses quotes. The key comparison treats
        // the quotes as ordinary characters, so this text matches no row and is stored as typed.
        QTest::newRow("a quote cannot turn the key check into a match-all")
            << QStringList({"A|B|1|10", "Z|B|1|10"}) << 1 << 0 << "Z' or '1'='1" << -1
            << QStringList({"A|B|1|10", "Z' or '1'='1|B|1|10"});
    }

    void programCellRules()
    {
        QFETCH(QStringList, before);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QStringList, after);

        insertPrograms(before);
        QSqlTableModel model;
        model.setTable(QStringLiteral("program"));
        QVERIFY(model.select());
        QTableView view;
        view.setModel(&model);
        ComboxDelegate delegate;
        QSignalSpy invalid(&delegate, &ComboxDelegate::itemInvalid);
        QSignalSpy exited(&delegate, &ComboxDelegate::exitEditor);
        QSignalSpy next(&delegate, &ComboxDelegate::editNextColumn);
        QSignalSpy entered(&delegate, &ComboxDelegate::enterEditor);

        const QModelIndex index = model.index(row, column);
        const QString old = index.data().toString();
        // The editor is created directly instead of through the view's edit trigger, so
        // setModelData runs synchronously and the spies can be read right away.
        std::unique_ptr<QWidget> editor(delegate.createEditor(view.viewport(), QStyleOptionViewItem(), index));
        delegate.setEditorData(editor.get(), index);
        // setEditorData announces the start of editing with exactly one enterEditor.
        QCOMPARE(entered.size(), 1);
        // Location and Surface get editable combos and the limits get line edits; either one must
        // start with the cell's current text.
        if (auto *combo = qobject_cast<QComboBox *>(editor.get())) {
            QCOMPARE(combo->currentText(), old);
            combo->setEditText(text);
        } else {
            auto *edit = qobject_cast<QLineEdit *>(editor.get());
            QVERIFY(edit);
            QCOMPARE(edit->text(), old);
            edit->setText(text);
        }
        delegate.setModelData(editor.get(), &model, index);

        // An accepted edit emits exitEditor and editNextColumn once each. A refused one emits only
        // itemInvalid, carrying the old text as argument 1 and the code as argument 2; argument 0
        // is not checked.
        if (code < 0) {
            QCOMPARE(invalid.size(), 0);
            QCOMPARE(exited.size(), 1);
            QCOMPARE(next.size(), 1);
        } else {
            QCOMPARE(invalid.size(), 1);
            QCOMPARE(invalid.at(0).at(1).toString(), old);
            QCOMPARE(invalid.at(0).at(2).toInt(), code);
            QCOMPARE(exited.size(), 0);
            QCOMPARE(next.size(), 0);
        }
        QCOMPARE(storedPrograms(), after);
    }

    // Program notes keep their leading and trailing blanks, unlike user notes, and the edit ends
    // with exitEditor but no editNextColumn.
    void programNotesAreStoredAsTyped()
    {
        insertPrograms({"A|B|1|10"});
        QSqlTableModel model;
        model.setTable(QStringLiteral("program"));
        QVERIFY(model.select());
        QTableView view;
        view.setModel(&model);
        ComboxDelegate delegate;
        QSignalSpy exited(&delegate, &ComboxDelegate::exitEditor);
        QSignalSpy next(&delegate, &ComboxDelegate::editNextColumn);
        const QModelIndex index = model.index(0, 4);
        std::unique_ptr<QWidget> editor(delegate.createEditor(view.viewport(), QStyleOptionViewItem(), index));
        qobject_cast<QLineEdit *>(editor.get())->setText(QStringLiteral(" near the door "));
        delegate.setModelData(editor.get(), &model, index);
        QCOMPARE(exited.size(), 1);
        QCOMPARE(next.size(), 0);
        QCOMPARE(cellText(QStringLiteral("select Notes from program")), QStringLiteral(" near the door "));
    }

    // The combo offers each distinct Location text once, in row order and case-sensitively, so
    // "Sink" and "sink" are both listed. setEditorData selects the current cell's entry (index 2
    // for "sink"), while the completer matches regardless of case.
    void comboOffersTheColumnsTexts()
    {
        insertPrograms({"Sink|Tap|1|10", "Drain|Grid|1|10", "Sink|Handle|1|10", "sink|Tap|2|10"});
        QSqlTableModel model;
        model.setTable(QStringLiteral("program"));
        QVERIFY(model.select());
        QTableView view;
        view.setModel(&model);
        ComboxDelegate delegate;
        const QModelIndex index = model.index(3, 0);
        std::unique_ptr<QWidget> editor(delegate.createEditor(view.viewport(), QStyleOptionViewItem(), index));
        auto *combo = qobject_cast<QComboBox *>(editor.get());
        QVERIFY(combo);
        QVERIFY(combo->isEditable());
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        QCOMPARE(items, QStringList({"Sink", "Drain", "sink"}));
        delegate.setEditorData(combo, index);
        QCOMPARE(combo->currentIndex(), 2);
        QVERIFY(combo->completer());
        QCOMPARE(combo->completer()->caseSensitivity(), Qt::CaseInsensitive);
    }

    // Row −1 appends a new row whose empty name exists only in the model's cache until the edit
    // commits. The rows use code 0 for an empty name, 1 for a name another user already has and 2
    // for a name over 10 GBK bytes.
    void userCellRules_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("row"); // -1: a new row added at the end
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code"); // -1: stored
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("cached"); // what the model shows in the cell afterwards

        QTest::newRow("new name") << QStringList({"Ann"}) << -1 << 0 << "Bob" << -1 << QStringList({"Ann", "Bob"}) << "Bob";
        QTest::newRow("new name trimmed") << QStringList({"Ann"}) << -1 << 0 << " Bob " << -1 << QStringList({"Ann", "Bob"}) << "Bob";
        // A refused new row is never written to the table, so only "Ann" remains.
        QTest::newRow("empty new name") << QStringList({"Ann"}) << -1 << 0 << "" << 0 << QStringList({"Ann"}) << "";
        QTest::newRow("emptied name") << QStringList({"Ann"}) << 0 << 0 << "" << 0 << QStringList({"Ann"}) << "";
        // For a refused duplicate, the model's cell shows the typed name while the table keeps the
        // old rows; for a refused over-long rename, the cell shows the old name.
        QTest::newRow("duplicate new name") << QStringList({"Ann"}) << -1 << 0 << "Ann" << 1 << QStringList({"Ann"}) << "Ann";
        QTest::newRow("renamed to another's name") << QStringList({"Ann", "Bob"}) << 1 << 0 << "Ann" << 1
                                                   << QStringList({"Ann", "Bob"}) << "Ann";
        QTest::newRow("same name again") << QStringList({"Ann", "Bob"}) << 1 << 0 << "Bob" << -1
                                         << QStringList({"Ann", "Bob"}) << "Bob";
        // The duplicate check for user names is case-sensitive, so "ANN" is stored next to "Ann".
        QTest::newRow("differs in case only") << QStringList({"Ann"}) << -1 << 0 << "ANN" << -1
                                              << QStringList({"Ann", "ANN"}) << "ANN";
        QTest::newRow("5 Chinese characters are 10 bytes") << QStringList() << -1 << 0 << chinese(5) << -1
                                                           << QStringList({chinese(5)}) << chinese(5);
        QTest::newRow("6 Chinese characters are 12 bytes") << QStringList() << -1 << 0 << chinese(6) << 2
                                                           << QStringList() << "";
        QTest::newRow("too long rename writes nothing") << QStringList({"Ann"}) << 0 << 0 << chinese(6) << 2
                                                        << QStringList({"Ann"}) << "Ann";
        // User notes are trimmed before they are stored; program notes are not.
        QTest::newRow("notes") << QStringList({"Ann"}) << 0 << 1 << " shift B " << -1 << QStringList({"Ann"}) << "shift B";
    }

    void userCellRules()
    {
        QFETCH(QStringList, before);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QStringList, after);
        QFETCH(QString, cached);

        QSqlQuery insert;
        // The userid table takes two values per row, name and notes; each seeded user gets empty
        // notes.
        insert.prepare(QStringLiteral("insert into userid values (?, '')"));
        for (const QString &name : before) {
            insert.addBindValue(name);
            QVERIFY(insert.exec());
        }
        QSqlTableModel model;
        model.setTable(QStringLiteral("userid"));
        QVERIFY(model.select());
        if (row < 0) {
            // The new row goes at the end, and its name is set to an empty text in the model
            // before the view edits it.
            row = model.rowCount();
            QVERIFY(model.insertRow(row));
            QVERIFY(model.setData(model.index(row, 0), QStringLiteral("")));
        }
        QTableView view;
        view.setModel(&model);
        LineDelegate delegate;
        QSignalSpy invalid(&delegate, &LineDelegate::itemInvalid);
        QSignalSpy exited(&delegate, &LineDelegate::exitEditor);

        const QModelIndex index = model.index(row, column);
        const QString old = index.data().toString();
        std::unique_ptr<QWidget> editor(delegate.createEditor(view.viewport(), QStyleOptionViewItem(), index));
        delegate.setEditorData(editor.get(), index);
        qobject_cast<QLineEdit *>(editor.get())->setText(text);
        delegate.setModelData(editor.get(), &model, index);

        if (code < 0) {
            QCOMPARE(invalid.size(), 0);
            QCOMPARE(exited.size(), 1);
        } else {
            QCOMPARE(invalid.size(), 1);
            QCOMPARE(invalid.at(0).at(1).toString(), old);
            QCOMPARE(invalid.at(0).at(2).toInt(), code);
            QCOMPARE(exited.size(), 0);
        }
        QCOMPARE(storedUsers(), after);
        QCOMPARE(model.index(row, column).data().toString(), cached);
    }

    // validate may edit the text in place. For names, characters the meter refuses are removed and
    // the input is still Acceptable. Limits take at most four ASCII digits, and an empty limit is
    // Acceptable. An empty Location is only Intermediate. Notes refuse commas and both kinds of
    // quotes.
    void validators_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        // The text the editor keeps: the meter refuses other characters in names, so they are
        // dropped (and named to the user) rather than refusing the whole input. Null: unchanged.
        QTest::addColumn<QString>("kept");

        const int ok = QValidator::Acceptable;
        const int no = QValidator::Invalid;
        const int partial = QValidator::Intermediate;
        QTest::newRow("user name of 10 letters") << "userName" << "abcdefghij" << ok << QString();
        QTest::newRow("user name of 11 letters") << "userName" << "abcdefghijk" << no << QString();
        QTest::newRow("user name in Chinese") << "userName" << "张三" << ok << QString();
        QTest::newRow("user name with underscore and digits") << "userName" << "op_7" << ok << QString();
        QTest::newRow("user name with a blank") << "userName" << "a b" << ok << QStringLiteral("ab");
        QTest::newRow("user name with a quote") << "userName" << "O'Neil" << ok << QStringLiteral("ONeil");
        QTest::newRow("user notes of 100") << "userNotes" << QString(100, QLatin1Char('n')) << ok << QString();
        QTest::newRow("user notes of 101") << "userNotes" << QString(101, QLatin1Char('n')) << no << QString();
        QTest::newRow("user notes with a comma") << "userNotes" << "a,b" << no << QString();
        QTest::newRow("user notes with an apostrophe") << "userNotes" << "it's" << no << QString();
        QTest::newRow("user notes with a quotation mark") << "userNotes" << "say \"hi\"" << no << QString();
        QTest::newRow("user notes with blanks and Chinese") << "userNotes" << "夜班 B; #2" << ok << QString();
        QTest::newRow("Location with its punctuation") << "location" << "Drain #2 (north)-a.b" << ok << QString();
        QTest::newRow("Location of 30") << "location" << QString(30, QLatin1Char('x')) << ok << QString();
        QTest::newRow("Location of 31") << "location" << QString(31, QLatin1Char('x')) << no << QString();
        QTest::newRow("Location in Chinese") << "location" << "地漏 #1" << ok << QString();
        QTest::newRow("Location with a quote") << "location" << "O'Hara" << no << QString();
        QTest::newRow("Location with a slash") << "location" << "a/b" << no << QString();
        QTest::newRow("Location with a comma") << "location" << "a,b" << no << QString();
        QTest::newRow("Location empty") << "location" << "" << partial << QString();
        QTest::newRow("limit of 4 digits") << "limit" << "9999" << ok << QString();
        QTest::newRow("limit of 5 digits") << "limit" << "10000" << no << QString();
        QTest::newRow("limit with leading zeros") << "limit" << "0050" << ok << QString();
        QTest::newRow("limit negative") << "limit" << "-1" << no << QString();
        QTest::newRow("limit with a letter") << "limit" << "12a" << no << QString();
        QTest::newRow("limit in full-width digits") << "limit" << "１２" << no << QString();
        QTest::newRow("limit empty") << "limit" << "" << ok << QString();
        QTest::newRow("program notes with an apostrophe") << "programNotes" << "it's" << no << QString();
        QTest::newRow("program notes of 100") << "programNotes" << QString(100, QLatin1Char('n')) << ok << QString();
        QTest::newRow("plan name of 30") << "planName" << QString(30, QLatin1Char('p')) << ok << QString();
        QTest::newRow("plan name of 31") << "planName" << QString(31, QLatin1Char('p')) << no << QString();
        QTest::newRow("plan name with a blank") << "planName" << "Plan 1" << ok << QStringLiteral("Plan1");
        QTest::newRow("plan name in Chinese") << "planName" << "早班计划" << ok << QString();
        QTest::newRow("plan name with a quote") << "planName" << "a'b" << ok << QStringLiteral("ab");
    }

    void validators()
    {
        QFETCH(QString, editor);
        QFETCH(QString, text);
        QFETCH(int, state);

        // A 1 × 5 model is enough for the delegates to choose an editor by column index, without
        // any database.
        QStandardItemModel model(1, 5);
        QTableView view;
        view.setModel(&model);
        LineDelegate users;
        ComboxDelegate programs;
        GLineEditDelegate plans;
        const QStyleOptionViewItem option;
        std::unique_ptr<QWidget> w;
        // User name is column 0 and user notes column 1 of LineDelegate. Location, limit and
        // program notes are columns 0, 3 and 4 of ComboxDelegate, and any other name uses column 0
        // of GLineEditDelegate for plan names.
        if (editor == QLatin1String("userName"))
            w.reset(users.createEditor(view.viewport(), option, model.index(0, 0)));
        else if (editor == QLatin1String("userNotes"))
            w.reset(users.createEditor(view.viewport(), option, model.index(0, 1)));
        else if (editor == QLatin1String("location"))
            w.reset(programs.createEditor(view.viewport(), option, model.index(0, 0)));
        else if (editor == QLatin1String("limit"))
            w.reset(programs.createEditor(view.viewport(), option, model.index(0, 3)));
        else if (editor == QLatin1String("programNotes"))
            w.reset(programs.createEditor(view.viewport(), option, model.index(0, 4)));
        else
            w.reset(plans.createEditor(view.viewport(), option, model.index(0, 0)));
        QLineEdit *edit = lineOf(w.get());
        QVERIFY(edit);
        QVERIFY(edit->validator());
        QFETCH(QString, kept);
        int pos = 0;
        const QString typed = text;
        // validate takes the text by reference. A null kept value means the text must come back
        // unchanged; otherwise it must equal the stripped form.
        QCOMPARE(int(edit->validator()->validate(text, pos)), state);
        QCOMPARE(text, kept.isNull() ? typed : kept);
    }

    // Character limits and byte limits are separate. Five Han characters and an 'a' are only six
    // characters, so the validator lets them in, but they make 11 GBK bytes, one over the user
    // limit of 10; likewise 31 bytes is one over the Location limit of 30.
    void overflowWhileTyping_data()
    {
        QTest::addColumn<bool>("program");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("overflows");
        QTest::newRow("user name of 10 bytes") << false << chinese(5) << 0;
        QTest::newRow("user name of 11 bytes") << false << (chinese(5) + "a") << 1;
        QTest::newRow("Location of 30 bytes") << true << chinese(15) << 0;
        QTest::newRow("Location of 31 bytes") << true << (chinese(15) + "a") << 1;
    }

    void overflowWhileTyping()
    {
        QFETCH(bool, program);
        QFETCH(QString, text);
        QFETCH(int, overflows);
        QStandardItemModel model(1, 5);
        QTableView view;
        view.setModel(&model);
        LineDelegate users;
        ComboxDelegate programs;
        QSignalSpy userSpy(&users, &LineDelegate::nameOverflow);
        QSignalSpy programSpy(&programs, &ComboxDelegate::nameOverflow);
        std::unique_ptr<QWidget> w(program ? programs.createEditor(view.viewport(), QStyleOptionViewItem(), model.index(0, 0))
                                           : users.createEditor(view.viewport(), QStyleOptionViewItem(), model.index(0, 0)));
        // Typing one character at a time makes the signal fire as the limit is crossed, and the
        // full text stays in the editor: overflow is reported, not blocked.
        type(w.get(), text);
        QCOMPARE(lineOf(w.get())->text(), text);
        QCOMPARE(int((program ? programSpy : userSpy).size()), overflows);
    }
};

QTEST_MAIN(TestEditorsDelegates)
#include "test_editors_delegates.moc"
