// The record writer binds through SQLite's own API on data.db when Qt's driver shares its handle,
// and through Qt otherwise: both must leave the very same rows, counts and audit entries.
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

}  // namespace

class TestDeviceRecordWriter : public QObject
{
    Q_OBJECT

private slots:
    void bothBindingsStoreTheSame()
    {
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
        QVERIFY(q.exec(QStringLiteral("select vindex, TestDate, TestTime from value order by rowid")));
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
};

QTEST_MAIN(TestDeviceRecordWriter)
#include "test_device_recordwriter.moc"
