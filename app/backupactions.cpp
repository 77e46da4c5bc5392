/*
 * Provides the Back up and Restore actions and the daily copy for the main window, all working on
 * data.db in the data folder. A manual backup runs Backup::writeBackup on a worker thread, while a
 * local event loop polls shared atomics every 50 ms to drive a modal progress dialog. A restore
 * inspects the chosen file, sets its counts beside the current data's and lets
 * host.replaceDatabase do the swap. The daily copy runs on the daily thread, started by
 * startDaily, restarted by a one-minute timer when the day changes, and reports back on the
 * window's thread through tellDaily.
 */
#include "backupactions.h"

#include "store/auditlog.h"
#include "store/appsettings.h"
#include "store/backup.h"
#include "store/paths.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

namespace {

QString contentsText(const Backup::Contents &c)
{
    // The four counts, one per line, plus the newest record's date when the copy has one.
    QString text = BackupActions::tr("Records: %1\nUsers: %2\nPrograms: %3\nPlans: %4")
                       .arg(c.records)
                       .arg(c.users)
                       .arg(c.programs)
                       .arg(c.plans);
    if (!c.newestDate.isEmpty())
        text += QLatin1Char('\n') + BackupActions::tr("Newest record: %1").arg(c.newestDate);
    return text;
}

// The copy's counts with the current data's beside them, so a copy that holds far less shows it.
QString comparedText(const Backup::Contents &copy, const Backup::Contents &now)
{
    QString text = BackupActions::tr("Records: %1 (now %2)\nUsers: %3 (now %4)\nPrograms: %5 (now %6)\nPlans: %7 (now %8)")
                       .arg(copy.records)
                       .arg(now.records)
                       .arg(copy.users)
                       .arg(now.users)
                       .arg(copy.programs)
                       .arg(now.programs)
                       .arg(copy.plans)
                       .arg(now.plans);
    if (!copy.newestDate.isEmpty())
        text += QLatin1Char('\n') + BackupActions::tr("Newest record: %1").arg(copy.newestDate);
    return text;
}

QString shownTime(const QDateTime &when)
{
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

bool inside(const QString &folder, const QString &dataDir)
{
    // canonicalFilePath is empty for a path that does not exist, and then the folder counts as
    // outside. A slash is appended to the data path so that /data2 is not taken as inside /data;
    // the folder equal to the data folder matches the first test.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    QString data = QFileInfo(dataDir).canonicalFilePath();
    if (canonical.isEmpty() || data.isEmpty())
        return false;
    if (!data.endsWith(QLatin1Char('/')))
        data += QLatin1Char('/');
    return canonical + QLatin1Char('/') == data || canonical.startsWith(data);
}

}

QString BackupActions::proposedFolder(const QString &dataDir)
{
    // Proposes the last folder used if it still exists and is not inside the data folder, else the
    // documents folder, else the home folder.
    const QString last =
        AppSettings::remembered(dataDir, QString::fromLatin1(AppSettings::lastBackupFolderKey)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir() && !inside(last, dataDir))
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString BackupActions::lastBackupText(const QString &dataDir)
{
    // Empty for a server database, so showLastBackup hides the label.
    if (Backup::serverInUse(dataDir))
        return {};
    const QDateTime last = Backup::lastTaken(dataDir);
    return last.isValid() ? tr("Last backup: %1").arg(shownTime(last)) : tr("No backup taken yet");
}

void BackupActions::showLastBackup()
{
    const QString text = lastBackupText(host.dataDir);
    lastBackupLabel->setText(text);
    lastBackupLabel->setVisible(!text.isEmpty());
}

void BackupActions::rememberFolder(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!inside(folder, host.dataDir))
        AppSettings::remember(host.dataDir, QString::fromLatin1(AppSettings::lastBackupFolderKey), folder);
}

BackupActions::BackupActions(Host given)
    : QObject(given.window)
    , host(std::move(given))
    , window(host.window)
{
    backupAct = new QAction(tr("Back up..."), this);
    restoreAct = new QAction(tr("Restore..."), this);
    // On a server, both actions are disabled with the reason as their tips; they are connected
    // either way.
    if (Backup::serverInUse(host.dataDir)) {
        const QString why = tr("The data is kept on a database server: use the server's own backup tools.");
        for (QAction *action : {backupAct, restoreAct}) {
            action->setEnabled(false);
            action->setStatusTip(why);
            action->setToolTip(why);
        }
    } else {
        backupAct->setStatusTip(tr("Write a copy of all data to a file."));
        restoreAct->setStatusTip(tr("Replace all data by a copy written earlier."));
    }
    connect(backupAct, &QAction::triggered, this, &BackupActions::backUp);
    connect(restoreAct, &QAction::triggered, this, &BackupActions::restore);
    lastBackupLabel = new QLabel(window);
    lastBackupLabel->setToolTip(tr("When the last copy of the data was written: by Back up..., by the "
                                   "command line or the daily copy."));
    showLastBackup();
}

BackupActions::~BackupActions()
{
    // stopDaily is set before the join so runDaily, which holds its address, can stop early; the
    // join keeps the thread from using this object after destruction.
    stopDaily = true;
    if (daily.joinable())
        daily.join();
}

void BackupActions::startDaily()
{
    // Does nothing while a copy is running or on a server. A finished thread must be joined before
    // daily is assigned again, since assigning to a joinable std::thread terminates the program.
    if (dailyRunning.load() || Backup::serverInUse(host.dataDir))
        return;
    if (daily.joinable())
        daily.join();
    // The one-minute timer is made once, on the first call, and keeps running; watchDay calls back
    // here when today() differs from dailyDay.
    if (!dayWatch) {
        dayWatch = new QTimer(this);
        dayWatch->setInterval(60 * 1000);
        connect(dayWatch, &QTimer::timeout, this, &BackupActions::watchDay);
        dayWatch->start();
    }
    // Set even when keep is 0, so with copies switched off nothing is tried again until the day
    // changes.
    dailyDay = today();
    // Read anew each time: an operator's edit of backupKeep applies from the next copy on.
    const int keep = AppSettings::backupKeep(host.dataDir);
    if (keep == 0)
        return;
    dailyRunning = true;
    // Its own thread and its own connection: the window does not wait for the copy.
    daily = std::thread([this, dir = host.dataDir, keep, day = dailyDay] {
        QString error;
        const QString written = Backup::runDaily(dir, keep, &stopDaily, &error, day);
        if (!error.isEmpty() && !stopDaily.load())
            qWarning("daily backup: %s", qPrintable(error));
        dailyRunning = false;
        // Posted to the window's thread; dropped when the window is gone by then.
        QMetaObject::invokeMethod(this, [this, written, error] { tellDaily(written, error); }, Qt::QueuedConnection);
    });
}

void BackupActions::watchDay()
{
    if (today() != dailyDay)
        startDaily();
}

void BackupActions::tellDaily(const QString &written, const QString &error)
{
    // Runs on the window's thread. An error is shown unless the copy was stopped on purpose, a
    // written file refreshes the label, and dailyFinished is emitted in every case.
    if (!error.isEmpty() && !stopDaily.load()) {
        const QString text = tr("The daily copy of the data could not be made: %1").arg(error);
        host.showStatus(text);
        // Not modal: a PC left running finds it in the morning, and nothing waits for it meanwhile.
        auto *box = new QMessageBox(QMessageBox::Warning, tr("Daily copy"), text, QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    }
    if (!written.isEmpty())
        showLastBackup();
    emit dailyFinished(written, error);
}

void BackupActions::waitForDaily()
{
    // Blocks until the current daily thread ends; returns at once if none was started or it was
    // already joined.
    if (daily.joinable())
        daily.join();
}

void BackupActions::backUp()
{
    // The proposed name carries the local time to the second, so backups made one after another in
    // the same folder get different names.
    const QString proposed =
        QDir(proposedFolder(host.dataDir))
            .filePath(QStringLiteral("koravex-%1.db").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString file =
        QFileDialog::getSaveFileName(window, tr("Back up the data"), proposed, tr("Database (*.db)"));
    if (!file.isEmpty())
        backUpTo(file);
}

bool BackupActions::backUpTo(const QString &file)
{
    const QString dbPath = host.dataDir + QStringLiteral("data.db");
    // Refused when Paths::sameFile takes the chosen file for the database itself.
    if (Paths::sameFile(file, dbPath)) {
        QMessageBox::critical(window, tr("Error"), tr("The backup cannot replace the database in use."));
        return false;
    }
    QProgressDialog progress(tr("Backing up the data..."), tr("Cancel"), 0, 100, window);
    progress.setWindowModality(Qt::WindowModal);
    // The dialog appears only if the copy takes longer than 300 ms.
    progress.setMinimumDuration(300);
    progress.setValue(0);

    // The copy runs on a thread of its own, so the window keeps painting; the dialog is modal,
    // so nothing else starts meanwhile.
    struct Shared
    {
        std::atomic<qint64> done{0}, total{0};
        std::atomic_bool cancel{false}, finished{false};
        bool ok = false;
        QString error;
    };
    // Held by shared pointer, so the worker and its progress callback cannot outlive it; ok and
    // error are plain fields, read only after the join.
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, dir = host.dataDir, file] {
        shared->ok = Backup::writeBackup(
            dir, file, QStringLiteral("backup"),
            [shared](qint64 done, qint64 total) {
                shared->done = done;
                shared->total = total;
                // Returns false once the poll has copied a Cancel press into cancel.
                return !shared->cancel.load();
            },
            &shared->error);
        shared->finished = true;
    });
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (progress.wasCanceled())
            shared->cancel = true;
        if (const qint64 total = shared->total.load(); total > 0 && !progress.wasCanceled())
            progress.setValue(int(shared->done.load() * 99 / total));
        if (shared->finished.load())
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    // The loop quits only after finished is set, so this join returns almost at once.
    worker.join();
    progress.reset();

    if (!shared->ok) {
        // After a cancel, no error is shown.
        if (!shared->cancel.load())
            QMessageBox::critical(window, tr("Error"),
                                  tr("The backup could not be written: %1").arg(shared->error));
        return false;
    }
    // Only after a successful copy are the time noted, the folder remembered and the label
    // refreshed.
    Backup::noteTaken(host.dataDir);
    rememberFolder(file);
    showLastBackup();
    // The counts are those of the copy as written, or none at all.
    Backup::Contents contents;
    QString error;
    // Counted from the file just written, not from the live data.
    const QString counted = Backup::count(file, &contents, &error)
        ? contentsText(contents)
        : tr("Its contents could not be counted: %1").arg(error);
    QMessageBox::information(window, tr("Back up"),
                             tr("The data was backed up to %1.").arg(QDir::toNativeSeparators(file))
                                 + QStringLiteral("\n\n") + counted);
    return true;
}

void BackupActions::restore()
{
    const QString file = QFileDialog::getOpenFileName(
        window, tr("Restore the data"), proposedFolder(host.dataDir),
        tr("Database (*.db);;All files (*)"));
    if (!file.isEmpty())
        restoreFrom(file);
}

bool BackupActions::restoreFrom(const QString &file)
{
    // Replacing every record is the administrator's to decide, as deleting them is.
    if (!host.may(Access::Right::Restore)) {
        QMessageBox::warning(window, tr("Restore"), tr("Log in as the administrator to restore the data."));
        return false;
    }
    if (host.deviceConnected()) {
        QMessageBox::warning(window, tr("Restore"), tr("Disconnect the device before restoring the data."));
        return false;
    }
    Backup::Contents contents;
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The copy is inspected before any question is asked; an unusable file stops here with nothing
    // changed.
    const bool usable = Backup::inspect(file, &contents, &error);
    QApplication::restoreOverrideCursor();
    if (!usable) {
        QMessageBox::critical(window, tr("Error"),
                              tr("%1 cannot be restored: %2\nNothing was changed.")
                                  .arg(QDir::toNativeSeparators(file), error));
        return false;
    }
    // Remembered as soon as the file proves usable, even if the restore is then declined.
    rememberFolder(file);
    // What would be lost is what the current data holds beyond the copy: both, side by side.
    Backup::Contents current;
    QString notCounted;
    // A failure to count the current data does not stop the restore; the question then shows the
    // copy's counts alone, with the reason.
    const bool counted = Backup::count(host.dataDir + QStringLiteral("data.db"), &current, &notCounted);
    // The file's modification time is shown as when the copy was written.
    const QString written = shownTime(QFileInfo(file).lastModified());
    const auto answer = QMessageBox::question(
        window, tr("Restore"),
        tr("Replace all data by the copy in %1?").arg(QDir::toNativeSeparators(file)) + QStringLiteral("\n\n")
            + tr("The copy was written on %1.").arg(written) + QLatin1Char('\n')
            + (counted ? comparedText(contents, current)
                       : contentsText(contents) + QLatin1Char('\n')
                             + tr("The current data could not be counted: %1").arg(notCounted))
            + QStringLiteral("\n\n") + tr("The current data is kept in a file beside the database."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;

    QString keptAs;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // replaceDatabase is handed the restore step as a callback and gives it the slot for its
    // reason; keptAs receives where the previous data was kept.
    const bool restored = host.replaceDatabase(
        [&](QString *why) {
            return Backup::restore(file, host.dataDir + QStringLiteral("data.db"), &keptAs, why);
        },
        &error);
    QApplication::restoreOverrideCursor();
    if (!restored) {
        QMessageBox::critical(window, tr("Error"),
                              tr("The data could not be restored: %1\nNothing was changed.").arg(error));
        return false;
    }
    QMessageBox::information(window, tr("Restore"),
                             tr("The data was restored. The previous data is kept in %1.")
                                 .arg(QDir::toNativeSeparators(keptAs)));
    return true;
}
