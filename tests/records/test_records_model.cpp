/*
 * Checks the records table model on its own against the fixture's value table: which columns a
 * privilege level makes editable, the ORDER BY text the model builds when sorting by date, time or
 * another column, the row order that text gives, and that an edit reaches the database on submit.
 * Each slot opens the fixture in init and closes it in cleanup, so every test runs between one
 * open and one close.
 */
#include "recordfixture.h"

#include <QSqlRecord>

namespace {
// Exposes the ORDER BY part that the model builds for its select statement.
class ProbeModel : public MySqlTableModel
{
public:
    using MySqlTableModel::MySqlTableModel;
    // These wrappers let the tests compare the model's generated ORDER BY clause and its full
    // select text against expected strings.
    QString clause() const { return orderByClause(); }
    QString statement() const { return selectStatement(); }
};
}

class TestRecordsModel : public QObject
{
    Q_OBJECT
private:
    RecordPageFixture fx;

private slots:
    void init() { fx.open(); }
    void cleanup() { fx.close(); }

    void editability_data()
    {
        QTest::addColumn<int>("privilege");
        QTest::addColumn<QList<int>>("editable");
        // Privilege 1 makes columns 1 to 5 (User to Surface) and Notes (12) editable, while 0, 2
        // and -1 leave only Notes editable, so only the exact value 1 counts as privilege.
        QTest::newRow("no privilege") << 0 << QList<int>{12};
        QTest::newRow("privilege") << 1 << QList<int>{1, 2, 3, 4, 5, 12};
        QTest::newRow("any other value is no privilege") << 2 << QList<int>{12};
        QTest::newRow("negative value is no privilege") << -1 << QList<int>{12};
    }

    void editability()
    {
        QFETCH(int, privilege);
        QFETCH(QList<int>, editable);
        insertRecord({1, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-01"});
        MySqlTableModel model;
        model.setTable(QStringLiteral("value"));
        QVERIFY(model.select());
        // Thirteen columns and the row-change strategy are preconditions here: the loop walks all
        // thirteen, and edits stay pending until the row changes or submit is called.
        QCOMPARE(model.columnCount(), 13);
        QCOMPARE(model.editStrategy(), QSqlTableModel::OnRowChange);
        // The privilege is set after select, and the flags are expected to follow it without a
        // re-select.
        model.privilege = privilege;
        for (int column = 0; column < 13; ++column) {
            const Qt::ItemFlags flags = model.flags(model.index(0, column));
            QVERIFY(flags & Qt::ItemIsSelectable);
            QVERIFY(flags & Qt::ItemIsEnabled);
            QCOMPARE(bool(flags & Qt::ItemIsEditable), editable.contains(column));
        }
    }

    void chronologicalClause_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("clause");
        // A server keeps the column names in lower case.
        auto named = [](const char *text) {
            const QString clause = QString::fromLatin1(text);
            // On a server the first row becomes ORDER BY value."testdate" ASC,value."testtime"
            // ASC, so the names are lower case while the keywords stay upper case.
            return TestDataDir::onServer() ? clause.toLower().replace(QLatin1String("order by"), QLatin1String("ORDER BY"))
                                                 .replace(QLatin1String(" asc"), QLatin1String(" ASC"))
                                                 .replace(QLatin1String(" desc"), QLatin1String(" DESC"))
                                           : clause;
        };
        const QString asc = named("ORDER BY value.\"TestDate\" ASC,value.\"TestTime\" ASC");
        const QString desc = named("ORDER BY value.\"TestDate\" DESC,value.\"TestTime\" DESC");
        // Date (11) and Time (10) give the same two-key clause, date first and then time, in the
        // chosen direction. Other columns sort on their own name only.
        QTest::newRow("date ascending") << 11 << int(Qt::AscendingOrder) << asc;
        QTest::newRow("time ascending") << 10 << int(Qt::AscendingOrder) << asc;
        QTest::newRow("date descending") << 11 << int(Qt::DescendingOrder) << desc;
        QTest::newRow("time descending") << 10 << int(Qt::DescendingOrder) << desc;
        QTest::newRow("location") << 4 << int(Qt::AscendingOrder) << named("ORDER BY \"value\".\"Location\" ASC");
        QTest::newRow("rlu descending") << 7 << int(Qt::DescendingOrder) << named("ORDER BY \"value\".\"RLU\" DESC");
    }

    void chronologicalClause()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, clause);
        ProbeModel model;
        model.setTable(QStringLiteral("value"));
        // The clause stays empty and sortColumn stays at -1 until sort() is called.
        QVERIFY(model.clause().isEmpty()); // no ordering before the first request
        QCOMPARE(model.sortColumn, -1);
        model.sort(column, Qt::SortOrder(order));
        QCOMPARE(model.sortColumn, column);
        // sortOrder is stored as 0 for ascending and 1 for descending.
        QCOMPARE(model.sortOrder, order == Qt::AscendingOrder ? 0 : 1);
        QCOMPARE(model.clause(), clause);
        // Re-binding, as a filter change does, forgets the base model's sort but not ours.
        model.setTable(QStringLiteral("value"));
        model.setFilter(QStringLiteral("TestDate between '2001-01-01' and '2099-01-01'"));
        QCOMPARE(model.clause(), clause);
        // The full select text ends with the kept clause, so the filter's WHERE part comes before
        // the ORDER BY.
        QVERIFY(model.statement().endsWith(clause));
    }

    void oneDayOrderedByTime()
    {
        insertRecord({1, "A", 1, 1, "K", "T", 0, "2024-03-02", "10:00:00"});
        insertRecord({2, "A", 1, 1, "K", "T", 0, "2024-03-01", "23:00:00"});
        insertRecord({3, "A", 1, 1, "K", "T", 0, "2024-03-02", "09:59:59"});
        insertRecord({4, "A", 1, 1, "K", "T", 0, "2024-03-02", "00:00:01"});
        insertRecord({5, "A", 1, 1, "K", "T", 0, "2024-02-29", "12:00:00"});
        MySqlTableModel model;
        model.setTable(QStringLiteral("value"));
        model.sort(10, Qt::AscendingOrder);
        // Trace: 5 (02-29), then 2 (03-01), then the 03-02 rows by time: 4 (00:00:01), 3
        // (09:59:59), 1 (10:00:00). Sorting by Time still orders by date first.
        QCOMPARE(listedSerials(&model), QList<int>({5, 2, 4, 3, 1}));
        model.sort(11, Qt::DescendingOrder);
        // Date descending reverses both keys, so the result is the exact reverse of the ascending
        // list.
        QCOMPARE(listedSerials(&model), QList<int>({1, 3, 4, 2, 5}));
    }

    void editWrittenOnSubmit()
    {
        insertRecord({1, "Alice", 1, 1, "Kitchen", "Top", 0, "2024-01-01"});
        insertRecord({2, "Bob", 1, 1, "Hall", "Top", 0, "2024-01-02"});
        MySqlTableModel model;
        model.setTable(QStringLiteral("value"));
        QVERIFY(model.select());
        model.privilege = 1;
        // Column 4 is Location. Privilege 1 is set first so that the column counts as editable.
        QVERIFY(model.setData(model.index(0, 4), QStringLiteral("Cellar")));
        // Under OnRowChange the edit is only pending until submit writes the row. The query then
        // reads the table directly, and Hall on the second row shows that only row 0 changed.
        QVERIFY(model.submit());
        QSqlQuery q(QStringLiteral("select Location from value order by vindex"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Cellar"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Hall"));
    }
};

QTEST_MAIN(TestRecordsModel)
#include "test_records_model.moc"
