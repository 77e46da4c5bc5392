/*
 * Qt Test cases for the audit trail that AuditLog writes into data.db: each entry's hash chains it
 * to the one before, triggers refuse changes, and verify reports the kind of fault and the first
 * broken id. Most cases build a TestDataDir, open its default database, add entries with record or
 * append, then alter data.db through a second plain SQLite connection that first drops the guard
 * triggers, and compare what verify then finds. The site key file and the checkpoints kept outside
 * data.db are exercised by removing, recreating or using them. Other cases start a MainWindow on a
 * prepared folder to check the repair and warning done at start, and drive AuditedTableModel and
 * AuditLog::Change to check that each change and its entry are written or undone together. init
 * clears the administrator flag before each case, because that flag carries over from one case to
 * the next.
 */
#include "app/mainwindow.h"
#include "records/historywindow.h"
#include "store/auditanchors.h"
#include "records/recordmanage.h"
#include "store/auditedtablemodel.h"
#include "store/auditlog.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>
#include <memory>

// The audit table itself: entries chained by their hashes, triggers that refuse changes, Verify
// finding what another SQLite client did, the repair of an older data.db, and the editors' model
// writing each change together with its entry.
class TestStoreAudit : public QObject
{
    Q_OBJECT

private:
    // One audit row as read back, with Details parsed from its JSON text; text that is not a JSON
    // object gives an empty object.
    struct Row
    {
        qint64 id = 0;
        QString time, osUser, version, event, subject;
        int admin = 0;
        QJsonObject details;
    };

    // Reads every entry in id order. The SELECT lists Admin fourth, while Row keeps admin after
    // subject, so the values are taken by index 0, 1, 2, 4, 5, 6, 3 and 7.
    static QList<Row> entries(QSqlDatabase db = QSqlDatabase::database())
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("select id, Time, OsUser, Admin, Version, Event, Subject, Details from audit order by id"));
        QList<Row> rows;
        while (q.next()) {
            rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(), q.value(4).toString(),
                         q.value(5).toString(), q.value(6).toString(), q.value(3).toInt(),
                         QJsonDocument::fromJson(q.value(7).toString().toUtf8()).object()});
        }
        return rows;
    }

    // Returns the first column of the first row, or -1 when the query fails or yields no row, so
    // an error never reads as a real count of 0.
    static int count(const QString &sql)
    {
        QSqlQuery q;
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

    // qFatal ends the whole run, for setup statements whose failure would make every later check
    // meaningless.
    static void exec(const QString &sql)
    {
        QSqlQuery q;
        if (!q.exec(sql))
            qFatal("%s failed: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }

    // A second, plain connection to data.db, as another SQLite tool would open it.
    static void withOtherClient(const QString &path, const QStringList &statements)
    {
        {
            // The inner scope destroys the connection and its query before removeDatabase, which
            // must find no QSqlDatabase still referring to "other". A failing QVERIFY returns from
            // this helper only; the failure is still recorded for the calling test.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery q(other);
            for (const QString &s : statements)
                QVERIFY2(q.exec(s), qPrintable(s + QStringLiteral(": ") + q.lastError().text()));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    }

    // Three csvExport entries whose Details hold rows 1, 2 and 3, so in a fresh trail they get ids
    // 1 to 3 and every Details differs.
    static void addThreeEntries()
    {
        QSqlDatabase db = QSqlDatabase::database();
        for (int i = 1; i <= 3; ++i)
            QVERIFY(AuditLog::record(db, QString::fromLatin1(AuditLog::Event::csvExport), QString(),
                                     QJsonObject{{QStringLiteral("rows"), i}}));
    }

private slots:
    void init() { AuditLog::setAdministrator(false); }

    // Time must be UTC in ISO form with milliseconds and a Z, and lie between one second before
    // the first record and one second after the check. OsUser and Version come from the process;
    // the administrator flag only marks entries written after it is set.
    void entryCarriesTimeUserAdminAndVersion()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // The version is set before recording because each entry takes it from the application
        // version at the time it is written.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.13"));
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(AuditLog::record(db, QString::fromLatin1(AuditLog::Event::adminLogoff), QString(), {}));
        AuditLog::setAdministrator(true);
        QVERIFY(AuditLog::record(db, QString::fromLatin1(AuditLog::Event::adminLogin), QString(), {}));
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 2);
        for (const Row &row : rows) {
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                         .match(row.time)
                         .hasMatch(),
                     qPrintable(row.time));
            const QDateTime time = QDateTime::fromString(row.time, Qt::ISODateWithMs);
            QVERIFY(time >= before && time <= QDateTime::currentDateTimeUtc().addSecs(1));
            QVERIFY(!row.osUser.isEmpty());
            QCOMPARE(row.osUser, AuditLog::osUserName());
            QCOMPARE(row.version, QStringLiteral("1.0.13"));
        }
        QCOMPARE(rows.at(0).admin, 0);
        QCOMPARE(rows.at(1).admin, 1);
        // The adminLogin constant is stored as the text "administrator login".
        QCOMPARE(rows.at(1).event, QStringLiteral("administrator login"));
        QVERIFY(AuditLog::verify(db).intact());
        QCOMPARE(AuditLog::verify(db).entries, 2);
        TestDataDir::closeDefaultDatabase();
    }

    void triggersRefuseChanges_data()
    {
        // Each statement runs on the default connection while the guard triggers are in place and
        // must be refused.
        QTest::addColumn<QString>("statement");
        QTest::newRow("update") << "update audit set Details = '{}' where id = 2";
        QTest::newRow("update all") << "update audit set OsUser = 'someone else'";
        QTest::newRow("delete one") << "delete from audit where id = 3";
        QTest::newRow("delete all") << "delete from audit";
        // A replace removes the entry it replaces without firing the delete trigger.
        QTest::newRow("insert or replace")
            << "insert or replace into audit (id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, "
               "Hash) select 2, Time, OsUser, Admin, Version, Event, Subject, '{}', PrevHash, Hash from audit where id = 3";
        // Replaces entry 3 with a copy of itself that names another user; this must be refused
        // too, even though it removes no id from the table.
        QTest::newRow("replace the last")
            << "replace into audit (id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash) "
               "select id, Time, 'mallory', Admin, Version, Event, Subject, Details, PrevHash, Hash from audit where id = 3";
        // An id of 0 would sit before the first entry and so could never be linked to it.
        QTest::newRow("insert below the first")
            << "insert into audit (id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash) "
               "select 0, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash from audit where id = 1";
    }

    void triggersRefuseChanges()
    {
        QFETCH(QString, statement);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        QSqlQuery q(db);
        // The statement must fail, and with the trigger's own message rather than some other
        // error.
        QVERIFY(!q.exec(statement));
        QVERIFY2(q.lastError().text().contains(QStringLiteral("audit entries cannot be")), qPrintable(q.lastError().text()));
        // The count and a successful verify show that nothing was changed, not even part of the
        // statement's rows.
        QCOMPARE(entries().size(), 3);
        QVERIFY(AuditLog::verify(db).intact());
        TestDataDir::closeDefaultDatabase();
    }

    // What another client can do once it has dropped the triggers, and what Verify then says.
    void verifyFindsTampering_data()
    {
        // fault is the expected Verification::Fault as an int; firstBroken is the id verify must
        // report.
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("firstBroken");
        using Fault = AuditLog::Verification::Fault;
        // An edited column breaks the entry's own hash, so Content is reported at the edited id.
        QTest::newRow("details edited") << QStringList{"update audit set Details = '{\"rows\":9}' where id = 2"}
                                        << int(Fault::Content) << qint64(2);
        QTest::newRow("user edited") << QStringList{"update audit set OsUser = 'mallory' where id = 1"}
                                     << int(Fault::Content) << qint64(1);
        QTest::newRow("admin flag edited") << QStringList{"update audit set Admin = 1 where id = 3"}
                                           << int(Fault::Content) << qint64(3);
        // Overwriting the first two characters of the stored hash of entry 2 leaves it matching
        // neither its content nor the key, so Content is reported at 2.
        QTest::newRow("hash recomputed elsewhere")
            << QStringList{"update audit set Hash = 'ab' || substr(Hash, 3) where id = 2"} << int(Fault::Content)
            << qint64(2);
        // A gap is reported at the first entry after it: removing entry 2 gives Missing at 3,
        // removing entry 1 gives Missing at 2. Removing the last leaves no later entry, so
        // TailMissing is reported at 3 itself.
        QTest::newRow("middle removed") << QStringList{"delete from audit where id = 2"} << int(Fault::Missing)
                                        << qint64(3);
        QTest::newRow("first removed") << QStringList{"delete from audit where id = 1"} << int(Fault::Missing)
                                       << qint64(2);
        QTest::newRow("last removed") << QStringList{"delete from audit where id = 3"} << int(Fault::TailMissing)
                                      << qint64(3);
        // A copy of entry 3 appended as entry 4 still carries entry 2's hash as its PrevHash, so
        // the Link fault is at 4.
        QTest::newRow("inserted at the end")
            << QStringList{"insert into audit (Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash) "
                           "select Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash from audit "
                           "where id = 3"}
            << int(Fault::Link) << qint64(4);
        QTest::newRow("inserted before the first")
            << QStringList{"insert into audit (id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, "
                           "Hash) select 0, Time, OsUser, Admin, Version, Event, Subject, Details, '', Hash from audit "
                           "where id = 1"}
            << int(Fault::Missing) << qint64(0);
        // Deleting entry 2, renumbering 3 to 2 and lowering the counter leaves an unbroken run of
        // ids 1 and 2, yet the new entry 2's PrevHash is the hash of the deleted entry, not of
        // entry 1, so Link is reported at 2.
        QTest::newRow("renumbered to close a gap")
            << QStringList{"delete from audit where id = 2", "update audit set id = 2 where id = 3",
                           "update sqlite_sequence set seq = 2 where name = 'audit'"}
            << int(Fault::Link) << qint64(2);
    }

    void verifyFindsTampering()
    {
        QFETCH(QStringList, statements);
        QFETCH(int, fault);
        QFETCH(qint64, firstBroken);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        QVERIFY(AuditLog::verify(db).intact());
        // The three guards are dropped first, in the same connection, since otherwise the
        // tampering statements themselves would be refused.
        QStringList all = {QStringLiteral("drop trigger audit_no_update"), QStringLiteral("drop trigger audit_no_delete"),
                           QStringLiteral("drop trigger audit_no_reuse")};
        all << statements;
        withOtherClient(data.filePath(QStringLiteral("data.db")), all);
        // verify runs on the test's own connection, which reads what the other connection
        // committed.
        const AuditLog::Verification result = AuditLog::verify(db);
        QVERIFY(!result.intact());
        QCOMPARE(int(result.fault), fault);
        QCOMPARE(result.firstBroken, firstBroken);
        TestDataDir::closeDefaultDatabase();
    }

    // Someone who can write data.db but does not hold the site key edits an entry and hashes the
    // chain again from it on, with the plain hash or with a key of their own.
    void editedAndRehashedWithoutTheKey_data()
    {
        // An empty key means the forger uses the plain entryHash; 32 bytes of 'x' mean
        // keyedEntryHash with a key that is not the site's.
        QTest::addColumn<QByteArray>("forgerKey");
        QTest::newRow("plain hash") << QByteArray();
        QTest::newRow("a key of their own") << QByteArray(32, 'x');
    }

    void editedAndRehashedWithoutTheKey()
    {
        // Entries 2 and 3 are hashed again from entry 1's stored hash, so every PrevHash link is
        // consistent, and only the content check against the site key can show the edit.
        QFETCH(QByteArray, forgerKey);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        QVERIFY(AuditLog::verify(db).intact());
        QStringList statements = {QStringLiteral("drop trigger audit_no_update")};
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("select id, Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash "
                                      "from audit where id = 1")));
        QVERIFY(q.next());
        // The chain is rebuilt starting from entry 1's stored Hash.
        QString previous;
        {
            QSqlQuery first(db);
            QVERIFY(first.exec(QStringLiteral("select Hash from audit where id = 1")) && first.next());
            previous = first.value(0).toString();
        }
        QVERIFY(q.exec(QStringLiteral("select id, Time, OsUser, Admin, Version, Event, Subject, Details from audit "
                                      "where id >= 2 order by id")));
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            // Only entry 2's Details change; entry 3 keeps its own and is hashed again only
            // because its predecessor's hash changed.
            const QString details = id == 2 ? QStringLiteral("{\"rows\":9}") : q.value(7).toString();
            QString hash = AuditLog::entryHash(previous, q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                                               q.value(4).toString(), q.value(5).toString(), q.value(6).toString(),
                                               details);
            if (!forgerKey.isEmpty())
                hash = AuditLog::keyedEntryHash(forgerKey, previous, q.value(1).toString(), q.value(2).toString(),
                                                q.value(3).toInt(), q.value(4).toString(), q.value(5).toString(),
                                                q.value(6).toString(), details);
            // Values go into the SQL text inside single quotes; the details, PrevHash and hash
            // used here contain no quote characters.
            statements << QStringLiteral("update audit set Details = '%1', PrevHash = '%2', Hash = '%3' where id = %4")
                              .arg(details, previous, hash)
                              .arg(id);
            previous = hash;
        }
        // The read on the test's connection is finished before the other connection writes, since
        // an unfinished SQLite read keeps a lock that would refuse the write.
        q.finish();
        withOtherClient(data.filePath(QStringLiteral("data.db")), statements);
        const AuditLog::Verification result = AuditLog::verify(db);
        QVERIFY(!result.intact());
        QCOMPARE(int(result.fault), int(AuditLog::Verification::Fault::Content));
        // The fault is at 2, the edited entry, not at 1, whose hash was left as it was.
        QCOMPARE(result.firstBroken, qint64(2));
        TestDataDir::closeDefaultDatabase();
    }

    void siteKeyIsTheOwnersAndNeverInTheDatabase()
    {
        TestDataDir data;
        // TestDataDir has provisioned the folder, so the key file exists already; no group or
        // other permission bit may be set on it.
        const QString keyFile = AuditAnchors::keyFile(data.path());
        QVERIFY(QFile::exists(keyFile));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(keyFile).permissions() & others, QFile::Permissions());
        const AuditAnchors::SiteKey key = AuditAnchors::loadKey(data.path());
        QVERIFY(key.isValid());
        // A key that exists from the start covers entries from id 1 on, and each of the three
        // entries is then stored with the "hmac:" prefix.
        QCOMPARE(key.from, qint64(1));
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        QCOMPARE(count(QStringLiteral("select count(*) from audit where Hash like 'hmac:%'")), 3);
        TestDataDir::closeDefaultDatabase();
        QFile file(data.filePath(QStringLiteral("data.db")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // data.db is read after the connection is closed, and neither the raw key nor its hex form
        // may appear anywhere in the file.
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(key.key));
        QVERIFY(!bytes.contains(key.key.toHex()));
        // Made once: a second provisioning keeps it.
        QString error;
        // A second provisioning must load the same key, not make a new one.
        QVERIFY(Installation::provision(data.path(), &error));
        QCOMPARE(AuditAnchors::loadKey(data.path()).key, key.key);
    }

    // A copy sent to an auditor, without the key: the links are still checked, the keyed content
    // is said to be unchecked rather than found intact.
    void verifyWithoutTheKey()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        // With the key present the check is complete; once the file is removed, the three keyed
        // entries count as unchecked, yet the trail is still intact and the text shown names the
        // site key.
        QVERIFY(AuditLog::verify(db).complete());
        QVERIFY(QFile::remove(AuditAnchors::keyFile(data.path())));
        AuditLog::Verification result = AuditLog::verify(db);
        QVERIFY(result.intact());
        QVERIFY(!result.complete());
        QCOMPARE(result.unchecked, qint64(3));
        QVERIFY(HistoryWindow::verificationText(result).contains(QStringLiteral("site key")));
        // Changing PrevHash alone needs no key to detect: the Link fault is found at 3 even
        // without the key.
        withOtherClient(data.filePath(QStringLiteral("data.db")),
                        {QStringLiteral("drop trigger audit_no_update"),
                         QStringLiteral("update audit set PrevHash = 'hmac:00' where id = 3")});
        result = AuditLog::verify(db);
        QCOMPARE(int(result.fault), int(AuditLog::Verification::Fault::Link));
        QCOMPARE(result.firstBroken, qint64(3));
        TestDataDir::closeDefaultDatabase();
    }

    // A trail written before the site key existed keeps verifying; from the key's first entry on,
    // an entry hashed the old way is one hashed by someone without the key.
    void trailFromBeforeTheKey()
    {
        TestDataDir data;
        // With the key file removed before the database is opened, the first three entries are
        // hashed the plain way, and none carries the "hmac:" prefix.
        QVERIFY(QFile::remove(AuditAnchors::keyFile(data.path())));
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        QCOMPARE(count(QStringLiteral("select count(*) from audit where Hash like 'hmac:%'")), 0);
        QVERIFY(AuditLog::verify(db).complete());
        bool created = false;
        // ensureKey starts the key at the next entry, 4, so entries 1 to 3 stay plain and 4 to 6
        // are keyed: 6 entries, 3 of them keyed.
        QVERIFY(AuditAnchors::ensureKey(data.path(), db, &created));
        QVERIFY(created);
        QCOMPARE(AuditAnchors::loadKey(data.path()).from, qint64(4));
        addThreeEntries();
        AuditLog::Verification result = AuditLog::verify(db);
        QVERIFY(result.complete());
        QCOMPARE(result.entries, qint64(6));
        QCOMPARE(result.keyed, qint64(3));

        // Entry 5 edited and hashed the old way, with the chain after it.
        QSqlQuery q(db);
        // The rewrite keeps entry 4's stored hash and rehashes 5 and 6 from it the plain way.
        QVERIFY(q.exec(QStringLiteral("select Hash from audit where id = 4")) && q.next());
        QString previous = q.value(0).toString();
        QStringList statements = {QStringLiteral("drop trigger audit_no_update")};
        QVERIFY(q.exec(QStringLiteral("select id, Time, OsUser, Admin, Version, Event, Subject, Details from audit "
                                      "where id >= 5 order by id")));
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            const QString details = id == 5 ? QStringLiteral("{}") : q.value(7).toString();
            const QString hash = AuditLog::entryHash(previous, q.value(1).toString(), q.value(2).toString(),
                                                     q.value(3).toInt(), q.value(4).toString(), q.value(5).toString(),
                                                     q.value(6).toString(), details);
            statements << QStringLiteral("update audit set Details = '%1', PrevHash = '%2', Hash = '%3' where id = %4")
                              .arg(details, previous, hash)
                              .arg(id);
            previous = hash;
        }
        q.finish();
        withOtherClient(data.filePath(QStringLiteral("data.db")), statements);
        result = AuditLog::verify(db);
        QCOMPARE(int(result.fault), int(AuditLog::Verification::Fault::Content));
        // From the key's first entry on, a plain hash is not accepted, so Content is reported at 5
        // even though the links are consistent.
        QCOMPARE(result.firstBroken, qint64(5));
        TestDataDir::closeDefaultDatabase();
    }

    // Checkpoints outside data.db find what the chain alone cannot: its end cut off with the
    // counter lowered, and a rewrite by someone holding the key.
    void checkpointsFindRewrites_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("fault");
        QTest::addColumn<qint64>("firstBroken");
        using Fault = AuditLog::Verification::Fault;
        // The checkpoint taken after entry 3 supplies each expectation. Cut: entry 3 deleted and
        // the counter lowered leaves a consistent chain, but the checkpoint knew entry 3, so
        // TailMissing at 3. Rewrite: the recorded hash of 3 no longer matches, so Checkpoint at 3.
        // Anew: a recreated trail holds one entry, so entry 2 is the first missing.
        QTest::newRow("last removed, counter lowered") << "cut" << int(Fault::TailMissing) << qint64(3);
        QTest::newRow("rewritten with the key") << "rewrite" << int(Fault::Checkpoint) << qint64(3);
        QTest::newRow("trail begun anew") << "anew" << int(Fault::TailMissing) << qint64(2);
    }

    void checkpointsFindRewrites()
    {
        QFETCH(QString, change);
        QFETCH(int, fault);
        QFETCH(qint64, firstBroken);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        // The checkpoint is taken after the three entries, so it records entry 3.
        QVERIFY(AuditLog::checkpoint(db, QStringLiteral("verify")));
        const QString path = data.filePath(QStringLiteral("data.db"));
        if (change == QLatin1String("cut")) {
            withOtherClient(path, {QStringLiteral("drop trigger audit_no_delete"), QStringLiteral("delete from audit where id = 3"),
                                   QStringLiteral("update sqlite_sequence set seq = 2 where name = 'audit'")});
        } else if (change == QLatin1String("rewrite")) {
            const QByteArray key = AuditAnchors::loadKey(data.path()).key;
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select Hash from audit where id = 1")) && q.next());
            QString previous = q.value(0).toString();
            QStringList statements = {QStringLiteral("drop trigger audit_no_update")};
            QVERIFY(q.exec(QStringLiteral("select id, Time, OsUser, Admin, Version, Event, Subject, Details from audit "
                                          "where id >= 2 order by id")));
            while (q.next()) {
                const qint64 id = q.value(0).toLongLong();
                const QString details = id == 2 ? QStringLiteral("{}") : q.value(7).toString();
                const QString hash = AuditLog::keyedEntryHash(key, previous, q.value(1).toString(), q.value(2).toString(),
                                                              q.value(3).toInt(), q.value(4).toString(),
                                                              q.value(5).toString(), q.value(6).toString(), details);
                statements << QStringLiteral("update audit set Details = '%1', PrevHash = '%2', Hash = '%3' where id = %4")
                                  .arg(details, previous, hash)
                                  .arg(id);
                previous = hash;
            }
            q.finish();
            withOtherClient(path, statements);
            // Without the checkpoint the rewrite would pass.
            AuditAnchors::Set keyOnly;
            keyOnly.key = AuditAnchors::loadKey(data.path());
            QVERIFY(AuditLog::verify(db, keyOnly).intact());
        } else {
            withOtherClient(path, {QStringLiteral("drop table audit")});
            // The table is recreated empty and one entry written, so the new trail ends at entry
            // 1.
            QVERIFY(Installation::ensureAuditTrail(db));
            QVERIFY(AuditLog::record(db, QStringLiteral("CSV export"), QString(), {}));
        }
        const AuditLog::Verification result = AuditLog::verify(db);
        QCOMPARE(int(result.fault), fault);
        QCOMPARE(result.firstBroken, firstBroken);
        TestDataDir::closeDefaultDatabase();
    }

    // A trail dropped, cut short or rewritten behind the program's back is told at start and
    // recorded, never begun anew in silence.
    void startTellsOfATrailWoundBack_data()
    {
        // told is a part of the text the single message box at start must contain.
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("told");
        QTest::newRow("table dropped") << QStringList{"drop table audit"} << "missing";
        // Entries 2 and 3 are deleted and the counter set to 1, leaving a trail that ends at entry
        // 1.
        QTest::newRow("cut short")
            << QStringList{"drop trigger audit_no_delete", "delete from audit where id >= 2",
                           "update sqlite_sequence set seq = 1 where name = 'audit'"}
            << "ends at entry 1";
        // A table without triggers, holding three made-up entries whose links agree among
        // themselves, so the chain alone looks whole.
        QTest::newRow("begun anew")
            << QStringList{"drop table audit",
                           "create table audit (id INTEGER PRIMARY KEY AUTOINCREMENT, Time TEXT NOT NULL, OsUser TEXT "
                           "NOT NULL, Admin INTEGER NOT NULL, Version TEXT NOT NULL, Event TEXT NOT NULL, Subject TEXT "
                           "NOT NULL, Details TEXT NOT NULL, PrevHash TEXT NOT NULL, Hash TEXT NOT NULL)",
                           "insert into audit (Time, OsUser, Admin, Version, Event, Subject, Details, PrevHash, Hash) "
                           "values ('t', 'u', 0, 'v', 'e', '', '{}', '', 'a'), ('t', 'u', 0, 'v', 'e', '', '{}', 'a', 'b'),"
                           "('t', 'u', 0, 'v', 'e', '', '{}', 'b', 'c')"}
            << "checkpoint recorded";
    }

    void startTellsOfATrailWoundBack()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, told);
        TestDataDir data;
        // The settings are written with "en" before the window starts; the texts compared below
        // are English.
        data.writeSettings(QStringLiteral("en"));
        {
            QSqlDatabase db = data.openDefaultDatabase();
            addThreeEntries();
            // The checkpoint after the three entries is what the window compares the trail against
            // when it starts.
            QVERIFY(AuditLog::checkpoint(db, QStringLiteral("backup")));
        }
        TestDataDir::closeDefaultDatabase();
        withOtherClient(data.filePath(QStringLiteral("data.db")), statements);

        // The answerer is armed before the window is built, because the message appears while
        // MainWindow is being constructed.
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Ok);
        auto window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        QVERIFY(answers.waitDone());
        // Exactly one message is expected, naming entry 3, the last entry the checkpoint recorded.
        QCOMPARE(answers.seen().size(), 1);
        QVERIFY2(answers.seen().at(0).text.contains(told), qPrintable(answers.seen().at(0).text));
        QVERIFY(answers.seen().at(0).text.contains(QStringLiteral("entry 3")));
        const QList<Row> rows = entries();
        QVERIFY(!rows.isEmpty());
        // The start records a "trail missing" entry whose details keep the checkpoint's last
        // entry, here 3.
        QCOMPARE(rows.last().event, QStringLiteral("trail missing"));
        QCOMPARE(rows.last().details.value(QStringLiteral("last checkpoint")).toObject().value(QStringLiteral("entry")).toInteger(),
                 3);
        // The guards are back, and from the recorded entry on the trail is checked again.
        QCOMPARE(count(QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and tbl_name = 'audit'")),
                 3);
        qint64 restartedAt = 0;
        // restartedAt equals the id of the recorded entry, so checking goes on from it instead of
        // failing on the same gap again.
        AuditAnchors::loadCheckpoints(data.path(), &restartedAt);
        QCOMPARE(restartedAt, rows.last().id);
        window.reset();

        // Told once: the next start finds the trail as it was left.
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        // The second start shows no box and adds no entry.
        QCOMPARE(entries().size(), rows.size());
        window.reset();
    }

    void chainGoesOnAfterTheProgramsOwnEntries()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        // Entries of one change written through one Writer link to each other as well.
        AuditLog::Change change(db);
        QVERIFY(change.isOpen());
        QVERIFY(AuditLog::append(db, {{QStringLiteral("user added"), QStringLiteral("user a"), {}},
                                      {QStringLiteral("user added"), QStringLiteral("user b"), {}}}));
        QVERIFY(change.commit());
        QCOMPARE(entries().size(), 5);
        QVERIFY(AuditLog::verify(db).intact());
        TestDataDir::closeDefaultDatabase();
    }

    void olderDatabaseGainsTheTrailAtStart()
    {
        // Empty leaves the folder without data.db, so the connection below creates it.
        TestDataDir data(TestDataDir::Empty);
        data.writeSettings(QStringLiteral("en"));
        {
            // data.db as an older installation made it: every table of the schema but the trail.
            QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            old.setDatabaseName(data.filePath(QStringLiteral("data.db")));
            QVERIFY(old.open());
            QSqlQuery q(old);
            // \baudit matches every statement that names the trail: the table, its 3 triggers and
            // its 2 indexes, 6 in all, which the start must add back.
            const QRegularExpression audit(QStringLiteral("\\baudit"));
            int skipped = 0;
            for (const QString &s : Installation::schemaStatements()) {
                if (audit.match(s).hasMatch()) {
                    ++skipped;
                    continue;
                }
                QVERIFY2(q.exec(s), qPrintable(s));
            }
            QCOMPARE(skipped, 6);
            // One record, vindex 7, must survive the start unchanged.
            QVERIFY(q.exec(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, "
                                          "RLU, Lower_ID, Upper_ID, TestTime, TestDate) values (7, 'Ann', 1, 1, "
                                          "'Sink', 'Tap', 0, 100, 150, 300, '10:00:00', '2024-05-06')")));
            QVERIFY(!old.tables().contains(QStringLiteral("audit")));
            old.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));

        auto window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.tables().contains(QStringLiteral("audit")));
        QCOMPARE(count(QStringLiteral("select count(*) from sqlite_master where type = 'trigger' and tbl_name = 'audit'")),
                 3);
        QCOMPARE(count(QStringLiteral("select count(*) from sqlite_master where type = 'index' and tbl_name = 'audit'")),
                 2);
        QCOMPARE(count(QStringLiteral("select count(*) from value where vindex = 7")), 1);

        // The program works on it as on a new one: a correction is written with its entry.
        MySqlTableModel *model = window->recordPage->model();
        // privilege is set to 1 directly on the model before select.
        model->privilege = 1;
        model->select();
        QCOMPARE(model->rowCount(), 1);
        // Column 4 is Location; changing Sink to Drain must write one "record corrected" entry
        // whose details keep the old value.
        QVERIFY(model->setData(model->index(0, 4), QStringLiteral("Drain")));
        QVERIFY(model->submitAll());
        QCOMPARE(count(QStringLiteral("select count(*) from value where Location = 'Drain'")), 1);
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).event, QStringLiteral("record corrected"));
        QCOMPARE(rows.at(0).details.value(QStringLiteral("old")).toString(), QStringLiteral("Sink"));
        QSqlQuery refused(db);
        // The delete guard is in place after the repair.
        QVERIFY(!refused.exec(QStringLiteral("delete from audit")));
        window.reset();

        // A second start finds everything in place and adds nothing.
        window = std::make_unique<MainWindow>();
        QVERIFY(window->startOk);
        // The second start finds the 6 audit objects and the single entry and adds nothing.
        QCOMPARE(count(QStringLiteral("select count(*) from sqlite_master where tbl_name = 'audit'")), 6);
        QCOMPARE(entries().size(), 1);
        window.reset();
    }

    void schemaLoadsInTheShellAsItIs()
    {
        // The triggers hold semicolons of their own; the statements must still come out whole.
        const QStringList statements = Installation::schemaStatements();
        // Each CREATE TRIGGER statement must end with END, so a split at the semicolons inside its
        // body would show here; 3 of them must be audit triggers.
        int auditTriggers = 0;
        for (const QString &s : statements) {
            if (s.startsWith(QStringLiteral("CREATE TRIGGER"))) {
                QVERIFY2(s.endsWith(QStringLiteral("END")), qPrintable(s));
                if (s.startsWith(QStringLiteral("CREATE TRIGGER IF NOT EXISTS audit_")))
                    ++auditTriggers;
            }
        }
        QCOMPARE(auditTriggers, 3);
        const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        // The shell part is skipped where no sqlite3 executable is on the PATH.
        if (sqlite3.isEmpty())
            QSKIP("no sqlite3 shell");
        QTemporaryDir dir;
        QProcess shell;
        // schema.sql from the source tree is fed to the shell on standard input, as a person would
        // load it.
        shell.setStandardInputFile(TestPaths::source(QStringLiteral("resources/schema.sql")));
        shell.start(sqlite3, {dir.filePath(QStringLiteral("s.db"))});
        QVERIFY(shell.waitForFinished(30000));
        QCOMPARE(shell.exitCode(), 0);
        QProcess check;
        check.start(sqlite3, {dir.filePath(QStringLiteral("s.db")),
                              QStringLiteral("select count(*) from sqlite_master where tbl_name = 'audit'")});
        QVERIFY(check.waitForFinished(30000));
        // The file loaded in the shell must hold the same 6 audit objects as the program's own
        // schema.
        QCOMPARE(check.readAllStandardOutput().trimmed(), QByteArray("6"));
    }

    // The user, program and plan pages' model: each change and its entry.
    void editorModelWritesEachChange_data()
    {
        // first and second are the column values of two rows; changedColumn and changedTo give the
        // edit made to the first row.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("noun");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<int>("changedColumn");
        QTest::addColumn<QString>("changedTo");
        QTest::newRow("user") << int(AuditedTableModel::Kind::User) << "userid" << "user"
                              << QStringList{"Ann", "night shift"} << QStringList{"Bob", ""} << 1 << "day shift";
        QTest::newRow("program") << int(AuditedTableModel::Kind::Program) << "program" << "program"
                                 << QStringList{"Sink", "Tap", "150", "300", ""}
                                 << QStringList{"Belt", "Top", "100", "200", ""} << 3 << "0250";
        QTest::newRow("plan") << int(AuditedTableModel::Kind::Plan) << "plan" << "plan"
                              << QStringList{"Plan20240101000000000", "1,2"} << QStringList{"Plan2", "2"} << 1
                              << "2,1,1";
    }

    // The subject names the row by its first value, except for program, where the row's number is
    // used.
    void editorModelWritesEachChange()
    {
        QFETCH(int, kind);
        QFETCH(QString, table);
        QFETCH(QString, noun);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(int, changedColumn);
        QFETCH(QString, changedTo);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // The table is emptied with plain SQL, which writes no entry, so the first row gets number
        // 1 and only the model's entries are counted.
        exec(QStringLiteral("delete from ") + table);
        AuditedTableModel model(AuditedTableModel::Kind(kind), nullptr, db);
        model.setTable(table);
        QVERIFY(model.select());
        // The first field's name is the key under which each entry's old and new values are looked
        // up.
        const QString key = model.record().fieldName(0);

        // Each row is submitted on its own, which gives one "added" entry per row; the second
        // row's entry has number 2 and only new values.
        for (const QStringList &values : {first, second}) {
            const int row = model.rowCount();
            QVERIFY(model.insertRow(row));
            for (int c = 0; c < values.size(); ++c)
                model.setData(model.index(row, c), values.at(c));
            QVERIFY2(model.submitAll(), qPrintable(model.lastError().text()));
        }
        QList<Row> rows = entries();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).event, noun + QStringLiteral(" added"));
        QCOMPARE(rows.at(1).details.value(QStringLiteral("number")).toInt(), 2);
        QCOMPARE(rows.at(1).details.value(QStringLiteral("new")).toObject().value(key).toString(), second.at(0));
        QVERIFY(!rows.at(1).details.contains(QStringLiteral("old")));
        QCOMPARE(rows.at(1).subject,
                 noun + QLatin1Char(' ') + (noun == QLatin1String("program") ? QStringLiteral("2") : second.at(0)));

        // A change of the first row: old and new values, number 1.
        QVERIFY(model.setData(model.index(0, changedColumn), changedTo));
        QVERIFY(model.submitAll());
        rows = entries();
        QCOMPARE(rows.size(), 3);
        const Row changed = rows.at(2);
        QCOMPARE(changed.event, noun + QStringLiteral(" changed"));
        QCOMPARE(changed.details.value(QStringLiteral("number")).toInt(), 1);
        const QString column = model.record().fieldName(changedColumn);
        QCOMPARE(changed.details.value(QStringLiteral("old")).toObject().value(column).toString(), first.at(changedColumn));
        QCOMPARE(changed.details.value(QStringLiteral("new")).toObject().value(column).toString(), changedTo);
        QCOMPARE(changed.details.value(QStringLiteral("old")).toObject().value(key).toString(), first.at(0));
        QCOMPARE(changed.details.value(QStringLiteral("new")).toObject().value(key).toString(), first.at(0));

        // Setting a cell to the value it holds changes nothing and records nothing.
        QVERIFY(model.setData(model.index(1, 0), second.at(0)));
        QVERIFY(model.submitAll());
        QCOMPARE(entries().size(), 3);

        // Removing the first row: its values and number.
        QVERIFY(model.removeRow(0));
        QVERIFY(model.submitAll());
        rows = entries();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.at(3).event, noun + QStringLiteral(" removed"));
        QCOMPARE(rows.at(3).details.value(QStringLiteral("number")).toInt(), 1);
        QCOMPARE(rows.at(3).details.value(QStringLiteral("old")).toObject().value(key).toString(), first.at(0));
        QCOMPARE(count(QStringLiteral("select count(*) from ") + table), 1);

        // Removing everything at once: one entry per row, with its number.
        QVERIFY(AuditedTableModel::removeAllRows(db, AuditedTableModel::Kind(kind)));
        QCOMPARE(count(QStringLiteral("select count(*) from ") + table), 0);
        rows = entries();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(4).event, noun + QStringLiteral(" removed"));
        QCOMPARE(rows.at(4).details.value(QStringLiteral("old")).toObject().value(key).toString(), second.at(0));
        QVERIFY(AuditLog::verify(db).intact());
        TestDataDir::closeDefaultDatabase();
    }

    // A change the database refuses leaves no entry, and an entry that cannot be written undoes
    // the change.
    void failingChangeWritesNoEntry_data()
    {
        // tableChanged is false in both rows: a refused audit insert must also undo the insert
        // into userid.
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("tableChanged");
        QTest::newRow("change refused")
            << "create trigger refuse before insert on userid begin select raise(abort, 'refused'); end" << false;
        QTest::newRow("entry refused")
            << "create trigger refuse before insert on audit begin select raise(abort, 'refused'); end" << false;
    }

    void failingChangeWritesNoEntry()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, tableChanged);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThreeEntries();
        // userid is emptied so that a count above 0 means the refused insert was kept.
        exec(QStringLiteral("delete from userid"));
        exec(trigger);
        AuditedTableModel model(AuditedTableModel::Kind::User, nullptr, db);
        model.setTable(QStringLiteral("userid"));
        QVERIFY(model.select());
        QVERIFY(model.insertRow(0));
        model.setData(model.index(0, 0), QStringLiteral("Ann"));
        // submitAll must fail, and the entry count must stay at the three entries added before.
        QVERIFY(!model.submitAll());
        QCOMPARE(count(QStringLiteral("select count(*) from userid")) > 0, tableChanged);
        QCOMPARE(entries().size(), 3);
        exec(QStringLiteral("drop trigger refuse"));

        // The removal of all rows likewise.
        exec(QStringLiteral("insert into userid values ('Cy', '')"));
        // The same trigger text is reused for deletes. For the "change refused" row it becomes a
        // trigger before delete on userid. For the "entry refused" row the replaced phrase is
        // absent, so the trigger on audit inserts comes back. In either case removeAllRows must
        // fail and leave Cy in place.
        exec(QString(trigger).replace(QStringLiteral("before insert on userid"), QStringLiteral("before delete on userid")));
        QVERIFY(!AuditedTableModel::removeAllRows(db, AuditedTableModel::Kind::User));
        QCOMPARE(count(QStringLiteral("select count(*) from userid")), 1);
        QCOMPARE(entries().size(), 3);
        QVERIFY(AuditLog::verify(db).intact());
        // The connection is usable afterwards: nothing was left open.
        QVERIFY(db.transaction());
        QVERIFY(db.commit());
        TestDataDir::closeDefaultDatabase();
    }

    void changeInsideAnOpenTransaction()
    {
        // The synchronisation keeps a transaction open; a change made meanwhile goes in with it
        // and is undone on its own when it fails.
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        exec(QStringLiteral("delete from userid"));
        // The outer transaction stands for the one the synchronisation keeps open; Outer is
        // written inside it without an entry.
        QVERIFY(db.transaction());
        exec(QStringLiteral("insert into userid values ('Outer', '')"));
        {
            // The first Change is destroyed without commit, which undoes Inner and its entry but
            // leaves Outer.
            AuditLog::Change change(db);
            QVERIFY(change.isOpen());
            exec(QStringLiteral("insert into userid values ('Inner', '')"));
            QVERIFY(AuditLog::append(db, QStringLiteral("user added"), QStringLiteral("user Inner"), {}));
            // Dropped without commit: rolled back.
        }
        {
            // The second Change commits into the outer transaction, and the outer commit makes it
            // last: Outer and Kept remain, with the one entry for Kept.
            AuditLog::Change change(db);
            exec(QStringLiteral("insert into userid values ('Kept', '')"));
            QVERIFY(AuditLog::append(db, QStringLiteral("user added"), QStringLiteral("user Kept"), {}));
            QVERIFY(change.commit());
        }
        QVERIFY(db.commit());
        QCOMPARE(count(QStringLiteral("select count(*) from userid where Name = 'Inner'")), 0);
        QCOMPARE(count(QStringLiteral("select count(*) from userid")), 2);
        const QList<Row> rows = entries();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).subject, QStringLiteral("user Kept"));
        QVERIFY(AuditLog::verify(db).intact());
        TestDataDir::closeDefaultDatabase();
    }
};

// Creates the application object, runs every private slot as a test with init before each, and
// reports the results.
QTEST_MAIN(TestStoreAudit)
#include "test_store_audit.moc"
