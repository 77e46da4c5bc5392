#pragma once
#include "reports/pageframe.h"
#include "reports/signing.h"
#include "reports/singleselectactions.h"
#include "reports/statfilereader.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <QWidget>

class QAction;
class ReportAnalysis;
class QMenu;
class QPrinter;
class QScrollArea;
class plotFigure;

// One statistics file shown as a stack of chart pages, one per group, with a context menu to
// switch the chart kind and the percentage labels, print, preview and close.
class ReportChart : public QWidget
{
    Q_OBJECT
public:
    explicit ReportChart(QWidget *parent = nullptr);

    // Loads the file and builds the pages; an empty path does nothing.
    void open(const QString &path);

    // Read access for the report page and for tests.
    const QVector<plotFigure *> &pages() const { return figures; }
    QMenu *menu() const { return contextMenu; }
    QScrollArea *scroller() const { return scrollArea; }
    QWidget *pageContainer() const { return container; }
    QSize pageSize() const { return QSize(figureWidth, figureHeight); }
    QAction *labelAction() const { return labelAct; }
    QAction *exportPdfAction() const { return pdfAct; }
    // The statistics file shown, as given to open().
    QString sourcePath() const { return source; }

    // Writes every page of the report to a PDF file with the chart kind and labels shown now.
    bool writePdf(const QString &path, const PageFrame::Signature &signature = {}) const;
    // "Sign...": offered in the context menu with personal accounts.
    QAction *signAction() const { return signAct; }
    // Signs the report into path (the signer is asked; see reports/signing.h).
    Signing::Outcome signTo(const QString &path);
    // What the report just made says besides its file (ReportAnalysis::addPaperDetails); false
    // when the file shown is not that report's.
    bool addPaperDetails(const ReportAnalysis &made);
    const SingleSelectActions &kindChoice() const { return kindActions; }

signals:
    void chartsViewClosed();

public slots:
    void viewSwitch(QVariant v);
    void contextMenuStart(QPoint);
    void printGraph();
    void printPreview();
    void printPreview(QPrinter *printer);
    void labelShowSwitch();
    // Asks for a file name (proposed from the report's name) and writes the PDF there.
    void exportPdf();
    // Asks for a file name and signs the report into it.
    void signPdf();

private:
    void sizePagesFromScreen();
    void buildPages();
    Signing::Writer signedWriter() const;

    SingleSelectActions kindActions;
    QAction *histogramAct = nullptr;
    QAction *pieAct = nullptr;
    QAction *lineAct = nullptr;
    QAction *printAct = nullptr;
    QAction *previewAct = nullptr;
    QAction *closeAct = nullptr;
    QAction *labelAct = nullptr;
    QAction *pdfAct = nullptr;
    QAction *signAct = nullptr;
    QString source;
    StatFileData data;
    QMenu *contextMenu = nullptr;
    QWidget *container = nullptr;
    QScrollArea *scrollArea = nullptr;
    int groupCount = 0;
    QVector<QString> titles;
    QVector<QStringList> periodNameLists;
    QVector<QStringList> valueLists;
    QVector<plotFigure *> figures;
    int figureWidth = 0;
    int figureHeight = 0;
    bool showLabel = true;
};
