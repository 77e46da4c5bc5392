#pragma once
#include <QDate>
#include <QString>

struct sqlite3;

// The records the benchmarks measure on, written into a data.db with SQLite's own API. Every data
// set comes out the same on every run (fixed seeds and formulas; the ten-year set alone draws with
// SQLite's random(), only its proportions fixed), so two runs' figures compare.
//
// Each call adds its records in one transaction to whatever the file holds; false and error()
// when SQLite refused something.
class RecordGenerator
{
public:
    explicit RecordGenerator(const QString &file);
    ~RecordGenerator();
    RecordGenerator(const RecordGenerator &) = delete;
    RecordGenerator &operator=(const RecordGenerator &) = delete;

    QString error() const { return message; }

    // Runs SQL statements as they are (a schema, say).
    bool run(const QString &sql);

    // Takes away what an older installation's data.db lacks: the indexes of table value, the
    // per-day counts and the triggers that keep them.
    bool makeOlder();

    // The record page's set, replacing every record, user, program and plan: n records in upload
    // order spread evenly over 2024-01-01 .. 2025-12-31, 4 meters, 20 users, 50 plans and 300
    // locations with a program each.
    bool uploads(qint64 n);

    // The listings' set (table export, record PDF): n records over two years from a fixed formula,
    // 300 locations (a third with Chinese names), 20 users, results 80/15/5 per cent and every 40th
    // record with a note holding a comma.
    bool listing(qint64 n);

    // An older installation's decade: n records over ten years from 2015 at 300 locations, 20
    // users and 50 plans in upload (date) order.
    bool decade(qint64 n);

    // Readings spread like swabs of cleaned surfaces, for the limit suggestions: n records over
    // 2023 and 2024 at 300 test points with a program each (limits 100/500), mostly tens to a few
    // hundred RLU, each point with its own level, and a long tail of dirty ones.
    bool readings(qint64 n);
    static constexpr unsigned readingsSeed = 20240612;
    static constexpr int readingPoints = 300;
    static QDate readingsFirstDay() { return QDate(2023, 1, 1); }
    static QDate readingsLastDay() { return QDate(2024, 12, 31); }

    // The report analysis's set (over 2015 .. 2024) and the server comparison's (over 2023 and
    // 2024): n records at random moments from first to last, stored in the meter's order, at 300
    // locations, 20 users and 12 plans, results 80/13/7 per cent. The meter's index numbers count
    // from 1 and start again at serialWrap (0: never, as a server holds each record once).
    bool spread(qint64 n, const QDate &first, const QDate &last, int serialWrap);
    static constexpr unsigned spreadSeed = 20240331;

private:
    bool fail();

    sqlite3 *db = nullptr;
    QString message;
};
