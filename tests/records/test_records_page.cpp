/*
 * Drives the records page the way a user would, through its date edits, editable filter combo
 * boxes, header clicks, context menus and delete command, and checks both the listed rows and the
 * stored table after each step. Free helpers type into a filter box key by key, click a header
 * section and select whole rows. ProgressWatcher polls on a zero-interval timer, so it runs while
 * the deletion's progress dialog processes events, logging the bar's values and optionally
 * pressing Cancel. Each slot opens the fixture in init and closes it in cleanup, inserts its
 * records, builds the page with fx.build(), and lets DialogAnswerer answer any message boxes.
 */
#include "recordfixture.h"
#include "tests/support/dialoganswerer.h"

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <sqlite3.h>

namespace {

// Sentinel for data rows whose date has to be computed at run time, because the end date's default
// and maximum is the current day.
const QString Today = QStringLiteral("today");

QDate dateOf(const QString &text)
{
    // Any other text must be in yyyy-MM-dd form; malformed text gives an invalid QDate.
    return text == Today ? QDate::currentDate() : QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// Replaces a filter box's text the way a user does: select all, erase, type.
void typeFilter(QComboBox *box, const QString &text)
{
    QLineEdit *edit = box->lineEdit();
    // An empty box is left alone, so typing an empty string into an empty box sends no keys at
    // all. A non-empty box is cleared with a single Backspace over the full selection.
    if (!edit->text().isEmpty()) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    // keyClick takes a Latin-1 char, so characters above 127, such as the ü in Küche, are sent as
    // an unknown key that carries the character as its text.
    for (const QChar ch : text) {
        if (ch.unicode() < 128)
            QTest::keyClick(edit, ch.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // If this QCOMPARE fails it returns only from this helper, but the calling test still records
    // the failure.
    QCOMPARE(edit->text(), text);
}

void clickHeader(QTableView *view, int column)
{
    QHeaderView *header = view->horizontalHeader();
    // Section positions are in viewport coordinates, so the click lands on the header's viewport
    // at the middle of the section and the section has to be in view.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

void selectRows(QTableView *view, const QList<int> &rows)
{
    QItemSelection selection;
    // Each row is selected from column 0 to 12, the model's full width. ClearAndSelect drops any
    // earlier selection, so an empty list clears it.
    for (int row : rows)
        selection.select(view->model()->index(row, 0), view->model()->index(row, 12));
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Watches the deletion's progress dialog from inside its event processing: records each value
// and, when asked, presses Cancel once the given value is reached.
class ProgressWatcher : public QObject
{
public:
    ProgressWatcher(QWidget *page, int cancelAt = -1)
        : page(page)
        , cancelAt(cancelAt)
    {
        // A zero interval fires whenever events are processed, including while the progress dialog
        // is up, so poll runs between deletion steps.
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { poll(); });
        timer.start();
    }

    QList<int> values;
    // Runs inside the dialog's event processing whenever a new value shows.
    std::function<void(int)> onValue;
    QString title;
    QString label;
    QSize size;
    bool windowModal = false;
    int dialogs = 0;

private:
    void poll()
    {
        // The dialog is looked up again on every tick. Until one exists and is visible, the tick
        // does nothing.
        auto *dialog = this->page->findChild<QProgressDialog *>();
        if (!dialog || !dialog->isVisible())
            return;
        auto *bar = dialog->findChild<QProgressBar *>();
        // On first sight of a dialog, its title, label, size and modality are captured once,
        // dialogs counts distinct dialogs, and the bar's current value is logged. After that,
        // valueChanged logs later values. Values of 0 are skipped, so a reset to 0 leaves no
        // entry.
        if (dialog != hooked) {
            hooked = dialog;
            ++dialogs;
            title = dialog->windowTitle();
            label = dialog->labelText();
            size = dialog->size();
            windowModal = dialog->windowModality() == Qt::WindowModal;
            values << bar->value();
            QObject::connect(bar, &QProgressBar::valueChanged, this, [this](int v) {
                if (v > 0)
                    values << v;
            });
        }
        // onValue fires once for each new highest value. A callback such as the one that re-reads
        // the page therefore runs a single time for value 1, even if several ticks see that value.
        if (onValue && bar->value() > seenValue) {
            seenValue = bar->value();
            onValue(seenValue);
        }
        // cancelAt is reset to -1 before the click, so Cancel is pressed only once. The dialog's
        // first QPushButton child is the button clicked.
        if (cancelAt > 0 && bar->value() >= cancelAt) {
            cancelAt = -1;
            QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        }
    }

    QWidget *page;
    int cancelAt;
    QTimer timer;
    QProgressDialog *hooked = nullptr;
    int seenValue = 0;
};

}

class TestRecordsPage : public QObject
{
    Q_OBJECT
private:
    RecordPageFixture fx;

    void insertFilterRecords()
    {
        // The records are chosen so the filters meet case differences (Alice/ALICE,
        // kitchen/KITCHEN), a prefix look-alike (Kitchenette), a quote, non-ASCII text, and plans
        // 1, 12 and 21 for wildcard matches. They also cover results 0 to 2 for the count label
        // and dates on both sides of 2014-01-01.
        const QList<TestRecord> records = {
            {1, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-10"},
            {2, "bob", 2, 1, "kitchen", "Top", 0, "2024-01-11"},
            {3, "Alice", 12, 1, "Kitchenette", "Top", 1, "2024-02-01"},
            {4, "Bob", 1, 1, "Hall", "Top", 2, "2023-12-31"},
            {5, "ALICE", 3, 1, "O'Brien room", "Top", 0, "2024-01-01"},
            {6, "Carol", 21, 1, "Bathroom", "Top", 0, "2014-01-01"},
            {7, "Bob", 1, 1, "Kitchen", "Top", 0, "2013-12-31"},
            {8, "Dave", 5, 1, "KITCHEN", "Top", 0, "2012-06-30"},
            {9, QString::fromUtf8("Émile"), 7, 1, QString::fromUtf8("Küche"), "Top", 0, "2020-05-05"},
            // A plan corrected by hand to a text.
            {10, "Zoe", "Plan7", 1, "Cellar", "Top", 0, "2019-05-05"},
        };
        for (const TestRecord &r : records)
            insertRecord(r);
    }

private slots:
    void init() { fx.open(); }
    void cleanup() { fx.close(); }

    void buildsThePage()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        // These labels fix what each column index means in these tests: 4 Location, 6 Result, 7
        // RLU, 10 Time, 11 Date, 12 Notes.
        const QStringList labels = {"SerialMac", "User", "Plan", "Program", "Location", "Surface", "Result",
                                    "RLU", "Lower", "Upper", "Time", "Date", "Notes"};
        for (int c = 0; c < labels.size(); ++c)
            QCOMPARE(page->model()->headerData(c, Qt::Horizontal).toString(), labels.at(c));
        // The default range runs from 2001-01-01, which is also the start date's minimum, to
        // today, which is also the end date's maximum.
        QCOMPARE(page->startDateEdit->date(), QDate(2001, 1, 1));
        QCOMPARE(page->endDateEdit->date(), QDate::currentDate());
        QCOMPARE(page->endDateEdit->maximumDate(), QDate::currentDate());
        QCOMPARE(page->startDateEdit->minimumDate(), QDate(2001, 1, 1));
        QCOMPARE(page->startDateEdit->locale().language(), QLocale::English);
        QCOMPARE(page->startDateEdit->calendarWidget()->locale().territory(), QLocale::UnitedStates);
        // Each filter box starts editable with one empty item, and typed entries are inserted
        // after the current item.
        for (QComboBox *box : {page->locationFilter, page->planFilter, page->userFilter}) {
            QVERIFY(box->isEditable());
            QCOMPARE(box->count(), 1);
            QCOMPARE(box->itemText(0), QString());
            QCOMPARE(box->insertPolicy(), QComboBox::InsertAfterCurrent);
            QCOMPARE(box->toolTip(), QStringLiteral("Enter a filter"));
        }
        QCOMPARE(page->recordView->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(page->recordView->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(page->recordView->isSortingEnabled());
        // The first listing is the table's own order, unfiltered.
        QCOMPARE(listedSerials(page->model()), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(page->model()->sortColumn, -1);
        QVERIFY(page->model()->filter().isEmpty());
    }

    void chineseLocaleByDefault()
    {
        // The "cn" argument switches both date edits and their calendars to Chinese and China.
        RecordManage *page = fx.build(QStringLiteral("cn"));
        QCOMPARE(page->startDateEdit->locale().language(), QLocale::Chinese);
        QCOMPARE(page->endDateEdit->calendarWidget()->locale().territory(), QLocale::China);
        QCOMPARE(page->endDateEdit->calendarWidget()->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    }

    void filterForms_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QList<int>>("expected");

        const QString first = QStringLiteral("2001-01-01");
        QTest::newRow("all three empty") << "" << "" << "" << first << Today << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // Both ends are inclusive, so 2013-12-31 (7) and 2014-01-01 (6) both fall inside.
        QTest::newRow("dates across a new year")
            << "" << "" << "" << "2013-12-01" << "2014-01-31" << QList<int>{6, 7};
        QTest::newRow("equal dates") << "" << "" << "" << "2024-01-10" << "2024-01-10" << QList<int>{1};
        // Kitchen matches in any case (1, 2, 7, 8) but matches neither Kitchenette (3) nor Küche
        // (9). A text without % or _ must match the whole value.
        QTest::newRow("location whole word, any case") << "Kitchen" << "" << "" << first << Today
                                                       << QList<int>{1, 2, 7, 8};
        QTest::newRow("location prefix %") << "Kit%" << "" << "" << first << Today << QList<int>{1, 2, 3, 7, 8};
        // _ stands for exactly one character, so kit_hen matches every case form of Kitchen but
        // not Kitchenette.
        QTest::newRow("location single _") << "kit_hen" << "" << "" << first << Today << QList<int>{1, 2, 7, 8};
        QTest::newRow("location suffix %") << "%room" << "" << "" << first << Today << QList<int>{5, 6};
        QTest::newRow("location part without wildcard") << "Kit" << "" << "" << first << Today << QList<int>{};
        // Quotes are matched as plain characters. The following rows expect an empty listing, not
        // a widened match or an error.
        QTest::newRow("location with a quote") << "O'Brien room" << "" << "" << first << Today << QList<int>{5};
        QTest::newRow("quote and wildcard") << "o'%" << "" << "" << first << Today << QList<int>{5};
        QTest::newRow("quote cannot change the query")
            << "x' or '1'='1" << "" << "" << first << Today << QList<int>{};
        QTest::newRow("a lone quote") << "'" << "" << "" << first << Today << QList<int>{};
        QTest::newRow("non-ascii text") << QString::fromUtf8("Küche") << "" << "" << first << Today
                                        << QList<int>{9};
        QTest::newRow("location and dates") << "Kitchen" << "" << "" << "2024-01-01" << "2024-01-10"
                                            << QList<int>{1};
        // Plan compares as text. 1 finds plans equal to 1 (records 1, 4, 7), %1 adds 21 (record 6)
        // but not 12 (record 3), and 01 matches nothing.
        QTest::newRow("plan") << "" << "1" << "" << first << Today << QList<int>{1, 4, 7};
        QTest::newRow("plan wildcard") << "" << "%1" << "" << first << Today << QList<int>{1, 4, 6, 7};
        QTest::newRow("plan without match") << "" << "99" << "" << first << Today << QList<int>{};
        QTest::newRow("plan with a leading zero") << "" << "01" << "" << first << Today << QList<int>{};
        // Record 10 stores Plan7 as text, and the next row shows that the match ignores case.
        QTest::newRow("plan text") << "" << "Plan7" << "" << first << Today << QList<int>{10};
        QTest::newRow("plan text, other case") << "" << "PLAN7" << "" << first << Today << QList<int>{10};
        QTest::newRow("user any case") << "" << "" << "alice" << first << Today << QList<int>{1, 3, 5};
        QTest::newRow("user wildcard") << "" << "" << "B%" << first << Today << QList<int>{2, 4, 7};
        QTest::newRow("user and dates") << "" << "" << "bob" << "2024-01-01" << Today << QList<int>{2};
        QTest::newRow("location and plan") << "Kitchen" << "1" << "" << first << Today << QList<int>{1, 7};
        // Criteria combine with AND. Kit% gives 1, 2, 3, 7, 8, and BOB keeps only the Bob/bob rows
        // 2 and 7.
        QTest::newRow("location and user") << "Kit%" << "" << "BOB" << first << Today << QList<int>{2, 7};
        QTest::newRow("plan and user") << "" << "1" << "bob" << first << Today << QList<int>{4, 7};
        QTest::newRow("all three") << "Kitchen" << "1" << "alice" << first << Today << QList<int>{1};
        // From 2014-01-01 on, Kit% leaves 1, 2 and 3, because 7 and 8 are older. % in plan and
        // user matches every value.
        QTest::newRow("all three with wildcards and dates")
            << "Kit%" << "%" << "%" << "2014-01-01" << Today << QList<int>{1, 2, 3};
    }

    void filterForms()
    {
        QFETCH(QString, location);
        QFETCH(QString, plan);
        QFETCH(QString, user);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QList<int>, expected);

        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        // Before any filter, every record is listed and counted.
        QTRY_COMPARE(page->countLabel->text(), QStringLiteral("10 records listed: 8 pass, 1 caution, 1 fail"));
        // Both dates are set before the boxes are typed into, so the final listing reflects all
        // five criteria together.
        page->startDateEdit->setDate(dateOf(start));
        page->endDateEdit->setDate(dateOf(end));
        typeFilter(page->locationFilter, location);
        typeFilter(page->planFilter, plan);
        typeFilter(page->userFilter, user);

        // The list is sorted here because only membership is checked, not the model's current
        // order.
        QCOMPARE(sorted(listedSerials(page->model())), expected);
        // The count under the list tells what the list holds, by result.
        int byResult[3] = {};
        // Results 0, 1 and 2 index byResult as pass, caution and fail, in the label's order. Every
        // inserted record has a result in that range.
        for (int row = 0; row < page->model()->rowCount(); ++row)
            ++byResult[page->model()->index(row, 6).data(Qt::EditRole).toInt()];
        QTRY_COMPARE(page->countLabel->text(), QStringLiteral("%1 records listed: %2 pass, %3 caution, %4 fail")
                                                   .arg(expected.size())
                                                   .arg(byResult[0])
                                                   .arg(byResult[1])
                                                   .arg(byResult[2]));
        // The header labels come back after every re-binding.
        QCOMPARE(page->model()->headerData(7, Qt::Horizontal).toString(), QStringLiteral("RLU"));
    }

    void exactTextsUseTheFilterIndexes_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("index");
        // An exact text on location or plan is expected to drive the lookup ahead of user. A
        // wildcard location leaves the exact user text to do it.
        QTest::newRow("location") << "kitchen" << "" << "" << "value_location";
        QTest::newRow("plan") << "" << "1" << "" << "value_plan";
        QTest::newRow("user") << "" << "" << "BOB" << "value_user";
        QTest::newRow("location before user") << "kitchen" << "" << "bob" << "value_location";
        QTest::newRow("plan before user") << "" << "1" << "bob" << "value_plan";
        QTest::newRow("location before plan") << "kitchen" << "1" << "bob" << "value_location";
        QTest::newRow("wildcard location, exact user") << "kit%" << "" << "bob" << "value_user";
    }

    void exactTextsUseTheFilterIndexes()
    {
        if (TestDataDir::onServer())
            QSKIP("the query plans of data.db; a server plans by its own statistics");
        QFETCH(QString, location);
        QFETCH(QString, plan);
        QFETCH(QString, user);
        QFETCH(QString, index);
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        // Sorting by date descending first means the chosen index must also serve the ORDER BY,
        // with no separate sort step.
        page->model()->sort(11, Qt::DescendingOrder);
        typeFilter(page->locationFilter, location);
        typeFilter(page->planFilter, plan);
        typeFilter(page->userFilter, user);
        QSqlQuery q;
        // The plan is taken for the exact text the model last ran, so it reflects the filters
        // typed above.
        QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + page->model()->query().executedQuery()));
        QString queryPlan;
        // Column 3 of SQLite's EXPLAIN QUERY PLAN output is the detail text, which names any index
        // used.
        while (q.next())
            queryPlan += q.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(queryPlan.contains(QStringLiteral("USING INDEX ") + index), qPrintable(queryPlan));
        QVERIFY2(!queryPlan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(queryPlan)); // no sorting step
    }

    void choosingAnEntryFilters()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        typeFilter(page->userFilter, QStringLiteral("carol"));
        QTest::keyClick(page->userFilter->lineEdit(), Qt::Key_Return); // keeps the text as an entry
        // Clearing the box lists all ten records again, while carol stays in the box as an item.
        typeFilter(page->userFilter, QString());
        QCOMPARE(sorted(listedSerials(page->model())).size(), 10);
        // Picking the stored item, without typing, applies it as the user filter and leaves only
        // Carol (6).
        page->userFilter->setCurrentIndex(page->userFilter->findText(QStringLiteral("carol")));
        QCOMPARE(listedSerials(page->model()), QList<int>({6}));
    }

    void clearingTheBoxesLeavesTheDates()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        page->startDateEdit->setDate(QDate(2014, 1, 1));
        typeFilter(page->locationFilter, QStringLiteral("Kitchen"));
        typeFilter(page->planFilter, QStringLiteral("1"));
        typeFilter(page->userFilter, QStringLiteral("alice"));
        QCOMPARE(listedSerials(page->model()), QList<int>({1}));
        typeFilter(page->locationFilter, QString());
        typeFilter(page->planFilter, QString());
        typeFilter(page->userFilter, QString());
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 2, 3, 4, 5, 6, 9, 10}));
    }

    void equalDatesAreAccepted()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        DialogAnswerer answers;
        // An Ok press is armed in case a warning appears. pending() still being 1 shows that it
        // was never used.
        answers.pressMessageBox(QMessageBox::Ok);
        page->startDateEdit->setDate(QDate(2024, 1, 10));
        page->endDateEdit->setDate(QDate(2024, 1, 10));
        // This wait gives any queued warning time to show before the checks.
        QTest::qWait(100);
        QCOMPARE(answers.pending(), 1); // no warning was shown
        QCOMPARE(page->startDateEdit->date(), QDate(2024, 1, 10));
        QCOMPARE(listedSerials(page->model()), QList<int>({1}));
    }

    void endBeforeStartWarnsAndResets()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->startDateEdit->setDate(QDate(2024, 1, 5));
        // From 2024-01-05 on, the listing holds 1 (01-10), 2 (01-11) and 3 (02-01).
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 2, 3}));

        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        // 2024-01-01 is before the start, so one warning is expected and both dates return to
        // their defaults, listing all ten records.
        page->endDateEdit->setDate(QDate(2024, 1, 1));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Warning"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("The date of start greater than end!"));
        QCOMPARE(answers.seen().at(0).icon, QMessageBox::Warning);
        QCOMPARE(page->startDateEdit->date(), QDate(2001, 1, 1));
        QCOMPARE(page->endDateEdit->date(), QDate::currentDate());
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }

    void futureRecordsListedUntilTheFirstFilter()
    {
        insertFilterRecords();
        const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
        insertRecord({50, "Alice", 1, 1, "Kitchen", "Top", 0, tomorrow});
        insertRecord({51, "Alice", 1, 1, "Kitchen", "Top", 0, QStringLiteral("2099-12-31")});
        RecordManage *page = fx.build();
        page->show();
        // The first listing applies no date range, so tomorrow's 50 and the 2099 record 51 are
        // listed.
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 50, 51}));
        page->refresh(); // a re-read is no filter trigger
        QCOMPARE(sorted(listedSerials(page->model())).size(), 12);

        // % matches every user, but filtering also applies the end date of today, which drops 50
        // and 51.
        typeFilter(page->userFilter, QStringLiteral("%"));
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        page->refresh(); // from now on a re-read keeps the filter
        QCOMPARE(sorted(listedSerials(page->model())).size(), 10);
    }

    void chronologicalOrderByHeaderClicks()
    {
        // Stored out of order, several on one day.
        insertRecord({1, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-02", "09:00:00"});
        insertRecord({2, "Bob", 1, 1, "Kitchen", "Top", 0, "2024-01-01", "18:00:00"});
        insertRecord({3, "Alice", 1, 1, "Hall", "Top", 0, "2024-01-02", "07:30:00"});
        insertRecord({4, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-01", "06:00:00"});
        insertRecord({5, "Bob", 1, 1, "Kitchen", "Top", 0, "2023-12-31", "23:59:59"});
        insertRecord({6, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-02", "23:00:00"});
        RecordManage *page = fx.build();
        page->resize(1800, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        // Trace: 5 (2023-12-31), then 4 and 2 on 01-01 at 06:00 and 18:00, then 3, 1 and 6 on
        // 01-02 at 07:30, 09:00 and 23:00. Sorting by Date or by Time orders by date and then
        // time.
        const QList<int> ascending = {5, 4, 2, 3, 1, 6};
        const QList<int> descending = {6, 1, 3, 2, 4, 5};

        clickHeader(page->recordView, 11); // Date
        QCOMPARE(page->model()->sortColumn, 11);
        QCOMPARE(listedSerials(page->model()), ascending);
        clickHeader(page->recordView, 10); // Time: the same chronological order
        QCOMPARE(page->model()->sortColumn, 10);
        QCOMPARE(listedSerials(page->model()), ascending);
        clickHeader(page->recordView, 10); // second click reverses both keys
        QCOMPARE(page->model()->sortOrder, 1);
        QCOMPARE(listedSerials(page->model()), descending);
        // Two clicks on Date end in descending order again.
        clickHeader(page->recordView, 11);
        clickHeader(page->recordView, 11);
        QCOMPARE(listedSerials(page->model()), descending);

        typeFilter(page->userFilter, QStringLiteral("alice"));
        // Alice's records 1, 3, 4 and 6 keep the descending order through the filter.
        QCOMPARE(listedSerials(page->model()), QList<int>({6, 1, 3, 4}));
        page->startDateEdit->setDate(QDate(2024, 1, 2));
        // A start of 2024-01-02 drops record 4, which is dated 01-01.
        QCOMPARE(listedSerials(page->model()), QList<int>({6, 1, 3}));
        clickHeader(page->recordView, 11);
        // One more Date click reverses the order to ascending.
        QCOMPARE(listedSerials(page->model()), QList<int>({3, 1, 6}));
    }

    void otherOrderKeptAfterAFilter()
    {
        insertRecord({1, "Alice", 1, 1, "Cellar", "Top", 0, "2024-01-02"});
        insertRecord({2, "Alice", 1, 1, "Attic", "Top", 0, "2024-01-01"});
        insertRecord({3, "Bob", 1, 1, "Bakery", "Top", 0, "2024-01-03"});
        RecordManage *page = fx.build();
        page->resize(1800, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        clickHeader(page->recordView, 4);
        // Location ascending gives Attic (2), Bakery (3), Cellar (1). The user filter keeps that
        // order instead of returning to the table's order.
        QCOMPARE(listedSerials(page->model()), QList<int>({2, 3, 1}));
        typeFilter(page->userFilter, QStringLiteral("alice"));
        QCOMPARE(listedSerials(page->model()), QList<int>({2, 1}));
    }

    void contextMenuOnlyWithPrivilege()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->resize(1200, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        int shown = 0;
        // Each menu is closed from a zero-delay timer so its popup returns control to the test.
        // shown counts how often the record menu opens.
        connect(page->recordMenu, &QMenu::aboutToShow, this, [&] {
            ++shown;
            QTimer::singleShot(0, page->recordMenu, &QMenu::close);
        });
        // Without Delete the menu offers only printing, and with a selection the record's history.
        int selectionShown = 0;
        connect(page->outputMenu, &QMenu::aboutToShow, this,
                [&] { QTimer::singleShot(0, page->outputMenu, &QMenu::close); });
        connect(page->selectionMenu, &QMenu::aboutToShow, this, [&] {
            ++selectionShown;
            QTimer::singleShot(0, page->selectionMenu, &QMenu::close);
        });
        // Delivers a mouse-reason context menu event at the centre of row 0's User cell, using
        // viewport coordinates and the matching global point.
        auto rightClick = [page] {
            QWidget *viewport = page->recordView->viewport();
            const QPoint at = page->recordView->visualRect(page->model()->index(0, 1)).center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
            QCoreApplication::sendEvent(viewport, &event);
        };

        selectRows(page->recordView, {0});
        rightClick();
        QCOMPARE(shown, 0);
        QCOMPARE(selectionShown, 1);
        // Delete, the record menu's first action, is not offered in the selection menu.
        QVERIFY(!page->selectionMenu->actions().contains(page->recordMenu->actions().at(0)));
        QVERIFY(page->selectionMenu->actions().contains(page->historyAction));

        // With privilege 1 the record menu still needs a selection before it appears.
        page->model()->privilege = 1;
        page->recordView->clearSelection();
        rightClick();
        QCOMPARE(shown, 0); // nothing selected

        selectRows(page->recordView, {0});
        rightClick();
        QCOMPARE(shown, 1);
        QCOMPARE(page->recordMenu->actions().at(0)->text(), QStringLiteral("Delete"));
        QCOMPARE(page->recordMenu->actions().at(1)->text(), QStringLiteral("Show history"));
        // Neither Delete nor Show history appears in the output menu.
        QVERIFY(!page->outputMenu->actions().contains(page->recordMenu->actions().at(1)));
        QVERIFY(!page->outputMenu->actions().contains(page->recordMenu->actions().at(0)));

        page->model()->privilege = 0; // logged off
        rightClick();
        QCOMPARE(shown, 1);
        // Back at privilege 0, the selection menu opens instead of the record menu.
        QCOMPARE(selectionShown, 2);
    }

    void deletesThreeSelectedRows()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        selectRows(page->recordView, {1, 4, 6}); // records 2, 5, 7

        DialogAnswerer answers;
        // Yes answers the deletion question.
        answers.pressMessageBox(QMessageBox::Yes);
        ProgressWatcher watcher(page);
        page->deleteData();

        QCOMPARE(answers.seen().size(), 1);
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Delete"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Delet the selected items?"));
        QCOMPARE(answers.seen().at(0).icon, QMessageBox::Warning);
        QCOMPARE(watcher.dialogs, 1);
        QCOMPARE(watcher.title, QStringLiteral("Records Clear"));
        QCOMPARE(watcher.label, QStringLiteral("Deleting the selected items..."));
        QCOMPARE(watcher.size, QSize(500, 150));
        QVERIFY(watcher.windowModal);
        // The bar shows one value per deleted record, counting up to the number selected.
        QCOMPARE(watcher.values, QList<int>({1, 2, 3}));
        QVERIFY(!page->findChild<QProgressDialog *>()); // deleted afterwards

        // storedSerials reads the table itself, and the model's listing has to match it.
        QCOMPARE(storedSerials(), QList<int>({1, 3, 4, 6, 8, 9, 10}));
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 3, 4, 6, 8, 9, 10}));
    }

    void deletesOnlyTheSelectedTwin()
    {
        if (TestDataDir::onServer())
            QSKIP("a server never holds two records of one identity");
        // Two records identical in every column: selecting one removes one.
        insertFilterRecords();
        // An exact copy of record 1 is stored after the ten originals.
        insertRecord({1, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-10"});
        // Record 3 gets a Notes value, unlike the other rows, and is still expected to be deleted.
        execSql(QStringLiteral("update value set Notes = 'checked' where vindex = 3"));
        RecordManage *page = fx.build();
        page->model()->privilege = 1;
        // Rows 0 and 2 are the first copy of record 1 and record 3. The expected result keeps
        // exactly one serial 1.
        selectRows(page->recordView, {0, 2});
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->deleteData();
        QCOMPARE(storedSerials(), QList<int>({1, 2, 4, 5, 6, 7, 8, 9, 10}));
    }

    void answeringNoDeletesNothing()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->model()->privilege = 1;
        selectRows(page->recordView, {0, 1});
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::No);
        ProgressWatcher watcher(page);
        page->deleteData();
        QCOMPARE(answers.seen().size(), 1);
        // Answering No means no progress dialog appears at all.
        QCOMPARE(watcher.dialogs, 0);
        QCOMPARE(storedSerials().size(), 10);
    }

    void cancelHalfwayKeepsTheRest()
    {
        for (int i = 1; i <= 10; ++i)
            insertRecord({i, "Alice", 1, 1, "Kitchen", "Top", 0, QStringLiteral("2024-01-%1").arg(i, 2, 10, QLatin1Char('0'))});
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        selectRows(page->recordView, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        // Cancel is pressed when the bar reaches 5 of 10.
        ProgressWatcher watcher(page, 5);
        page->deleteData();
        // The values stop at 5, so no further record is counted after Cancel.
        QCOMPARE(watcher.values, QList<int>({1, 2, 3, 4, 5}));
        // Removed from the bottom: the five highest rows are gone, the rest remain.
        QCOMPARE(storedSerials(), QList<int>({1, 2, 3, 4, 5}));
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 2, 3, 4, 5}));
    }

    void reReadDuringDeletionDeletesTheSelectedRecords()
    {
        for (int i = 1; i <= 5; ++i)
            insertRecord({i, "Alice", 1, 1, "Kitchen", "Top", 0, QStringLiteral("2024-01-0%1").arg(i)});
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        // Descending by date lists 5, 4, 3, 2, 1, so rows 0 to 2 are records 5, 4 and 3.
        page->model()->sort(11, Qt::DescendingOrder);
        QCOMPARE(listedSerials(page->model()), QList<int>({5, 4, 3, 2, 1}));
        selectRows(page->recordView, {0, 1, 2});
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        ProgressWatcher watcher(page);
        // A synchronisation ends while the dialog runs: a newer record arrives and the page
        // re-reads, so every row number now names another record.
        watcher.onValue = [page](int value) {
            // This runs once, when the first selected record is gone. After record 6 arrives and
            // the page re-reads, record 6 sits among rows 0 to 2, yet it must survive while 5, 4
            // and 3 go.
            if (value == 1) {
                insertRecord({6, "Alice", 1, 1, "Kitchen", "Top", 0, QStringLiteral("2024-01-06")});
                page->refresh();
            }
        };
        page->deleteData();
        QCOMPARE(watcher.values, QList<int>({1, 2, 3}));
        QCOMPARE(storedSerials(), QList<int>({1, 2, 6}));
    }

    void deletionKeepsTheFilterAndAPendingEdit()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = 1;
        typeFilter(page->locationFilter, QStringLiteral("Kitchen"));
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({1, 2, 7, 8}));
        // An uncommitted correction of the row that is going to be deleted.
        const int row = listedSerials(page->model()).indexOf(1);
        // Column 12 is Notes, which is editable even without privilege. The edit stays unsubmitted
        // until the row changes.
        QVERIFY(page->model()->setData(page->model()->index(row, 12), QStringLiteral("pending")));
        selectRows(page->recordView, {row});
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        page->deleteData();
        // The Kitchen filter still holds after the deletion, and record 1 is gone from the table
        // despite its pending edit.
        QCOMPARE(sorted(listedSerials(page->model())), QList<int>({2, 7, 8}));
        QCOMPARE(storedSerials(), QList<int>({2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }

    void columnCheckList()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        QHeaderView *header = page->recordView->horizontalHeader();
        QCOMPARE(header->contextMenuPolicy(), Qt::ActionsContextMenu);
        const QList<QAction *> actions = header->actions();
        // There is one checkable action per column, labelled like its header and carrying its
        // column index as data.
        QCOMPARE(actions.size(), 13);
        for (int c = 0; c < actions.size(); ++c) {
            QCOMPARE(actions.at(c)->text(), page->model()->headerData(c, Qt::Horizontal).toString());
            QCOMPARE(actions.at(c)->data().toInt(), c);
            QVERIFY(actions.at(c)->isCheckable());
            QVERIFY(actions.at(c)->isChecked());
        }
        QAction *rlu = actions.at(7);
        QCOMPARE(rlu->text(), QStringLiteral("RLU"));
        // Unchecking RLU hides column 7 only.
        rlu->trigger();
        QVERIFY(page->recordView->isColumnHidden(7));
        QVERIFY(!page->recordView->isColumnHidden(6));
        // Still hidden after the table is re-bound for a filter and after a re-read.
        typeFilter(page->locationFilter, QStringLiteral("Kit%"));
        QVERIFY(page->recordView->isColumnHidden(7));
        page->refresh();
        QVERIFY(page->recordView->isColumnHidden(7));
        rlu->trigger();
        QVERIFY(!page->recordView->isColumnHidden(7));
    }

    void editabilityInTheView_data()
    {
        QTest::addColumn<int>("privilege");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("opens");
        // Without privilege only Notes opens an editor. With privilege, User and Location open,
        // while Result and Date stay closed, matching the model's flags.
        QTest::newRow("user without privilege") << 0 << 1 << false;
        QTest::newRow("notes without privilege") << 0 << 12 << true;
        QTest::newRow("rlu without privilege") << 0 << 7 << false;
        QTest::newRow("user with privilege") << 1 << 1 << true;
        QTest::newRow("location with privilege") << 1 << 4 << true;
        QTest::newRow("result with privilege") << 1 << 6 << false;
        QTest::newRow("date with privilege") << 1 << 11 << false;
    }

    void editabilityInTheView()
    {
        QFETCH(int, privilege);
        QFETCH(int, column);
        QFETCH(bool, opens);
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        page->model()->privilege = privilege;
        const QModelIndex index = page->model()->index(0, column);
        page->recordView->setCurrentIndex(index);
        page->recordView->edit(index);
        // An open editor leaves a QLineEdit in the viewport. For columns other than Notes it
        // belongs to an editable combo box, so the combo is checked as well.
        QCOMPARE(page->recordView->viewport()->findChild<QLineEdit *>() != nullptr, opens);
        if (opens && column != 12)
            QVERIFY(page->recordView->viewport()->findChild<QComboBox *>());
    }

    void notesWrittenWhenTheSelectionMoves()
    {
        insertFilterRecords();
        RecordManage *page = fx.build();
        page->show();
        selectRows(page->recordView, {0});
        QVERIFY(page->model()->setData(page->model()->index(0, 12), QStringLiteral("swab again")));
        QSqlQuery q(QStringLiteral("select Notes from value where vindex = 1"));
        QVERIFY(q.next());
        // The value is not stored yet; the edit is held in the model.
        QVERIFY(q.value(0).isNull());
        // Moving the selection to another row is what makes the held edit get written.
        selectRows(page->recordView, {3});
        q.exec(QStringLiteral("select Notes from value where vindex = 1"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("swab again"));
    }

    void refreshFillsTheEditorLists()
    {
        // Alice appears twice, and Kitchen and Sink appear twice, to check that each name list
        // holds a value only once.
        execSql(QStringLiteral("insert into userid values ('Alice', ''), ('Bob', ''), ('Alice', '')"));
        execSql(QStringLiteral("insert into plan values ('PlanA', '1,2'), ('PlanB', '2')"));
        execSql(QStringLiteral("insert into program values ('Kitchen', 'Sink', '10', '20', ''), "
                               "('Kitchen', 'Board', '10', '20', ''), ('Hall', 'Sink', '5', '9', '')"));
        RecordManage *page = fx.build();
        auto sortedText = [](QStringList l) {
            l.sort();
            return l;
        };
        QCOMPARE(sortedText(page->userNames), QStringList({"Alice", "Bob"}));
        QCOMPARE(sortedText(page->planNames), QStringList({"PlanA", "PlanB"}));
        QCOMPARE(sortedText(page->locations), QStringList({"Hall", "Kitchen"}));
        QCOMPARE(sortedText(page->surfaces), QStringList({"Board", "Sink"}));
        // The page hands the same lists to its delegate.
        QCOMPARE(page->delegate->userNames, page->userNames);
        QCOMPARE(page->delegate->locations, page->locations);

        execSql(QStringLiteral("insert into userid values ('Carol', '')"));
        execSql(QStringLiteral("delete from plan where Name = 'PlanB'"));
        // refresh re-reads the lists, so Carol is added and PlanB is removed.
        page->refresh();
        QCOMPARE(sortedText(page->delegate->userNames), QStringList({"Alice", "Bob", "Carol"}));
        QCOMPARE(page->delegate->planNames, QStringList({"PlanA"}));
    }

    // What the README states of other programs writing to data.db while the window is open: the
    // page's listing keeps its read open for as long as rows of it are still to be fetched, and
    // another program's write waits for it and then fails as locked; once the listing has been
    // read to its end (scrolled to the last record) the write goes through.
    void anotherWriterWaitsForAnUnfinishedListing()
    {
        if (TestDataDir::onServer())
            QSKIP("a server's readers never hold off its writers");
        // One transaction wraps the 600 inserts. The count is large enough that the first fetch
        // leaves rows unread, as canFetchMore confirms.
        execSql(QStringLiteral("begin"));
        for (int i = 1; i <= 600; ++i)
            insertRecord({i, QStringLiteral("U"), 1, 1, QStringLiteral("L"), QStringLiteral("Top"), 0,
                          QStringLiteral("2020-01-01")});
        execSql(QStringLiteral("commit"));
        RecordManage *page = fx.build();
        QVERIFY(page->model()->canFetchMore());

        // A separate SQLite connection on the same file plays the part of another program writing
        // to it.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(fx.data->filePath(QStringLiteral("data.db"))).constData(), &other,
                                 SQLITE_OPEN_READWRITE, nullptr),
                 SQLITE_OK);
        // With a 200 ms busy timeout, the write retries for that long and then returns SQLITE_BUSY
        // instead of waiting indefinitely.
        sqlite3_busy_timeout(other, 200);
        auto write = [other] {
            return sqlite3_exec(other, "insert into userid values ('Other program', '')", nullptr, nullptr, nullptr);
        };
        const int whileOpen = write();
        // Fetching every row ends the page's read, after which the same write succeeds.
        while (page->model()->canFetchMore())
            page->model()->fetchMore();
        const int afterTheEnd = write();
        sqlite3_close(other);
        QCOMPARE(whileOpen, SQLITE_BUSY);
        QCOMPARE(afterTheEnd, SQLITE_OK);
    }
};

QTEST_MAIN(TestRecordsPage)
#include "test_records_page.moc"
