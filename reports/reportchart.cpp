/*
 * Shows one statistics file as a vertical stack of plotFigure pages, one per group, inside a
 * scroll area, each page sized from the primary screen. open() reads the file through
 * StatFileReader, keeps the whole result in data and copies its titles, period names and values
 * into the lists that buildPages() turns into figures. The context menu switches every figure's
 * chart kind (through kindActions into viewSwitch) and labels, prints or previews a grab of the
 * visible area framed like the PDF, and exports or signs a PDF that ReportPdf writes from data
 * with the current kind and label choice.
 */
#include "reportchart.h"

#include "reports/plotfigure.h"
#include "reports/reportanalysis.h"
#include "reports/reportpdf.h"
#include "reports/statfilereader.h"
#include "store/signatures.h"

#include <QAction>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

ReportChart::ReportChart(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);

    container = new QWidget;
    scrollArea = new QScrollArea;
    // The container gets a fixed size in buildPages, so the scroll area cannot stretch or shrink
    // it and scroll bars appear once the pages are taller than the view.
    scrollArea->setWidgetResizable(true);
    scrollArea->setWidget(container);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scrollArea);

    printAct = new QAction(QIcon(QStringLiteral(":print")), tr("Print..."), this);
    connect(printAct, &QAction::triggered, this, &ReportChart::printGraph);
    previewAct = new QAction(QIcon(QStringLiteral(":pview")), tr("Print Preview"), this);
    connect(previewAct, &QAction::triggered, this, qOverload<>(&ReportChart::printPreview));
    pdfAct = new QAction(tr("Export PDF..."), this);
    connect(pdfAct, &QAction::triggered, this, &ReportChart::exportPdf);
    signAct = new QAction(tr("Sign..."), this);
    connect(signAct, &QAction::triggered, this, &ReportChart::signPdf);
    histogramAct = new QAction(QIcon(QStringLiteral(":histogram")), tr("Histogram"), this);
    pieAct = new QAction(QIcon(QStringLiteral(":pie")), tr("Pie"), this);
    lineAct = new QAction(QIcon(QStringLiteral(":pie3d")), tr("Line"), this);
    // Kind 0 is checked first, matching the kind every new page starts with; the values 0, 1 and 2
    // are passed as they are to each figure and to ReportPdf::write.
    kindActions.setValue(0);
    kindActions.addAction(histogramAct, 0);
    kindActions.addAction(pieAct, 1);
    kindActions.addAction(lineAct, 2);
    connect(&kindActions, &SingleSelectActions::valueChanged, this, &ReportChart::viewSwitch);
    closeAct = new QAction(tr("Close"), this);
    connect(closeAct, &QAction::triggered, this, &ReportChart::chartsViewClosed);
    // showLabel starts true, so the first text offers hiding; labelShowSwitch replaces this text
    // on every toggle.
    labelAct = new QAction(tr("Hide Lable"), this);
    connect(labelAct, &QAction::triggered, this, &ReportChart::labelShowSwitch);

    contextMenu = new QMenu(this);
    contextMenu->addAction(closeAct);
    contextMenu->addSeparator();
    contextMenu->addAction(printAct);
    contextMenu->addAction(previewAct);
    contextMenu->addAction(pdfAct);
    contextMenu->addSeparator();
    contextMenu->addAction(histogramAct);
    contextMenu->addAction(pieAct);
    contextMenu->addAction(lineAct);
    contextMenu->addSeparator();
    contextMenu->addAction(labelAct);
    // Called again before each popup in contextMenuStart, so the sign action is offered as things
    // stand when the menu opens.
    Signing::offerIn(contextMenu, signAct, pdfAct);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &ReportChart::contextMenuStart);

    // Printing before a file is loaded still takes a page-sized picture.
    sizePagesFromScreen();
}

// Returns at once on an empty path, leaving the pages of any earlier file in place.
void ReportChart::open(const QString &path)
{
    if (path.isEmpty())
        return;
    source = path;
    data = StatFileReader::read(path);
    // buildPages indexes titles, periodNameLists and valueLists up to this count, so each list
    // must hold at least groupCount entries.
    groupCount = data.groupCount();
    titles = data.titles;
    periodNameLists = data.periodNameLists;
    valueLists = data.valueLists;
    buildPages();
}

// With no primary screen a 1280x1024 desktop is assumed; a 1920x1080 screen gives 1744x873 pages.
// The floor of 1 keeps buildPages from dividing by zero.
void ReportChart::sizePagesFromScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->geometry() : QRect(0, 0, 1280, 1024);
    figureWidth = std::max(1, desktop.width() - 176);
    figureHeight = std::max(1, desktop.height() - 207);
}

void ReportChart::buildPages()
{
    // Re-read on each build, so pages follow the screen as it is when a file is opened.
    sizePagesFromScreen();

    // The container cannot be taller than a widget may be; a file claiming more groups than fit
    // shows the first ones rather than failing to lay out at all.
    const int pageCount = std::min(groupCount, QWIDGETSIZE_MAX / figureHeight);
    // With 873-pixel pages the cap is 16777215 / 873 = 19217 pages.
    container->setFixedSize(figureWidth, figureHeight * pageCount);

    // The old figures are children of the container, so deleting them also takes them off it
    // before the new ones are placed.
    qDeleteAll(figures);
    figures.clear();
    figures.reserve(pageCount);
    for (int i = 0; i < pageCount; ++i) {
        auto *figure = new plotFigure(container);
        // Page i starts i page-heights down, so the pages tile the container with no gap.
        figure->setGeometry(0, i * figureHeight, figureWidth, figureHeight);
        figure->title = titles.at(i);
        figure->periodNames = periodNameLists.at(i);
        figure->values = valueLists.at(i);
        figure->legendNames = QStringList{tr("Pass"), tr("Caution"), tr("Fail")};
        // Each new page starts as kind 0 with labels shown; neither kindActions nor showLabel is
        // read here.
        figure->kind = 0;
        figure->showLabel = true;
        figure->show();
        figures.append(figure);
    }
}

void ReportChart::viewSwitch(QVariant v)
{
    const int kind = v.toInt();
    // repaint() draws at once rather than queueing an update.
    for (plotFigure *figure : std::as_const(figures)) {
        figure->kind = kind;
        figure->repaint();
    }
}

void ReportChart::contextMenuStart(QPoint)
{
    // The requested position is ignored; the menu opens at the global cursor position.
    Signing::offerIn(contextMenu, signAct, pdfAct);
    contextMenu->popup(QCursor::pos());
}

void ReportChart::labelShowSwitch()
{
    // The action text always names the opposite of the current state.
    if (showLabel) {
        showLabel = false;
        labelAct->setText(tr("Show Label"));
    } else {
        showLabel = true;
        labelAct->setText(tr("Hide Label"));
    }
    for (plotFigure *figure : std::as_const(figures)) {
        figure->showLabel = showLabel;
        figure->repaint();
    }
}

void ReportChart::printGraph()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    // A cancelled dialog prints nothing; on acceptance the same painting as the preview goes to
    // the chosen printer.
    if (dialog.exec() != QDialog::Accepted)
        return;
    printPreview(&printer);
}

void ReportChart::printPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowFlags(preview.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The preview window opens at the size of one chart page.
    preview.resize(figureWidth, figureHeight);
    // paintRequested fires each time the preview needs drawing, so every redraw grabs the scroll
    // area again.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, qOverload<QPrinter *>(&ReportChart::printPreview));
    preview.exec();
}

void ReportChart::printPreview(QPrinter *printer)
{
    // What the scroll area shows now: the page or pages scrolled into view.
    QPixmap picture = scrollArea->grab(QRect(0, 0, figureWidth, figureHeight));
    // An empty grab leaves the printer page blank.
    if (picture.isNull())
        return;
    // Work in the picture's own pixels whatever the screen's pixel ratio.
    picture.setDevicePixelRatio(1);
    QPainter painter(printer);
    // The same header and footer as the report's PDF, so a printed page says where it comes from.
    PageFrame frame = ReportPdf::frameFor(data);
    // The frame is laid out in the printer's device pixels, so its body is given in the same units
    // as the picture drawn into it.
    frame.prepare(printer, QRectF(QPointF(0, 0), QSizeF(painter.viewport().size())));
    frame.paint(painter, 1, 1);
    const QRectF body = frame.body();
    QSizeF size = picture.size();
    // A 1744x873 picture in a 3000x2000 body scales to about 3000x1502, and centring then puts
    // about 249 pixels above and below it.
    size.scale(body.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRectF(QPointF(body.left() + (body.width() - size.width()) / 2,
                                      body.top() + (body.height() - size.height()) / 2),
                              size),
                       picture, QRectF(picture.rect()));
}

bool ReportChart::addPaperDetails(const ReportAnalysis &made)
{
    return made.addPaperDetails(data);
}

bool ReportChart::writePdf(const QString &path, const PageFrame::Signature &signature) const
{
    // The PDF's name comes from the source file's complete base name, so "week.2.sta" gives
    // "week.2"; the database connection is looked up without being opened.
    return ReportPdf::write(path, data, kindActions.value().toInt(), showLabel, QFileInfo(source).completeBaseName(),
                            QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), nullptr,
                            signature);
}

Signing::Outcome ReportChart::signTo(const QString &path)
{
    return Signing::sign(this, QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), path,
                         Signatures::reportPaper, signedWriter());
}

Signing::Writer ReportChart::signedWriter() const
{
    // The closure holds this, so it reads data as it stands when the signing runs and sets the
    // date range before writing.
    return [this](const QString &to, const PageFrame::Signature &signature, QString *range) {
        *range = ReportPdf::dateRange(data);
        return writePdf(to, signature) ? Signing::Written::Yes : Signing::Written::No;
    };
}

void ReportChart::signPdf()
{
    // An empty title list means no pages, so there is nothing to sign.
    if (titles.isEmpty()) {
        QMessageBox::warning(this, tr("Sign"), tr("The report has no charts."), QMessageBox::Ok);
        return;
    }
    Signing::signToFile(this, QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false),
                        ReportPdf::proposedPath(source), Signatures::reportPaper, signedWriter());
}

void ReportChart::exportPdf()
{
    if (titles.isEmpty()) {
        QMessageBox::warning(this, tr("Export PDF"), tr("The report has no charts."), QMessageBox::Ok);
        return;
    }
    const QString name = QFileDialog::getSaveFileName(this, tr("Export PDF"), ReportPdf::proposedPath(source),
                                                      tr("PDF (*.pdf)"));
    // A cancelled save dialog returns an empty name, and nothing is written.
    if (name.isEmpty())
        return;
    if (!writePdf(name))
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}
