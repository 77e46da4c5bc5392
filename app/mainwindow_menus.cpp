// The window's actions and the menus that hold them; the back-up and follow-up actions are
// objects of their own, handed what they need of the window.
#include "mainwindow.h"

#include "app/backupactions.h"
#include "app/followupactions.h"
#include "app/gettingstarted.h"
#include "device/comexchange.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

void MainWindow::createActions()
{
    // The back-up actions get the window only through this Host, whose callbacks capture this and
    // so read the window as it is at each use: a right is checked, or the device asked for, when a
    // back-up or restore runs, not when the actions are made.
    BackupActions::Host host;
    host.window = this;
    host.dataDir = dataDir;
    host.may = [this](Access::Right right) { return may(right); };
    // False while the exchange page does not exist yet, as well as while the device is unplugged.
    host.deviceConnected = [this] { return exchangePage && exchangePage->connected; };
    // A restore replaces data.db through the window, which closes every page and the database
    // around it and builds them again afterwards.
    host.replaceDatabase = [this](const std::function<bool(QString *)> &whileClosed, QString *error) {
        return replaceDatabase(whileClosed, error);
    };
    host.showStatus = [this](const QString &text) { statusBar()->showMessage(text); };
    // The Host is moved, so it must not be used below this line.
    backupActions = new BackupActions(std::move(host));
    // The database comes through a lambda returning the member db, so the follow-ups see the
    // connection the window holds at each call, also after replaceDatabase has reopened it; the
    // right to close follow-ups is asked per use in the same way.
    followupActions = new FollowupActions(
        this, [this] { return db; }, [this] { return may(Access::Right::CloseFollowups); }, dataDir);
    // createMenus reads these actions, backupActions and followupActions, so createActions has to
    // run first. Every action is parented to the window and is deleted with it.
    newAct = new QAction(QIcon(QStringLiteral(":new")), tr("&New..."), this);
    newAct->setShortcuts(QKeySequence::New);
    newAct->setStatusTip(tr("Create a new KORAVEX statistics file"));
    connect(newAct, &QAction::triggered, this, &MainWindow::newFile);

    openAct = new QAction(QIcon(QStringLiteral(":open")), tr("&Open..."), this);
    openAct->setShortcuts(QKeySequence::Open);
    openAct->setStatusTip(tr("Open an existing KORAVEX file"));
    connect(openAct, &QAction::triggered, this, &MainWindow::openFile);

    exportAct = new QAction(QIcon(QStringLiteral(":export")), tr("&Export..."), this);
    // Export writes the current tab as CSV through saveFile and takes the platform's Save key.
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
    // The key text goes through tr, so a translation can give Exit another shortcut.
    exitAct->setShortcut(QKeySequence(tr("Ctrl+X")));
    exitAct->setStatusTip(tr("Exit the application"));
    connect(exitAct, &QAction::triggered, this, &QWidget::close);

    // The administrator login toggles: permissionChanged renames this action "Log Off" while the
    // privilege is held and "Login..." once it is given up.
    loginAct = new QAction(QIcon(QStringLiteral(":admin")), tr("Login..."), this);
    loginAct->setStatusTip(tr("Change the permission."));
    connect(loginAct, &QAction::triggered, this, &MainWindow::permissionChanged);

    // Personal accounts replace the administrator login.
    loginAct->setVisible(!Access::personal());
    // Both personal-account actions are always made, so applyRights can set their state without
    // checking for null; they are shown, and put in the menus, only with personal accounts.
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
    // The guide is made on first use and deletes itself when closed; the QPointer then turns null,
    // so the next trigger makes a new one, while a guide still open is only brought to the front.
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

    // Triggering it calls developModeFunc; logOffPerson calls the same slot when a development
    // page exists.
    developAct = new QAction(tr("Development mode"), this);
    developAct->setStatusTip(tr("Development mode"));
    connect(developAct, &QAction::triggered, this, &MainWindow::developModeFunc);
}

void MainWindow::createMenus()
{
    // Every action and the back-up and follow-up objects must exist here, as createActions makes
    // them.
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
    // Log off joins the menu only with personal accounts, matching the visibility createActions
    // gave it.
    if (Access::personal())
        fileMenu->addAction(logOffAct);
    fileMenu->addAction(exitAct);
    // A chart can be opened or closed without changing tabs; the menu looks when it opens.
    connect(fileMenu, &QMenu::aboutToShow, this, &MainWindow::updateOutputActions);

    optionMenu = menuBar()->addMenu(tr("&Option"));
    // Always in the menu; with personal accounts createActions has already hidden it.
    optionMenu->addAction(loginAct);
    optionMenu->addSeparator();
    optionMenu->addAction(connectAct);
    optionMenu->addSeparator();
    optionMenu->addAction(historyAct);
    optionMenu->addAction(overviewAct);
    // The follow-ups action belongs to followupActions, not to the window.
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
