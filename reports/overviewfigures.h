#pragma once
#include "store/sitefigures.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// What the Overview shows for a range of days: the pass rate per month, for the whole site and
// for one chosen plan or location; the test points that fail most often; the meters' last
// synchronisations. Read with two grouped questions per range (locations and plans by month);
// choosing another plan or location only picks from what was read.
class OverviewFigures
{
public:
    struct Counts
    {
        qint64 pass = 0;
        qint64 caution = 0;
        qint64 fail = 0;
        qint64 n() const { return pass + caution + fail; }
        // Pass records of all; nothing for a month without records ("no data", never 0 %).
        std::optional<double> passRate() const
        {
            return n() > 0 ? std::optional<double>(double(pass) / double(n())) : std::nullopt;
        }
    };
    struct Month
    {
        QDate first;  // its first day
        Counts all;
        Counts chosen;
    };
    struct TestPoint
    {
        QString location;
        qint64 n = 0;
        qint64 fails = 0;
        QDate lastFail;
        double rate() const { return n > 0 ? double(fails) / double(n) : 0; }
    };
    // A plan or a location to set beside the whole site.
    struct Choice
    {
        int kind = -1;  // ValueSummary::Location or ValueSummary::Plan; -1 for none
        QVariant key;
        bool isEmpty() const { return kind < 0; }
        bool operator==(const Choice &other) const;
    };
    // Open and overdue follow-ups, where the database keeps follow-ups.
    struct FollowUps
    {
        qint64 open = 0;
        qint64 overdue = 0;
    };
    // Hook for the follow-ups: set by whoever keeps them, read by the Overview. While it is empty
    // (no follow-ups in this program) the Overview shows no follow-up line.
    static std::function<std::optional<FollowUps>(const QSqlDatabase &)> &followUpReader();

    // Reads the figures of [first, last]. False on a database error.
    bool read(const QSqlDatabase &db, const QDate &first, const QDate &last);
    // Picks the plan or location beside the whole site from the figures read.
    void choose(const Choice &choice);

    QDate first;
    QDate last;
    SiteFigures::Source source = SiteFigures::Source::Records;
    QList<Month> months;  // oldest first, every month of the range
    Choice chosen;
    QList<TestPoint> worst;  // at most ten, the highest fail rate first
    QList<SiteFigures::Synchronisation> synchronisations;
    std::optional<FollowUps> followUps;
    // The locations and plans with records in the range, for choosing.
    QList<Choice> choices;

    static constexpr int WorstCount = 10;
    // "Plan: 3", "Location: Drain", as the reports name their groups.
    static QString choiceText(const Choice &choice);

private:
    QList<SiteFigures::MonthKey> locationRows;
    QList<SiteFigures::MonthKey> planRows;
};
