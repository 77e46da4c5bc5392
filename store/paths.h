#pragma once
#include <QString>

namespace Paths {
// The data folder with a trailing separator: KORAVEX_DATA_DIR when set (tests, portable use),
// otherwise the platform's per-user application data folder for "KORAVEX".
QString dataFolder();
// Creates the data folder when there is none, for its owner alone: it holds every record and the
// trail. Missing parents are made as usual; a folder that exists keeps the permissions its owner
// gave it. False when no folder is there afterwards.
bool makeDataFolder(const QString &dataDir);
// dataFolder() + "report/"
QString reportFolder(const QString &dataDir);
// Whether two paths name the same file, however they reach it (links, "..", a relative path);
// a path that does not exist yet is compared through its folder.
bool sameFile(const QString &a, const QString &b);
}
