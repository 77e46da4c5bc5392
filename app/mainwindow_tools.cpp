// The window's other commands: the meter's connection, the windows beside it (history,
// overview), the site name, About and the development page.
#include "mainwindow.h"

#include "app/passwords.h"
#include "app/tabwidget.h"
#include "device/comexchange.h"
#include "device/developmode.h"
#include "records/historywindow.h"
#include "records/recordmanage.h"
#include "reports/overviewwindow.h"
#include "store/appsettings.h"
#include "store/auditlog.h"

#include <QAction>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressDialog>
#include <QStatusBar>

// Toggles the link. When it is down, the port is opened and, on success, a modal busy dialog with
// no cancel button runs until comConnected() cancels it; when it is up, the exchange page is told
// to disconnect, and the new state is shown later through comConnected().
void MainWindow::connectChanged()
{
    if (!exchangePage->connected) {
        if (exchangePage->comOpen()) {
            // Minimum and maximum both 0 make the bar a busy indicator with no percentage, and the
            // window flags leave the title bar without a close button, so only code can end the
            // dialog.
            connectProgress = new QProgressDialog(tr("Connecting to the device..."), QString(), 0, 0, this,
                                                  Qt::CustomizeWindowHint | Qt::WindowTitleHint);
            connectProgress->setCancelButton(nullptr);
            connectProgress->setWindowModality(Qt::WindowModal);
            // exec() runs a nested event loop, so this method returns only after the dialog is
            // cancelled.
            connectProgress->exec();
        } else {
            QMessageBox::critical(this, tr("Error"), tr("The device is unavailable."), QMessageBox::Ok);
        }
    } else {
        exchangePage->comDisconnect();
    }
}

// Mirrors the link state in the status bar, the link label and the connect action; the action's
// text, tip and icon name what the next click will do, so a live link offers Disconnect.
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
    // The member is cleared before cancel(): cancel() ends the exec() in connectChanged(), and a
    // later call then finds nothing to close. deleteLater() is used rather than delete because
    // that exec() loop is still on the stack.
    if (connectProgress) {
        QProgressDialog *dialog = connectProgress;
        connectProgress = nullptr;
        dialog->cancel();
        dialog->deleteLater();
    }
}

// Creates the window on first use; when it already exists, it is refreshed instead, so it shows
// the records added since. It is then shown, raised and given focus.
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
        // When the overview reports a chosen test point, the record tab is made current, filtered
        // to that location and date range, and the main window comes to the front. Nothing happens
        // if tabs is null.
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

// The name and version come from QCoreApplication; rich text lets the h2 and center markup apply,
// and the icon is scaled to 200 pixels wide.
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

// Edits the site name kept by AppSettings under dataDir, starting from the current value.
// Cancelling changes nothing.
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
    // A false return means the name could not be saved; the text typed is not kept.
    if (!AppSettings::setSiteName(dataDir, dialog.textValue()))
        QMessageBox::critical(this, tr("Error"), tr("Can't save to the disk."), QMessageBox::Ok);
}

// Toggles development mode, held in the dynamic property "develop". Leaving needs no password,
// while entering needs the DevelopmentMode right and the development password; both are recorded
// in the audit log.
void MainWindow::developModeFunc()
{
    if (property("develop").toBool()) {
        setProperty("develop", false);
        AuditLog::record(db, QString::fromLatin1(AuditLog::Event::developLeft), QString(), {});
        developAct->setChecked(false);
        developAct->setCheckable(false);
        // The current index is noted before the tab is removed. If the development tab was the
        // current one, the index saved on entry is used instead.
        const int noted = tabs->currentIndex();
        const int developIndex = developPage ? tabs->indexOf(developPage) : -1;
        if (developIndex >= 0) {
            tabs->removeTab(developIndex);
            disconnect(exchangePage, nullptr, developPage, nullptr);
            disconnect(developPage, nullptr, exchangePage, nullptr);
        }
        // developPage may already be null here; deleting a null pointer does nothing.
        delete developPage;
        developPage = nullptr;
        if (noted != developIndex) {
            tabs->setCurrentIndex(noted);
        } else {
            // An unset property reads as 0, which is why the saved index is offset by one.
            // Entering from tab 2 stores 3; leaving from the development tab returns to 3 - 1 = 2.
            const int previous = property("prevIndex").toInt();
            if (previous > 0)
                tabs->setCurrentIndex(previous - 1);
        }
        return;
    }

    // The role is checked before the password is asked for, so a user without the right never sees
    // the prompt.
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
    // The comConnected signal reports only later changes, so the new page is given the current
    // state at once.
    developPage->comConnected(exchangePage->connected);
    // Frames and file data flow from the exchange page to the development page. The development
    // page's file and test-command requests flow back in the lines below.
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
