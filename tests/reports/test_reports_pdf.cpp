#include "reports/reportchart.h"
#include "reports/reportpdf.h"
#include "reports/statfilereader.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>


// Types a file name into a file dialog's name field, as a user does.
static void typeFileName(QFileDialog *dialog, const QString &path)
{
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

private:
    QString writeReport(const QString &name, const QStringList &titles, const QList<QStringList> &counts,
                        const QString &periods = QStringLiteral("24/03/25-24/03/31,24/03/18-24/03/24"));
    QTemporaryDir dir;
};

QString TestReportsPdf::writeReport(const QString &name, const QStringList &titles, const QList<QStringList> &counts,
                                    const QString &periods)
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    QSettings s(path, QSettings::IniFormat);
    s.setValue("vbox", titles.size());
    s.setValue("hbox", int(periods.split(',').size()));
    for (int i = 0; i < titles.size(); ++i) {
        s.setValue(QStringLiteral("cTitle%1").arg(i), titles.at(i));
        s.setValue(QStringLiteral("cPeriodName%1").arg(i), periods);
        s.setValue(QStringLiteral("cValue%1").arg(i), counts.at(i).join(','));
    }
    s.sync();
    return path;
}

void TestReportsPdf::initTestCase()
{
    QVERIFY(dir.isValid());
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
    QCOMPARE(chart.kindChoice().value().toInt(), kind);

    const QString pdf = dir.filePath(QStringLiteral("three-%1.pdf").arg(kind));
    QVERIFY(chart.writePdf(pdf));
    QCOMPARE(PdfText::pageCount(pdf), 3);
    // A4 landscape, in points.
    const QSizeF size = PdfText::pageSize(pdf);
    QVERIFY2(qAbs(size.width() - 841.89) < 1 && qAbs(size.height() - 595.28) < 1, qPrintable(PdfText::info(pdf, "Page size")));
    QCOMPARE(PdfText::info(pdf, "Title"), QStringLiteral("three"));

    struct Page
    {
        QString title;
        QStringList shares;  // percentages drawn; zero shares are not drawn by the line kind
    };
    const QList<Page> pages{
        {"Location: Cold room (2 Week Trend Report)", {"66.67%", "33.33%", "60.00%", "40.00%"}},
        {"Location: Kitchen (2 Week Trend Report)", {"33.33%", "100.00%"}},
        {"Location: Dock (2 Week Trend Report)", {"90.00%", "10.00%"}},
    };
    for (int i = 0; i < pages.size(); ++i) {
        const QString text = PdfText::simplified(PdfText::text(pdf, i + 1, i + 1));
        QVERIFY2(text.contains(pages.at(i).title), qPrintable(text));
        QVERIFY2(text.contains("24/03/25-24/03/31") && text.contains("24/03/18-24/03/24"), qPrintable(text));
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
    const QString sta = writeReport("labels.sta", {"User: 0003 (Specified Time Report)"}, {{"1", "1", "2", "0", "0", "0"}},
                                    "24/03/01-24/03/31,24/02/01-24/02/29");
    ReportChart chart;
    chart.open(sta);
    chart.labelAction()->trigger();
    const QString pdf = dir.filePath("labels.pdf");
    QVERIFY(chart.writePdf(pdf));
    const QString text = PdfText::simplified(PdfText::text(pdf));
    // Spelt as typed: "fi" is two letters, not a ligature.
    QVERIFY2(text.contains("User: 0003 (Specified Time Report)"), qPrintable(text));
    QVERIFY(text.contains("24/02/01-24/02/29"));
    QVERIFY2(!text.contains("%"), qPrintable(text));
}

void TestReportsPdf::nothingToWriteOrUnwritable()
{
    // No groups: no file, rather than an empty page.
    const QString none = dir.filePath("none.pdf");
    QVERIFY(!ReportPdf::write(none, StatFileData(), 0, true, "none"));
    QVERIFY(!QFileInfo::exists(none));

    // A folder that does not exist.
    StatFileData data;
    data.titles = {"T"};
    data.periodNameLists = {{"24/03/31"}};
    data.valueLists = {{"1", "0", "0"}};
    QVERIFY(!ReportPdf::write(dir.filePath("no/such/folder/x.pdf"), data, 0, true, "x"));
    // A folder in the way is not replaced by a file.
    const QString folder = dir.filePath("folder.pdf");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!ReportPdf::write(folder, data, 0, true, "folder"));
    QVERIFY(QFileInfo(folder).isDir());
}

void TestReportsPdf::proposedName()
{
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
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            proposed = dialog->selectedFiles().value(0);
            dialog->reject();
            return true;
        });
        pdf->trigger();
        QVERIFY(answers.waitDone());
    }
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
    QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    const QString title = QStringLiteral("位置: 冷库 (2 周趋势 报告)");
    const QString sta = writeReport("cn.sta", {title}, {{"3", "1", "0", "0", "0", "0"}});
    ReportChart chart;
    chart.open(sta);
    const QString pdf = dir.filePath("cn.pdf");
    const bool written = chart.writePdf(pdf);
    QCoreApplication::removeTranslator(&translator);
    QVERIFY(written);
    const QString text = PdfText::simplified(PdfText::text(pdf));
    QVERIFY2(text.contains(title), qPrintable(text));
    // The legend in the language of the program.
    QVERIFY2(text.contains(QStringLiteral("合格")) && text.contains(QStringLiteral("不合格"))
                 && text.contains(QStringLiteral("警告")) && !text.contains("Pass"),
             qPrintable(text));
    QVERIFY(text.contains("75.00%"));
}

QTEST_MAIN(TestReportsPdf)
#include "test_reports_pdf.moc"
