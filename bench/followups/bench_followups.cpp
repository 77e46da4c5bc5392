// The Follow-ups window on a long list: opened (built, shown, painted with its first rows), filtered
// by status and location, and the status bar's count, with N follow-ups (default 100,000) of which
// a quarter are still open. The figure is compared with the 100 ms a window may take to open.
//
//   bench_followups [--followups N]

#include "records/followupwindow.h"
#include "store/followups.h"
#include "store/installation.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Prints the reason and ends the process with status 1.
void die(const QString &what)
{
    std::fprintf(stderr, "bench_followups: %s\n", qPrintable(what));
    std::exit(1);
}

// Returns the time the call took, in milliseconds.
double timed(const std::function<void()> &f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// Writes n rows in one transaction, ten minutes apart from 2024-01-01 06:00, across Location 0 to
// 299. Rows with i % 4 == 0 stay open, and among those only i % 8 == 0 has an action. For example,
// i = 8 is open with an action, so its status is 1 and its InARow is 3. i = 4 is open without an
// action, so its status is 0 and its InARow is 2. i = 1 is closed, with status 4 and a retest at
// 06:15.
void generate(QSqlDatabase db, qint64 n)
{
    db.transaction();
    QSqlQuery q(db);
    // The fourteen placeholders are filled by the addBindValue calls below in the same order, so
    // adding or moving a column means changing both together.
    q.prepare(QStringLiteral("INSERT INTO followup (vindex, TestDate, TestTime, UserID, PlanName, Location, Surface, "
                             "Result, RLU, Lower_ID, Upper_ID, OpenedAt, OpenedBy, InARow, ActionTaken, ActionBy, "
                             "ActionAt, RetestVindex, RetestDate, RetestTime, RetestRLU, RetestResult, Status, Settled) "
                             "VALUES (?, ?, ?, 'ann', '1', ?, 'top', 2, 900, 150, 300, '2025-01-01T00:00:00Z', 'ann', "
                             "?, ?, ?, ?, ?, ?, ?, 90, ?, ?, ?)"));
    const QDateTime first(QDate(2024, 1, 1), QTime(6, 0));
    for (qint64 i = 0; i < n; ++i) {
        const QDateTime at = first.addSecs(i * 600);
        const bool open = i % 4 == 0;
        const bool hasAction = !open || i % 8 == 0;
        const QDateTime retest = at.addSecs(300);
        q.addBindValue(7 + i % 4);
        q.addBindValue(at.date().toString(QStringLiteral("yyyy-MM-dd")));
        q.addBindValue(at.time().toString(QStringLiteral("HH:mm:ss")));
        q.addBindValue(QStringLiteral("Location %1").arg(i % 300));
        q.addBindValue(open ? 1 + int(i % 3) : 1);
        q.addBindValue(hasAction ? QStringLiteral("Re-cleaned") : QStringLiteral(""));
        q.addBindValue(hasAction ? QStringLiteral("ann") : QStringLiteral(""));
        q.addBindValue(hasAction ? QStringLiteral("2025-01-01T00:00:00Z") : QStringLiteral(""));
        // Open rows get typed null values for their retest fields, while the fixed RetestRLU of 90
        // is written on every row.
        q.addBindValue(open ? QVariant(QMetaType::fromType<qint64>()) : QVariant(7));
        q.addBindValue(open ? QVariant(QMetaType::fromType<QString>())
                            : QVariant(retest.date().toString(QStringLiteral("yyyy-MM-dd"))));
        q.addBindValue(open ? QVariant(QMetaType::fromType<QString>())
                            : QVariant(retest.time().toString(QStringLiteral("HH:mm:ss"))));
        q.addBindValue(open ? QVariant(QMetaType::fromType<int>()) : QVariant(0));
        q.addBindValue(open ? (hasAction ? 1 : 0) : 4);
        q.addBindValue(open ? 0 : 1);
        if (!q.exec())
            die(q.lastError().text());
    }
    db.commit();
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    qint64 n = 100000;
    const QStringList args = app.arguments();
    // --followups takes the next word as the count; other words are ignored.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--followups") && i + 1 < args.size())
            n = args.at(++i).toLongLong();
    }
    QTemporaryDir temp;
    QString error;
    const QString dir = temp.path() + QLatin1Char('/');
    if (!Installation::provision(dir, &error))
        die(error);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(dir + QStringLiteral("data.db"));
    if (!db.open())
        die(db.lastError().text());
    const double generateMs = timed([&] { generate(db, n); });
    std::printf("generated %lld follow-ups in %.0f ms\n", n, generateMs);

    double openMs = 1e9;
    // Each window is also destroyed inside the timed call, so the best of three includes tearing
    // it down.
    for (int i = 0; i < 3; ++i) {
        openMs = std::min(openMs, timed([&] {
            FollowupWindow window(nullptr, db);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                die(QStringLiteral("the window did not show"));
            QCoreApplication::processEvents();
        }));
    }
    // A separate window stays open for the filter steps, which act on it one after another.
    FollowupWindow window(nullptr, db);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        die(QStringLiteral("the window did not show"));
    std::printf("%-32s %8.1f ms (%d rows read, %s)\n", "open", openMs, window.model->rowCount(),
                qPrintable(window.countLabel->text()));
    // The status entries start at index 2 of the list, and index 0 shows all.
    const QList<std::pair<const char *, std::function<void()>>> steps = {
        {"status: closed", [&] { window.statusFilter->setCurrentIndex(2 + Followups::Closed); }},
        {"status: open", [&] { window.statusFilter->setCurrentIndex(2 + Followups::Open); }},
        {"location: Location 123", [&] { window.locationFilter->setCurrentIndex(window.locationFilter->findText(QStringLiteral("Location 123"))); }},
        {"all again", [&] { window.statusFilter->setCurrentIndex(0); window.locationFilter->setCurrentIndex(0); }},
    };
    for (const auto &[name, act] : steps) {
        const double ms = timed([&] {
            act();
            // Processing events lets the work queued by the change run inside the timing.
            QCoreApplication::processEvents();
        });
        std::printf("%-32s %8.1f ms (%d rows read)\n", name, ms, window.model->rowCount());
    }
    const double countMs = timed([&] { Followups::counts(db, QDateTime::currentDateTime(), 24); });
    std::printf("%-32s %8.1f ms\n", "status bar count", countMs);
    // Above 1 means over the 100 ms goal; for example, 80 ms gives a ratio of 0.80.
    std::printf("RESULT followups_open %.1f ms ratio %.2f (Follow-ups window open with %lld follow-ups, best of 3, vs "
                "the 100 ms goal)\n",
                openMs, openMs / 100.0, n);
    return 0;
}
