/*
 * Tests MyItemDelegate in the record table: the word and coloured square it paints in column 6,
 * the editor it builds for each column with the entries and current item of its combo box, and how
 * edited text reaches the model and the database. The recordLikeModel helper fills one column of a
 * 13-column QStandardItemModel, and comboEntries reads a combo box's items in order. The painting
 * tests render into QImage buffers and compare them pixel by pixel with text drawn by hand. The
 * last two tests drive the whole record page through the fixture, so each calls fx.open() before
 * fx.build() and fx.close() at the end.
 */
#include "recordfixture.h"
#include "records/myitemdelegate.h"

#include <QComboBox>
#include <QCompleter>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

namespace {

// A model shaped like the record table with the given column texts.
std::unique_ptr<QStandardItemModel> recordLikeModel(int column, const QStringList &values)
{
    // Always 13 columns, so an index up to column 12 (the notes test) is valid. There is one row
    // per value, and only the given column gets text; every other cell stays empty.
    auto model = std::make_unique<QStandardItemModel>(int(values.size()), 13);
    for (int row = 0; row < values.size(); ++row)
        model->setData(model->index(row, column), values.at(row));
    return model;
}

QStringList comboEntries(const QComboBox *combo)
{
    // Item texts are kept in combo order, so comparisons check order and repeats, not only
    // membership.
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

}

class TestRecordsDelegate : public QObject
{
    Q_OBJECT
private:
    // Shared by all slots, but only the two whole-page tests open and close it.
    RecordPageFixture fx;

private slots:
    void resultPainting_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QColor>("marker");
        QTest::addColumn<QRect>("cell");
        // Columns: the stored code, whether the cell is selected, the word resultWord must give,
        // the square's colour and the cell rectangle. The offset rows check that everything is
        // drawn relative to option.rect and not at the image origin.
        QTest::newRow("pass") << QVariant(0) << false << " Pass" << QColor(Qt::green) << QRect(0, 0, 200, 30);
        QTest::newRow("caution") << QVariant(1) << false << " Caution" << QColor(Qt::yellow) << QRect(0, 0, 200, 30);
        QTest::newRow("fail") << QVariant(2) << false << " Fail" << QColor(Qt::red) << QRect(0, 0, 200, 30);
        QTest::newRow("fail, offset cell") << QVariant(2) << false << " Fail" << QColor(Qt::red) << QRect(17, 41, 151, 25);
        QTest::newRow("pass selected") << QVariant(0) << true << " Pass" << QColor(Qt::green) << QRect(0, 0, 200, 30);
        QTest::newRow("caution selected, offset") << QVariant(1) << true << " Caution" << QColor(Qt::yellow)
                                                  << QRect(9, 3, 120, 21);
        // Codes outside 0 to 2 give "Wrong!" and an invalid QColor, which turns off the square
        // check below.
        QTest::newRow("code 3") << QVariant(3) << false << "Wrong!" << QColor() << QRect(0, 0, 200, 30);
        QTest::newRow("code 255 selected") << QVariant(255) << true << "Wrong!" << QColor() << QRect(0, 0, 200, 30);
    }

    void resultPainting()
    {
        QFETCH(QVariant, code);
        QFETCH(bool, selected);
        QFETCH(QString, word);
        QFETCH(QColor, marker);
        QFETCH(QRect, cell);

        // The static word is checked on its own before anything is painted.
        QCOMPARE(MyItemDelegate::resultWord(code.toInt()), word);
        // The code is stored as the row's QVariant as given (an int), replacing the empty text the
        // helper put there.
        auto model = recordLikeModel(6, {QString()});
        model->setData(model->index(0, 6), code);

        MyItemDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = cell;
        option.state = QStyle::State_Enabled | QStyle::State_Active;
        if (selected)
            option.state |= QStyle::State_Selected;
        // A fixed palette, so the expected pixels do not depend on the platform's theme colours.
        QPalette palette;
        palette.setColor(QPalette::Highlight, QColor(10, 20, 200));
        palette.setColor(QPalette::HighlightedText, QColor(250, 250, 250));
        palette.setColor(QPalette::WindowText, QColor(30, 30, 30));
        option.palette = palette;

        const QColor background(Qt::white);
        // 240x80 is larger than every cell in the data (the largest reaches x 168 and y 66), so
        // some pixels lie outside the cell and must stay untouched.
        QImage image(240, 80, QImage::Format_ARGB32);
        image.fill(background);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, model->index(0, 6));
        }

        // The same text drawn by hand, for comparing the part left of the marker.
        QImage expected(240, 80, QImage::Format_ARGB32);
        expected.fill(background);
        {
            QPainter painter(&expected);
            // A selected cell gets its Highlight fill before the text, with HighlightedText as the
            // pen; otherwise the text is drawn in WindowText on the image background.
            if (selected)
                painter.fillRect(cell, palette.color(QPalette::Highlight));
            painter.setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::WindowText));
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, word);
        }

        // The square is 10x10 with its corner at left + 30 + width/2, top - 5 + height/2. For
        // (0,0,200,30) that is (130,10), covering x 130 to 139 and y 10 to 19. For (17,41,151,25)
        // it is (122,48).
        const int mx = cell.left() + 30 + cell.width() / 2;
        const int my = cell.top() - 5 + cell.height() / 2;
        const QRect square(mx, my, 10, 10);
        const QColor cellBackground = selected ? palette.color(QPalette::Highlight) : background;
        // Each pixel is judged by the first rule that applies: inside the square it must be the
        // marker colour exactly; left of mx - 2 it must equal the hand-drawn text; outside the
        // cell it must still be the background. Right of the text, away from a one-pixel ring
        // around the square, it may be only the cell background or the hand-drawn pixel. Pixels in
        // the ring are not checked, which leaves room for antialiased edges.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor got = image.pixelColor(x, y);
                // With no marker colour, the square's pixels fall through to the later rules, so
                // nothing coloured may appear there.
                if (marker.isValid() && square.contains(x, y)) {
                    QCOMPARE(got, marker);
                } else if (x < mx - 2) {
                    if (got != expected.pixelColor(x, y))
                        QFAIL(qPrintable(QStringLiteral("text pixel %1,%2 differs").arg(x).arg(y)));
                } else if (!cell.contains(x, y)) {
                    QCOMPARE(got, background);
                } else if (!marker.isValid() || !square.adjusted(-1, -1, 1, 1).contains(x, y)) {
                    // Right of the text, around the marker: only the cell's background.
                    if (got != cellBackground && got != expected.pixelColor(x, y))
                        QFAIL(qPrintable(QStringLiteral("stray pixel %1,%2").arg(x).arg(y)));
                }
            }
        }
        // Something was written: the text is visible.
        bool text = false;
        // Keeps a blank cell from passing the exact-match checks. It scans left of the square
        // along the centre row and two pixels above it for any pixel that differs from the cell
        // background.
        for (int x = cell.left(); x < mx - 2 && !text; ++x)
            text = image.pixelColor(x, cell.center().y()) != cellBackground
                || image.pixelColor(x, cell.center().y() - 2) != cellBackground;
        QVERIFY(text);
        // The top-right corner of a selected cell lies far from the text and the square, so it
        // shows whether the Highlight fill spans the whole cell.
        if (selected)
            QCOMPARE(image.pixelColor(cell.right(), cell.top()), palette.color(QPalette::Highlight));
    }

    // Column 4 is not the result column. The pixel (135,15) would lie inside the square of a
    // 200x30 result cell (x 130 to 139, y 10 to 19), so it must be none of the three marker
    // colours.
    void otherColumnsPaintAsUsual()
    {
        auto model = recordLikeModel(4, {QStringLiteral("Kitchen")});
        MyItemDelegate delegate;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 200, 30);
        option.state = QStyle::State_Enabled;
        QImage image(200, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, model->index(0, 4));
        }
        // No marker where a Result cell would have one.
        for (const QColor &c : {QColor(Qt::green), QColor(Qt::yellow), QColor(Qt::red)})
            QVERIFY(image.pixelColor(135, 15) != c);
    }

    // Columns: the column edited, the texts of its rows, the row edited, the combo entries
    // expected in order and the current index expected.
    void editorLists_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("current");
        // Record values come first, in first-seen order, with exact repeats dropped; a name
        // differing only in case is kept. Then the delegate's userNames follow, even a name
        // already listed, so one name appears twice. The current index 1 is the edited row's
        // value.
        QTest::newRow("users: records first, a name in both twice")
            << 1 << QStringList{"Alice", "Bob", "Alice", "alice"} << 1
            << QStringList{"Alice", "Bob", "alice", "Carol", "Alice"} << 1;
        // The plans column appends planNames after the record values; row 2 holds the same text as
        // row 0, so the first occurrence, index 0, is current.
        QTest::newRow("plans") << 2 << QStringList{"7", "3", "7"} << 2 << QStringList{"7", "3", "PlanA", "PlanB"} << 0;
        // The program column has no list of its own, so only the record values are offered,
        // without repeats.
        QTest::newRow("program: record values only") << 3 << QStringList{"12", "0", "12", "5"} << 3
                                                     << QStringList{"12", "0", "5"} << 2;
        // A location that is also in the delegate's list shows twice; the current item is the
        // first occurrence, from the records.
        QTest::newRow("locations") << 4 << QStringList{"Hall", "Kitchen"} << 1
                                   << QStringList{"Hall", "Kitchen", "Kitchen", "Cellar"} << 1;
        QTest::newRow("surfaces") << 5 << QStringList{"Sink"} << 0 << QStringList{"Sink", "Board"} << 0;
        // An empty cell is kept as an entry of its own and becomes the current item.
        QTest::newRow("empty cell") << 1 << QStringList{"", "Bob"} << 0 << QStringList{"", "Bob", "Carol", "Alice"} << 0;
    }

    void editorLists()
    {
        QFETCH(int, column);
        QFETCH(QStringList, cells);
        QFETCH(int, row);
        QFETCH(QStringList, entries);
        QFETCH(int, current);

        auto model = recordLikeModel(column, cells);
        MyItemDelegate delegate;
        // Set as public members before createEditor, because the entries are built when the editor
        // is created.
        delegate.userNames = {"Carol", "Alice"};
        delegate.planNames = {"PlanA", "PlanB"};
        delegate.locations = {"Kitchen", "Cellar"};
        delegate.surfaces = {"Board"};
        QWidget parent;
        // The editor's parent is the local widget, which deletes it at the end of the test.
        QWidget *editor = delegate.createEditor(&parent, QStyleOptionViewItem(), model->index(row, column));
        auto *combo = qobject_cast<QComboBox *>(editor);
        QVERIFY(combo);
        QVERIFY(combo->isEditable());
        // Typed text is inserted after the current item, and repeats are refused.
        QCOMPARE(combo->insertPolicy(), QComboBox::InsertAfterCurrent);
        QVERIFY(!combo->duplicatesEnabled());
        QCOMPARE(comboEntries(combo), entries);
        QCOMPARE(combo->currentIndex(), current);
        QVERIFY(combo->completer());
        // Parented to the combo, so the completer goes away with it.
        QCOMPARE(combo->completer()->parent(), combo);
        QCOMPARE(combo->completer()->caseSensitivity(), Qt::CaseInsensitive);
        QCOMPARE(combo->completer()->completionMode(), QCompleter::PopupCompletion);
    }

    // Column 12 gets a QLineEdit rather than a combo; its text goes to the editor and back to the
    // model unchanged.
    void notesGetALineEdit()
    {
        auto model = recordLikeModel(12, {QStringLiteral("note")});
        MyItemDelegate delegate;
        QWidget parent;
        QWidget *editor = delegate.createEditor(&parent, QStyleOptionViewItem(), model->index(0, 12));
        QVERIFY(qobject_cast<QLineEdit *>(editor));
        delegate.setEditorData(editor, model->index(0, 12));
        QCOMPARE(qobject_cast<QLineEdit *>(editor)->text(), QStringLiteral("note"));
        qobject_cast<QLineEdit *>(editor)->setText(QStringLiteral("changed"));
        delegate.setModelData(editor, model.get(), model->index(0, 12));
        QCOMPARE(model->index(0, 12).data().toString(), QStringLiteral("changed"));
    }

    // The editor is built for row 0 and then loaded from row 1. Text that matches an entry only
    // case-insensitively is shown as typed, without selecting or adding an entry, and setModelData
    // stores the shown text into whatever index it is given.
    void editorDataLookedUpExactly()
    {
        auto model = recordLikeModel(4, {QStringLiteral("Hall"), QStringLiteral("Kitchen")});
        MyItemDelegate delegate;
        QWidget parent;
        auto *combo = qobject_cast<QComboBox *>(delegate.createEditor(&parent, QStyleOptionViewItem(), model->index(0, 4)));
        QVERIFY(combo);
        delegate.setEditorData(combo, model->index(1, 4));
        QCOMPARE(combo->currentIndex(), 1);
        model->setData(model->index(1, 4), QStringLiteral("KITCHEN"));
        delegate.setEditorData(combo, model->index(1, 4));
        QCOMPARE(combo->currentText(), QStringLiteral("KITCHEN"));
        QCOMPARE(comboEntries(combo), QStringList({"Hall", "Kitchen"}));
        delegate.setModelData(combo, model.get(), model->index(0, 4));
        QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("KITCHEN"));
    }

    // Editing through the real page: the users combo lists record values and then names from the
    // userid table. Privilege is set after build and before edit is called.
    void pickingAnEntryStoresIt()
    {
        fx.open();
        insertRecord({1, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-01"});
        insertRecord({2, "Bob", 1, 1, "Hall", "Top", 0, "2024-01-02"});
        execSql(QStringLiteral("insert into userid values ('Carol', '')"));
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        const QModelIndex cell = page->model()->index(0, 1);
        page->recordView->setCurrentIndex(cell);
        page->recordView->edit(cell);
        auto *combo = page->recordView->viewport()->findChild<QComboBox *>();
        QVERIFY(combo);
        QCOMPARE(comboEntries(combo), QStringList({"Alice", "Bob", "Carol"}));
        combo->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, so the test emits it as a user's pick would;
        // only then does the cell hold the picked name.
        emit combo->activated(2);
        QCOMPARE(cell.data().toString(), QStringLiteral("Carol"));
        page->recordView->selectRow(1); // leaving the row writes it
        // Reads the stored row directly, to show that the value went past the model into the
        // database.
        QSqlQuery q(QStringLiteral("select UserID from value where vindex = 1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Carol"));
        page = nullptr;
        fx.close();
    }

    // Text typed over the whole line, matching no entry, is committed by Return and stored as
    // typed, first in the model and then in the database once the row is left.
    void typedValueStoredAsTyped()
    {
        fx.open();
        insertRecord({1, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-01"});
        insertRecord({2, "Bob", 1, 1, "Hall", "Top", 0, "2024-01-02"});
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        const QModelIndex cell = page->model()->index(0, 4);
        page->recordView->setCurrentIndex(cell);
        page->recordView->edit(cell);
        auto *combo = page->recordView->viewport()->findChild<QComboBox *>();
        QVERIFY(combo);
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), "Boiler room #2");
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        QCOMPARE(cell.data().toString(), QStringLiteral("Boiler room #2"));
        page->recordView->selectRow(1);
        QSqlQuery q(QStringLiteral("select Location from value where vindex = 1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Boiler room #2"));
        page = nullptr;
        fx.close();
    }
};

QTEST_MAIN(TestRecordsDelegate)
#include "test_records_delegate.moc"
