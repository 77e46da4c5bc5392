// Reading the record list a page at a time: scrolled through to the end, every record comes once
// and in the listing's order, whatever the order's ties and absent values; records stored or
// removed by another PC between two pages neither repeat nor hide a record that stayed; a
// correction of a record read on a later page is written (or refused when the record changed
// meanwhile) and does not bring the record back a second time.
#include "recordfixture.h"
#include "store/changereason.h"
#include "store/serverlisting.h"
#include "store/valuecolumns.h"

#include <QComboBox>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

namespace {

// More than two pages of the model's reading.
constexpr int recordCount = 600;
constexpr int firstPage = 256;

struct Stored
{
    int vindex = 0;
    QVariant user;
    QVariant location;
    QVariant rlu;
    QVariant notes;
    QVariant time;
    QVariant date;
};

// Few distinct values in every column, so that each order has long runs of ties, and some
// values absent.
Stored recordNumber(int i)
{
    static const QStringList dates = {"2024-01-01", "2024-01-02", "2024-01-03"};
    static const QStringList times = {"08:00:00", "09:00:00", "10:00:00", "11:00:00"};
    static const QStringList locations = {"Kitchen", "Hall", "kitchen", "Cellar", "KITCHEN"};
    static const QStringList users = {"Alice", "Bob", "Carol"};
    static const QStringList notes = {"checked", "again", "Later"};
    Stored r;
    r.vindex = i;
    r.user = users.at(i % 3);
    r.location = i % 10 == 0 ? QVariant() : QVariant(locations.at(i % 5));
    r.rlu = (i * 13) % 20;
    r.notes = i % 4 == 0 ? QVariant() : QVariant(notes.at(i % 3));
    r.time = i % 37 == 0 ? QVariant() : QVariant(times.at((i * 5) % 4));
    r.date = dates.at((i * 7) % 3);
    return r;
}

QList<Stored> storeRecords()
{
    QList<Stored> records;
    for (int i = 1; i <= recordCount; ++i)
        records << recordNumber(i);
    QSqlDatabase db = QSqlDatabase::database();
    const bool ownTransaction = !TestDataDir::onServer();
    if (ownTransaction)
        db.transaction();
    asFixture([&] {
        QSqlQuery q;
        q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                 "Lower_ID, Upper_ID, TestTime, TestDate, Notes) values (?, ?, 1, 1, ?, 'Top', 0, ?, "
                                 "150, 300, ?, ?, ?)"));
        for (const Stored &r : std::as_const(records)) {
            for (const QVariant &v : {QVariant(r.vindex), r.user, r.location, r.rlu, r.time, r.date, r.notes})
                q.addBindValue(v);
            if (!q.exec())
                qFatal("insert failed: %s", qPrintable(q.lastError().text()));
        }
    });
    if (ownTransaction)
        db.commit();
    return records;
}

// The sort key of a record for a column of the page.
QVariantList keyOf(const Stored &r, int column)
{
    switch (column) {
    case ValueColumn::Date:
    case ValueColumn::Time:
        return {r.date, r.time};
    case ValueColumn::Location:
        return {r.location};
    case ValueColumn::User:
        return {r.user};
    case ValueColumn::Rlu:
        return {r.rlu};
    case ValueColumn::Notes:
        return {r.notes};
    }
    return {};
}

// <0, 0, >0 as the backend orders: an absent value sorts first on data.db, last on a server.
int compareKeys(const QVariantList &a, const QVariantList &b)
{
    const bool absentLast = TestDataDir::onServer();
    for (int i = 0; i < a.size(); ++i) {
        const bool na = a.at(i).isNull();
        const bool nb = b.at(i).isNull();
        if (na != nb)
            return (na == absentLast) ? 1 : -1;
        if (na)
            continue;
        int c = 0;
        if (a.at(i).typeId() == QMetaType::Int)
            c = a.at(i).toInt() < b.at(i).toInt() ? -1 : a.at(i).toInt() > b.at(i).toInt() ? 1 : 0;
        else
            c = a.at(i).toString().compare(b.at(i).toString(), Qt::CaseSensitive);
        if (c != 0)
            return c;
    }
    return 0;
}

// The first order violation in the listed serials, or an empty text.
QString orderFault(const QList<int> &listed, const QHash<int, Stored> &byVindex, int column, bool descending)
{
    for (int i = 1; i < listed.size(); ++i) {
        const int c = compareKeys(keyOf(byVindex.value(listed.at(i - 1)), column), keyOf(byVindex.value(listed.at(i)), column));
        if (descending ? c < 0 : c > 0)
            return QStringLiteral("record %1 listed after record %2 at row %3").arg(listed.at(i)).arg(listed.at(i - 1)).arg(i);
    }
    return QString();
}

QList<int> duplicates(const QList<int> &listed)
{
    QSet<int> seen;
    QList<int> twice;
    for (int serial : listed) {
        if (seen.contains(serial))
            twice << serial;
        seen.insert(serial);
    }
    return twice;
}

// The serials the listing's own statement returns, as an export or a paper reads them.
QList<int> statementSerials(MySqlTableModel *model)
{
    QSqlQuery q(model->database());
    q.setForwardOnly(true);
    QList<int> serials;
    if (!q.exec(model->listingStatement()))
        return {-1};
    while (q.next())
        serials << q.value(0).toInt();
    return serials;
}

const QString Other = QStringLiteral("another-pc");

}

class TestRecordsPaging : public QObject
{
    Q_OBJECT
private:
    RecordPageFixture fx;

    // Another PC's connection to the same database.
    QSqlDatabase other() const
    {
        QSqlDatabase db = QSqlDatabase::contains(Other) ? QSqlDatabase::database(Other, false) : fx.data->addConnection(Other);
        if (!db.isOpen() && !db.open())
            qFatal("second connection: %s", qPrintable(db.lastError().text()));
        return db;
    }

    void otherExec(const QString &sql)
    {
        QSqlQuery q(other());
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }

    RecordManage *listed(int column, int order, const QString &location)
    {
        RecordManage *page = fx.build();
        if (!location.isEmpty())
            page->locationFilter->setEditText(location);
        if (column >= 0)
            page->model()->sort(column, Qt::SortOrder(order));
        return page;
    }

    static QString workMem()
    {
        QSqlQuery q;
        return q.exec(QStringLiteral("SHOW work_mem")) && q.next() ? q.value(0).toString() : QStringLiteral("?");
    }

private slots:
    void init()
    {
        fx.open();
        ChangeReason::setAsker({});
        ChangeReason::setRequiredBySetting(false);
    }
    void cleanup()
    {
        QSqlDatabase::database(Other, false).close();
        QSqlDatabase::removeDatabase(Other);
        fx.close();
    }

    void everyRecordOnceInOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("location");
        const int asc = Qt::AscendingOrder;
        const int desc = Qt::DescendingOrder;
        QTest::newRow("table's own order") << -1 << asc << QString();
        QTest::newRow("filtered, no order chosen") << -1 << asc << QStringLiteral("kitchen");
        QTest::newRow("date ascending") << int(ValueColumn::Date) << asc << QString();
        QTest::newRow("date descending") << int(ValueColumn::Date) << desc << QString();
        QTest::newRow("time descending, filtered") << int(ValueColumn::Time) << desc << QStringLiteral("kitchen");
        QTest::newRow("location ascending, absent values") << int(ValueColumn::Location) << asc << QString();
        QTest::newRow("location descending, absent values") << int(ValueColumn::Location) << desc << QString();
        QTest::newRow("user ascending, filtered by wildcard") << int(ValueColumn::User) << asc << QStringLiteral("%e%");
        QTest::newRow("notes descending") << int(ValueColumn::Notes) << desc << QString();
        QTest::newRow("RLU ascending, filtered") << int(ValueColumn::Rlu) << asc << QStringLiteral("Kitchen");
        // Every page counted slow: the pages after the first are the largest, read with the sort
        // memory they need.
        QTest::newRow("location ascending, large pages") << int(ValueColumn::Location) << asc << QStringLiteral("slow");
        QTest::newRow("notes descending, large pages") << int(ValueColumn::Notes) << desc << QStringLiteral("slow");
    }

    void everyRecordOnceInOrder()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, location);
        const bool largePages = location == QLatin1String("slow");
        if (largePages) {
            location.clear();
            ServerListing::setSlowPage(-1);
        }
        const auto normalPages = qScopeGuard([] { ServerListing::setSlowPage(ServerListing::slowPageMilliseconds); });
        const QString sortMemory = TestDataDir::onServer() ? workMem() : QString();
        const QList<Stored> records = storeRecords();
        QHash<int, Stored> byVindex;
        QList<int> expected;
        for (const Stored &r : records) {
            byVindex.insert(r.vindex, r);
            // The page's location filter: the whole text without regard to case, or a pattern.
            const QString text = r.location.toString();
            const bool matches = location.isEmpty()
                || (location.contains(QLatin1Char('%')) ? text.contains(QLatin1Char('e'), Qt::CaseInsensitive)
                                                        : !r.location.isNull() && text.compare(location, Qt::CaseInsensitive) == 0);
            if (matches)
                expected << r.vindex;
        }
        // The filtered listings too take more than one page.
        QVERIFY(expected.size() > firstPage);

        RecordManage *page = listed(column, order, location);
        MySqlTableModel *model = page->model();
        // One page read so far; the rest waits until the view scrolls there.
        QCOMPARE(model->rowCount(), std::min<int>(firstPage, int(expected.size())));
        QCOMPARE(model->canFetchMore(), expected.size() > firstPage);

        if (largePages && TestDataDir::onServer()) {
            // The rest came in the second page: records removed by another PC after it was read
            // are still listed (with pages of the first size the third would find none).
            model->fetchMore();
            otherExec(QStringLiteral("DELETE FROM value"));
        }
        const QList<int> serials = listedSerials(model);
        QCOMPARE(duplicates(serials), QList<int>());
        QCOMPARE(sorted(serials), sorted(expected));
        if (column >= 0)
            QCOMPARE(orderFault(serials, byVindex, column, order == Qt::DescendingOrder), QString());
        else if (location.isEmpty())
            QCOMPARE(serials, expected); // stored in this order
        // Exports and papers read the listing's statement: the same rows in the same order.
        if (!largePages || !TestDataDir::onServer())
            QCOMPARE(statementSerials(model), serials);
        if (TestDataDir::onServer())
            QCOMPARE(workMem(), sortMemory);
    }

    void changesByAnotherPcBetweenPages_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::newRow("table's own order") << -1 << int(Qt::AscendingOrder);
        QTest::newRow("date ascending") << int(ValueColumn::Date) << int(Qt::AscendingOrder);
        QTest::newRow("location descending") << int(ValueColumn::Location) << int(Qt::DescendingOrder);
    }

    void changesByAnotherPcBetweenPages()
    {
        if (!TestDataDir::onServer())
            QSKIP("data.db's listing is one read of the file, which another writer waits for");
        QFETCH(int, column);
        QFETCH(int, order);
        const QList<Stored> records = storeRecords();
        QHash<int, Stored> byVindex;
        for (const Stored &r : records)
            byVindex.insert(r.vindex, r);
        RecordManage *page = listed(column, order, QString());
        MySqlTableModel *model = page->model();
        QCOMPARE(model->rowCount(), firstPage);
        QList<int> read;
        for (int row = 0; row < firstPage; ++row)
            read << model->index(row, 0).data().toInt();

        // The whole listing as it stood, to pick records before and after the page read.
        const QList<int> before = statementSerials(model);
        QCOMPARE(before.size(), recordCount);
        const int readGone = read.at(10);
        const int unreadGone = before.at(450);
        const int unreadStays = before.at(451);
        otherExec(QStringLiteral("delete from value where vindex in (%1, %2)").arg(readGone).arg(unreadGone));
        // One new record sorting after the page read, one sorting within it (by date and by
        // location descending; in the table's own order a new record goes to its end).
        const Stored late{9001, QStringLiteral("Bob"), QStringLiteral("Attic"), 5, QVariant(), QStringLiteral("11:30:00"),
                          QStringLiteral("2024-01-03")};
        const Stored early{9002, QStringLiteral("Bob"), QStringLiteral("kitchen"), 5, QVariant(), QStringLiteral("07:00:00"),
                           QStringLiteral("2024-01-01")};
        for (const Stored &r : {late, early}) {
            if (column < 0 && r.vindex == early.vindex)
                continue;
            otherExec(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                     "Lower_ID, Upper_ID, TestTime, TestDate) values (%1, 'Bob', 1, 1, '%2', 'Top', 0, 5, "
                                     "150, 300, '%3', '%4')")
                          .arg(r.vindex)
                          .arg(r.location.toString(), r.time.toString(), r.date.toString()));
            byVindex.insert(r.vindex, r);
        }

        const QList<int> serials = listedSerials(model);
        QCOMPARE(duplicates(serials), QList<int>());
        // The page read keeps what it showed; the rest is read as it is now.
        QCOMPARE(serials.mid(0, firstPage), read);
        QVERIFY(serials.contains(readGone));
        QVERIFY(!serials.contains(unreadGone));
        QVERIFY(serials.contains(unreadStays));
        QVERIFY(serials.contains(late.vindex));
        QVERIFY(!serials.contains(early.vindex));
        // Every record that stayed is listed, once.
        QList<int> stayed;
        for (const Stored &r : records) {
            if (r.vindex != unreadGone)
                stayed << r.vindex;
        }
        stayed << late.vindex;
        QCOMPARE(sorted(serials), sorted(stayed));
        if (column >= 0)
            QCOMPARE(orderFault(serials, byVindex, column, order == Qt::DescendingOrder), QString());
    }

    void correctionOfARecordOnALaterPage_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("changedElsewhere");
        QTest::newRow("table's own order") << -1 << int(Qt::AscendingOrder) << false;
        QTest::newRow("table's own order, changed elsewhere") << -1 << int(Qt::AscendingOrder) << true;
        QTest::newRow("date descending") << int(ValueColumn::Date) << int(Qt::DescendingOrder) << false;
        QTest::newRow("notes descending") << int(ValueColumn::Notes) << int(Qt::DescendingOrder) << false;
        QTest::newRow("notes descending, changed elsewhere") << int(ValueColumn::Notes) << int(Qt::DescendingOrder) << true;
    }

    void correctionOfARecordOnALaterPage()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(bool, changedElsewhere);
        if (changedElsewhere && !TestDataDir::onServer())
            QSKIP("another writer waits for data.db's listing until it is read to its end");
        storeRecords();
        MySqlTableModel model;
        model.setTable(QStringLiteral("value"));
        if (column >= 0)
            model.sort(column, Qt::SortOrder(order));
        else
            QVERIFY(model.select());
        QCOMPARE(model.rowCount(), firstPage);
        model.fetchMore();
        QVERIFY(model.rowCount() > 300);
        // A record with its whole identity (serial, date, time): a record without one is not
        // told apart from its twins.
        int row = 300;
        while (model.index(row, ValueColumn::Time).data().isNull())
            ++row;
        const int serial = model.index(row, 0).data().toInt();
        const QString was = model.index(row, ValueColumn::Notes).data().toString();
        if (changedElsewhere) {
            QSqlQuery q(other());
            QVERIFY(q.exec(QStringLiteral("update value set Notes = 'other PC' where vindex = %1").arg(serial)));
        }
        // A note that sorts after every other one descending: read again further on, the record
        // would come twice.
        const QString note = QStringLiteral("A corrected");
        QVERIFY(model.setData(model.index(row, ValueColumn::Notes), note));
        QCOMPARE(model.submit(), !changedElsewhere);
        QSqlQuery stored(other());
        QVERIFY(stored.exec(QStringLiteral("select Notes from value where vindex = %1").arg(serial)) && stored.next());
        if (changedElsewhere) {
            QCOMPARE(model.lastRefusal(), MySqlTableModel::Refusal::ChangedElsewhere);
            QCOMPARE(stored.value(0).toString(), QStringLiteral("other PC"));
            QCOMPARE(model.storedValues(row).value(ValueColumn::Notes).toString(), was);
            model.revertAll();
        } else {
            QCOMPARE(model.lastRefusal(), MySqlTableModel::Refusal::None);
            QCOMPARE(stored.value(0).toString(), note);
            QCOMPARE(model.index(row, 0).data().toInt(), serial);
            QCOMPARE(model.index(row, ValueColumn::Notes).data().toString(), note);
        }
        const QList<int> serials = listedSerials(&model);
        QCOMPARE(duplicates(serials), QList<int>());
        QCOMPARE(serials.size(), recordCount);
        QCOMPARE(serials.at(row), serial);
    }
};

QTEST_MAIN(TestRecordsPaging)
#include "test_records_paging.moc"
