/*
 * Checks how MeterSetupImport::take writes a meter's user names and program texts into the userid
 * and program tables, what its outcome reports, and how describe words that outcome for the user.
 * Each test gets a fresh TestDataDir, whose default database init opens and cleanup closes. Rows
 * already on the PC are inserted with exec, and measurement records that supply program limits are
 * added with addRecord. The tables are then read back through column as "|"-joined rows and
 * compared with the expected lists.
 */
#include "editors/metersetupimport.h"
#include "store/auditlog.h"
#include "tests/support/testenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <memory>

class TestEditorsMeterSetupImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;

    // Returns every row of the query as its cells joined by "|", in the order the query yields
    // them. A failed query comes back as one "error: ..." entry, so the QCOMPARE that uses it
    // fails with the SQL error in its message rather than against an empty list.
    static QStringList column(const QString &sql)
    {
        QStringList values;
        QSqlQuery q;
        if (!q.exec(sql))
            return {QStringLiteral("error: ") + q.lastError().text()};
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << q.value(c).toString();
            values << row.join(QLatin1Char('|'));
        }
        return values;
    }

    // Binds the values in list order to the "?" placeholders. The QVERIFY macros return only from
    // this helper, so a failed statement marks the test failed while the caller carries on.
    static void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q;
        QVERIFY(q.prepare(sql));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // Seeds one row of the value table in which only the program number, the two texts, the two
    // limits and the moment vary; the other columns are fixed. Time is bound before date because
    // the column list names TestTime before TestDate.
    static void addRecord(int vindex, int program, const QString &location, const QString &surface, int lower,
                          int upper, const QString &date, const QString &time)
    {
        exec(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                            "Lower_ID, Upper_ID, TestTime, TestDate) values (?, 'U', 1, ?, ?, ?, 0, 5, ?, ?, ?, ?)"),
             {vindex, program, location, surface, lower, upper, time, date});
    }

private slots:
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->openDefaultDatabase();
    }

    // The connection is closed before the directory object is destroyed, the reverse of the order
    // in which init set them up.
    void cleanup()
    {
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    // The meter's names pass the rule a typed name passes: what the user page would drop is
    // dropped, a name already on the PC under the matched form is the same person, and what
    // cannot be a name is named among what was not taken.
    void usersAreMatchedByTheNameRule_data()
    {
        QTest::addColumn<QStringList>("onPc");
        QTest::addColumn<QStringList>("meter");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("renamed");
        QTest::addColumn<int>("alreadyHere");
        QTest::addColumn<int>("leftOut");
        QTest::newRow("plain and Chinese") << QStringList{} << QStringList{"Admin", "王芳"}
                                           << QStringList{"Admin", "王芳"} << 0 << 0 << 0;
        // Both names lose a character, so both count as renamed and are stored in their new form.
        QTest::newRow("space and comma dropped")
            << QStringList{} << QStringList{"Zhang Wei", "Li,Na"} << QStringList{"ZhangWei", "LiNa"} << 2 << 0 << 0;
        // "Zhang Wei" becomes the stored "ZhangWei" and is not added again, so only ChenJie is new
        // and usersAdded is 2 - 1 = 1.
        QTest::newRow("matched name already on the PC")
            << QStringList{"ZhangWei"} << QStringList{"Zhang Wei", "Chen Jie"} << QStringList{"ZhangWei", "ChenJie"}
            << 1 << 1 << 0;
        // Both meter names reduce to "LiNa", so it is stored once and the second is counted as
        // already here.
        QTest::newRow("two meter names that match one")
            << QStringList{} << QStringList{"Li Na", "LiNa"} << QStringList{"LiNa"} << 1 << 1 << 0;
        // Matching is case-sensitive, so "Admin" is added beside the stored "admin".
        QTest::newRow("case tells names apart") << QStringList{"admin"} << QStringList{"Admin"}
                                                << QStringList{"admin", "Admin"} << 0 << 0 << 0;
        // " , " reduces to nothing and the next two are over the length limit, so only "OK" is
        // stored and three names are left out.
        QTest::newRow("nothing left, too long")
            << QStringList{} << QStringList{" , ", "ABCDEFGHIJK", "王芳王芳王芳", "OK"} << QStringList{"OK"} << 0 << 0
            << 3;
    }

    void usersAreMatchedByTheNameRule()
    {
        QFETCH(QStringList, onPc);
        QFETCH(QStringList, meter);
        QFETCH(QStringList, stored);
        QFETCH(int, renamed);
        QFETCH(int, alreadyHere);
        QFETCH(int, leftOut);
        for (const QString &name : onPc)
            exec(QStringLiteral("insert into userid values (?, '')"), {name});

        const auto outcome = MeterSetupImport::take(QSqlDatabase::database(), meter, {});
        QVERIFY(outcome.written);
        QCOMPARE(column(QStringLiteral("select Name from userid")), stored);
        // New users are those stored minus those inserted first; in "matched name already on the
        // PC" that is 2 - 1 = 1.
        QCOMPARE(outcome.usersAdded, int(stored.size() - onPc.size()));
        QCOMPARE(outcome.renamed.size(), renamed);
        QCOMPARE(outcome.alreadyHere, alreadyHere);
        QCOMPARE(outcome.leftOut.size(), leftOut);
        // The user is told each change, old beside new.
        const QString text = MeterSetupImport::describe(outcome);
        // Each rename must appear in the text as the quoted meter name, an arrow, and the quoted
        // stored name.
        for (const auto &r : outcome.renamed)
            QVERIFY2(text.contains(QStringLiteral("\"%1\" → \"%2\"").arg(r.meter, r.stored)), qPrintable(text));
    }

    // Each added row has the entry the user page's own add writes, numbered by its position.
    void everyAddedRowHasItsAuditEntry()
    {
        exec(QStringLiteral("insert into userid values ('Admin', '')"));
        // This record gives program 1 (Slicer, Blade) its limits, so the program is added as well
        // and writes its own entry.
        addRecord(1, 1, QStringLiteral("Slicer"), QStringLiteral("Blade"), 100, 200, QStringLiteral("2026-01-02"),
                  QStringLiteral("08:00:00"));
        // "Admin" is already stored, so only "Li Na" is added, as LiNa.
        const auto outcome = MeterSetupImport::take(QSqlDatabase::database(), {"Admin", "Li Na"}, {"Slicer", "Blade"});
        QVERIFY(outcome.written);
        // Ordered by id, the entries come in the order take wrote them: the user before the
        // program.
        const QStringList entries = column(QStringLiteral("select Event, Subject from audit where Event in "
                                                          "('user added', 'program added') order by id"));
        QCOMPARE(entries, (QStringList{"user added|user LiNa", "program added|program 1"}));
        const QStringList details =
            column(QStringLiteral("select Details from audit where Event = 'user added' order by id"));
        QCOMPARE(details.size(), 1);
        // "Li Na" is the second name in the meter list, so its entry carries number 2 even though
        // it is the only user added.
        QVERIFY2(details.first().contains(QStringLiteral("\"number\":2")), qPrintable(details.first()));
    }

    // The upload has no limits: a program takes those of its newest record of the same number,
    // location and surface, and without one it is left out and named.
    void programLimitsComeFromTheNewestRecord_data()
    {
        QTest::addColumn<QStringList>("onPc");
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<int>("alreadyHere");
        QTest::addColumn<int>("leftOut");
        // Record 2 has the latest date, so its 120 and 260 win over record 1 and over record 3.
        // Record 3's time of day is later, but its date is earlier.
        QTest::newRow("newest of three") << QStringList{} << QStringList{"Slicer", "Blade"}
                                         << QStringList{"Slicer|Blade|120|260|"} << 0 << 0;
        // The programs list holds location and surface in pairs, and a pair's position gives the
        // program number. Program 2 has no record, so only program 1 is stored.
        QTest::newRow("no record of program 2")
            << QStringList{} << QStringList{"Slicer", "Blade", "Cold room", "Door handle"}
            << QStringList{"Slicer|Blade|120|260|"} << 0 << 1;
        // The record of program 1 is under "Slicer", so "Sink" with "Blade" matches nothing and is
        // left out.
        QTest::newRow("record under another program's texts")
            << QStringList{} << QStringList{"Sink", "Blade"} << QStringList{} << 0 << 1;
        // Record 4 of program 2 is found under the texts as uploaded, while the stored Location
        // loses the comma and the exclamation mark.
        QTest::newRow("signs dropped as the editor drops them")
            << QStringList{} << QStringList{"Slicer", "Blade", "Drain, east!", "Grate"}
            << QStringList{"Slicer|Blade|120|260|", "Drain east|Grate|10|90|"} << 0 << 0;
        // The identical row already on the PC is counted as here and not added again.
        QTest::newRow("same program already on the PC")
            << QStringList{"Slicer|Blade|120|260"} << QStringList{"Slicer", "Blade"}
            << QStringList{"Slicer|Blade|120|260|"} << 1 << 0;
        // Limits are part of the match, so the stored 100/200 row stays and the 120/260 one is
        // added beside it.
        QTest::newRow("older limits on the PC are another program")
            << QStringList{"Slicer|Blade|100|200"} << QStringList{"Slicer", "Blade"}
            << QStringList{"Slicer|Blade|100|200|", "Slicer|Blade|120|260|"} << 0 << 0;
    }

    void programLimitsComeFromTheNewestRecord()
    {
        QFETCH(QStringList, onPc);
        QFETCH(QStringList, programs);
        QFETCH(QStringList, stored);
        QFETCH(int, alreadyHere);
        QFETCH(int, leftOut);
        for (const QString &row : onPc) {
            QVariantList values;
            // Each row is split into its four values, and Notes is bound as empty.
            for (const QString &value : row.split(QLatin1Char('|')))
                values << value;
            exec(QStringLiteral("insert into program values (?, ?, ?, ?, '')"), values);
        }
        addRecord(1, 1, QStringLiteral("Slicer"), QStringLiteral("Blade"), 100, 200, QStringLiteral("2026-01-02"),
                  QStringLiteral("08:00:00"));
        addRecord(2, 1, QStringLiteral("Slicer"), QStringLiteral("Blade"), 120, 260, QStringLiteral("2026-01-03"),
                  QStringLiteral("07:00:00"));
        addRecord(3, 1, QStringLiteral("Slicer"), QStringLiteral("Blade"), 110, 210, QStringLiteral("2026-01-02"),
                  QStringLiteral("18:00:00"));
        addRecord(4, 2, QStringLiteral("Drain, east!"), QStringLiteral("Grate"), 10, 90, QStringLiteral("2026-01-02"),
                  QStringLiteral("08:00:00"));

        const auto outcome = MeterSetupImport::take(QSqlDatabase::database(), {}, programs);
        QVERIFY(outcome.written);
        // Notes is expected empty, which is why each expected row ends in "|".
        QCOMPARE(column(QStringLiteral("select Location, Surface, Lower_ID, Upper_ID, Notes from program")), stored);
        QCOMPARE(outcome.alreadyHere, alreadyHere);
        QCOMPARE(outcome.leftOut.size(), leftOut);
        // A program left out for want of a record must be explained in the description.
        if (leftOut > 0)
            QVERIFY(MeterSetupImport::describe(outcome).contains(QStringLiteral("no stored record shows its limits")));
    }
};

QTEST_MAIN(TestEditorsMeterSetupImport)
#include "test_editors_metersetupimport.moc"
