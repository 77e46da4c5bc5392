// Missing indexes built on a connection and a thread of their own: stopped at any moment, every
// index is either whole or absent, the file is sound, and a later build finishes the rest.
#include "store/indexbuilder.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QStringList statements = {
    QStringLiteral("CREATE INDEX IF NOT EXISTS value_identity ON value (vindex, TestDate, TestTime)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS value_chronology ON value (TestDate, TestTime)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS value_location ON value (Location COLLATE NOCASE, TestDate, TestTime)"),
};

}  // namespace

class TestStoreIndexBuilder : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the seed database, made once in initTestCase. Each data row works on a fresh copy,
    // so no row sees indexes left by another.
    QString older;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        older = dir.filePath(QStringLiteral("older.db"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(older);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE value (vindex INTEGER, UserID TEXT, Location TEXT, "
                                      "TestTime TEXT, TestDate TEXT)")));
        // 150000 generated rows make the builds take time, so a stop after 0 to 600 ms may fall
        // before, between or after the statements. For i = 1 the row is vindex 1, 'User1', 'Room
        // 919' and '00:00:01'.
        QVERIFY(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
                                      "INSERT INTO value SELECT i % 97, 'User' || (i % 7), 'Room ' || (i * 7919 % 1000), "
                                      "printf('%02d:%02d:%02d', i / 3600 % 24, i / 60 % 60, i % 60), "
                                      "date('2020-01-01', '+' || (i * 31 % 2000) || ' days') FROM n")));
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("make"));
    }

    void stoppedAtAnyMoment_data()
    {
        QTest::addColumn<int>("stopAfterMs");  // -1: never
        QTest::newRow("at once") << 0;
        QTest::newRow("after 5 ms") << 5;
        QTest::newRow("after 100 ms") << 100;
        QTest::newRow("after 300 ms") << 300;
        QTest::newRow("after 600 ms") << 600;
        QTest::newRow("never") << -1;
    }

    void stoppedAtAnyMoment()
    {
        QFETCH(int, stopAfterMs);
        const QString file = dir.filePath(QStringLiteral("run.db"));
        // QFile::copy does not overwrite an existing file, so the copy left by the previous row
        // must go first.
        QFile::remove(file);
        QVERIFY(QFile::copy(older, file));

        {
            IndexBuilder builder(file, statements);
            QSignalSpy built(&builder, &IndexBuilder::indexBuilt);
            builder.start();
            if (stopAfterMs >= 0) {
                QTest::qWait(stopAfterMs);
                builder.stop();
            }
            // The 60 s bound turns a builder that ignores stop() into a failure instead of a hang.
            QVERIFY(builder.wait(60000));
            QString integrity;
            const QStringList present = TestDataDir::valueIndexesOf(file, &integrity);
            QCOMPARE(integrity, QStringLiteral("ok"));
            // Exactly the indexes reported built are there, in the order asked for.
            QCOMPARE(present.size(), builder.built());
            for (int i = 0; i < builder.built(); ++i)
                QVERIFY(present.contains(statements.at(i).section(QLatin1Char(' '), 5, 5)));
            // Each finished index must emit indexBuilt exactly once.
            QCOMPARE(int(built.size()), builder.built());
            if (stopAfterMs < 0) {
                QVERIFY(builder.succeeded());
                QVERIFY(builder.error().isEmpty());
            } else if (!builder.succeeded()) {
                QVERIFY(!builder.error().isEmpty());
            }
        }

        // A later build does what is left and nothing twice.
        IndexBuilder again(file, statements);
        // The second build works on the same file, whatever state the first one left it in.
        again.start();
        QVERIFY(again.wait(60000));
        QVERIFY2(again.succeeded(), qPrintable(again.error()));
        QString integrity;
        QCOMPARE(TestDataDir::valueIndexesOf(file, &integrity).size(), statements.size());
        QCOMPARE(integrity, QStringLiteral("ok"));
    }

    void fileMissingIsAnError()
    {
        IndexBuilder builder(dir.filePath(QStringLiteral("nowhere/data.db")), statements);
        builder.start();
        QVERIFY(builder.wait(10000));
        QVERIFY(!builder.succeeded());
        QVERIFY(!builder.error().isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nowhere/data.db"))));
    }
};

QTEST_MAIN(TestStoreIndexBuilder)
#include "test_store_indexbuilder.moc"
