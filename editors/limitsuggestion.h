#pragma once
#include <QDate>
#include <QHash>
#include <QString>
#include <QVector>
#include <utility>

class QSqlDatabase;

// Limits for a test point from its own records: pass at or below the mean, fail at or above the
// mean plus three standard deviations. The arithmetic is kept apart from the window so that it can
// be checked against hand-computed figures.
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

enum class Verdict {
    Suggested,
    TooFewRecords,
    UpperAboveRange,  // mean + 3 SD rounds above the highest limit the meter takes
    NoSpread,         // the readings vary too little for an upper limit above the lower one
};

struct Suggestion
{
    qint64 records = 0;
    double mean = 0;
    double deviation = 0;  // sample standard deviation (n - 1)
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

Suggestion suggest(const QVector<Tally> &tallies);

// Tallies of every test point (Location, Surface) with records dated from..to (both included),
// read with one grouped query. False when the query fails.
using TestPoint = std::pair<QString, QString>;
bool readTallies(const QSqlDatabase &db, const QDate &from, const QDate &to,
                 QHash<TestPoint, QVector<Tally>> *tallies, QString *error = nullptr);

}
