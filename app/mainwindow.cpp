#include "mainwindow.h"

#include "app/accounts.h"
#include "app/backupactions.h"
#include "app/databasepreparation.h"
#include "app/followupactions.h"
#include "app/metersetupactions.h"
#include "app/singleinstance.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "device/developmode.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "records/recordmanage.h"
#include "reports/reportedit.h"
#include "store/changereason.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSqlError>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    initialize();
    if (!startOk)
        return;
    createActions();
    createMenus();
    createToolBars();
    createStatusBar();
    if (DatabasePreparation::hasIndexesToBuildAside(db)) {
        waitForIndexes();
        return;
    }
    createPages();
    applyRights();
    backupActions->startDaily();
    startPreparation();
    startIdleLock();
}

void MainWindow::waitForIndexes()
{
    auto *waiting = new QLabel(DatabasePreparation::tr("Preparing the database..."));
    waiting->setAlignment(Qt::AlignCenter);
    setCentralWidget(waiting);
    // Menus, tool bar and shortcuts alike: every action would reach a page or the database.
    const QList<QAction *> actions = findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->isEnabled()) {
            action->setEnabled(false);
            actionsHeldBack << action;
        }
    }
    preparation = new DatabasePreparation(db, statusBar(), this, true);
    connect(preparation, &DatabasePreparation::indexesReady, this, &MainWindow::finishStart);
    preparation->start();
}

void MainWindow::finishStart()
{
    for (const QPointer<QAction> &action : std::as_const(actionsHeldBack)) {
        if (action)
            action->setEnabled(true);
    }
    actionsHeldBack.clear();
    // The preparation goes on with the per-day counts, step by step beside the pages.
    createPages();
    applyRights();
    backupActions->startDaily();
    startIdleLock();
}

MainWindow::~MainWindow()
{
    ChangeReason::setAsker({});
    ChangeReason::setRequiredBySetting(false);
    Access::setSessionCheck({});
    delete preparation;
    preparation = nullptr;
    if (startOk && exchangePage && exchangePage->connected)
        exchangePage->comDisconnect();
    // Pages removed while the tab widget goes must not reach slots that look at other pages.
    if (tabs)
        disconnect(tabs, nullptr, this, nullptr);
    if (fileMenu)
        disconnect(fileMenu, nullptr, this, nullptr);
    // The pages hold models on the default connection; they go before the connection does.
    delete developPage;
    developPage = nullptr;
    delete tabs;
    tabs = nullptr;
    if (db.isValid()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }
}

void MainWindow::createToolBars()
{
    fileToolBar = addToolBar(tr("&File"));
    fileToolBar->addAction(newAct);
    fileToolBar->addAction(openAct);
    fileToolBar->addAction(exportAct);

    othersToolBar = addToolBar(tr("&Others"));
    othersToolBar->addAction(connectAct);
    othersToolBar->addAction(overviewAct);
}

void MainWindow::createStatusBar()
{
    statusLabel = new QLabel;
    statusBar()->addWidget(statusLabel, 0);
    statusBar()->addPermanentWidget(followupActions->countButton, 0);
    statusBar()->addPermanentWidget(backupActions->lastBackupLabel, 0);
    linkStateLabel = new QLabel;
    statusBar()->addPermanentWidget(linkStateLabel, 0);
    if (Access::personal()) {
        personLabel = new QLabel;
        statusBar()->addPermanentWidget(personLabel, 0);
    }
}

void MainWindow::createPages()
{
    recordPage = new RecordManage;
    userPage = new UserEdit;
    programPage = new ProgramEdit;
    planPage = new PlanEdit;
    reportPage = new ReportEdit;
    exchangePage = new ComExchange;
    developPage = nullptr;

    recordPage->setLanguage(language);
    reportPage->setReportDir(reportDir);
    exchangePage->loadTemplate(language);

    connect(exchangePage, &ComExchange::comConnected, this, &MainWindow::comConnected);
    connect(exchangePage, &ComExchange::syncCompleted, this, &MainWindow::recordTableRefresh);
    connect(exchangePage, &ComExchange::syncCompleted, followupActions, &FollowupActions::updateCount);
    followupActions->updateCount();
    // Kept until the next message: the operator may look only after the boxes are gone.
    connect(exchangePage, &ComExchange::syncSummary, this, [this](const QString &text) { statusBar()->showMessage(text); });
    // The Record tab is not shown during a synchronisation; showing it reads the rows again.
    connect(exchangePage, &ComExchange::syncStarting, recordPage, &RecordManage::releaseListing);
    connect(exchangePage, &ComExchange::syncEnded, recordPage, &RecordManage::synchronisationEnded);
    connect(planPage, &PlanEdit::addPlanFiled, this, &MainWindow::addPlanFailedProcess);
    connect(programPage, &ProgramEdit::progDelete, planPage, &PlanEdit::progDelete);
    connect(programPage, &ProgramEdit::progNew, planPage, &PlanEdit::progAdd);
    if (!meterSetupActions)
        meterSetupActions = new MeterSetupActions(
            this, [this] { return db; },
            [this] { return MeterSetupActions::Pages{exchangePage, userPage, programPage, planPage}; });
    meterSetupActions->attach();

    tabs = new TabWidget;
    tabs->addTab(recordPage, QIcon(QStringLiteral(":record")), tr("Record"));
    tabs->addTab(userPage, QIcon(QStringLiteral(":user")), tr("User"));
    tabs->addTab(programPage, QIcon(QStringLiteral(":prog")), tr("Program"));
    tabs->addTab(planPage, QIcon(QStringLiteral(":plan")), tr("Plan"));
    tabs->addTab(reportPage, QIcon(QStringLiteral(":report")), tr("Report"));
    tabs->addTab(exchangePage, QIcon(QStringLiteral(":com")), tr("Exchange"));
    tabs->setTabPosition(QTabWidget::West);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::tabSwitch);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::updateOutputActions);

    updateOutputActions();

    auto *central = new QWidget;
    auto *layout = new QHBoxLayout(central);
    layout->addWidget(tabs);
    setCentralWidget(central);
}

bool MainWindow::replaceDatabase(const std::function<bool(QString *)> &whileClosed, QString *error)
{
    const int privilege = recordPage->model()->privilege;
    if (developPage)
        developModeFunc();
    // The pages hold models and statements on the connection; they go before it closes, and so
    // does a preparation still running on it.
    delete preparation;
    preparation = nullptr;
    delete tabs;
    tabs = nullptr;
    db.close();
    const bool ok = whileClosed(error);
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        QMessageBox::critical(this, tr("Database error"), db.lastError().text(), QMessageBox::Ok);
    }
    // A copy made before the audit trail existed has none; changes need it.
    Installation::ensureAuditTrail(db);
    if (!Database::isPostgresql(db)) {
        Installation::ensureDeletedRecords(db);
        Installation::ensureAccounts(db);
        Installation::ensureFollowups(db);
    }
    createPages();
    startPreparation();
    recordPage->model()->privilege = privilege;
    applyRights();
    return ok;
}

void MainWindow::recordTableRefresh()
{
    recordPage->refresh();
}

void MainWindow::addPlanFailedProcess()
{
    tabs->setCurrentIndex(2);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Still building indexes: no page holds anything yet, and the index under way is rolled back.
    if (!tabs) {
        event->accept();
        return;
    }
    // Moving the focus away commits and validates any cell editor that is still open.
    setFocus(Qt::OtherFocusReason);
    if (!userPage->valid || !programPage->valid) {
        event->ignore();
        return;
    }
    // The focus change put a record correction into the model only; it is written here.
    if (!recordPage->saveCorrection(true)) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the window ends the person's session as logging off does.
    Accounts::logOff(db);
}

void MainWindow::tabSwitch(int index)
{
    // A record correction left by switching tabs is written now, not only when the Record tab
    // comes back; a failure keeps it on the page and says so.
    recordPage->saveCorrection();
    if (!userPage->valid && index != 1) {
        tabs->setCurrentIndex(1);
        userPage->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!programPage->valid) {
        if (index != 2) {
            tabs->setCurrentIndex(2);
            programPage->setFocus(Qt::OtherFocusReason);
        } else {
            exportAct->setEnabled(true);
        }
        return;
    }
    if (index == 0) {
        recordPage->refresh();
        exportAct->setEnabled(true);
        return;
    }
    exportAct->setEnabled(index <= 3);
}

void MainWindow::reportChartView(QString name)
{
    reportPage->openIt(name);
    tabs->setCurrentIndex(4);
}
