#pragma once
#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>
#include <utility>

class QSqlDatabase;

// Limits for a test point from its own records, on a baseline of all its records or of its Pass
// records only: pass at or below the mean and fail at or above the mean plus three standard
// deviations, of the readings or of their logarithms (ATP readings are skewed: a few high ones pull
// the plain figures up), or pass at or below the 50th or 75th percentile and fail at or above the
// 99th. The arithmetic is kept apart from the window so that it can be checked against
// hand-computed figures.
namespace LimitSuggestion {

// Below this many records in the range the mean and the spread say too little to set limits on.
constexpr int minimumRecords = 20;
// The program editor's limit range.
constexpr int lowestLimit = 1;
constexpr int highestLimit = 9999;

// How many records of a test point had one RLU reading and one stored result.
struct Tally
{
    qint64 rlu = 0;
    int result = 0;
    qint64 count = 0;
};

struct Counts
{
    qint64 pass = 0;
    qint64 caution = 0;
    qint64 fail = 0;
    bool operator==(const Counts &) const = default;
};

// Which records the figures are taken from. Every record is judged under the suggested limits.
enum class Baseline { All, PassOnly };

enum class Method {
    MeanSd,        // mean / mean + 3 SD of the readings
    LogMeanSd,     // the same of ln(RLU), taken back: the geometric mean / times e^(3 SD)
    Percentile50,  // the 50th / the 99th percentile
    Percentile75,  // the 75th / the 99th percentile
};

enum class Verdict {
    Suggested,
    TooFewRecords,
    UpperAboveRange,  // the upper figure rounds above the highest limit the meter takes
    NoSpread,         // the readings vary too little for an upper limit above the lower one
};

struct Suggestion
{
    Method method = Method::MeanSd;
    Baseline baseline = Baseline::All;
    qint64 records = 0;   // all records of the range
    qint64 baselineRecords = 0;  // those the figures come from
    double mean = 0;       // of the baseline's readings
    double deviation = 0;  // sample standard deviation (n - 1) of the baseline's readings
    // The method's limits before rounding (meaningful unless too few records).
    double lowerFigure = 0;
    double upperFigure = 0;
    Verdict verdict = Verdict::TooFewRecords;
    int lower = 0;  // meaningful when verdict is Suggested
    int upper = 0;
    Counts stored;  // results as the meter judged them (other codes are not counted)
    Counts suggested;  // as the suggested limits would judge the readings
};

// Mean and sample standard deviation of the readings; the deviation is 0 for fewer than two.
// Two passes over the tallies, so that large readings with a small spread keep their precision.
std::pair<double, double> meanAndDeviation(const QVector<Tally> &tallies);

// Pass at or below lower, fail at or above upper, caution between.
Counts judge(const QVector<Tally> &tallies, qint64 lower, qint64 upper);

// Mean and sample standard deviation of ln(RLU); a reading of 0 counts as 1, the lowest limit.
std::pair<double, double> logMeanAndDeviation(const QVector<Tally> &tallies);

// The p-th percentile (0..100) of the readings: ascending, at position (n - 1) * p / 100, between
// two ranks in proportion (as a spreadsheet's PERCENTILE.INC). 0 without readings.
double percentile(const QVector<Tally> &tallies, double p);

// The tallies the figures come from.
QVector<Tally> baselineOf(const QVector<Tally> &tallies, Baseline baseline);

Suggestion suggest(const QVector<Tally> &tallies, Method method = Method::MeanSd, Baseline baseline = Baseline::All);

// Tallies of every test point (Location, Surface) with records dated from..to (both included),
// read with one grouped query. False when the query fails.
using TestPoint = std::pair<QString, QString>;
bool readTallies(const QSqlDatabase &db, const QDate &from, const QDate &to,
                 QHash<TestPoint, QVector<Tally>> *tallies, QString *error = nullptr);

}
