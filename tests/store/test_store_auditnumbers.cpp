#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "tests/support/testenv.h"

#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The trail's numbering and its end on either backend: what a server does to a sequence (numbers
// lost to a rolled-back transaction, a jump after a crash or a fail-over) raises no alarm, while
// entries removed from the end are still found through a checkpoint.
class TestStoreAuditNumbers : public QObject
{
    Q_OBJECT

private:
    static void exec(QSqlDatabase db, const QString &sql)
    {
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    }

    static QList<qint64> numbers(QSqlDatabase db)
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT id FROM audit ORDER BY id"));
        QList<qint64> ids;
        while (q.next())
            ids << q.value(0).toLongLong();
        return ids;
    }

    static bool add(QSqlDatabase db, int n)
    {
        return AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{"rows", n}});
    }

private slots:
    void rolledBackChangeLeavesNoGap()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QVERIFY(add(db, 1));
        {
            AuditLog::Change change(db);
            QVERIFY(change.isOpen());
            QVERIFY(AuditLog::append(db, QStringLiteral("user added"), QStringLiteral("user Ann"), {}));
            QVERIFY(AuditLog::append(db, QStringLiteral("user added"), QStringLiteral("user Bob"), {}));
            change.rollback();
        }
        QVERIFY(add(db, 2));
        QCOMPARE(numbers(db), (QList<qint64>{1, 2}));
        const AuditLog::Verification result = AuditLog::verify(db);
        QVERIFY2(result.intact(), qPrintable(QString::number(result.firstBroken)));
        TestDataDir::closeDefaultDatabase();
    }

    // After a crash or a fail-over a server's sequence may be ahead by up to 32 numbers.
    void sequenceJumpRaisesNoAlarm()
    {
        if (!TestDataDir::onServer())
            QSKIP("a server's sequence only");
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QVERIFY(add(db, 1));
        exec(db, QStringLiteral("SELECT setval('audit_id_seq', 33)"));
        QVERIFY(AuditLog::verify(db).intact());
        QVERIFY(add(db, 2));
        QCOMPARE(numbers(db), (QList<qint64>{1, 2}));
        QVERIFY(AuditLog::verify(db).intact());
        TestDataDir::closeDefaultDatabase();
    }

    void entriesRemovedFromTheEndAreFoundByACheckpoint()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        for (int i = 1; i <= 3; ++i)
            QVERIFY(add(db, i));
        QVERIFY(AuditLog::checkpoint(db, QStringLiteral("verify")));
        if (TestDataDir::onServer()) {
            exec(db, QStringLiteral("ALTER TABLE audit DISABLE TRIGGER audit_no_change"));
            exec(db, QStringLiteral("DELETE FROM audit WHERE id = 3"));
            exec(db, QStringLiteral("ALTER TABLE audit ENABLE TRIGGER audit_no_change"));
        } else {
            exec(db, QStringLiteral("DROP TRIGGER audit_no_delete"));
            exec(db, QStringLiteral("DELETE FROM audit WHERE id = 3"));
            exec(db, QStringLiteral("UPDATE sqlite_sequence SET seq = 2 WHERE name = 'audit'"));
        }
        const AuditLog::Verification result = AuditLog::verify(db);
        QCOMPARE(int(result.fault), int(AuditLog::Verification::Fault::TailMissing));
        QCOMPARE(result.firstBroken, qint64(3));
        // The next entry takes the number again; the checkpoint still tells it is not the one.
        QVERIFY(add(db, 4));
        QCOMPARE(int(AuditLog::verify(db).fault), int(AuditLog::Verification::Fault::Checkpoint));
        TestDataDir::closeDefaultDatabase();
    }
};

QTEST_MAIN(TestStoreAuditNumbers)
#include "test_store_auditnumbers.moc"
