/*
 * Tests the report list page on its own, and also the path from the main window's report wizard to
 * a written statistics file and its chart. On a bare ReportEdit the tests set the report folder
 * and wait for its model to list the files. They then open charts, raise the context menu and
 * delete, with DialogAnswerer answering the message boxes. For the wizard, storeRecords fills
 * data.db before MainWindow opens it and runWizard clicks through the four pages. The written file
 * is then read back with QSettings as an INI file. init gives each test a fresh TestDataDir, and
 * cleanup removes it again.
 */
#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "reports/reportchart.h"
#include "reports/reportedit.h"
#include "reports/transwizard.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/testenv.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

namespace {

// Text that is not an ISO date gives an invalid QDate, which runWizard treats as leaving that date
// edit alone.
QDate d(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Makes no folders, so the parent folder must already exist. A failing QVERIFY returns from this
// helper only, and the test is still marked failed.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
}

// Reads only the direct children of the view's root, the report folder, so nothing in sub-folders
// is counted. The names are sorted so the view's own sort order does not matter.
QStringList listedNames(ReportEdit &page)
{
    QStringList names;
    const QModelIndex root = page.view->rootIndex();
    for (int i = 0; i < page.model->rowCount(root); ++i)
        names << page.model->fileName(page.model->index(i, 0, root));
    names.sort();
    return names;
}

// Returns an invalid index while the model has not listed the name yet, which lets callers retry
// with QTRY_VERIFY.
QModelIndex indexOf(ReportEdit &page, const QString &name)
{
    const QModelIndex root = page.view->rootIndex();
    for (int i = 0; i < page.model->rowCount(root); ++i) {
        const QModelIndex index = page.model->index(i, 0, root);
        if (page.model->fileName(index) == name)
            return index;
    }
    return {};
}

// Location and result are QVariant so a record can carry a null result. The date is raw text so
// impossible dates such as "2024-02-30" can be stored.
struct Record
{
    QVariant location;
    QVariant result;
    const char *date;
};

// Puts records into data.db before the main window opens it.
void storeRecords(const TestDataDir &data, const QList<Record> &records)
{
    {
        // The inner scope ends the query and this database handle before closeDefaultDatabase, so
        // the connection is not closed while they are still alive.
        QSqlDatabase db = data.openDefaultDatabase();
        QSqlQuery q(db);
        // Every record has user 0001, plan 1, surface Handle and time 10:00, and only the
        // location, result and date vary.
        QVERIFY(q.prepare(QStringLiteral("insert into value values (1, '0001', 1, 1, :loc, 'Handle', :res, 120, 10, 50, "
                                         "'10:00:00', :date, '')")));
        for (const Record &r : records) {
            q.bindValue(QStringLiteral(":loc"), r.location);
            q.bindValue(QStringLiteral(":res"), r.result);
            q.bindValue(QStringLiteral(":date"), QString::fromLatin1(r.date));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    TestDataDir::closeDefaultDatabase();
}

// Walks the main window's report wizard as a user does.
struct WizardChoices
{
    // reportKind indexes the three radio buttons in the order location, user, plan. periodKind is
    // an index into the period box. count is used only from periodKind 2 on. An invalid start or
    // end leaves that edit as the wizard set it.
    int reportKind = 0;
    QString name;
    bool noSave = false;
    int periodKind = 0;
    int count = 1;
    QDate start;
    QDate end;
};

// used receives the wizard as a QPointer, so the caller can wait for it to be deleted after
// Finish. It is set before the checks, so it is filled even when a later QVERIFY returns early.
void runWizard(MainWindow &w, const WizardChoices &c, QPointer<TransWizard> *used)
{
    w.newFile();
    TransWizard *wizard = w.wizard;
    QVERIFY(wizard);
    *used = wizard;
    QVERIFY(wizard->isVisible());
    QCOMPARE(wizard->windowModality(), Qt::WindowModal);
    QRadioButton *kinds[] = {wizard->typePage->locationButton, wizard->typePage->userButton, wizard->typePage->planButton};
    kinds[c.reportKind]->setChecked(true);
    wizard->button(QWizard::NextButton)->click();
    QCOMPARE(wizard->currentId(), 1);
    if (!c.name.isEmpty())
        wizard->introPage->nameEdit->setText(c.name);
    wizard->introPage->noSaveButton->setChecked(c.noSave);
    wizard->button(QWizard::NextButton)->click();
    QCOMPARE(wizard->currentId(), 2);
    DatePage *page = wizard->datePage;
    page->periodKindBox->setCurrentIndex(c.periodKind);
    // The count box holds counts from 1, so count 2 selects index 1.
    if (c.periodKind >= 2)
        page->periodCountBox->setCurrentIndex(c.count - 1);
    if (c.end.isValid())
        page->endEdit->setDate(c.end);
    if (c.start.isValid())
        page->startEdit->setDate(c.start);
    wizard->button(QWizard::NextButton)->click();
    QCOMPARE(wizard->currentId(), 3);
    // Finish is on the fourth page, the one with id 3.
    wizard->button(QWizard::FinishButton)->click();
}

} // namespace

class TestReportsList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsStatisticsFilesOnly();
    void openAndCloseChart();
    void doubleClickOpens();
    void contextMenuNeedsSelection();
    void deleteAsksFirst();
    void savedReportFromWizard();
    void unsavedReportGoesToDataFolder();
    void noRecordsWritesAndOpensNothing_data();
    void noRecordsWritesAndOpensNothing();

private:
    std::unique_ptr<TestDataDir> data;
};

void TestReportsList::init()
{
    // The old directory is destroyed before the new one is made, so the two never exist at the
    // same time.
    data.reset();
    data = std::make_unique<TestDataDir>();
}

void TestReportsList::cleanup()
{
    data.reset();
}

void TestReportsList::listsStatisticsFilesOnly()
{
    // The folder does not exist yet, and setReportDir is expected to create it.
    const QString dir = data->filePath(QStringLiteral("fresh/report/"));
    QVERIFY(!QFileInfo::exists(dir));
    ReportEdit page;
    page.setReportDir(dir);
    QVERIFY(QFileInfo(dir).isDir());
    QCOMPARE(page.stack->currentWidget(), page.view);
    QVERIFY(page.chart.isNull());
    QCOMPARE(page.view->columnWidth(0), 400);
    QCOMPARE(page.view->columnWidth(1), 200);
    QCOMPARE(page.view->columnWidth(2), 200);
    QCOMPARE(page.view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(page.view->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(page.view->isSortingEnabled());
    // The model lists files after the call returns, so the test waits before calling the folder
    // empty. Without the wait, an unfinished listing would also pass.
    QTest::qWait(200);
    QCOMPARE(listedNames(page), QStringList());

    writeFile(dir + QStringLiteral("March.sta"), "[General]\nvbox=0\n");
    writeFile(dir + QStringLiteral("notes.txt"), "x");
    // notes.txt is not a statistics file and tmpsta lies outside the report folder, so neither is
    // listed. The new folder "older" is listed.
    writeFile(data->filePath(QStringLiteral("fresh/tmpsta")), "[General]\nvbox=0\n");
    QVERIFY(QDir(dir).mkdir(QStringLiteral("older")));
    QTRY_COMPARE(listedNames(page), QStringList({"March.sta", "older"}));
}

void TestReportsList::openAndCloseChart()
{
    ReportEdit page;
    page.setReportDir(data->filePath(QStringLiteral("report/")));
    const QString path = data->filePath(QStringLiteral("report/A.sta"));
    writeFile(path, "[General]\nvbox=0\n");

    // The stack then holds the list and the chart, so its count is 2.
    page.openIt(path);
    QPointer<ReportChart> first = page.chart;
    QVERIFY(first);
    QCOMPARE(page.stack->count(), 2);
    QCOMPARE(page.stack->currentWidget(), first.data());

    // Opening another file replaces the chart.
    page.openIt(path);
    QPointer<ReportChart> second = page.chart;
    QVERIFY(second && second != first);
    QCOMPARE(page.stack->count(), 2);
    QCOMPARE(page.stack->currentWidget(), second.data());
    // The replaced chart goes away only after events run, so the check retries.
    QTRY_VERIFY(first.isNull());

    // Emitting the signal stands for the chart's view being closed, after which the page drops the
    // chart and shows the list again.
    emit second->chartsViewClosed();
    QVERIFY(page.chart.isNull());
    QCOMPARE(page.stack->count(), 1);
    QCOMPARE(page.stack->currentWidget(), page.view);
    QTRY_VERIFY(second.isNull());
}

void TestReportsList::doubleClickOpens()
{
    ReportEdit page;
    const QString dir = data->filePath(QStringLiteral("report/"));
    writeFile(dir + QStringLiteral("B.sta"), "[General]\nvbox=0\n");
    page.setReportDir(dir);
    page.resize(900, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY(indexOf(page, QStringLiteral("B.sta")).isValid());
    const QModelIndex index = indexOf(page, QStringLiteral("B.sta"));
    // The item has no area on screen until the view is laid out, so the test waits for a non-empty
    // rectangle.
    QTRY_VERIFY(!page.view->visualRect(index).isEmpty());
    const QPoint at = page.view->visualRect(index).center();
    // A real double click is a click followed by the double-click event.
    QTest::mouseClick(page.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // A single click only selects, so no chart may open before the double click.
    QVERIFY(page.chart.isNull());
    QTest::mouseDClick(page.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(page.chart);
    QCOMPARE(page.stack->currentWidget(), page.chart.data());
}

void TestReportsList::contextMenuNeedsSelection()
{
    ReportEdit page;
    const QString dir = data->filePath(QStringLiteral("report/"));
    writeFile(dir + QStringLiteral("C.sta"), "[General]\nvbox=0\n");
    page.setReportDir(dir);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.view->contextMenuPolicy(), Qt::CustomContextMenu);

    // With nothing selected, asking for the menu must leave it hidden.
    page.popMenuStart(QPoint(5, 5));
    QVERIFY(!page.menu->isVisible());

    QTRY_VERIFY(indexOf(page, QStringLiteral("C.sta")).isValid());
    page.view->setCurrentIndex(indexOf(page, QStringLiteral("C.sta")));
    // Emitting the view's signal reaches the page's menu handler the way a right click would. With
    // C.sta current, the menu shows its single Delete action.
    emit page.view->customContextMenuRequested(QPoint(5, 5));
    QVERIFY(page.menu->isVisible());
    QCOMPARE(page.menu->actions().size(), 1);
    QCOMPARE(page.menu->actions().first()->text(), QStringLiteral("Delete"));
    // Hidden here so the popup does not stay open after the test.
    page.menu->hide();
}

void TestReportsList::deleteAsksFirst()
{
    ReportEdit page;
    const QString dir = data->filePath(QStringLiteral("report/"));
    const QString path = dir + QStringLiteral("D.sta");
    writeFile(path, "[General]\nvbox=0\n");
    writeFile(dir + QStringLiteral("E.sta"), "[General]\nvbox=0\n");
    page.setReportDir(dir);
    QTRY_VERIFY(indexOf(page, QStringLiteral("D.sta")).isValid());
    page.view->setCurrentIndex(indexOf(page, QStringLiteral("D.sta")));

    {
        DialogAnswerer answers;
        // Answering No must leave D.sta on disk.
        answers.pressMessageBox(QMessageBox::No);
        page.removeReport();
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.seen().at(0).title, QStringLiteral("Delete"));
        QCOMPARE(answers.seen().at(0).text, QStringLiteral("Delete the selected items?"));
        QVERIFY(QFileInfo::exists(path));
    }
    {
        DialogAnswerer answers;
        answers.pressMessageBox(QMessageBox::Yes);
        // The menu's Delete action goes through the same confirmation, and D.sta is still the
        // current item.
        page.menu->actions().first()->trigger();
        QVERIFY(answers.waitDone());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("E.sta")));
        // E.sta stays listed, and the list is retried until the model has dropped D.sta.
        QTRY_COMPARE(listedNames(page), QStringList({"E.sta"}));
    }
}

void TestReportsList::savedReportFromWizard()
{
    // The range is two weeks ending 2024-03-31, that is 03-25..03-31 and 03-18..03-24. Drain on
    // 03-10 falls outside it. Sink has an impossible date, and Cold room with result 9 is counted
    // nowhere.
    storeRecords(*data, {{"Cold room", 0, "2024-03-31"},
                         {"Drain", 2, "2024-03-25"},
                         {"Cold room", 1, "2024-03-24"},
                         {"Cold room", 9, "2024-03-30"},
                         {"Sink", 0, "2024-02-30"},
                         {"Drain", 0, "2024-03-10"}});
    // A report of that name already exists with more groups; the new one replaces it whole.
    data->writeSettings(QStringLiteral("en"));
    writeFile(data->filePath(QStringLiteral("report/March.sta")),
              "[General]\nvbox=3\nhbox=1\ncTitle2=Old\ncPeriodName2=x\ncValue2=\"1,2,3\"\n");
    MainWindow w;
    QVERIFY(w.startOk);
    DialogAnswerer answers;
    QPointer<TransWizard> wizard;
    // The choices are location report, name March, saved, period kind 3 with count 2 (the two
    // weeks in the titles), no start date and an end of 2024-03-31.
    runWizard(w, {0, QStringLiteral("March"), false, 3, 2, QDate(), d("2024-03-31")}, &wizard);
    QVERIFY(w.wizard == nullptr);
    QTRY_VERIFY(wizard.isNull());

    const QString path = data->filePath(QStringLiteral("report/March.sta"));
    QSettings file(path, QSettings::IniFormat);
    // Eight keys are left: vbox, hbox, and a title, values and period names for each of the two
    // groups. Every key of the older three-group file is gone.
    QCOMPARE(file.allKeys().size(), 8);
    QCOMPARE(file.value(QStringLiteral("vbox")).toInt(), 2);
    QCOMPARE(file.value(QStringLiteral("hbox")).toInt(), 2);
    QCOMPARE(file.value(QStringLiteral("cTitle0")).toString(), QStringLiteral("Location: Cold room (2 Week Trend Report)"));
    // Values run newest period first, as pass, caution and fail. Cold room has a pass on 03-31
    // (1,0,0) and a caution on 03-24 (0,1,0).
    QCOMPARE(file.value(QStringLiteral("cValue0")).toString(), QStringLiteral("1,0,0,0,1,0"));
    QCOMPARE(file.value(QStringLiteral("cTitle1")).toString(), QStringLiteral("Location: Drain (2 Week Trend Report)"));
    // Drain has its only counted fail on 03-25, in the newer week, and nothing in the older one.
    QCOMPARE(file.value(QStringLiteral("cValue1")).toString(), QStringLiteral("0,0,1,0,0,0"));
    QCOMPARE(file.value(QStringLiteral("cPeriodName1")).toString(), QStringLiteral("24/03/25-24/03/31,24/03/18-24/03/24"));

    // After Finish the main window shows tab 4 with the new chart in front, and no message box
    // appears.
    QCOMPARE(w.tabs->currentIndex(), 4);
    QVERIFY(w.reportPage->chart);
    QCOMPARE(w.reportPage->stack->currentWidget(), w.reportPage->chart.data());
    QCOMPARE(answers.seen().size(), 0);
}

void TestReportsList::unsavedReportGoesToDataFolder()
{
    storeRecords(*data, {{"Cold room", 0, "2024-03-31"}, {"Cold room", 2, "2023-01-05"}});
    MainWindow w;
    QVERIFY(w.startOk);
    QPointer<TransWizard> wizard;
    // The choices are user report, no name, not saved, period kind 0 and count 1, with both dates
    // left alone.
    runWizard(w, {1, QString(), true, 0, 1, QDate(), QDate()}, &wizard);
    QTRY_VERIFY(wizard.isNull());

    const QString tmp = data->filePath(QStringLiteral("tmpsta"));
    QVERIFY(QFileInfo::exists(tmp));
    QSettings file(tmp, QSettings::IniFormat);
    // Settings were not written with "en" here, so the texts are in the default language.
    QCOMPARE(file.value(QStringLiteral("vbox")).toInt(), 1);
    // Chinese is the language by default.
    QCOMPARE(file.value(QStringLiteral("cTitle0")).toString(), QStringLiteral("用户： 0001 (全部数据报表)"));
    // Both records are counted across all dates, 2023 included: one pass, no caution and one fail.
    QCOMPARE(file.value(QStringLiteral("cValue0")).toString(), QStringLiteral("1,0,1"));
    // The period starts at 01/01/01 and ends today, written as yy/MM/dd.
    QCOMPARE(file.value(QStringLiteral("cPeriodName0")).toString(),
             QStringLiteral("01/01/01-") + QDate::currentDate().toString(QStringLiteral("yy/MM/dd")));

    // Shown, but never listed: it is not in the report folder.
    QCOMPARE(w.tabs->currentIndex(), 4);
    QVERIFY(w.reportPage->chart);
    QVERIFY(QDir(data->filePath(QStringLiteral("report"))).entryList(QDir::Files).isEmpty());
    // The wait gives the model time to list the folder, so a late entry for tmpsta would be
    // caught.
    QTest::qWait(200);
    QVERIFY(!listedNames(*w.reportPage).contains(QStringLiteral("tmpsta")));
    QCOMPARE(listedNames(*w.reportPage), QStringList());
}

void TestReportsList::noRecordsWritesAndOpensNothing_data()
{
    QTest::addColumn<bool>("noSave");
    QTest::addColumn<QString>("outside");
    // The only record lies in June, after the March range.
    QTest::newRow("named, range empty") << false << "2024-06-01";
    QTest::newRow("unsaved, range empty") << true << "2024-06-01";
    // Records in the range whose result or date cannot be counted do not make a report either.
    QTest::newRow("only uncountable records") << false << "";
}

void TestReportsList::noRecordsWritesAndOpensNothing()
{
    QFETCH(bool, noSave);
    QFETCH(QString, outside);
    if (outside.isEmpty())
        storeRecords(*data, {{"Sink", 3, "2024-03-20"}, {"Sink", 0, "2024-03-32"}, {"Sink", QVariant(), "2024-03-21"}});
    else
        storeRecords(*data, {{"Sink", 0, qPrintable(outside)}});
    const QString existing = data->filePath(QStringLiteral("report/Empty.sta"));
    writeFile(existing, "[General]\nvbox=0\n");
    // tmpsta is given known contents so the test can prove the unsaved path does not overwrite it
    // either.
    writeFile(data->filePath(QStringLiteral("tmpsta")), "old");
    data->writeSettings(QStringLiteral("en"));

    MainWindow w;
    QVERIFY(w.startOk);
    DialogAnswerer answers;
    // Ok answers the warning that no records match.
    answers.pressMessageBox(QMessageBox::Ok);
    QPointer<TransWizard> wizard;
    // Period kind 1, with an explicit range of 2024-03-01..2024-03-31.
    runWizard(w, {0, QStringLiteral("Empty"), noSave, 1, 1, d("2024-03-01"), d("2024-03-31")}, &wizard);
    QVERIFY(answers.waitDone());
    QVERIFY(w.wizard == nullptr);
    QTRY_VERIFY(wizard.isNull());
    QCOMPARE(answers.seen().at(0).title, QStringLiteral("Waring"));
    QCOMPARE(answers.seen().at(0).text, QStringLiteral("There are no test results that match the report criteria."));
    QCOMPARE(answers.seen().at(0).icon, QMessageBox::Warning);

    QFile old(existing);
    QVERIFY(old.open(QIODevice::ReadOnly));
    // The existing Empty.sta keeps its exact bytes, so the wizard did not rewrite it with an empty
    // report.
    QCOMPARE(old.readAll(), QByteArray("[General]\nvbox=0\n"));
    QFile tmp(data->filePath(QStringLiteral("tmpsta")));
    QVERIFY(tmp.open(QIODevice::ReadOnly));
    QCOMPARE(tmp.readAll(), QByteArray("old"));
    // No new statistics file appears next to Empty.sta.
    QCOMPARE(QDir(data->filePath(QStringLiteral("report"))).entryList(QDir::Files), QStringList({"Empty.sta"}));
    QVERIFY(w.reportPage->chart.isNull());
    QCOMPARE(w.reportPage->stack->currentWidget(), w.reportPage->view);
    // No chart is opened and the reports tab is not brought forward.
    QVERIFY(w.tabs->currentIndex() != 4);
}

QTEST_MAIN(TestReportsList)
#include "test_reports_list.moc"
