/*
 * Tests the record list's paper output: each test stores records through the fixture's helpers,
 * builds the record page, sets filters, sort order or hidden columns, writes a PDF and reads its
 * text back. Most checks find the record rows by their surface code and then look for the header,
 * the counts, the page numbers and the print date in the flattened text. init opens the fixture
 * before every test and cleanup closes it after, while the temporary output directory lasts for
 * the whole run. Other tests drive the printer path, the context menus, the export file dialog and
 * a Chinese translation.
 */
#include "records/recordlistreport.h"
#include "recordfixture.h"
#include "store/valuecolumns.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"
#include "reports/pageframe.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>


// Types a file name into a file dialog's name field, as a user does.
static void typeFileName(QFileDialog *dialog, const QString &path)
{
    // Typing into the dialog's own name field matches what a user does; if the dialog has no line
    // edit by that name, selectFile gives it the path instead.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (edit)
        edit->setText(path);
    else
        dialog->selectFile(path);
}

// The record list on paper, read back with poppler: the records as filtered and sorted on the
// page, the visible columns only, result words, the header with range, filters and counts, page
// numbers and print date on every page, portrait or landscape by the columns' width.
class TestRecordsPdf : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filteredAndSortedWithHeader();
    void everyRecordBeforeAnyFilter();
    // QtTest runs this _data slot first and then runs the test slot after it once for each row it
    // adds.
    void orientationFollowsTheColumns_data();
    void orientationFollowsTheColumns();
    void pagesNumberedAndComplete();
    void unknownResultsAndNoRecords();
    void printerGetsTheSamePages();
    void contextMenuOffersPaperToEveryone();
    void exportAsksForAFileAndCanBeCancelled();
    void chineseWords();

private:
    // Every PDF goes into the temporary directory, which QTemporaryDir removes with its files when
    // the test object is destroyed.
    QString pdfPath(const QString &name) const { return out.filePath(name); }
    // Lines of the PDF's text that hold a record, told by their surface "S<number>".
    static QStringList recordLines(const QString &text);
    RecordPageFixture fx;
    QTemporaryDir out;
};

void TestRecordsPdf::init()
{
    // Checked before each test, since every test writes its output into this directory.
    QVERIFY(out.isValid());
    fx.open();
}

void TestRecordsPdf::cleanup()
{
    fx.close();
}

QStringList TestRecordsPdf::recordLines(const QString &text)
{
    // The word boundaries and exactly three digits match rec's padded surfaces, such as S006 or
    // S400, but not a longer run of digits or a code embedded in a longer word.
    static const QRegularExpression surface(QStringLiteral("\\bS\\d{3}\\b"));
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (surface.match(line).hasMatch())
            lines << line.simplified();
    }
    return lines;
}

static void typeInto(QComboBox *box, const QString &text)
{
    QLineEdit *edit = box->lineEdit();
    // Selecting all and pressing Backspace clears the earlier text through key events, so the box
    // is edited as it is from the keyboard; the final compare makes sure the field holds exactly
    // the typed text.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
}

static TestRecord rec(int serial, const QString &user, const QString &location, int result, const QString &date)
{
    TestRecord r;
    r.vindex = serial;
    r.user = user;
    r.location = location;
    // Pads the serial to three digits, so serial 6 gives S006 and serial 42 gives S042, which
    // recordLines then recognises.
    r.surface = QStringLiteral("S%1").arg(serial, 3, 10, QLatin1Char('0'));
    r.result = result;
    r.date = date;
    return r;
}

void TestRecordsPdf::filteredAndSortedWithHeader()
{
    // The dates and locations are chosen so that both filters remove something: record 3 is in
    // Floor and record 5 falls before the range, which leaves 1, 2, 4 and 6 listed.
    insertRecord(rec(1, "ann", "Sink", 0, "2024-01-05"));
    insertRecord(rec(2, "bob", "Sink", 2, "2024-02-05"));
    insertRecord(rec(3, "ann", "Floor", 1, "2024-02-06"));
    insertRecord(rec(4, "cat", "Sink", 1, "2024-03-01"));
    insertRecord(rec(5, "ann", "Sink", 0, "2023-12-31"));  // before the range
    insertRecord(rec(6, "dan", "Sink", 0, "2024-03-20"));
    RecordManage *page = fx.build();
    page->resize(1400, 600);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));

    page->startDateEdit->setDate(QDate(2024, 1, 1));
    page->endDateEdit->setDate(QDate(2024, 3, 31));
    typeInto(page->locationFilter, "Sink");
    // Descending by RLU (100 + serial): 6, 4, 2, 1.
    page->recordView->sortByColumn(ValueColumn::Rlu, Qt::DescendingOrder);
    QCOMPARE(listedSerials(page->model()), QList<int>({6, 4, 2, 1}));
    // The Notes column hidden through the header's column list.
    for (QAction *a : page->recordView->horizontalHeader()->actions()) {
        // Each header action carries its column number in data; unchecking the Notes action hides
        // that column, so the PDF must leave it out.
        if (a->data().toInt() == ValueColumn::Notes)
            a->setChecked(false);
    }

    const QString pdf = pdfPath("list.pdf");
    QVERIFY(page->writePdf(pdf));
    const QString text = PdfText::text(pdf, 0, 0, true);
    const QStringList rows = recordLines(text);
    QCOMPARE(rows.size(), 4);
    const QStringList expected{"S006", "S004", "S002", "S001"};
    // Records 6, 4, 2 and 1 have results 0, 1, 2 and 0, which print as these words.
    const QStringList words{"Pass", "Caution", "Fail", "Pass"};
    for (int i = 0; i < rows.size(); ++i) {
        QVERIFY2(rows.at(i).contains(expected.at(i)), qPrintable(rows.join('\n')));
        QVERIFY2(rows.at(i).contains(words.at(i)), qPrintable(rows.at(i)));
    }
    const QString flat = text.simplified();
    QVERIFY2(flat.contains("Date range: 2024-01-01 - 2024-03-31"), qPrintable(flat));
    QVERIFY2(flat.contains("Filters: Location filter: Sink"), qPrintable(flat));
    // Four records are listed, and two of them (6 and 1) have result 0.
    QVERIFY2(flat.contains("Records: 4 Pass: 2 Caution: 1 Fail: 1"), qPrintable(flat));
    QVERIFY(flat.contains("Page 1 of 1"));
    QVERIFY(flat.contains("Printed: " + QDate::currentDate().toString("yyyy-MM-dd")));
    // The visible column titles, and not the hidden one.
    for (const char *title : {"SerialMac", "User", "Location", "Surface", "Result", "RLU", "Date"})
        QVERIFY2(flat.contains(title), title);
    QVERIFY(!flat.contains("Notes"));
    // What was listed on screen was not changed by printing it.
    QCOMPARE(listedSerials(page->model()), QList<int>({6, 4, 2, 1}));
}

void TestRecordsPdf::everyRecordBeforeAnyFilter()
{
    insertRecord(rec(1, "ann", "Sink", 0, "2024-01-05"));
    insertRecord(rec(2, "bob", "Sink", 2, "1999-02-05"));  // before the first day a date edit can show
    RecordManage *page = fx.build();
    const QString pdf = pdfPath("all.pdf");
    QVERIFY(page->writePdf(pdf));
    const QString text = PdfText::text(pdf, 0, 0, true);
    QCOMPARE(recordLines(text).size(), 2);
    // Every record listed: the header still names the days they span, with four-digit years.
    QVERIFY2(text.simplified().contains("Date range: all dates (1999-02-05 - 2024-01-05)"), qPrintable(text));
    QVERIFY(text.simplified().contains("Filters: none"));
}

void TestRecordsPdf::orientationFollowsTheColumns_data()
{
    QTest::addColumn<QList<int>>("hidden");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("all columns") << QList<int>{} << true;
    // With these columns hidden, the rest fit a portrait page; with every column shown, the long
    // location and note below need landscape.
    QTest::newRow("five columns") << QList<int>{0, 2, 3, 4, 8, 9, 10, 12} << false;
}

void TestRecordsPdf::orientationFollowsTheColumns()
{
    QFETCH(QList<int>, hidden);
    QFETCH(bool, landscape);
    TestRecord r = rec(1, "ann", "A rather long location name of a cold room", 0, "2024-01-05");
    insertRecord(r);
    // There is only one record, so the update without a where clause gives it a long note.
    execSql("update value set Notes = 'a note that is long enough to need some room on the line'");
    RecordManage *page = fx.build();
    for (int column : hidden)
        page->recordView->setColumnHidden(column, true);
    const QString pdf = pdfPath("orientation.pdf");
    QVERIFY(page->writePdf(pdf));
    const QSizeF size = PdfText::pageSize(pdf);
    QVERIFY2(size.isValid(), qPrintable(PdfText::info(pdf, "Page size")));
    QCOMPARE(size.width() > size.height(), landscape);
    // A4 either way.
    QVERIFY(qAbs(std::max(size.width(), size.height()) - 841.89) < 1);
    // Every visible value fits or is shortened; the row is still one line.
    const QStringList rows = recordLines(PdfText::text(pdf, 0, 0, true));
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.at(0).contains("Pass"));
}

void TestRecordsPdf::pagesNumberedAndComplete()
{
    // All 400 inserts run in one transaction, which is committed before the page is built so that
    // its listing sees them.
    QSqlDatabase::database().transaction();
    // The date is 2024-01-01 plus i/4 days: i from 1 to 3 falls on January 1, and i = 400 adds 100
    // days to reach 2024-04-10, the end of the range checked in the header; i % 3 cycles the
    // results from 0 to 2.
    for (int i = 1; i <= 400; ++i)
        insertRecord(rec(i, "u" + QString::number(i % 7), "L" + QString::number(i % 5), i % 3,
                         QDate(2024, 1, 1).addDays(i / 4).toString("yyyy-MM-dd")));
    QSqlDatabase::database().commit();
    RecordManage *page = fx.build();
    page->recordView->sortByColumn(ValueColumn::Date, Qt::AscendingOrder);
    const QString pdf = pdfPath("many.pdf");
    RecordListReport report = page->listReport();
    QList<int> progress;
    // The callback records each completed page count and lets the writing go on; its last value
    // must equal the number of pages.
    QVERIFY(report.writePdf(pdf, [&](int done, int total) {
        progress << done;
        return total >= done;
    }));
    const int pages = PdfText::pageCount(pdf);
    QVERIFY2(pages > 3, qPrintable(QString::number(pages)));
    QCOMPARE(report.pageCount, pages);
    QCOMPARE(progress.last(), pages);
    QCOMPARE(report.recordCount, 400);
    QCOMPARE(report.passCount + report.cautionCount + report.failCount, 400);

    QStringList all;
    for (int p = 1; p <= pages; ++p) {
        const QString text = PdfText::text(pdf, p, p, true);
        QVERIFY2(text.contains(QStringLiteral("Page %1 of %2").arg(p).arg(pages)), qPrintable(text));
        QVERIFY(text.contains("Printed: "));
        QVERIFY(text.contains("SerialMac"));  // column titles on every page
        // The frame on every page: where the records are, which dates, who printed them when.
        const QString flat = text.simplified();
        for (const QString &expected :
             {QStringLiteral("Test records"), QStringLiteral("Site name not set"),
              QStringLiteral("Data source: ") + PageFrame::dataSourceText(QSqlDatabase::database()),
              QStringLiteral("Date range: all dates (2024-01-01 - 2024-04-10)"),
              QStringLiteral("by ") + PageFrame::generatedByName()})
            QVERIFY2(flat.contains(expected), qPrintable(expected + " missing on page " + QString::number(p) + ": " + flat));
        // The data source line is built from the default connection, which here is the fixture's
        // data.db file.
        QVERIFY(QSqlDatabase::database().databaseName().endsWith("data.db"));
        // The filters and counts above the list, once.
        QCOMPARE(text.contains("Filters:"), p == 1);
        all << recordLines(text);
    }
    // Every record once, in date order.
    QCOMPARE(all.size(), 400);
    QStringList dates;
    for (const QString &line : std::as_const(all)) {
        const QRegularExpressionMatch m = QRegularExpression("\\d{4}-\\d{2}-\\d{2}").match(line);
        QVERIFY(m.hasMatch());
        dates << m.captured();
    }
    // ISO dates sort as text in date order, so sorting the dates read back and comparing them
    // checks the ascending date sort across every page.
    QStringList sortedDates = dates;
    std::sort(sortedDates.begin(), sortedDates.end());
    QCOMPARE(dates, sortedDates);

    // Cancelling after the first page leaves no file.
    const QString cancelled = pdfPath("cancelled.pdf");
    RecordListReport again = page->listReport();
    // A callback that returns false cancels the writing, so writePdf returns false and no file is
    // left at the path.
    QVERIFY(!again.writePdf(cancelled, [](int, int) { return false; }));
    QVERIFY(!QFileInfo::exists(cancelled));
}

void TestRecordsPdf::unknownResultsAndNoRecords()
{
    insertRecord(rec(1, "ann", "Sink", 0, "2024-01-05"));
    // Result 7 is none of 0 to 2: it prints as Wrong! and is counted in the record total, but not
    // under Pass, Caution or Fail.
    insertRecord(rec(2, "ann", "Sink", 7, "2024-01-06"));
    RecordManage *page = fx.build();
    const QString pdf = pdfPath("wrong.pdf");
    QVERIFY(page->writePdf(pdf));
    const QString text = PdfText::text(pdf, 0, 0, true);
    const QStringList rows = recordLines(text);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows.at(1).contains("Wrong!"));
    QVERIFY2(text.simplified().contains("Records: 2 Pass: 1 Caution: 0 Fail: 0"), qPrintable(text));

    // Filtered down to nothing: one page that says so.
    typeInto(page->userFilter, "nobody");
    const QString empty = pdfPath("empty.pdf");
    QVERIFY(page->writePdf(empty));
    QCOMPARE(PdfText::pageCount(empty), 1);
    const QString none = PdfText::text(empty).simplified();
    QVERIFY2(none.contains("No records match the filters.") && none.contains("Records: 0"), qPrintable(none));
    QVERIFY(none.contains("User ID filter: nobody"));
}

void TestRecordsPdf::printerGetsTheSamePages()
{
    for (int i = 1; i <= 3; ++i)
        insertRecord(rec(i, "ann", "Sink", i - 1, "2024-01-0" + QString::number(i)));
    RecordManage *page = fx.build();
    // A high-resolution printer set to PDF output sends render's pages through QPrinter, so they
    // can be read back the same way as writePdf's.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = pdfPath("printed.pdf");
    printer.setOutputFileName(pdf);
    RecordListReport report = page->listReport();
    QVERIFY(report.render(&printer));
    const QStringList rows = recordLines(PdfText::text(pdf, 0, 0, true));
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows.at(0).contains("Pass") && rows.at(1).contains("Caution") && rows.at(2).contains("Fail"));

    // Print... opens the print dialog; cancelling it prints nothing.
    DialogAnswerer answers;
    // The next dialog is closed as rejected; exactly one dialog must appear when Print... is
    // triggered.
    answers.closeDialog(false);
    page->printAction->trigger();
    QVERIFY(answers.waitDone());
    QCOMPARE(answers.seen().size(), 1);
}

void TestRecordsPdf::contextMenuOffersPaperToEveryone()
{
    insertRecord(rec(1, "ann", "Sink", 0, "2024-01-05"));
    RecordManage *page = fx.build();
    page->resize(1200, 600);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    QStringList shown;
    for (QMenu *menu : {page->recordMenu, page->outputMenu, page->selectionMenu}) {
        // Each menu's texts are recorded as it opens, with separators shown as a bar, and the menu
        // is closed on the next pass of the event loop so the next click can run.
        connect(menu, &QMenu::aboutToShow, this, [&shown, menu] {
            QStringList texts;
            for (QAction *a : menu->actions())
                texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
            shown << texts.join(',');
            QTimer::singleShot(0, menu, &QMenu::close);
        });
    }
    auto rightClick = [page] {
        QWidget *viewport = page->recordView->viewport();
        // The point is the centre of row 0, column 1 in viewport coordinates; sendEvent delivers
        // the context menu event synchronously.
        const QPoint at = page->recordView->visualRect(page->model()->index(0, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &event);
    };
    rightClick();  // no privilege, nothing selected
    page->recordView->selectRow(0);
    rightClick();  // no privilege, a selection
    // With privilege set and a row selected, Delete is added; after the selection is cleared, only
    // the paper actions are shown again despite the privilege.
    page->model()->privilege = 1;
    rightClick();  // privilege and selection: Delete as well
    page->recordView->clearSelection();
    rightClick();
    QCOMPARE(shown, (QStringList{"Print...,Export PDF...", "Show history,|,Print...,Export PDF...",
                                 "Delete,Show history,|,Print...,Export PDF...", "Print...,Export PDF..."}));
}

void TestRecordsPdf::exportAsksForAFileAndCanBeCancelled()
{
    insertRecord(rec(1, "ann", "Sink", 0, "2024-01-05"));
    RecordManage *page = fx.build();
    const QString chosen = pdfPath("chosen.pdf");
    {
        DialogAnswerer answers;
        // Rejecting the file dialog must write nothing, and the first dialog seen must be a
        // QFileDialog.
        answers.closeDialog(false);
        page->pdfAction->trigger();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).className, QStringLiteral("QFileDialog"));
    }
    QVERIFY(!QFileInfo::exists(chosen));
    {
        DialogAnswerer answers;
        answers.then([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            typeFileName(dialog, chosen);
            // The call goes through QDialog's public accept, which dispatches virtually to the
            // file dialog's own accept.
            static_cast<QDialog *>(dialog)->accept();
            return true;
        });
        page->pdfAction->trigger();
        QVERIFY(answers.waitDone());
    }
    QCOMPARE(recordLines(PdfText::text(chosen, 0, 0, true)).size(), 1);
}

void TestRecordsPdf::chineseWords()
{
    QTranslator translator;
    // The translation is installed before the page is built with cn, so the page's texts and
    // result words are translated.
    QVERIFY(translator.load(QStringLiteral(":zh_CN.qm")));
    QCoreApplication::installTranslator(&translator);
    insertRecord(rec(1, QStringLiteral("张三"), QStringLiteral("冷库"), 2, "2024-01-05"));
    RecordManage *page = fx.build("cn");
    const QString pdf = pdfPath("cn.pdf");
    const bool written = page->writePdf(pdf);
    // The translated word for result 2 is read while the translator is still installed, and the
    // translator is removed before any check can end the test.
    const QString fail = MyItemDelegate::resultWord(2).trimmed();
    QCoreApplication::removeTranslator(&translator);
    QVERIFY(written);
    // If the word were still Fail, the translation would not have applied and the check below
    // would prove nothing.
    QVERIFY(fail != "Fail");
    const QString text = PdfText::text(pdf, 0, 0, true);
    QVERIFY2(text.contains(QStringLiteral("张三")) && text.contains(QStringLiteral("冷库")), qPrintable(text));
    QVERIFY2(text.contains(fail), qPrintable(text));
}

QTEST_MAIN(TestRecordsPdf)
#include "test_records_pdf.moc"
