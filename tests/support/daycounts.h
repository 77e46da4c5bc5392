/*
 * Builds six SQL statements that check the kept tables value_daily, value_terms and value_monthly
 * against the same figures counted again from table value. For each kind (0 Location, 1 UserID, 2
 * PlanName) one SELECT groups the records by day, or by month, and by key, and the three are
 * joined with UNION ALL. Each kept table is compared with its recount through EXCEPT in both
 * directions, so a row missing from either side, or differing in any column, raises a count above
 * 0.
 */
#pragma once
// The per-day and per-month counts (value_daily, value_terms, value_monthly) against a plain
// GROUP BY over the records, on data.db.
#include <QString>
#include <QStringList>

namespace DayCounts {

// Statements that each count the rows where the kept counts and the records disagree, both
// ways: every one must come to 0.
inline QStringList disagreements()
{
    // The index into this array is the Kind value, so Kind 1 rows are grouped and keyed by UserID.
    static const char *const columns[] = {"Location", "UserID", "PlanName"};
    QString byRecords;
    for (int kind = 0; kind < 3; ++kind) {
        if (kind)
            byRecords += QStringLiteral(" UNION ALL ");
        // A NULL date or key is grouped and compared as ''. Other takes every result that is not
        // an integer from 0 to 2: an integer 3 counts there, and so does a text '1', which is not
        // a Caution. GROUP BY 2, 3 groups by position, that is by TestDate and Key.
        byRecords += QStringLiteral("SELECT %1 AS Kind, ifnull(TestDate, '') AS TestDate, ifnull(%2, '') AS Key, "
                                    "sum(typeof(Result) = 'integer' AND Result = 0) AS Pass, "
                                    "sum(typeof(Result) = 'integer' AND Result = 1) AS Caution, "
                                    "sum(typeof(Result) = 'integer' AND Result = 2) AS Fail, "
                                    "sum(typeof(Result) <> 'integer' OR Result NOT BETWEEN 0 AND 2) AS Other "
                                    "FROM value GROUP BY 2, 3")
                         .arg(kind)
                         .arg(QLatin1String(columns[kind]));
    }
    // Wrapping the union makes it a single operand, so that "daily EXCEPT byRecords" cannot be
    // parsed as (daily EXCEPT first part) UNION ALL the other parts.
    byRecords = QStringLiteral("SELECT * FROM (%1)").arg(byRecords);
    const QString daily = QStringLiteral("SELECT Kind, TestDate, Key, Pass, Caution, Fail, Other FROM value_daily");
    const QString terms = QStringLiteral("SELECT Kind, Key, Days FROM value_terms");
    // byRecords has one row per kind, day and key, so counting its rows gives the number of days:
    // a user with records on 3 dates gets Days 3.
    const QString termsByRecords = QStringLiteral("SELECT Kind, Key, count(*) FROM (%1) GROUP BY 1, 2").arg(byRecords);
    // The per-month counts: the records of each month of days written as a date, and the month's
    // last day with a fail ('' without one).
    QString monthsByRecords;
    for (int kind = 0; kind < 3; ++kind) {
        if (kind)
            monthsByRecords += QStringLiteral(" UNION ALL ");
        // substr keeps the first seven characters, the year and month. Dates that are not text of
        // the form digits-digits-digits are left out here, although the daily recount keeps them.
        // In the max, days without a fail give '', which sorts below any date, so a month with no
        // fail yields ''.
        monthsByRecords += QStringLiteral(
                               "SELECT %1, substr(TestDate, 1, 7), ifnull(%2, ''), "
                               "sum(typeof(Result) = 'integer' AND Result = 0), "
                               "sum(typeof(Result) = 'integer' AND Result = 1), "
                               "sum(typeof(Result) = 'integer' AND Result = 2), "
                               "sum(typeof(Result) <> 'integer' OR Result NOT BETWEEN 0 AND 2), "
                               "max(CASE WHEN typeof(Result) = 'integer' AND Result = 2 THEN TestDate ELSE '' END) "
                               "FROM value WHERE typeof(TestDate) = 'text' "
                               "AND TestDate GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' GROUP BY 2, 3")
                               .arg(kind)
                               .arg(QLatin1String(columns[kind]));
    }
    monthsByRecords = QStringLiteral("SELECT * FROM (%1)").arg(monthsByRecords);
    const QString monthly
        = QStringLiteral("SELECT Kind, Month, Key, Pass, Caution, Fail, Other, LastFail FROM value_monthly");
    // The list runs daily, terms, monthly, and each pair checks recount-minus-kept and then
    // kept-minus-recount. The second statement of each pair swaps the operands through %2 and %1.
    return {QStringLiteral("SELECT count(*) FROM (%1 EXCEPT %2)").arg(byRecords, daily),
            QStringLiteral("SELECT count(*) FROM (%2 EXCEPT %1)").arg(byRecords, daily),
            QStringLiteral("SELECT count(*) FROM (%1 EXCEPT %2)").arg(terms, termsByRecords),
            QStringLiteral("SELECT count(*) FROM (%2 EXCEPT %1)").arg(terms, termsByRecords),
            QStringLiteral("SELECT count(*) FROM (%1 EXCEPT %2)").arg(monthsByRecords, monthly),
            QStringLiteral("SELECT count(*) FROM (%2 EXCEPT %1)").arg(monthsByRecords, monthly)};
}

}
