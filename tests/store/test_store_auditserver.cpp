// The audit trail on a server: the PCs' roles, with the least rights docs/deployment.md gives them,
// can only read the trail and add entries through the server's function, which stamps them with
// the server's time, the database role and the client's address, numbers them and keys their hash.
// Verify checks the server's keyed hashes, and neither a rolled-back change nor a restart of the
// server raises a false alarm. A database provisioned before the stamped trail keeps working and
// gets it, and loses the rights it once gave, when its owner provisions it again.
#include "store/auditlog.h"
#include "store/database.h"
#include "tests/support/privateserver.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QtTest>

namespace {

// Runs one statement on the test server's maintenance database.
bool onServerAdmin(const QString &statement, QString *error = nullptr)
{
    // Every call uses this fixed connection name and removes it before returning, so repeated
    // calls never pile up registered connections.
    const QString name = QStringLiteral("audit-server-admin");
    bool ok = false;
    {
        // The URL comes from the test environment variable and not from a TestDataDir, so roles
        // can be created and dropped apart from any test's own database.
        QSqlDatabase db = Database::addConnection(Database::fromUrl(qEnvironmentVariable("KORAVEX_TEST_POSTGRESQL")), name);
        if (db.open()) {
            QSqlQuery q(db);
            // ok stays false when the connection does not open, and error is written only when a
            // statement fails after a successful open. When open fails, the caller's error string
            // keeps whatever it held before.
            ok = q.exec(statement);
            if (!ok && error)
                *error = q.lastError().text();
        }
        db.close();
    }
    // The QSqlDatabase handle ends with the inner block above, because Qt warns about a connection
    // that is removed while a handle to it is still alive.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The least-rights recipe of docs/deployment.md, as written there, for one role and database.
QStringList leastRightsRecipe(const QString &role, const QString &database)
{
    // If the document cannot be read, the empty list that comes back is caught by create(), which
    // needs at least four statements.
    QFile doc(TestPaths::source(QStringLiteral("docs/deployment.md")));
    if (!doc.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString text = QString::fromUtf8(doc.readAll());
    // The section runs from the "## Least rights" heading up to the next "## " heading. The second
    // search starts at from + 1 so that it skips the heading's own newline.
    const qsizetype from = text.indexOf(QLatin1String("\n## Least rights"));
    const qsizetype to = text.indexOf(QLatin1String("\n## "), from + 1);
    QString sql;
    for (const QString &line : text.mid(from, to - from).split(QLatin1Char('\n'))) {
        // Only lines indented by four spaces are kept, which are Markdown's indented code blocks.
        // Prose, headings and blank lines are skipped.
        if (!line.startsWith(QLatin1String("    ")))
            continue;
        // Text from "--" onward is cut off, so SQL line comments in the recipe never reach the
        // server.
        const QString code = line.section(QLatin1String("--"), 0, 0).trimmed();
        // Code lines are joined with a space, so a statement that spans several lines becomes one
        // string before the split on ';'.
        sql += code + QLatin1Char(' ');
    }
    QStringList statements;
    // Pieces holding only whitespace, such as the newline after the last ';', survive
    // SkipEmptyParts, so the trimmed check below drops them.
    for (QString s : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        s = s.trimmed();
        if (s.isEmpty())
            continue;
        // The recipe's sample role is replaced by the test role, quoted. The \b boundaries keep a
        // longer name that only begins with the sample, such as qa_office_10, unchanged.
        s.replace(QRegularExpression(QStringLiteral("\\bqa_office_1\\b")), QLatin1Char('"') + role + QLatin1Char('"'));
        // The database named after ON DATABASE is replaced by the test database's name, quoted.
        s.replace(QRegularExpression(QStringLiteral("ON DATABASE koravex\\b")),
                  QStringLiteral("ON DATABASE \"") + database + QLatin1Char('"'));
        statements << s;
    }
    return statements;
}

// A login role made for one test, removed again when the test's databases are gone (declare it
// before the TestDataDir, so that it outlives them).
class TestRole
{
public:
    // Id128 gives 32 hex digits with no braces or dashes, and the first 12 of them make the name
    // unique enough for repeated runs on one server.
    TestRole()
        : name(QStringLiteral("koravex_pc_") + QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
    }
    ~TestRole()
    {
        // Each connection that connect() registered is removed first, so no handle of this role
        // stays registered when the role is dropped.
        for (const QString &connection : std::as_const(connections))
            QSqlDatabase::removeDatabase(connection);
        // A role is dropped only if make() succeeded. Because PostgreSQL refuses to drop a role
        // that still has rights in a database, the test databases must already be gone at this
        // point.
        if (created)
            onServerAdmin(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(name));
    }
    // Makes the role (without a password: the test server trusts its socket) and gives it the
    // rights of the recipe on the database behind url.
    bool make(QString *error)
    {
        // created records whether the role exists, so the destructor leaves alone a role that this
        // object never made.
        created = onServerAdmin(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(name), error);
        return created;
    }
    bool create(QSqlDatabase owner, const QString &url, QString *error)
    {
        // create() runs in this order: the admin connection makes the role, then the owner's
        // connection runs the grants of the recipe.
        if (!make(error))
            return false;
        // Only the database name is taken from the URL, and it replaces the one written in the
        // recipe.
        const QStringList recipe = leastRightsRecipe(name, Database::fromUrl(url).databaseName);
        // Fewer than four statements counts as no recipe found. This also covers an unreadable
        // file and a missing section.
        if (recipe.size() < 4) {
            *error = QStringLiteral("no recipe found in docs/deployment.md");
            return false;
        }
        QSqlQuery q(owner);
        for (const QString &statement : recipe) {
            // The role already exists from make(), so running the recipe's CREATE ROLE would fail
            // with an "already exists" error.
            if (statement.startsWith(QLatin1String("CREATE ROLE")))
                continue;
            // The run stops at the first statement the server refuses, and the error holds both
            // the statement and the server's message. The role still exists, and the destructor
            // drops it.
            if (!q.exec(statement)) {
                *error = statement + QStringLiteral(": ") + q.lastError().text();
                return false;
            }
        }
        // databaseUrl is set only once the whole recipe has succeeded, and connect() builds its
        // URL from it.
        databaseUrl = url;
        return true;
    }
    // An open connection as this role.
    QSqlDatabase connect(const QString &connection)
    {
        // The URL is the test database's own, with only the user name replaced by this role.
        QUrl url(databaseUrl);
        url.setUserName(name);
        QSqlDatabase db = Database::addConnection(Database::fromUrl(url.toString()), connection);
        // The name is recorded before the open, so the destructor removes the connection even when
        // open fails.
        connections << connection;
        // The result of the open is not checked here. Callers check isOpen() and report
        // lastError().
        db.open();
        return db;
    }

    const QString name;

private:
    QString databaseUrl;
    QStringList connections;
    bool created = false;
};

// On a failed query or an empty result, the text "<error: ...>" is returned instead of a value, so
// a QCOMPARE shows the server's message in its failure output.
QString one(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<error: ") + q.lastError().text() + QLatin1Char('>');
    return q.value(0).toString();
}

// The ids come in ascending order. A failed query gives an empty list, which makes each comparison
// fail visibly.
QList<qint64> numbers(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT id FROM audit ORDER BY id"));
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// A record, a user, a program and a plan stored the program's way, with one entry.
void addThroughTheProgram(QSqlDatabase db)
{
    // The four rows and the entry commit together inside the program's Change, so the server adds
    // no entry of its own and the trail holds only id 1.
    AuditLog::Change change(db);
    QVERIFY(change.isOpen());
    QSqlQuery q(db);
    // Each later change test acts on exactly these rows: the record with vindex 1, the only
    // program and the only plan. That is why each of those tests reports one row.
    for (const char *statement : {"INSERT INTO value (vindex, TestDate, TestTime, Notes) VALUES (1, '2025-01-01', "
                                  "'08:00:00', 'pre')",
                                  "INSERT INTO userid (Name, Notes) VALUES ('Ann', '')",
                                  "INSERT INTO program (Location, Surface, Lower_ID, Upper_ID, Notes) VALUES "
                                  "('Sink', 'Tap', '100', '200', '')",
                                  "INSERT INTO plan (Name, Programs) VALUES ('Daily', '1')"})
        QVERIFY2(q.exec(QLatin1String(statement)), qPrintable(q.lastError().text()));
    QVERIFY(AuditLog::append(db, QStringLiteral("user added"), QStringLiteral("user Ann"), {}));
    QVERIFY(change.commit());
}

// n goes into the details as "rows", so consecutive entries differ in content.
bool add(QSqlDatabase db, int n)
{
    return AuditLog::record(db, QStringLiteral("CSV export"), QString(), QJsonObject{{"rows", n}});
}

}

class TestStoreAuditServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, so none of them runs without a
        // server.
        if (!TestDataDir::onServer())
            QSKIP("the server's own trail");
    }

    void pcRoleCannotWriteTheTrail_data()
    {
        // Every statement except the last must succeed. The last one must be refused with
        // "permission denied".
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("insert a back-dated entry")
            << QStringList{QStringLiteral("INSERT INTO audit (id, Time, OsUser, Admin, Version, Event, Subject, Details, "
                                          "PrevHash, Hash) VALUES (2, '2020-01-01T00:00:00.000Z', 'boss', 1, '1', "
                                          "'user added', 'user Eve', '{}', '', '')")};
        QTest::newRow("update an entry") << QStringList{QStringLiteral("UPDATE audit SET Details = '{}'")};
        QTest::newRow("delete an entry") << QStringList{QStringLiteral("DELETE FROM audit")};
        QTest::newRow("truncate the trail") << QStringList{QStringLiteral("TRUNCATE audit")};
        // PostgreSQL allows LOCK TABLE only inside a transaction block, so BEGIN has to succeed
        // first. Only the lock itself must be refused.
        QTest::newRow("lock the trail")
            << QStringList{QStringLiteral("BEGIN"), QStringLiteral("LOCK TABLE audit IN ACCESS EXCLUSIVE MODE")};
        QTest::newRow("change the schema version")
            << QStringList{QStringLiteral("UPDATE koravex_schema SET version = 99")};
        QTest::newRow("remove the schema version") << QStringList{QStringLiteral("DELETE FROM koravex_schema")};
        // The role must not read the key. Otherwise it could compute the server's keyed hashes
        // itself.
        QTest::newRow("read the server's key") << QStringList{QStringLiteral("SELECT key FROM audit_key")};
        // Replacing the stamping function with one that returns 0 without writing an entry must be
        // refused.
        QTest::newRow("replace the stamping function")
            << QStringList{QStringLiteral("CREATE OR REPLACE FUNCTION audit_append(text, text, integer, text, text, "
                                          "text, text, text, text) RETURNS bigint LANGUAGE sql AS $$ SELECT 0::bigint $$")};
    }

    void pcRoleCannotWriteTheTrail()
    {
        QFETCH(QStringList, statements);
        // role is declared before data, so it is destroyed after data's databases are gone.
        TestRole role;
        TestDataDir data;
        QSqlDatabase owner = data.openDefaultDatabase();
        QString error;
        QVERIFY2(role.create(owner, data.databaseSetting(), &error), qPrintable(error));
        // Entry 1 comes from the owner, so the role faces a trail that already has an entry to
        // change, delete or lock.
        QVERIFY(add(owner, 1));
        {
            QSqlDatabase pc = role.connect(QStringLiteral("pc"));
            QVERIFY2(pc.isOpen(), qPrintable(pc.lastError().text()));
            QSqlQuery q(pc);
            for (int i = 0; i < statements.size(); ++i) {
                const bool ok = q.exec(statements.at(i));
                // For example, in the lock row, i = 0 runs BEGIN, which must succeed. Then i = 1
                // runs the LOCK, which is checked for refusal.
                if (i + 1 < statements.size()) {
                    QVERIFY2(ok, qPrintable(q.lastError().text()));
                    continue;
                }
                QVERIFY2(!ok, qPrintable(statements.at(i)));
                // Only a permission refusal counts. A statement that fails for any other reason,
                // such as a syntax error, fails the test.
                QVERIFY2(q.lastError().text().contains(QLatin1String("permission denied")),
                         qPrintable(q.lastError().text()));
            }
            // This ends the transaction left open by the lock row. In the other rows no
            // transaction is open, and the result is ignored.
            q.exec(QStringLiteral("ROLLBACK"));
            // What the role needs for its work it still has: it reads the trail, changes a record
            // and adds the entry through the function.
            QVERIFY(AuditLog::verify(pc).intact());
            // The role's own write goes through the same Change that the program uses, so the
            // userid insert gets no entry of the server's.
            AuditLog::Change change(pc);
            QVERIFY(change.isOpen());
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO userid (Name, Notes) VALUES ('Ann', '')")),
                     qPrintable(q.lastError().text()));
            // This is entry 2, stamped through the function under the role's session.
            QVERIFY(AuditLog::append(pc, QStringLiteral("user added"), QStringLiteral("user Ann"), {}));
            QVERIFY(change.commit());
            pc.close();
        }
        // Exactly ids 1 and 2 exist: no refused statement added or removed an entry, and the
        // role's insert brought no extra entry.
        QCOMPARE(numbers(owner), (QList<qint64>{1, 2}));
        // The stamp names the role that wrote entry 2, not the owner who reads it here.
        QCOMPARE(one(owner, QStringLiteral("SELECT DbRole FROM audit WHERE id = 2")), role.name);
        // The version row still reads 1 after the refused update and delete.
        QCOMPARE(one(owner, QStringLiteral("SELECT version FROM koravex_schema")), QStringLiteral("1"));
        const AuditLog::Verification result = AuditLog::verify(owner);
        QVERIFY2(result.complete(), qPrintable(QString::number(result.firstBroken)));
        // Both entries carry the server's keyed hash: the owner's entry 1 and the role's entry 2.
        QCOMPARE(result.keyed, qint64(2));
        TestDataDir::closeDefaultDatabase();
    }

    // The entry carries the server's time of its transaction, the session's role and (over a Unix
    // socket) no client address, beside the PC's own time; the hash covers them.
    void entryCarriesTheServersStamps()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QString serverNow;
        {
            AuditLog::Change change(db);
            QVERIFY(change.isOpen());
            // PostgreSQL's now() is the start time of the transaction. Read inside the same
            // Change, it matches the entry's ServerTime to the millisecond, in the same format.
            serverNow = one(db, QStringLiteral("SELECT to_char(now() AT TIME ZONE 'UTC', "
                                               "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"));
            QVERIFY(AuditLog::append(db, QStringLiteral("user added"), QStringLiteral("user Ann"), {}));
            QVERIFY(change.commit());
        }
        QSqlQuery q(db);
        // session_user is read in the same row, so the stored DbRole can be compared with it.
        QVERIFY(q.exec(QStringLiteral("SELECT ServerTime, DbRole, ClientAddr, Time, Hash, session_user FROM audit")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), serverNow);
        QCOMPARE(q.value(1).toString(), q.value(5).toString());
        QCOMPARE(q.value(2).toString(), QString());
        // Time is the PC's own clock, written as ISO 8601 with milliseconds.
        QVERIFY(QDateTime::fromString(q.value(3).toString(), Qt::ISODateWithMs).isValid());
        // serverPrefix marks a hash keyed by the server, as opposed to one the program computed
        // itself.
        QVERIFY(q.value(4).toString().startsWith(QLatin1String(AuditLog::serverPrefix)));
        TestDataDir::closeDefaultDatabase();
    }

    // Someone who may bypass the triggers (the owner, a superuser) but has not got the server's
    // key: each field of an entry, the stamps included, is covered.
    void verifyFindsAnEntryChangedOnTheServer_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("details") << QStringLiteral("Details = '{\"rows\":9}'");
        QTest::newRow("server's time") << QStringLiteral("ServerTime = '2020-01-01T00:00:00.000Z'");
        QTest::newRow("role") << QStringLiteral("DbRole = 'qa_office_9'");
        QTest::newRow("client address") << QStringLiteral("ClientAddr = '10.0.0.9'");
        // Details change and the hash is rebuilt the unkeyed way, without the server prefix.
        QTest::newRow("re-hashed the PC's way")
            << QStringLiteral("Details = '{\"rows\":9}', Hash = encode(sha256(convert_to(Details, 'UTF8')), 'hex')");
        // The hash keeps the "server:" prefix and covers all fields, but is keyed with a wrong
        // key. Verify must still reject it.
        QTest::newRow("re-hashed under a guessed key")
            << QStringLiteral("Details = '{\"rows\":9}', Hash = 'server:' || encode(hmac(audit_entry_bytes(id, PrevHash, "
                              "Time, OsUser, Admin, Version, Event, Subject, '{\"rows\":9}', ServerTime, DbRole, "
                              "ClientAddr, Txid, Person, PersonRole), 'guess', 'sha256'), 'hex')");
    }

    void verifyFindsAnEntryChangedOnTheServer()
    {
        QFETCH(QString, change);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        // Three entries give the changed entry 2 a neighbour on each side.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(add(db, i));
        // Before the change, all three entries carry the server's keyed hash.
        QCOMPARE(AuditLog::verify(db).keyed, qint64(3));
        QSqlQuery q(db);
        // The owner may disable the audit_no_change trigger, which otherwise refuses the update.
        // It is enabled again right after.
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE audit DISABLE TRIGGER audit_no_change")));
        QVERIFY2(q.exec(QStringLiteral("UPDATE audit SET ") + change + QStringLiteral(" WHERE id = 2")),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE audit ENABLE TRIGGER audit_no_change")));
        const AuditLog::Verification result = AuditLog::verify(db);
        // The fault is in content, and the first broken entry is the changed one, not the one
        // after it in the chain.
        QCOMPARE(int(result.fault), int(AuditLog::Verification::Fault::Content));
        QCOMPARE(result.firstBroken, qint64(2));
        TestDataDir::closeDefaultDatabase();
    }

    // A change made with plain SQL on another connection (psql, another tool) gets an entry of the
    // server's at its commit, naming the table, the kind of change and the rows; a rolled-back one
    // gets none.
    void changeOutsideTheProgramLeavesAnEntry_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("rows");
        // One statement inserts two rows, and a single entry reports 2.
        QTest::newRow("records inserted")
            << QStringLiteral("INSERT INTO value (vindex, TestDate, TestTime, Notes) VALUES "
                              "(7, '2025-01-02', '08:00:00', 'x'), (7, '2025-01-02', '08:00:01', 'y')")
            << QStringLiteral("value") << QStringLiteral("insert") << 2;
        QTest::newRow("record corrected") << QStringLiteral("UPDATE value SET Notes = 'wiped' WHERE vindex = 1")
                                          << QStringLiteral("value") << QStringLiteral("update") << 1;
        QTest::newRow("record deleted") << QStringLiteral("DELETE FROM value WHERE vindex = 1")
                                        << QStringLiteral("value") << QStringLiteral("delete") << 1;
        QTest::newRow("user added") << QStringLiteral("INSERT INTO userid (Name, Notes) VALUES ('Eve', '')")
                                    << QStringLiteral("userid") << QStringLiteral("insert") << 1;
        QTest::newRow("program changed") << QStringLiteral("UPDATE program SET Notes = 'moved'")
                                         << QStringLiteral("program") << QStringLiteral("update") << 1;
        QTest::newRow("plan removed") << QStringLiteral("DELETE FROM plan") << QStringLiteral("plan")
                                      << QStringLiteral("delete") << 1;
    }

    void changeOutsideTheProgramLeavesAnEntry()
    {
        QFETCH(QString, statement);
        QFETCH(QString, table);
        QFETCH(QString, operation);
        QFETCH(int, rows);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThroughTheProgram(db);
        QCOMPARE(numbers(db), (QList<qint64>{1}));
        const QString name = QStringLiteral("other client");
        {
            // A second connection to the same test database stands for an outside tool writing
            // with plain SQL.
            QSqlDatabase other = data.addConnection(name);
            QVERIFY(other.open());
            QSqlQuery q(other);
            // The first run is rolled back. The trail must still hold only entry 1.
            QVERIFY(q.exec(QStringLiteral("BEGIN")));
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            QCOMPARE(numbers(db), (QList<qint64>{1}));
            // The second run is in autocommit, so its commit must bring exactly one entry of the
            // server's.
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
            other.close();
        }
        // The handle named other ended with the block above, so the connection can be removed
        // without a warning.
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(numbers(db), (QList<qint64>{1, 2}));
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT Event, Subject, Details, DbRole, session_user FROM audit WHERE id = 2")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QLatin1String(AuditLog::Event::changedOutside));
        QCOMPARE(q.value(1).toString(), table);
        const QJsonObject details = QJsonDocument::fromJson(q.value(2).toString().toUtf8()).object();
        QCOMPARE(details.value(QStringLiteral("table")).toString(), table);
        QCOMPARE(details.value(QStringLiteral("operation")).toString(), operation);
        QCOMPARE(details.value(QStringLiteral("rows")).toInt(), rows);
        // Only non-empty content of "first rows" is checked, not its form.
        QVERIFY(!details.value(QStringLiteral("first rows")).toString().isEmpty());
        // Both connections log in as the same user, so the stamped role must equal this session's
        // user.
        QCOMPARE(q.value(3).toString(), q.value(4).toString());
        const AuditLog::Verification result = AuditLog::verify(db);
        QVERIFY2(result.complete(), qPrintable(QString::number(result.firstBroken)));
        TestDataDir::closeDefaultDatabase();
    }

    // The program's own changes carry their entries: the server adds none of its own, also for
    // many statements in one transaction and a change inside an open transaction.
    void programsChangesGetNoEntryOfTheServers()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        addThroughTheProgram(db);
        QSqlQuery q(db);
        // All 50 inserts, the "records stored" entry and the nested Change share this one outer
        // transaction.
        QVERIFY(db.transaction());
        for (int i = 0; i < 50; ++i) {
            q.prepare(QStringLiteral("INSERT INTO value (vindex, TestDate, TestTime) VALUES (2, '2025-01-03', ?)"));
            // Each row gets a distinct time, from 09:00:00 to 09:00:49.
            q.addBindValue(QTime(9, 0).addSecs(i).toString(Qt::ISODate));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(AuditLog::append(db, QStringLiteral("records stored"), QString(), QJsonObject{{"stored", 50}}));
        {
            // This Change opens while db's transaction is still open, which covers a program
            // change made inside an open transaction.
            AuditLog::Change change(db);
            QVERIFY(change.isOpen());
            QVERIFY(q.exec(QStringLiteral("UPDATE userid SET Notes = 'night shift'")));
            QVERIFY(AuditLog::append(db, QStringLiteral("user changed"), QStringLiteral("user Ann"), {}));
            QVERIFY(change.commit());
        }
        // Only this commit makes the inserts and both entries visible. The checks below run after
        // it.
        QVERIFY(db.commit());
        // The ids are 1 from the seed, 2 for "records stored" and 3 for "user changed". None was
        // added by the server.
        QCOMPARE(numbers(db), (QList<qint64>{1, 2, 3}));
        QCOMPARE(one(db, QStringLiteral("SELECT count(*) FROM audit WHERE Event = 'changed outside the program'")),
                 QStringLiteral("0"));
        // audit_pending holds no rows after the commit.
        QCOMPARE(one(db, QStringLiteral("SELECT count(*) FROM audit_pending")), QStringLiteral("0"));
        QVERIFY(AuditLog::verify(db).complete());
        TestDataDir::closeDefaultDatabase();
    }

    // A rolled-back change leaves no gap, and a restart right after changes nothing the check sees.
    void rolledBackChangeAndRestartKeepTheTrailIntact()
    {
        PrivateServer server;
        QVERIFY(server.isValid());
        TestDataDir data;
        {
            QSqlDatabase db = data.openDefaultDatabase();
            // Entry 1 is committed. The entry in the Change below is rolled back.
            QVERIFY(add(db, 1));
            AuditLog::Change change(db);
            QVERIFY(change.isOpen());
            QVERIFY(AuditLog::append(db, QStringLiteral("user added"), QStringLiteral("user Ann"), {}));
            change.rollback();
            // The connection is closed before the restart, so no session of it spans the server
            // going down.
            TestDataDir::closeDefaultDatabase();
        }
        // The restart falls between the rolled-back entry and the next one.
        QVERIFY(server.restart());
        QSqlDatabase db = data.openDefaultDatabase();
        // The next entry gets id 2, with no gap left by the rollback or the restart.
        QVERIFY(add(db, 2));
        QCOMPARE(numbers(db), (QList<qint64>{1, 2}));
        const AuditLog::Verification result = AuditLog::verify(db);
        QVERIFY2(result.complete(), qPrintable(QString::number(result.firstBroken)));
        QCOMPARE(result.keyed, qint64(2));
        TestDataDir::closeDefaultDatabase();
    }

    // A database provisioned before the stamped trail: the program writes its entries itself as
    // before; provisioning again adds the function, takes back the rights the old recipe gave on
    // the trail and the schema version, and the chain goes on across both kinds of entry.
    void olderDatabaseGetsTheStampedTrail()
    {
        TestRole role;
        // The Empty data dir gets a bare server database, and the older schema is loaded by hand
        // below.
        TestDataDir data(TestDataDir::Empty);
        const QString url = data.createServerDatabase();
        const QString older = QStringLiteral("older-server");
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), older);
            QVERIFY(db.open());
            // The schema resource is run statement by statement, without provisionServer, which
            // gives the layout from before the stamped trail.
            QFile schema(QStringLiteral(":/schema-postgresql.sql"));
            QVERIFY(schema.open(QIODevice::ReadOnly));
            QSqlQuery q(db);
            for (const QString &statement : Database::splitStatements(QString::fromUtf8(schema.readAll())))
                QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
            // The freshly loaded trail has no entries.
            QVERIFY(!AuditLog::verify(db).entries);
            QVERIFY(add(db, 1));
            // Entry 1 is hashed by the program itself, without the "server:" prefix.
            QCOMPARE(one(db, QStringLiteral("SELECT Hash NOT LIKE 'server:%' FROM audit")), QStringLiteral("true"));
            QString error;
            QVERIFY2(role.make(&error), qPrintable(error));
            // These broad rights on every table, the trail and the schema version included, are
            // what provisioning must take back.
            QVERIFY(q.exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO \"%1\"")
                               .arg(role.name)));
            db.close();
        }
        // The handle ended with the block above, so the same connection name can be registered
        // again below.
        QSqlDatabase::removeDatabase(older);
        QString error;
        // created starts true, so the check below shows that provisionServer itself set it to
        // false for an existing database.
        bool created = true;
        QVERIFY2(Database::provisionServer(Database::fromUrl(url), &error, &created), qPrintable(error));
        QVERIFY(!created);
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), older);
            QVERIFY(db.open());
            // Entry 2 is the first one to go through the server's function.
            QVERIFY(add(db, 2));
            QCOMPARE(numbers(db), (QList<qint64>{1, 2}));
            QVERIFY(one(db, QStringLiteral("SELECT Hash FROM audit WHERE id = 2")).startsWith(QLatin1String("server:")));
            const AuditLog::Verification result = AuditLog::verify(db);
            QVERIFY2(result.complete(), qPrintable(QString::number(result.firstBroken)));
            // Only entry 2 is keyed, and the chain verifies across the program-hashed entry 1 and
            // the server-keyed entry 2.
            QCOMPARE(result.keyed, qint64(1));
            // All six combinations of a write right and one of the two tables must be gone for the
            // role.
            for (const char *right : {"INSERT", "UPDATE", "DELETE"}) {
                for (const char *table : {"audit", "koravex_schema"}) {
                    QCOMPARE(one(db, QStringLiteral("SELECT has_table_privilege('%1', '%2', '%3')")
                                         .arg(role.name, QLatin1String(table), QLatin1String(right))),
                             QStringLiteral("false"));
                }
            }
            // The role keeps its ordinary rights on the record tables, shown here by UPDATE on
            // value.
            QCOMPARE(one(db, QStringLiteral("SELECT has_table_privilege('%1', 'value', 'UPDATE')").arg(role.name)),
                     QStringLiteral("true"));
            db.close();
        }
        QSqlDatabase::removeDatabase(older);
        // Provisioning once more changes nothing.
        QVERIFY2(Database::provisionServer(Database::fromUrl(url), &error, &created), qPrintable(error));
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), older);
            QVERIFY(db.open());
            // The second provisioning left the two entries and their chain as they were.
            QCOMPARE(numbers(db), (QList<qint64>{1, 2}));
            QVERIFY(AuditLog::verify(db).complete());
            db.close();
        }
        QSqlDatabase::removeDatabase(older);
    }
};

QTEST_MAIN(TestStoreAuditServer)
#include "test_store_auditserver.moc"
