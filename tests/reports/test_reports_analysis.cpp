/*
 * Checks ReportAnalysis. It splits a date range into periods, puts each record with a result of 0
 * to 2 into a period, and keeps one group of per-period result counters for each key, in the order
 * of that key's first counted record. Pure cases test the static helpers and the in-memory path
 * buildPeriodLabels then countRecords on hand-made records. Database cases fill table value
 * through insertRows with fixed odd rows plus seeded random rows, and require countFromDatabase
 * and countFromSummary to match reading the records one by one. The statistics file from
 * writeStatistics is read back by Python's configparser, a reader outside Qt, and each database
 * case drops its QSqlDatabase handle before closeDefaultDatabase.
 */
#include "reports/reportanalysis.h"
#include "store/sqlitedirect.h"
#include "store/valuesummary.h"
#include "tests/support/testenv.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <random>

namespace {

// Parses an ISO yyyy-MM-dd literal into a QDate; a malformed literal gives an invalid date, so a
// typo in a test row shows up as a failed comparison and not as a crash.
QDate d(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Builds a ReportAnalysis with only its period settings filled in. reportKind defaults to 0, which
// the title cases show to be the report by location. Nothing is labelled or counted until the test
// calls buildPeriodLabels, countRecords or a database count.
ReportAnalysis analysisFor(int kind, int count, const QDate &start, const QDate &end, int reportKind = 0)
{
    ReportAnalysis a;
    a.reportKind = reportKind;
    a.periodKind = kind;
    a.periodCount = count;
    a.startDate = start;
    a.endDate = end;
    return a;
}

// One row of table `value`; only the fields the report reads vary.
struct Row
{
    // Each field is a QVariant so that a row can store NULL, an integer, a real, text or bytes in
    // its column, which lets the tests put values of several storage classes into one column.
    QVariant userId;
    QVariant planName;
    QVariant location;
    QVariant result;
    QVariant testTime;
    QVariant testDate;
};

// Inserts the rows in list order, so storage order follows the list; later checks rely on this
// where records tie on date and time. The fixed literals fill columns that the counts never read.
void insertRows(QSqlDatabase db, const QList<Row> &rows)
{
    QSqlQuery q(db);
    // Positional insert into every column of value. A failed prepare returns from this helper
    // only, as QVERIFY returns from the current function, and the test goes on with no rows.
    QVERIFY(q.prepare(QStringLiteral("insert into value values (:meter, :user, :plan, 7, :loc, 'Surface', :res, 100, 10, "
                                     "50, :time, :date, '')")));
    // One transaction around all inserts, so thousands of rows go in with a single commit. Neither
    // the transaction() result nor the commit() result is checked.
    db.transaction();
    // Each row its own meter number: rows of equal date and time are different records, and a
    // server stores a record identity only once.
    int meter = 0;
    for (const Row &r : rows) {
        // The meter number runs from 1 in list order, so no two rows of one call share it.
        q.bindValue(QStringLiteral(":meter"), ++meter);
        q.bindValue(QStringLiteral(":user"), r.userId);
        q.bindValue(QStringLiteral(":plan"), r.planName);
        q.bindValue(QStringLiteral(":loc"), r.location);
        q.bindValue(QStringLiteral(":res"), r.result);
        q.bindValue(QStringLiteral(":time"), r.testTime);
        q.bindValue(QStringLiteral(":date"), r.testDate);
        // The driver's error text goes into the failure message, which names the value the backend
        // refused.
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    db.commit();
}

// Flattens groups into one comparable string. Each group is written as [key] followed by its
// counters period by period, three results per period, and groups are joined by " | ". For
// example, "[Kitchen] 2,0,0,0,0,1" means two result-0 records in period 0 and one result-2 record
// in period 1. Group order is kept, so comparing two strings checks the order as well as the
// counts.
QString describe(const QList<ReportGroup> &groups)
{
    QStringList out;
    for (const ReportGroup &g : groups) {
        QStringList cells;
        for (const QVector<int> &row : g.counts)
            for (int c : row)
                cells << QString::number(c);
        out << QLatin1Char('[') + g.key + QStringLiteral("] ") + cells.join(QLatin1Char(','));
    }
    return out.join(QLatin1String(" | "));
}

// Reads an INI file with Python's configparser: an INI reader that shares nothing with the
// program. Qt quotes values holding commas and escapes a few characters; those are undone here.
QJsonObject readIniWithPython(const QString &path)
{
    // interpolation=None keeps % literal, optionxform=str keeps key case (configparser lowercases
    // keys otherwise), and strict=True rejects repeated sections or keys. unquote drops one pair
    // of outer double quotes. It turns a backslash, x and hex digits into that character, turns
    // backslash n, t, r and 0 into control characters, and turns any other backslash pair into its
    // second character.
    static const char *script = R"PY(
import configparser, json, sys
p = configparser.ConfigParser(interpolation=None, strict=True)
p.optionxform = str
with open(sys.argv[1], encoding="utf-8") as f:
    p.read_file(f)
def unquote(v):
    if len(v) >= 2 and v[0] == '"' and v[-1] == '"':
        v = v[1:-1]
    out, i = [], 0
    while i < len(v):
        c = v[i]
        if c == '\\' and i + 1 < len(v):
            n = v[i + 1]
            if n == 'x':
                j = i + 2
                while j < len(v) and v[j] in '0123456789abcdefABCDEF':
                    j += 1
                out.append(chr(int(v[i + 2:j], 16))); i = j; continue
            out.append({'n': '\n', 't': '\t', 'r': '\r', '0': '\0'}.get(n, n)); i += 2; continue
        out.append(c); i += 1
    return ''.join(out)
print(json.dumps({s + '/' + k: unquote(v) for s in p.sections() for k, v in p.items(s)}))
)PY";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << "python3 failed:" << python.readAllStandardError();
        return {};
    }
    // Keys arrive as section/key, for example General/vbox.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

// Qt Test runs the private slots in declaration order; each _data slot fills the table that its
// namesake reads with QFETCH, and the test runs once per row.
class TestReportsAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void startDates_data();
    void startDates();
    void labels_data();
    void labels();
    void periodIndexes_data();
    void periodIndexes();
    void labelsAndIndexesAgree();
    void countingOrderAndExactKeys();
    void titles_data();
    void titles();
    void storedDates_data();
    void storedDates();
    void fileNames_data();
    void fileNames();
    void statisticsPaths();
    void databaseCountMatchesRecordByRecord_data();
    void databaseCountMatchesRecordByRecord();
    void dayCountsFollowEveryChange_data();
    void dayCountsFollowEveryChange();
    void monthsCutByTheRange_data();
    void monthsCutByTheRange();
    void rangeQueryReadsInDateOrder();
    void fileReadByIndependentReader();
    void secondReportReplacesTheFirst();
};

// Columns are period kind, count, last day, the start shown in the wizard, and the expected first
// day. Kinds 2 to 5 count back from the end: weekly 3 covers 21 days, and 31 − 21 + 1 gives 11
// March; daily 14 gives 18 March. Kinds 0 and 1 return the shown start, except that a range whose
// end lies before the shown start begins at the end.
void TestReportsAnalysis::startDates_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("weekly 3") << 3 << 3 << d("2024-03-31") << QDate() << d("2024-03-11");
    QTest::newRow("monthly 1") << 4 << 1 << d("2024-03-31") << QDate() << d("2024-03-01");
    // One year back from 29 February lands after 28 February of the year before, so the range
    // starts on 1 March 2023.
    QTest::newRow("yearly 1 from 29 Feb") << 5 << 1 << d("2024-02-29") << QDate() << d("2023-03-01");
    QTest::newRow("daily 1") << 2 << 1 << d("2024-03-31") << QDate() << d("2024-03-31");
    QTest::newRow("daily 14") << 2 << 14 << d("2024-03-31") << QDate() << d("2024-03-18");
    // Two months back from 31 March gives 1 February. The period labels, however, step from 31
    // March to 29 February to 29 January, so the oldest period begins on 30 January, before this
    // start; labelsAndIndexesAgree allows exactly that.
    QTest::newRow("monthly 2 clipped once") << 4 << 2 << d("2024-03-31") << QDate() << d("2024-02-01");
    // Fourteen months back crosses a year boundary: the expected start is the day after 31 October
    // 2023.
    QTest::newRow("monthly 14") << 4 << 14 << d("2024-12-31") << QDate() << d("2023-11-01");
    QTest::newRow("yearly 2") << 5 << 2 << d("2024-03-31") << QDate() << d("2022-04-01");
    QTest::newRow("unlimited keeps start") << 0 << 1 << d("2024-03-31") << d("2001-01-01") << d("2001-01-01");
    QTest::newRow("range keeps start") << 1 << 1 << d("2024-03-31") << d("2024-03-10") << d("2024-03-10");
    QTest::newRow("range end before start") << 1 << 1 << d("2024-03-05") << d("2024-03-10") << d("2024-03-05");
}

void TestReportsAnalysis::startDates()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(QDate, end);
    QFETCH(QDate, shown);
    QFETCH(QDate, expected);
    QCOMPARE(ReportAnalysis::periodStartDate(kind, count, end, shown), expected);
}

// Labels use yy/MM/dd, newest period first. A one-day period shows its single day, and any other
// period shows first-last. Kinds 0 and 1 give one label running from start to end.
void TestReportsAnalysis::labels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unlimited") << 0 << 1 << d("2001-01-01") << d("2024-03-31") << "01/01/01-24/03/31";
    QTest::newRow("specific") << 1 << 1 << d("2024-03-05") << d("2024-03-20") << "24/03/05-24/03/20";
    QTest::newRow("daily 2") << 2 << 2 << d("2024-03-30") << d("2024-03-31") << "24/03/31,24/03/30";
    QTest::newRow("daily across new year") << 2 << 3 << d("2023-12-31") << d("2024-01-02")
                                           << "24/01/02,24/01/01,23/12/31";
    // Weekly periods are seven-day blocks counted back from the end day, not calendar weeks:
    // 25–31, then 18–24.
    QTest::newRow("weekly 2") << 3 << 2 << d("2024-03-18") << d("2024-03-31")
                              << "24/03/25-24/03/31,24/03/18-24/03/24";
    QTest::newRow("monthly 1") << 4 << 1 << d("2024-03-01") << d("2024-03-31") << "24/03/01-24/03/31";
    // 31 March steps to 29 February, then to 29 January: the clipped day stays clipped.
    QTest::newRow("monthly 3 clipped") << 4 << 3 << d("2024-01-01") << d("2024-03-31")
                                       << "24/03/01-24/03/31,24/01/30-24/02/29,23/12/30-24/01/29";
    // A mid-month end keeps its day: the period ending 15 March starts on 16 February.
    QTest::newRow("monthly mid-month") << 4 << 2 << d("2024-01-16") << d("2024-03-15")
                                       << "24/02/16-24/03/15,24/01/16-24/02/15";
    // The yearly step goes from 29 February back to 28 February of the year before, so the older
    // period runs from 1 March 2022 to 28 February 2023.
    QTest::newRow("yearly 2 from 29 Feb") << 5 << 2 << d("2022-03-01") << d("2024-02-29")
                                          << "23/03/01-24/02/29,22/03/01-23/02/28";
}

void TestReportsAnalysis::labels()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, expected);
    ReportAnalysis a = analysisFor(kind, count, start, end);
    a.buildPeriodLabels();
    // One label per period, checked before the joined text.
    QCOMPARE(a.periodLabels.size(), count);
    QCOMPARE(QStringList(a.periodLabels.cbegin(), a.periodLabels.cend()).join(QLatin1Char(',')), expected);
}

// Index 0 is the newest period, the one ending on the end day. -1 means no period: a day before
// the oldest period's first day, a day after the end, an unknown kind, or an invalid date. Monthly
// with end 31 March and count 3 gives 1–31 March, 30 January–29 February and 30 December–29
// January. So 30 December maps to 2 even though start is 1 January, and 29 December maps to -1.
void TestReportsAnalysis::periodIndexes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("expected");
    const QDate end = d("2024-03-31");
    QTest::newRow("unlimited start day") << 0 << 1 << d("2001-01-01") << end << d("2001-01-01") << 0;
    QTest::newRow("unlimited end day") << 0 << 1 << d("2001-01-01") << end << end << 0;
    QTest::newRow("range before start") << 1 << 1 << d("2024-03-10") << end << d("2024-03-09") << -1;
    QTest::newRow("after the end") << 3 << 2 << d("2024-03-18") << end << d("2024-04-01") << -1;
    QTest::newRow("daily 0") << 2 << 3 << d("2024-03-29") << end << end << 0;
    QTest::newRow("daily 2") << 2 << 3 << d("2024-03-29") << end << d("2024-03-29") << 2;
    QTest::newRow("daily too early") << 2 << 3 << d("2024-03-29") << end << d("2024-03-28") << -1;
    QTest::newRow("weekly 25th") << 3 << 2 << d("2024-03-18") << end << d("2024-03-25") << 0;
    QTest::newRow("weekly 24th") << 3 << 2 << d("2024-03-18") << end << d("2024-03-24") << 1;
    QTest::newRow("weekly start day") << 3 << 3 << d("2024-03-11") << end << d("2024-03-11") << 2;
    QTest::newRow("weekly too early") << 3 << 2 << d("2024-03-18") << end << d("2024-03-17") << -1;
    QTest::newRow("monthly 1st March") << 4 << 3 << d("2024-01-01") << end << d("2024-03-01") << 0;
    QTest::newRow("monthly 29 Feb") << 4 << 3 << d("2024-01-01") << end << d("2024-02-29") << 1;
    QTest::newRow("monthly 30 Jan") << 4 << 3 << d("2024-01-01") << end << d("2024-01-30") << 1;
    QTest::newRow("monthly 29 Jan") << 4 << 3 << d("2024-01-01") << end << d("2024-01-29") << 2;
    QTest::newRow("monthly 30 Dec") << 4 << 3 << d("2024-01-01") << end << d("2023-12-30") << 2;
    QTest::newRow("monthly too early") << 4 << 3 << d("2024-01-01") << end << d("2023-12-29") << -1;
    QTest::newRow("yearly 1 Mar 2023") << 5 << 2 << d("2022-03-01") << d("2024-02-29") << d("2023-03-01") << 0;
    QTest::newRow("yearly 28 Feb 2023") << 5 << 2 << d("2022-03-01") << d("2024-02-29") << d("2023-02-28") << 1;
    QTest::newRow("yearly too early") << 5 << 2 << d("2022-03-01") << d("2024-02-29") << d("2022-02-28") << -1;
    // Kind 6 lies outside 0..5 and maps no day at all.
    QTest::newRow("unknown kind") << 6 << 1 << d("2024-03-01") << end << end << -1;
    // An invalid date maps to no period, even in the all-data report.
    QTest::newRow("no date") << 0 << 1 << d("2001-01-01") << end << QDate() << -1;
}

void TestReportsAnalysis::periodIndexes()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QDate, date);
    QFETCH(int, expected);
    QCOMPARE(analysisFor(kind, count, start, end).periodIndex(date), expected);
}

// For every kind and count the wizard offers, and for awkward end days, each day of the wizard's
// range falls into exactly the period whose label range holds it.
void TestReportsAnalysis::labelsAndIndexesAgree()
{
    // The end days cover a 31st, a leap 29 February, a year end, a mid-month day, and a 30th that
    // January has but February lacks.
    const QList<QDate> ends = {d("2024-03-31"), d("2024-02-29"), d("2023-12-31"), d("2024-05-15"), d("2025-01-30")};
    for (int kind = 2; kind <= 5; ++kind) {
        for (int count = 1; count <= 14; ++count) {
            for (const QDate &end : ends) {
                // The start comes from periodStartDate as the wizard computes it; the oldest
                // period's first day may lie before it, but never after it.
                const QDate start = ReportAnalysis::periodStartDate(kind, count, end, QDate());
                ReportAnalysis a = analysisFor(kind, count, start, end);
                // First days are ordered newest first, like the labels and the indexes.
                const QVector<QDate> firsts = a.periodFirstDays();
                QCOMPARE(firsts.size(), count);
                QVERIFY(firsts.last() <= start);
                // Every day from start to end must fall into a period whose first day is not after
                // it and whose last day is not before it.
                for (QDate t = start; t <= end; t = t.addDays(1)) {
                    const int p = a.periodIndex(t);
                    // A period's last day is the day before the next newer period's first day, or
                    // the end day for period 0. For p = -1 it is also the end day, and that case
                    // fails on p < 0 below.
                    const QDate last = p <= 0 ? end : firsts.at(p - 1).addDays(-1);
                    // p < 0 is tested first, so firsts.at(-1) is never read.
                    if (p < 0 || firsts.at(p) > t || t > last)
                        QFAIL(qPrintable(QStringLiteral("kind %1 count %2 end %3 date %4 -> %5")
                                             .arg(kind).arg(count).arg(end.toString(Qt::ISODate), t.toString(Qt::ISODate))
                                             .arg(p)));
                }
            }
        }
    }
}

void TestReportsAnalysis::countingOrderAndExactKeys()
{
    // Weekly 2 ending 31 March: period 0 runs 25–31 and period 1 runs 18–24.
    ReportAnalysis a = analysisFor(3, 2, d("2024-03-18"), d("2024-03-31"));
    // Keys compare exactly: case and a trailing blank make separate groups, and an empty key is a
    // group of its own. Records with a result outside 0..2, a date before the oldest period, or an
    // invalid date are left out and create no group. Groups come in the order of their first
    // counted record in this list.
    a.records = {
        {QStringLiteral("Kitchen"), 0, d("2024-03-31")},
        {QStringLiteral("kitchen"), 1, d("2024-03-20")},
        {QStringLiteral("Kitchen"), 2, d("2024-03-24")},
        {QStringLiteral("Kitchen"), 0, d("2024-03-25")},
        {QString(), 0, d("2024-03-30")},
        {QStringLiteral("Kitchen "), 1, d("2024-03-18")},
        {QStringLiteral("Never counted"), 3, d("2024-03-30")},   // no such result
        {QStringLiteral("Never counted"), -1, d("2024-03-30")},
        {QStringLiteral("Never counted"), 0, d("2024-03-17")},   // before the first period
        {QStringLiteral("Never counted"), 0, QDate()},
        {QStringLiteral("kitchen"), 0, d("2024-03-31")},
    };
    a.countRecords();
    // Kitchen has result 0 on the 31st and the 25th (period 0) and result 2 on the 24th (period
    // 1), giving 2,0,0,0,0,1. kitchen has result 1 on the 20th and result 0 on the 31st, giving
    // 1,0,0,0,1,0.
    QCOMPARE(describe(a.groups),
             QStringLiteral("[Kitchen] 2,0,0,0,0,1 | [kitchen] 1,0,0,0,1,0 | [] 1,0,0,0,0,0 | [Kitchen ] 0,0,0,0,1,0"));

    // Counting again starts afresh.
    a.countRecords();
    // Still four groups, with 2 and not 4 in the first counter: groups are rebuilt, not added to.
    QCOMPARE(a.groups.size(), 4);
    QCOMPARE(a.groups.first().counts.at(0).at(0), 2);
}

// Report kinds 0, 1 and 2 give the prefixes Location, User and Plan. Period kind 0 gives All Data
// Report, kind 1 gives Specified Time Report, and kinds 2 to 5 give "N Day/Week/Month/Year Trend
// Report" with the count. An empty key leaves two blanks between the colon and the bracket.
void TestReportsAnalysis::titles_data()
{
    QTest::addColumn<int>("reportKind");
    QTest::addColumn<int>("periodKind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("location weekly") << 0 << 3 << 3 << "Cold room" << "Location: Cold room (3 Week Trend Report)";
    QTest::newRow("user monthly") << 1 << 4 << 2 << "0003" << "User: 0003 (2 Month Trend Report)";
    QTest::newRow("plan unlimited") << 2 << 0 << 1 << "Line A" << "Plan: Line A (All Data Report)";
    QTest::newRow("specified") << 0 << 1 << 1 << "Sink" << "Location: Sink (Specified Time Report)";
    QTest::newRow("daily 14") << 0 << 2 << 14 << "Sink" << "Location: Sink (14 Day Trend Report)";
    QTest::newRow("yearly 1") << 1 << 5 << 1 << "7" << "User: 7 (1 Year Trend Report)";
    QTest::newRow("empty key") << 0 << 0 << 1 << "" << "Location:  (All Data Report)";
}

void TestReportsAnalysis::titles()
{
    QFETCH(int, reportKind);
    QFETCH(int, periodKind);
    QFETCH(int, count);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    ReportAnalysis a = analysisFor(periodKind, count, d("2001-01-01"), d("2024-03-31"), reportKind);
    // One record makes one group, and groupTitle(0) puts that group's key into the title.
    a.records = {{key, 0, d("2024-03-31")}};
    a.countRecords();
    QCOMPARE(a.groups.size(), 1);
    QCOMPARE(a.groupTitle(0), expected);
}

// parseStoredDate accepts only yyyy-MM-dd with a two-digit month and day that form a real calendar
// day. Every other shape, a trailing time included, gives an invalid date.
void TestReportsAnalysis::storedDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("plain") << "2024-03-05" << d("2024-03-05");
    QTest::newRow("leap day") << "2024-02-29" << d("2024-02-29");
    QTest::newRow("no such leap day") << "2023-02-29" << QDate();
    QTest::newRow("day 30 of February") << "2024-02-30" << QDate();
    QTest::newRow("month 13") << "2024-13-01" << QDate();
    QTest::newRow("short month") << "2024-3-05" << QDate();
    QTest::newRow("with time") << "2024-03-05 10:00" << QDate();
    QTest::newRow("slashes") << "2024/03/05" << QDate();
    QTest::newRow("empty") << "" << QDate();
    QTest::newRow("letters") << "2024-0a-05" << QDate();
}

void TestReportsAnalysis::storedDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QCOMPARE(ReportAnalysis::parseStoredDate(text), expected);
}

// A plain name is one path component. It is not empty, ".", or "..", and holds no slash,
// backslash, tab, newline or NUL. It is at most 251 bytes of UTF-8. Leading dots and dots inside
// the name are allowed. Length is counted in bytes, not characters: 84 copies of a character that
// takes three UTF-8 bytes make 252 bytes and fail.
void TestReportsAnalysis::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("default") << "ATP_Plan_20240131093005" << true;
    QTest::newRow("blanks") << "Cold room March" << true;
    QTest::newRow("chinese") << "冷藏库报告" << true;
    QTest::newRow("dots inside") << "a..b" << true;
    QTest::newRow("hidden") << ".hidden" << true;
    QTest::newRow("251 bytes") << QString(251, QLatin1Char('x')) << true;
    QTest::newRow("252 bytes") << QString(252, QLatin1Char('x')) << false;
    QTest::newRow("84 chinese characters") << QString(84, QChar(0x51b7)) << false;
    QTest::newRow("slash") << "sub/name" << false;
    QTest::newRow("parent path") << "../escape" << false;
    QTest::newRow("absolute") << "/tmp/x" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("tab") << "a\tb" << false;
    QTest::newRow("newline") << "a\nb" << false;
    QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("empty") << "" << false;
}

void TestReportsAnalysis::fileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(ReportAnalysis::isPlainFileName(name), plain);
}

void TestReportsAnalysis::statisticsPaths()
{
    // A named report goes to the report folder as name.sta. A temporary one goes to tmpsta in the
    // data folder, whatever the name. Paths use forward slashes only.
    TestDataDir data;
    const QString dataDir = data.path();
    const QString reportDir = dataDir + QStringLiteral("report/");
    QCOMPARE(ReportAnalysis::statisticsPath(dataDir, reportDir, QStringLiteral("March"), false),
             reportDir + QStringLiteral("March.sta"));
    QCOMPARE(ReportAnalysis::statisticsPath(dataDir, reportDir, QStringLiteral("March"), true),
             dataDir + QStringLiteral("tmpsta"));
    QVERIFY(!ReportAnalysis::statisticsPath(dataDir, reportDir, QStringLiteral("x"), true).contains(QLatin1Char('\\')));
}

void TestReportsAnalysis::databaseCountMatchesRecordByRecord_data()
{
    QTest::addColumn<int>("reportKind");
    QTest::addColumn<int>("periodKind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    // Every period setup runs for report kinds 0, 1 and 2. The monthly start comes from
    // periodStartDate, so the range matches what the wizard would offer.
    for (int kind = 0; kind <= 2; ++kind) {
        QTest::addRow("unlimited by %d", kind) << kind << 0 << 1 << d("2001-01-01") << d("2024-12-31");
        QTest::addRow("range by %d", kind) << kind << 1 << 1 << d("2024-02-10") << d("2024-05-20");
        QTest::addRow("daily 14 by %d", kind) << kind << 2 << 14 << d("2024-03-18") << d("2024-03-31");
        QTest::addRow("weekly 5 by %d", kind) << kind << 3 << 5 << d("2024-02-26") << d("2024-03-31");
        QTest::addRow("monthly 14 by %d", kind) << kind << 4 << 14
                                            << ReportAnalysis::periodStartDate(4, 14, d("2024-12-31"), QDate())
                                            << d("2024-12-31");
        QTest::addRow("yearly 2 by %d", kind) << kind << 5 << 2 << d("2023-01-01") << d("2024-12-31");
    }
}

// The fast count must give exactly what reading the records one by one gives: the same groups
// in the same order with the same counters, whatever odd values the table holds.
void TestReportsAnalysis::databaseCountMatchesRecordByRecord()
{
    // Only on SQLite, whose columns accept values of any storage class.
    if (TestDataDir::onServer())
        QSKIP("stored values of every SQLite storage class, which a server column refuses");
    QFETCH(int, reportKind);
    QFETCH(int, periodKind);
    QFETCH(int, count);
    QFETCH(QDate, start);
    QFETCH(QDate, end);

    TestDataDir data;
    QSqlDatabase db = data.openDefaultDatabase();
    QList<Row> rows;
    // Odd stored values: NULL and '' keys (both read as empty), numbers and text in PlanName,
    // a real key, results outside 0..2 or not numbers, dates that are no dates, equal dates and
    // times so that only the row order decides.
    rows << Row{QVariant(), 3, QVariant(), 0, "10:00:00", "2024-03-31"};
    rows << Row{"", "P3", "", 1, "10:00:00", "2024-03-31"};
    rows << Row{"0001", 3.5, "Sink", 2, QVariant(), "2024-03-31"};
    rows << Row{"0001", "3", "sink", 3, "09:00:00", "2024-03-30"};
    rows << Row{"0002", 4, "Sink", "abc", "09:00:00", "2024-03-30"};
    rows << Row{"0002", 4, "Drain", QVariant(), "09:00:00", "2024-03-30"};
    rows << Row{"0002", 4, "Drain", 1.5, "09:00:00", "2024-03-30"};
    rows << Row{"0003", 5, "Drain", 1, "09:00:00", "2024-02-30"};
    rows << Row{"0003", 5, "Bad date", 1, "09:00:00", "2024-3-30"};
    rows << Row{"0003", 5, "Bad date", 1, "09:00:00", "2024-03-30 10:00"};
    // A blob location and a text location with the same characters, on two rows.
    rows << Row{"0004", 6, QByteArray("Blob"), 0, "08:00:00", "2024-03-29"};
    rows << Row{"0004", 6, "Blob", 2, "08:00:00", "2024-03-29"};
    // 0.1 + 0.2 and 0.3 are different doubles. Both counts must agree on whether these two plans
    // form one group or two.
    rows << Row{"0005", 0.1 + 0.2, "Sink", 0, "08:00:00", "2024-03-29"};
    rows << Row{"0005", 0.3, "Sink", 1, "08:30:00", "2024-03-29"};
    // A fixed seed gives the same rows on every run, so a failure repeats.
    QRandomGenerator random(20240331);
    const QStringList places = {"Cold room", "Drain", "Sink", "sink", "冷藏库", "Slicer", "Tableware"};
    for (int i = 0; i < 3000; ++i) {
        Row r;
        // Twelve users, 0000 to 0011, zero-padded to four digits.
        r.userId = QStringLiteral("%1").arg(random.bounded(12), 4, 10, QLatin1Char('0'));
        // One plan in five is the text "Plan 0" to "Plan 2"; the rest are integers 0 to 5, so
        // PlanName mixes storage classes.
        r.planName = random.bounded(5) == 0 ? QVariant(QStringLiteral("Plan %1").arg(random.bounded(3))) : QVariant(random.bounded(6));
        r.location = places.at(random.bounded(int(places.size())));
        // About one result in twenty is 7, outside 0..2, and must be left out.
        r.result = random.bounded(20) == 0 ? QVariant(7) : QVariant(random.bounded(3));
        // Times fall on quarter hours, so many records share a date and a time.
        r.testTime = QStringLiteral("%1:%2:00").arg(random.bounded(24), 2, 10, QLatin1Char('0')).arg(random.bounded(4) * 15, 2, 10, QLatin1Char('0'));
        // 731 days from 1 January 2023 cover all of 2023 and 2024.
        r.testDate = d("2023-01-01").addDays(random.bounded(731)).toString(Qt::ISODate);
        rows << r;
    }
    // Stored out of date order, so that table order and date order differ.
    std::shuffle(rows.begin() + 14, rows.end(), std::mt19937(7));
    insertRows(db, rows);

    // Reference: read every record in range through Qt, then count in memory.
    ReportAnalysis byRecord = analysisFor(periodKind, count, start, end, reportKind);
    byRecord.buildPeriodLabels();
    byRecord.readRecords(db);
    byRecord.countRecords();
    QVERIFY(!byRecord.groups.isEmpty());

    ReportAnalysis fast = analysisFor(periodKind, count, start, end, reportKind);
    qint64 counted = 0;
    // The number countFromDatabase must return: records that fall into some period.
    for (const ReportRecord &r : std::as_const(byRecord.records))
        counted += byRecord.periodIndex(r.testDate) >= 0 ? 1 : 0;
    // countFromDatabase builds its own labels and groups and leaves records empty, as the next
    // three checks require.
    QCOMPARE(fast.countFromDatabase(db), counted);
    QCOMPARE(describe(fast.groups), describe(byRecord.groups));
    QCOMPARE(fast.periodLabels, byRecord.periodLabels);
    QVERIFY(fast.records.isEmpty());

    // The count straight from SQLite runs only where Qt's driver shares the linked library (as
    // here); elsewhere the records are read through Qt. Both give the same statistics file.
    QVERIFY(SqliteDirect::handle(db));
    // Both statistics files must be byte for byte equal. Checking for cTitle first means two empty
    // files cannot pass as equal.
    QVERIFY(fast.writeStatistics(data.filePath(QStringLiteral("direct.sta"))));
    QVERIFY(byRecord.writeStatistics(data.filePath(QStringLiteral("query.sta"))));
    QFile direct(data.filePath(QStringLiteral("direct.sta")));
    QFile query(data.filePath(QStringLiteral("query.sta")));
    QVERIFY(direct.open(QIODevice::ReadOnly) && query.open(QIODevice::ReadOnly));
    const QByteArray statistics = direct.readAll();
    QVERIFY(statistics.contains("cTitle"));
    QCOMPARE(statistics, query.readAll());

    // The local handle is released first, so nothing here keeps the connection in use when
    // closeDefaultDatabase runs.
    db = QSqlDatabase();
    TestDataDir::closeDefaultDatabase();
}


void TestReportsAnalysis::dayCountsFollowEveryChange_data()
{
    // The same period setups and report kinds as the record-by-record test.
    databaseCountMatchesRecordByRecord_data();
}

// The per-day counts kept by the database (triggers on data.db, statement triggers on a server)
// give the very groups, order and counters of reading every record, after inserts of many rows
// in one statement, corrections, deletions and the removal of every record. Several groups start
// on the same day at the same time, where only the row order decides.
void TestReportsAnalysis::dayCountsFollowEveryChange()
{
    QFETCH(int, reportKind);
    QFETCH(int, periodKind);
    QFETCH(int, count);
    QFETCH(QDate, start);
    QFETCH(QDate, end);

    TestDataDir data;
    QSqlDatabase db = data.openDefaultDatabase();
    QList<Row> rows;
    // Six fixed rows: NULL and "" keys on one date and time, a NULL result, result 7, and two
    // dates that are not real dates. The shuffle below starts after them, so they stay first in
    // storage.
    rows << Row{QVariant(), 3, QVariant(), 0, "10:00:00", "2024-03-31"};
    rows << Row{"", 3, "", 1, "10:00:00", "2024-03-31"};
    rows << Row{"0001", 4, "Sink", QVariant(), "10:00:00", "2024-03-31"};
    // Every Tap row, this one and the random ones, is moved to 31 March later; this one still must
    // not count, since its result is 7.
    rows << Row{"0009", 5, "Tap", 7, "09:00:00", "2024-03-30"};
    rows << Row{"0003", 5, "Drain", 1, "09:00:00", "2024-02-30"};
    rows << Row{"0003", 5, "Bad date", 1, "09:00:00", "2024-3-30"};
    QRandomGenerator random(20240612);
    const QStringList places = {"Cold room", "Drain", "Sink", "sink", "冷藏库", "Slicer", "Tableware", "Tap"};
    for (int i = 0; i < 2000; ++i) {
        Row r;
        r.userId = QStringLiteral("%1").arg(random.bounded(12), 4, 10, QLatin1Char('0'));
        // Plan is always an integer here.
        r.planName = random.bounded(6);
        r.location = places.at(random.bounded(int(places.size())));
        r.result = random.bounded(20) == 0 ? QVariant(7) : QVariant(random.bounded(3));
        // Few distinct times: groups often start on one day at one time.
        r.testTime = QStringLiteral("%1:00:00").arg(8 + random.bounded(3), 2, 10, QLatin1Char('0'));
        r.testDate = d("2023-01-01").addDays(random.bounded(731)).toString(Qt::ISODate);
        rows << r;
    }
    std::shuffle(rows.begin() + 6, rows.end(), std::mt19937(11));
    insertRows(db, rows);
    // The summary tables must be ready once the inserts are done.
    QVERIFY(ValueSummary::ready(db));

    // Builds the expected groups from the rows themselves, reading them in date, time and storage
    // order. It drops NULL or out-of-range results and invalid dates, then requires
    // countFromSummary to return the same number of counted records and the same described groups.
    // step names the stage in the failure message.
    const auto compareWithRecords = [&](const char *step) {
        // The records as data.db's range query meets them: by date, time and storage order.
        ReportAnalysis byRecord = analysisFor(periodKind, count, start, end, reportKind);
        byRecord.buildPeriodLabels();
        QSqlQuery read(db);
        // The last sort key is the storage-order expression that TestDataDir gives for the backend
        // in use.
        QVERIFY(read.exec(QStringLiteral("select %1, Result, TestDate from value where TestDate between '%2' and '%3' "
                                         "order by TestDate, TestTime, %4")
                              .arg(ReportAnalysis::keyColumn(reportKind), start.toString(Qt::ISODate),
                                   end.toString(Qt::ISODate), TestDataDir::insertionOrder())));
        while (read.next()) {
            // NULL becomes -1, because toInt on NULL gives 0 and would count a missing result as
            // result 0.
            const int result = read.value(1).isNull() ? -1 : read.value(1).toInt();
            const QDate date = ReportAnalysis::parseStoredDate(read.value(2).toString());
            if (result >= 0 && result <= 2 && date.isValid())
                byRecord.records.append({read.value(0).toString(), result, date});
        }
        read.finish();
        byRecord.countRecords();
        qint64 counted = 0;
        for (const ReportRecord &r : std::as_const(byRecord.records))
            counted += byRecord.periodIndex(r.testDate) >= 0 ? 1 : 0;
        ReportAnalysis fromDays = analysisFor(periodKind, count, start, end, reportKind);
        fromDays.buildPeriodLabels();
        QVERIFY2(fromDays.countFromSummary(db) == counted, step);
        QVERIFY2(describe(fromDays.groups) == describe(byRecord.groups),
                 qPrintable(QLatin1String(step) + QLatin1Char('\n') + describe(fromDays.groups) + QLatin1Char('\n')
                            + describe(byRecord.groups)));
    };
    compareWithRecords("inserted");

    // One transaction with four changes. Slicer rows get result 2 and the location Moved, every
    // Tap row moves to 31 March, a column that no count reads is changed, and every Drain row and
    // every row of user 0004 is deleted.
    QSqlQuery change(db);
    db.transaction();
    QVERIFY2(change.exec(QStringLiteral("update value set Result = 2, Location = 'Moved' where Location = 'Slicer'")),
             qPrintable(change.lastError().text()));
    QVERIFY(change.exec(QStringLiteral("update value set TestDate = '2024-03-31' where Location = 'Tap'")));
    // A change to Notes alone must leave every counter as it was.
    QVERIFY(change.exec(QStringLiteral("update value set Notes = 'seen' where Location = 'Sink'")));
    QVERIFY(change.exec(QStringLiteral("delete from value where Location = 'Drain' or UserID = '0004'")));
    db.commit();
    compareWithRecords("changed");
    // A day that loses its last record goes, and a value that loses its last day.
    QVERIFY(change.exec(QStringLiteral("select count(*) from value_terms where Kind = 0 and Key in ('Drain', 'Slicer')")));
    QVERIFY(change.next());
    QCOMPARE(change.value(0).toInt(), 0);
    QVERIFY(change.exec(QStringLiteral("select count(*) from value_daily where Pass + Caution + Fail + Other <= 0")));
    QVERIFY(change.next());
    QCOMPARE(change.value(0).toInt(), 0);
    change.finish();

    // Deleting every record must empty both summary tables, as the select after the comparison
    // checks.
    QVERIFY(change.exec(QStringLiteral("delete from value")));
    compareWithRecords("emptied");
    QVERIFY(change.exec(QStringLiteral("select (select count(*) from value_daily) + (select count(*) from value_terms)")));
    QVERIFY(change.next());
    QCOMPARE(change.value(0).toInt(), 0);
    change.finish();
    // A refill with the first 500 rows, fixed ones included, checks that counting picks up again
    // after emptying.
    insertRows(db, rows.mid(0, 500));
    compareWithRecords("filled again");

    // Query and database handles are released before the close.
    change.clear();
    db = QSqlDatabase();
    TestDataDir::closeDefaultDatabase();
}

void TestReportsAnalysis::monthsCutByTheRange_data()
{
    // Setups whose range or periods start or end inside a month, plus a weekly one and the
    // all-data one. monthsRead is true for every setup except weekly.
    QTest::addColumn<int>("reportKind");
    QTest::addColumn<int>("periodKind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("oddDay");   // a stored date that is no date, in a month inside the range
    QTest::addColumn<bool>("monthsRead");  // whether a server reads some of the range by month
    // Starts computed as the wizard would compute them.
    const auto startOf = [](int kind, int count, const char *end) {
        return ReportAnalysis::periodStartDate(kind, count, d(end), QDate());
    };
    for (int kind = 0; kind <= 2; ++kind) {
        QTest::addRow("range cutting months by %d", kind)
            << kind << 1 << 1 << d("2023-03-15") << d("2024-02-10") << QString() << true;
        QTest::addRow("3 months from mid-month by %d", kind)
            << kind << 4 << 3 << startOf(4, 3, "2024-05-20") << d("2024-05-20") << QString() << true;
        QTest::addRow("14 whole months by %d", kind)
            << kind << 4 << 14 << startOf(4, 14, "2024-12-31") << d("2024-12-31") << QString() << true;
        QTest::addRow("2 years from mid-year by %d", kind)
            << kind << 5 << 2 << startOf(5, 2, "2024-06-30") << d("2024-06-30") << QString() << true;
        QTest::addRow("weekly 10 by %d", kind) << kind << 3 << 10 << startOf(3, 10, "2024-03-31") << d("2024-03-31")
                                               << QString() << false;
        QTest::addRow("all by %d", kind) << kind << 0 << 1 << d("2001-01-01") << d("2024-12-31") << QString() << true;
    }
    // June has no 31st, yet the text still sorts inside the range.
    QTest::newRow("a day that is no date in a whole month")
        << 0 << 1 << 1 << d("2023-03-15") << d("2024-02-10") << QStringLiteral("2023-06-31") << true;
    // Day 00 sorts before every real day of February, yet still inside the range by text
    // comparison.
    QTest::newRow("day 00 of a whole month") << 0 << 4 << 14 << startOf(4, 14, "2024-12-31") << d("2024-12-31")
                                             << QStringLiteral("2024-02-00") << true;
}

// Where the range or its periods cut calendar months, a server reads a month mostly in one period
// from the per-month counts and moves its other days where they belong. The counters must be
// those of a plain GROUP BY over the records, the groups in the order of their first record, also
// for a group first met in the middle of a month read whole, for two first met at the same
// moment, and with a stored date that is no date inside such a month.
void TestReportsAnalysis::monthsCutByTheRange()
{
    QFETCH(int, reportKind);
    QFETCH(int, periodKind);
    QFETCH(int, count);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, oddDay);
    QFETCH(bool, monthsRead);

    TestDataDir data;
    QSqlDatabase db = data.openDefaultDatabase();
    QList<Row> rows;
    // First met in the middle of months that are read whole in most ranges; two groups at the
    // same moment, where the storage order decides.
    rows << Row{"0100", "P9", "Mid-month", 1, "15:00:00", "2023-09-17"};
    rows << Row{"0106", "P3", "Later in month", 1, "07:00:00", "2023-09-20"};
    rows << Row{"0100", "P9", "Mid-month", 2, "07:00:00", "2023-09-25"};
    rows << Row{"0101", "P8", "Tie B", 0, "09:00:00", "2023-12-05"};
    rows << Row{"0102", "P7", "Tie A", 2, "09:00:00", "2023-12-05"};
    // Other only has only result 7, so it must never become a group.
    rows << Row{"0103", "P6", "Other only", 7, "09:00:00", "2023-10-10"};
    // Last second of the last day of the range.
    rows << Row{"0104", "P5", "Last day", 0, "23:59:59", "2024-12-31"};
    // Early in a month that a range from its middle still reads whole: one group met there again
    // two months later, one never again.
    rows << Row{"0107", "P2", "Early March", 2, "11:00:00", "2023-03-05"};
    rows << Row{"0107", "P2", "Early March", 0, "11:00:00", "2023-05-10"};
    rows << Row{"0108", "P1", "Only early March", 0, "11:00:00", "2023-03-02"};
    if (!oddDay.isEmpty())
        rows << Row{"0105", "P4", "No date", 1, "10:00:00", oddDay};
    QRandomGenerator random(20231215);
    const QStringList places = {"Cold room", "Drain", "Sink", "Slicer", "Tableware"};
    for (int i = 0; i < 1500; ++i) {
        Row r;
        r.userId = QStringLiteral("%1").arg(random.bounded(9), 4, 10, QLatin1Char('0'));
        r.planName = QString::number(random.bounded(5));
        r.location = places.at(random.bounded(int(places.size())));
        // About one result in 25 is 5, outside 0..2.
        r.result = random.bounded(25) == 0 ? QVariant(5) : QVariant(random.bounded(3));
        r.testTime = QStringLiteral("%1:00:00").arg(8 + random.bounded(4), 2, 10, QLatin1Char('0'));
        r.testDate = d("2023-01-01").addDays(random.bounded(731)).toString(Qt::ISODate);
        rows << r;
    }
    // The records of the odd groups again later on.
    rows << Row{"0100", "P9", "Mid-month", 0, "08:00:00", "2024-01-02"};
    rows << Row{"0102", "P7", "Tie A", 0, "08:00:00", "2024-04-30"};
    rows << Row{"0101", "P8", "Tie B", 1, "08:00:00", "2024-06-01"};
    insertRows(db, rows);
    QVERIFY(ValueSummary::ready(db));

    ReportAnalysis a = analysisFor(periodKind, count, start, end, reportKind);
    // Counts first; the reference below is built from a GROUP BY over the same rows.
    const qint64 counted = a.countFromDatabase(db);

    // The counters of a plain GROUP BY, put into the periods here.
    const QString key = ReportAnalysis::keyColumn(reportKind);
    QSqlQuery q(db);
    // Groups by key, stored date text and result. SQL drops results outside 0..2 and dates outside
    // the range by text comparison. A stored day such as 2023-06-31 passes between, but
    // parseStoredDate makes it invalid, periodIndex gives -1, and the loop skips it.
    QVERIFY(q.prepare(QStringLiteral("select %1, TestDate, Result, count(*) from value where TestDate between ? and ? "
                                     "and Result between 0 and 2 group by 1, 2, 3")
                          .arg(key)));
    q.addBindValue(start.toString(Qt::ISODate));
    q.addBindValue(end.toString(Qt::ISODate));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    // Keyed by group key, so order is ignored here: count periods of three results each.
    QMap<QString, QVector<QVector<int>>> expected;
    qint64 total = 0;
    while (q.next()) {
        const int period = a.periodIndex(ReportAnalysis::parseStoredDate(q.value(1).toString()));
        if (period < 0)
            continue;
        auto it = expected.find(q.value(0).toString());
        if (it == expected.end())
            it = expected.insert(q.value(0).toString(), QVector<QVector<int>>(count, QVector<int>(3, 0)));
        (*it)[period][q.value(2).toInt()] += q.value(3).toInt();
        total += q.value(3).toInt();
    }
    // Something must be counted, or every comparison below would hold with nothing in it.
    QVERIFY(total > 0);
    QCOMPARE(counted, total);
    // The same set of groups with equal counters; order is checked next.
    QCOMPARE(a.groups.size(), expected.size());
    for (const ReportGroup &g : std::as_const(a.groups))
        QVERIFY2(expected.value(g.key) == g.counts, qPrintable(g.key));

    // The groups' order: that of each key's first counted record by date, time and storage order.
    QVERIFY(q.exec(QStringLiteral("select %1, Result, TestDate from value where TestDate between '%2' and '%3' "
                                  "order by TestDate, TestTime, %4")
                       .arg(key, start.toString(Qt::ISODate), end.toString(Qt::ISODate), TestDataDir::insertionOrder())));
    QStringList order;
    while (q.next()) {
        const int result = q.value(1).toInt();
        if (q.value(1).isNull() || result < 0 || result > 2
            || a.periodIndex(ReportAnalysis::parseStoredDate(q.value(2).toString())) < 0
            || order.contains(q.value(0).toString()))
            continue;
        order << q.value(0).toString();
    }
    QStringList keys;
    for (const ReportGroup &g : std::as_const(a.groups))
        keys << g.key;
    QCOMPARE(keys, order);
    // For the location report over a range that holds September to December 2023, the checks are
    // as follows. Mid-month (17 September) precedes Later in month (20 September). Tie B, stored
    // before Tie A at the same date and time, comes first. Other only never appears.
    if (reportKind == ReportAnalysis::ByLocation && start <= d("2023-09-17") && end >= d("2023-12-05")) {
        QVERIFY(keys.indexOf(QStringLiteral("Mid-month")) >= 0);
        QVERIFY(keys.indexOf(QStringLiteral("Mid-month")) < keys.indexOf(QStringLiteral("Later in month")));
        QVERIFY(keys.indexOf(QStringLiteral("Tie B")) >= 0);
        QVERIFY(keys.indexOf(QStringLiteral("Tie B")) < keys.indexOf(QStringLiteral("Tie A")));
        QVERIFY(!keys.contains(QStringLiteral("Other only")));
    }

    // On a server, whether months came from the per-month counts: counts put there by hand (no
    // record behind them) show up in the report exactly then. Only in months where the key has
    // records on dates of the range: a month counted without any day to start from is taken for
    // a change underneath.
    if (TestDataDir::onServer()) {
        // Adds 1000 Pass to each per-month row where the key has a daily row in range with a
        // counted result, leaving out the odd day.
        QVERIFY(q.prepare(QStringLiteral(
            "update value_monthly m set Pass = Pass + 1000 where exists (select 1 from value_daily d "
            "where d.Kind = m.Kind and d.Key = m.Key and left(d.TestDate, 7) = m.Month "
            "and d.TestDate between ? and ? and d.TestDate <> ? and d.Pass + d.Caution + d.Fail > 0)")));
        q.addBindValue(start.toString(Qt::ISODate));
        q.addBindValue(end.toString(Qt::ISODate));
        // With no odd day, "-" matches no stored yyyy-MM-dd date, so no day is left out.
        q.addBindValue(oddDay.isEmpty() ? QStringLiteral("-") : oddDay);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        ReportAnalysis again = analysisFor(periodKind, count, start, end, reportKind);
        // The second count exceeds the first exactly when the report read some month from the
        // per-month counts.
        QCOMPARE(again.countFromDatabase(db) > counted, monthsRead);
    }
    q.clear();
    db = QSqlDatabase();
    TestDataDir::closeDefaultDatabase();
}

// Groups appear in the order of their first record by date, time and storage order; checked here
// against an independent sort of the rows, with the odd rows of the table.
void TestReportsAnalysis::rangeQueryReadsInDateOrder()
{
    // The check reads SQLite's query plan, which a server does not give in this form.
    if (TestDataDir::onServer())
        QSKIP("the query plan of data.db");
    TestDataDir data;
    QSqlDatabase db = data.openDefaultDatabase();
    // No time has a NULL TestTime. Same time A and Same time B tie on date and time and are stored
    // in that order. Outside lies in April, Bad date is 30 February, and one Bad result row has
    // result 5.
    insertRows(db, {
                       Row{"u", 1, "Late", 0, "08:00:00", "2024-03-20"},
                       Row{"u", 1, "Bad result", 5, "06:00:00", "2024-03-10"},
                       Row{"u", 1, "Second", 1, "09:00:00", "2024-03-10"},
                       Row{"u", 1, "First", 2, "07:00:00", "2024-03-10"},
                       Row{"u", 1, "Bad date", 0, "07:00:00", "2024-02-30"},
                       Row{"u", 1, "Same time A", 0, "09:00:00", "2024-03-15"},
                       Row{"u", 1, "Same time B", 0, "09:00:00", "2024-03-15"},
                       Row{"u", 1, "No time", 0, QVariant(), "2024-03-15"},
                       Row{"u", 1, "Outside", 0, "07:00:00", "2024-04-01"},
                       Row{"u", 1, "Bad result", 0, "23:00:00", "2024-03-21"},
                   });
    QSqlQuery plan(db);
    // Column 3 of EXPLAIN QUERY PLAN holds the detail text; the range query must use the
    // value_chronology index.
    QVERIFY(plan.exec(QStringLiteral("explain query plan select * from  value where TestDate between '2024-03-01' and '2024-03-31'")));
    QVERIFY(plan.next());
    QVERIFY2(plan.value(3).toString().contains(QLatin1String("value_chronology")), qPrintable(plan.value(3).toString()));

    ReportAnalysis a = analysisFor(1, 1, d("2024-03-01"), d("2024-03-31"));
    // Seven are counted: every row except the result-5 row, Bad date (before 1 March as text) and
    // Outside.
    QCOMPARE(a.countFromDatabase(db), 7);
    QStringList keys;
    for (const ReportGroup &g : std::as_const(a.groups))
        keys << g.key;
    // On 10 March, First (07:00) precedes Second (09:00). On 15 March, the NULL time sorts before
    // 09:00, then A comes before B by storage. The Bad result group is first met only at its
    // result-0 row on 21 March, so it comes last.
    QCOMPARE(keys, QStringList({"First", "Second", "No time", "Same time A", "Same time B", "Late", "Bad result"}));
    // Its only counted record is result 0 in the single period.
    QCOMPARE(a.groups.last().counts.at(0), QVector<int>({1, 0, 0}));

    // A range with no rows counts zero and leaves no groups.
    ReportAnalysis none = analysisFor(1, 1, d("2024-05-01"), d("2024-05-31"));
    QCOMPARE(none.countFromDatabase(db), 0);
    QVERIFY(none.groups.isEmpty());

    db = QSqlDatabase();
    TestDataDir::closeDefaultDatabase();
}

void TestReportsAnalysis::fileReadByIndependentReader()
{
    TestDataDir data;
    // Weekly 2 ending 31 March. Cold room has result 0 on the 25th, 26th, 27th, 28th and 31st and
    // result 1 on the 31st in period 0, giving 5,1,0. In period 1 it has result 0 on the 18th,
    // 20th and 24th and result 2 on the 24th and 19th, giving 3,0,2.
    ReportAnalysis a = analysisFor(3, 2, d("2024-03-18"), d("2024-03-31"));
    // A key holding a comma, double quotes, an equals sign, a semicolon and a hash, all of which
    // must read back unchanged through another INI reader.
    const QString odd = QStringLiteral("冷藏库, \"north\" = 1; #2");
    a.records = {
        {QStringLiteral("Cold room"), 0, d("2024-03-25")}, {QStringLiteral("Cold room"), 0, d("2024-03-26")},
        {QStringLiteral("Cold room"), 0, d("2024-03-27")}, {QStringLiteral("Cold room"), 0, d("2024-03-28")},
        {QStringLiteral("Cold room"), 0, d("2024-03-31")}, {QStringLiteral("Cold room"), 1, d("2024-03-31")},
        {QStringLiteral("Cold room"), 0, d("2024-03-18")}, {QStringLiteral("Cold room"), 0, d("2024-03-20")},
        {QStringLiteral("Cold room"), 0, d("2024-03-24")}, {QStringLiteral("Cold room"), 2, d("2024-03-24")},
        {QStringLiteral("Cold room"), 2, d("2024-03-19")}, {odd, 1, d("2024-03-19")},
    };
    a.buildPeriodLabels();
    a.countRecords();
    const QString path = data.filePath(QStringLiteral("report/Week.sta"));
    QVERIFY(a.writeStatistics(path));

    // Every key sits in the General section. The expected object lists all of them, so an extra
    // key fails as well.
    const QJsonObject ini = readIniWithPython(path);
    QJsonObject expected;
    expected[QStringLiteral("General/vbox")] = QStringLiteral("2");
    expected[QStringLiteral("General/hbox")] = QStringLiteral("2");
    expected[QStringLiteral("General/cTitle0")] = QStringLiteral("Location: Cold room (2 Week Trend Report)");
    expected[QStringLiteral("General/cPeriodName0")] = QStringLiteral("24/03/25-24/03/31,24/03/18-24/03/24");
    // Counters period by period, three results each, in the same layout that describe prints.
    expected[QStringLiteral("General/cValue0")] = QStringLiteral("5,1,0,3,0,2");
    expected[QStringLiteral("General/cTitle1")] = QStringLiteral("Location: ") + odd + QStringLiteral(" (2 Week Trend Report)");
    expected[QStringLiteral("General/cPeriodName1")] = QStringLiteral("24/03/25-24/03/31,24/03/18-24/03/24");
    expected[QStringLiteral("General/cValue1")] = QStringLiteral("0,0,0,0,1,0");
    QCOMPARE(ini, expected);
}

void TestReportsAnalysis::secondReportReplacesTheFirst()
{
    TestDataDir data;
    // The same path is written twice: first a daily report with three groups, then a one-group
    // report. Only the second report's keys may remain, with nothing left of cTitle1, cTitle2 and
    // the rest.
    const QString path = data.filePath(QStringLiteral("report/Same.sta"));
    ReportAnalysis first = analysisFor(2, 3, d("2024-03-29"), d("2024-03-31"));
    first.records = {{QStringLiteral("A"), 0, d("2024-03-31")},
                     {QStringLiteral("B"), 1, d("2024-03-30")},
                     {QStringLiteral("C"), 2, d("2024-03-29")}};
    first.buildPeriodLabels();
    first.countRecords();
    QVERIFY(first.writeStatistics(path));
    {
        // Qt keeps read settings files cached per path; the second write must not merge into them.
        QSettings seen(path, QSettings::IniFormat);
        QCOMPARE(seen.value(QStringLiteral("vbox")).toInt(), 3);
        QVERIFY(seen.contains(QStringLiteral("cTitle2")));
    }
    // reportKind 1 gives the User title; the all-data kind gives one period labelled from start to
    // end.
    ReportAnalysis second = analysisFor(0, 1, d("2001-01-01"), d("2024-03-31"), 1);
    second.records = {{QStringLiteral("0007"), 2, d("2024-03-31")}};
    second.buildPeriodLabels();
    second.countRecords();
    QVERIFY(second.writeStatistics(path));

    const QJsonObject ini = readIniWithPython(path);
    // QJsonObject returns its keys sorted, hence this order.
    QCOMPARE(ini.keys(), QStringList({"General/cPeriodName0", "General/cTitle0", "General/cValue0", "General/hbox",
                                      "General/vbox"}));
    QCOMPARE(ini.value(QStringLiteral("General/vbox")).toString(), QStringLiteral("1"));
    QCOMPARE(ini.value(QStringLiteral("General/hbox")).toString(), QStringLiteral("1"));
    QCOMPARE(ini.value(QStringLiteral("General/cTitle0")).toString(), QStringLiteral("User: 0007 (All Data Report)"));
    QCOMPARE(ini.value(QStringLiteral("General/cPeriodName0")).toString(), QStringLiteral("01/01/01-24/03/31"));
    // One result-2 record in the single period.
    QCOMPARE(ini.value(QStringLiteral("General/cValue0")).toString(), QStringLiteral("0,0,1"));
}

// Runs every slot of the class; the moc include supplies the meta-object of a QObject class
// defined in this .cpp.
QTEST_MAIN(TestReportsAnalysis)
#include "test_reports_analysis.moc"
