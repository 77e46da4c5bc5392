#pragma once
#include <QLockFile>
#include <QString>
#include <memory>

// One running program per data folder. A lock file holds the owner's process id, so a crash
// leaves nothing behind that would refuse the next start (a System V segment would).
class SingleInstance
{
public:
    explicit SingleInstance(const QString &dataDir);
    // False when another running process holds the guard.
    bool acquire();
    // After a refused acquire(): true when another process holds the guard, false when the data
    // folder could not be created or written.
    bool heldByAnother() const;

private:
    bool takeOverUnreadableLock();

    QString path;
    std::unique_ptr<QLockFile> lock;
};
