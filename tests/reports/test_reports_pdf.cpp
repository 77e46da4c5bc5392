/*
 * Exports report charts to PDF end to end and reads the result back as text through PdfText.
 * Statistics files are written in INI form by writeReport, then opened in ReportChart and written
 * with writePdf, or read with StatFileReader, given extra details by withDetails and written with
 * ReportPdf::write. Checks cover page count and size, each group's title, period names and shares,
 * the page frame with site name and page numbers, the numbers table's oldest-first rows, the menu
 * entry driven through DialogAnswerer, and translated legends. All tests share one temporary
 * folder and one settings folder set up in initTestCase, and each test writes files under its own
 * names; chart kinds 0, 1 and 2 are histogram, pie and line.
 */
#include "reports/reportanalysis.h"
#include "reports/reportchart.h"
#include "reports/reportpdf.h"
#include "reports/statfilereader.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"
#include "tests/support/testenv.h"
#include "reports/pageframe.h"
#include "store/appsettings.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include "reports/plotfigure.h"
#include <memory>


// Types a file name into a file dialog's name field, as a user does.
static void typeFileName(QFileDialog *dialog, const QString &path)
{
    // Looks the name field up by object name, as in Qt's own dialog; without one it selects the
    // file instead.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (edit)
        edit->setText(path);
    else
        dialog->selectFile(path);
}

// A report as a PDF file, read back with poppler: one page per group with its title, its period
// names and its percentages as text, whatever the chart kind; the chart window's menu entry.
class TestReportsPdf : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onePagePerGroupWithItsTexts_data();
    void onePagePerGroupWithItsTexts();
    void labelsOffLeavesOnlyTheNames();
    void nothingToWriteOrUnwritable();
    void proposedName();
    void menuEntryAsksAndWrites();
    void chineseTexts();
    void frameOnEveryPage();
    void numbersTableOldestFirstWithNoData_data();
    void numbersTableOldestFirstWithNoData();
    void pagesCountedAcrossLongTables();
    void olderFilesGetFourDigitYears();
    void siteNameSetting();
    void chartWindowGetsTheReportsDetails();

private:
    // Default periods: two weeks, newest first, in the short form the program writes.
    QString writeReport(const QString &name, const QStringList &titles, const QList<QStringList> &counts,
                        const QString &periods = QStringLiteral("24/03/25-24/03/31,24/03/18-24/03/24"));
    // One folder for every test's files, removed with the test object.
    QTemporaryDir dir;
    // The settings folder where the site name is kept; frameOnEveryPage and siteNameSetting both
    // use it.
    std::unique_ptr<TestDataDir> data;
};

QString TestReportsPdf::writeReport(const QString &name, const QStringList &titles, const QList<QStringList> &counts,
                                    const QString &periods)
{
    const QString path = dir.filePath(name);
    // QSettings keeps keys already in the file, so a leftover file of the same name would add
    // stale groups.
    QFile::remove(path);
    QSettings s(path, QSettings::IniFormat);
    // vbox holds the group count and hbox the period count.
    s.setValue("vbox", titles.size());
    s.setValue("hbox", int(periods.split(',').size()));
    for (int i = 0; i < titles.size(); ++i) {
        s.setValue(QStringLiteral("cTitle%1").arg(i), titles.at(i));
        s.setValue(QStringLiteral("cPeriodName%1").arg(i), periods);
        // Counts joined flat, three per period in the order of the period names.
        s.setValue(QStringLiteral("cValue%1").arg(i), counts.at(i).join(','));
    }
    // Written to disk before the chart opens the file.
    s.sync();
    return path;
}

void TestReportsPdf::initTestCase()
{
    QVERIFY(dir.isValid());
    data = std::make_unique<TestDataDir>(TestDataDir::Empty);
    // frameOnEveryPage expects this version in the "by" line of the frame.
    QCoreApplication::setApplicationVersion("9.8.7");
    // Stops the whole run early when pdftotext is not found, since every check reads the PDF as
    // text.
    QVERIFY2(!QStandardPaths::findExecutable("pdftotext").isEmpty(), "poppler-utils is not installed");
}

void TestReportsPdf::onePagePerGroupWithItsTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("histogram") << 0;
    QTest::newRow("pie") << 1;
    QTest::newRow("line") << 2;
}

void TestReportsPdf::onePagePerGroupWithItsTexts()
{
    QFETCH(int, kind);
    // Three groups of two periods. Cold room's 2, 1, 0 gives 66.67% and 33.33%; its 3, 0, 2 gives
    // 60% and 40%.
    const QString sta = writeReport("three.sta",
                                    {"Location: Cold room (2 Week Trend Report)", "Location: Kitchen (2 Week Trend Report)",
                                     "Location: Dock (2 Week Trend Report)"},
                                    {{"2", "1", "0", "3", "0", "2"}, {"1", "1", "1", "0", "0", "4"}, {"0", "0", "0", "9", "1", "0"}});
    ReportChart chart;
    chart.open(sta);
    if (kind == 1)
        chart.menu()->actions().at(7)->trigger();  // Pie
    else if (kind == 2)
        chart.menu()->actions().at(8)->trigger();  // Line
    // Without a trigger the choice stays at 0, the histogram.
    QCOMPARE(chart.kindChoice().value().toInt(), kind);

    const QString pdf = dir.filePath(QStringLiteral("three-%1.pdf").arg(kind));
    QVERIFY(chart.writePdf(pdf));
    QCOMPARE(PdfText::pageCount(pdf), 3);
    // A4 landscape, in points.
    const QSizeF size = PdfText::pageSize(pdf);
    QVERIFY2(qAbs(size.width() - 841.89) < 1 && qAbs(size.height() - 595.28) < 1, qPrintable(PdfText::info(pdf, "Page size")));
    // The document title comes from the statistics file's base name, "three", not the PDF's
    // "three-0".
    QCOMPARE(PdfText::info(pdf, "Title"), QStringLiteral("three"));

    struct Page
    {
        QString title;
        QStringList shares;  // percentages drawn; zero shares are not drawn by the line kind
    };
    // Kitchen's 0, 0, 4 lists only 100.00% because the line kind draws no 0%; Dock's first period
    // has no records, its second gives 90% and 10%.
    const QList<Page> pages{
        {"Location: Cold room (2 Week Trend Report)", {"66.67%", "33.33%", "60.00%", "40.00%"}},
        {"Location: Kitchen (2 Week Trend Report)", {"33.33%", "100.00%"}},
        {"Location: Dock (2 Week Trend Report)", {"90.00%", "10.00%"}},
    };
    for (int i = 0; i < pages.size(); ++i) {
        // Page i + 1 alone, so each page's texts are checked separately.
        const QString text = PdfText::simplified(PdfText::text(pdf, i + 1, i + 1));
        QVERIFY2(text.contains(pages.at(i).title), qPrintable(text));
        // Paper names the periods with four-digit years.
        QVERIFY2(text.contains("2024-03-25 - 2024-03-31") && text.contains("2024-03-18 - 2024-03-24"), qPrintable(text));
        QVERIFY2(text.contains("Pass") && text.contains("Caution") && text.contains("Fail"), qPrintable(text));
        for (const QString &share : pages.at(i).shares)
            QVERIFY2(text.contains(share), qPrintable(share + " missing on page " + QString::number(i + 1) + ": " + text));
        // No page carries another group's title.
        for (int j = 0; j < pages.size(); ++j) {
            if (j != i)
                QVERIFY(!text.contains(pages.at(j).title));
        }
    }
}

void TestReportsPdf::labelsOffLeavesOnlyTheNames()
{
    // Two months, the second with no records; 1, 1, 2 gives 25%, 25% and 50%.
    const QString sta = writeReport("labels.sta", {"User: 0003 (Specified Time Report)"}, {{"1", "1", "2", "0", "0", "0"}},
                                    "24/03/01-24/03/31,24/02/01-24/02/29");
    ReportChart chart;
    chart.open(sta);
    // Labels are on after opening; triggering turns them off.
    chart.labelAction()->trigger();
    const QString pdf = dir.filePath("labels.pdf");
    QVERIFY(chart.writePdf(pdf));
    const QString text = PdfText::simplified(PdfText::text(pdf));
    // Spelt as typed: "fi" is two letters, not a ligature.
    QVERIFY2(text.contains("User: 0003 (Specified Time Report)"), qPrintable(text));
    QVERIFY(text.contains("2024-02-01 - 2024-02-29"));
    // Only the numbers table has percentages: once for each share of the one period with records.
    QCOMPARE(text.count("%"), 3 + 3);  // three column titles, three shares
    QVERIFY2(text.contains("25.00%") && text.contains("50.00%"), qPrintable(text));
}

void TestReportsPdf::nothingToWriteOrUnwritable()
{
    // No groups: no file, rather than an empty page.
    const QString none = dir.filePath("none.pdf");
    // A default StatFileData has no groups.
    QVERIFY(!ReportPdf::write(none, StatFileData(), 0, true, "none"));
    QVERIFY(!QFileInfo::exists(none));

    // A folder that does not exist.
    StatFileData data;
    data.titles = {"T"};
    data.periodNameLists = {{"24/03/31"}};
    data.valueLists = {{"1", "0", "0"}};
    // A missing parent folder makes write return false.
    QVERIFY(!ReportPdf::write(dir.filePath("no/such/folder/x.pdf"), data, 0, true, "x"));
    // A folder in the way is not replaced by a file.
    const QString folder = dir.filePath("folder.pdf");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!ReportPdf::write(folder, data, 0, true, "folder"));
    // The folder is still there after the failed write.
    QVERIFY(QFileInfo(folder).isDir());
}

void TestReportsPdf::proposedName()
{
    // Only the last suffix is replaced; a name without one gets ".pdf" added, and "Week.1.sta"
    // keeps its ".1".
    QCOMPARE(ReportPdf::proposedPath("/data/report/ATP_Plan_20240131093005.sta"),
             QStringLiteral("/data/report/ATP_Plan_20240131093005.pdf"));
    QCOMPARE(ReportPdf::proposedPath("/data/tmpsta"), QStringLiteral("/data/tmpsta.pdf"));
    QCOMPARE(ReportPdf::proposedPath("/data/report/Week.1.sta"), QStringLiteral("/data/report/Week.1.pdf"));
}

void TestReportsPdf::menuEntryAsksAndWrites()
{
    const QString sta = writeReport("ATP_Location_20240331120000.sta", {"Location: A (2 Week Trend Report)"},
                                    {{"1", "0", "0", "0", "1", "0"}});
    ReportChart chart;
    chart.open(sta);
    QAction *pdf = chart.exportPdfAction();
    QVERIFY(chart.menu()->actions().contains(pdf));
    QCOMPARE(pdf->text(), QStringLiteral("Export PDF..."));

    // Cancelling the file dialog writes nothing.
    QString proposed;
    {
        DialogAnswerer answers;
        // The handler acts only on a QFileDialog and records the proposed path before cancelling.
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            proposed = dialog->selectedFiles().value(0);
            dialog->reject();
            return true;
        });
        pdf->trigger();
        // waitDone shows the dialog was answered.
        QVERIFY(answers.waitDone());
    }
    // The proposal is the statistics file's name with the ".pdf" suffix, in its folder.
    QCOMPARE(QFileInfo(proposed).fileName(), QStringLiteral("ATP_Location_20240331120000.pdf"));
    QVERIFY(!QFileInfo::exists(dir.filePath("ATP_Location_20240331120000.pdf")));

    // Accepting it writes the file under the name chosen.
    const QString chosen = dir.filePath("chosen.pdf");
    {
        DialogAnswerer answers;
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            // Typed as a user would, so the dialog's own accept path picks the name up.
            typeFileName(dialog, chosen);
            static_cast<QDialog *>(dialog)->accept();
            return true;
        });
        pdf->trigger();
        QVERIFY(answers.waitDone());
    }
    QCOMPARE(PdfText::pageCount(chosen), 1);
    QVERIFY(PdfText::simplified(PdfText::text(chosen)).contains("Location: A (2 Week Trend Report)"));
}

void TestReportsPdf::chineseTexts()
{
    QTranslator translator;
    // Loaded from the resources; the legend texts below come from it.
    QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    const QString title = QStringLiteral("位置: 冷库 (2 周趋势 报告)");
    const QString sta = writeReport("cn.sta", {title}, {{"3", "1", "0", "0", "0", "0"}});
    ReportChart chart;
    chart.open(sta);
    const QString pdf = dir.filePath("cn.pdf");
    const bool written = chart.writePdf(pdf);
    // Removed before the first check that can fail, so a failing write does not leave the
    // translator installed for later tests.
    QCoreApplication::removeTranslator(&translator);
    QVERIFY(written);
    const QString text = PdfText::simplified(PdfText::text(pdf));
    QVERIFY2(text.contains(title), qPrintable(text));
    // The legend in the language of the program.
    QVERIFY2(text.contains(QStringLiteral("合格")) && text.contains(QStringLiteral("不合格"))
                 && text.contains(QStringLiteral("警告")) && !text.contains("Pass"),
             qPrintable(text));
    // 3, 1, 0 gives 75% pass.
    QVERIFY(text.contains("75.00%"));
}

// A statistics file as read back, with what the program that made it adds for paper.
static StatFileData withDetails(const QString &sta, const QString &periodDays, int reportKind, int periodKind,
                                const QStringList &limits = {})
{
    // Reads the file, then adds what a freshly made report carries: day ranges given as
    // "start/end" ISO pairs, newest first.
    StatFileData data = StatFileReader::read(sta);
    const QStringList spans = periodDays.split(',');
    for (const QString &span : spans)
        data.periodDays.append({QDate::fromString(span.section('/', 0, 0), Qt::ISODate),
                                QDate::fromString(span.section('/', 1, 1), Qt::ISODate)});
    // The range runs from the oldest period's first day to the newest period's last day.
    data.firstDay = data.periodDays.last().first;
    data.lastDay = data.periodDays.first().second;
    data.reportKind = reportKind;
    data.periodKind = periodKind;
    data.periodCount = int(spans.size());
    // A fixed source path the frame line "Data source:" is checked against.
    data.dataSource = QStringLiteral("/srv/koravex/data.db");
    // One limits text per group, empty for groups without limits.
    data.limits = QVector<QString>(limits.cbegin(), limits.cend());
    return data;
}

// Lines of a page's laid-out text, each with its blanks collapsed.
static QStringList pageLines(const QString &pdf, int page)
{
    QStringList lines;
    for (const QString &line : PdfText::text(pdf, page, page, true).split('\n')) {
        // Blank lines are dropped and runs of blanks collapse, so rows compare as single-spaced
        // strings.
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    }
    return lines;
}

void TestReportsPdf::frameOnEveryPage()
{
    // The stored name has its blanks and line break collapsed into single spaces.
    QVERIFY(AppSettings::setSiteName(data->path(), "Plant 3  North\nhall"));
    // Cleared even when a check fails, since siteNameSetting expects no name set.
    auto unset = qScopeGuard([&] { AppSettings::setSiteName(data->path(), QString()); });
    QCOMPARE(AppSettings::siteName(data->path()), QStringLiteral("Plant 3 North hall"));
    const QString sta = writeReport("framed.sta",
                                    {"Location: Cold room (2 Week Trend Report)", "Location: Kitchen (2 Week Trend Report)",
                                     "Location: Dock (2 Week Trend Report)"},
                                    {{"2", "1", "0", "3", "0", "2"}, {"1", "1", "1", "0", "0", "4"}, {"0", "0", "0", "9", "1", "0"}});
    // reportKind 0 with periodKind 3 is expected to read "Grouped by location, 2 Week Trend"; only
    // the second group has limits.
    const StatFileData details = withDetails(sta, "2024-03-25/2024-03-31,2024-03-18/2024-03-24", 0, 3,
                                             {QString(), "Tap 10-100; Sink 20-200", QString()});
    const QString pdf = dir.filePath("framed.pdf");
    QVERIFY(ReportPdf::write(pdf, details, 0, true, "framed"));
    QCOMPARE(PdfText::pageCount(pdf), 3);
    // The frame prints today's date.
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    for (int p = 1; p <= 3; ++p) {
        const QString text = PdfText::simplified(PdfText::text(pdf, p, p));
        for (const QString &expected :
             {QStringLiteral("Plant 3 North hall"), QStringLiteral("Trend report"),
              QStringLiteral("Data source: /srv/koravex/data.db"), QStringLiteral("Date range: 2024-03-18 - 2024-03-31"),
              QStringLiteral("Grouped by location, 2 Week Trend"),
              QStringLiteral("Printed: %1").arg(today),
              QStringLiteral("by %1, %2 9.8.7").arg(PageFrame::generatedByName(), QCoreApplication::applicationName()),
              QStringLiteral("Page %1 of 3").arg(p)})
            QVERIFY2(text.contains(expected), qPrintable(expected + " missing on page " + QString::number(p) + ": " + text));
        // The limits in force only on the group that has them.
        QCOMPARE(text.contains("Limits in force (RLU): Tap 10-100; Sink 20-200"), p == 2);
    }
    QVERIFY(!PageFrame::generatedByName().isEmpty());
}

void TestReportsPdf::numbersTableOldestFirstWithNoData_data()
{
    onePagePerGroupWithItsTexts_data();
}

void TestReportsPdf::numbersTableOldestFirstWithNoData()
{
    QFETCH(int, kind);
    // Newest first, as the program writes it; the middle week has no records.
    const QStringList counts{"2", "1", "1", "0", "0", "0", "5", "3", "2"};
    // Three weeks, newest first, the middle one empty.
    const QString sta = writeReport("table.sta", {"Plan: 7 (3 Week Trend Report)"}, {counts},
                                    "24/03/25-24/03/31,24/03/18-24/03/24,24/03/11-24/03/17");
    const StatFileData file =
        withDetails(sta, "2024-03-25/2024-03-31,2024-03-18/2024-03-24,2024-03-11/2024-03-17", 2, 3);
    const QString pdf = dir.filePath(QStringLiteral("table-%1.pdf").arg(kind));
    QVERIFY(ReportPdf::write(pdf, file, kind, true, "table"));
    ReportChart chart;
    chart.open(sta);

    // The rows the statistics file's counts give, oldest period first.
    QCOMPARE(file.periodDays.size(), 3);
    QStringList expected;
    // Walks from the last stored period to the first, so rows come oldest first: period range,
    // total, then count and share of each series, or "0 no data" for a period without records.
    for (int i = 2; i >= 0; --i) {
        const QString period = file.periodDays.at(i).first.toString("yyyy-MM-dd") + " - "
            + file.periodDays.at(i).second.toString("yyyy-MM-dd");
        const int c[3] = {file.valueLists.at(0).at(3 * i).toInt(), file.valueLists.at(0).at(3 * i + 1).toInt(),
                          file.valueLists.at(0).at(3 * i + 2).toInt()};
        const int n = c[0] + c[1] + c[2];
        if (n == 0) {
            expected << period + " 0 no data";
            continue;
        }
        QString row = period + " " + QString::number(n);
        for (int k : c)
            row += " " + QString::number(k) + " " + QString::number(100.0 * k / n, 'f', 2) + "%";
        expected << row;
    }
    // Pins the generator itself: the oldest week's 5, 3, 2 is 10 records at 50%, 30% and 20%.
    QCOMPARE(expected.at(0), QStringLiteral("2024-03-11 - 2024-03-17 10 5 50.00% 3 30.00% 2 20.00%"));
    const QStringList lines = pageLines(pdf, 1);
    QStringList rows;
    for (const QString &line : lines) {
        // A table row starts with a four-digit date range followed by a number.
        if (QRegularExpression("^\\d{4}-\\d{2}-\\d{2} - \\d{4}-\\d{2}-\\d{2} \\d").match(line).hasMatch())
            rows << line;
    }
    QCOMPARE(rows, expected);
    const QString text = PdfText::simplified(PdfText::text(pdf));
    // The empty week is said to be empty, in its chart cell and in the table, never 0 %.
    QCOMPARE(text.count("no data"), 2);
    // No "0.00%" unless preceded by a digit, so 10.00% and 100.00% do not match.
    QVERIFY2(!text.contains(QRegularExpression("(^|[^0-9])0\\.00%")), qPrintable(text));
    // The chart cells under the chart: the oldest period's dates come before the newest's.
    QVERIFY(text.indexOf("2024-03-11") < text.indexOf("2024-03-25"));

    // The screen keeps the file's order and draws what it always drew.
    QCOMPARE(chart.pages().size(), 1);
    // The window keeps the file's newest-first short names and the raw counts.
    QCOMPARE(chart.pages().at(0)->periodNames.first(), QStringLiteral("24/03/25-24/03/31"));
    QCOMPARE(chart.pages().at(0)->values, counts);
}

void TestReportsPdf::pagesCountedAcrossLongTables()
{
    // A file made by hand with 60 daily periods: its table runs over several pages.
    QStringList names;
    QStringList values;
    QStringList days;
    // Sixty days counting back, newest first; the caution count is always 1, so no period is
    // empty.
    for (int i = 0; i < 60; ++i) {
        const QDate day = QDate(2024, 3, 1).addDays(-i);
        names << day.toString("yy/MM/dd");
        days << day.toString("yyyy-MM-dd") + "/" + day.toString("yyyy-MM-dd");
        values << QString::number(i % 4) << "1" << QString::number(i % 3);
    }
    const QString sta = writeReport("long.sta", {"Location: Long (60 Day Trend Report)", "Location: Short (60 Day Trend Report)"},
                                    {values, values}, names.join(','));
    const QString pdf = dir.filePath("long.pdf");
    // periodKind 2 here, with a single day per period.
    QVERIFY(ReportPdf::write(pdf, withDetails(sta, days.join(','), 0, 2), 0, true, "long"));
    const int pages = PdfText::pageCount(pdf);
    // Two groups of 60 table rows need at least two pages each.
    QVERIFY2(pages >= 4, qPrintable(QString::number(pages)));
    QList<QDate> listed[2];
    // The group stays the last one whose title appeared, so continuation pages count toward it.
    int group = -1;
    for (int p = 1; p <= pages; ++p) {
        const QString text = PdfText::text(pdf, p, p, true);
        QVERIFY2(text.simplified().contains(QStringLiteral("Page %1 of %2").arg(p).arg(pages)), qPrintable(text));
        // Every page repeats the frame's full date range, oldest day first.
        QVERIFY(text.contains("Date range: 2024-01-02 - 2024-03-01"));
        if (text.contains("Location: Long"))
            group = 0;
        if (text.contains("Location: Short"))
            group = 1;
        QVERIFY(group >= 0);
        for (const QString &line : pageLines(pdf, p)) {
            // A row starts with a date and at least two numbers.
            const QRegularExpressionMatch m = QRegularExpression("^(\\d{4}-\\d{2}-\\d{2}) \\d+ \\d+ ").match(line);
            if (m.hasMatch())
                listed[group] << QDate::fromString(m.captured(1), "yyyy-MM-dd");
        }
    }
    // Every period once, oldest first, with no row lost or repeated at a page break.
    for (const QList<QDate> &dates : listed) {
        QCOMPARE(dates.size(), 60);
        // Consecutive days from the oldest, none missing or doubled across page breaks.
        for (int i = 0; i < 60; ++i)
            QCOMPARE(dates.at(i), QDate(2024, 1, 2).addDays(i));
    }
}

void TestReportsPdf::olderFilesGetFourDigitYears()
{
    // A file opened later (a saved report): no full days, no kinds, no source beside it.
    const QString sta = writeReport("old.sta", {"User: 0001 (2 Week Trend Report)"}, {{"1", "0", "0", "0", "0", "1"}});
    const StatFileData file = StatFileReader::read(sta);
    // A plain read has no day ranges, no valid first day and reportKind -1.
    QVERIFY(file.periodDays.isEmpty() && !file.firstDay.isValid() && file.reportKind == -1);
    const QString pdf = dir.filePath("old.pdf");
    QVERIFY(ReportPdf::write(pdf, file, 0, true, "old"));
    const QStringList lines = pageLines(pdf, 1);
    const QString text = lines.join('\n');
    // The date range is then derived from the short period names, with four-digit years.
    QVERIFY2(text.contains("Date range: 2024-03-18 - 2024-03-31"), qPrintable(text));
    QVERIFY2(lines.contains("2024-03-18 - 2024-03-24 1 0 0.00% 0 0.00% 1 100.00%"), qPrintable(text));
    QVERIFY2(lines.contains("2024-03-25 - 2024-03-31 1 1 100.00% 0 0.00% 0 0.00%"), qPrintable(text));
    QVERIFY(text.indexOf("2024-03-18 - 2024-03-24 1") < text.indexOf("2024-03-25 - 2024-03-31 1"));
    // The short form of the names does not reach the page.
    QVERIFY(!text.contains("24/03/18"));
}

void TestReportsPdf::siteNameSetting()
{
    const QString folder = data->path();
    // No name is set at the start.
    QCOMPARE(AppSettings::siteName(folder), QString());
    // Surrounding blanks are trimmed before storing.
    QVERIFY(AppSettings::setSiteName(folder, "  Main site  "));
    QCOMPARE(AppSettings::siteName(folder), QStringLiteral("Main site"));
    QCOMPARE(AppSettings::value(folder, "siteName").toString(), QStringLiteral("Main site"));
    // Emptied, the key goes and the header says the name is not set.
    QVERIFY(AppSettings::setSiteName(folder, " "));
    QVERIFY(!AppSettings::value(folder, "siteName").isValid());
    const QString sta = writeReport("nosite.sta", {"T"}, {{"1", "0", "0", "0", "0", "0"}});
    const QString pdf = dir.filePath("nosite.pdf");
    QVERIFY(ReportPdf::write(pdf, StatFileReader::read(sta), 0, true, "nosite"));
    // The frame's placeholder when no site name is set.
    QVERIFY(PdfText::simplified(PdfText::text(pdf)).contains("Site name not set"));
}

void TestReportsPdf::chartWindowGetsTheReportsDetails()
{
    ReportAnalysis made;
    made.reportKind = ReportAnalysis::ByLocation;
    made.periodKind = ReportAnalysis::Weekly;
    made.periodCount = 2;
    made.endDate = QDate(2024, 3, 31);
    made.startDate = QDate(2024, 3, 18);
    made.dataSource = "/srv/koravex/data.db";
    made.limitsByKey.insert("Sink", {"Tap 10-100"});
    // Each record holds a key, a result index and a day: Sink in the newer week, Floor in the
    // older.
    made.records = {{"Sink", 0, QDate(2024, 3, 31)}, {"Floor", 2, QDate(2024, 3, 19)}};
    // Period labels must exist before the records are counted into them.
    made.buildPeriodLabels();
    made.countRecords();
    const QString sta = dir.filePath("made.sta");
    QVERIFY(made.writeStatistics(sta));
    ReportChart chart;
    chart.open(sta);
    // Accepted because the analysis matches the opened file.
    QVERIFY(chart.addPaperDetails(made));
    const QString pdf = dir.filePath("made.pdf");
    QVERIFY(chart.writePdf(pdf));
    QCOMPARE(PdfText::pageCount(pdf), 2);
    const QString sink = PdfText::simplified(PdfText::text(pdf, 1, 1));
    for (const char *expected : {"Location: Sink (2 Week Trend Report)", "Grouped by location, 2 Week Trend",
                                 "Date range: 2024-03-18 - 2024-03-31", "Data source: /srv/koravex/data.db",
                                 "Limits in force (RLU): Tap 10-100", "Page 1 of 2"})
        QVERIFY2(sink.contains(QString::fromUtf8(expected)), qPrintable(QString::fromUtf8(expected) + ": " + sink));
    const QStringList lines = pageLines(pdf, 1);
    // Sink has no record in the older week, which therefore reads "0 no data".
    QVERIFY2(lines.contains("2024-03-18 - 2024-03-24 0 no data")
                 && lines.contains("2024-03-25 - 2024-03-31 1 1 100.00% 0 0.00% 0 0.00%"),
             qPrintable(lines.join('\n')));
    // Page 2, Floor's, gets no limits, since only Sink has some.
    QVERIFY(!PdfText::text(pdf, 2, 2).contains("Limits in force"));

    // Another report's details do not go onto this one's pages.
    ReportAnalysis other = made;
    other.reportKind = ReportAnalysis::ByUser;
    // A different report kind is refused.
    QVERIFY(!chart.addPaperDetails(other));
}

QTEST_MAIN(TestReportsPdf)
#include "test_reports_pdf.moc"
