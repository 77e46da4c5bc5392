// What leaves the window: statistics files, the tables as CSV, the list and the report on paper
// or as PDF.
#include "mainwindow.h"

#include "app/tableexport.h"
#include "app/tabwidget.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "records/csvsavedialog.h"
#include "records/recordmanage.h"
#include "reports/reportanalysis.h"
#include "reports/reportchart.h"
#include "reports/reportedit.h"
#include "reports/transwizard.h"
#include "store/auditlog.h"
#include "store/mysqltablemodel.h"
#include "store/valuecolumns.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QMessageBox>

// Each call makes a new wizard parented to the window and points wizard at it. Window-modal blocks
// only this window, and show returns at once, so the report is built later, in analysisData, on
// finished.
void MainWindow::newFile()
{
    wizard = new TransWizard(this);
    wizard->setWindowModality(Qt::WindowModal);
    wizard->setWindowFlags(wizard->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    wizard->show();
    connect(wizard, &TransWizard::finished, this, &MainWindow::analysisData);
}

void MainWindow::openFile()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Open a statistics file"), reportDir,
                                                      tr("STA (*.sta)"));
    // An empty name means the dialog was cancelled.
    if (!name.isEmpty())
        reportChartView(name);
}

// Example: 2 gives "Fail", 1 "Caution"; 3 or -1 give an empty text.
QString MainWindow::resultText(int code)
{
    switch (code) {
    case 0:
        return tr("Pass");
    case 1:
        return tr("Caution");
    case 2:
        return tr("Fail");
    default:
        return QString();
    }
}

// The tab index picks the table: 0 records, 1 users, 2 programs, 3 plans; any other tab, the
// Report tab included, exports nothing. The same index picks the table's name in the audit entry,
// so both orders have to stay alike.
void MainWindow::saveFile()
{
    const int index = tabs->currentIndex();
    QString caption;
    QAbstractItemModel *model = nullptr;
    switch (index) {
    case 0:
        caption = tr("Save the test records to disk...");
        model = recordPage->model();
        break;
    case 1:
        caption = tr("Save the users to disk...");
        model = userPage->model();
        break;
    case 2:
        caption = tr("Save the programs to disk...");
        model = programPage->model();
        break;
    case 3:
        caption = tr("Save the plans to disk...");
        model = planPage->model();
        break;
    default:
        return;
    }
    // A plans export also needs the programs model to write each plan's programs.
    QAbstractItemModel *programs = programPage->model();
    if (!model || (index == 3 && !programs))
        return;

    const QString name = CsvSaveDialog::fileName(this, caption, reportDir);
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
        return;
    }

    qint64 rows = 0;
    switch (index) {
    case 0:
        // The Result cell is written as text: stored 0 becomes "Pass", while an empty value or one
        // that is not a number leaves the cell empty.
        TableExport::writeTable(file, model, {ValueColumn::Result, [](const QVariant &value) {
                                                   bool isNumber = false;
                                                   const int code = value.toInt(&isNumber);
                                                   return value.isNull() || !isNumber ? QString() : resultText(code);
                                               }},
                                TableExport::RowReader::Sqlite, &rows);
        break;
    case 3:
        TableExport::writePlans(file, model, programs, tr("Plan Name"), tr("Program"));
        // For plans the count is the model's plan rows, not the lines written.
        rows = model->rowCount();
        break;
    default:
        TableExport::writeTable(file, model, {}, TableExport::RowReader::Sqlite, &rows);
        break;
    }
    file.close();
    // index is 0 to 3 here, because every other tab returned above.
    static const char *const tables[] = {"value", "userid", "program", "plan"};
    AuditLog::record(db, QString::fromLatin1(AuditLog::Event::csvExport), QString(),
                     QJsonObject{{QStringLiteral("table"), QLatin1String(tables[index])},
                                 {QStringLiteral("file"), QFileInfo(name).absoluteFilePath()},
                                 {QStringLiteral("rows"), rows}});
}

// sender() tells which wizard finished, as newFile may have made a newer one meanwhile; a direct
// call falls back to the current wizard, and wizard is cleared only when it is the one that
// finished.
void MainWindow::analysisData()
{
    auto *finished = qobject_cast<TransWizard *>(sender());
    if (!finished)
        finished = wizard;
    if (!finished)
        return;
    if (finished == wizard)
        wizard = nullptr;
    ReportAnalysis made;
    const QString path = finished->buildReport(this, db, dataDir, reportDir, &made);
    // This runs inside the wizard's own accepted() signal: it goes once that has returned.
    finished->deleteLater();
    // An empty path means no report was made, so nothing is shown.
    if (!path.isEmpty()) {
        reportChartView(path);
        // Its PDF names the full days, the grouping, the source and the limits.
        if (reportPage->chart)
            reportPage->chart->addPaperDetails(made);
    }
}

void MainWindow::updateOutputActions()
{
    // -1 before the tabs exist, which disables both actions; PDF needs the Record tab, or the
    // Report tab with a chart open.
    const int index = tabs ? tabs->currentIndex() : -1;
    printListAct->setEnabled(index == 0);
    pdfAct->setEnabled(index == 0 || (index == 4 && reportPage->chart));
}

void MainWindow::printCurrent()
{
    // A shortcut can fire without the File menu having opened, so the actions' state is brought up
    // to date before it is trusted.
    updateOutputActions();
    if (printListAct->isEnabled())
        recordPage->printList();
}

void MainWindow::exportPdfCurrent()
{
    updateOutputActions();
    if (!pdfAct->isEnabled())
        return;
    if (tabs->currentIndex() == 0)
        recordPage->exportPdf();
    else if (reportPage->chart)
        reportPage->chart->exportPdf();
}
