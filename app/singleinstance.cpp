#include "singleinstance.h"

#include "store/paths.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

// An owner writes its process id right after creating the lock file; a file still without one
// this long after it was made belongs to a process that was killed in between.
constexpr qint64 unreadableStaleMs = 2000;

}  // namespace

SingleInstance::SingleInstance(const QString &dataDir)
    : path(QDir(dataDir).filePath(QStringLiteral("ATP.lock")))
{
}

bool SingleInstance::acquire()
{
    // The guard must work before the installation has run; the folder itself holds no data.
    Paths::makeDataFolder(QFileInfo(path).absolutePath());
    lock = std::make_unique<QLockFile>(path);
    // Stale only when the owner is gone (its pid no longer runs), never by age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return true;
    if (lock->error() != QLockFile::LockFailedError)
        return false;
    return takeOverUnreadableLock();
}

bool SingleInstance::takeOverUnreadableLock()
{
    // QLockFile judges a lock by the process id inside it and, with no age limit, keeps a file
    // without one forever: a kill between creating the file and writing it would refuse every
    // later start. Wait out an owner that is still writing its id.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        qint64 pid = 0;
        QString host, app;
        if (lock->getLockInfo(&pid, &host, &app))
            return lock->tryLock(0);  // a named owner: QLockFile judges whether it still runs
        if (!QFileInfo::exists(path))
            return lock->tryLock(0);
        if (waited.elapsed() >= unreadableStaleMs)
            break;
        QThread::msleep(20);
    }
    // Still without an owner: let QLockFile decide by the file's age. It removes the file under
    // its own guard and looks again there, so an owner that has just written its id (and so
    // freshened the file) is never displaced, and a file dated ahead of the clock is not taken
    // before this wait.
    auto byAge = std::make_unique<QLockFile>(path);
    byAge->setStaleLockTime(int(unreadableStaleMs));
    if (!byAge->tryLock(0))
        return false;
    lock = std::move(byAge);
    return true;
}

bool SingleInstance::heldByAnother() const
{
    return lock && lock->error() == QLockFile::LockFailedError;
}
