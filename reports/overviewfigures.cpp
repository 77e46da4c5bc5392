/*
 * Turns two grouped query results, locations by month and plans by month, into the Overview's
 * figures. read stores the range and the rows, and takes the synchronisations and, when the hook
 * is set, the follow-ups. It adds the location rows into site-wide monthly counts and per-location
 * test points, ranks the worst of these, and lists the available choices. Finally it re-applies
 * the current choice through choose. choose only recounts each Month's chosen figures from the
 * stored rows, so it relies on read having filled months, locationRows and planRows.
 */
#include "overviewfigures.h"

#include "store/valuesummary.h"

#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>

namespace {

// Only these integer and double types count as numbers; strings and every other type do not.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A stored 3 and a stored "3" are different values to the database, and so different groups.
bool sameKey(const QVariant &a, const QVariant &b)
{
    // An int 3 and the text "3" have the same toString() but differ in isNumber, so they are
    // different keys.
    return isNumber(a) == isNumber(b) && a.toString() == b.toString();
}

QDate monthStart(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

}

bool OverviewFigures::Choice::operator==(const Choice &other) const
{
    // Two empty choices are equal whatever their keys hold.
    return kind == other.kind && (kind < 0 || sameKey(key, other.key));
}

std::function<std::optional<OverviewFigures::FollowUps>(const QSqlDatabase &)> &OverviewFigures::followUpReader()
{
    // One function-local object serves the whole program. It stays empty until someone assigns it.
    static std::function<std::optional<FollowUps>(const QSqlDatabase &)> reader;
    return reader;
}

QString OverviewFigures::choiceText(const Choice &choice)
{
    if (choice.isEmpty())
        return QString();
    // The reports' own words for their groups.
    const QString prefix = choice.kind == ValueSummary::Plan ? QCoreApplication::translate("MainWindow", "Plan:")
                                                             : QCoreApplication::translate("MainWindow", "Location:");
    return prefix + QLatin1Char(' ') + choice.key.toString();
}

bool OverviewFigures::read(const QSqlDatabase &db, const QDate &firstDay, const QDate &lastDay)
{
    first = firstDay;
    last = lastDay;
    bool locationsOk = false;
    bool plansOk = false;
    // Only the location query is asked for the source.
    locationRows = SiteFigures::byMonth(db, ValueSummary::Location, first, last, &source, &locationsOk);
    planRows = SiteFigures::byMonth(db, ValueSummary::Plan, first, last, nullptr, &plansOk);
    synchronisations = SiteFigures::lastSynchronisations(db);
    // Cleared first, so that while the hook is empty no follow-ups from an earlier read remain.
    followUps.reset();
    if (followUpReader())
        followUps = followUpReader()(db);

    // Every location's records together are every record of the site.
    QHash<QString, Counts> all;
    QHash<QString, TestPoint> points;
    QHash<QString, QString> lastFails;  // "yyyy-MM-dd" compares as the dates do
    for (const SiteFigures::MonthKey &row : std::as_const(locationRows)) {
        // Counts are keyed by row.month, and months are looked up below by "yyyy-MM". Rows must
        // use that form to be counted.
        Counts &month = all[row.month];
        month.pass += row.pass;
        month.caution += row.caution;
        month.fail += row.fail;
        const QString location = row.key.toString();
        TestPoint &point = points[location];
        point.location = location;
        point.n += row.pass + row.caution + row.fail;
        point.fails += row.fail;
        // Rows without a fail date never create an entry, so a point that never failed keeps an
        // invalid lastFail.
        if (!row.lastFail.isEmpty()) {
            QString &lastFail = lastFails[location];
            if (row.lastFail > lastFail)
                lastFail = row.lastFail;
        }
    }
    for (auto it = lastFails.cbegin(); it != lastFails.cend(); ++it)
        points[it.key()].lastFail = QDate::fromString(it.value(), QStringLiteral("yyyy-MM-dd"));

    months.clear();
    // An invalid or reversed range leaves months empty.
    if (first.isValid() && last.isValid() && first <= last) {
        // Starting at the first day of first's month, and going while that day is not after last,
        // also covers a partial first and last month. From the 15th of one month to the 3rd of the
        // month two later gives three months.
        for (QDate month = monthStart(first); month <= last; month = month.addMonths(1)) {
            Month m;
            m.first = month;
            m.all = all.value(month.toString(QStringLiteral("yyyy-MM")));
            months.append(m);
        }
    }

    worst.clear();
    // A QHash iterates in no fixed order, so the sort below needs its full tie-break to give a
    // stable list.
    for (const TestPoint &point : std::as_const(points)) {
        // Records without a location are no test point one could go and clean.
        if (point.fails > 0 && !point.location.isEmpty())
            worst.append(point);
    }
    // Highest rate first; of equal rates the one with more fails, then by name, so the list
    // does not change between two readings of the same data.
    std::sort(worst.begin(), worst.end(), [](const TestPoint &a, const TestPoint &b) {
        // Rates are compared by cross-multiplying, with no division. For 3 fails in 10 against 5
        // in 20: 3 × 20 = 60 > 5 × 10 = 50, so the first ranks higher. Every point kept has n ≥
        // fails > 0.
        const qint64 left = a.fails * b.n;
        const qint64 right = b.fails * a.n;
        if (left != right)
            return left > right;
        if (a.fails != b.fails)
            return a.fails > b.fails;
        return a.location < b.location;
    });
    if (worst.size() > WorstCount)
        worst.resize(WorstCount);

    choices.clear();
    QList<QVariant> locationKeys;
    QList<QVariant> planKeys;
    const auto collect = [](const QList<SiteFigures::MonthKey> &rows, QList<QVariant> &keys) {
        QSet<QString> seen;
        for (const SiteFigures::MonthKey &row : rows) {
            const QString text = row.key.toString();
            // The 'n' or 't' prefix keeps a numeric 3 and a text "3" apart, as sameKey does. Each
            // key's first row is the one kept.
            if (!seen.contains((isNumber(row.key) ? QLatin1Char('n') : QLatin1Char('t')) + text)) {
                seen.insert((isNumber(row.key) ? QLatin1Char('n') : QLatin1Char('t')) + text);
                keys.append(row.key);
            }
        }
    };
    collect(locationRows, locationKeys);
    collect(planRows, planKeys);
    std::sort(locationKeys.begin(), locationKeys.end(),
              [](const QVariant &a, const QVariant &b) { return a.toString().localeAwareCompare(b.toString()) < 0; });
    // Numeric plans come first, in numeric order, then text plans in locale order. Locations are
    // compared as text only.
    std::sort(planKeys.begin(), planKeys.end(), [](const QVariant &a, const QVariant &b) {
        if (isNumber(a) != isNumber(b))
            return isNumber(a);
        if (isNumber(a))
            return a.toLongLong() < b.toLongLong();
        return a.toString().localeAwareCompare(b.toString()) < 0;
    });
    // Plans are listed before locations.
    for (const QVariant &key : std::as_const(planKeys))
        choices.append({ValueSummary::Plan, key});
    for (const QVariant &key : std::as_const(locationKeys))
        choices.append({ValueSummary::Location, key});

    // Re-applies the earlier choice to the new months. It is kept even if it has no records in the
    // new range; its counts are then all zero.
    choose(chosen);
    // The figures are filled even when a query fails; the result only reports whether both queries
    // succeeded.
    return locationsOk && plansOk;
}

void OverviewFigures::choose(const Choice &choice)
{
    chosen = choice;
    QHash<QString, Counts> byMonth;
    if (!choice.isEmpty()) {
        const QList<SiteFigures::MonthKey> &rows = choice.kind == ValueSummary::Plan ? planRows : locationRows;
        for (const SiteFigures::MonthKey &row : rows) {
            if (!sameKey(row.key, choice.key))
                continue;
            Counts &month = byMonth[row.month];
            month.pass += row.pass;
            month.caution += row.caution;
            month.fail += row.fail;
        }
    }
    // Months with no rows for the choice get empty Counts, so their chosen rate is "no data".
    for (Month &month : months)
        month.chosen = byMonth.value(month.first.toString(QStringLiteral("yyyy-MM")));
}
