#include "singleinstance.h"

#include <QDir>

SingleInstance::SingleInstance(const QString &dataDir)
    : path(QDir(dataDir).filePath(QStringLiteral("ATP.lock")))
{
}

bool SingleInstance::acquire()
{
    // The guard must work before the installation has run; the folder itself holds no data.
    QDir().mkpath(QFileInfo(path).absolutePath());
    lock = std::make_unique<QLockFile>(path);
    // Stale only when the owner is gone (its pid no longer runs), never by age.
    lock->setStaleLockTime(0);
    return lock->tryLock(0);
}

bool SingleInstance::heldByAnother() const
{
    return lock && lock->error() == QLockFile::LockFailedError;
}
