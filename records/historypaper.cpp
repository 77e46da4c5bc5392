// The History window's list on paper, as PDF (signed or not) and as CSV.
#include "historywindow.h"

#include "pageprogress.h"
#include "records/csvsavedialog.h"
#include "store/auditlog.h"
#include "store/csvfield.h"
#include "store/paths.h"
#include "store/signatures.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

// Streams the whole list behind listQuery to out as CSV. *rows gets the number of data rows
// written even when writing fails, and the result is false on a failed query or a short write.
bool HistoryWindow::writeCsv(QIODevice &out, qint64 *rows) const
{
    qint64 written = 0;
    QByteArray buffer;
    // The time as stored, in UTC, as the hashes cover it.
    QStringList labels = headerLabels();
    labels[HistoryModel::Time] = tr("Time (UTC)");
    labels[HistoryModel::ServerTime] = tr("Server time (UTC)");
    // The columns of the file: those before the person's are those it always had, in their
    // places; the server's stamps only where a server made them.
    const int columnCount = serverColumns ? int(HistoryModel::ColumnCount) : int(HistoryModel::ServerTime);
    // The header row uses the window's labels, with the two time columns relabelled as UTC.
    for (int column = 0; column < columnCount; ++column) {
        if (column > 0)
            buffer += ',';
        CsvField::appendText(buffer, labels.at(column));
    }
    buffer += "\r\n";
    bool ok = true;
    QSqlQuery query = listQuery();
    // Forward-only, because each row is read once and the driver need not keep earlier rows.
    query.setForwardOnly(true);
    ok = query.exec();
    while (ok && query.next()) {
        for (int column = 0; column < columnCount; ++column) {
            if (column > 0)
                buffer += ',';
            const QVariant value = query.value(column);
            // Only the event and administrator columns are translated; every other cell, times and
            // details included, goes out as stored.
            if (column == HistoryModel::Event)
                CsvField::appendText(buffer, HistoryModel::eventText(value.toString()));
            else if (column == HistoryModel::Administrator)
                CsvField::appendText(buffer, HistoryModel::administratorText(value));
            else
                CsvField::appendCell(buffer, value);
        }
        buffer += "\r\n";
        ++written;
        // The buffer is written out at 1 MiB (1 << 20 bytes), so memory stays bounded on a long
        // trail; a short write ends the loop.
        if (buffer.size() >= (1 << 20)) {
            ok = out.write(buffer) == buffer.size();
            buffer.clear();
        }
    }
    // Writes whatever is left in the buffer, which holds the header too when the rows never filled
    // it.
    if (ok)
        ok = out.write(buffer) == buffer.size();
    if (rows)
        *rows = written;
    return ok;
}

// Asks for a file and writes the CSV; only when that succeeds does it log the export and set an
// audit checkpoint.
void HistoryWindow::exportCsv()
{
    const QString name = CsvSaveDialog::fileName(this, tr("Save the history to disk..."),
                                                 Paths::reportFolder(Paths::dataFolder()));
    if (name.isEmpty())
        return;
    QFile file(name);
    qint64 rows = 0;
    // Truncate replaces an older file. A failure to open, write or flush shows one error and
    // records no audit entry.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !writeCsv(file, &rows) || !file.flush()) {
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
        return;
    }
    file.close();
    // The entry names the audit table, the absolute path and the number of rows written.
    AuditLog::record(db, QString::fromLatin1(AuditLog::Event::csvExport), QString(),
                     QJsonObject{{QStringLiteral("table"), QStringLiteral("audit")},
                                 {QStringLiteral("file"), QFileInfo(name).absoluteFilePath()},
                                 {QStringLiteral("rows"), rows}});
    AuditLog::checkpoint(db, QStringLiteral("export"));
}

// Describes the report from the window's current filters. rows and count are closures over this
// window, so the report must not outlive it.
HistoryReport HistoryWindow::report() const
{
    HistoryReport paper;
    paper.rows = [this] { return listQuery(); };
    paper.count = [this] { return listCount(); };
    paper.db = db;
    if (!subject.isEmpty())
        paper.subjectText = subjectLabel->text();
    // Until the first date change every entry is listed, whatever the dates shown.
    paper.rangeText = datesApply ? startDateEdit->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" - ")
            + endDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"))
                                 : tr("all dates");
    paper.filterText = textFilter->text();
    return paper;
}

bool HistoryWindow::writePdf(const QString &path) const
{
    // The same report the window prints, without a progress dialog or a signature.
    HistoryReport paper = report();
    return paper.writePdf(path);
}


void HistoryWindow::printList()
{
    QPrinter printer(QPrinter::HighResolution);
    // An A4 page; render then sets the layout to landscape with its own margins.
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    HistoryReport paper = report();
    PageProgress progress(this, tr("Writing the pages..."));
    // std::ref passes the progress dialog by reference, so a cancel in it is seen by render; on
    // failure the job is aborted rather than printed in part.
    if (!paper.render(&printer, std::ref(progress)))
        printer.abort();
}

void HistoryWindow::exportPdf()
{
    // Proposes "history_yyyyMMdd.pdf" in the report folder, with the word "history" translated.
    const QString proposed = QDir(Paths::reportFolder(Paths::dataFolder()))
                                 .filePath(tr("history") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    const QString name = QFileDialog::getSaveFileName(this, tr("Export PDF"), proposed, tr("PDF (*.pdf)"));
    if (name.isEmpty())
        return;
    HistoryReport paper = report();
    PageProgress progress(this, tr("Writing the pages..."));
    // A cancelled export leaves no file behind (and an older file of that name untouched).
    if (!paper.writePdf(name, std::ref(progress)) && !progress.cancelled())
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}

Signing::Writer HistoryWindow::signedWriter()
{
    // The writer that Signing calls with the target path and the signature; on success it returns
    // the date range the paper covers through range.
    return [this](const QString &to, const PageFrame::Signature &signature, QString *range) {
        HistoryReport paper = report();
        paper.signature = signature;
        PageProgress progress(this, tr("Writing the pages..."));
        if (paper.writePdf(to, std::ref(progress))) {
            *range = paper.rangeText;
            return Signing::Written::Yes;
        }
        // Cancelled is kept apart from No, so Signing can tell the user's cancel from a failure.
        return progress.cancelled() ? Signing::Written::Cancelled : Signing::Written::No;
    };
}

// Signs to the given path without asking for a file, and returns Signing's outcome.
Signing::Outcome HistoryWindow::signTo(const QString &path)
{
    const Signing::Outcome outcome = Signing::sign(this, db, path, Signatures::historyPaper, signedWriter());
    // The signature is an entry of the list shown.
    refresh();
    return outcome;
}

void HistoryWindow::signPdf()
{
    const QString proposed = QDir(Paths::reportFolder(Paths::dataFolder()))
                                 .filePath(tr("history") + QDate::currentDate().toString(QStringLiteral("_yyyyMMdd"))
                                           + QStringLiteral(".pdf"));
    // Signing chooses the file, starting from the proposed name; the list is refreshed whatever
    // the outcome.
    Signing::signToFile(this, db, proposed, Signatures::historyPaper, signedWriter());
    refresh();
}
