// The "Corrective action report" read back as a reader would (poppler), from the window's code
// and from `koravex --report followups`.
#include <QSizeF>

#include "device/recordwriter.h"
#include "records/followupreport.h"
#include "store/followups.h"
#include "tests/support/pdftext.h"
#include "tests/support/testenv.h"

#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Every follow-up time in these tests is built from this day; ranges are given relative to it.
const QDate day(2026, 1, 5);

// Each row shares vindex 7, user, plan, program and the surface "top". A result of 2 gets RLU 987,
// above the upper limit of 300 (shown as "987 (150-300)"); any other result gets 65, below the
// lower limit of 150. Date and time are stored as text.
RecordCodec::Row row(const QString &location, const QDate &date, const QTime &time, int result)
{
    RecordCodec::Row r;
    r.vindex = 7;
    r.user = QStringLiteral("ann");
    r.plan = 1;
    r.program = 3;
    r.location = location;
    r.surface = QStringLiteral("top");
    r.result = result;
    r.rlu = result == 2 ? 987 : 65;
    r.lower = 150;
    r.upper = 300;
    r.date = date.toString(QStringLiteral("yyyy-MM-dd"));
    r.time = time.toString(QStringLiteral("HH:mm:ss"));
    return r;
}

// One batch through a fresh writer. It counts as stored only when makeDurable succeeds and the
// writer reports no failure.
bool store(const QList<RecordCodec::Row> &rows)
{
    RecordWriter writer;
    writer.reset();
    writer.store(rows);
    return writer.makeDurable() && !writer.failed();
}

// Finds a follow-up by its location and test time with bound values. A failed query or a missing
// row both give a default Item.
Followups::Item itemAt(const QString &location, const QString &time)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT %1 FROM followup WHERE Location = ? AND TestTime = ?").arg(Followups::itemColumns()));
    q.addBindValue(location);
    q.addBindValue(time);
    return q.exec() && q.next() ? Followups::itemFrom(q) : Followups::Item();
}

}  // namespace

class TestRecordsFollowupReport : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDataDir> data;

    // exitCode stays -1 when the process timed out or did not exit normally.
    struct Result
    {
        int exitCode = -1;
        QString out;
        QString err;
    };

    // DISPLAY and QT_QPA_PLATFORM are removed so the binary runs as it would without a display,
    // and the data directory variable points it at this test's directory.
    Result runCli(const QStringList &arguments)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("KORAVEX_DATA_DIR"), data->path());
        p.setProcessEnvironment(env);
        p.start(TestPaths::binary(), arguments);
        Result r;
        // Waits up to 120 s. On a timeout the process is killed and reaped, and the result keeps
        // exitCode -1 with empty output.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private slots:
    // A fresh data directory, English settings and the default database for every slot, so the
    // follow-ups below are the only ones present.
    void init()
    {
        data = std::make_unique<TestDataDir>();
        data->writeSettings(QStringLiteral("en"));
        QSqlDatabase db = data->openDefaultDatabase();
        // A: failed, re-cleaned by ann, retest passed, closed by sue. B: failed, nothing done.
        // C: failed a month earlier, outside the range.
        QVERIFY(store({row("A", day, QTime(10, 0), 2), row("B", day, QTime(10, 30), 2),
                       row("C", day.addMonths(-1), QTime(9, 0), 2)}));
        // A separate batch holding a passing test at location A one hour later; the report shows
        // it as the retest.
        QVERIFY(store({row("A", day, QTime(11, 0), 0)}));
        // Id and version come from the stored follow-up row and are passed to recordAction.
        Followups::Item a = itemAt(QStringLiteral("A"), QStringLiteral("10:00:00"));
        const QDateTime at(day, QTime(10, 15));
        QCOMPARE(Followups::recordAction(db, a.id, a.version, QStringLiteral("Re-cleaned"), QStringLiteral("twice"),
                                         QStringLiteral("ann"), at, at),
                 Followups::Outcome::Done);
        // Read again, so that close receives the item's version as it stands after the action.
        a = itemAt(QStringLiteral("A"), QStringLiteral("10:00:00"));
        QCOMPARE(Followups::close(db, a.id, a.version, QStringLiteral("sue"), at.addSecs(3600)),
                 Followups::Outcome::Done);
    }

    // The database connection is closed before the directory it lives in is removed.
    void cleanup()
    {
        TestDataDir::closeDefaultDatabase();
        data.reset();
    }

    // A one-day range includes A and B but not C, a month earlier, so totals.all is 2 and C's row
    // must not appear.
    void pdfReadBack()
    {
        FollowupReport report;
        report.db = QSqlDatabase::database();
        report.first = day;
        report.last = day;
        report.printedAt = QDateTime(day.addDays(2), QTime(8, 0));
        const QString pdf = data->filePath(QStringLiteral("followups.pdf"));
        QVERIFY(report.writePdf(pdf));
        QCOMPARE(report.totals.all, 2);
        QCOMPARE(PdfText::pageCount(pdf), 1);
        QCOMPARE(PdfText::info(pdf, QStringLiteral("Title")), QStringLiteral("Corrective action report"));
        const QString text = PdfText::text(pdf).simplified();
        QVERIFY2(text.contains(QStringLiteral("Corrective action report")), qPrintable(text));
        // A counts as closed and B as open; no retest results are counted, even though A has a
        // passing retest.
        QVERIFY2(text.contains(QStringLiteral("Follow-ups: 2; closed: 1; retest passed: 0; retest failed: 0; action "
                                              "recorded: 0; open: 1")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("With an action: 1; overdue without an action: 1; 3 or more fails in a "
                                              "row: 0")),
                 qPrintable(text));
        for (const char *expected : {"2026-01-05 10:00:00", "A / top", "987 (150-300)", "Re-cleaned: twice",
                                     "2026-01-05 11:00:00, Pass, 65", "closed, sue", "2026-01-05 10:30:00",
                                     "B / top", "Date range: 2026-01-05"})
            QVERIFY2(text.contains(QLatin1String(expected)), qPrintable(QLatin1String(expected) + QStringLiteral(" not in: ") + text));
        QVERIFY(!text.contains(QStringLiteral("C / top")));
    }

    // 150 more failing rows on the following day, one minute apart, named P0 to P149. With A and B
    // the two-day range holds 152 follow-ups.
    void manyPages()
    {
        QList<RecordCodec::Row> rows;
        for (int i = 0; i < 150; ++i)
            rows << row(QStringLiteral("P%1").arg(i), day.addDays(1), QTime(6, 0).addSecs(i * 60), 2);
        QVERIFY(store(rows));
        FollowupReport report;
        report.db = QSqlDatabase::database();
        report.first = day;
        report.last = day.addDays(1);
        const QString pdf = data->filePath(QStringLiteral("many.pdf"));
        QVERIFY(report.writePdf(pdf));
        QCOMPARE(report.totals.all, 152);
        QVERIFY(report.pageCount > 1);
        QCOMPARE(PdfText::pageCount(pdf), report.pageCount);
        // The last follow-up is on the last page, and every page says which one it is.
        const QString last = PdfText::text(pdf, report.pageCount, report.pageCount);
        QVERIFY(last.contains(QStringLiteral("P149 / top")));
        // The last page carries "N of N", where N is the report's own page count.
        QVERIFY(last.contains(QStringLiteral("%1 of %1").arg(report.pageCount)));
    }

    void commandLine_data()
    {
        // The message is searched in stdout and stderr together. Exit 4 means nothing is in range,
        // and exit 2 means an option does not fit the report.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("written") << QStringList{"--period", "range", "--from", "2026-01-05", "--to", "2026-01-05"} << 0
                                 << "wrote";
        QTest::newRow("month") << QStringList{"--period", "month", "--count", "1", "--to", "2026-01-31"} << 0
                               << "wrote";
        QTest::newRow("nothing in range") << QStringList{"--period", "range", "--from", "2026-02-01", "--to",
                                                         "2026-02-02"}
                                          << 4 << "There are no follow-ups in this range.";
        QTest::newRow("no statistics file") << QStringList{"--period", "all", "--sta", "x.sta"} << 2
                                            << "--sta does not apply to --report followups";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString pdf = data->filePath(QStringLiteral("cli.pdf"));
        const Result r = runCli(QStringList{"--report", "followups"} + arguments + QStringList{"--pdf", pdf});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2((r.out + r.err).contains(message), qPrintable(r.out + r.err));
        // The PDF exists exactly when the exit code is 0.
        QCOMPARE(QFile::exists(pdf), exitCode == 0);
        if (exitCode == 0) {
            QCOMPARE(PdfText::pageCount(pdf), 1);
            QVERIFY(PdfText::text(pdf).contains(QStringLiteral("Re-cleaned")));
            // An existing file stays unless --force.
            const Result again = runCli(QStringList{"--report", "followups"} + arguments + QStringList{"--pdf", pdf});
            // The same call again, without --force, must refuse with exit 5 because the file now
            // exists.
            QCOMPARE(again.exitCode, 5);
        }
    }
};

QTEST_MAIN(TestRecordsFollowupReport)
#include "test_records_followupreport.moc"
