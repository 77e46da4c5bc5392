#pragma once
#include "store/access.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

class QAction;
class QLabel;
class QTimer;
class QWidget;

// The File menu's "Back up..." and "Restore...", and the daily copy: taken with the window and again
// at each day change while the program runs.
class BackupActions : public QObject
{
    Q_OBJECT
public:
    // What the actions need of the window they serve; the window hands it over, so nothing here
    // knows the window's own class.
    struct Host
    {
        // Parent of the dialogs and of the status bar's label.
        QWidget *window = nullptr;
        QString dataDir;
        std::function<bool(Access::Right)> may;
        // Whether a meter is connected: a restore waits until it is not.
        std::function<bool()> deviceConnected;
        // Closes the pages and the database, runs the step, opens both again.
        std::function<bool(const std::function<bool(QString *)> &, QString *)> replaceDatabase;
        std::function<void(const QString &)> showStatus;
    };

    explicit BackupActions(Host host);
    ~BackupActions() override;

    QAction *backupAct = nullptr;
    QAction *restoreAct = nullptr;
    // For the status bar: when the last copy of the data was written, kept up to date here.
    QLabel *lastBackupLabel = nullptr;

    // Where the file dialogs open: the folder last used outside the data folder while it exists,
    // else Documents while it exists, else the home folder. A folder inside the data folder is
    // not proposed: a copy there goes down with the data folder's disk.
    static QString proposedFolder(const QString &dataDir);
    // The line for the status bar and the About box.
    static QString lastBackupText(const QString &dataDir);
    void showLastBackup();

    // Starts the day's copy into the folder of the daily copies on a thread of its own, unless
    // one is still being written; from then on the day is watched for its change.
    void startDaily();
    // Waits for the day's copy (tests; the destructor stops it instead).
    void waitForDaily();

    // The day the copies go by; a PC left running past midnight gets the next day's copy.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    // Looks at the day now and then: a timer set for midnight would miss a suspended PC's wake-up.
    QTimer *dayWatch = nullptr;

signals:
    // A daily copy ended: the file written (empty when none), and why not when it failed.
    void dailyFinished(const QString &written, const QString &error);

public slots:
    void backUp();
    void restore();
    // The steps after the file dialogs; true when the copy was written / the data replaced.
    bool backUpTo(const QString &file);
    bool restoreFrom(const QString &file);

private slots:
    void watchDay();

private:
    void tellDaily(const QString &written, const QString &error);
    void rememberFolder(const QString &file);

    Host host;
    QWidget *window;
    std::thread daily;
    std::atomic_bool stopDaily{false};
    std::atomic_bool dailyRunning{false};
    QDate dailyDay;
};
