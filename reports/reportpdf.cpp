#include "reportpdf.h"

#include "reports/plotfigure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace ReportPdf {

namespace {
constexpr int pdfResolution = 96;
}

QString proposedPath(const QString &statisticsPath)
{
    const QFileInfo info(statisticsPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
}

bool write(const QString &pdfPath, const StatFileData &data, int kind, bool showLabel, const QString &documentTitle)
{
    if (data.groupCount() == 0 || pdfPath.isEmpty())
        return false;
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(pdfResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(0, 0, 0, 0)));
        writer.setTitle(documentTitle);
        writer.setCreator(QCoreApplication::applicationName());

        QPainter painter;
        if (!painter.begin(&writer)) {
            file.cancelWriting();
            return false;
        }
        const QRect area = painter.viewport();
        // One figure object draws every page; it is never shown.
        plotFigure figure;
        figure.kind = kind;
        figure.showLabel = showLabel;
        figure.plainText = true;
        figure.legendNames = QStringList{QCoreApplication::translate("ReportChart", "Pass"),
                                         QCoreApplication::translate("ReportChart", "Caution"),
                                         QCoreApplication::translate("ReportChart", "Fail")};
        for (int i = 0; i < data.groupCount(); ++i) {
            if (i > 0 && !writer.newPage()) {
                painter.end();
                file.cancelWriting();
                return false;
            }
            figure.title = data.titles.at(i);
            figure.periodNames = data.periodNameLists.at(i);
            figure.values = data.valueLists.at(i);
            figure.paintPage(painter, area.width(), area.height());
        }
        if (!painter.end()) {
            file.cancelWriting();
            return false;
        }
    }
    return file.commit();
}

}
