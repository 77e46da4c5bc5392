#include "store/sqlitedirect.h"
#include "tests/support/testenv.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QtTest>

// The SQLite handle behind Qt's connection is used directly only when Qt's driver runs on the
// library this program links; a driver in code that brings no SQLite of ours never shares it.
class TestStoreSqliteDirect : public QObject
{
    Q_OBJECT

private slots:
    void sharedWithDebiansDriver()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QVERIFY(SqliteDirect::runsOnLinkedLibrary(db.driver()->metaObject()));
        sqlite3 *handle = SqliteDirect::handle(db);
        QVERIFY(handle);
        // It is the connection's own: a row written through Qt is seen through the handle.
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("create table t (x)")));
        QVERIFY(q.exec(QStringLiteral("insert into t values (42)")));
        QCOMPARE(sqlite3_last_insert_rowid(handle), sqlite3_int64(1));
        QCOMPARE(QByteArray(sqlite3_db_filename(handle, "main")),
                 QFileInfo(data.filePath(QStringLiteral("data.db"))).canonicalFilePath().toUtf8());
        q.clear();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    void notSharedOtherwise()
    {
        // Qt Core carries no SQLite: a driver whose code lived there would own a copy of its own.
        QVERIFY(!SqliteDirect::runsOnLinkedLibrary(&QObject::staticMetaObject));
        QVERIFY(!SqliteDirect::runsOnLinkedLibrary(nullptr));
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        db.close();
        QVERIFY(!SqliteDirect::handle(db));
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }
};

QTEST_MAIN(TestStoreSqliteDirect)
#include "test_store_sqlitedirect.moc"
