/*
 * Keeps a browser of "*.sta" statistics files under one report folder and, on a double-click, a
 * ReportChart for the chosen file, both in one stacked widget. setReportDir builds the model, the
 * tree view and the context menu, and the slots that use view or model rely on it having run. At
 * most one chart is held: opening another or the chart's Close request takes the previous one off
 * the stack and deletes it later. The menu deletes a file, or a folder's statistics files, or
 * signs a file's report to PDF through a writer that reads the file again when it writes.
 */
#include "reportedit.h"

#include "reports/reportchart.h"
#include "reports/reportpdf.h"
#include "reports/statfilereader.h"
#include "store/signatures.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

// The file list is added to the stack only in setReportDir.
ReportEdit::ReportEdit(QWidget *parent)
    : QWidget(parent)
{
    stack = new QStackedWidget;
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(stack);
}

void ReportEdit::setReportDir(const QString &dir)
{
    // Only the first call takes effect; the folder cannot be changed afterwards.
    if (model)
        return;
    reportDir = dir;
    // The folder is created when missing, so the model's root exists.
    QDir().mkpath(dir);

    model = new QFileSystemModel(this);
    model->setRootPath(dir);
    model->setNameFilters({QStringLiteral("*.sta")});
    // Files that fail the filter are hidden instead of being shown disabled.
    model->setNameFilterDisables(false);

    view = new QTreeView;
    view->setAnimated(false);
    view->setSortingEnabled(true);
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setRootIndex(model->index(dir));
    view->setColumnWidth(0, 400);
    view->setColumnWidth(1, 200);
    view->setColumnWidth(2, 200);
    connect(view, &QAbstractItemView::doubleClicked, this, qOverload<const QModelIndex &>(&ReportEdit::openIt));

    menu = new QMenu(this);
    deleteAct = menu->addAction(tr("Delete"));
    connect(deleteAct, &QAction::triggered, this, &ReportEdit::removeReport);
    // Not added here; Signing::offerIn places it beside deleteAct each time the menu opens.
    signAct = new QAction(tr("Sign..."), this);
    connect(signAct, &QAction::triggered, this, &ReportEdit::signReport);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &ReportEdit::popMenuStart);

    // The list always sits at index 0; charts are added after it.
    stack->insertWidget(0, view);
    stack->setCurrentIndex(0);
}

void ReportEdit::openIt(const QModelIndex &index)
{
    openIt(model->filePath(index));
}

void ReportEdit::openIt(const QString &name)
{
    discardChart();
    // Made without a parent; addWidget gives it to the stack.
    chart = new ReportChart(nullptr);
    connect(chart, &ReportChart::chartsViewClosed, this, &ReportEdit::closeIt);
    chart->open(name);
    stack->addWidget(chart);
    stack->setCurrentWidget(chart);
}

void ReportEdit::closeIt()
{
    discardChart();
    // view exists only after setReportDir, so without it the stack just loses the chart.
    if (view)
        stack->setCurrentWidget(view);
}

void ReportEdit::discardChart()
{
    if (!chart)
        return;
    ReportChart *old = chart;
    // Cleared before anything else so a repeated close finds no chart to discard.
    chart = nullptr;
    stack->removeWidget(old);
    old->hide();
    // The close request comes from the chart's own menu, still on the call stack here.
    old->deleteLater();
}

void ReportEdit::popMenuStart(const QPoint &)
{
    // A click with no row selected opens no menu.
    if (view->selectionModel()->selectedRows().isEmpty())
        return;
    // A folder has no report to sign.
    Signing::offerIn(menu, signAct, deleteAct);
    signAct->setEnabled(signAct->isEnabled() && !model->isDir(view->currentIndex()));
    menu->popup(QCursor::pos());
}

void ReportEdit::removeReport()
{
    // No is the default button, so pressing Enter keeps the files.
    const int answer = QMessageBox::warning(this, tr("Delete"), tr("Delete the selected items?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return;
    if (!model->isDir(current)) {
        // A single file is deleted from disk through the model.
        model->remove(current);
        return;
    }
    // A folder goes only as far as the user could see into it: its statistics files. Anything
    // else it holds was never listed and stays, and so does the folder then.
    const QString folder = model->filePath(current);
    // The note appears only when the folder still exists after the attempt, not when it vanished
    // some other way.
    if (!removeShownFiles(folder) && QFileInfo(folder).isDir())
        QMessageBox::information(this, tr("Delete"),
                                 tr("The folder %1 was kept because it holds other files.")
                                     .arg(QDir::toNativeSeparators(folder)),
                                 QMessageBox::Ok);
}

// Returns whether the folder itself was removed. A folder holding a.sta and notes.txt loses a.sta,
// keeps notes.txt, and rmdir then fails, giving false.
bool ReportEdit::removeShownFiles(const QString &folder)
{
    const QFileInfo info(folder);
    // A link is never followed: what it points at lies outside the report folder.
    if (info.isSymLink())
        return false;
    QDir dir(folder);
    // The list's own rule: "*.sta" as the file system matches it; hidden entries are not shown.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isHidden())
            continue;
        if (entry.isDir())
            removeShownFiles(entry.absoluteFilePath());
        else if (entry.isFile() && entry.fileName().endsWith(QLatin1String(".sta")))
            QFile::remove(entry.absoluteFilePath()); // a link goes, not what it points at
    }
    // Removes the folder only when nothing is left in it.
    return dir.rmdir(folder);
}

Signing::Writer ReportEdit::writerFor(const QString &sta)
{
    // The path is captured by value, so the writer stays usable after the selection changes, and
    // each run reads the file afresh.
    return [sta](const QString &to, const PageFrame::Signature &signature, QString *range) {
        const StatFileData data = StatFileReader::read(sta);
        *range = ReportPdf::dateRange(data);
        // As the chart window shows a report first: bars, with their percentages.
        return ReportPdf::write(to, data, 0, true, QFileInfo(sta).completeBaseName(),
                                QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false),
                                nullptr, signature)
            ? Signing::Written::Yes
            : Signing::Written::No;
    };
}

Signing::Outcome ReportEdit::signTo(QWidget *parent, const QString &sta, const QString &pdf)
{
    return Signing::sign(parent, QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), pdf,
                         Signatures::reportPaper, writerFor(sta));
}

void ReportEdit::signReport()
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || model->isDir(current))
        return;
    const QString sta = model->filePath(current);
    // This read only checks for charts; the writer reads the file again when signing.
    if (StatFileReader::read(sta).groupCount() == 0) {
        QMessageBox::warning(this, tr("Sign"), tr("The report has no charts."), QMessageBox::Ok);
        return;
    }
    Signing::signToFile(this, QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false),
                        ReportPdf::proposedPath(sta), Signatures::reportPaper, writerFor(sta));
}
