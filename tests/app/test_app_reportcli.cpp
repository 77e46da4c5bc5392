#include "app/commandline.h"
#include "app/reportcommand.h"
#include "app/singleinstance.h"
#include "reports/transwizard.h"
#include "tests/support/pdftext.h"
#include "store/appsettings.h"
#include "store/database.h"
#include "reports/statfilereader.h"
#include "tests/support/testenv.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTranslator>
#include <QtTest>

// `koravex --report ...` run as a separate process without a display: the same statistics file
// as the wizard for the same choices, a PDF with one page per group, and a one-line message with
// its exit code for every way it can fail. Also `koravex --help`.
class TestAppReportCli : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statisticsFileEqualsTheWizards_data();
    void statisticsFileEqualsTheWizards();
    void pdfHasOnePagePerGroup();
    void pdfStandsOnItsOwn();
    void planReportNamesItsTestPointsLimits();
    void successNamesWhatWasWritten_data();
    void successNamesWhatWasWritten();
    void badArguments_data();
    void badArguments();
    void parsedRanges_data();
    void parsedRanges();
    void noMatchingResults_data();
    void noMatchingResults();
    void unusableDatabase();
    void unwritableOutput();
    void outputNeverReplacesWhatItShouldNot_data();
    void outputNeverReplacesWhatItShouldNot();
    void recordsAfterTodayAreReported_data();
    void recordsAfterTodayAreReported();
    void unknownOptionsExitBeforeAnyWindow_data();
    void unknownOptionsExitBeforeAnyWindow();
    void runsBesideTheRunningProgram();
    void helpListsEveryOption();

private:
    struct Result
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Result runCli(const QStringList &arguments);
    void insert(const QString &user, const QString &plan, const QString &location, int result, const QString &date);

    std::unique_ptr<TestDataDir> data;
    QTemporaryDir out;
};

void TestAppReportCli::init()
{
    data = std::make_unique<TestDataDir>();
    data->writeSettings(QStringLiteral("en"));
    data->openDefaultDatabase();
    QVERIFY(out.isValid());
}

void TestAppReportCli::cleanup()
{
    TestDataDir::closeDefaultDatabase();
    data.reset();
}

TestAppReportCli::Result TestAppReportCli::runCli(const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As from cron: no display of any kind and no platform chosen.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("KORAVEX_DATA_DIR"), data->path());
    p.setProcessEnvironment(env);
    p.start(TestPaths::binary(), arguments);
    Result r;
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

void TestAppReportCli::insert(const QString &user, const QString &plan, const QString &location, int result,
                              const QString &date)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("insert into value values (1, ?, ?, 1, ?, 'Top', ?, 100, 10, 50, '10:00:00', ?, null)"));
    q.addBindValue(user);
    q.addBindValue(plan);
    q.addBindValue(location);
    q.addBindValue(result);
    q.addBindValue(date);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

void TestAppReportCli::statisticsFileEqualsTheWizards_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("reportKind");
    QTest::addColumn<int>("periodKind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("location, all") << "en" << 0 << 0 << 1 << "" << ""
                                   << QStringList{"--report", "location", "--period", "all"};
    QTest::newRow("user, range") << "en" << 1 << 1 << 1 << "2024-02-01" << "2024-03-31"
                                 << QStringList{"--report", "user", "--period", "range", "--from", "2024-02-01", "--to",
                                                "2024-03-31"};
    QTest::newRow("plan, 3 weeks") << "en" << 2 << 3 << 3 << "" << "2024-03-31"
                                   << QStringList{"--report", "plan", "--period", "week", "--count", "3", "--to",
                                                  "2024-03-31"};
    QTest::newRow("location, months, default count") << "en" << 0 << 4 << 2 << "" << "2024-03-31"
                                                     << QStringList{"--report=location", "--period=month", "--to=2024-03-31"};
    QTest::newRow("user, 14 days") << "en" << 1 << 2 << 14 << "" << "2024-03-20"
                                   << QStringList{"--report", "user", "--period", "day", "--count", "14", "--to",
                                                  "2024-03-20"};
    QTest::newRow("location, 1 year, Chinese") << "cn" << 0 << 5 << 1 << "" << "2024-02-29"
                                               << QStringList{"--report", "location", "--period", "year", "--count", "1",
                                                              "--to", "2024-02-29"};
    QTest::newRow("plan, all, Chinese") << "cn" << 2 << 0 << 1 << "" << ""
                                        << QStringList{"--report", "plan", "--period", "all"};
}

void TestAppReportCli::statisticsFileEqualsTheWizards()
{
    QFETCH(QString, language);
    QFETCH(int, reportKind);
    QFETCH(int, periodKind);
    QFETCH(int, count);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, arguments);

    data->writeSettings(language);
    insert("0001", "Morning", "Cold room", 0, "2023-03-01");
    insert("0001", "Morning", "Cold room", 2, "2024-03-31");
    insert("0002", "Morning", "Kitchen, sink", 1, "2024-03-25");
    insert("0002", "Evening", "Kitchen, sink", 0, "2024-03-24");
    insert("0003", "Evening", "Dock", 0, "2024-03-11");
    insert("0003", "Evening", "Cold room", 1, "2024-02-10");
    insert("0001", "Morning", "Dock", 2, "2024-03-07");
    insert("0004", "\"Quoted\"", "Dock", 0, "2024-01-15");

    // The wizard, as the user fills in its range page.
    QTranslator translator;
    if (language == "cn") {
        QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
        QCoreApplication::installTranslator(&translator);
    }
    TransWizard wizard;
    DatePage *page = wizard.datePage;
    page->periodKindBox->setCurrentIndex(periodKind);
    if (periodKind >= 2)
        page->periodCountBox->setCurrentIndex(count - 1);
    if (!to.isEmpty())
        page->endEdit->setDate(QDate::fromString(to, Qt::ISODate));
    if (!from.isEmpty())
        page->startEdit->setDate(QDate::fromString(from, Qt::ISODate));
    QVERIFY(page->validatePage());
    wizard.reportKind = reportKind;
    wizard.periodKind = page->periodKind;
    wizard.periodCount = page->periodCount;
    wizard.startDate = page->startDate;
    wizard.endDate = page->endDate;
    wizard.fileName = QStringLiteral("weekly");
    wizard.noSave = false;
    const QString reportDir = data->filePath("report/");
    QVERIFY(QDir().mkpath(reportDir));
    const QString wizardFile = wizard.buildReport(nullptr, QSqlDatabase::database(), data->path(), reportDir);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(wizardFile, reportDir + "weekly.sta");

    const QString cliFile = out.filePath("cli.sta");
    QFile::remove(cliFile);
    const Result r = runCli(arguments + QStringList{"--sta", cliFile});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.err, QString());

    QFile a(wizardFile);
    QFile b(cliFile);
    QVERIFY(a.open(QIODevice::ReadOnly));
    QVERIFY(b.open(QIODevice::ReadOnly));
    const QByteArray expected = a.readAll();
    QVERIFY(expected.contains("vbox="));
    QCOMPARE(b.readAll(), expected);
}

void TestAppReportCli::pdfHasOnePagePerGroup()
{
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    insert("0001", "Morning", "Cold room", 2, "2024-03-31");
    insert("0002", "Morning", "Kitchen", 1, "2024-03-25");
    insert("0003", "Evening", "Dock", 0, "2024-03-20");
    const QString pdf = out.filePath("weekly.pdf");
    const QString sta = out.filePath("weekly.sta");
    const Result r = runCli({"--report", "location", "--period", "week", "--to", "2024-03-31", "--pdf", pdf, "--sta", sta});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(PdfText::pageCount(pdf), 3);
    // Pages in the order of the groups in the statistics file.
    QSettings file(sta, QSettings::IniFormat);
    QStringList titles;
    for (int i = 0; i < file.value("vbox").toInt(); ++i)
        titles << file.value(QStringLiteral("cTitle%1").arg(i)).toString();
    QCOMPARE(titles.size(), 3);
    for (const char *t : {"Location: Cold room (2 Week Trend Report)", "Location: Kitchen (2 Week Trend Report)",
                             "Location: Dock (2 Week Trend Report)"})
        QVERIFY2(titles.contains(QString::fromUtf8(t)), qPrintable(titles.join('|')));
    for (int i = 0; i < titles.size(); ++i) {
        const QString text = PdfText::simplified(PdfText::text(pdf, i + 1, i + 1));
        QVERIFY2(text.contains(titles.at(i)), qPrintable(text));
        QVERIFY2(text.contains("2024-03-25 - 2024-03-31") && text.contains("2024-03-18 - 2024-03-24"), qPrintable(text));
    }
    const int coldRoom = int(titles.indexOf("Location: Cold room (2 Week Trend Report)"));
    QVERIFY(PdfText::simplified(PdfText::text(pdf, coldRoom + 1, coldRoom + 1)).contains("50.00%"));

    // Without --sta only the PDF is written, and nothing is left in the report folder.
    const QString alone = out.filePath("alone.pdf");
    const Result second = runCli({"--report", "plan", "--period", "all", "--pdf", alone});
    QVERIFY2(second.exitCode == 0, qPrintable(second.err));
    QCOMPARE(PdfText::pageCount(alone), 2);
    QVERIFY(QDir(data->filePath("report")).entryList(QDir::Files).isEmpty());
    QVERIFY(!QFileInfo::exists(data->filePath("tmpsta")));
}

void TestAppReportCli::pdfStandsOnItsOwn()
{
    QVERIFY(AppSettings::setSiteName(data->path(), "Plant 3"));
    QSqlQuery q;
    QVERIFY2(q.exec("insert into program values ('Cold room', 'Floor', 10, 100, '')"), qPrintable(q.lastError().text()));
    QVERIFY(q.exec("insert into program values ('Cold room', 'Door', 20, 200, '')"));
    QVERIFY(q.exec("insert into program values ('Dock', 'Ramp', 30, 300, '')"));
    // Cold room: three records in the newest week, none in the middle one, one in the oldest.
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    insert("0001", "Morning", "Cold room", 2, "2024-03-31");
    insert("0002", "Morning", "Cold room", 1, "2024-03-25");
    insert("0003", "Evening", "Cold room", 0, "2024-03-11");
    const QString pdf = out.filePath("standalone.pdf");
    const QString sta = out.filePath("standalone.sta");
    QFile::remove(pdf);
    QFile::remove(sta);
    const Result r = runCli({"--report", "location", "--period", "week", "--count", "3", "--to", "2024-03-31", "--pdf",
                             pdf, "--sta", sta, "--force"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(PdfText::pageCount(pdf), 1);
    QVERIFY2(r.out.contains("(pages: 1)"), qPrintable(r.out));

    const Database::Target target = Database::target(data->path());
    const QString source = target.backend == Database::Backend::Sqlite
        ? QDir::toNativeSeparators(QFileInfo(data->filePath("data.db")).absoluteFilePath())
        : target.serverName();
    const QString text = PdfText::simplified(PdfText::text(pdf));
    for (const QString &expected :
         {QStringLiteral("Plant 3"), QStringLiteral("Trend report"), QStringLiteral("Data source: ") + source,
          QStringLiteral("Date range: 2024-03-11 - 2024-03-31"), QStringLiteral("Grouped by location, 3 Week Trend"),
          QStringLiteral("Printed: ") + QDate::currentDate().toString("yyyy-MM-dd"), QStringLiteral("Page 1 of 1"),
          QStringLiteral("Limits in force (RLU): Floor 10-100; Door 20-200")})
        QVERIFY2(text.contains(expected), qPrintable(expected + " missing: " + text));
    QVERIFY(!text.contains("Ramp"));

    // The table holds the statistics file's counts, oldest week first; the empty week says so.
    const StatFileData file = StatFileReader::read(sta);
    QCOMPARE(file.groupCount(), 1);
    QCOMPARE(file.valueLists.at(0), QStringList({"1", "1", "1", "0", "0", "0", "1", "0", "0"}));
    QStringList rows;
    for (const QString &line : PdfText::text(pdf, 0, 0, true).split('\n')) {
        if (QRegularExpression("^\\d{4}-\\d{2}-\\d{2} - \\d{4}-\\d{2}-\\d{2} \\d").match(line.simplified()).hasMatch())
            rows << line.simplified();
    }
    QCOMPARE(rows, QStringList({"2024-03-11 - 2024-03-17 1 1 100.00% 0 0.00% 0 0.00%", "2024-03-18 - 2024-03-24 0 no data",
                                "2024-03-25 - 2024-03-31 3 1 33.33% 1 33.33% 1 33.33%"}));
}

// A plan's test points are its programs: the limits of each, whether the records name the plan by
// its number (as the meter stores it) or by its name (as a correction on the record page does).
void TestAppReportCli::planReportNamesItsTestPointsLimits()
{
    QSqlQuery q;
    QVERIFY2(q.exec("insert into program values ('Cold room', 'Floor', 10, 100, '')"), qPrintable(q.lastError().text()));
    QVERIFY(q.exec("insert into program values ('Cold room', 'Door', 20, 200, '')"));
    QVERIFY(q.exec("insert into program values ('Dock', 'Ramp', 30, 300, '')"));
    QVERIFY(q.exec("insert into program values ('Dock', 'Wall', null, null, '')"));
    QVERIFY(q.exec("insert into plan values ('Morning', '3,1,3,4')"));
    QVERIFY(q.exec("insert into plan values ('Evening', '2')"));
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    insert("0001", "2", "Dock", 2, "2024-03-29");
    insert("0002", "7", "Dock", 1, "2024-03-28");
    const QString pdf = out.filePath("plans.pdf");
    const QString sta = out.filePath("plans.sta");
    const Result r = runCli({"--report", "plan", "--period", "week", "--count", "1", "--to", "2024-03-31", "--pdf", pdf,
                             "--sta", sta, "--force"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const StatFileData file = StatFileReader::read(sta);
    QCOMPARE(file.groupCount(), 3);
    QHash<QString, QString> limitsOf;
    for (int page = 1; page <= PdfText::pageCount(pdf); ++page) {
        const QString text = PdfText::simplified(PdfText::text(pdf, page, page));
        const int at = text.indexOf("Limits in force (RLU): ");
        for (const char *plan : {"Plan: Morning ", "Plan: 2 ", "Plan: 7 "}) {
            if (text.contains(plan))
                limitsOf.insert(plan, at < 0 ? QString() : text.mid(at));
        }
    }
    QCOMPARE(limitsOf.size(), 3);
    QVERIFY2(limitsOf.value("Plan: Morning ").startsWith("Limits in force (RLU): Dock Ramp 30-300; Cold room Floor 10-100 "),
             qPrintable(limitsOf.value("Plan: Morning ")));
    QVERIFY2(limitsOf.value("Plan: 2 ").startsWith("Limits in force (RLU): Cold room Door 20-200 "),
             qPrintable(limitsOf.value("Plan: 2 ")));
    // No plan 7: nothing in force is claimed.
    QVERIFY2(limitsOf.value("Plan: 7 ").isEmpty(), qPrintable(limitsOf.value("Plan: 7 ")));
}

// A scheduled run's log shows where the report went and how long it is.
void TestAppReportCli::successNamesWhatWasWritten_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("sta");
    QTest::newRow("pdf and statistics file") << true << true;
    QTest::newRow("pdf only") << true << false;
    QTest::newRow("statistics file only") << false << true;
}

void TestAppReportCli::successNamesWhatWasWritten()
{
    QFETCH(bool, pdf);
    QFETCH(bool, sta);
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    insert("0002", "Morning", "Kitchen", 1, "2024-03-25");
    const QString pdfPath = QDir(out.path()).absoluteFilePath("week.pdf");
    const QString staPath = QDir(out.path()).absoluteFilePath("week.sta");
    QFile::remove(pdfPath);
    QFile::remove(staPath);
    QStringList arguments{"--report", "location", "--period", "week", "--to", "2024-03-31"};
    QStringList expected;
    if (sta) {
        arguments << "--sta" << staPath;
        expected << QStringLiteral("wrote %1").arg(QDir::toNativeSeparators(staPath));
    }
    if (pdf) {
        arguments << "--pdf" << pdfPath;
        expected << QStringLiteral("wrote %1 (pages: 2)").arg(QDir::toNativeSeparators(pdfPath));
    }
    const Result r = runCli(arguments);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.err, QString());
    QCOMPARE(r.out, expected.join('\n') + '\n');
    if (pdf)
        QCOMPARE(PdfText::pageCount(pdfPath), 2);
}

void TestAppReportCli::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QString sta = "x.sta";
    QTest::newRow("no kind") << QStringList{"--report"} << "--report needs a value";
    QTest::newRow("unknown kind") << QStringList{"--report", "site", "--period", "all", "--sta", sta}
                                  << "--report needs location, user, plan or followups";
    QTest::newRow("no period") << QStringList{"--report", "user", "--sta", sta} << "--period is missing";
    QTest::newRow("unknown period") << QStringList{"--report", "user", "--period", "fortnight", "--sta", sta}
                                    << "--period needs all, range, day, week, month or year";
    QTest::newRow("count too big") << QStringList{"--report", "user", "--period", "day", "--count", "15", "--sta", sta}
                                   << "--count needs a whole number from 1 to 14";
    QTest::newRow("count zero") << QStringList{"--report", "user", "--period", "day", "--count", "0", "--sta", sta}
                                << "--count needs a whole number from 1 to 14";
    QTest::newRow("count word") << QStringList{"--report", "user", "--period", "day", "--count", "two", "--sta", sta}
                                << "--count needs a whole number from 1 to 14";
    QTest::newRow("count with all") << QStringList{"--report", "user", "--period", "all", "--count", "2", "--sta", sta}
                                    << "--count only applies to day, week, month and year";
    QTest::newRow("from with week") << QStringList{"--report", "user", "--period", "week", "--from", "2024-01-01", "--sta", sta}
                                    << "--from only applies to --period range";
    QTest::newRow("range without from") << QStringList{"--report", "user", "--period", "range", "--sta", sta}
                                        << "--period range needs --from";
    QTest::newRow("to with all") << QStringList{"--report", "user", "--period", "all", "--to", "2024-01-01", "--sta", sta}
                                 << "--to does not apply to --period all";
    QTest::newRow("not a date") << QStringList{"--report", "user", "--period", "week", "--to", "31.03.2024", "--sta", sta}
                                << "31.03.2024 is not a date of the form YYYY-MM-DD";
    QTest::newRow("no such day") << QStringList{"--report", "user", "--period", "week", "--to", "2023-02-29", "--sta", sta}
                                 << "2023-02-29 is not a date of the form YYYY-MM-DD";
    QTest::newRow("too early") << QStringList{"--report", "user", "--period", "week", "--to", "2000-12-31", "--sta", sta}
                               << "2000-12-31 lies before 2001-01-01";
    QTest::newRow("start after end")
        << QStringList{"--report", "user", "--period", "range", "--from", "2024-03-02", "--to", "2024-03-01", "--sta", sta}
        << "The date of start greater than end!";
    QTest::newRow("nothing to write") << QStringList{"--report", "user", "--period", "all"}
                                      << "nothing to write: give --pdf FILE, --sta FILE or both";
    QTest::newRow("same file") << QStringList{"--report", "user", "--period", "all", "--pdf", "a", "--sta", "a"}
                               << "--pdf and --sta name the same file";
    QTest::newRow("twice") << QStringList{"--report", "user", "--period", "all", "--period", "day", "--sta", sta}
                           << "--period is given more than once";
    QTest::newRow("unknown option") << QStringList{"--report", "user", "--period", "all", "--format", "pdf", "--sta", sta}
                                    << "unknown option: --format";
}

void TestAppReportCli::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    const Result r = runCli(arguments);
    QCOMPARE(r.exitCode, int(ReportCommand::BadArguments));
    // One line, the program's name first.
    QVERIFY2(r.err.startsWith("koravex: ") && r.err.endsWith('\n') && r.err.count('\n') == 1, qPrintable(r.err));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QVERIFY(!QFileInfo::exists("x.sta"));
}

void TestAppReportCli::parsedRanges_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("periodKind");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    const QDate today(2024, 3, 31);
    QTest::newRow("all") << QStringList{"--period", "all"} << 0 << 1 << QDate(2001, 1, 1) << today;
    QTest::newRow("range") << QStringList{"--period", "range", "--from", "2024-03-05"} << 1 << 1 << QDate(2024, 3, 5)
                           << today;
    QTest::newRow("3 weeks") << QStringList{"--period", "week", "--count", "3"} << 3 << 3 << QDate(2024, 3, 11) << today;
    QTest::newRow("1 month") << QStringList{"--period", "month", "--count", "1"} << 4 << 1 << QDate(2024, 3, 1) << today;
    QTest::newRow("year from leap day") << QStringList{"--period", "year", "--count", "1", "--to", "2024-02-29"} << 5 << 1
                                        << QDate(2023, 3, 1) << QDate(2024, 2, 29);
    QTest::newRow("days, default count") << QStringList{"--period", "day"} << 2 << 2 << QDate(2024, 3, 30) << today;
    // A meter's clock can run ahead of the PC's.
    QTest::newRow("week ending after today") << QStringList{"--period", "week", "--count", "1", "--to", "2024-04-06"} << 3
                                             << 1 << QDate(2024, 3, 31) << QDate(2024, 4, 6);
    QTest::newRow("range ending after today")
        << QStringList{"--period", "range", "--from", "2024-03-01", "--to", "2025-01-01"} << 1 << 1 << QDate(2024, 3, 1)
        << QDate(2025, 1, 1);
}

void TestAppReportCli::parsedRanges()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, periodKind);
    QFETCH(int, count);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    ReportCommand::Request request;
    const QString problem = ReportCommand::parse(QStringList{"--report", "plan"} + arguments + QStringList{"--pdf", "r.pdf"},
                                                 QDate(2024, 3, 31), &request);
    QCOMPARE(problem, QString());
    QCOMPARE(request.reportKind, 2);
    QCOMPARE(request.periodKind, periodKind);
    QCOMPARE(request.periodCount, count);
    QCOMPARE(request.startDate, start);
    QCOMPARE(request.endDate, end);
    QCOMPARE(request.pdfPath, QStringLiteral("r.pdf"));
}

void TestAppReportCli::noMatchingResults_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << "en" << "There are no test results that match the report criteria.";
    QTest::newRow("Chinese") << "cn" << QString();  // the catalogue's text, looked up below
}

void TestAppReportCli::noMatchingResults()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    if (message.isEmpty()) {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
        message = translator.translate("MainWindow", "There are no test results that match the report criteria.");
        QVERIFY(!message.isEmpty());
        QVERIFY(message != "There are no test results that match the report criteria.");
    }
    data->writeSettings(language);
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    const QString sta = out.filePath("none.sta");
    const QString pdf = out.filePath("none.pdf");
    const Result r = runCli({"--report", "user", "--period", "range", "--from", "2024-01-01", "--to", "2024-01-31",
                             "--sta", sta, "--pdf", pdf});
    QCOMPARE(r.exitCode, int(ReportCommand::NoResults));
    QCOMPARE(r.err, "koravex: " + message + "\n");
    QVERIFY(!QFileInfo::exists(sta));
    QVERIFY(!QFileInfo::exists(pdf));
}

void TestAppReportCli::unusableDatabase()
{
    const QStringList arguments{"--report", "user", "--period", "all", "--sta", out.filePath("db.sta")};
    TestDataDir::closeDefaultDatabase();
    if (TestDataDir::onServer()) {
        // The report reads the server that the setting names.
        const auto useDatabase = [&](const QString &url) {
            QFile ini(data->filePath("settings.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write("[General]\nlanguage=en\ndatabase=\"" + url.toUtf8() + "\"\n");
        };
        // A database that holds nothing of ours: refused, and a report provisions nothing.
        const QString empty = data->createServerDatabase();
        useDatabase(empty);
        Result r = runCli(arguments);
        QCOMPARE(r.exitCode, int(ReportCommand::DatabaseUnusable));
        QVERIFY2(r.err.startsWith("koravex: the database ") && r.err.contains("koravex --provision")
                     && r.err.count('\n') == 1,
                 qPrintable(r.err));
        {
            QSqlDatabase check = Database::addConnection(Database::fromUrl(empty), QStringLiteral("emptycheck"));
            QVERIFY(check.open());
            QCOMPARE(Database::schemaState(check), Database::SchemaState::Empty);
            check.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("emptycheck"));
        // A database that does not exist.
        QUrl missing(empty);
        missing.setPath(QStringLiteral("/koravex_no_such_database"));
        useDatabase(missing.toString());
        r = runCli(arguments);
        QCOMPARE(r.exitCode, int(ReportCommand::DatabaseUnusable));
        QVERIFY2(r.err.startsWith("koravex: the database ") && r.err.contains("koravex_no_such_database"),
                 qPrintable(r.err));
        // A setting that is not usable: a password never belongs there, nor in a message.
        useDatabase(QStringLiteral("postgresql://qa:secret@localhost/koravex"));
        r = runCli(arguments);
        QCOMPARE(r.exitCode, int(ReportCommand::DatabaseUnusable));
        QVERIFY2(r.err.startsWith("koravex: the database ") && !r.err.contains("secret"), qPrintable(r.err));
        QVERIFY(!QFileInfo::exists(out.filePath("db.sta")));
        data->writeSettings(QStringLiteral("en"));
        data->openDefaultDatabase();
        return;
    }
    // No database at all.
    QVERIFY(QFile::remove(data->filePath("data.db")));
    Result r = runCli(arguments);
    QCOMPARE(r.exitCode, int(ReportCommand::DatabaseUnusable));
    QVERIFY2(r.err.startsWith("koravex: there is no database at ") && r.err.count('\n') == 1, qPrintable(r.err));
    // The program never creates the database; neither does a report.
    QVERIFY(!QFileInfo::exists(data->filePath("data.db")));

    // A file that is not a database.
    QFile junk(data->filePath("data.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    r = runCli(arguments);
    QCOMPARE(r.exitCode, int(ReportCommand::DatabaseUnusable));
    QVERIFY2(r.err.startsWith("koravex: the database ") && r.err.count('\n') == 1, qPrintable(r.err));
    QVERIFY2(r.err.contains("is not a database or is damaged") && !r.err.contains("no table of test records"),
             qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(out.filePath("db.sta")));

    // A database's header with nothing sound after it, as a write cut short can leave.
    QVERIFY(QFile::remove(data->filePath("data.db")));
    {
        TestDataDir whole;
        QFile source(whole.filePath("data.db"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        QVERIFY(bytes.size() > 8192);
        QFile cut(data->filePath("data.db"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(100) + QByteArray(bytes.size() - 100, '\xee'));
    }
    r = runCli(arguments);
    QCOMPARE(r.exitCode, int(ReportCommand::DatabaseUnusable));
    QVERIFY2(r.err.contains("is not a database or is damaged") && r.err.count('\n') == 1, qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(out.filePath("db.sta")));
    data->openDefaultDatabase();
}

void TestAppReportCli::unwritableOutput()
{
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    const QString missing = out.filePath("no/such/folder/");
    Result r = runCli({"--report", "user", "--period", "all", "--pdf", missing + "r.pdf"});
    QCOMPARE(r.exitCode, int(ReportCommand::WriteFailed));
    QVERIFY2(r.err.startsWith("koravex: cannot write ") && r.err.contains("r.pdf"), qPrintable(r.err));
    // A folder where the statistics file should go.
    const QString folder = out.filePath("folder.sta");
    QVERIFY(QDir().mkpath(folder));
    r = runCli({"--report", "user", "--period", "all", "--sta", folder});
    QCOMPARE(r.exitCode, int(ReportCommand::WriteFailed));
    QVERIFY2(r.err.startsWith("koravex: cannot write ") && r.err.contains("folder.sta"), qPrintable(r.err));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestAppReportCli::outputNeverReplacesWhatItShouldNot_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("target");  // what the output path names
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    for (const QString &option : {QStringLiteral("--sta"), QStringLiteral("--pdf")}) {
        const QByteArray o = option.toLatin1();
        QTest::newRow(o + " data.db") << option << "database" << false << 5 << "is the database";
        QTest::newRow(o + " data.db, forced") << option << "database" << true << 5 << "is the database";
        QTest::newRow(o + " data.db through a linked folder") << option << "linked database" << true << 5
                                                              << "is the database";
        QTest::newRow(o + " an existing file") << option << "existing" << false << 5 << "--force";
        QTest::newRow(o + " an existing file, forced") << option << "existing" << true << 0 << "";
        QTest::newRow(o + " a missing folder") << option << "missing folder" << false << 5 << "does not exist";
        QTest::newRow(o + " a missing folder, forced") << option << "missing folder" << true << 5 << "does not exist";
    }
}

void TestAppReportCli::outputNeverReplacesWhatItShouldNot()
{
    QFETCH(QString, option);
    QFETCH(QString, target);
    QFETCH(bool, force);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    if (TestDataDir::onServer() && target.contains("database"))
        QSKIP("the records are on the server");
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    TestDataDir::closeDefaultDatabase();
    const QString dbPath = data->filePath("data.db");
    QFile db(dbPath);
    QVERIFY(db.open(QIODevice::ReadOnly));
    const QByteArray dbBefore = db.readAll();
    db.close();

    QString path;
    QByteArray existingBefore;
    if (target == "database") {
        path = dbPath;
    } else if (target == "linked database") {
        // The same folder under another name: only the canonical paths agree.
        const QString link = out.filePath("linked" + option);
        QVERIFY(QFile::link(QDir(data->path()).absolutePath(), link));
        path = link + "/data.db";
    } else if (target == "existing") {
        path = out.filePath("existing" + QString(option == "--pdf" ? ".pdf" : ".sta"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        existingBefore = "kept as it was";
        f.write(existingBefore);
    } else {
        path = out.filePath("no/such/folder/r" + QString(option == "--pdf" ? ".pdf" : ".sta"));
    }
    QStringList arguments{"--report", "user", "--period", "all", option, path};
    if (force)
        arguments << "--force";
    const Result r = runCli(arguments);
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode != 0)
        QVERIFY2(r.err.startsWith("koravex: ") && r.err.contains(message) && r.err.count('\n') == 1, qPrintable(r.err));

    QVERIFY(db.open(QIODevice::ReadOnly));
    QVERIFY2(db.readAll() == dbBefore, "data.db was changed");
    db.close();
    if (target == "existing") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        if (force)
            QVERIFY(f.readAll() != existingBefore);
        else
            QCOMPARE(f.readAll(), existingBefore);
    }
    if (target == "missing folder")
        QVERIFY(!QFileInfo::exists(out.filePath("no")));
    data->openDefaultDatabase();
}

void TestAppReportCli::recordsAfterTodayAreReported_data()
{
    QTest::addColumn<QStringList>("period");
    const QString ahead = QDate::currentDate().addDays(40).toString(Qt::ISODate);
    QTest::newRow("all") << QStringList{"--period", "all"};
    QTest::newRow("range to a day ahead") << QStringList{"--period", "range", "--from", "2024-01-01", "--to", ahead};
    QTest::newRow("months to a day ahead") << QStringList{"--period", "month", "--count", "3", "--to", ahead};
}

void TestAppReportCli::recordsAfterTodayAreReported()
{
    QFETCH(QStringList, period);
    // A meter whose clock runs ahead: its record is dated after the PC's today.
    const QDate ahead = QDate::currentDate().addDays(30);
    insert("0009", "Morning", "Clock ahead", 2, ahead.toString(Qt::ISODate));
    const QString sta = out.filePath(QStringLiteral("ahead %1.sta").arg(QLatin1String(QTest::currentDataTag())));
    const Result r = runCli(QStringList{"--report", "location"} + period + QStringList{"--sta", sta});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QFile f(sta);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("Clock ahead"));

    if (period.at(1) != "all")
        return;
    // The wizard's "all" counts it as well.
    TransWizard wizard;
    DatePage *page = wizard.datePage;
    page->periodKindBox->setCurrentIndex(0);
    QVERIFY(page->validatePage());
    wizard.reportKind = 0;
    wizard.periodKind = page->periodKind;
    wizard.periodCount = page->periodCount;
    wizard.startDate = page->startDate;
    wizard.endDate = page->endDate;
    wizard.fileName = QStringLiteral("ahead");
    wizard.noSave = false;
    const QString reportDir = data->filePath("report/");
    QVERIFY(QDir().mkpath(reportDir));
    const QString wizardFile = wizard.buildReport(nullptr, QSqlDatabase::database(), data->path(), reportDir);
    QFile w(wizardFile);
    QVERIFY(w.open(QIODevice::ReadOnly));
    QVERIFY(w.readAll().contains("Clock ahead"));
}

void TestAppReportCli::unknownOptionsExitBeforeAnyWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stray");
    const QString file = out.filePath("stray.db");
    QTest::newRow("mistyped option") << QStringList{"--reprot", "user"} << "--reprot";
    QTest::newRow("beside the simulated meter") << QStringList{"--simulated-meter", "--verbose"} << "--verbose";
    QTest::newRow("a bare word") << QStringList{"report"} << "report";
    QTest::newRow("backup, two files") << QStringList{"--backup", file, "b"} << "b";
    QTest::newRow("backup, an unknown option") << QStringList{"--backup", file, "--quiet"} << "--quiet";
    QTest::newRow("restore, two files") << QStringList{"--restore", file, "b", "--yes"} << "b";
    QTest::newRow("version and more") << QStringList{"--version", "--now"} << "--now";
    QTest::newRow("provision and more") << QStringList{"--provision", "x"} << "x";
}

void TestAppReportCli::unknownOptionsExitBeforeAnyWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, stray);
    TestDataDir::closeDefaultDatabase();
    const Result r = runCli(arguments);
    // No display: a window would abort instead of exiting with 2.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(stray) && r.err.contains("Usage: koravex"), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QVERIFY(!QFileInfo::exists(out.filePath("stray.db")));
    data->openDefaultDatabase();
}

void TestAppReportCli::runsBesideTheRunningProgram()
{
    insert("0001", "Morning", "Cold room", 0, "2024-03-30");
    // The window's single-instance guard is held (as by a running program): a report still runs,
    // and it leaves the records untouched.
    SingleInstance running(data->path());
    QVERIFY(running.acquire());
    const QString sta = out.filePath("beside.sta");
    const Result r = runCli({"--report", "location", "--period", "all", "--sta", sta});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(QFileInfo::exists(sta));
    QSqlQuery q(QStringLiteral("select count(*) from value"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestAppReportCli::helpListsEveryOption()
{
    const Result r = runCli({"--help"});
    QCOMPARE(r.exitCode, 0);
    int count = 0;
    const CommandLine::Option *options = CommandLine::options(&count);
    QVERIFY(count > 0);
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(options[i].name).trimmed();
        QVERIFY2(r.out.contains(name), qPrintable(name));
        QVERIFY2(r.out.contains(QString::fromLatin1(options[i].help)), qPrintable(r.out));
    }
    // Every option the program reacts to is in the table.
    for (const char *option : {"--simulated-meter", "--provision", "--copy-to-server", "--hash-password", "--report", "--period", "--count",
                               "--from", "--to", "--pdf", "--sta", "--force", "--backup", "--restore", "--version", "--help"}) {
        bool listed = false;
        for (int i = 0; i < count; ++i)
            listed = listed || QString::fromLatin1(options[i].name).trimmed() == QLatin1String(option);
        QVERIFY2(listed, option);
    }

    // In Chinese when the settings say so.
    data->writeSettings(QStringLiteral("cn"));
    const Result cn = runCli({"--help"});
    QCOMPARE(cn.exitCode, 0);
    QVERIFY(cn.out.contains("--report location|user|plan"));
    QVERIFY2(!cn.out.contains(QString::fromLatin1(options[0].help)), qPrintable(cn.out));
}

QTEST_MAIN(TestAppReportCli)
#include "test_app_reportcli.moc"
