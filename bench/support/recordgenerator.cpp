/*
 * Fills a SQLite data.db with synthetic record sets through the C API, each method adding one kind
 * of set. The methods on the generator share the open connection and the last error message. Each
 * failing SQLite call goes through fail(), which stores the message and returns false so a method
 * can return it directly. The sets that draw rows in C++ (readings, spread) first build every row
 * in memory, sort it chronologically and then insert it inside one explicit transaction with a
 * reused prepared statement; listing and decade instead let one recursive SQL statement produce
 * all rows.
 */
#include "recordgenerator.h"

#include <QDate>
#include <QTime>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// A prepared statement finalized when it goes out of scope, with the binding the sets use.
struct Statement
{
    // Owned handle; copying is deleted so that only one object ever finalizes it.
    sqlite3_stmt *st = nullptr;
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
    ~Statement() { sqlite3_finalize(st); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int i, const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because bytes is destroyed
        // when bind returns.
        sqlite3_bind_text(st, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, int value) { sqlite3_bind_int(st, i, value); }
    // Runs it once with what is bound and makes it ready for the next row.
    bool step()
    {
        // Only SQLITE_DONE counts as success, which an insert returns. The reset keeps the current
        // bindings, so a caller only rebinds the values that change.
        const bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        return done;
    }
};

QString locationName(int i)
{
    static const char *kinds[] = {"Kitchen", "Cold room", "Bakery", "Line", "Hall", "Sink"};
    // The kind cycles with i and the number is zero-padded to three digits, e.g. i = 7 gives "Cold
    // room 007".
    return QStringLiteral("%1 %2").arg(QLatin1String(kinds[i % 6])).arg(i, 3, 10, QLatin1Char('0'));
}

QString userName(int i)
{
    return QStringLiteral("User%1").arg(i, 2, 10, QLatin1Char('0'));
}

QString pointName(int point)
{
    return QStringLiteral("Test point %1").arg(point + 1, 3, 10, QLatin1Char('0'));
}

QString timeOfDay(int second)
{
    // Splits seconds since midnight into hours, minutes and seconds, e.g. 3725 gives "01:02:05".
    return QStringLiteral("%1:%2:%3")
        .arg(second / 3600, 2, 10, QLatin1Char('0'))
        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

// Rows drawn at random moments, put in the meter's (chronological) order as a synchronisation
// stores them.
template <typename Row>
void sortChronologically(std::vector<Row> &rows)
{
    // Orders by day first and only then by second of the day, which matches the order of the dates
    // and times stored.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.day != b.day ? a.day < b.day : a.second < b.second;
    });
}

} // namespace

RecordGenerator::RecordGenerator(const QString &file)
{
    // sqlite3_open normally hands back a handle even when it fails, so fail() can read the reason
    // from it.
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        fail();
}

RecordGenerator::~RecordGenerator()
{
    sqlite3_close(db);
}

bool RecordGenerator::fail()
{
    // A null handle means SQLite could not even allocate the connection, so there is no message to
    // ask it for.
    message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    return false;
}

bool RecordGenerator::run(const QString &sql)
{
    // The || runs fail() only when sqlite3_exec did not return SQLITE_OK, so a failure records the
    // message and yields false.
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK || fail();
}

bool RecordGenerator::makeOlder()
{
    QString script;
    // IF EXISTS lets the script run on a file that already lacks some of these objects;
    // sqlite3_exec runs the statements in order and stops at the first error.
    for (const char *name : {"value_summary_insert", "value_summary_delete", "value_summary_update_old",
                             "value_summary_update_new", "value_daily_insert", "value_daily_delete"})
        script += QStringLiteral("DROP TRIGGER IF EXISTS %1;\n").arg(QLatin1String(name));
    for (const char *name : {"value_daily", "value_terms", "value_summary_state", "value_monthly", "value_monthly_state"})
        script += QStringLiteral("DROP TABLE IF EXISTS %1;\n").arg(QLatin1String(name));
    for (const char *name : {"value_identity", "value_chronology", "value_location", "value_user", "value_plan"})
        script += QStringLiteral("DROP INDEX IF EXISTS %1;\n").arg(QLatin1String(name));
    return run(script);
}

bool RecordGenerator::uploads(qint64 n)
{
    constexpr int users = 20;
    constexpr int plans = 50;
    constexpr int locations = 300;
    constexpr int surfaces = 12;
    constexpr int meters = 4;
    constexpr int days = 731;
    const QDate firstDay(2024, 1, 1);

    // The begin ends the cleanup script, so that the reference rows and all the records go into
    // one transaction committed at the end.
    if (!run(QStringLiteral("delete from value; delete from userid; delete from plan; delete from program; begin;")))
        return false;
    Statement user(db, "insert into userid values (?1, '')");
    for (int i = 1; i <= users; ++i) {
        user.bind(1, userName(i));
        user.step();
    }
    Statement program(db, "insert into program values (?1, ?2, '150', '300', '')");
    for (int i = 1; i <= locations; ++i) {
        program.bind(1, locationName(i));
        program.bind(2, QStringLiteral("Surface %1").arg(i % surfaces));
        program.step();
    }
    Statement plan(db, "insert into plan values (?1, '1,2,3')");
    for (int i = 1; i <= plans; ++i) {
        plan.bind(1, QStringLiteral("Plan%1").arg(i));
        plan.step();
    }

    Statement insert(db, "insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                         "Lower_ID, Upper_ID, TestTime, TestDate) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                         "?11, ?12)");
    std::mt19937 rng(20240101);
    // Seconds between consecutive records. With n = 10,000,000 it is 731 * 86400 / n = 6.31584 s,
    // so record 1,000,000 lands at second 6,315,840, which is day 73 (2024-03-14) at 02:24:00.
    const double spacing = double(days) * 86400.0 / double(n);
    std::uniform_int_distribution<int> userOf(1, users), planOf(1, plans), locationOf(1, locations),
        meterOf(1, meters);
    std::uniform_int_distribution<int> percent(0, 99), rlu(0, 2000);
    for (qint64 i = 0; i < n; ++i) {
        const qint64 second = qint64(double(i) * spacing);
        const QDate date = firstDay.addDays(second / 86400);
        const QTime time = QTime(0, 0).addSecs(int(second % 86400));
        // Drawn in this order, so that the set stays the one earlier figures were taken on.
        const int location = locationOf(rng);
        const int p = percent(rng);
        // Meter serial numbers 0x100001 to 0x100004.
        insert.bind(1, 0x100000 + meterOf(rng));
        insert.bind(2, userName(userOf(rng)));
        insert.bind(3, planOf(rng));
        insert.bind(4, location);
        insert.bind(5, locationName(location));
        insert.bind(6, QStringLiteral("Surface %1").arg(location % surfaces));
        // p < 80 gives 0, 80 to 91 gives 1 and 92 to 99 gives 2: 80, 12 and 8 per cent.
        insert.bind(7, p < 80 ? 0 : p < 92 ? 1 : 2);
        insert.bind(8, rlu(rng));
        insert.bind(9, 150);
        insert.bind(10, 300);
        insert.bind(11, time.toString(QStringLiteral("HH:mm:ss")));
        insert.bind(12, date.toString(QStringLiteral("yyyy-MM-dd")));
        if (!insert.step())
            return fail();
    }
    return run(QStringLiteral("commit"));
}

bool RecordGenerator::listing(qint64 n)
{
    // n fills %1 both as the row bound and in the day formula. The integer division i * 731 / n
    // puts row n - 1 on day 730, and the time of day comes from i alone, so it repeats every
    // 86,400 rows.
    return run(QStringLiteral(
                   "BEGIN;\n"
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1),\n"
                   "r(i, h) AS (SELECT i, (i * 2654435761) % 4294967291 FROM n)\n"
                   "INSERT INTO value SELECT\n"
                   "  i % 65536,\n"
                   "  CASE WHEN h % 20 < 4 THEN '操作员' || (h % 20) ELSE 'User' || printf('%02d', h % 20) END,\n"
                   "  h % 50 + 1,\n"
                   "  h % 300 + 1,\n"
                   "  CASE WHEN h % 3 = 0 THEN '车间' || printf('%03d', h % 300) ELSE 'Kitchen ' || printf('%03d', h % "
                   "300) END,\n"
                   "  'Surface ' || (h % 12),\n"
                   "  CASE WHEN h % 100 < 80 THEN 0 WHEN h % 100 < 95 THEN 1 ELSE 2 END,\n"
                   "  h % 9000,\n"
                   "  150,\n"
                   "  300,\n"
                   "  printf('%02d:%02d:%02d', (i / 3600) % 24, (i / 60) % 60, i % 60),\n"
                   "  date('2024-01-01', '+' || (i * 731 / %1) || ' days'),\n"
                   "  CASE WHEN i % 40 = 0 THEN 'wiped, re-tested' ELSE NULL END\n"
                   "FROM r;\n"
                   "COMMIT;\n")
                   .arg(n));
}

bool RecordGenerator::decade(qint64 n)
{
    // Plain concatenation: the SQL's own % signs must not meet QString::arg().
    const QString rows = QString::number(n - 1);
    // Seconds between records over 3652 days, with six decimals. For n = 10,000,000 it is 31.55328
    // s, so the day offset i * spacing / 86400 reaches 3651 on the last row.
    const QString spacing = QString::number(3652.0 * 86400.0 / double(n), 'f', 6);
    // The counter runs while i < n - 1, so i takes the values 0 to n - 1, which gives n rows.
    // time() of the whole seconds keeps only the time of day.
    return run(QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < ") + rows
               + QStringLiteral(") INSERT INTO value SELECT 1048577 + i % 4, printf('User%02d', 1 + abs(random() % "
                                "20)), 1 + abs(random() % 50), 1, printf('Location %03d', 1 + abs(random() % 300)), "
                                "'Surface', CASE WHEN abs(random() % 100) < 80 THEN 0 WHEN abs(random() % 100) < 60 "
                                "THEN 1 ELSE 2 END, 100, 150, 300, time(CAST(i * ")
               + spacing
               + QStringLiteral(" AS INTEGER), 'unixepoch'), date('2015-01-01', printf('+%d days', CAST(i * ")
               + spacing + QStringLiteral(" / 86400 AS INTEGER))), NULL FROM c;\n"));
}

bool RecordGenerator::readings(qint64 n)
{
    std::mt19937 random(readingsSeed);
    std::vector<double> level(readingPoints);
    // Each point's typical level is drawn uniformly in log space between 10 and 200 RLU, and the
    // normal spread of 0.7 is added in log space too, which gives the long upper tail.
    std::uniform_real_distribution<double> levels(std::log(10.0), std::log(200.0));
    for (double &l : level)
        l = levels(random);
    std::normal_distribution<double> spread(0.0, 0.7);
    // 2023-01-01 to 2024-12-31 inclusive gives 731 days.
    const int days = int(readingsFirstDay().daysTo(readingsLastDay())) + 1;
    struct Row
    {
        int day;
        int second;
        int point;
        int rlu;
    };
    // All n rows are held in memory so they can be sorted before the insert.
    std::vector<Row> rows(n);
    for (Row &r : rows) {
        // The draws for each row are taken in a fixed order, so changing that order changes the
        // whole set for the same seed.
        r.day = int(random() % days);
        r.second = int(random() % 86400);
        r.point = int(random() % readingPoints);
        r.rlu = int(std::min(16777215.0, std::exp(level[r.point] + spread(random))));
    }
    sortChronologically(rows);
    if (!run(QStringLiteral("begin")))
        return false;
    Statement program(db, "insert into program values (?1, 'Surface', '100', '500', '')");
    for (int p = 0; p < readingPoints; ++p) {
        program.bind(1, pointName(p));
        if (!program.step())
            return fail();
    }
    Statement insert(db, "insert into value values (?1, 'U1', 1, ?2, ?3, 'Surface', ?4, ?5, 100, 500, ?6, ?7, '')");
    int index = 0;
    for (const Row &r : rows) {
        // The index is incremented first, so serials start at 1 and wrap to 0 at every multiple of
        // 2000.
        insert.bind(1, ++index % 2000);
        insert.bind(2, r.point + 1);
        insert.bind(3, pointName(r.point));
        // Matches the programs' limits of 100 and 500: up to 100 gives result 0, below 500 gives
        // 1, and anything higher gives 2.
        insert.bind(4, r.rlu <= 100 ? 0 : r.rlu < 500 ? 1 : 2);
        insert.bind(5, r.rlu);
        insert.bind(6, timeOfDay(r.second));
        insert.bind(7, readingsFirstDay().addDays(r.day).toString(Qt::ISODate));
        if (!insert.step())
            return fail();
    }
    return run(QStringLiteral("commit"));
}

bool RecordGenerator::spread(qint64 n, const QDate &first, const QDate &last, int serialWrap)
{
    std::mt19937 random(spreadSeed);
    const int days = int(first.daysTo(last)) + 1;
    struct Row
    {
        int day;
        int second;
        int location;
        int user;
        int plan;
        int result;
    };
    std::vector<Row> rows(n);
    for (Row &r : rows) {
        r.day = int(random() % days);
        r.second = int(random() % 86400);
        r.location = int(random() % 300);
        r.user = int(random() % 20);
        r.plan = int(random() % 12);
        const unsigned roll = random() % 100;
        // roll < 80 gives 0, 80 to 92 gives 1 and 93 to 99 gives 2: 80, 13 and 7 per cent.
        r.result = roll < 80 ? 0 : roll < 93 ? 1 : 2;
    }
    sortChronologically(rows);
    if (!run(QStringLiteral("begin")))
        return false;
    Statement insert(db, "insert into value values (?1, ?2, ?3, ?4, ?5, 'Surface', ?6, ?7, 100, 500, ?8, ?9, '')");
    int index = 0;
    for (const Row &r : rows) {
        ++index;
        // With serialWrap = 2000 the 2000th record gets 0 and the 2001st gets 1; with 0 the index
        // keeps counting.
        insert.bind(1, serialWrap > 0 ? index % serialWrap : index);
        // User numbers are zero-padded to four digits, e.g. user 0 is stored as "0001".
        insert.bind(2, QStringLiteral("%1").arg(r.user + 1, 4, 10, QLatin1Char('0')));
        insert.bind(3, r.plan + 1);
        insert.bind(4, r.location + 1);
        // Location names reuse the test point names, so location 0 is "Test point 001".
        insert.bind(5, pointName(r.location));
        insert.bind(6, r.result);
        // RLU is derived from the time of day, so it ranges from 50 to 949.
        insert.bind(7, 50 + int(r.second % 900));
        insert.bind(8, timeOfDay(r.second));
        insert.bind(9, first.addDays(r.day).toString(Qt::ISODate));
        if (!insert.step())
            return fail();
    }
    return run(QStringLiteral("commit"));
}
