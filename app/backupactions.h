#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

class MainWindow;
class QAction;

// The File menu's "Back up..." and "Restore...", and the daily copy started with the window.
class BackupActions : public QObject
{
    Q_OBJECT
public:
    explicit BackupActions(MainWindow *window);
    ~BackupActions() override;

    QAction *backupAct = nullptr;
    QAction *restoreAct = nullptr;

    // Starts the day's copy into "backups/" on a thread of its own.
    void startDaily();
    // Waits for the day's copy (tests; the destructor stops it instead).
    void waitForDaily();

public slots:
    void backUp();
    void restore();
    // The steps after the file dialogs; true when the copy was written / the data replaced.
    bool backUpTo(const QString &file);
    bool restoreFrom(const QString &file);

private:
    MainWindow *window;
    std::thread daily;
    std::atomic_bool stopDaily{false};
};
