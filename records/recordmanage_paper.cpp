// The record page's list on paper and as PDF, signed or not.
#include "recordmanage.h"

#include "pageprogress.h"
#include "recordlistreport.h"
#include "store/mysqltablemodel.h"
#include "store/signatures.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStandardPaths>
#include <QTableView>

// Builds the paper list from the model's current listing statement and filter, so printing, PDF
// export, writePdf and the signing writer all show the rows the page lists, and each of them first
// tries to store a pending correction.
RecordListReport RecordManage::listReport()
{
    // A correction still being typed belongs on paper as it will be stored; one that cannot be
    // written has been reported, and the paper shows what is stored.
    saveCorrection();
    RecordListReport report;
    report.db = recordModel->database();
    report.statement = recordModel->listingStatement();
    report.filter = recordModel->filter();
    // Columns follow the header's visual order: logicalIndex maps each position to its model
    // column, so a column the user dragged keeps its place on paper, and hidden columns are left
    // out.
    QHeaderView *header = recordView->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!recordView->isColumnHidden(column))
            report.columns.append({column, recordModel->headerData(column, Qt::Horizontal).toString()});
    }
    // Until the first filter change every record is listed, whatever the dates shown.
    if (report.filter.isEmpty()) {
        report.rangeText = tr("all dates");
    } else {
        // The range is the two date edits joined by " - ", each written as yyyy-MM-dd.
        report.rangeText = startDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" - ")
            + endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
        QStringList filters;
        const QList<QPair<QString, QComboBox *>> boxes{{tr("Location filter:"), locationFilter},
                                                       {tr("Plan filter:"), planFilter},
                                                       {tr("User ID filter:"), userFilter}};
        // Only boxes holding text are listed; with only a location set, the result is "Location
        // filter: " followed by that text.
        for (const auto &[label, box] : boxes) {
            if (!box->currentText().isEmpty())
                filters << label + QLatin1Char(' ') + box->currentText();
        }
        report.filterText = filters.join(QStringLiteral(", "));
    }
    return report;
}

// Same report as the menus produce, written without a progress dialog; returns the report's own
// result.
bool RecordManage::writePdf(const QString &path)
{
    RecordListReport report = listReport();
    return report.writePdf(path);
}


// The report is built only after the dialog is accepted, so cancelling the dialog leaves a pending
// correction untouched; a failed or cancelled render aborts the print run.
void RecordManage::printList()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    RecordListReport report = listReport();
    PageProgress progress(this, tr("Writing the pages..."));
    if (!report.render(&printer, std::ref(progress)))
        printer.abort();
}

void RecordManage::exportPdf()
{
    // Proposed name in the documents folder: the translated "records", then an underscore and
    // today's date as yyyyMMdd, then ".pdf", using the system date rather than currentDate.
    const QString proposed = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                 .filePath(tr("records") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    const QString name = QFileDialog::getSaveFileName(this, tr("Export PDF"), proposed, tr("PDF (*.pdf)"));
    if (name.isEmpty())
        return;
    RecordListReport report = listReport();
    PageProgress progress(this, tr("Writing the pages..."));
    // A cancelled export leaves no file behind (and an older file of that name untouched).
    if (!report.writePdf(name, std::ref(progress)) && !progress.cancelled())
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}

// The writer Signing calls with the target path and the signature: it builds a fresh report, so
// the list is taken as it stands when writing, passes the printed range back through range only on
// success, and returns Cancelled when the progress dialog was cancelled, otherwise No.
Signing::Writer RecordManage::signedWriter()
{
    return [this](const QString &to, const PageFrame::Signature &signature, QString *range) {
        RecordListReport report = listReport();
        report.signature = signature;
        PageProgress progress(this, tr("Writing the pages..."));
        if (report.writePdf(to, std::ref(progress))) {
            *range = report.printedRange;
            return Signing::Written::Yes;
        }
        return progress.cancelled() ? Signing::Written::Cancelled : Signing::Written::No;
    };
}

// Signs into a path the caller already holds; signPdf instead lets signToFile ask, starting from
// the proposed name.
Signing::Outcome RecordManage::signTo(const QString &path)
{
    return Signing::sign(this, recordModel->database(), path, Signatures::recordsPaper, signedWriter());
}

void RecordManage::signPdf()
{
    const QString proposed = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                 .filePath(tr("records") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    Signing::signToFile(this, recordModel->database(), proposed, Signatures::recordsPaper, signedWriter());
}
