/*
 * Tests the limit-suggestion routines: the mean and sample deviation of tallied readings,
 * percentiles, suggest() turning tallies into a verdict with lower and upper limits, judge()
 * counting readings under given limits, and readTallies() reading tallies from the value table.
 * Readings are written as short strings that tallies() parses into Tally records, so each data row
 * holds readings plus figures worked by hand in its comment. checkTallyQuery fills a test database
 * with rows around a date range and reads them back per test point.
 */
#include "editors/limitsuggestion.h"
#include "tests/support/testenv.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <cmath>

using namespace LimitSuggestion;

// These declarations let the types serve as QTest data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(LimitSuggestion::Counts)
Q_DECLARE_METATYPE(LimitSuggestion::Verdict)
Q_DECLARE_METATYPE(LimitSuggestion::Method)
Q_DECLARE_METATYPE(LimitSuggestion::Baseline)

namespace {

// "rlu*count" items separated by blanks, all with the given result; "rlu*count@result" sets it per item.
QVector<Tally> tallies(const QString &text, int result = 0)
{
    QVector<Tally> out;
    // SkipEmptyParts makes an empty string give no tallies, which the "none" and "no records" rows
    // rely on.
    for (const QString &item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString rest = item;
        int r = result;
        // "900*5@2" gives result 2 and leaves "900*5"; without '@' the default result applies.
        if (rest.contains(QLatin1Char('@'))) {
            r = rest.section(QLatin1Char('@'), 1).toInt();
            rest = rest.section(QLatin1Char('@'), 0, 0);
        }
        const QStringList parts = rest.split(QLatin1Char('*'));
        // The count after '*' defaults to 1, so "75" is one reading of 75.
        out.append(Tally{parts.at(0).toLongLong(), r, parts.size() > 1 ? parts.at(1).toLongLong() : 1});
    }
    return out;
}

// Builds the expected pass, caution and fail totals that QCOMPARE checks against Counts.
Counts counts(qint64 pass, qint64 caution, qint64 fail)
{
    Counts c;
    c.pass = pass;
    c.caution = caution;
    c.fail = fail;
    return c;
}

}

class TestEditorsLimitSuggestion : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives readings and the expected mean and sample standard deviation.
    void meanAndDeviationByHand_data()
    {
        QTest::addColumn<QString>("readings");
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("deviation");

        // Sample standard deviation: the squared distances from the mean over n - 1.
        QTest::newRow("none") << QString() << 0.0 << 0.0;
        QTest::newRow("one reading") << "75" << 75.0 << 0.0;
        QTest::newRow("all equal") << "50*20" << 50.0 << 0.0;
        // 9+1+1+1+0+0+4+16 = 32 over 7
        QTest::newRow("textbook eight") << "2 4*3 5*2 7 9" << 5.0 << std::sqrt(32.0 / 7);
        // mean (190+210)/20 = 20; 19*100 + 190^2 = 38000 over 19 = 2000
        QTest::newRow("single outlier") << "10*19 210" << 20.0 << std::sqrt(2000.0);
        QTest::newRow("all zero") << "0*20" << 0.0 << 0.0;
        // mean 1.5; 3*2.25 + 4.5^2 = 27 over 3 = 9
        QTest::newRow("zeros and one reading") << "0*3 6" << 1.5 << 3.0;
        // At the top of the meter's range: 100 + 0 + 100 over 2
        QTest::newRow("very large, three") << "16777195 16777205 16777215" << 16777205.0 << 10.0;
        // Two million readings near 2^24: squares summed naively lose every digit of the spread.
        QTest::newRow("very large, two million")
            << "16777195*1000000 16777215*1000000" << 16777205.0 << std::sqrt(2e8 / 1999999);
    }

    void meanAndDeviationByHand()
    {
        QFETCH(QString, readings);
        QFETCH(double, mean);
        QFETCH(double, deviation);
        // The first member of the pair is the mean, the second the deviation.
        const auto [m, d] = meanAndDeviation(tallies(readings));
        // The tolerance is relative to the expected figure: for a mean of 16777205 it allows about
        // 0.017. On failure the value prints with 17 digits.
        QVERIFY2(std::abs(m - mean) <= 1e-9 * std::max(1.0, mean), qPrintable(QString::number(m, 'g', 17)));
        QVERIFY2(std::abs(d - deviation) <= 1e-9 * std::max(1.0, deviation), qPrintable(QString::number(d, 'g', 17)));
    }

    // The mean must match exactly; the deviation may differ by 1e-12 from a different summing
    // order.
    void orderDoesNotMatter()
    {
        // The same readings in another order and split into several tallies give the same figures.
        const auto a = meanAndDeviation(tallies("10*19 210"));
        // The same twenty readings, with the outlier first and the nineteen tens split into 7 and
        // 12.
        const auto b = meanAndDeviation(tallies("210 10*7 10*12"));
        QCOMPARE(a.first, b.first);
        QVERIFY(std::abs(a.second - b.second) < 1e-12);
    }

    // Each row gives readings, the verdict, the rounded limits (0 unless Suggested) and the pass,
    // caution and fail counts of the readings under those limits.
    void suggestions_data()
    {
        QTest::addColumn<QString>("readings");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<Counts>("suggested");

        QTest::newRow("no records") << QString() << Verdict::TooFewRecords << 0 << 0 << Counts();
        // Twenty readings is the least that gets a suggestion: 19 is too few and the next row,
        // with 20, is suggested.
        QTest::newRow("19 records") << "10*18 210" << Verdict::TooFewRecords << 0 << 0 << Counts();
        // mean 20, SD 44.72: upper round(154.16)
        QTest::newRow("20 records, one outlier") << "10*19 210" << Verdict::Suggested << 20 << 154 << counts(19, 0, 1);
        // mean 12.5 rounds up to 13; SD 0.513: upper round(14.04) = 14
        QTest::newRow("half rounds away from zero")
            << "12*10 13*10" << Verdict::Suggested << 13 << 14 << counts(20, 0, 0);
        // mean 0.3 rounds to 0, which the editor stores as 1; SD 1.342: upper round(4.32) = 4
        QTest::newRow("lower of 0 becomes 1") << "0*19 6" << Verdict::Suggested << 1 << 4 << counts(19, 0, 1);
        // mean 32, SD 4.08: upper round(44.25) = 44; readings of 40 fall between
        QTest::newRow("caution between") << "30*20 40*5" << Verdict::Suggested << 32 << 44 << counts(20, 5, 0);
        // mean 24.2, SD 6.58: upper round(43.95) = 44, and the reading of 44 itself fails
        QTest::newRow("a reading on the upper limit")
            << "20*10 25*8 40 44" << Verdict::Suggested << 24 << 44 << counts(10, 9, 1);
        // With no spread the upper equals the lower, and a lower not below the upper is refused.
        QTest::newRow("all equal") << "50*20" << Verdict::NoSpread << 0 << 0 << Counts();
        QTest::newRow("all zero") << "0*25" << Verdict::NoSpread << 0 << 0 << Counts();
        // mean 0.05 -> lower 1; SD 0.22 -> upper round(0.72) = 1, not above the lower
        QTest::newRow("nearly all zero") << "0*19 1" << Verdict::NoSpread << 0 << 0 << Counts();
        // Mean 9999 with SD 0 puts the upper on the lower at the top of the range.
        QTest::newRow("all at the highest limit") << "9999*20" << Verdict::NoSpread << 0 << 0 << Counts();
        // mean 5000, SD 4104: upper far above 9999
        QTest::newRow("upper above the range") << "1000*10 9000*10" << Verdict::UpperAboveRange << 0 << 0 << Counts();
        // The mean alone, 16777205, is far above 9999.
        QTest::newRow("very large readings")
            << "16777195*1000000 16777215*1000000" << Verdict::UpperAboveRange << 0 << 0 << Counts();
        // mean 9990, SD 0: no room
        QTest::newRow("lower near the top, no spread") << "9990*30" << Verdict::NoSpread << 0 << 0 << Counts();
        // mean 9991.5 -> 9992, SD 2.56 -> upper round(9999.19) = 9999, still allowed
        QTest::newRow("upper at the highest limit")
            << "9989*10 9994*10" << Verdict::Suggested << 9992 << 9999 << counts(10, 10, 0);
        // mean 9990, SD 4.10 -> upper round(10002.3): one above
        QTest::newRow("upper just above the highest limit")
            << "9986*10 9994*10" << Verdict::UpperAboveRange << 0 << 0 << Counts();
    }

    void suggestions()
    {
        QFETCH(QString, readings);
        QFETCH(Verdict, verdict);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(Counts, suggested);
        // suggest() is called with its default method and baseline, which the checks below show to
        // be mean plus three SD over all records.
        const Suggestion s = suggest(tallies(readings));
        // The verdicts are compared as plain integers.
        QCOMPARE(int(s.verdict), int(verdict));
        QCOMPARE(s.lower, lower);
        QCOMPARE(s.upper, upper);
        QCOMPARE(s.suggested, suggested);
        if (verdict == Verdict::Suggested) {
            // The program editor's rules: whole numbers in its range, lower below upper.
            QVERIFY(s.lower >= lowestLimit && s.upper <= highestLimit && s.lower < s.upper);
            // Ties each Suggested row to the formula. For "20 records, one outlier", mean 20 and
            // SD 44.72 give lround(154.16) = 154. lround rounds halves away from zero, so 12.5
            // becomes 13.
            QCOMPARE(s.lower, std::max(1, int(std::lround(s.mean))));
            QCOMPARE(s.upper, int(std::lround(s.mean + 3 * s.deviation)));
        }
    }

    // Each method and baseline against figures worked out by hand. The twenty readings 10, 20 ...
    // 200 sit at positions 0..19: the 50th percentile at 9.5 (between 100 and 110), the 75th at
    // 14.25 (150 + 0.25 * 10), the 99th at 18.81 (190 + 0.81 * 10).
    void methodsByHand_data()
    {
        // Method and baseline choose the statistic and which records feed it. lowerFigure and
        // upperFigure are the unrounded figures, and n is the number of records in the baseline.
        QTest::addColumn<QString>("readings");
        QTest::addColumn<Method>("method");
        QTest::addColumn<Baseline>("baseline");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<double>("lowerFigure");
        QTest::addColumn<double>("upperFigure");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<Counts>("suggested");
        const QString tens = QStringLiteral("10 20 30 40 50 60 70 80 90 100 110 120 130 140 150 160 170 180 190 200");
        // Short aliases keep the rows readable.
        const auto &A = Baseline::All;
        const auto &P = Baseline::PassOnly;

        // ln 50, ln 100, ln 200: mean ln 100, SD ln 2 * sqrt(10/19); upper 100 * 2^(3 * 0.725476) = 452.03
        QTest::newRow("log scale") << "50*5 100*10 200*5" << Method::LogMeanSd << A << Verdict::Suggested << 100.0
                                   << 452.0332 << 100 << 452 << qint64(20) << counts(15, 5, 0);
        // the same readings raw: mean 112.5, SD sqrt(59375/19) = 55.90; 112.5 + 167.71 = 280.21
        QTest::newRow("raw scale, same readings") << "50*5 100*10 200*5" << Method::MeanSd << A << Verdict::Suggested
                                                  << 112.5 << 280.2051 << 113 << 280 << qint64(20) << counts(15, 5, 0);
        // 0 counts as 1: ln 1 and ln 4, mean ln 2, SD ln 2 * sqrt(20/19); upper e^(0.6931 + 2.1335) = 16.89
        QTest::newRow("log scale, zeros as 1") << "0*10 4*10" << Method::LogMeanSd << A << Verdict::Suggested << 2.0
                                               << 16.8881 << 2 << 17 << qint64(20) << counts(10, 10, 0);
        // Lower at rank 9.5 is 105, upper at rank 18.81 is 198.1. 10 to 100 pass, 110 to 190 are
        // caution, and 200 fails.
        QTest::newRow("percentiles 50/99") << tens << Method::Percentile50 << A << Verdict::Suggested << 105.0 << 198.1
                                           << 105 << 198 << qint64(20) << counts(10, 9, 1);
        // 152.5 rounds half away from zero
        QTest::newRow("percentiles 75/99") << tens << Method::Percentile75 << A << Verdict::Suggested << 152.5 << 198.1
                                           << 153 << 198 << qint64(20) << counts(15, 4, 1);
        // ranks 9 and 10 are 10 and 30; ranks 18 and 19 are both 30
        QTest::newRow("percentiles of repeated readings") << "10*10 30*10" << Method::Percentile50 << A
                                                          << Verdict::Suggested << 20.0 << 30.0 << 20 << 30 << qint64(20)
                                                          << counts(10, 0, 10);
        // Ranks 14.25 and 18.81 both fall in the 30s, so lower equals upper.
        QTest::newRow("75th equals 99th") << "10*10 30*10" << Method::Percentile75 << A << Verdict::NoSpread << 30.0
                                          << 30.0 << 0 << 0 << qint64(20) << Counts();
        // Five Fails at 900: in the baseline they move the 50th to rank 12 (130) and the 99th to 900.
        QTest::newRow("all records, Fails included")
            << tens + QStringLiteral(" 900*5@2") << Method::Percentile50 << A << Verdict::Suggested << 130.0 << 900.0
            << 130 << 900 << qint64(25) << counts(13, 7, 5);
        // Only Pass records make the figures, so they match the plain tens, but all 25 are judged:
        // the five 900s are among the six fails.
        QTest::newRow("Pass records only") << tens + QStringLiteral(" 900*5@2") << Method::Percentile50 << P
                                           << Verdict::Suggested << 105.0 << 198.1 << 105 << 198 << qint64(20)
                                           << counts(10, 9, 6);
        // 10*19 and 210 as in "20 records, one outlier"; the Fails are judged, not counted in
        QTest::newRow("Pass only, mean + 3 SD") << "10*19 210 5000*3@2" << Method::MeanSd << P << Verdict::Suggested
                                                << 20.0 << 20.0 + 3 * std::sqrt(2000.0) << 20 << 154 << qint64(20)
                                                << counts(19, 0, 4);
        // 19 Pass records fall short of 20 even though 32 records exist. The Fails and the
        // result-1 readings are left out of n.
        QTest::newRow("Pass only, too few") << "10*19 500*10@2 40*3@1" << Method::MeanSd << P
                                            << Verdict::TooFewRecords << 0.0 << 0.0 << 0 << 0 << qint64(19) << Counts();
    }

    void methodsByHand()
    {
        QFETCH(QString, readings);
        QFETCH(Method, method);
        QFETCH(Baseline, baseline);
        QFETCH(Verdict, verdict);
        QFETCH(double, lowerFigure);
        QFETCH(double, upperFigure);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(qint64, n);
        QFETCH(Counts, suggested);
        // Unlike the suggestions test, the method and baseline are passed explicitly.
        const Suggestion s = suggest(tallies(readings), method, baseline);
        QCOMPARE(int(s.verdict), int(verdict));
        QCOMPARE(s.baselineRecords, n);
        // With too few records the figures aren't checked; otherwise they must match to within
        // 1e-3.
        if (verdict != Verdict::TooFewRecords) {
            QVERIFY2(std::abs(s.lowerFigure - lowerFigure) < 1e-3, qPrintable(QString::number(s.lowerFigure, 'f', 6)));
            QVERIFY2(std::abs(s.upperFigure - upperFigure) < 1e-3, qPrintable(QString::number(s.upperFigure, 'f', 6)));
        }
        QCOMPARE(s.lower, lower);
        QCOMPARE(s.upper, upper);
        QCOMPARE(s.suggested, suggested);
    }

    // An empty input gives 0, and a single reading is every percentile.
    void percentileEnds_data()
    {
        QTest::addColumn<QString>("readings");
        QTest::addColumn<double>("p");
        QTest::addColumn<double>("expected");
        QTest::newRow("none") << QString() << 50.0 << 0.0;
        QTest::newRow("one reading") << "75" << 99.0 << 75.0;
        QTest::newRow("0th is the lowest") << "5 1 9" << 0.0 << 1.0;
        QTest::newRow("100th is the highest") << "5 1 9" << 100.0 << 9.0;
        // Sorted 1 3 5 9: rank 1.5 lies halfway between 3 and 5, giving 4.
        QTest::newRow("order does not matter") << "9 5 1 3" << 50.0 << 4.0;
        // Rank 0.99 gives 100 + 0.99 * 100 = 199.
        QTest::newRow("two readings, 99th") << "100 200" << 99.0 << 199.0;
    }

    void percentileEnds()
    {
        QFETCH(QString, readings);
        QFETCH(double, p);
        QFETCH(double, expected);
        QCOMPARE(percentile(tallies(readings), p), expected);
    }

    void storedResultsCounted()
    {
        // The meter's own judgement, whatever the readings; unknown codes count in the statistics only.
        const Suggestion s = suggest(tallies("10*5@0 10*3@1 10*2@2 10*2@7 40*10@2"));
        QCOMPARE(s.records, qint64(22));
        QCOMPARE(s.stored, counts(5, 3, 12));
        QCOMPARE(s.verdict, Verdict::Suggested);
        // mean 530/22 = 24.09 -> 24; SD 15.2 -> upper round(69.7) = 70: the 40s pass under neither
        QCOMPARE(s.lower, 24);
        QCOMPARE(s.upper, 70);
        // Twelve 10s pass and ten 40s fall between 24 and 70, whatever their stored results.
        QCOMPARE(s.suggested, counts(12, 10, 0));
    }

    // Every row judges the same seven readings, so the counts show where each limit falls.
    void judgeUnderLimits_data()
    {
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<Counts>("expected");
        // Readings 0 1 5 9 10 11 10000
        QTest::newRow("5 and 10") << 5 << 10 << counts(3, 1, 3);
        QTest::newRow("1 and 2") << 1 << 2 << counts(2, 0, 5);
        // 0 and 1 pass; only 10000 reaches the upper.
        QTest::newRow("1 and 9999") << 1 << 9999 << counts(2, 4, 1);
        QTest::newRow("9998 and 9999") << 9998 << 9999 << counts(6, 0, 1);
    }

    void judgeUnderLimits()
    {
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(Counts, expected);
        QCOMPARE(judge(tallies("0 1 5 9 10 11 10000"), lower, upper), expected);
    }

    void tallyQuery()
    {
        // The connection and its queries live inside checkTallyQuery, so they are gone before
        // closeDefaultDatabase runs.
        TestDataDir data;
        checkTallyQuery(data.openDefaultDatabase());
        TestDataDir::closeDefaultDatabase();
    }

private:
    void checkTallyQuery(QSqlDatabase db)
    {
        {
            QSqlQuery q(db);
            // Plan, program, limit ids, time and user are fixed; only index, location, surface,
            // result, RLU and date are bound per row.
            q.prepare(QStringLiteral("insert into value (vindex, UserID, PlanName, Prog, Location, Surface, Result, RLU, "
                                     "Lower_ID, Upper_ID, TestTime, TestDate) values (?, 'u', 1, 1, ?, ?, ?, ?, 10, 100, "
                                     "'08:00:00', ?)"));
            int index = 0;
            auto add = [&](const QString &location, const QString &surface, int result, const QVariant &rlu,
                           const QString &date) {
                // Each row gets its own vindex, counting from 1.
                q.addBindValue(++index);
                q.addBindValue(location);
                q.addBindValue(surface);
                q.addBindValue(result);
                q.addBindValue(rlu);
                q.addBindValue(date);
                QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            };
            add("Sink", "Tap", 0, 5, "2024-01-01");  // first day of the range
            add("Sink", "Tap", 0, 5, "2024-01-31");  // last day
            add("Sink", "Tap", 2, 500, "2024-01-15");
            add("Sink", "Tap", 2, 900, "2023-12-31");  // before
            add("Sink", "Tap", 2, 900, "2024-02-01");  // after
            add("Sink", "Tap", 0, QVariant(), "2024-01-10");  // no reading
            add("sink", "Tap", 0, 7, "2024-01-10");  // another test point: case counts
            // A surface with a quote and SQL text must come back as an ordinary key.
            add("Sink", "Tap'; drop table value; --", 1, 8, "2024-01-10");
            add("Drain", "Grate", 1, 0, "2024-01-20");
        }
        // Tallies are grouped per test point, keyed by location and surface.
        QHash<TestPoint, QVector<Tally>> t;
        QVERIFY(readTallies(db, QDate(2024, 1, 1), QDate(2024, 1, 31), &t));
        // Four test points: Sink/Tap, sink/Tap, the quoted surface and Drain/Grate. Rows outside
        // the dates and the one without a reading add none.
        QCOMPARE(t.size(), 4);
        QVector<Tally> tap = t.value({"Sink", "Tap"});
        // Sorted by RLU, since the test doesn't rely on the order readTallies gives.
        std::sort(tap.begin(), tap.end(), [](const Tally &a, const Tally &b) { return a.rlu < b.rlu; });
        QCOMPARE(tap.size(), 2);
        QCOMPARE(tap.at(0).rlu, qint64(5));
        // The readings from the first and last days merge into one tally of 2, so both ends of the
        // range are included.
        QCOMPARE(tap.at(0).count, qint64(2));
        QCOMPARE(tap.at(0).result, 0);
        QCOMPARE(tap.at(1).rlu, qint64(500));
        QCOMPARE(tap.at(1).result, 2);
        QCOMPARE(t.value({"sink", "Tap"}).at(0).rlu, qint64(7));
        QCOMPARE(t.value({"Sink", "Tap'; drop table value; --"}).at(0).count, qint64(1));
        QCOMPARE(t.value({"Drain", "Grate"}).at(0).rlu, qint64(0));

        // t still holds the January tallies here. The empty result shows readTallies clears its
        // output before filling it.
        QVERIFY(readTallies(db, QDate(2024, 2, 2), QDate(2024, 3, 1), &t));
        QVERIFY(t.isEmpty());
        // A range given backwards holds nothing.
        QVERIFY(readTallies(db, QDate(2024, 1, 31), QDate(2024, 1, 1), &t));
        QVERIFY(t.isEmpty());
    }
};

QTEST_MAIN(TestEditorsLimitSuggestion)
#include "test_editors_limitsuggestion.moc"
