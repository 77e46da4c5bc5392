#pragma once
#include <QString>

namespace Paths {
// The data folder with a trailing separator: KORAVEX_DATA_DIR when set (tests, portable use),
// otherwise the platform's per-user application data folder for "KORAVEX".
QString dataFolder();
// dataFolder() + "report/"
QString reportFolder(const QString &dataDir);
// Whether two paths name the same file, however they reach it (links, "..", a relative path);
// a path that does not exist yet is compared through its folder.
bool sameFile(const QString &a, const QString &b);
}
