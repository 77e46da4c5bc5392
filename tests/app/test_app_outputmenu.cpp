#include "app/mainwindow.h"
#include "app/tabwidget.h"
#include "records/recordmanage.h"
#include "reports/reportchart.h"
#include "reports/reportedit.h"
#include "tests/support/dialoganswerer.h"
#include "tests/support/pdftext.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSqlQuery>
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

// The File menu's "Print..." and "Export PDF...": offered on the Record tab, and "Export PDF..."
// on the Report tab while a report is shown; each writes what that tab shows.
class TestAppOutputMenu : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enabledByTheTabShown();
    void writesWhatTheTabShows();

private:
    QString writeReport();
    // Answers the next file dialog with `path` (or cancels it when empty); returns the name proposed.
    QString exportVia(QAction *action, const QString &path);

    std::unique_ptr<TestDataDir> data;
    std::unique_ptr<MainWindow> window;
};

void TestAppOutputMenu::init()
{
    data = std::make_unique<TestDataDir>();
    data->writeSettings(QStringLiteral("en"));
    {
        QSqlDatabase db = data->openDefaultDatabase();
        QSqlQuery q(db);
        QVERIFY(q.exec("insert into value values (7, 'ann', 1, 1, 'Sink', 'S007', 2, 10, 1, 9, '08:00:00', "
                       "'2026-01-01', null)"));
    }
    TestDataDir::closeDefaultDatabase();
    window = std::make_unique<MainWindow>();
    QVERIFY(window->startOk);
}

void TestAppOutputMenu::cleanup()
{
    window.reset();
    data.reset();
}

QString TestAppOutputMenu::writeReport()
{
    const QString path = data->filePath("report/Weekly.sta");
    QSettings s(path, QSettings::IniFormat);
    s.setValue("vbox", 2);
    s.setValue("hbox", 1);
    for (int i = 0; i < 2; ++i) {
        s.setValue(QStringLiteral("cTitle%1").arg(i), QStringLiteral("Location: L%1 (All Data Report)").arg(i));
        s.setValue(QStringLiteral("cPeriodName%1").arg(i), "01/01/01-26/01/01");
        s.setValue(QStringLiteral("cValue%1").arg(i), "1,1,0");
    }
    s.sync();
    return path;
}

QString TestAppOutputMenu::exportVia(QAction *action, const QString &path)
{
    QString proposed;
    DialogAnswerer answers;
    answers.then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        proposed = dialog->selectedFiles().value(0);
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            typeFileName(dialog, path);
            static_cast<QDialog *>(dialog)->accept();
        }
        return true;
    });
    action->trigger();
    if (!answers.waitDone())
        return QStringLiteral("<no file dialog>");
    return proposed;
}

void TestAppOutputMenu::enabledByTheTabShown()
{
    QVERIFY(window->fileMenu->actions().contains(window->printListAct));
    QVERIFY(window->fileMenu->actions().contains(window->pdfAct));
    struct Expect
    {
        int tab;
        bool print;
        bool pdf;
    };
    for (const Expect &e : {Expect{0, true, true}, Expect{1, false, false}, Expect{2, false, false},
                            Expect{3, false, false}, Expect{4, false, false}, Expect{5, false, false},
                            Expect{0, true, true}}) {
        window->tabs->setCurrentIndex(e.tab);
        QCOMPARE(window->printListAct->isEnabled(), e.print);
        QCOMPARE(window->pdfAct->isEnabled(), e.pdf);
    }
    // A report shown on the Report tab can be exported, not printed as a list.
    window->reportChartView(writeReport());
    QCOMPARE(window->tabs->currentIndex(), 4);
    QVERIFY(window->pdfAct->isEnabled());
    QVERIFY(!window->printListAct->isEnabled());
    // Closed from its own menu, without a tab change: the File menu looks again when it opens.
    window->reportPage->closeIt();
    emit window->fileMenu->aboutToShow();
    QVERIFY(!window->pdfAct->isEnabled());
}

void TestAppOutputMenu::writesWhatTheTabShows()
{
    window->tabs->setCurrentIndex(0);
    const QString list = data->filePath("list.pdf");
    const QString proposed = exportVia(window->pdfAct, list);
    QVERIFY2(QFileInfo(proposed).fileName().startsWith("records_") && proposed.endsWith(".pdf"), qPrintable(proposed));
    const QString text = PdfText::text(list, 0, 0, true);
    QVERIFY2(text.contains("S007") && text.contains("Fail") && text.simplified().contains("Records: 1"), qPrintable(text));

    window->reportChartView(writeReport());
    const QString report = data->filePath("report.pdf");
    QCOMPARE(QFileInfo(exportVia(window->pdfAct, report)).fileName(), QStringLiteral("Weekly.pdf"));
    QCOMPARE(PdfText::pageCount(report), 2);
    QVERIFY(PdfText::text(report, 2, 2).contains("Location: L1 (All Data Report)"));
}

QTEST_MAIN(TestAppOutputMenu)
#include "test_app_outputmenu.moc"
