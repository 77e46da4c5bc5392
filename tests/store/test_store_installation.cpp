#include "store/installation.h"
#include "store/paths.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

// The installed data.db: column order that readers rely on, template test points, indexes,
// and a provisioning step that never overwrites what a user already has.
class TestStoreInstallation : public QObject
{
    Q_OBJECT

private:
    static QStringList columns(const QString &table)
    {
        QSqlQuery q;
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        QStringList names;
        while (q.next())
            names << q.value(1).toString();
        return names;
    }

    // Gives an empty string when the file cannot be opened, which then fails any comparison with
    // expected text.
    static QString fileText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The rwx bits of a folder, as ls shows them (0755, 0700...).
    static int modeOf(const QString &path)
    {
        const QFile::Permissions p = QFileInfo(path).permissions();
        int mode = 0;
        const QList<QPair<QFile::Permission, int>> bits = {
            {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
            {QFile::ReadGroup, 0040}, {QFile::WriteGroup, 0020}, {QFile::ExeGroup, 0010},
            {QFile::ReadOther, 0004}, {QFile::WriteOther, 0002}, {QFile::ExeOther, 0001}};
        // Adds the octal bit for each flag that is set. For example, owner rwx plus group and
        // other read and exec gives 0400+0200+0100+0040+0010+0004+0001 = 0755.
        for (const auto &[flag, bit] : bits) {
            if (p & flag)
                mode |= bit;
        }
        return mode;
    }

    // The reverse of modeOf. For example, 0750 sets owner read, write and exec plus group read and
    // exec, and nothing for others.
    static QFile::Permissions unixPermissions(int mode)
    {
        QFile::Permissions p;
        const QList<QPair<QFile::Permission, int>> bits = {
            {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
            {QFile::ReadGroup, 0040}, {QFile::WriteGroup, 0020}, {QFile::ExeGroup, 0010},
            {QFile::ReadOther, 0004}, {QFile::WriteOther, 0002}, {QFile::ExeOther, 0001}};
        for (const auto &[flag, bit] : bits) {
            if (mode & bit)
                p |= flag;
        }
        return p;
    }

private slots:
    void columnOrder_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("expected");
        // QCOMPARE on whole lists fails on a reordered, added or missing column.
        QTest::newRow("value") << "value"
                               << QStringList{"vindex", "UserID", "PlanName", "Prog", "Location", "Surface", "Result",
                                              "RLU", "Lower_ID", "Upper_ID", "TestTime", "TestDate", "Notes"};
        QTest::newRow("userid") << "userid" << QStringList{"Name", "Notes"};
        QTest::newRow("program") << "program" << QStringList{"Location", "Surface", "Lower_ID", "Upper_ID", "Notes"};
        QTest::newRow("plan") << "plan" << QStringList{"Name", "Programs"};
        QTest::newRow("template_cn") << "template_cn" << QStringList{"Location", "Surface"};
        QTest::newRow("template_en") << "template_en" << QStringList{"Location", "Surface"};
    }

    void columnOrder()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, expected);
        // Each data row opens and closes the default database on its own.
        TestDataDir data;
        data.openDefaultDatabase();
        QCOMPARE(columns(table), expected);
        TestDataDir::closeDefaultDatabase();
    }

    void templatesInBothLanguages()
    {
        TestDataDir data;
        data.openDefaultDatabase();
        // Index 0 holds template_cn and index 1 holds template_en. Each row keeps the first two
        // columns.
        QList<QStringList> rows[2];
        const QStringList tables = {QStringLiteral("template_cn"), QStringLiteral("template_en")};
        for (int t = 0; t < 2; ++t) {
            QSqlQuery q(QStringLiteral("select * from ") + tables.at(t));
            while (q.next())
                rows[t] << QStringList{q.value(0).toString(), q.value(1).toString()};
        }
        // There must be at least eight templates, and the same number in each language, so a row
        // added to only one table fails.
        QVERIFY(rows[0].size() >= 8);
        QCOMPARE(rows[0].size(), rows[1].size());
        for (const QStringList &r : rows[0]) {
            QVERIFY(!r.at(0).isEmpty() && !r.at(1).isEmpty());
            // The first character must lie above U+2E80, where the CJK radicals begin. An English
            // text put into the Chinese table therefore fails.
            QVERIFY2(r.at(0).at(0).unicode() > 0x2e80, qPrintable(r.at(0)));  // Chinese text
        }
        // Relies on the order in which select * returns the rows of template_en.
        QCOMPARE(rows[1].first(), (QStringList{"Floor drain", "Grate surface"}));
        TestDataDir::closeDefaultDatabase();
    }

    void indexesForTheDuplicateCheckAndTheOrder()
    {
        TestDataDir data;
        data.openDefaultDatabase();
        QSqlQuery q;
        // The plan's detail text is in column 3. The rows are joined so that one contains() checks
        // the whole plan, and the plan is printed on failure.
        QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN select * from value where vindex=1 and TestTime='10:00:00' "
                                      "and TestDate='2024-01-01'")));
        QString plan;
        while (q.next())
            plan += q.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX value_identity")), qPrintable(plan));
        // Only the index name is required for the ordering, so any plan that uses value_chronology
        // passes.
        QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN select * from value ORDER BY value.\"TestDate\" DESC,"
                                      "value.\"TestTime\" DESC")));
        plan.clear();
        while (q.next())
            plan += q.value(3).toString() + QLatin1Char('\n');
        QVERIFY2(plan.contains(QStringLiteral("value_chronology")), qPrintable(plan));
        q.finish();
        TestDataDir::closeDefaultDatabase();
    }

    // A data.db made before deleted records were kept gets their table at start, empty, and a
    // second start leaves what it holds.
    void olderDatabaseGetsTheDeletedRecords()
    {
        TestDataDir data;
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery q(db);
        // Dropping the table makes the database look like one made before deleted records existed.
        QVERIFY(q.exec(QStringLiteral("drop table deleted_record")));
        QVERIFY(!db.tables().contains(QStringLiteral("deleted_record")));
        QVERIFY(Installation::ensureDeletedRecords(db));
        QVERIFY(db.tables().contains(QStringLiteral("deleted_record")));
        // This row must survive the second call, and the count of 1 shows that nothing was added
        // or removed.
        QVERIFY(q.exec(QStringLiteral("insert into deleted_record values (7, '2024-01-01', '10:00:00', 't', 'qa', 0)")));
        QVERIFY(Installation::ensureDeletedRecords(db));
        QVERIFY(q.exec(QStringLiteral("select count(*) from deleted_record")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        q.finish();
        // Releases this test's handle to the connection before the default database is closed.
        db = QSqlDatabase();
        TestDataDir::closeDefaultDatabase();
    }

    void provisioningNeverOverwrites()
    {
        TestDataDir data(TestDataDir::Empty);
        // The subfolder does not exist yet, so provision must create it.
        const QString dir = data.path() + QStringLiteral("fresh/");
        QVERIFY(Installation::provision(dir));
        QVERIFY(QFile::exists(dir + QStringLiteral("data.db")));
        QVERIFY(QDir(dir + QStringLiteral("report")).exists());
        // A newly provisioned folder gets a settings file that selects the language cn.
        QCOMPARE(fileText(dir + QStringLiteral("settings.ini")), QStringLiteral("[General]\nlanguage=cn\n"));

        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(dir + QStringLiteral("data.db"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // A user row and a changed language stand for what the second provision must keep.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO userid VALUES ('Mine', '')")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        {
            QFile ini(dir + QStringLiteral("settings.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write("[General]\nlanguage=en\n");
        }
        const QByteArray before = [&] {
            QFile f(dir + QStringLiteral("data.db"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();

        QVERIFY(Installation::provision(dir));
        QFile after(dir + QStringLiteral("data.db"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QCOMPARE(fileText(dir + QStringLiteral("settings.ini")), QStringLiteral("[General]\nlanguage=en\n"));
    }

    // The folder holds every record and the trail: a new one is its owner's alone. One that
    // exists keeps what its owner gave it, neither loosened nor tightened behind their back.
    void dataFolderIsMadePrivate_data()
    {
        QTest::addColumn<QString>("path");       // below the test's folder
        QTest::addColumn<int>("existing");       // permissions of a folder made beforehand; 0: none
        QTest::addColumn<int>("expected");
        QTest::newRow("new") << QStringLiteral("fresh/") << 0 << 0700;
        QTest::newRow("new, parents missing") << QStringLiteral("a/b/fresh/") << 0 << 0700;
        QTest::newRow("existing, open to all") << QStringLiteral("shared/") << 0755 << 0755;
        QTest::newRow("existing, group") << QStringLiteral("group/") << 0750 << 0750;
    }

    void dataFolderIsMadePrivate()
    {
        QFETCH(QString, path);
        QFETCH(int, existing);
        QFETCH(int, expected);
        TestDataDir data(TestDataDir::Empty);
        const QString dir = data.path() + path;
        // Only rows with a nonzero mode create the folder beforehand, so provision runs on a
        // folder that already exists.
        if (existing) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(QFile::setPermissions(dir, unixPermissions(existing)));
        }
        QVERIFY(Installation::provision(dir));
        QVERIFY(QFile::exists(dir + QStringLiteral("data.db")));
        QCOMPARE(modeOf(dir), expected);
    }

    void provisionFromTheCommandLine()
    {
        TestDataDir data(TestDataDir::Empty);
        // There is no trailing slash here, unlike the other tests, so the checks below add "/".
        const QString dir = data.path() + QStringLiteral("cli");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child process gets the test folder through KORAVEX_DATA_DIR, and the files are then
        // expected there.
        env.insert(QStringLiteral("KORAVEX_DATA_DIR"), dir);
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), {QStringLiteral("--provision")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFile::exists(dir + QStringLiteral("/data.db")));
        QVERIFY(QFile::exists(dir + QStringLiteral("/settings.ini")));
        // No data.db.new may be left behind after a provision that exited 0.
        QVERIFY(!QFile::exists(dir + QStringLiteral("/data.db.new")));
    }

    void schemaLoadsInTheSqliteShell()
    {
        const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (sqlite.isEmpty())
            QSKIP("the sqlite3 shell is not installed");
        TestDataDir data(TestDataDir::Empty);
        QProcess p;
        // The schema is fed on standard input. A nonzero exit or any output on standard error
        // counts as failure.
        p.setStandardInputFile(TestPaths::source(QStringLiteral("resources/schema.sql")));
        p.start(sqlite, {data.filePath(QStringLiteral("shell.db"))});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(p.readAllStandardError().isEmpty(), "the shell reported an error");
        QProcess tables;
        tables.start(sqlite, {data.filePath(QStringLiteral("shell.db")), QStringLiteral(".tables")});
        QVERIFY(tables.waitForFinished(30000));
        // .tables prints the names in whitespace-separated columns. simplified() collapses the
        // runs and line breaks, so split(' ') yields one name per entry.
        const QStringList names = QString::fromUtf8(tables.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
        for (const char *t : {"value", "userid", "program", "plan", "template_cn", "template_en", "deleted_record"})
            QVERIFY2(names.contains(QLatin1String(t)), t);
    }

    void dataFolderFromTheEnvironment()
    {
        TestDataDir data;
        // Paths::dataFolder must equal the TestDataDir path exactly, trailing slash included, and
        // reportFolder appends report/ to it.
        QCOMPARE(Paths::dataFolder(), data.path());
        QCOMPARE(Paths::reportFolder(Paths::dataFolder()), data.path() + QStringLiteral("report/"));
    }
};

QTEST_MAIN(TestStoreInstallation)
#include "test_store_installation.moc"
