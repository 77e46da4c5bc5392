/*
 * Checks the Overview's figures, read through OverviewWindow or directly through OverviewFigures.
 * It compares the month-by-month counts and the list of worst test points with independent SQL
 * over the value table, for ranges of many shapes, for each plan or location chosen, and after the
 * records are changed. Other tests cover the default range and the synchronisation table built
 * from the audit log. They also cover refreshing after another connection's changes, the follow-up
 * hook, opening a test point's records on the record page, and the frame printed on each PDF page.
 * init gives each test a fresh TestDataDir with English settings. cleanup closes the default
 * database before the directory goes.
 */
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "records/recordmanage.h"
#include "reports/overviewchart.h"
#include "reports/overviewfigures.h"
#include "reports/overviewwindow.h"
#include "store/appsettings.h"
#include "store/auditlog.h"
#include "store/database.h"
#include "store/mysqltablemodel.h"
#include "store/valuesummary.h"
#include "tests/support/pdftext.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QtTest>

// The Overview: its figures against plain grouped queries over the records, the way from a
// failing test point to its records, and its PDF read back as a reader would.
namespace {

QDate d(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// 2024-01-01 to 2025-03-31 without June 2024; 14 locations failing at different rates, four
// plans, a few records without a location and a few with a result that is none of the three.
void storeFixture(QSqlDatabase db)
{
    // All inserts are committed at once, so the fixture is written in a single transaction.
    QVERIFY(db.transaction());
    QSqlQuery q(db);
    QVERIFY(
        q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                 "Lower_ID, Upper_ID, TestTime, TestDate, Notes) values (?, 'U1', ?, 1, ?, 'S', ?, "
                                 "100, 10, 50, ?, ?, '')")));
    quint32 seed = 20240101;
    // next steps a linear congruential generator from a fixed seed, and quint32 arithmetic wraps
    // modulo 2^32. It takes the bits above the lowest 16, modulo range, so the fixture is the same
    // on every run.
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(range));
    };
    int serial = 0;
    // Records fall on every third day. June 2024 is skipped, leaving a month with no records. Each
    // day gets six records, one per hour from 08:00 to 13:00.
    for (QDate day = d("2024-01-01"); day <= d("2025-03-31"); day = day.addDays(3)) {
        if (day.year() == 2024 && day.month() == 6)
            continue;
        for (int i = 0; i < 6; ++i) {
            const int location = next(14);
            const int roll = next(100);
            // Location k fails about (k + 1) * 2 % of the time.
            int result = roll < (location + 1) * 2 ? 2 : roll < 40 ? 1 : 0;
            // About one record in 50 gets result 3, which the figures and the grouped queries both
            // leave uncounted.
            if (next(50) == 0)
                result = 3;
            // vindex cycles through 2, 3, 1 as serial grows, and the plan is a number from 1 to 4.
            q.addBindValue(++serial % 3 + 1);
            q.addBindValue(next(4) + 1);
            // About one record in 40 gets a null text location. The others get zero-padded names
            // from L01 to L14.
            q.addBindValue(next(40) == 0 ? QVariant(QMetaType(QMetaType::QString))
                                         : QVariant(QStringLiteral("L%1").arg(location + 1, 2, 10, QLatin1Char('0'))));
            q.addBindValue(result);
            // The hour is the record's place in its day, so later changes can pick records by
            // TestTime, such as 09:00 or 10:00.
            q.addBindValue(QStringLiteral("%1:00:00").arg(8 + i, 2, 10, QLatin1Char('0')));
            q.addBindValue(day.toString(Qt::ISODate));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    QVERIFY(db.commit());
}

struct Expected
{
    // The counts default to zero, so a month missing from a query's map compares as a month with
    // no records.
    qint64 pass = 0;
    qint64 caution = 0;
    qint64 fail = 0;
};

// Month -> counts of the records in [first, last], by a plain grouped query; `where` narrows them.
QMap<QString, Expected> monthsByQuery(QSqlDatabase db, const QDate &first, const QDate &last, const QString &where,
                                      const QVariant &value)
{
    QSqlQuery q(db);
    // substr of an ISO date gives the "yyyy-MM" key. Because ISO dates sort as text, "between"
    // works on the stored strings. Only results 0 to 2 are counted.
    q.prepare(QStringLiteral("select substr(TestDate, 1, 7), sum(case when Result = 0 then 1 else 0 end), "
                             "sum(case when Result = 1 then 1 else 0 end), sum(case when Result = 2 then 1 else 0 end) "
                             "from value where TestDate between ? and ? and Result between 0 and 2 %1 group by 1")
                  .arg(where.isEmpty() ? QString() : QStringLiteral("and ") + where));
    q.addBindValue(first.toString(Qt::ISODate));
    q.addBindValue(last.toString(Qt::ISODate));
    // A narrowing condition adds exactly one more placeholder, bound after the two dates.
    if (!where.isEmpty())
        q.addBindValue(value);
    QMap<QString, Expected> months;
    // On a failed query the map stays empty, so the comparisons that follow fail with the warning
    // above them.
    if (!q.exec()) {
        qWarning() << q.lastError().text();
        return months;
    }
    while (q.next())
        months.insert(q.value(0).toString(),
                      {q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong()});
    return months;
}

struct Worst
{
    QString location;
    qint64 n;
    qint64 fails;
    QString lastFail;
};

QList<Worst> worstByQuery(QSqlDatabase db, const QDate &first, const QDate &last)
{
    QSqlQuery q(db);
    // Only locations with at least one fail are kept, and "Location <> ''" drops both empty and
    // null locations. The 1.0 factor makes the fail rate a real division rather than an integer
    // one. Ties go to more fails, then to the name, and at most ten rows are returned.
    q.prepare(QStringLiteral("select Location, count(*), sum(case when Result = 2 then 1 else 0 end), "
                             "max(case when Result = 2 then TestDate end) from value "
                             "where TestDate between ? and ? and Result between 0 and 2 and Location <> '' "
                             "group by Location "
                             "having sum(case when Result = 2 then 1 else 0 end) > 0 "
                             "order by 1.0 * sum(case when Result = 2 then 1 else 0 end) / count(*) desc, 3 desc, 1 "
                             "limit 10"));
    q.addBindValue(first.toString(Qt::ISODate));
    q.addBindValue(last.toString(Qt::ISODate));
    QList<Worst> list;
    if (!q.exec()) {
        qWarning() << q.lastError().text();
        return list;
    }
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toString()});
    return list;
}

void recordSynchronisation(QSqlDatabase db, qint64 meter, qint64 received, qint64 stored)
{
    // duplicates is derived as received minus stored, so 12 received and 10 stored record 2
    // duplicates.
    QVERIFY(AuditLog::record(db, QString::fromLatin1(AuditLog::Event::synchronisation), QString(),
                             QJsonObject{{QStringLiteral("meter"), meter},
                                         {QStringLiteral("received"), received},
                                         {QStringLiteral("stored"), stored},
                                         {QStringLiteral("duplicates"), received - stored},
                                         {QStringLiteral("skippedDeleted"), 0},
                                         {QStringLiteral("cleared"), false}}));
}

int choiceIndex(const OverviewWindow &window, int kind, const QString &key)
{
    // The result is one past the position in choices, matching the combo box row. It is -1 when no
    // choice has that kind and key.
    for (int i = 0; i < window.figures().choices.size(); ++i) {
        const OverviewFigures::Choice &c = window.figures().choices.at(i);
        if (c.kind == kind && c.key.toString() == key)
            return i + 1;  // after "Nothing"
    }
    return -1;
}

void fetchAll(QAbstractItemModel *model)
{
    // An SQL model fetches rows in batches, so rowCount would be short without fetching to the
    // end.
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
}

// The figures of [first, last] (and of the choice, `kind` -1 for none) against the grouped
// queries: every month oldest first, the chosen plan or location, the worst test points.
void verifyFigures(QSqlDatabase db, const OverviewFigures &figures, const QDate &first, const QDate &last, int kind,
                   const QVariant &key)
{
    const QMap<QString, Expected> all = monthsByQuery(db, first, last, QString(), {});
    const QString column = kind == ValueSummary::Plan ? QStringLiteral("PlanName") : QStringLiteral("Location");
    // The counts know a missing value as an empty text.
    const QString where = key.toString().isEmpty() ? QStringLiteral("(%1 = ? or %1 is null)").arg(column)
                                                    : column + QStringLiteral(" = ?");
    const QMap<QString, Expected> chosen
        = kind >= 0 ? monthsByQuery(db, first, last, where, key) : QMap<QString, Expected>();
    QStringList months;
    // The months start from the first day of first's month. So 2024-01-17..2025-03-09 gives 15
    // months, 2024-01 to 2025-03. An end before the start, such as 2024-05-01..2024-03-31, gives
    // none.
    for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1))
        months << m.toString(QStringLiteral("yyyy-MM"));
    QCOMPARE(figures.months.size(), months.size());
    for (int i = 0; i < months.size(); ++i) {
        const OverviewFigures::Month &m = figures.months.at(i);
        QCOMPARE(m.first.toString(QStringLiteral("yyyy-MM")), months.at(i));
        const Expected e = all.value(months.at(i));
        QCOMPARE(m.all.pass, e.pass);
        QCOMPARE(m.all.caution, e.caution);
        QCOMPARE(m.all.fail, e.fail);
        // The pass rate is empty exactly when a month has no counted records, as in June 2024.
        QCOMPARE(m.all.passRate().has_value(), e.pass + e.caution + e.fail > 0);
        const Expected c = chosen.value(months.at(i));
        // With no choice, chosen is an empty map, so every chosen count must be zero.
        QCOMPARE(m.chosen.pass, c.pass);
        QCOMPARE(m.chosen.caution, c.caution);
        QCOMPARE(m.chosen.fail, c.fail);
    }
    const QList<Worst> worst = worstByQuery(db, first, last);
    QCOMPARE(figures.worst.size(), worst.size());
    for (int i = 0; i < worst.size(); ++i) {
        QCOMPARE(figures.worst.at(i).location, worst.at(i).location);
        QCOMPARE(figures.worst.at(i).n, worst.at(i).n);
        QCOMPARE(figures.worst.at(i).fails, worst.at(i).fails);
        // A location's last fail is compared as an ISO date string, the form the query's max
        // returns.
        QCOMPARE(figures.worst.at(i).lastFail.toString(Qt::ISODate), worst.at(i).lastFail);
    }
}

// Ranges that cut months at either end, keep them whole, or hold no whole month at all.
const QList<QPair<QDate, QDate>> &changeRanges()
{
    // Built once on first use and shared by every call.
    static const QList<QPair<QDate, QDate>> ranges = {
        {d("2024-01-01"), d("2025-03-31")}, {d("2024-01-17"), d("2025-03-09")}, {d("2024-03-31"), d("2024-09-01")},
        {d("2024-05-20"), d("2024-07-10")}, {d("2024-08-02"), d("2024-09-30")}, {d("2024-01-17"), d("2024-12-05")}};
    return ranges;
}

// The figures of every range of changeRanges() with every location and plan chosen in turn.
void verifyEveryRange(QSqlDatabase db, const char *when)
{
    for (const auto &range : changeRanges()) {
        OverviewFigures figures;
        QVERIFY(figures.read(db, range.first, range.second));
        // The per-day counts are expected to be the source while they are ready.
        QCOMPARE(figures.source, SiteFigures::Source::DailyCounts);
        verifyFigures(db, figures, range.first, range.second, -1, {});
        // A QCOMPARE inside verifyFigures returns only from that helper, so the failure is checked
        // here. The warning names the step and the range, then the loop stops.
        if (QTest::currentTestFailed()) {
            qWarning("%s, %s .. %s", when, qPrintable(range.first.toString(Qt::ISODate)),
                     qPrintable(range.second.toString(Qt::ISODate)));
            return;
        }
        // The loop walks a copy of the choices, so it does not depend on figures.choices staying
        // the same while choose changes the figures.
        const QList<OverviewFigures::Choice> choices = figures.choices;
        for (const OverviewFigures::Choice &choice : choices) {
            figures.choose(choice);
            verifyFigures(db, figures, range.first, range.second, choice.kind, choice.key);
            if (QTest::currentTestFailed()) {
                qWarning("%s, %s .. %s, %s", when, qPrintable(range.first.toString(Qt::ISODate)),
                         qPrintable(range.second.toString(Qt::ISODate)), qPrintable(OverviewFigures::choiceText(choice)));
                return;
            }
        }
    }
}

void exec(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    // The failing statement is printed with the driver's error.
    QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
}

}  // namespace

class TestReportsOverview : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void figuresEqualGroupedQueries_data();
    void figuresEqualGroupedQueries();
    void figuresFollowEveryChange_data();
    void figuresFollowEveryChange();
    void defaultRangeIsTheLastTwelveMonths();
    void lastSynchronisationOfEachMeter();
    void followsChangesMadeElsewhere();
    void followUpsWhereTheyAreKept();
    void testPointOpensItsRecords_data();
    void testPointOpensItsRecords();
    void pdfCarriesFrameOnEveryPage_data();
    void pdfCarriesFrameOnEveryPage();

private:
    std::unique_ptr<TestDataDir> data;
};

void TestReportsOverview::init()
{
    data = std::make_unique<TestDataDir>();
    // English settings make the texts compared below, such as the labels and the PDF headings,
    // come out in English.
    data->writeSettings(QStringLiteral("en"));
}

void TestReportsOverview::cleanup()
{
    // The database is closed before the directory holding it is removed.
    TestDataDir::closeDefaultDatabase();
    data.reset();
}

void TestReportsOverview::figuresEqualGroupedQueries_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<int>("kind");  // of the choice beside the site; -1 none
    QTest::addColumn<QString>("key");
    // When countsPending is true, the per-day counts are marked as not yet prepared, so the
    // figures must come from the records themselves.
    QTest::addColumn<bool>("countsPending");  // a data.db whose per-day counts are being prepared

    QTest::newRow("whole fixture") << d("2024-01-01") << d("2025-03-31") << -1 << QString() << false;
    QTest::newRow("plan, months cut") << d("2024-02-15") << d("2024-11-20") << int(ValueSummary::Plan) << "2" << false;
    QTest::newRow("location, months cut")
        << d("2024-01-17") << d("2025-03-09") << int(ValueSummary::Location) << "L03" << false;
    QTest::newRow("whole months, plan") << d("2024-02-01") << d("2025-01-31") << int(ValueSummary::Plan) << "4" << false;
    QTest::newRow("last day to first day") << d("2024-03-31") << d("2024-09-01") << -1 << QString() << false;
    // 2024-07-10..2024-08-05 cuts both July and August, so both months are shown, each only in
    // part.
    QTest::newRow("two months, none whole") << d("2024-07-10") << d("2024-08-05") << -1 << QString() << false;
    QTest::newRow("location") << d("2024-03-01") << d("2025-02-28") << int(ValueSummary::Location) << "L07" << false;
    QTest::newRow("one day") << d("2024-07-02") << d("2024-07-02") << -1 << QString() << false;
    QTest::newRow("end before start") << d("2024-05-01") << d("2024-03-31") << -1 << QString() << false;
    QTest::newRow("nothing in range") << d("2023-01-01") << d("2023-06-30") << -1 << QString() << false;
    QTest::newRow("counts being prepared")
        << d("2024-02-15") << d("2024-11-20") << int(ValueSummary::Plan) << "3" << true;
}

void TestReportsOverview::figuresEqualGroupedQueries()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(bool, countsPending);

    QSqlDatabase db = data->openDefaultDatabase();
    storeFixture(db);
    if (countsPending) {
        if (TestDataDir::onServer())
            QSKIP("a server keeps no per-day counts to prepare");
        QSqlQuery q(db);
        // Marking the state unfilled up to the newest rowid makes ValueSummary::ready false. The
        // expected source then becomes Records.
        QVERIFY(
            q.exec(QStringLiteral("update value_summary_state set Filled = 0, Top = (select max(rowid) from value)")));
        QVERIFY(!ValueSummary::ready(db));
    }

    OverviewWindow window(nullptr, db);
    window.setRange(first, last);
    // figures is a reference into the window, so it shows the choice made through the combo box
    // below.
    const OverviewFigures &figures = window.figures();
    const SiteFigures::Source expectedSource
        = countsPending ? SiteFigures::Source::Records : SiteFigures::Source::DailyCounts;
    QCOMPARE(figures.source, expectedSource);

    if (kind >= 0) {
        const int index = choiceIndex(window, kind, key);
        QVERIFY2(index > 0, qPrintable(key));
        // Selecting the row applies the choice, and the chosen kind then shows in figures.chosen.
        window.choiceBox->setCurrentIndex(index);
        QCOMPARE(figures.chosen.kind, kind);
    }

    // Every month of the range, oldest first; a month without records has none counted.
    verifyFigures(db, figures, first, last, kind, key);
    if (QTest::currentTestFailed())
        return;
    QStringList months;
    for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1))
        months << m.toString(QStringLiteral("yyyy-MM"));
    // June 2024 has no records in the fixture, so when it is in range its pass rate must be empty.
    if (months.contains(QStringLiteral("2024-06"))) {
        const OverviewFigures::Month &june = figures.months.at(months.indexOf(QStringLiteral("2024-06")));
        QVERIFY(!june.all.passRate().has_value());
    }

    const QList<Worst> worst = worstByQuery(db, first, last);
    for (int i = 0; i < worst.size(); ++i)
        QCOMPARE(window.worstTable->item(i, 0)->text(), worst.at(i).location);
    QCOMPARE(window.worstTable->rowCount(), int(worst.size()));
}

void TestReportsOverview::figuresFollowEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("corrections") << "corrections";
    QTest::newRow("deletions and the records put back") << "deletions";
    QTest::newRow("older database given its months") << "older";
    QTest::newRow("a PC role not granted the months") << "role";
}

// Whatever changes the records, the per-month counts follow them: the figures of ranges that
// cut months, and of every plan and location, stay those of the grouped queries.
void TestReportsOverview::figuresFollowEveryChange()
{
    QFETCH(QString, change);
    if (change == QLatin1String("role") && !TestDataDir::onServer())
        QSKIP("roles and their rights are a server's");
    QSqlDatabase db = data->openDefaultDatabase();
    storeFixture(db);
    // The per-month counts must be ready before any change, so the first pass checks them as
    // stored.
    QVERIFY(ValueSummary::monthsReady(db));
    verifyEveryRange(db, "as stored");
    if (QTest::currentTestFailed())
        return;

    if (change == QLatin1String("corrections")) {
        // A test point with two fails in April 2024, a month inside most ranges, and none after:
        // the later one corrected to a pass, April looks for its last fail again.
        exec(db, QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                "Lower_ID, Upper_ID, TestTime, TestDate, Notes) values "
                                "(900, 'U1', 1, 1, 'L00', 'S', 2, 100, 10, 50, '07:00:00', '2024-04-05', ''), "
                                "(900, 'U1', 1, 1, 'L00', 'S', 0, 100, 10, 50, '07:00:00', '2024-04-10', ''), "
                                "(900, 'U1', 1, 1, 'L00', 'S', 2, 100, 10, 50, '07:00:00', '2024-04-20', '')"));
        verifyEveryRange(db, "a test point added");
        if (QTest::currentTestFailed())
            return;
        // Turning the 04-20 fail into a pass makes 04-05 that point's last fail.
        exec(db, QStringLiteral("update value set Result = 0 where Location = 'L00' and TestDate = '2024-04-20'"));
        verifyEveryRange(db, "a last fail corrected to a pass");
        if (QTest::currentTestFailed())
            return;
        // Records moved to another location, another plan, another day (into the empty June and
        // out of it again), another result.
        exec(db, QStringLiteral("update value set Location = 'L99', PlanName = 9 "
                                "where TestDate between '2024-04-10' and '2024-04-20' and TestTime = '09:00:00'"));
        // 2024-02-03 and 2024-07-02 are both fixture days. Their records move into June, and then
        // one of them moves out again as a fail on 08-30.
        exec(db, QStringLiteral("update value set TestDate = '2024-06-15' where TestDate = '2024-02-03'"));
        exec(db, QStringLiteral("update value set TestDate = '2024-06-16' where TestDate = '2024-07-02'"));
        exec(db, QStringLiteral("update value set TestDate = '2024-08-30', Result = 2 "
                                "where TestDate = '2024-06-15' and TestTime = '08:00:00'"));
        // Result 5 is not counted, so November's fails drop out of every count.
        exec(db, QStringLiteral("update value set Result = 5 where Result = 2 and TestDate between '2024-11-01' and "
                                "'2024-11-30'"));
        exec(db, QStringLiteral("update value set Result = 2 where TestDate = '2024-12-31'"));
        verifyEveryRange(db, "after corrections");
    } else if (change == QLatin1String("deletions")) {
        // The fails of August, then all of October, deleted and put back as they were.
        QSqlQuery q(db);
        // All 13 columns are read so the removed rows can be put back exactly. The rows are
        // August's fails and every record of October.
        QVERIFY(q.exec(QStringLiteral("select vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, Lower_ID, "
                                      "Upper_ID, TestTime, TestDate, Notes from value where (Result = 2 and TestDate "
                                      "between '2024-08-01' and '2024-08-31') or TestDate like '2024-10-%'")));
        QList<QVariantList> removed;
        while (q.next()) {
            QVariantList row;
            for (int c = 0; c < 13; ++c)
                row << q.value(c);
            removed << row;
        }
        // finish releases the active select before the same connection runs the deletes.
        q.finish();
        // Enough rows must be removed for the deletions to change the counts of two months.
        QVERIFY(removed.size() > 30);
        exec(db, QStringLiteral("delete from value where Result = 2 and TestDate between '2024-08-01' and '2024-08-31'"));
        verifyEveryRange(db, "August's fails deleted");
        if (QTest::currentTestFailed())
            return;
        exec(db, QStringLiteral("delete from value where TestDate like '2024-10-%'"));
        verifyEveryRange(db, "October deleted");
        if (QTest::currentTestFailed())
            return;
        // The rows are put back in one transaction, so the months see a single batch of inserts.
        QVERIFY(db.transaction());
        QVERIFY(q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, "
                                         "RLU, Lower_ID, Upper_ID, TestTime, TestDate, Notes) "
                                         "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")));
        for (const QVariantList &row : std::as_const(removed)) {
            for (const QVariant &value : row)
                q.addBindValue(value);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        QVERIFY(db.commit());
        verifyEveryRange(db, "the records put back");
    } else if (change == QLatin1String("role")) {
        // Granted the records and the per-day counts as the deployment notes had it before the
        // per-month counts: the Overview reads the days rather than fail.
        const QString role = QStringLiteral("koravex_overview_%1").arg(QCoreApplication::applicationPid());
        exec(db, QStringLiteral("create role %1").arg(role));
        // The guard runs even when a QVERIFY returns early. Resetting the role first lets the drop
        // statements run as the connection's own user.
        const auto dropRole = qScopeGuard([&] {
            QSqlQuery q(db);
            q.exec(QStringLiteral("reset role"));
            q.exec(QStringLiteral("drop owned by %1").arg(role));
            q.exec(QStringLiteral("drop role %1").arg(role));
        });
        // Without value_monthly in the grant, the per-day counts are readable but the months are
        // not, as the next two checks expect.
        exec(db, QStringLiteral("grant select on value, value_daily, value_terms, audit to %1").arg(role));
        exec(db, QStringLiteral("set role %1").arg(role));
        QVERIFY(ValueSummary::ready(db));
        QVERIFY(!ValueSummary::monthsReady(db));
        verifyEveryRange(db, "a role without the months");
        if (QTest::currentTestFailed())
            return;
        // Grants are made after returning to the connection's own user, then the role is taken on
        // again.
        exec(db, QStringLiteral("reset role"));
        exec(db, QStringLiteral("grant select on value_monthly to %1").arg(role));
        exec(db, QStringLiteral("set role %1").arg(role));
        QVERIFY(ValueSummary::monthsReady(db));
        verifyEveryRange(db, "the role granted the months");
    } else {
        // A database from before the per-month counts: the days answer until it is given them.
        if (TestDataDir::onServer()) {
            // The server keeps the months by triggers on value_daily and a trigger function, so
            // all of them go with the table.
            for (const char *statement :
                 {"drop trigger value_monthly_insert on value_daily", "drop trigger value_monthly_update on value_daily",
                  "drop trigger value_monthly_delete on value_daily", "drop trigger value_monthly_truncate on value_daily",
                  "drop function value_monthly_change()", "drop table value_monthly"})
                exec(db, QLatin1String(statement));
        } else {
            for (const char *statement :
                 {"drop trigger value_monthly_day_insert", "drop trigger value_monthly_day_update",
                  "drop trigger value_monthly_day_move", "drop trigger value_monthly_day_delete",
                  "drop table value_monthly", "drop table value_monthly_state"})
                exec(db, QLatin1String(statement));
        }
        QVERIFY(!ValueSummary::monthsReady(db));
        QVERIFY(ValueSummary::ready(db));
        // Records are deleted while no months exist, so the months prepared afterwards must also
        // reflect this deletion.
        exec(db, QStringLiteral("delete from value where TestDate like '2024-09-1%'"));
        verifyEveryRange(db, "without months");
        if (QTest::currentTestFailed())
            return;
        // The months are added back with the same preparation a server or a local file gets, and
        // must be ready afterwards.
        if (TestDataDir::onServer()) {
            QString error;
            QVERIFY2(Database::provisionServer(Database::fromUrl(data->databaseSetting()), &error), qPrintable(error));
        } else {
            ValueSummaryPreparer preparer(db);
            QVERIFY2(preparer.runToEnd(), qPrintable(preparer.error()));
        }
        QVERIFY(ValueSummary::monthsReady(db));
        verifyEveryRange(db, "months added");
        if (QTest::currentTestFailed())
            return;
        // A change made after the months were added checks that they keep following the records.
        exec(db, QStringLiteral("update value set Result = 2 where TestDate like '2024-05-%' and TestTime = '10:00:00'"));
        verifyEveryRange(db, "a change after");
    }
}

void TestReportsOverview::defaultRangeIsTheLastTwelveMonths()
{
    QSqlDatabase db = data->openDefaultDatabase();
    OverviewWindow window(nullptr, db);
    const QDate today = QDate::currentDate();
    QCOMPARE(window.toEdit->date(), today);
    // The range starts on the first day of the month eleven months back, so it holds this month
    // and the eleven before it. For example, 2026-01-31 gives 2025-02-01.
    QCOMPARE(window.fromEdit->date(), QDate(today.year(), today.month(), 1).addMonths(-11));
    QCOMPARE(window.figures().months.size(), 12);
    QCOMPARE(OverviewWindow::defaultFirstDay(d("2026-01-31")), d("2025-02-01"));
    QCOMPARE(OverviewWindow::defaultFirstDay(d("2026-12-01")), d("2026-01-01"));
    // No follow-ups kept: no line for them.
    QVERIFY(!window.figures().followUps.has_value());
    QVERIFY(window.followUpLabel->isHidden());
}

void TestReportsOverview::lastSynchronisationOfEachMeter()
{
    QSqlDatabase db = data->openDefaultDatabase();
    recordSynchronisation(db, 4711, 30, 30);
    // 815 received 12 and stored 10.
    recordSynchronisation(db, 815, 12, 10);
    QVERIFY(AuditLog::record(db, QString::fromLatin1(AuditLog::Event::recordsStored), QString(),
                             QJsonObject{{QStringLiteral("meter"), 999}, {QStringLiteral("stored"), 3}}));
    // The second synchronisation of 4711 replaces its first, so its row shows 7 received and 5
    // stored.
    recordSynchronisation(db, 4711, 7, 5);

    OverviewWindow window(nullptr, db);
    const QList<SiteFigures::Synchronisation> &syncs = window.figures().synchronisations;
    QCOMPARE(syncs.size(), 2);
    QCOMPARE(syncs.at(0).meter, 4711);
    QCOMPARE(syncs.at(0).stored, 5);
    QCOMPARE(syncs.at(0).received, 7);
    QCOMPARE(syncs.at(1).meter, 815);
    QCOMPARE(syncs.at(1).stored, 10);
    // Rows run newest first, so 4711, synchronised last, comes before 815.
    QVERIFY(syncs.at(0).time >= syncs.at(1).time);
    QCOMPARE(window.syncTable->rowCount(), 2);
    QCOMPARE(window.syncTable->item(0, 0)->text(), QStringLiteral("4711"));
    // Column 2 of the table holds the stored count.
    QCOMPARE(window.syncTable->item(1, 2)->text(), QStringLiteral("10"));
}

void TestReportsOverview::followsChangesMadeElsewhere()
{
    QSqlDatabase db = data->openDefaultDatabase();
    storeFixture(db);
    OverviewWindow window(nullptr, db);
    window.setRange(d("2024-01-01"), d("2025-03-31"));
    QVERIFY(!window.figures().worst.isEmpty());
    const QString top = window.figures().worst.first().location;

    // Another PC (another connection) removes that location's fails.
    {
        // A second connection stands for another PC. Its handle is closed and goes out of scope
        // before removeDatabase below.
        QSqlDatabase other = data->addConnection(QStringLiteral("other"));
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.prepare(QStringLiteral("delete from value where Location = ? and Result = 2")));
        q.addBindValue(top);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    // The window does not see the other connection's change until refresh reads the figures again.
    window.refresh();
    for (const OverviewFigures::TestPoint &point : window.figures().worst)
        QVERIFY(point.location != top);
    const QList<Worst> worst = worstByQuery(db, d("2024-01-01"), d("2025-03-31"));
    QCOMPARE(window.figures().worst.size(), worst.size());
    QCOMPARE(window.figures().worst.first().location, worst.first().location);
}

// Whoever keeps follow-ups hands their counts over through the hook; the window and the PDF show
// them then, and only then.
void TestReportsOverview::followUpsWhereTheyAreKept()
{
    QSqlDatabase db = data->openDefaultDatabase();
    int asked = 0;
    // followUpReader returns a reference that can be assigned, and asked counts its calls.
    // Building the window calls it once.
    OverviewFigures::followUpReader() = [&asked](const QSqlDatabase &) {
        ++asked;
        return std::optional<OverviewFigures::FollowUps>(OverviewFigures::FollowUps{7, 2});
    };
    // The guard clears the reader whatever happens, so no other test sees it.
    const auto reset = qScopeGuard([] { OverviewFigures::followUpReader() = nullptr; });
    OverviewWindow window(nullptr, db);
    QCOMPARE(asked, 1);
    QVERIFY(!window.followUpLabel->isHidden());
    QCOMPARE(window.followUpLabel->text(), QStringLiteral("Follow-ups: 7 open, 2 overdue"));
    const QString path = data->filePath(QStringLiteral("followups.pdf"));
    QVERIFY(window.writePdf(path));
    QVERIFY(PdfText::simplified(PdfText::text(path)).contains(QStringLiteral("Follow-ups 7 open, 2 overdue")));

    // A reader that finds none (no table on this database) hides the line again.
    OverviewFigures::followUpReader()
        = [](const QSqlDatabase &) { return std::optional<OverviewFigures::FollowUps>(); };
    // refresh asks the reader again. An empty result hides the line and leaves it out of the PDF.
    window.refresh();
    QVERIFY(window.followUpLabel->isHidden());
    QVERIFY(window.writePdf(path));
    QVERIFY(!PdfText::text(path).contains(QStringLiteral("Follow-ups")));
}

void TestReportsOverview::testPointOpensItsRecords_data()
{
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<int>("row");
    QTest::newRow("mouse, first") << false << 0;
    QTest::newRow("mouse, fourth") << false << 3;
    QTest::newRow("keyboard, second") << true << 1;
}

void TestReportsOverview::testPointOpensItsRecords()
{
    QFETCH(bool, keyboard);
    QFETCH(int, row);
    {
        // The fixture is written through a handle that ends with this scope, and the database is
        // then closed so MainWindow opens it itself.
        QSqlDatabase db = data->openDefaultDatabase();
        storeFixture(db);
    }
    TestDataDir::closeDefaultDatabase();

    MainWindow w;
    QVERIFY(w.startOk);
    w.show();
    QVERIFY(w.optionMenu->actions().contains(w.overviewAct));
    QCOMPARE(w.overviewAct->text(), QStringLiteral("Overview..."));
    w.overviewAct->trigger();
    QPointer<OverviewWindow> overview = w.overviewWindow;
    QVERIFY(overview);
    QVERIFY(overview->isVisible());
    const QDate first = d("2024-02-01");
    const QDate last = d("2024-12-31");
    overview->setRange(first, last);
    // Another tab in front, and a filter typed before on the record page: both are replaced.
    w.tabs->setCurrentIndex(4);
    w.recordPage->planFilter->setEditText(QStringLiteral("4"));
    QVERIFY(overview->worstTable->rowCount() > row);
    const QString location = overview->worstTable->item(row, 0)->text();

    QTableWidget *table = overview->worstTable;
    if (keyboard) {
        table->setFocus();
        table->setCurrentCell(row, 0);
        // Return on the current cell opens the point just as a click does.
        QTest::keyClick(table, Qt::Key_Return);
    } else {
        const QRect cell = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

    QCOMPARE(w.tabs->currentWidget(), static_cast<QWidget *>(w.recordPage));
    RecordManage *page = w.recordPage;
    QCOMPARE(page->locationFilter->currentText(), location);
    // The plan and user filters are cleared, so only the location and the Overview's range narrow
    // the records.
    QCOMPARE(page->planFilter->currentText(), QString());
    QCOMPARE(page->userFilter->currentText(), QString());
    QCOMPARE(page->startDateEdit->date(), first);
    QCOMPARE(page->endDateEdit->date(), last);

    // All rows are fetched first, so the count below compares the whole result.
    fetchAll(page->model());
    QSqlQuery q(w.db);
    QVERIFY(q.prepare(QStringLiteral("select count(*) from value where Location = ? and TestDate between ? and ?")));
    q.addBindValue(location);
    q.addBindValue(first.toString(Qt::ISODate));
    q.addBindValue(last.toString(Qt::ISODate));
    QVERIFY(q.exec() && q.next());
    QVERIFY(q.value(0).toInt() > 0);
    // The record page must show exactly the records of that location in the range, and column 4 of
    // each row holds the location.
    QCOMPARE(page->model()->rowCount(), q.value(0).toInt());
    for (int r = 0; r < page->model()->rowCount(); ++r)
        QCOMPARE(page->model()->index(r, 4).data().toString(), location);
}

void TestReportsOverview::pdfCarriesFrameOnEveryPage_data()
{
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::addColumn<QString>("plan");
    QTest::newRow("fixture's range with a plan") << d("2024-01-01") << d("2025-03-31") << "2";
    // More months than one page holds: the numbers run on, each page framed and numbered.
    QTest::newRow("ten years") << d("2015-01-01") << d("2025-03-31") << QString();
}

void TestReportsOverview::pdfCarriesFrameOnEveryPage()
{
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QFETCH(QString, plan);
    // The site name is saved in the settings, and every page header is expected to carry it.
    QVERIFY(AppSettings::setSiteName(data->path(), QStringLiteral("Plant 7 East")));
    QSqlDatabase db = data->openDefaultDatabase();
    storeFixture(db);
    // One synchronisation gives the synchronisation table a row, so its heading and meter appear
    // in the PDF.
    recordSynchronisation(db, 4711, 30, 28);

    OverviewWindow window(nullptr, db);
    window.setRange(first, last);
    if (!plan.isEmpty())
        window.choiceBox->setCurrentIndex(choiceIndex(window, ValueSummary::Plan, plan));
    const QString path = data->filePath(QStringLiteral("overview.pdf"));
    QVERIFY(window.writePdf(path));

    const int pages = PdfText::pageCount(path);
    QVERIFY(pages >= 1);
    // Ten years and three months make 123 months, which must run over at least three pages.
    if (first.year() == 2015)
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    const QString range = first.toString(Qt::ISODate) + QStringLiteral(" - ") + last.toString(Qt::ISODate);
    // A local database name is a file path, printed with native separators. A server's name is
    // printed as it is.
    const QString source = TestDataDir::onServer() ? db.databaseName() : QDir::toNativeSeparators(db.databaseName());
    for (int page = 1; page <= pages; ++page) {
        const QString text = PdfText::simplified(PdfText::text(path, page, page));
        QVERIFY2(text.contains(QStringLiteral("Plant 7 East")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Overview")));
        QVERIFY2(text.contains(QStringLiteral("Date range: ") + range), qPrintable(text));
        QVERIFY2(text.contains(source), qPrintable(text));
        // Each page carries its own number and the total, such as "Page 2 of 3".
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Printed: ")));
        if (!plan.isEmpty())
            QVERIFY(text.contains(QStringLiteral("Plan: ") + plan));
    }
    const QString all = PdfText::simplified(PdfText::text(path, 0, 0, true));
    // The empty month is marked, the months run oldest first with four-digit years.
    QVERIFY2(all.contains(QStringLiteral("2024-06 0 no data")), qPrintable(all));
    // 2024-01 must come before 2025-03 in the text, which shows the months running oldest first
    // with four-digit years.
    QVERIFY(all.indexOf(QStringLiteral("2024-01 ")) < all.indexOf(QStringLiteral("2025-03 ")));
    QVERIFY(all.contains(QStringLiteral("Test points with the highest fail rate")));
    QVERIFY(all.contains(window.figures().worst.first().location));
    QVERIFY(all.contains(QStringLiteral("Last synchronisation of each meter")));
    QVERIFY(all.contains(QStringLiteral("4711")));
    // The numbers of the month with the most records, as the grouped query counts them.
    const QMap<QString, Expected> months = monthsByQuery(db, d("2024-03-01"), d("2024-03-31"), QString(), {});
    const Expected march = months.value(QStringLiteral("2024-03"));
    // The row reads the month, then the total, then pass, caution and fail, in the order the
    // grouped query gives them.
    QVERIFY(all.contains(QStringLiteral("2024-03 %1 %2 %3 %4")
                             .arg(march.pass + march.caution + march.fail)
                             .arg(march.pass)
                             .arg(march.caution)
                             .arg(march.fail)));
}

QTEST_MAIN(TestReportsOverview)
#include "test_reports_overview.moc"
