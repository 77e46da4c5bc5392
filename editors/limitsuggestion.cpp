/*
 * Works out suggested pass and fail limits for a test point from its grouped readings. readTallies
 * fills one list of tallies per test point from a single query. suggest then counts the stored
 * results, narrows the tallies to the baseline with baselineOf, and takes the mean and deviation.
 * It works out the chosen method's figures with logMeanAndDeviation or percentile, rounds them and
 * checks them against the limit range, and judges the tallies with judge. Each tally stands for
 * count records with one reading and one result, so every sum here is weighted by count.
 */
#include "limitsuggestion.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>

namespace LimitSuggestion {

// For example, tallies of 10 ×3 and 20 ×1 give n 4 and mean 12.5; the squares come to 3 × 6.25 +
// 56.25 = 75, so the deviation is sqrt(75 / 3) = 5.
std::pair<double, double> meanAndDeviation(const QVector<Tally> &tallies)
{
    qint64 n = 0;
    // Summed in extended precision: a year of readings near the top of the meter's range would
    // otherwise lose the units a mean is rounded to.
    long double sum = 0;
    for (const Tally &t : tallies) {
        n += t.count;
        sum += static_cast<long double>(t.rlu) * t.count;
    }
    if (n == 0)
        return {0.0, 0.0};
    const long double mean = sum / n;
    if (n < 2)
        return {double(mean), 0.0};
    long double squares = 0;
    for (const Tally &t : tallies) {
        const long double d = t.rlu - mean;
        squares += d * d * t.count;
    }
    // This is reached only with n of at least 2, so the n - 1 divisor is never zero.
    return {double(mean), double(std::sqrt(squares / (n - 1)))};
}

// Both bounds are inclusive, so with lower 100 and upper 300 the readings 100, 200 and 300 give
// one pass, one caution and one fail.
Counts judge(const QVector<Tally> &tallies, qint64 lower, qint64 upper)
{
    Counts c;
    for (const Tally &t : tallies) {
        if (t.rlu <= lower)
            c.pass += t.count;
        else if (t.rlu >= upper)
            c.fail += t.count;
        else
            c.caution += t.count;
    }
    return c;
}

// For example, readings 10 and 1000 have a mean log of ln 100 ≈ 4.605, and exp of that gives the
// geometric mean of 100.
std::pair<double, double> logMeanAndDeviation(const QVector<Tally> &tallies)
{
    qint64 n = 0;
    long double sum = 0;
    for (const Tally &t : tallies) {
        n += t.count;
        sum += std::log(static_cast<long double>(std::max<qint64>(t.rlu, 1))) * t.count;
    }
    if (n == 0)
        return {0.0, 0.0};
    const long double mean = sum / n;
    if (n < 2)
        return {double(mean), 0.0};
    long double squares = 0;
    for (const Tally &t : tallies) {
        const long double d = std::log(static_cast<long double>(std::max<qint64>(t.rlu, 1))) - mean;
        squares += d * d * t.count;
    }
    return {double(mean), double(std::sqrt(squares / (n - 1)))};
}

double percentile(const QVector<Tally> &tallies, double p)
{
    QVector<std::pair<qint64, qint64>> sorted;  // reading, count
    qint64 n = 0;
    for (const Tally &t : tallies) {
        // Zero-count tallies are dropped so that they cannot hold a rank.
        if (t.count > 0) {
            sorted.append({t.rlu, t.count});
            n += t.count;
        }
    }
    if (n == 0)
        return 0;
    std::sort(sorted.begin(), sorted.end());
    // The reading at rank k (0-based) of the ascending list.
    const auto at = [&sorted](qint64 k) {
        qint64 seen = 0;
        for (const auto &[rlu, count] : sorted) {
            seen += count;
            if (k < seen)
                return rlu;
        }
        return sorted.last().first;
    };
    // For example, with readings 10, 20, 30, 40 and p 75, the position is 3 × 0.75 = 2.25, so
    // below is 2, share is 0.25, and the result is 30 + 0.25 × 10 = 32.5.
    const double position = double(n - 1) * std::clamp(p, 0.0, 100.0) / 100.0;
    const auto below = qint64(std::floor(position));
    const double share = position - double(below);
    const double low = double(at(below));
    // The rank below + 1 is read only when share is above 0, which means the position is under n -
    // 1, so that rank exists.
    return share > 0 ? low + share * (double(at(below + 1)) - low) : low;
}

QVector<Tally> baselineOf(const QVector<Tally> &tallies, Baseline baseline)
{
    if (baseline == Baseline::All)
        return tallies;
    QVector<Tally> pass;
    for (const Tally &t : tallies) {
        // Result code 0 is the one that suggest counts as pass.
        if (t.result == 0)
            pass.append(t);
    }
    return pass;
}

Suggestion suggest(const QVector<Tally> &tallies, Method method, Baseline baseline)
{
    Suggestion s;
    s.method = method;
    s.baseline = baseline;
    for (const Tally &t : tallies) {
        s.records += t.count;
        // Codes 0, 1 and 2 are pass, caution and fail; any other code is counted in records only.
        switch (t.result) {
        case 0:
            s.stored.pass += t.count;
            break;
        case 1:
            s.stored.caution += t.count;
            break;
        case 2:
            s.stored.fail += t.count;
            break;
        default:
            break;
        }
    }
    const QVector<Tally> base = baselineOf(tallies, baseline);
    for (const Tally &t : base)
        s.baselineRecords += t.count;
    const auto [mean, deviation] = meanAndDeviation(base);
    s.mean = mean;
    s.deviation = deviation;
    // Too few baseline records still leaves the mean and deviation filled in, with both limits at
    // 0.
    if (s.baselineRecords < minimumRecords) {
        s.verdict = Verdict::TooFewRecords;
        return s;
    }
    switch (method) {
    case Method::MeanSd:
        s.lowerFigure = mean;
        s.upperFigure = mean + 3 * deviation;
        break;
    case Method::LogMeanSd: {
        const auto [logMean, logDeviation] = logMeanAndDeviation(base);
        s.lowerFigure = std::exp(logMean);
        s.upperFigure = std::exp(logMean + 3 * logDeviation);
        break;
    }
    case Method::Percentile50:
    case Method::Percentile75:
        s.lowerFigure = percentile(base, method == Method::Percentile50 ? 50 : 75);
        s.upperFigure = percentile(base, 99);
        break;
    }
    // Half away from zero, as a person rounding by hand would.
    const double lower = std::round(s.lowerFigure);
    const double upper = std::round(s.upperFigure);
    // The rounded figure is checked, so 9999.4 rounds to 9999 and is accepted, while 9999.5 rounds
    // to 10000 and is refused.
    if (upper > highestLimit) {
        s.verdict = Verdict::UpperAboveRange;
        return s;
    }
    // The program editor stores a lower limit typed as 0 as 1; a suggestion follows the same rule.
    s.lower = std::max(lowestLimit, int(lower));
    s.upper = int(upper);
    // For example, a lower figure of 0.3 is raised to 1 while an upper figure of 1.2 rounds to 1,
    // which leaves no caution band, so both limits are set back to 0.
    if (s.upper <= s.lower) {
        s.verdict = Verdict::NoSpread;
        s.lower = s.upper = 0;
        return s;
    }
    s.verdict = Verdict::Suggested;
    // Every tally is judged, not only the baseline, so these counts cover the same records as
    // stored.
    s.suggested = judge(tallies, s.lower, s.upper);
    return s;
}

bool readTallies(const QSqlDatabase &db, const QDate &from, const QDate &to,
                 QHash<TestPoint, QVector<Tally>> *tallies, QString *error)
{
    // Cleared first, so a failed query leaves an empty map.
    tallies->clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Plain SQL that every backend answers the same way; the dates compare as text "yyyy-MM-dd".
    query.prepare(QStringLiteral("select Location, Surface, RLU, Result, count(*) from value "
                                 "where TestDate between ? and ? and RLU is not null "
                                 "group by Location, Surface, RLU, Result"));
    query.addBindValue(from.toString(Qt::ISODate));
    query.addBindValue(to.toString(Qt::ISODate));
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    QString location;
    QString surface;
    QVector<Tally> *current = nullptr;
    while (query.next()) {
        // Rows of one test point mostly come together; the list is looked up only when it changes.
        const QString l = query.value(0).toString();
        const QString s = query.value(1).toString();
        // A test point whose rows come apart still lands in the same list, because the hash is
        // keyed by Location and Surface.
        if (!current || l != location || s != surface) {
            location = l;
            surface = s;
            current = &(*tallies)[TestPoint(location, surface)];
        }
        // The query's columns 2 to 4 are the reading, the result code and the count.
        current->append(Tally{query.value(2).toLongLong(), query.value(3).toInt(), query.value(4).toLongLong()});
    }
    return true;
}

}
