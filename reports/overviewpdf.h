#pragma once
#include "overviewfigures.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;

// The Overview on paper in the page frame every paper of the program shares: the chart, the
// months' numbers under it (oldest first, "no data" for a month without records), the test
// points that fail most, the meters' last synchronisations and, where kept, the follow-ups.
class OverviewPdf
{
    Q_DECLARE_TR_FUNCTIONS(OverviewPdf)

public:
    OverviewPdf(const OverviewFigures &figures, const QSqlDatabase &db);

    QDateTime printedAt = QDateTime::currentDateTime();
    int pageCount = 0;  // filled by render()

    bool render(QPagedPaintDevice *device);
    // Replaces an existing file only once the new one is complete.
    bool writePdf(const QString &path);

    // Texts shared with the window.
    static QString percentText(const std::optional<double> &rate);
    static QString syncTimeText(const QString &stored);

private:
    const OverviewFigures &figures;
    QSqlDatabase db;
};
