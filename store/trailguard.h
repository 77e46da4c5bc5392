#pragma once
#include "auditanchors.h"

#include <QSqlDatabase>
#include <QString>

// The audit trail of data.db as the program finds it at start, compared with what the data folder
// remembers of it: a trail whose table was dropped, that ends before a checkpoint or whose entry
// differs from a checkpoint's is not silently begun anew. The program says so and records it.
namespace TrailGuard {

struct Finding
{
    enum Kind { Fine, Missing, Shorter, Rewritten };
    Kind kind = Fine;
    // The last checkpoint known (entry 0 when there is none).
    AuditAnchors::Checkpoint last;
    // The trail's last entry number as found (0 when it is empty or missing).
    qint64 found = 0;
    bool fine() const { return kind == Fine; }
};

// Compares the trail on db (data.db) with the folder's checkpoints. A folder that never knew a
// trail (an older installation) is fine without one.
Finding examine(const QSqlDatabase &db, const QString &dataDir);

// What the program does with data.db at start: gives an older file the trail and its guards, makes
// the site key when the folder has none (*keyMade), and records a finding other than Fine as a
// "trail missing" entry naming the last checkpoint, from which on the trail is checked again.
// Returns the finding, for the window to tell.
Finding prepareAtStart(QSqlDatabase db, const QString &dataDir, bool *keyMade = nullptr);

}
