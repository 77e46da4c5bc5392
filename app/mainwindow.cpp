#include "mainwindow.h"

#include "app/accounts.h"
#include "app/accountsdialog.h"
#include "app/backupactions.h"
#include "app/followupactions.h"
#include "app/databasepreparation.h"
#include "app/gettingstarted.h"
#include "app/idlelock.h"
#include "app/logindialog.h"
#include "app/metersetupactions.h"
#include "app/passwords.h"
#include "app/signdialog.h"
#include "reports/signing.h"
#include "app/reasondialog.h"
#include "app/singleinstance.h"
#include "app/tableexport.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "device/developmode.h"
#include "editors/celltableview.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "records/csvsavedialog.h"
#include "records/historywindow.h"
#include "records/recordmanage.h"
#include "reports/overviewwindow.h"
#include "reports/reportanalysis.h"
#include "reports/reportchart.h"
#include "reports/reportedit.h"
#include "reports/transwizard.h"
#include "store/appsettings.h"
#include "store/auditanchors.h"
#include "store/auditlog.h"
#include "store/connectionwatch.h"
#include "store/backup.h"
#include "store/changereason.h"
#include "store/installation.h"
#include "store/mysqltablemodel.h"
#include "store/paths.h"
#include "store/valuecolumns.h"
#include "store/valuesummary.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QSqlError>
#include <QSqlTableModel>
#include <QStatusBar>
#include <QSqlRecord>
#include <QToolBar>
#include <QToolButton>
#include <QTableWidget>
#include <QTimer>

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

void MainWindow::startIdleLock()
{
    if (!Access::personal() || idleLock)
        return;
    idleLock = new IdleLock(IdleLock::minutesSetting(dataDir), this);
    connect(idleLock, &IdleLock::idle, this, [this] {
        lockWindow(tr("The window was locked after %1 minutes without use. Log in again, or as another person; "
                      "nothing on screen is lost.")
                       .arg(idleLock->minutes()));
    });
}

void MainWindow::startPreparation()
{
    delete preparation;
    preparation = nullptr;
    // An older data.db gets its indexes and counts step by step after the window shows; every
    // data.db gets its counts checked against the records.
    if (!Database::isPostgresql(db)) {
        preparation = new DatabasePreparation(db, statusBar(), this);
        preparation->start();
    }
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

void MainWindow::initialize()
{
    startOk = true;
    // Every start begins without the administrator privilege, and nobody logged in.
    AuditLog::setAdministrator(false);
    dataDir = Paths::dataFolder();
    Access::setPersonal(Access::personalSetting(dataDir));
    Access::clearPerson();
    // The pages' "Sign..." asks the signer through the accounts.
    Signing::setCeremony(&SignDialog::ask);
    ChangeReason::setRequiredBySetting(
        AppSettings::value(dataDir, QString::fromLatin1(AppSettings::requireReasonKey)).toString().trimmed()
        == QLatin1String("true"));
    // While the window is locked nothing is written: a cell left open commits as the lock takes
    // the focus, and what was typed stays on screen for whoever logs in.
    ChangeReason::setAsker([this](ChangeReason::Kind kind) -> std::optional<QString> {
        if (locked)
            return std::nullopt;
        return ReasonDialog::ask(kind, this);
    });
    Access::setSessionCheck([this] { return checkSession(); });
    language = AppSettings::value(dataDir, QString::fromLatin1(AppSettings::languageKey)).toString();
    reportDir = Paths::reportFolder(dataDir);
    if (language.isEmpty())
        language = QStringLiteral("cn");

    if (language == QLatin1String("cn")) {
        if (appTranslator.load(QStringLiteral(":zh_CN.qm")))
            QCoreApplication::installTranslator(&appTranslator);
        if (qtTranslator.load(QStringLiteral(":qt_zh_CN.qm")))
            QCoreApplication::installTranslator(&qtTranslator);
    }

    instanceLock = std::make_unique<SingleInstance>(dataDir);
    if (!instanceLock->acquire()) {
        if (instanceLock->heldByAnother())
            QMessageBox::warning(this, tr("Warning!"), tr("The program is already running."), QMessageBox::Ok);
        else
            QMessageBox::critical(this, tr("Error!"),
                                  tr("The data folder %1 cannot be created or written.")
                                      .arg(QDir::toNativeSeparators(dataDir)),
                                  QMessageBox::Ok);
        startOk = false;
        return;
    }

    startOk = openDatabase();
    // Nothing of the window is usable before a person has logged in.
    if (startOk && Access::personal())
        startOk = accountsReady() && logInPerson();
}

bool MainWindow::accountsReady()
{
    // A server provisioned before accounts existed gets their table from `koravex --provision`,
    // run by its owner; a PC's role may not create it.
    if (!Accounts::available(db) || db.record(QStringLiteral("audit")).indexOf(QStringLiteral("PersonRole")) < 0) {
        QMessageBox::warning(this, tr("Database error"),
                             tr("The database has no table of accounts. Provision it again with: koravex --provision"),
                             QMessageBox::Ok);
        return false;
    }
    const std::optional<QList<Accounts::Account>> accounts = Accounts::list(db);
    if (!accounts || accounts->isEmpty()) {
        QMessageBox::warning(this, tr("Log in"),
                             tr("No account exists yet. Add the first administrator with:\n"
                                "koravex --add-account NAME --role administrator"),
                             QMessageBox::Ok);
        return false;
    }
    return true;
}

bool MainWindow::logInPerson()
{
    LoginDialog dialog(db, this);
    return dialog.exec() == QDialog::Accepted;
}

bool MainWindow::may(Access::Right right) const
{
    // An account disabled or demoted on another PC loses its rights at its next step.
    if (Access::personal() && !Access::sessionValid())
        return false;
    return Access::may(right, recordPage && recordPage->model()->privilege != 0);
}

bool MainWindow::checkSession()
{
    if (sessionEndPending)
        return false;
    if (!Access::personal())
        return true;
    const QString name = Access::personName();
    if (name.isEmpty() || !db.isOpen())
        return true;
    bool lookupFailed = false;
    const std::optional<Accounts::Account> account = Accounts::find(db, name, &lookupFailed);
    // A database out of reach says nothing about the account; the write itself will fail.
    if (lookupFailed)
        return true;
    if (account && account->enabled && account->role == Access::personRole())
        return true;
    sessionEndPending = true;
    QTimer::singleShot(0, this, &MainWindow::endSession);
    return false;
}

void MainWindow::endSession()
{
    QMessageBox::warning(this, tr("Log in"),
                         tr("Your account was disabled or its role was changed on another computer. Log in again; "
                            "nothing on screen is lost."),
                         QMessageBox::Ok);
    Accounts::logOff(db);
    sessionEndPending = false;
    applyRights();
    lockWindow(QString());
}

void MainWindow::lockWindow(const QString &why)
{
    if (!Access::personal() || locked || !db.isValid())
        return;
    locked = true;
    if (idleLock)
        idleLock->setPaused(true);
    const QString was = Access::personName();
    // The pages stay as they are, editors and rows not yet written included; only hidden.
    QWidget *pages = centralWidget();
    const bool pagesShown = pages && pages->isVisible();
    if (pages)
        pages->hide();
    bool loggedIn = false;
    for (;;) {
        LoginDialog dialog(db, this);
        dialog.setLocked(was, why);
        loggedIn = dialog.exec() == QDialog::Accepted;
        if (loggedIn)
            break;
        // Cancel at the lock: the work on screen would be lost with the program, so it is asked.
        if (QMessageBox::question(this, tr("Log in"),
                                  tr("Close the program? What has not been written yet is lost."),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            break;
    }
    locked = false;
    if (idleLock)
        idleLock->setPaused(false);
    if (!loggedIn) {
        hide();
        QCoreApplication::quit();
        return;
    }
    if (pages && pagesShown)
        pages->show();
    applyRights();
}

namespace {
// A page of the meter's set-up that the person may look at but not change: no editor opens and
// the buttons that change it are gone.
void setChangeable(QAbstractItemView *view, QAbstractItemView::EditTriggers triggers,
                   const QList<QWidget *> &buttons, bool changeable)
{
    if (view)
        view->setEditTriggers(changeable ? triggers : QAbstractItemView::NoEditTriggers);
    for (QWidget *button : buttons) {
        if (button)
            button->setVisible(changeable);
    }
}
}

void MainWindow::applyRights()
{
    if (!Access::personal())
        return;
    const QString name = Access::personName();
    if (personLabel)
        personLabel->setText(name.isEmpty() ? QString()
                                            : tr("%1 (%2)").arg(name, Access::roleText(Access::personRole())));
    if (accountsAct)
        accountsAct->setEnabled(Access::may(Access::Right::ManageAccounts, false));
    if (!recordPage)
        return;
    // The record page and its model know only the privilege: it stands for the right to correct
    // and delete records.
    const bool correct = Access::may(Access::Right::CorrectRecords, false);
    recordPage->model()->privilege = correct ? 1 : 0;
    setChangeable(userPage->view(), QAbstractItemView::DoubleClicked,
                  {userPage->addButton(), userPage->removeButton()}, may(Access::Right::EditUsers));
    setChangeable(programPage->view(), QAbstractItemView::DoubleClicked,
                  {programPage->addButton(), programPage->removeButton()}, may(Access::Right::EditPrograms));
    setChangeable(nullptr, {}, {programPage->suggestButton()}, may(Access::Right::ApplyLimits));
    const bool plans = may(Access::Right::EditPlans);
    setChangeable(planPage->planTable(), QAbstractItemView::DoubleClicked,
                  {planPage->planAddButtonWidget(), planPage->planRemoveButtonWidget(),
                   planPage->detailAddButtonWidget(), planPage->detailRemoveButtonWidget()},
                  plans);
    planPage->detailTableWidget()->setEnabled(plans);
}

void MainWindow::logOffPerson()
{
    // What is being typed is written first, as when the window closes; a row that cannot be
    // written keeps the person here.
    if (tabs) {
        setFocus(Qt::OtherFocusReason);
        if (!userPage->valid || !programPage->valid || !recordPage->saveCorrection(true))
            return;
    }
    if (developPage)
        developModeFunc();
    Accounts::logOff(db);
    applyRights();
    hide();
    if (idleLock)
        idleLock->setPaused(true);
    if (logInPerson()) {
        if (idleLock)
            idleLock->setPaused(false);
        applyRights();
        showMaximized();
        return;
    }
    close();
    QCoreApplication::quit();
}

void MainWindow::showAccounts()
{
    if (!may(Access::Right::ManageAccounts))
        return;
    AccountsDialog dialog(db, this);
    dialog.exec();
}

bool MainWindow::openDatabase()
{
    const Database::Target target = Database::target(dataDir);
    if (target.backend == Database::Backend::Postgresql)
        return openServerDatabase(target);

    const QString dbPath = target.path;
    if (!QFileInfo::exists(dbPath)) {
        // A new installation brings no records back; a backup does.
        QMessageBox::critical(this, tr("Error!"),
                              tr("The program file is lost.\nReinstall the program,please.") + QStringLiteral("\n\n")
                                  + tr("%1 is missing. Reinstalling does not bring its data back: put a backup in "
                                       "its place with Restore (koravex --restore FILE --yes); the daily copies are "
                                       "in %2.")
                                        .arg(QDir::toNativeSeparators(dbPath),
                                             QDir::toNativeSeparators(Backup::dailyFolder(dataDir))),
                              QMessageBox::Ok);
        return false;
    }

    db = Database::addConnection(target);
    if (!db.open()) {
        QMessageBox::warning(this, tr("Database error"), db.lastError().text(), QMessageBox::Ok);
        return false;
    }
    // SQLite opens any file lazily; a file that is not a database only fails on first use.
    if (!db.tables().contains(QStringLiteral("value"))) {
        const QString error = db.lastError().isValid() ? db.lastError().text() : tr("The database is damaged.");
        QMessageBox::warning(this, tr("Database error"), error, QMessageBox::Ok);
        return false;
    }
    // A newer program may have changed the layout in ways this one would not keep up.
    const int version = Installation::schemaVersion(db);
    if (version > Installation::SchemaVersion) {
        QMessageBox::warning(this, tr("Database error"),
                             tr("%1 was made by a newer version of the program (layout %2; this version knows up "
                                "to %3). Use the newer version.")
                                 .arg(QDir::toNativeSeparators(dbPath))
                                 .arg(version)
                                 .arg(Installation::SchemaVersion),
                             QMessageBox::Ok);
        return false;
    }
    Installation::stampSchemaVersion(db);
    // An older data.db gets the audit trail and the list of deleted records before anything can
    // change it; its indexes and counts follow step by step after the window shows. A trail that
    // went missing or was wound back is said, and recorded, rather than begun anew in silence.
    bool keyMade = false;
    const TrailGuard::Finding trail = TrailGuard::prepareAtStart(db, dataDir, &keyMade);
    if (keyMade)
        qInfo("koravex: the audit trail's site key was made: %s", qPrintable(AuditAnchors::keyFile(dataDir)));
    if (!trail.fine())
        QMessageBox::warning(this, tr("Audit trail"), trailFindingText(trail), QMessageBox::Ok);
    Installation::ensureDeletedRecords(db);
    Installation::ensureAccounts(db);
    Installation::ensureFollowups(db);
    return true;
}

QString MainWindow::trailFindingText(const TrailGuard::Finding &finding)
{
    QString what;
    switch (finding.kind) {
    case TrailGuard::Finding::Fine:
        return QString();
    case TrailGuard::Finding::Missing:
        what = tr("The audit trail is missing from the database.");
        break;
    case TrailGuard::Finding::Shorter:
        what = tr("The audit trail ends at entry %1, before the checkpoint of entry %2.")
                   .arg(finding.found)
                   .arg(finding.last.entry);
        break;
    case TrailGuard::Finding::Rewritten:
        what = tr("Entry %1 of the audit trail is not the one its checkpoint recorded.").arg(finding.last.entry);
        break;
    }
    const QString last = finding.last.entry > 0
                             ? tr("The last checkpoint known is entry %1 of %2.")
                                   .arg(finding.last.entry)
                                   .arg(finding.last.time)
                             : tr("No checkpoint of the trail is known.");
    return what + QLatin1Char('\n') + last + QLatin1Char('\n')
        + tr("This is recorded in the trail as \"trail missing\", and the trail goes on from there.");
}

bool MainWindow::openServerDatabase(const Database::Target &target)
{
    const QString server = target.serverName();
    if (!target.isValid()) {
        QMessageBox::warning(this, tr("Database error"),
                             tr("The database setting is not a usable PostgreSQL address:\n%1").arg(target.error),
                             QMessageBox::Ok);
        return false;
    }
    // libpq finds a password by itself (~/.pgpass, PGPASSWORD, certificates); only when it has
    // none and the server wants one is the user asked, and the answer stays in memory.
    QString password;
    for (;;) {
        db = Database::addConnection(target, QLatin1String(QSqlDatabase::defaultConnection), password);
        if (db.open()) {
            Database::prepareSession(db);
            break;
        }
        const Database::Failure failure = Database::classifyOpenError(db);
        const QString detail = db.lastError().databaseText().trimmed();
        if (failure == Database::Failure::PasswordNeeded && password.isEmpty()) {
            bool ok = false;
            password = QInputDialog::getText(this, tr("Database password"), tr("Password for %1:").arg(server),
                                             QLineEdit::Password, QString(), &ok);
            if (ok && !password.isEmpty()) {
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
                continue;
            }
        }
        QString message;
        switch (failure) {
        case Database::Failure::PasswordNeeded:
        case Database::Failure::Authentication:
            message = tr("The database server %1 refused the login.\n%2").arg(server, detail);
            break;
        case Database::Failure::NoDatabase:
            message = tr("The database %1 does not exist on its server.\n%2").arg(server, detail);
            break;
        default:
            message = tr("The database server %1 cannot be reached.\n%2").arg(server, detail);
            break;
        }
        QMessageBox::warning(this, tr("Database error"), message, QMessageBox::Ok);
        return false;
    }
    int version = 0;
    switch (Database::schemaState(db, &version)) {
    case Database::SchemaState::Current:
        serverWatch = new ConnectionWatch(QLatin1String(QSqlDatabase::defaultConnection), this);
        connect(serverWatch, &ConnectionWatch::lost, this, &MainWindow::serverConnectionLost);
        connect(serverWatch, &ConnectionWatch::restored, this, &MainWindow::serverConnectionRestored);
        return true;
    case Database::SchemaState::UnknownVersion:
        QMessageBox::warning(this, tr("Database error"),
                             tr("The database %1 holds a schema of version %2, which this program does not know.")
                                 .arg(server)
                                 .arg(version),
                             QMessageBox::Ok);
        return false;
    case Database::SchemaState::Empty:
    case Database::SchemaState::Missing:
        break;
    }
    // Nothing is created here: a server database is provisioned on purpose, never by a start.
    QMessageBox::warning(this, tr("Database error"),
                         tr("The database %1 holds no KORAVEX data.\nProvision it with: koravex --provision").arg(server),
                         QMessageBox::Ok);
    return false;
}

void MainWindow::serverConnectionLost()
{
    // Told once per outage and without stopping anything: a transfer or an edit may be under
    // way, and each of them reports its own failed write.
    if (connectionLostBox) {
        // Lost again before the user closed the box: it says so again.
        connectionLostBox->setInformativeText(QString());
        return;
    }
    const QString server = Database::target(dataDir).serverName();
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Database error"),
                                tr("The connection to the database server %1 was lost.\nThe program reconnects by "
                                   "itself when the server is back; nothing that could not be written is lost.")
                                    .arg(server),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    connectionLostBox = box;
    box->show();
}

void MainWindow::serverConnectionRestored()
{
    // A reconnection can follow within milliseconds: the box stays until the user has seen it
    // and says now that the server is back.
    if (connectionLostBox)
        connectionLostBox->setInformativeText(tr("Connected to the database server again."));
    statusBar()->showMessage(tr("Connected to the database server again."), 10000);
}

void MainWindow::createActions()
{
    backupActions = new BackupActions(this);
    followupActions = new FollowupActions(
        this, [this] { return db; }, [this] { return may(Access::Right::CloseFollowups); }, dataDir);
    newAct = new QAction(QIcon(QStringLiteral(":new")), tr("&New..."), this);
    newAct->setShortcuts(QKeySequence::New);
    newAct->setStatusTip(tr("Create a new KORAVEX statistics file"));
    connect(newAct, &QAction::triggered, this, &MainWindow::newFile);

    openAct = new QAction(QIcon(QStringLiteral(":open")), tr("&Open..."), this);
    openAct->setShortcuts(QKeySequence::Open);
    openAct->setStatusTip(tr("Open an existing KORAVEX file"));
    connect(openAct, &QAction::triggered, this, &MainWindow::openFile);

    exportAct = new QAction(QIcon(QStringLiteral(":export")), tr("&Export..."), this);
    exportAct->setShortcuts(QKeySequence::Save);
    exportAct->setStatusTip(tr("Save the tabel to disk"));
    connect(exportAct, &QAction::triggered, this, &MainWindow::saveFile);

    printListAct = new QAction(QIcon(QStringLiteral(":print")), tr("Print..."), this);
    printListAct->setShortcuts(QKeySequence::Print);
    printListAct->setStatusTip(tr("Print the test records as listed"));
    connect(printListAct, &QAction::triggered, this, &MainWindow::printCurrent);

    pdfAct = new QAction(tr("Export PDF..."), this);
    pdfAct->setStatusTip(tr("Save the test records as listed, or the report shown, as a PDF file"));
    connect(pdfAct, &QAction::triggered, this, &MainWindow::exportPdfCurrent);

    exitAct = new QAction(tr("E&xit"), this);
    exitAct->setShortcut(QKeySequence(tr("Ctrl+X")));
    exitAct->setStatusTip(tr("Exit the application"));
    connect(exitAct, &QAction::triggered, this, &QWidget::close);

    loginAct = new QAction(QIcon(QStringLiteral(":admin")), tr("Login..."), this);
    loginAct->setStatusTip(tr("Change the permission."));
    connect(loginAct, &QAction::triggered, this, &MainWindow::permissionChanged);

    // Personal accounts replace the administrator login.
    loginAct->setVisible(!Access::personal());
    logOffAct = new QAction(tr("Log off"), this);
    logOffAct->setStatusTip(tr("Log off and let another person log in."));
    logOffAct->setVisible(Access::personal());
    connect(logOffAct, &QAction::triggered, this, &MainWindow::logOffPerson);
    accountsAct = new QAction(tr("Accounts..."), this);
    accountsAct->setStatusTip(tr("Add, disable and unlock the personal accounts."));
    accountsAct->setVisible(Access::personal());
    connect(accountsAct, &QAction::triggered, this, &MainWindow::showAccounts);

    connectAct = new QAction(QIcon(QStringLiteral(":online")), tr("Connect..."), this);
    connectAct->setStatusTip(tr("Connect to the device."));
    connect(connectAct, &QAction::triggered, this, &MainWindow::connectChanged);

    gettingStartedAct = new QAction(tr("Getting started"), this);
    gettingStartedAct->setStatusTip(tr("The first day with the program, step by step."));
    connect(gettingStartedAct, &QAction::triggered, this, [this] {
        if (!gettingStarted) {
            gettingStarted = new GettingStarted(this);
            gettingStarted->setAttribute(Qt::WA_DeleteOnClose);
        }
        // Not modal: the steps are followed in the window behind it.
        gettingStarted->show();
        gettingStarted->raise();
        gettingStarted->activateWindow();
    });
    aboutAct = new QAction(tr("About"), this);
    connect(aboutAct, &QAction::triggered, this, &MainWindow::about);

    historyAct = new QAction(tr("History..."), this);
    historyAct->setStatusTip(tr("Show the history of changes."));
    connect(historyAct, &QAction::triggered, this, &MainWindow::showHistory);

    overviewAct = new QAction(QIcon(QStringLiteral(":overview")), tr("Overview..."), this);
    overviewAct->setStatusTip(tr("The whole site at a glance: pass rate, failing test points, meters."));
    connect(overviewAct, &QAction::triggered, this, &MainWindow::showOverview);

    siteNameAct = new QAction(tr("Site name..."), this);
    siteNameAct->setStatusTip(tr("Set the site name printed at the top of every PDF."));
    connect(siteNameAct, &QAction::triggered, this, &MainWindow::editSiteName);

    developAct = new QAction(tr("Development mode"), this);
    developAct->setStatusTip(tr("Development mode"));
    connect(developAct, &QAction::triggered, this, &MainWindow::developModeFunc);
}

void MainWindow::createMenus()
{
    fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(newAct);
    fileMenu->addAction(openAct);
    fileMenu->addAction(exportAct);
    fileMenu->addSeparator();
    fileMenu->addAction(printListAct);
    fileMenu->addAction(pdfAct);
    fileMenu->addSeparator();
    fileMenu->addAction(backupActions->backupAct);
    fileMenu->addAction(backupActions->restoreAct);
    fileMenu->addSeparator();
    if (Access::personal())
        fileMenu->addAction(logOffAct);
    fileMenu->addAction(exitAct);
    // A chart can be opened or closed without changing tabs; the menu looks when it opens.
    connect(fileMenu, &QMenu::aboutToShow, this, &MainWindow::updateOutputActions);

    optionMenu = menuBar()->addMenu(tr("&Option"));
    optionMenu->addAction(loginAct);
    optionMenu->addSeparator();
    optionMenu->addAction(connectAct);
    optionMenu->addSeparator();
    optionMenu->addAction(historyAct);
    optionMenu->addAction(overviewAct);
    optionMenu->addAction(followupActions->followupsAct);
    optionMenu->addAction(siteNameAct);
    if (Access::personal())
        optionMenu->addAction(accountsAct);

    helpMenu = menuBar()->addMenu(tr("&Help"));
    helpMenu->addAction(gettingStartedAct);
    helpMenu->addAction(aboutAct);
    helpMenu->addSeparator();
    helpMenu->addAction(developAct);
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
        meterSetupActions = new MeterSetupActions(this);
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
    if (!name.isEmpty())
        reportChartView(name);
}

void MainWindow::reportChartView(QString name)
{
    reportPage->openIt(name);
    tabs->setCurrentIndex(4);
}

void MainWindow::connectChanged()
{
    if (!exchangePage->connected) {
        if (exchangePage->comOpen()) {
            connectProgress = new QProgressDialog(tr("Connecting to the device..."), QString(), 0, 0, this,
                                                  Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            connectProgress->setCancelButton(nullptr);
            connectProgress->setWindowModality(Qt::WindowModal);
            connectProgress->exec();
        } else {
            QMessageBox::critical(this, tr("Error"), tr("The device is unavailable."), QMessageBox::Ok);
        }
    } else {
        exchangePage->comDisconnect();
    }
}

void MainWindow::comConnected(bool isTrue)
{
    if (isTrue) {
        statusBar()->showMessage(tr("Connected."));
        linkStateLabel->setText(tr("Connected."));
        connectAct->setText(tr("Disconnect..."));
        connectAct->setStatusTip(tr("Disconnect the connection from device."));
        connectAct->setIcon(QIcon(QStringLiteral(":offline")));
    } else {
        statusBar()->showMessage(tr("Disconnected."));
        linkStateLabel->setText(tr("Disconnected."));
        connectAct->setText(tr("Connect..."));
        connectAct->setStatusTip(tr("Connect to the device."));
        connectAct->setIcon(QIcon(QStringLiteral(":online")));
    }
    if (connectProgress) {
        QProgressDialog *dialog = connectProgress;
        connectProgress = nullptr;
        dialog->cancel();
        dialog->deleteLater();
    }
}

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
        TableExport::writeTable(file, model, {ValueColumn::Result, [](const QVariant &value) {
                                                   bool isNumber = false;
                                                   const int code = value.toInt(&isNumber);
                                                   return value.isNull() || !isNumber ? QString() : resultText(code);
                                               }},
                                TableExport::RowReader::Sqlite, &rows);
        break;
    case 3:
        TableExport::writePlans(file, model, programs, tr("Plan Name"), tr("Program"));
        rows = model->rowCount();
        break;
    default:
        TableExport::writeTable(file, model, {}, TableExport::RowReader::Sqlite, &rows);
        break;
    }
    file.close();
    static const char *const tables[] = {"value", "userid", "program", "plan"};
    AuditLog::record(db, QString::fromLatin1(AuditLog::Event::csvExport), QString(),
                     QJsonObject{{QStringLiteral("table"), QLatin1String(tables[index])},
                                 {QStringLiteral("file"), QFileInfo(name).absoluteFilePath()},
                                 {QStringLiteral("rows"), rows}});
}

void MainWindow::permissionChanged()
{
    MySqlTableModel *records = recordPage->model();
    if (records->privilege != 0) {
        records->privilege = 0;
        AuditLog::record(db, QString::fromLatin1(AuditLog::Event::adminLogoff), QString(), {});
        AuditLog::setAdministrator(false);
        loginAct->setText(tr("Login..."));
        recordPage->setFocus(Qt::OtherFocusReason);
        return;
    }
    const Qt::WindowFlags flags = windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    for (;;) {
        bool accepted = false;
        const QString typed = QInputDialog::getText(this, tr("Login"), tr("Input administrator password:"),
                                                    QLineEdit::Password, QString(), &accepted, flags);
        if (!accepted)
            return;
        if (Passwords::checkAdministrator(dataDir, typed)) {
            QMessageBox::information(this, tr("Login"), tr("Got the adminstrator privilege."), QMessageBox::Ok);
            records->privilege = 1;
            AuditLog::setAdministrator(true);
            AuditLog::record(db, QString::fromLatin1(AuditLog::Event::adminLogin), QString(), {});
            loginAct->setText(tr("Log Off"));
            return;
        }
        QMessageBox::critical(this, tr("Error"), tr("The password you typed is invalid."), QMessageBox::Ok);
    }
}

void MainWindow::showHistory()
{
    if (!historyWindow) {
        historyWindow = new HistoryWindow(this, db);
        historyWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        historyWindow->refresh();
    }
    historyWindow->show();
    historyWindow->raise();
    historyWindow->activateWindow();
}

void MainWindow::showOverview()
{
    if (!overviewWindow) {
        overviewWindow = new OverviewWindow(this, db);
        overviewWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(overviewWindow, &OverviewWindow::testPointChosen, this,
                [this](const QString &location, const QDate &first, const QDate &last) {
                    if (!tabs)
                        return;
                    tabs->setCurrentWidget(recordPage);
                    recordPage->showLocation(location, first, last);
                    raise();
                    activateWindow();
                });
    } else {
        overviewWindow->refresh();
    }
    overviewWindow->show();
    overviewWindow->raise();
    overviewWindow->activateWindow();
}

void MainWindow::about()
{
    QMessageBox box(this);
    box.setWindowTitle(tr("About"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/icon_atp")).scaledToWidth(200, Qt::FastTransformation));
    box.setTextFormat(Qt::RichText);
    box.setText(tr("<h2><center>%1 Data Manager</center></h2><p><center>Version: %2</center></center>")
                    .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion()));
    box.exec();
}

void MainWindow::editSiteName()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Site name"));
    dialog.setLabelText(tr("Name of the site, printed at the top of every PDF:"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(AppSettings::siteName(dataDir));
    // One line of the page header holds it.
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMaxLength(100);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!AppSettings::setSiteName(dataDir, dialog.textValue()))
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}

void MainWindow::developModeFunc()
{
    if (property("develop").toBool()) {
        setProperty("develop", false);
        AuditLog::record(db, QString::fromLatin1(AuditLog::Event::developLeft), QString(), {});
        developAct->setChecked(false);
        developAct->setCheckable(false);
        const int noted = tabs->currentIndex();
        const int developIndex = developPage ? tabs->indexOf(developPage) : -1;
        if (developIndex >= 0) {
            tabs->removeTab(developIndex);
            disconnect(exchangePage, nullptr, developPage, nullptr);
            disconnect(developPage, nullptr, exchangePage, nullptr);
        }
        delete developPage;
        developPage = nullptr;
        if (noted != developIndex) {
            tabs->setCurrentIndex(noted);
        } else {
            const int previous = property("prevIndex").toInt();
            if (previous > 0)
                tabs->setCurrentIndex(previous - 1);
        }
        return;
    }

    if (!may(Access::Right::DevelopmentMode)) {
        QMessageBox::warning(this, tr("Warning"), tr("Your role does not allow this."), QMessageBox::Ok);
        return;
    }
    QInputDialog dialog(this);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(tr("Password:"));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(tr("Confirm"));
    dialog.setCancelButtonText(tr("Cannel"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!Passwords::checkDevelopment(dataDir, dialog.textValue())) {
        QMessageBox::warning(this, tr("Warning"), tr("Password error."), QMessageBox::Ok);
        return;
    }

    setProperty("develop", true);
    AuditLog::record(db, QString::fromLatin1(AuditLog::Event::developEntered), QString(), {});
    developAct->setCheckable(true);
    developAct->setChecked(true);
    setProperty("prevIndex", tabs->currentIndex() + 1);
    developPage = new DevelopMode;
    developPage->comConnected(exchangePage->connected);
    connect(exchangePage, &ComExchange::comConnected, developPage, &DevelopMode::comConnected);
    connect(exchangePage, &ComExchange::fileData, developPage, &DevelopMode::getFileData);
    connect(exchangePage, &ComExchange::fileEnd, developPage, &DevelopMode::getFileEnd);
    connect(exchangePage, &ComExchange::pkgString, developPage, &DevelopMode::getPkgString);
    connect(exchangePage, &ComExchange::frameIgnored, developPage, &DevelopMode::noteIgnoredFrame);
    connect(developPage, &DevelopMode::getFile, exchangePage, &ComExchange::getMachineFile);
    connect(developPage, &DevelopMode::sendTestCmd, exchangePage, &ComExchange::getTestCmd);
    tabs->addTab(developPage, QIcon(QStringLiteral(":develop")), tr("Develop"));
    tabs->setCurrentWidget(developPage);
}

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
    if (!path.isEmpty()) {
        reportChartView(path);
        // Its PDF names the full days, the grouping, the source and the limits.
        if (reportPage->chart)
            reportPage->chart->addPaperDetails(made);
    }
}

void MainWindow::updateOutputActions()
{
    const int index = tabs ? tabs->currentIndex() : -1;
    printListAct->setEnabled(index == 0);
    pdfAct->setEnabled(index == 0 || (index == 4 && reportPage->chart));
}

void MainWindow::printCurrent()
{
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
