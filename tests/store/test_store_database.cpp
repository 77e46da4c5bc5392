#include "app/mainwindow.h"
#include "store/auditlog.h"
#include "store/database.h"
#include "store/servercopy.h"
#include "store/valuesummary.h"
#include "store/sqldialect.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

// Choosing the database: the `database` setting, the server URL and what passes to libpq, the
// schema on either backend, provisioning a server database only when it is empty, and the
// start-up refusals that name the server.
class TestStoreDatabase : public QObject
{
    Q_OBJECT

private:
    static QStringList fieldNames(const QSqlDatabase &db, const QString &table)
    {
        QStringList names;
        const QSqlRecord record = db.record(table);
        for (int i = 0; i < record.count(); ++i)
            names << record.fieldName(i).toLower();
        return names;
    }

    static void writeDatabaseSetting(const TestDataDir &data, const QString &url)
    {
        QFile ini(data.filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[General]\nlanguage=en\ndatabase=\"" + url.toUtf8() + "\"\n");
    }

    // Runs the program itself with the given arguments on the test's data folder.
    static int runProgram(const TestDataDir &data, const QStringList &arguments, QByteArray *out, QByteArray *err)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KORAVEX_DATA_DIR"), data.path());
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), arguments);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    static int countOf(const QSqlDatabase &db, const QString &statement)
    {
        QSqlQuery q(db);
        if (!q.exec(statement) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

    // Rows in which the server's per-day counts and distinct values differ from a grouped count
    // over its records, both ways; 0 when they agree.
    static QString summaryDifference()
    {
        const QString daily = QStringLiteral(
            "select k.Kind, coalesce(v.TestDate, ''), "
            "coalesce(case k.Kind when 0 then v.Location when 1 then v.UserID else v.PlanName end, ''), "
            "count(*) filter (where v.Result = 0), count(*) filter (where v.Result = 1), "
            "count(*) filter (where v.Result = 2), count(*) filter (where v.Result is null or v.Result not between 0 and 2) "
            "from value v cross join (values (0), (1), (2)) as k(Kind) group by 1, 2, 3");
        const QString terms = QStringLiteral(
            "select k.Kind, coalesce(case k.Kind when 0 then v.Location when 1 then v.UserID else v.PlanName end, ''), "
            "count(distinct coalesce(v.TestDate, '')) from value v cross join (values (0), (1), (2)) as k(Kind) "
            "group by 1, 2");
        return QStringLiteral("select (select count(*) from ((select Kind, TestDate, Key, Pass, Caution, Fail, Other "
                              "from value_daily except all %1) union all (%1 except all select Kind, TestDate, Key, "
                              "Pass, Caution, Fail, Other from value_daily)) d) + (select count(*) from ((select Kind, "
                              "Key, Days from value_terms except all %2) union all (%2 except all select Kind, Key, "
                              "Days from value_terms)) t)")
            .arg(daily, terms);
    }

private slots:
    void serverUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("dbname");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("valid");

        QTest::newRow("full") << "postgresql://qa@db.plant.example:6543/koravex?sslmode=verify-full&connect_timeout=5"
                              << "db.plant.example" << 6543 << "koravex" << "qa"
                              << QStringList{"sslmode='verify-full'", "connect_timeout='5'"} << true;
        QTest::newRow("short scheme, no port") << "postgres://qa@server/site1" << "server" << -1 << "site1" << "qa"
                                               << QStringList{} << true;
        QTest::newRow("unix socket folder") << "postgresql:///koravex?host=/run/postgresql&port=5433" << "/run/postgresql"
                                            << 5433 << "koravex" << "" << QStringList{} << true;
        QTest::newRow("quote in a parameter is quoted for libpq")
            << "postgresql://qa@server/k?application_name=it%27s" << "server" << -1 << "k" << "qa"
            << QStringList{"application_name='it\\'s'"} << true;
        QTest::newRow("host list for fail-over")
            << "postgresql://qa@db1.example:5432,db2.example:5433/koravex?target_session_attrs=read-write"
            << "db1.example,db2.example" << -1 << "koravex" << "qa"
            << QStringList{"target_session_attrs='read-write'", "port='5432,5433'"} << true;
        QTest::newRow("host list, one port left to the default") << "postgresql://db1,db2:6543/k"
                                                                  << "db1,db2" << -1 << "k" << "" << QStringList{"port=',6543'"} << true;
        QTest::newRow("host list without ports") << "postgresql://qa@db1,db2/k" << "db1,db2" << -1 << "k" << "qa"
                                                 << QStringList{} << true;
        QTest::newRow("socket folders and ports as parameters")
            << "postgresql:///k?host=/run/a,/run/b&port=54329,54330" << "/run/a,/run/b" << -1 << "k" << ""
            << QStringList{"port='54329,54330'"} << true;
        QTest::newRow("one port parameter for every host") << "postgresql://db1:1,db2:2/k?port=5433" << "db1,db2"
                                                           << 5433 << "k" << "" << QStringList{} << true;
        QTest::newRow("empty host in the list") << "postgresql://db1,,db2/k" << "" << -1 << "" << "" << QStringList{}
                                                << false;
        QTest::newRow("bad port in the list") << "postgresql://db1:54x,db2/k" << "" << -1 << "" << "" << QStringList{}
                                              << false;
        QTest::newRow("password before a host list") << "postgresql://qa:secret@db1,db2/k" << "" << -1 << "" << ""
                                                     << QStringList{} << false;
        QTest::newRow("password in the URL") << "postgresql://qa:secret@server/k" << "" << -1 << "" << "" << QStringList{}
                                             << false;
        QTest::newRow("password parameter") << "postgresql://qa@server/k?password=secret" << "" << -1 << "" << ""
                                            << QStringList{} << false;
        QTest::newRow("semicolon would split options") << "postgresql://qa@server/k?options=a%3Bb" << "" << -1 << ""
                                                       << "" << QStringList{} << false;
        QTest::newRow("no database") << "postgresql://qa@server" << "" << -1 << "" << "" << QStringList{} << false;
        QTest::newRow("not a server URL") << "mysql://qa@server/k" << "" << -1 << "" << "" << QStringList{} << false;
    }

    void serverUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, valid);
        const Database::Target t = Database::fromUrl(url);
        QCOMPARE(t.backend, Database::Backend::Postgresql);
        QCOMPARE(t.isValid(), valid);
        if (!valid) {
            // The refusal never repeats a password it found.
            QVERIFY(!t.error.contains(QLatin1String("secret")));
            return;
        }
        QTEST(t.host, "host");
        QTEST(t.port, "port");
        QTEST(t.databaseName, "dbname");
        QTEST(t.userName, "user");
        QTEST(t.libpqOptions, "options");
        QVERIFY(!t.serverName().contains(QLatin1String("secret")));
    }

    void settingChoosesTheBackend_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("server");
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("database=\n") << false;
        QTest::newRow("blanks") << QByteArray("database=\"  \"\n") << false;
        QTest::newRow("server") << QByteArray("database=\"postgresql://qa@server/k?sslmode=require\"\n") << true;
        // Unquoted, the file's format would read the comma as a list separator.
        QTest::newRow("host list unquoted")
            << QByteArray("database=postgresql://qa@a:5432,b:5432/k?sslmode=require\n") << true;
        QTest::newRow("host list quoted")
            << QByteArray("database=\"postgresql://qa@a:5432,b:5432/k?sslmode=require\"\n") << true;
    }

    void settingChoosesTheBackend()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, server);
        TestDataDir data(TestDataDir::Empty);
        QFile ini(data.filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\nlanguage=en\n" + line);
        ini.close();
        const Database::Target t = Database::target(data.path());
        QCOMPARE(t.backend == Database::Backend::Postgresql, server);
        if (!server)
            QCOMPARE(t.path, data.filePath(QStringLiteral("data.db")));
        else
            QCOMPARE(t.libpqOptions.first(), QStringLiteral("sslmode='require'"));
        if (line.contains(','))
            QCOMPARE(t.host, QStringLiteral("a,b"));
        QCOMPARE(Database::namesServer(data.path()), server);
    }

    void statementsSplit_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain") << "CREATE TABLE a (x int);\nINSERT INTO a VALUES (1);"
                               << QStringList{"CREATE TABLE a (x int)", "INSERT INTO a VALUES (1)"};
        QTest::newRow("comment with a semicolon") << "-- one; two\nSELECT 1;" << QStringList{"SELECT 1"};
        QTest::newRow("quoted semicolon") << "INSERT INTO a VALUES ('x;y');" << QStringList{"INSERT INTO a VALUES ('x;y')"};
        QTest::newRow("dollar-quoted body")
            << "CREATE FUNCTION f() RETURNS trigger AS $$ BEGIN RETURN NEW; END; $$ LANGUAGE plpgsql;\nSELECT 2;"
            << QStringList{"CREATE FUNCTION f() RETURNS trigger AS $$ BEGIN RETURN NEW; END; $$ LANGUAGE plpgsql",
                           "SELECT 2"};
        QTest::newRow("tagged body") << "DO $body$ BEGIN PERFORM 1; END $body$;"
                                     << QStringList{"DO $body$ BEGIN PERFORM 1; END $body$"};
    }

    void statementsSplit()
    {
        QFETCH(QString, script);
        QTEST(Database::splitStatements(script), "expected");
    }

    // Both schemas hold the same tables with the same columns in the same order.
    void sameTablesOnBothBackends_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("value") << "value"
                               << QStringList{"vindex", "userid", "planname", "prog", "location", "surface", "result",
                                              "rlu", "lower_id", "upper_id", "testtime", "testdate", "notes"};
        QTest::newRow("userid") << "userid" << QStringList{"name", "notes"};
        QTest::newRow("program") << "program" << QStringList{"location", "surface", "lower_id", "upper_id", "notes"};
        QTest::newRow("plan") << "plan" << QStringList{"name", "programs"};
        QTest::newRow("template_cn") << "template_cn" << QStringList{"location", "surface"};
        QTest::newRow("template_en") << "template_en" << QStringList{"location", "surface"};
        QTest::newRow("deleted_record") << "deleted_record"
                                        << QStringList{"vindex", "testdate", "testtime", "deletedat", "deletedby", "admin"};
    }

    void sameTablesOnBothBackends()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, expected);
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QCOMPARE(Database::isPostgresql(db), TestDataDir::onServer());
        QCOMPARE(fieldNames(db, table), expected);
        // The template test points are the same list in the same order.
        if (table.startsWith(QLatin1String("template_")))
            QCOMPARE(countOf(db, QStringLiteral("select count(*) from ") + table), 10);
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    // A plain read of a positional table returns rows in insertion order, also after an edit
    // of an earlier row: a program's number is its position.
    void positionsSurviveAnEdit()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery q(db);
        for (const char *location : {"A", "B", "C"}) {
            q.prepare(QStringLiteral("insert into program (Location, Surface, Lower_ID, Upper_ID) values (?, 'S', '1', '2')"));
            q.addBindValue(QString::fromLatin1(location));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        q.prepare(QStringLiteral("update program set Notes = ? where Location = ?"));
        q.addBindValue(QStringLiteral("edited"));
        q.addBindValue(QStringLiteral("A"));
        QVERIFY(q.exec());
        QVERIFY(q.exec(QStringLiteral("select * from program")));
        QStringList order;
        while (q.next())
            order << q.value(0).toString();
        QCOMPARE(order, (QStringList{"A", "B", "C"}));
        QVERIFY(q.exec(QStringLiteral("delete from program where Location = 'B'")));
        QVERIFY(q.exec(QStringLiteral("select * from program")));
        order.clear();
        while (q.next())
            order << q.value(0).toString();
        QCOMPARE(order, (QStringList{"A", "C"}));
        q.finish();
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    // The insert of an uploaded record never stores a record identity twice on a server, even
    // without a lookup before it.
    void recordIdentityIsUniqueOnTheServer()
    {
        if (!TestDataDir::onServer())
            QSKIP("the unique record identity is the server's; data.db keeps its lookup before the insert");
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery q(db);
        QVERIFY(q.prepare(SqlDialect::insertRecord(db)));
        for (int round = 0; round < 2; ++round) {
            for (const QString &name : {QStringLiteral(":vindex"), QStringLiteral(":PlanName"), QStringLiteral(":Prog"),
                                        QStringLiteral(":Result"), QStringLiteral(":RLU"),
                                        QStringLiteral(":Lower_ID"), QStringLiteral(":Upper_ID")})
                q.bindValue(name, 7);
            for (const QString &name : {QStringLiteral(":UserID"), QStringLiteral(":Location"), QStringLiteral(":Surface")})
                q.bindValue(name, QStringLiteral("x"));
            q.bindValue(QStringLiteral(":TestTime"), QStringLiteral("10:00:00"));
            q.bindValue(QStringLiteral(":TestDate"), QStringLiteral("2024-01-01"));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            QCOMPARE(q.numRowsAffected(), round == 0 ? 1 : 0);
        }
        q.finish();
        QCOMPARE(countOf(db, QStringLiteral("select count(*) from value")), 1);
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    // A server database provisioned before the per-day counts existed gets them, counted from its
    // records, when the owner runs koravex --provision again; from then on they follow every change.
    void provisionAddsTheDayCountsToAnOlderServerDatabase()
    {
        if (!TestDataDir::onServer())
            QSKIP("needs the test server");
        TestDataDir data(TestDataDir::Empty);
        const QString url = data.createServerDatabase();
        QVERIFY(QDir().mkpath(data.path()));
        writeDatabaseSetting(data, url);
        QByteArray out, err;
        QCOMPARE(runProgram(data, {QStringLiteral("--provision")}, &out, &err), 0);
        // The recount the counts must equal, per kind, day and value.
        const QString recount = QStringLiteral(
            "select k, coalesce(TestDate, ''), coalesce(case k when 0 then Location when 1 then UserID else PlanName end, ''), "
            "count(*) filter (where Result = 0), count(*) filter (where Result = 1), count(*) filter (where Result = 2), "
            "count(*) filter (where Result is null or Result not between 0 and 2) "
            "from value cross join (values (0), (1), (2)) as kinds(k) group by 1, 2, 3 order by 1, 2, 3");
        const auto rowsOf = [](QSqlDatabase db, const QString &statement) {
            QStringList rows;
            QSqlQuery q(db);
            if (!q.exec(statement))
                return QStringList{q.lastError().text()};
            while (q.next()) {
                QStringList cells;
                for (int c = 0; c < 7; ++c)
                    cells << q.value(c).toString();
                rows << cells.join(QLatin1Char('|'));
            }
            return rows;
        };
        const QString counts = QStringLiteral("select Kind, TestDate, Key, Pass, Caution, Fail, Other from value_daily "
                                              "order by 1, 2, 3");
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), QStringLiteral("older"));
            QVERIFY(db.open());
            QVERIFY(ValueSummary::ready(db));
            QSqlQuery q(db);
            for (const char *statement : {"drop trigger value_summary_insert on value", "drop trigger value_summary_update on value",
                                          "drop trigger value_summary_delete on value", "drop trigger value_summary_truncate on value",
                                          "drop function value_summary_change()", "drop table value_daily", "drop table value_terms"})
                QVERIFY2(q.exec(QLatin1String(statement)), qPrintable(q.lastError().text()));
            QVERIFY(q.exec(QStringLiteral(
                "insert into value (vindex, UserID, PlanName, Location, Result, TestTime, TestDate) values "
                "(1, 'Ann', '3', 'Sink', 0, '08:00:00', '2024-05-01'), (2, 'Ann', '3', 'Sink', 2, '08:00:00', '2024-05-01'), "
                "(3, null, null, null, null, '09:00:00', '2024-05-01'), (4, '', '', '', 7, '09:00:00', null), "
                "(5, 'Bo', 'Plan 7', 'Drain', 1, '10:00:00', '2024-05-02')")));
            QVERIFY(!ValueSummary::ready(db));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        QCOMPARE(runProgram(data, {QStringLiteral("--provision")}, &out, &err), 0);
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), QStringLiteral("older"));
            QVERIFY(db.open());
            QVERIFY(ValueSummary::ready(db));
            const QStringList recounted = rowsOf(db, recount);
            QCOMPARE(recounted.size(), 12);
            QCOMPARE(rowsOf(db, counts), recounted);
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select count(*) from value_terms where Kind = 0")) && q.next());
            QCOMPARE(q.value(0).toInt(), 3);  // Sink, Drain and the empty text
            QVERIFY(q.exec(QStringLiteral("insert into value (vindex, Location, Result, TestTime, TestDate) values "
                                          "(6, 'Sink', 1, '11:00:00', '2024-05-03')")));
            QVERIFY(q.exec(QStringLiteral("delete from value where Location = 'Drain'")));
            QCOMPARE(rowsOf(db, counts), rowsOf(db, recount));
            // Provisioning again counts nothing twice.
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        QCOMPARE(runProgram(data, {QStringLiteral("--provision")}, &out, &err), 0);
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), QStringLiteral("older"));
            QVERIFY(db.open());
            QCOMPARE(rowsOf(db, counts), rowsOf(db, recount));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
    }

    // koravex --provision creates the schema on an empty server database only: a second run
    // changes nothing, and a database holding anything else is left exactly as it was.
    void provisionOnlyAnEmptyServerDatabase()
    {
        if (!TestDataDir::onServer())
            QSKIP("needs the test server");
        TestDataDir data(TestDataDir::Empty);
        const QString url = data.createServerDatabase();
        QVERIFY(QDir().mkpath(data.path()));
        writeDatabaseSetting(data, url);

        QByteArray out, err;
        QCOMPARE(runProgram(data, {QStringLiteral("--provision")}, &out, &err), 0);
        QVERIFY2(out.contains("schema created"), out.constData());
        QCOMPARE(runProgram(data, {QStringLiteral("--provision")}, &out, &err), 0);
        QVERIFY2(out.contains("already provisioned"), out.constData());

        // Provisioned before deleted records were kept: provisioning again adds their table only.
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), QStringLiteral("older"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("insert into userid (Name, Notes) values ('Ann', '')")));
            QVERIFY(q.exec(QStringLiteral("drop table deleted_record")));
            // Nor follow-ups: their table and its indexes come the same way.
            QVERIFY(q.exec(QStringLiteral("drop table followup")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        QCOMPARE(runProgram(data, {QStringLiteral("--provision")}, &out, &err), 0);
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), QStringLiteral("older"));
            QVERIFY(db.open());
            QVERIFY(db.tables().contains(QStringLiteral("followup")));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select count(*) from pg_indexes where tablename = 'followup' and indexname "
                                          "in ('followup_listing', 'followup_waiting', 'followup_location', "
                                          "'followup_unacted')"))
                    && q.next());
            QCOMPARE(q.value(0).toInt(), 4);
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(url), QStringLiteral("older"));
            QVERIFY(db.open());
            QVERIFY(db.tables().contains(QStringLiteral("deleted_record")));
            QCOMPARE(fieldNames(db, QStringLiteral("deleted_record")).size(), 6);
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("select count(*) from userid")) && q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));

        // Somebody else's database on the same server.
        const QString foreign = data.createServerDatabase();
        writeDatabaseSetting(data, foreign);
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(foreign), QStringLiteral("foreign"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table stock (item text)")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
        QCOMPARE(runProgram(data, {QStringLiteral("--provision")}, &out, &err), 1);
        QVERIFY2(err.contains("not empty"), err.constData());
        {
            QSqlDatabase db = Database::addConnection(Database::fromUrl(foreign), QStringLiteral("foreign"));
            QVERIFY(db.open());
            QCOMPARE(db.tables(), QStringList{"stock"});
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    }

    // koravex --copy-to-server: everything of the local data.db into the provisioned, empty
    // server database, in one transaction, with the counts; the rows keep their order (a
    // program's number is its position).
    void copyToServer()
    {
        if (!TestDataDir::onServer())
            QSKIP("needs the test server");
        TestDataDir data;
        data.writeSettings(QStringLiteral("en"));
        {
            QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local"));
            local.setDatabaseName(data.filePath(QStringLiteral("data.db")));
            QVERIFY(local.open());
            QSqlQuery q(local);
            QVERIFY(q.exec(QStringLiteral("begin")));
            q.prepare(QStringLiteral("insert into value values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            for (int n = 0; n < 1234; ++n) {
                const QVariantList row{7000 + n % 3, n % 5 ? QStringLiteral("U%1").arg(n % 5) : QString(), n % 4,
                                       n % 9, QStringLiteral("地漏 %1").arg(n % 11), QStringLiteral("S,\"x\""),
                                       n % 13 == 12 ? 7 : n % 3,  // 7: neither pass, caution nor fail
                                       16777215 - n, 100, 200,
                                       QTime(0, 0).addSecs(n).toString(QStringLiteral("HH:mm:ss")),
                                       QDate(2024, 2, 20).addDays(n % 17).toString(Qt::ISODate),
                                       n % 7 ? QVariant(QMetaType::fromType<QString>())
                                             : QVariant(QStringLiteral("note'%1").arg(n))};
                for (int c = 0; c < row.size(); ++c)
                    q.bindValue(c, row.at(c));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
            QVERIFY(q.exec(QStringLiteral("insert into userid values ('Zoe', 'n'), ('Al', '')")));
            QVERIFY(q.exec(QStringLiteral("insert into program values ('Z', 'S', '0150', '0300', ''), "
                                          "('A', 'S', '1', '2', null)")));
            QVERIFY(q.exec(QStringLiteral("insert into plan values ('Plan1', '2,1,2')")));
            QVERIFY(q.exec(QStringLiteral("delete from template_en where rowid = 2")));
            // Follow-ups with gaps in their numbers (one removed), the second linked to the first
            // and retested by a record (record n = 2 above: 7002, 2024-02-22, 00:00:02).
            QVERIFY(q.exec(QStringLiteral(
                "insert into followup (id, vindex, TestDate, TestTime, Location, Surface, Result, RLU, OpenedAt, "
                "OpenedBy, Previous, InARow, RetestVindex, RetestDate, RetestTime, RetestResult, Status, Settled) "
                "values (5, 7000, '2024-02-22', '00:00:01', '地漏 1', 'S,\"x\"', 2, 16777214, '2024-03-01T08:00:00Z', "
                "'ann', null, 1, 7002, '2024-02-22', '00:00:02', 2, 3, 1), (9, 7002, '2024-02-22', '00:00:02', "
                "'地漏 2', 'S,\"x\"', 2, 16777213, '2024-03-01T08:00:00Z', 'ann', 5, 2, null, null, null, null, 0, "
                "0), (10, 7001, '2024-02-22', '00:00:04', 'x', 'y', 2, 1, 'z', 'ann', null, 1, null, null, null, "
                "null, 0, 0)")));
            QVERIFY(q.exec(QStringLiteral("delete from followup where id = 10")));
            QVERIFY(q.exec(QStringLiteral("commit")));
            q.finish();
            for (int n = 0; n < 3; ++n)
                QVERIFY(AuditLog::record(local, QStringLiteral("test"), QStringLiteral("entry %1").arg(n),
                                         QJsonObject{{QStringLiteral("n"), n}}));
            local.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("local"));

        QByteArray out, err;
        QCOMPARE(runProgram(data, {QStringLiteral("--copy-to-server")}, &out, &err), 0);
        for (const char *line : {"value        1234", "userid       2", "program      2", "plan         1",
                                 "template_cn  10", "template_en  9", "audit        3", "followup     2"})
            QVERIFY2(out.contains(line), out.constData());

        // Every table reads the same on both sides, row by row in read order.
        const QString localName = QStringLiteral("local"), serverName = QStringLiteral("server");
        {
            QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), localName);
            local.setDatabaseName(data.filePath(QStringLiteral("data.db")));
            QSqlDatabase server = data.addConnection(serverName);
            QVERIFY(local.open());
            QVERIFY(server.open());
            for (const char *table :
                 {"value", "userid", "program", "plan", "template_cn", "template_en", "audit", "followup"}) {
                QSqlQuery l(local), r(server);
                QVERIFY(l.exec(QStringLiteral("select * from ") + QLatin1String(table)));
                QVERIFY(r.exec(QStringLiteral("select * from ") + QLatin1String(table)));
                int rows = 0;
                while (l.next()) {
                    QVERIFY2(r.next(), table);
                    for (int c = 0; c < l.record().count(); ++c) {
                        QCOMPARE(r.isNull(c), l.isNull(c));
                        // A server's null number reads as 0, the file's as nothing.
                        if (!l.isNull(c))
                            QCOMPARE(r.value(c).toString(), l.value(c).toString());
                    }
                    ++rows;
                }
                QVERIFY2(!r.next(), table);
                QVERIFY(rows > 0);
            }
            // The per-day counts and distinct values are those of the copied records, as a plain
            // grouped count over them says.
            QVERIFY(countOf(server, QStringLiteral("select count(*) from value_daily")) > 0);
            QCOMPARE(countOf(server, summaryDifference()), 0);
            // The chain holds on the server, and its numbering goes on after the copied entries.
            QCOMPARE(AuditLog::verify(server).fault, AuditLog::Verification::Fault::None);
            QVERIFY(AuditLog::record(server, QStringLiteral("test"), QStringLiteral("after the copy"), {}));
            const AuditLog::Verification after = AuditLog::verify(server);
            QCOMPARE(after.fault, AuditLog::Verification::Fault::None);
            QCOMPARE(after.entries, qint64(4));
            // Nobody changes or removes an entry on the server either.
            for (const char *statement : {"update audit set Event = 'x'", "delete from audit where id = 4",
                                          "truncate audit"}) {
                QSqlQuery refused(server);
                QVERIFY2(!refused.exec(QLatin1String(statement)), statement);
            }
            QCOMPARE(countOf(server, QStringLiteral("select count(*) from audit where Event <> 'x'")), 4);
            // The follow-ups keep their numbers and links; the next one gets a number after the
            // highest the file gave out (its removed last one included).
            QCOMPARE(countOf(server, QStringLiteral("select count(*) from followup f join followup p on p.id = "
                                                    "f.Previous join value v on v.vindex = p.RetestVindex and "
                                                    "v.TestDate = p.RetestDate and v.TestTime = p.RetestTime where "
                                                    "f.id = 9 and p.id = 5 and f.vindex = v.vindex")),
                     1);
            QCOMPARE(countOf(server, QStringLiteral("insert into followup (vindex, TestDate, TestTime, Location, "
                                                    "Surface, OpenedAt, OpenedBy) values (1, 'd', 't', 'l', 's', "
                                                    "'o', 'ann') returning id")),
                     11);
            local.close();
            server.close();
        }
        QSqlDatabase::removeDatabase(localName);
        QSqlDatabase::removeDatabase(serverName);

        // A second copy would merge: refused, nothing changes.
        QCOMPARE(runProgram(data, {QStringLiteral("--copy-to-server")}, &out, &err), 1);
        QVERIFY2(err.contains("already holds data"), err.constData());
    }

    // Texts keep every character through the records' bulk form: what that form escapes, a
    // backslash-N that is no null, an empty text that is no null, and a row larger than a piece
    // sent at a time. The records around it arrive as they were.
    void copyToServerKeepsTexts_data()
    {
        QTest::addColumn<QVariant>("notes");
        QTest::newRow("tab and line ends") << QVariant(QStringLiteral("a\tb\nc\r\nd"));
        QTest::newRow("backslashes") << QVariant(QStringLiteral("\\N \\t \\\\ end\\"));
        QTest::newRow("backslash-N alone") << QVariant(QStringLiteral("\\N"));
        QTest::newRow("empty") << QVariant(QStringLiteral(""));
        QTest::newRow("null") << QVariant(QMetaType::fromType<QString>());
        QTest::newRow("quotes and Chinese") << QVariant(QStringLiteral("地漏 'x' \"y\", z;"));
        QTest::newRow("larger than a piece sent")
            << QVariant(QString(300 * 1024, QLatin1Char('x')) + QStringLiteral("\t\\"));
    }

    void copyToServerKeepsTexts()
    {
        QFETCH(QVariant, notes);
        if (!TestDataDir::onServer())
            QSKIP("needs the test server");
        TestDataDir data;
        const QStringList times{QStringLiteral("08:00:00"), QStringLiteral("08:00:01"), QStringLiteral("08:00:02")};
        {
            QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local"));
            local.setDatabaseName(data.filePath(QStringLiteral("data.db")));
            QVERIFY(local.open());
            QSqlQuery q(local);
            QVERIFY(q.prepare(QStringLiteral("insert into value (vindex, Location, Result, TestTime, TestDate, Notes) "
                                             "values (5, 'Sink', 0, ?, '2024-03-01', ?)")));
            for (int n = 0; n < 3; ++n) {
                q.bindValue(0, times.at(n));
                q.bindValue(1, n == 1 ? notes : QVariant(QStringLiteral("plain %1").arg(n)));
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            }
            q.finish();
            local.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("local"));

        ServerCopy::Counts counts;
        QString error;
        QVERIFY2(ServerCopy::copy(data.filePath(QStringLiteral("data.db")), Database::fromUrl(data.databaseSetting()),
                                  &counts, &error),
                 qPrintable(error));
        QCOMPARE(counts.value(0), (QPair<QString, qint64>(QStringLiteral("value"), 3)));
        QSqlDatabase server = data.addConnection(QStringLiteral("server"));
        QVERIFY(server.open());
        {
            QSqlQuery r(server);
            QVERIFY(r.exec(QStringLiteral("select TestTime, Notes from value order by TestTime")));
            for (int n = 0; n < 3; ++n) {
                QVERIFY(r.next());
                QCOMPARE(r.value(0).toString(), times.at(n));
                const QVariant expected = n == 1 ? notes : QVariant(QStringLiteral("plain %1").arg(n));
                QCOMPARE(r.isNull(1), expected.isNull());
                QCOMPARE(r.value(1).toString(), expected.toString());
            }
            QVERIFY(!r.next());
        }
        QCOMPARE(countOf(server, summaryDifference()), 0);
        server.close();
        server = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("server"));
    }

    // A row the server cannot take ends the copy with nothing copied at all: a record (in the
    // middle of the records' copy) or, after every record is copied and counted, an account.
    void copyToServerIsAllOrNothing_data()
    {
        QTest::addColumn<bool>("badRecord");
        QTest::newRow("a record the server refuses") << true;
        QTest::newRow("an account refused after the records") << false;
    }

    void copyToServerIsAllOrNothing()
    {
        QFETCH(bool, badRecord);
        if (!TestDataDir::onServer())
            QSKIP("needs the test server");
        TestDataDir data;
        {
            QSqlDatabase local = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("local"));
            local.setDatabaseName(data.filePath(QStringLiteral("data.db")));
            QVERIFY(local.open());
            QSqlQuery q(local);
            QVERIFY(q.exec(QStringLiteral("insert into userid values ('Zoe', '')")));
            q.prepare(QStringLiteral("insert into value (vindex, PlanName, TestTime, TestDate) values (1, 2, ?, '2024-01-01')"));
            for (int n = 0; n < 700; ++n) {
                q.addBindValue(QTime(10, 0).addSecs(n).toString(QStringLiteral("HH:mm:ss")));
                QVERIFY(q.exec());
            }
            // Text where the server keeps a number (only a damaged file holds such a result).
            if (badRecord) {
                QVERIFY(q.exec(QStringLiteral("insert into value (vindex, Result, TestTime, TestDate) "
                                              "values (1, 'two', '11:00:00', '2024-02-01')")));
            } else {
                QVERIFY(q.exec(QStringLiteral("insert into value (vindex, Result, TestTime, TestDate) "
                                              "values (1, 2, '11:00:00', '2024-02-01')")));
                QVERIFY2(q.exec(QStringLiteral("insert into account values ('ann', 'administrator', 'x', 'yes', 0, "
                                               "'2024-01-01', 0)")),
                         qPrintable(q.lastError().text()));
            }
            q.finish();
            local.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("local"));
        QByteArray out, err;
        QCOMPARE(runProgram(data, {QStringLiteral("--copy-to-server")}, &out, &err), 1);
        QVERIFY2(err.contains("Nothing was copied"), err.constData());
        QSqlDatabase server = data.addConnection(QStringLiteral("server"));
        QVERIFY(server.open());
        for (const char *table : {"value", "value_daily", "value_terms", "userid", "account"})
            QCOMPARE(countOf(server, QStringLiteral("select count(*) from ") + QLatin1String(table)), 0);
        server.close();
        server = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("server"));
    }

    // Start-up on a server database that is not ready: one box naming the server, and nothing
    // created on it.
    void startupRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("textPart");
        QTest::newRow("password in the setting") << "password" << "not a usable PostgreSQL address";
        QTest::newRow("server unreachable") << "unreachable" << "cannot be reached";
        QTest::newRow("database missing") << "nodatabase" << "does not exist";
        QTest::newRow("empty database") << "empty" << "holds no KORAVEX data";
        QTest::newRow("unknown schema version") << "version" << "version 99";
        QTest::newRow("wrong password") << "wrongpassword" << "refused the login";
    }

    void startupRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, textPart);
        if (!TestDataDir::onServer() && kind != QLatin1String("password") && kind != QLatin1String("unreachable"))
            QSKIP("needs the test server");
        TestDataDir data;
        QString url = TestDataDir::onServer() ? data.createServerDatabase() : QStringLiteral("postgresql://qa@server/k");
        const Database::Target target = Database::fromUrl(url);
        DialogAnswerer answers;
        if (kind == QLatin1String("password")) {
            url = QStringLiteral("postgresql://qa:pw@127.0.0.1/k");
        } else if (kind == QLatin1String("unreachable")) {
            // A socket folder where no server listens.
            url = QStringLiteral("postgresql://qa@/k?host=") + data.path() + QStringLiteral("nowhere");
        } else if (kind == QLatin1String("nodatabase")) {
            url.replace(target.databaseName, target.databaseName + QStringLiteral("_gone"));
        } else if (kind == QLatin1String("version")) {
            QVERIFY(Database::provisionServer(target, nullptr));
            QSqlDatabase db = Database::addConnection(target, QStringLiteral("bump"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("update koravex_schema set version = 99")));
            q.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("bump"));
        } else if (kind == QLatin1String("wrongpassword")) {
            QSqlDatabase db = Database::addConnection(target, QStringLiteral("role"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.exec(QStringLiteral("create role koravex_password_check login password 'right'"));
            q.exec(QStringLiteral("alter role koravex_password_check password 'right'"));
            q.finish();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("role"));
            QUrl u(url);
            u.setUserName(QStringLiteral("koravex_password_check"));
            url = u.toString();
            answers.answerInputDialog(QStringLiteral("wrong"));
        }
        writeDatabaseSetting(data, url);
        answers.pressMessageBox(QMessageBox::Ok);
        {
            MainWindow w;
            QVERIFY(!w.startOk);
        }
        const QList<DialogAnswerer::Seen> seen = answers.seen();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last().title, QStringLiteral("Database error"));
        QVERIFY2(seen.last().text.contains(textPart), qPrintable(seen.last().text));
        if (kind != QLatin1String("password"))
            QVERIFY2(seen.last().text.contains(Database::fromUrl(url).serverName()), qPrintable(seen.last().text));
        if (kind == QLatin1String("wrongpassword")) {
            QCOMPARE(seen.size(), 2);  // the password dialog, then the refusal
            QVERIFY(!seen.last().text.contains(QLatin1String("wrong")));
        } else {
            QCOMPARE(seen.size(), 1);
        }
        if (kind == QLatin1String("empty")) {
            QSqlDatabase db = Database::addConnection(target, QStringLiteral("after"));
            QVERIFY(db.open());
            QCOMPARE(db.tables(), QStringList());
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("after"));
        }
    }

    // A server that wants a password the user has not kept anywhere: the program asks once and
    // starts with the answer, which is written nowhere.
    void passwordDialog()
    {
        if (!TestDataDir::onServer())
            QSKIP("needs the test server");
        TestDataDir data;
        const Database::Target target = Database::fromUrl(data.databaseSetting());
        {
            QSqlDatabase db = Database::addConnection(target, QStringLiteral("role"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.exec(QStringLiteral("create role koravex_password_check login password 'right'"));
            QVERIFY(q.exec(QStringLiteral("alter role koravex_password_check password 'right'")));
            QVERIFY(q.exec(QStringLiteral("grant all on all tables in schema public to koravex_password_check")));
            QVERIFY(q.exec(QStringLiteral("grant all on all sequences in schema public to koravex_password_check")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("role"));
        QUrl u(data.databaseSetting());
        u.setUserName(QStringLiteral("koravex_password_check"));
        writeDatabaseSetting(data, u.toString());

        DialogAnswerer answers;
        answers.answerInputDialog(QStringLiteral("right"));
        {
            MainWindow w;
            QVERIFY(w.startOk);
            QCOMPARE(answers.seen().size(), 1);
            QVERIFY(answers.seen().at(0).text.contains(QLatin1String("koravex_password_check@")));
        }
        QFile ini(data.filePath(QStringLiteral("settings.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("right"));
    }
};

QTEST_MAIN(TestStoreDatabase)
#include "test_store_database.moc"
