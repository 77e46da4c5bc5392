// The record writer binds through SQLite's own API on data.db when Qt's driver shares its handle,
// and through Qt otherwise: both must leave the very same rows, counts and audit entries. On a
// server it sends the rows of a transaction in batches; the counts must be those of storing them
// one by one, and a batch that fails leaves nothing of its transaction behind.
#include "device/recordwriter.h"
#include "store/sqlitedirect.h"
#include "tests/support/testenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

QList<RecordCodec::Row> rows()
{
    QList<RecordCodec::Row> list;
    const QStringList texts = {QStringLiteral("Sink"), QString(), QStringLiteral(""), QStringLiteral("冷藏库 \"A\""),
                               QStringLiteral("O'Brien; drop table value; --"), QStringLiteral("line\nbreak"),
                               QStringLiteral("%_\\")};
    for (int i = 0; i < 40; ++i) {
        RecordCodec::Row r;
        r.vindex = i % 5 == 4 ? 0xFFFFFFFFu : quint32(7 + i % 3);
        r.user = texts.at(i % texts.size());
        r.plan = i % 4;
        r.program = i % 9;
        r.location = texts.at((i + 2) % texts.size());
        r.surface = texts.at((i + 5) % texts.size());
        r.result = i % 13 == 0 ? 9 : i % 3;
        r.rlu = i % 11 == 0 ? 0xFFFFFFFFu : quint32(i * 977);
        r.lower = i % 7 == 0 ? -1 : 150;
        r.upper = 65535;
        r.time = i % 17 == 0 ? QString() : QStringLiteral("08:%1:00").arg(i % 8, 2, 10, QLatin1Char('0'));
        r.date = i % 6 == 0 ? QStringLiteral("2025-02-30") : QDate(2025, 1, 1).addDays(i % 5).toString(Qt::ISODate);
        list << r;
    }
    return list;
}

struct Outcome
{
    QList<int> added;
    int inserted = 0;
    bool failed = false;
    QStringList stored;   // every column's value and storage class
    QStringList audited;  // the entries' events and details
};

enum class Path { SqliteApi, QtBinding, Aside };

Outcome storeWith(Path path)
{
    Outcome out;
    TestDataDir data;
    QSqlDatabase db = data.openDefaultDatabase();
    {
        RecordWriter writer;
        writer.setSqliteApiAllowed(path != Path::QtBinding);
        writer.setStoresAside(path == Path::Aside);
        writer.reset();
        if (writer.storesAside() != (path == Path::Aside))
            out.failed = true;
        const QList<RecordCodec::Row> all = rows();
        // In replies of three, then everything again: the second time each one is a duplicate,
        // as are the rows repeated within the first pass.
        for (qsizetype at = 0; at < all.size(); at += 3)
            out.added << writer.store(all.mid(at, 3));
        out.added << writer.store(all);
        out.failed = !writer.makeDurable() || writer.failed() || out.failed;
        out.inserted = writer.inserted();
        // Whatever comes after makeDurable() is stored here, aside or not.
        if (writer.storesAside())
            out.failed = true;
        if (!writer.auditSynchronisation(7))
            out.failed = true;
    }
    QSqlQuery q(db);
    QSqlRecord columns = db.record(QStringLiteral("value"));
    QStringList select;
    for (int c = 0; c < columns.count(); ++c)
        select << QStringLiteral("quote(%1) || ':' || typeof(%1)").arg(columns.fieldName(c));
    if (!q.exec(QStringLiteral("select ") + select.join(QStringLiteral(" || '|' || ")) + QStringLiteral(" from value order by rowid")))
        qWarning() << q.lastError().text();
    while (q.next())
        out.stored << q.value(0).toString();
    if (!q.exec(QStringLiteral("select Event, Details from audit order by id")))
        qWarning() << q.lastError().text();
    while (q.next())
        out.audited << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    q.clear();
    db = QSqlDatabase();
    TestDataDir::closeDefaultDatabase();
    return out;
}

// Record n of a long upload, whose identity is that of record `id` (a repeat when they differ).
RecordCodec::Row uploaded(int n, int id)
{
    RecordCodec::Row r;
    r.vindex = 42;
    r.user = QStringLiteral("0007");
    r.plan = n % 5;
    r.program = n % 30;
    r.location = QStringLiteral("Point \"%1\"\\").arg(n % 40);
    r.surface = n % 9 == 0 ? QString() : QStringLiteral("Surface");
    r.result = n % 3;
    r.rlu = quint32(n);
    r.lower = 100;
    r.upper = 500;
    // Now and then a record without a time: it has no identity and is stored each time.
    r.time = id % 97 == 0 ? QString() : QTime(0, 0).addSecs(id % 86400).toString(Qt::ISODate);
    r.date = QDate(2025, 1, 1).addDays(id / 86400).toString(Qt::ISODate);
    return r;
}

struct Expected
{
    qint64 stored = 0;
    qint64 duplicates = 0;
};

// What storing the rows one by one, in order, gives.
Expected expectedFor(const QList<RecordCodec::Row> &upload, QSet<QString> *known)
{
    Expected e;
    for (const RecordCodec::Row &r : upload) {
        const QString key = QString::number(r.vindex) + QLatin1Char('|') + r.date + QLatin1Char('|') + r.time;
        if (r.time.isNull() || !known->contains(key)) {
            ++e.stored;
            if (!r.time.isNull())
                known->insert(key);
        } else {
            ++e.duplicates;
        }
    }
    return e;
}

int countOf(const QString &statement)
{
    QSqlQuery q;
    return q.exec(statement) && q.next() ? q.value(0).toInt() : -1;
}

// The sums of the "records stored" entries' counts.
Expected auditedStores()
{
    Expected e;
    QSqlQuery q;
    if (!q.exec(QStringLiteral("select Details from audit where Event = 'records stored'")))
        return {-1, -1};
    while (q.next()) {
        const QJsonObject details = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        e.stored += details.value(QStringLiteral("stored")).toInteger();
        e.duplicates += details.value(QStringLiteral("duplicates")).toInteger();
    }
    return e;
}

}  // namespace

class TestDeviceRecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void bothBindingsStoreTheSame()
    {
        if (TestDataDir::onServer())
            QSKIP("SQLite's own API and the connection aside exist on data.db only");
        {
            TestDataDir data;
            QSqlDatabase db = data.openDefaultDatabase();
            // Otherwise both runs take Qt's path and the comparison proves nothing.
            QVERIFY(SqliteDirect::handle(db));
            db = QSqlDatabase();
            TestDataDir::closeDefaultDatabase();
        }
        const Outcome api = storeWith(Path::SqliteApi);
        const Outcome qt = storeWith(Path::QtBinding);
        QVERIFY(!api.failed);
        QVERIFY(!qt.failed);
        QCOMPARE(api.added, qt.added);
        QCOMPARE(api.inserted, qt.inserted);
        QCOMPARE(api.stored, qt.stored);
        QCOMPARE(api.audited, qt.audited);
        // Rows repeated within the first pass are found; a row without a time never is (NULL
        // equals nothing), so the second pass stores those three again and nothing else.
        const int firstPass = api.inserted - api.added.last();
        QVERIFY2(firstPass > 10 && firstPass < 40, qPrintable(QString::number(firstPass)));
        QCOMPARE(api.added.last(), 3);
        QCOMPARE(api.stored.size(), api.inserted);
        QVERIFY(api.stored.join(QLatin1Char('\n')).contains(QStringLiteral("NULL:null")));
        QVERIFY(api.stored.join(QLatin1Char('\n')).contains(QStringLiteral("'冷藏库 \"A\"':text")));
        QVERIFY(api.stored.join(QLatin1Char('\n')).contains(QStringLiteral("4294967295:integer")));
        QVERIFY(!api.audited.isEmpty());
    }

    // Stored on a connection and thread of their own (a synchronisation's way when nothing on the
    // program's connection would hold the commits up): the same rows, counts and entries.
    void storedAsideTheSame()
    {
        if (TestDataDir::onServer())
            QSKIP("SQLite's own API and the connection aside exist on data.db only");
        const Outcome here = storeWith(Path::SqliteApi);
        const Outcome aside = storeWith(Path::Aside);
        QVERIFY(!here.failed);
        QVERIFY(!aside.failed);
        // Aside, store() only queues: the counts come with makeDurable().
        QVERIFY(std::all_of(aside.added.cbegin(), aside.added.cend(), [](int n) { return n == 0; }));
        QCOMPARE(aside.inserted, here.inserted);
        QCOMPARE(aside.stored, here.stored);
        QCOMPARE(aside.audited, here.audited);
        QVERIFY(aside.audited.last().startsWith(QStringLiteral("synchronisation ")));
    }

    // A record deleted on a PC is not stored again while the meter still holds it, whichever way
    // the records are bound; the skipped ones are counted and named in the entries.
    void deletedRecordsAreSkipped_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("SQLite's API") << int(Path::SqliteApi);
        QTest::newRow("Qt's binding") << int(Path::QtBinding);
        QTest::newRow("stored aside") << int(Path::Aside);
    }

    void deletedRecordsAreSkipped()
    {
        QFETCH(int, path);
        if (TestDataDir::onServer() && Path(path) != Path::QtBinding)
            QSKIP("a server is written through Qt, on the program's connection");
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // Two of the uploaded records, and one of another meter that must not matter.
        const QList<RecordCodec::Row> upload = rows().mid(1, 4);
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("insert into deleted_record values (?, ?, ?, '2025-03-01T10:00:00.000Z', 'qa', 1)")));
        const QList<std::tuple<qint64, QString, QString>> deleted{{upload.at(0).vindex, upload.at(0).date, upload.at(0).time},
                                                                  {upload.at(2).vindex, upload.at(2).date, upload.at(2).time},
                                                                  {12345, upload.at(1).date, upload.at(1).time}};
        for (const auto &[vindex, date, time] : deleted) {
            q.addBindValue(vindex);
            q.addBindValue(date);
            q.addBindValue(time);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        {
            RecordWriter writer;
            writer.setSqliteApiAllowed(Path(path) != Path::QtBinding);
            writer.setStoresAside(Path(path) == Path::Aside);
            writer.reset();
            QCOMPARE(writer.storesAside(), Path(path) == Path::Aside);
            writer.store(upload);
            QVERIFY(writer.makeDurable());
            QVERIFY(!writer.failed());
            QCOMPARE(writer.inserted(), 2);
            QCOMPARE(writer.skippedAsDeleted(), 2);
            QVERIFY(writer.auditSynchronisation(7));
        }
        QVERIFY(q.exec(QStringLiteral("select vindex, TestDate, TestTime from value order by ") + TestDataDir::insertionOrder()));
        QList<std::tuple<qint64, QString, QString>> stored;
        while (q.next())
            stored.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()});
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0), std::make_tuple(qint64(upload.at(1).vindex), upload.at(1).date, upload.at(1).time));
        QCOMPARE(stored.at(1), std::make_tuple(qint64(upload.at(3).vindex), upload.at(3).date, upload.at(3).time));
        QVERIFY(q.exec(QStringLiteral("select Details from audit where Event = 'synchronisation'")));
        QVERIFY(q.next());
        const QJsonObject details = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        QCOMPARE(details.value(QStringLiteral("received")).toInteger(), 4);
        QCOMPARE(details.value(QStringLiteral("stored")).toInteger(), 2);
        QCOMPARE(details.value(QStringLiteral("duplicates")).toInteger(), 0);
        QCOMPARE(details.value(QStringLiteral("skippedDeleted")).toInteger(), 2);
        q.clear();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    // A statement left unfinished on the program's connection would hold every commit aside up:
    // then the records are stored here, as before.
    void unfinishedReaderKeepsTheRecordsHere()
    {
        if (TestDataDir::onServer())
            QSKIP("SQLite's own API and the connection aside exist on data.db only");
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery insert(db);
        for (int i = 0; i < 3; ++i)
            QVERIFY(insert.exec(QStringLiteral("insert into value (vindex, TestTime, TestDate) values (%1, '08:00:00', '2025-01-01')").arg(i)));
        QSqlQuery reader(db);
        QVERIFY(reader.exec(QStringLiteral("select * from value")));
        QVERIFY(reader.next());  // stepped, not finished
        {
            RecordWriter writer;
            writer.setStoresAside(true);
            writer.reset();
            QVERIFY(!writer.storesAside());
            QCOMPARE(writer.store(rows().mid(1, 3)), 3);
            reader.finish();
            QVERIFY(writer.makeDurable());
        }
        {
            // Once it is finished, the next synchronisation goes aside.
            RecordWriter writer;
            writer.setStoresAside(true);
            writer.reset();
            QVERIFY(writer.storesAside());
            QCOMPARE(writer.store(rows().mid(20, 3)), 0);
            QVERIFY(writer.makeDurable());
            QVERIFY(!writer.storesAside());
            QCOMPARE(writer.inserted(), 3);
        }
        QSqlQuery count(db);
        QVERIFY(count.exec(QStringLiteral("select count(*) from value")) && count.next());
        QCOMPARE(count.value(0).toInt(), 9);
        count.finish();
        reader.clear();
        insert.clear();
        count.clear();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }
    // Thousands of replies (several batches on a server) with records repeated within a reply, a
    // few replies later and thousands of records later, and records without a time: each is
    // counted once as stored or as already stored, as a record-by-record check counts it, in the
    // writer's totals and in the audit entries alike. A second upload of the same records finds
    // every one, those without a time aside.
    void manyRepliesCountedExactly()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QList<RecordCodec::Row> upload;
        for (int n = 0; n < 5000; ++n)
            upload.append(uploaded(n, n % 7 == 6 ? n - 3 : n >= 2500 && n % 11 == 10 ? n - 2500 : n));
        QSet<QString> known;
        const Expected first = expectedFor(upload, &known);
        const Expected again = expectedFor(upload, &known);
        QVERIFY(first.duplicates > 500);
        QVERIFY(again.stored > 0);
        for (const Expected &expected : {first, again}) {
            RecordWriter writer;
            writer.reset();
            for (qsizetype at = 0; at < upload.size(); at += 3)
                writer.store(upload.mid(at, 3));
            QVERIFY(writer.makeDurable());
            QVERIFY(!writer.failed());
            QCOMPARE(writer.receivedCount(), qint64(upload.size()));
            QCOMPARE(writer.inserted(), int(expected.stored));
            QCOMPARE(writer.committedStored(), expected.stored);
            QCOMPARE(writer.committedDuplicates(), expected.duplicates);
        }
        QCOMPARE(countOf(QStringLiteral("select count(*) from value")), int(first.stored + again.stored));
        QCOMPARE(countOf(QStringLiteral("select count(*) from value where TestTime is null")),
                 int(2 * std::count_if(upload.cbegin(), upload.cend(), [](const auto &r) { return r.time.isNull(); })));
        const Expected audited = auditedStores();
        QCOMPARE(audited.stored, first.stored + again.stored);
        QCOMPARE(audited.duplicates, first.duplicates + again.duplicates);
        // The fields arrive as sent, quotes and backslashes included.
        QCOMPARE(countOf(QStringLiteral("select count(*) from value where Location = 'Point \"7\"\\' and Surface is null "
                                        "and RLU = 2007 and cast(PlanName as text) = '2' and cast(Prog as text) = '27'")),
                 1);
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    // The database refuses one record in the middle of a long upload. On data.db that insert
    // fails alone; on a server its whole batch and transaction fail, and nothing of them stays.
    // Either way only what was committed is counted as stored (the rows in the table, the
    // writer's totals and the audit entries agree), the upload is not durable, so the meter is
    // not cleared, and the next upload without the refusal stores exactly the rest.
    void refusedRecordFailsTheUpload()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery setUp(db);
        if (TestDataDir::onServer()) {
            QVERIFY(setUp.exec(QStringLiteral(
                "create function refuse_record() returns trigger language plpgsql as $$ begin "
                "if new.RLU = 2345 then raise exception 'refused'; end if; return new; end $$")));
            QVERIFY(setUp.exec(QStringLiteral(
                "create trigger refuse_record before insert on value for each row execute function refuse_record()")));
        } else {
            QVERIFY(setUp.exec(QStringLiteral("create trigger refuse_record before insert on value when new.RLU = 2345 "
                                              "begin select raise(abort, 'refused'); end")));
        }
        QList<RecordCodec::Row> upload;
        for (int n = 1; n < 3000; ++n)
            upload.append(uploaded(n, n));
        qint64 storedFirst = 0;
        int timelessFirst = 0;
        {
            RecordWriter writer;
            writer.reset();
            for (qsizetype at = 0; at < upload.size(); at += 3)
                writer.store(upload.mid(at, 3));
            QVERIFY(!writer.makeDurable());
            QVERIFY(writer.failed());
            storedFirst = writer.committedStored();
            QCOMPARE(countOf(QStringLiteral("select count(*) from value")), int(storedFirst));
            QCOMPARE(auditedStores().stored, storedFirst);
            QCOMPARE(countOf(QStringLiteral("select count(*) from value where RLU = 2345")), 0);
            timelessFirst = countOf(QStringLiteral("select count(*) from value where TestTime is null"));
            if (!TestDataDir::onServer())
                QCOMPARE(storedFirst, qint64(upload.size() - 1));
        }
        QVERIFY(setUp.exec(QStringLiteral("drop trigger refuse_record") + QLatin1String(TestDataDir::onServer() ? " on value" : "")));
        {
            RecordWriter writer;
            writer.reset();
            for (qsizetype at = 0; at < upload.size(); at += 3)
                writer.store(upload.mid(at, 3));
            QVERIFY(writer.makeDurable());
            QVERIFY(!writer.failed());
            // Records without a time are stored again whatever happened before.
            QCOMPARE(writer.committedStored(), upload.size() - storedFirst + timelessFirst);
            QCOMPARE(writer.committedDuplicates(), storedFirst - timelessFirst);
        }
        QCOMPARE(countOf(QStringLiteral("select count(*) from (select distinct vindex, TestDate, TestTime from value "
                                        "where TestTime is not null) as identities")),
                 int(std::count_if(upload.cbegin(), upload.cend(), [](const auto &r) { return !r.time.isNull(); })));
        setUp.clear();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }
};

QTEST_MAIN(TestDeviceRecordWriter)
#include "test_device_recordwriter.moc"
