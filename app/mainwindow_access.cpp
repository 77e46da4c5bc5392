// Who may do what in the window: the administrator login, personal accounts with their rights,
// the idle lock and a session ended on another PC.
#include "mainwindow.h"

#include "app/accounts.h"
#include "app/accountsdialog.h"
#include "app/idlelock.h"
#include "app/logindialog.h"
#include "app/passwords.h"
#include "app/tabwidget.h"
#include "device/developmode.h"
#include "editors/celltableview.h"
#include "editors/planedit.h"
#include "editors/programedit.h"
#include "editors/useredit.h"
#include "records/recordmanage.h"
#include "store/auditlog.h"
#include "store/mysqltablemodel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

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
