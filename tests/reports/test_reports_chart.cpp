/*
 * Tests the chart window headlessly. writeReport saves INI statistics files into a temporary
 * directory, and each test opens one in a fresh ReportChart. The tests check the pages laid out
 * from the screen size, bad input files, the context menu and its icons, the kind and label
 * switches, the close signal, PDF printing and the print preview. main makes the offscreen
 * platform report a 1280 x 1024 screen before QApplication exists, and initTestCase confirms it,
 * which keeps page sizes such as 1104 x 817 fixed. Dialogs opened by printGraph and printPreview
 * are answered by DialogAnswerer callbacks, which are queued with then() before the call and
 * awaited with waitDone().
 */
#include "reports/plotfigure.h"
#include "reports/reportchart.h"
#include "reports/singleselectactions.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The chart window over a statistics file, on a 1280 x 1024 desktop: its pages, context menu,
// kind and label switches, printing to a PDF file and the print preview, all headless.
class TestReportsChart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void singleSelectActions();
    void pagesFromTheScreen();
    void outsideFiles_data();
    void outsideFiles();
    void contextMenu();
    void kindSwitch();
    void labelSwitch();
    void closeOnlySignals();
    void printsToPdf();
    void printDialogAcceptedAndCancelled();
    void previewShowsTheScrolledPage();

private:
    // Writes a statistics file with one title, period and value group per entry of titles,
    // returning its full path; counts must have at least as many entries as titles.
    QString writeReport(const QString &name, const QStringList &titles, const QList<QStringList> &counts);
    // Shared by every test and removed with the test object, so each test writes its files under
    // its own name.
    QTemporaryDir dir;
};

QString TestReportsChart::writeReport(const QString &name, const QStringList &titles, const QList<QStringList> &counts)
{
    const QString path = dir.filePath(name);
    // QSettings merges into an existing file, so a leftover file of the same name would keep stale
    // keys without this removal.
    QFile::remove(path);
    QSettings s(path, QSettings::IniFormat);
    // vbox is the number of groups; hbox is always written as 2 here.
    s.setValue("vbox", titles.size());
    s.setValue("hbox", 2);
    for (int i = 0; i < titles.size(); ++i) {
        s.setValue(QStringLiteral("cTitle%1").arg(i), titles.at(i));
        // Every group gets the same two periods, which the chart splits on the comma into
        // periodNames.
        s.setValue(QStringLiteral("cPeriodName%1").arg(i), "24/03/25-24/03/31,24/03/18-24/03/24");
        s.setValue(QStringLiteral("cValue%1").arg(i), counts.at(i).join(','));
    }
    // Flushes to disk now so the file is complete before the caller hands the path to the chart.
    s.sync();
    return path;
}

// Linear search of the menu by exact text, returning null when nothing matches; callers
// dereference the result directly, relying on the entries that contextMenu checks.
static QAction *actionNamed(ReportChart &chart, const QString &text)
{
    for (QAction *a : chart.menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

void TestReportsChart::initTestCase()
{
    QVERIFY(dir.isValid());
    // Every pixel size asserted later depends on this screen, so a config file that was not
    // applied fails here first.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 1024));
}

void TestReportsChart::singleSelectActions()
{
    // The value is set before any action is added, and addAction checks the action whose number
    // equals the current value, which is why a starts checked.
    SingleSelectActions choice;
    choice.setValue(0);
    QAction a("a"), b("b"), c("c");
    choice.addAction(&a, 0);
    choice.addAction(&b, 1);
    choice.addAction(&c, 2);
    QCOMPARE(choice.actions(), (QList<QAction *>{&a, &b, &c}));
    QVERIFY(a.isCheckable() && b.isCheckable() && c.isCheckable());
    QVERIFY(a.isChecked() && !b.isChecked() && !c.isChecked());

    QSignalSpy spy(&choice, &SingleSelectActions::valueChanged);
    b.trigger();
    QCOMPARE(choice.value(), QVariant(1));
    QVERIFY(!a.isChecked() && b.isChecked() && !c.isChecked());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0), QVariant(1));

    // Choosing the current one again keeps it checked and reports it again.
    b.trigger();
    QVERIFY(!a.isChecked() && b.isChecked() && !c.isChecked());
    QCOMPARE(spy.count(), 2);

    // Setting the value directly moves no check mark and says nothing.
    choice.setValue(2);
    QVERIFY(b.isChecked() && !c.isChecked());
    QCOMPARE(spy.count(), 2);
}

void TestReportsChart::pagesFromTheScreen()
{
    // Three groups of six counts each, giving three pages.
    const QString path = writeReport("three.sta", {"Location: A (2 Week Trend Report)", "Location: B (2 Week Trend Report)",
                                                   "Location: C (2 Week Trend Report)"},
                                     {{"5", "1", "0", "3", "0", "2"}, {"1", "1", "1", "0", "0", "0"}, {"0", "0", "9", "9", "0", "0"}});
    ReportChart chart;
    QVERIFY(chart.testAttribute(Qt::WA_DeleteOnClose));
    chart.open(QString()); // nothing happens
    QCOMPARE(chart.pages().size(), 0);
    chart.open(path);
    // The page size comes from the screen, not the window; the container stacks the pages, 3 x 817
    // = 2451 high.
    QCOMPARE(chart.pageSize(), QSize(1104, 817));
    QCOMPARE(chart.pageContainer()->size(), QSize(1104, 2451));
    QCOMPARE(chart.pages().size(), 3);
    for (int i = 0; i < 3; ++i) {
        plotFigure *f = chart.pages().at(i);
        QCOMPARE(f->parentWidget(), chart.pageContainer());
        // Pages sit one below another: page 2 starts at y = 2 x 817 = 1634.
        QCOMPARE(f->geometry(), QRect(0, 817 * i, 1104, 817));
        QCOMPARE(f->kind, 0);
        QVERIFY(f->showLabel);
        // The legend names are the same for every file, whatever its values.
        QCOMPARE(f->legendNames, (QStringList{"Pass", "Caution", "Fail"}));
        QCOMPARE(f->periodNames, (QStringList{"24/03/25-24/03/31", "24/03/18-24/03/24"}));
    }
    QCOMPARE(chart.pages().at(1)->title, QStringLiteral("Location: B (2 Week Trend Report)"));
    QCOMPARE(chart.pages().at(2)->values, (QStringList{"0", "0", "9", "9", "0", "0"}));
}

void TestReportsChart::outsideFiles_data()
{
    // Each row holds the raw file bytes and the titles of the pages the chart is expected to show,
    // in order.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("titles");
    const QByteArray groups = "cTitle0=A\ncPeriodName0=p\ncValue0=\"1,2,3\"\ncTitle1=B\ncPeriodName1=q\ncValue1=\"4,5,6\"\n";
    // A huge or unparsable vbox still yields just the two groups actually present in the file.
    QTest::newRow("vbox huge") << "vbox=2000000000\n" + groups << QStringList{"A", "B"};
    QTest::newRow("vbox beyond any integer") << "vbox=123456789012345678901234567890\n" + groups << QStringList{"A", "B"};
    // A negative, missing or non-numeric vbox yields no pages at all.
    QTest::newRow("vbox negative") << "vbox=-2\n" + groups << QStringList{};
    QTest::newRow("vbox missing") << groups << QStringList{};
    QTest::newRow("vbox a word") << "vbox=many\n" + groups << QStringList{};
    // vbox claims three groups but only group 1 has a title, so only B is expected.
    QTest::newRow("keys missing") << QByteArray("vbox=3\ncTitle1=B\n") << QStringList{"B"};
    QTest::newRow("more values than labels") << QByteArray("vbox=1\ncTitle0=A\ncPeriodName0=p\ncValue0=\"1,2,3,4,5,6,7\"\n")
                                             << QStringList{"A"};
    QTest::newRow("texts instead of numbers") << QByteArray("vbox=1\ncTitle0=A\ncPeriodName0=p\ncValue0=\"one,two,three\"\n")
                                              << QStringList{"A"};
    // The length is given explicitly so the embedded zero bytes are kept in the array.
    QTest::newRow("not a statistics file") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QStringList{};
}

void TestReportsChart::outsideFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, titles);
    const QString path = dir.filePath("outside.sta");
    {
        // The QFile lives in its own block so it is closed and flushed before the chart reads the
        // file.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }
    ReportChart chart;
    // The window size differs from the screen, yet the container height below still uses the 817
    // page height.
    chart.resize(1200, 900);
    chart.show();
    chart.open(path);
    QStringList shown;
    for (plotFigure *f : chart.pages())
        shown << f->title;
    QCOMPARE(shown, titles);
    QCOMPARE(chart.pageContainer()->height(), 817 * int(titles.size()));
    // Every page paints, whatever its values say.
    for (plotFigure *f : chart.pages())
        QVERIFY(!f->grab().isNull());
}

void TestReportsChart::contextMenu()
{
    ReportChart chart;
    QStringList entries;
    for (QAction *a : chart.menu()->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Separators are recorded as "-"; the texts, including "Hide Lable", are matched exactly as
    // the chart sets them.
    QCOMPARE(entries, (QStringList{"Close", "-", "Print...", "Print Preview", "Export PDF...", "-", "Histogram", "Pie", "Line", "-", "Hide Lable"}));
    QCOMPARE(chart.contextMenuPolicy(), Qt::CustomContextMenu);
    // Pairs each action text with the resource its icon must load from; the resource must exist
    // and give a non-null 16 px pixmap.
    const QList<QPair<QString, QString>> icons{{"Print...", ":print"}, {"Print Preview", ":pview"}, {"Histogram", ":histogram"},
                                               {"Pie", ":pie"}, {"Line", ":pie3d"}};
    for (const auto &[text, resource] : icons) {
        QVERIFY2(QFile::exists(resource), qPrintable(resource));
        QVERIFY2(!actionNamed(chart, text)->icon().pixmap(16).isNull(), qPrintable(text));
    }
    QVERIFY(actionNamed(chart, "Close")->icon().isNull());

    chart.resize(800, 600);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // Emitting the signal stands in for a right click on the window itself; QTRY_VERIFY polls
    // until the menu appears.
    emit chart.customContextMenuRequested(QPoint(10, 10));
    QTRY_VERIFY(chart.menu()->isVisible());
    chart.menu()->hide();

    // A right click on a page reaches the window's menu.
    chart.open(writeReport("menu.sta", {"A"}, {{"1", "2", "3", "4", "5", "6"}}));
    QVERIFY(!chart.menu()->isVisible());
    plotFigure *page = chart.pages().value(0);
    QVERIFY(page);
    // The event carries both the local and the global position; the page has to pass it on to the
    // window's menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(100, 100), page->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(page, &click);
    QTRY_VERIFY(chart.menu()->isVisible());
    chart.menu()->hide();
}

void TestReportsChart::kindSwitch()
{
    const QString path = writeReport("kinds.sta", {"A", "B"}, {{"1", "2", "3", "4", "5", "6"}, {"6", "5", "4", "3", "2", "1"}});
    ReportChart chart;
    chart.open(path);
    // Histogram starts checked, matching the kind 0 each page gets on opening.
    QAction *histogram = actionNamed(chart, "Histogram");
    QAction *pie = actionNamed(chart, "Pie");
    QAction *line = actionNamed(chart, "Line");
    QVERIFY(histogram->isChecked() && !pie->isChecked() && !line->isChecked());

    pie->trigger();
    QVERIFY(!histogram->isChecked() && pie->isChecked() && !line->isChecked());
    for (plotFigure *f : chart.pages())
        QCOMPARE(f->kind, 1);
    // Triggering the checked action again keeps it checked and the choice stays 1, as
    // SingleSelectActions does.
    pie->trigger();
    QVERIFY(pie->isChecked());
    QCOMPARE(chart.kindChoice().value(), QVariant(1));

    line->trigger();
    QVERIFY(!histogram->isChecked() && !pie->isChecked() && line->isChecked());
    for (plotFigure *f : chart.pages())
        QCOMPARE(f->kind, 2);
}

void TestReportsChart::labelSwitch()
{
    const QString path = writeReport("labels.sta", {"A", "B"}, {{"1", "2", "3", "4", "5", "6"}, {"6", "5", "4", "3", "2", "1"}});
    ReportChart chart;
    chart.open(path);
    QAction *label = chart.labelAction();
    QCOMPARE(label->text(), QStringLiteral("Hide Lable"));
    // Each trigger flips the labels; the text then names the next action, so after the first
    // trigger labels are hidden and it reads "Show Label".
    const QStringList expected{"Show Label", "Hide Label", "Show Label"};
    bool shown = true;
    for (const QString &text : expected) {
        label->trigger();
        shown = !shown;
        QCOMPARE(label->text(), text);
        for (plotFigure *f : chart.pages())
            QCOMPARE(f->showLabel, shown);
    }
}

void TestReportsChart::closeOnlySignals()
{
    ReportChart chart;
    chart.show();
    // Close only emits chartsViewClosed; the window stays visible, leaving the closing to whoever
    // receives the signal.
    QSignalSpy spy(&chart, &ReportChart::chartsViewClosed);
    actionNamed(chart, "Close")->trigger();
    QCOMPARE(spy.count(), 1);
    QVERIFY(chart.isVisible());
}

// Returns an empty array when the file cannot be opened, so startsWith checks fail instead of
// erroring.
static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestReportsChart::printsToPdf()
{
    const QString path = writeReport("print.sta", {"Location: Kitchen (2 Week Trend Report)"}, {{"5", "1", "0", "3", "0", "2"}});
    ReportChart chart;
    chart.resize(1300, 1000);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.open(path);

    const QString pdf = dir.filePath("print.pdf");
    // printPreview with a given printer paints straight into it, so the PDF is complete when the
    // call returns.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    chart.printPreview(&printer);

    const QByteArray bytes = readAll(pdf);
    QVERIFY(bytes.startsWith("%PDF"));
    // One landscape A4 page (842 x 595 points) holding the picture of the page.
    QCOMPARE(bytes.count("/Type /Page\n"), 1);
    const qsizetype box = bytes.indexOf("/MediaBox");
    QVERIFY(box >= 0);
    // Cuts from "/MediaBox" up to and including its closing bracket.
    QCOMPARE(bytes.mid(box, bytes.indexOf(']', box) + 1 - box), QByteArray("/MediaBox [0 0 842.000000 595.000000]"));
    QVERIFY(bytes.contains("/Subtype /Image"));
    // Around the picture the same header and footer as the report's PDF.
    const QString text = PdfText::simplified(PdfText::text(pdf));
    // The date range spans the earliest start and the latest end over both periods: 24/03/18 to
    // 24/03/31 becomes 2024-03-18 - 2024-03-31.
    for (const QString &expected : {QStringLiteral("Trend report"), QStringLiteral("Date range: 2024-03-18 - 2024-03-31"),
                                    QStringLiteral("Data source: "), QStringLiteral("Printed: "),
                                    QStringLiteral("Page 1 of 1")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in: ") + text));
}

void TestReportsChart::printDialogAcceptedAndCancelled()
{
    const QString path = writeReport("dialog.sta", {"A"}, {{"5", "1", "0", "3", "0", "2"}});
    ReportChart chart;
    chart.resize(1300, 1000);
    chart.show();
    chart.open(path);

    const QString cancelled = dir.filePath("cancelled.pdf");
    const QString accepted = dir.filePath("accepted.pdf");
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    int resolution = 0;
    // file and accept are captured by value because the inner callback runs after answer has
    // returned; orientation and resolution are captured by reference to report back.
    auto answer = [&](const QString &file, bool accept) {
        return [&, file, accept](QWidget *w) {
            auto *dialog = qobject_cast<QPrintDialog *>(w);
            // Returning false leaves widgets other than a print dialog unanswered.
            if (!dialog)
                return false;
            // Records the printer set-up that printGraph prepared before the dialog was shown.
            orientation = dialog->printer()->pageLayout().orientation();
            resolution = dialog->printer()->resolution();
            dialog->printer()->setOutputFormat(QPrinter::PdfFormat);
            dialog->printer()->setOutputFileName(file);
            // done() rather than accept(): accept() would copy the dialog's own fields over the
            // output file set here.
            dialog->done(accept ? QDialog::Accepted : QDialog::Rejected);
            return true;
        };
    };
    DialogAnswerer answers;
    answers.then(answer(cancelled, false));
    chart.printGraph();
    QVERIFY(answers.waitDone());
    // A rejected dialog must not print, so no file is written.
    QVERIFY(!QFile::exists(cancelled));

    answers.then(answer(accepted, true));
    chart.printGraph();
    QVERIFY(answers.waitDone());
    QVERIFY(readAll(accepted).startsWith("%PDF"));
    QCOMPARE(orientation, QPageLayout::Landscape);
    QVERIFY(resolution >= 300);
}

// Green against red pixels in the preview: the first page of the test report is all pass, the
// second all fail.
static QPair<int, int> greenAndRed(const QImage &img)
{
    int green = 0;
    int red = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Strongly green or strongly red pixels only; anything else, such as grey or white, is
            // counted as neither.
            if (qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80)
                ++green;
            else if (qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80)
                ++red;
        }
    }
    return {green, red};
}

void TestReportsChart::previewShowsTheScrolledPage()
{
    // The first page holds pass counts only and the second fail counts only, so their colours tell
    // the pages apart.
    const QString path = writeReport("preview.sta", {"All pass", "All fail"}, {{"9", "0", "0", "9", "0", "0"}, {"0", "0", "9", "0", "0", "9"}});
    ReportChart chart;
    chart.resize(1300, 1000);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.open(path);

    QList<QPair<int, int>> counts;
    QList<int> pageCounts;
    QList<QSize> sizes;
    auto look = [&](QWidget *w) {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(w);
        if (!dialog)
            return false;
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        if (!preview)
            return false;
        // Gives the preview widget time to render before it is grabbed.
        QTest::qWait(200);
        pageCounts << preview->pageCount();
        sizes << dialog->size();
        counts << greenAndRed(preview->grab().toImage());
        // Rejecting closes the dialog so printPreview returns and the next answer can be queued.
        dialog->reject();
        return true;
    };
    DialogAnswerer answers;
    answers.then(look);
    chart.printPreview();
    QVERIFY(answers.waitDone());

    // Scrolling by exactly one page height brings the second page into view; the preview should
    // show only that page.
    chart.scroller()->verticalScrollBar()->setValue(817);
    QCoreApplication::processEvents();
    answers.then(look);
    chart.printPreview();
    QVERIFY(answers.waitDone());

    QCOMPARE(pageCounts, (QList<int>{1, 1}));
    // The preview dialog takes the size of one chart page.
    QCOMPARE(sizes.at(0), QSize(1104, 817));
    // A tenfold margin keeps stray anti-aliased pixels from deciding the result.
    QVERIFY2(counts.at(0).first > 10 * counts.at(0).second,
             qPrintable(QStringLiteral("first page: %1 green, %2 red").arg(counts.at(0).first).arg(counts.at(0).second)));
    QVERIFY2(counts.at(1).second > 10 * counts.at(1).first,
             qPrintable(QStringLiteral("second page: %1 green, %2 red").arg(counts.at(1).first).arg(counts.at(1).second)));
}

int main(int argc, char *argv[])
{
    // A desktop of 1280 x 1024, whatever the offscreen platform's default.
    QTemporaryDir configDir;
    // The file is written before the QApplication exists; configDir outlives qExec.
    const QString config = configDir.filePath("screens.json");
    {
        QFile f(config);
        if (f.open(QIODevice::WriteOnly))
            f.write(R"({"screens": [{"name": "chart", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                    R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    // The platform plugin reads this variable when QApplication is constructed, so it has to be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    TestReportsChart test;
    // Records the source directory so QFINDTESTDATA can find files next to this test.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_reports_chart.moc"
