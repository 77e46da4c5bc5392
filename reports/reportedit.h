#pragma once
#include "reports/signing.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QFileSystemModel;
class QMenu;
class QPoint;
class QStackedWidget;
class QTreeView;
class QVBoxLayout;
class ReportChart;

// The Report tab: the statistics files of the report folder. A file opened from here, from the
// open-file command or after a new report is shown as a chart in place of the list until the
// chart is closed.
class ReportEdit : public QWidget
{
    Q_OBJECT
public:
    explicit ReportEdit(QWidget *parent = nullptr);

    // Sets the page up on the report folder (created when missing), once.
    void setReportDir(const QString &dir);

    QFileSystemModel *model = nullptr;
    QTreeView *view = nullptr;
    QMenu *menu = nullptr;
    QStackedWidget *stack = nullptr;
    QPointer<ReportChart> chart;

public slots:
    void openIt(const QString &name);
    void popMenuStart(const QPoint &pos);
    void openIt(const QModelIndex &index);
    void closeIt();
    void removeReport();
    // "Sign..." of the selected report: its PDF as the chart window writes it by default.
    void signReport();

public:
    // Signs the report of statistics file sta into pdf (the signer is asked).
    static Signing::Outcome signTo(QWidget *parent, const QString &sta, const QString &pdf);
    QAction *signAction() const { return signAct; }

private:
    void discardChart();
    // Deletes the statistics files the list shows under folder, and each folder that is empty
    // afterwards. True when folder itself is gone.
    static bool removeShownFiles(const QString &folder);

    static Signing::Writer writerFor(const QString &sta);

    QString reportDir;
    QAction *deleteAct = nullptr;
    QAction *signAct = nullptr;
};
